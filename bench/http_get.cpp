// Fetches one URL through the program's HTTP client and prints the body: the
// cost of a start that loads libcurl on demand and makes one request, for
// comparison with `curl -s URL` (run by hand with hyperfine).
//   http_get URL
#include <cstdio>

#include "http/client.hpp"
#include "io/writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_get URL\n");
    return 64;
  }
  nv::io::FdWriter out(1);
  nv::http::Client client;
  nv::http::Request req;
  req.url = argv[1];
  req.body_sink = &out;
  auto resp = client.Do(req);
  if (!resp) {
    std::fprintf(stderr, "%s\n", resp.error().text().c_str());
    return 1;
  }
  out.Write(resp->body);  // an error answer's body; empty when it was streamed
  return resp->status < 400 ? 0 : 1;
}
