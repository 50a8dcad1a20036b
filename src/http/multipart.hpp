// multipart/form-data forms (RFC 7578), built whole in memory, laid out the
// way Go's mime/multipart writes them: text fields carry only a
// Content-Disposition, file parts add "application/octet-stream".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result/error.hpp"

namespace nv::http {

/// One file to upload: the form field and the file's path as the user typed it.
struct FormUpload {
  std::string Field;
  std::string Path;
};

/// A form under construction.
class FormBuilder {
 public:
  /// A form with a fresh random boundary (60 hex digits from the system's random source).
  static Result<FormBuilder> New();
  explicit FormBuilder(std::string boundary) : boundary_(std::move(boundary)) {}

  const std::string& boundary() const { return boundary_; }
  /// "multipart/form-data; boundary=..."
  std::string ContentType() const;

  Status WriteField(std::string_view name, std::string_view value);
  /// Starts a file part; its content is what follows through Append or content().
  Status CreateFormFile(std::string_view field, std::string_view filename);
  void Append(std::string_view bytes) { out_.append(bytes); }
  /// The form's bytes so far, for filling a file part in place.
  std::string& content() { return out_; }
  /// Writes the closing boundary; nothing may be written after it.
  Status Close();
  std::string Take() && { return std::move(out_); }

 private:
  Status StartPart(std::string_view disposition, std::string_view content_type);

  std::string boundary_;
  std::string out_;
  bool closed_ = false;
};

/// Escapes a field or file name for its quoted header parameter: backslash and
/// double quote get a backslash (as Go does); CR and LF become %0D and %0A so a name
/// can never end the header line (as browsers do).
std::string EscapeFormName(std::string_view name);

/// The last element of a path, as Go's filepath.Base: trailing slashes dropped,
/// "" gives "." and a path of only slashes gives "/".
std::string BaseName(std::string_view path);

/// The form with the text fields in order, then one file part per upload in order.
/// Returns the bytes and the content type. The first failing upload ends it.
Result<std::pair<std::string, std::string>> BuildMultipart(
    const std::vector<std::pair<std::string, std::string>>& fields, const std::vector<FormUpload>& uploads);

/// Adds the file at `path` as a part of `field` named by its base name.
/// Errors: "opening attachment %q: %w", "reading attachment %q: %w".
Status writeUpload(FormBuilder& form, std::string_view field, std::string_view path);

}  // namespace nv::http
