#pragma once

#include <string_view>

namespace tavik::server {

// One file of the browser page, embedded in the server at build time.
struct WebAsset {
  std::string_view path;          // the URL path it is served at, e.g. "/" or "/xterm.0123456789ab.js"
  std::string_view content_type;  // e.g. "text/html; charset=utf-8"
  std::string_view body;
  // The same bytes compressed at build time; empty where the build made no
  // such form or it would not be smaller than the body.
  std::string_view gzip;
  std::string_view brotli;
  // The start of the body's SHA-256 in hex: the entity tag of its answers.
  std::string_view tag;
  // Whether the path carries the content's hash (every file but the page):
  // its bytes never change under that name, so a browser may keep them.
  bool immutable = false;
};

// The asset served at exactly `path`, or nullptr. Paths are compared byte for
// byte; nothing from a URL ever reaches the file system.
const WebAsset* FindWebAsset(std::string_view path);

}  // namespace tavik::server
