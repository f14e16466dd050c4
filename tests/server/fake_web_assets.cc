// A small page for the server tests, in place of the embedded one.

#include <array>

#include "server/web_assets.h"

namespace tavik::server {
namespace {

constexpr std::array kAssets{
    WebAsset{"/", "text/html; charset=utf-8", "<!doctype html><title>Tavik</title>\n"},
    WebAsset{"/app.js", "text/javascript; charset=utf-8", "console.log('tavik');\n"},
};

}  // namespace

const WebAsset* FindWebAsset(std::string_view path) {
  for (const WebAsset& asset : kAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace tavik::server
