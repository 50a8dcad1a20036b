// The pages the browser shows at the end of a login. It is served from the
// loopback callback, so everything it needs is inside it except the fonts,
// which fall back to the system's sans-serif when the font service is unreachable.
#include "auth/login.hpp"

namespace nv::auth {

namespace {

// Everything around a page's message: styles, the brand, the closing tags.
constexpr std::string_view kHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)html";
// Starts by closing the title element that kHead leaves open, so a page's title goes between the
// two. It ends inside the main element, just after the brand block, where the message belongs.
constexpr std::string_view kBrand = R"html(</title>
<link rel="preconnect" href="https://fonts.googleapis.com">
<link rel="preconnect" href="https://fonts.gstatic.com" crossorigin>
<link href="https://fonts.googleapis.com/css2?family=Inter:wght@400;600;700&display=swap" rel="stylesheet">
<style>
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         font-family: 'Inter', system-ui, -apple-system, 'Segoe UI', sans-serif; background: #f5f7fb; color: #1f2937; }
  main { background: #fff; border-radius: 16px; box-shadow: 0 10px 30px rgba(15, 23, 42, .08);
         padding: 48px 56px; max-width: 440px; text-align: center; }
  .brand { display: flex; align-items: center; justify-content: center; gap: 12px; margin-bottom: 28px; }
  .brand span { font-size: 22px; font-weight: 700; letter-spacing: -.01em; }
  h1 { font-size: 24px; font-weight: 600; margin: 0 0 12px; }
  p { line-height: 1.6; margin: 0 0 12px; color: #4b5563; }
  a { color: #4f46e5; font-weight: 600; text-decoration: none; }
  a:hover { text-decoration: underline; }
</style>
</head>
<body>
<main>
  <div class="brand">
    <img src="data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSI2NCIgaGVpZ2h0PSI2NCIgdmlld0JveD0iMCAwIDY0IDY0Ij48ZGVmcz48bGluZWFyR3JhZGllbnQgaWQ9ImciIHgxPSIwIiB5MT0iMCIgeDI9IjEiIHkyPSIxIj48c3RvcCBvZmZzZXQ9IjAiIHN0b3AtY29sb3I9IiM0ZjQ2ZTUiLz48c3RvcCBvZmZzZXQ9IjEiIHN0b3AtY29sb3I9IiMwNmI2ZDQiLz48L2xpbmVhckdyYWRpZW50PjwvZGVmcz48cGF0aCBkPSJNMzIgMyA1NyAxNy41djI5TDMyIDYxIDcgNDYuNXYtMjl6IiBmaWxsPSJ1cmwoI2cpIi8+PHBhdGggZD0iTTIyIDQ0VjIwaDQuNWwxMSAxNS41VjIwSDQydjI0aC00LjVsLTExLTE1LjVWNDR6IiBmaWxsPSIjZmZmIi8+PC9zdmc+Cg==" width="40" height="40" alt="Norvane logo">
    <span>Norvane</span>
  </div>
  )html";
// Closes the main element opened in kBrand, so a message has to close every tag it opens itself.
constexpr std::string_view kTail = R"html(</main>
</body>
</html>
)html";

// Joins the pieces in document order: kHead, title, kBrand, message, kTail. Both arguments go in
// verbatim, so a caller must escape any text that is not its own markup.
std::string Page(std::string_view title, std::string_view message_html) {
  std::string page;
  page.append(kHead).append(title).append(kBrand).append(message_html).append(kTail);
  return page;
}

// Replaces the characters that HTML treats as markup, in one pass over the input, so the
// ampersands it writes are not escaped again: "<sign-in>" becomes "&lt;sign-in&gt;". Other bytes
// are copied as they are, which keeps multi-byte UTF-8 intact.
std::string EscapeHTML(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view LoginSuccessPage() {
  // Built on the first call and kept until the program ends, because the returned view points into
  // this string. A local without static would leave the caller with a dangling view.
  static const std::string page = Page("Login Successful", R"html(<h1>You are logged in</h1>
  <p>You are now authenticated with the Norvane command-line client. The authentication flow has completed and you can close this window.</p>
  <p><a href="https://docs.norvane.cloud/cli/authentication">Learn more about authenticating the CLI</a></p>
)html");
  return page;
}

// The reason can hold the provider's error description, taken from the callback's query, so it is
// escaped before it joins the markup. The text differs from call to call, hence a string by value
// and not a view.
std::string LoginFailedPage(std::string_view reason) {
  return Page("Login Failed", "<h1>Login failed</h1>\n  <p>" + EscapeHTML(reason) +
                                  "</p>\n  <p>Return to the terminal for details. You can close this window.</p>\n");
}

}  // namespace nv::auth
