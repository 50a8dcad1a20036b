/*
 * Pins which spellings isUUID takes and refuses, and checks that classifyProvisionError keeps the
 * kind and operation of a CLIError record already present in the error it is given.
 */
#include "nodes/cluster_id.hpp"

#include <gtest/gtest.h>

#include "errors/cli_error.hpp"
#include "nodes/provision_error.hpp"

namespace nv::nodes {
namespace {

TEST(IsUUID, TheFormsOfAUUIDInEitherCase) {
  for (std::string_view ok :
       {"5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e", "5D0C3A9E-8F41-4B7A-9C2E-1F6A7B8C9D0E",
        "5d0c3a9e8f414b7a9c2e1f6a7b8c9d0e", "{5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e}",
        "urn:uuid:5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e", "URN:UUID:5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e"})
    EXPECT_TRUE(isUUID(ok)) << ok;
  // Several of these have an accepted length and fail on content alone: moving a digit across a
  // missing first dash still gives 36 characters, and so does a leading space with one digit
  // dropped. The round brackets give 38, but only braces pass.
  for (std::string_view bad : {"", "c-1", "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0", "5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0g",
                               "5d0c3a9e8f41-4b7a-9c2e-1f6a7b8c9d0e0", "{5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e",
                               "(5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e)", "urn:uid:5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0e",
                               "5d0c3a9e_8f41_4b7a_9c2e_1f6a7b8c9d0e", " 5d0c3a9e-8f41-4b7a-9c2e-1f6a7b8c9d0"})
    EXPECT_FALSE(isUUID(bad)) << bad;
}

TEST(ClassifyProvisionError, AClassifiedErrorKeepsItsRecord) {
  CLIError rec;
  rec.Kind = ErrKind::Forbidden;
  rec.Op = "DownloadSigningKey";
  rec.Message = "403 Forbidden";
  // Wrap puts context around the record, so the classifier has to look below the outermost message
  // to find it.
  Error classified = FromRecord(rec).Wrap("installing the node agent");
  // Even around a connection failure, the record already made wins.
  Error out = classifyProvisionError(
      Error::WithRecord("refused", std::make_shared<provision::ConnectError>(provision::ConnectErrorKind::HostUnreachable),
                        classified));
  const CLIError* kept = out.Find<CLIError>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Kind, ErrKind::Forbidden);
  EXPECT_EQ(kept->Op, "DownloadSigningKey");
}

}  // namespace
}  // namespace nv::nodes
