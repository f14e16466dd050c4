#pragma once

#include <string_view>

namespace tavik::server {

// One file of the browser page, embedded in the server at build time.
struct WebAsset {
  std::string_view path;          // the URL path it is served at, e.g. "/" or "/xterm.js"
  std::string_view content_type;  // e.g. "text/html; charset=utf-8"
  std::string_view body;
};

// The asset served at exactly `path`, or nullptr. Paths are compared byte for
// byte; nothing from a URL ever reaches the file system.
const WebAsset* FindWebAsset(std::string_view path);

}  // namespace tavik::server
