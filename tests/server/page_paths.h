#pragma once

// The path a page file is served at, as the served page names it:
// ServedPath("/tavik.js") is "/tavik.0123456789ab.js".

#include <regex>
#include <string>
#include <string_view>

#include "server/web_assets.h"

namespace tavik::server::testing {

inline std::string ServedPath(std::string_view plain) {
  const size_t dot = plain.rfind('.');
  const std::string stem(plain.substr(0, dot));
  const std::string extension(plain.substr(dot + 1));
  const std::regex reference("\"(" + stem + "\\.[0-9a-f]{12}\\." + extension + ")\"");
  const std::string page(FindWebAsset("/")->body);
  std::smatch match;
  if (!std::regex_search(page, match, reference)) return "(not loaded by the page: " + std::string(plain) + ")";
  return match[1].str();
}

}  // namespace tavik::server::testing
