// The look-up of the page's files, embedded at build time (see
// web/CMakeLists.txt for the list and how each file is staged, compressed
// and embedded).
#include "server/web_assets.h"

#include <array>
#include <cstddef>

#include "web_asset_table.h"

namespace tavik::server {

namespace {

constexpr std::size_t kAssetCount = std::size(kEmbeddedFiles);

std::string_view Bytes(const EmbeddedBytes& embedded) {
  if (embedded.bytes == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(embedded.bytes), *embedded.size);
}

// Built on the first look-up, so that nothing depends on the order in which
// the embedded files' sizes are initialised.
const std::array<WebAsset, kAssetCount>& Assets() {
  static const std::array<WebAsset, kAssetCount> assets = [] {
    std::array<WebAsset, kAssetCount> table{};
    for (std::size_t i = 0; i < kAssetCount; ++i) {
      const EmbeddedFile& file = kEmbeddedFiles[i];
      const std::string_view path = file.path;
      table[i] = {path,
                  file.content_type,
                  Bytes(file.identity),
                  Bytes(file.gzip),
                  Bytes(file.brotli),
                  file.tag,
                  /*immutable=*/path != "/"};
    }
    return table;
  }();
  return assets;
}

}  // namespace

const WebAsset* FindWebAsset(std::string_view path) {
  for (const WebAsset& asset : Assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace tavik::server
