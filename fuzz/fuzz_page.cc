// The page the server fuzz targets serve, as the server test's: two files.

#include <string_view>

#include "server/web_assets.h"

namespace tavik::server {

const WebAsset* FindWebAsset(std::string_view path) {
  static constexpr WebAsset kAssets[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html>", "", "", "0123abcd", false},
      {"/app.0123456789ab.js", "text/javascript; charset=utf-8", "1;", "gz", "br", "4567cdef",
       true},
  };
  for (const WebAsset& asset : kAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace tavik::server
