// The page the server fuzz targets serve, as the server test's: two files.

#include <string_view>

#include "server/web_assets.h"

namespace tavik::server {

const WebAsset* FindWebAsset(std::string_view path) {
  static constexpr WebAsset kAssets[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html>"},
      {"/app.js", "text/javascript; charset=utf-8", "1;"},
  };
  for (const WebAsset& asset : kAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace tavik::server
