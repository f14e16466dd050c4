// The table of the page's embedded files: everything the page loads is there
// under a name that carries its hash, byte for byte what the build installed,
// with the right content type and compressed forms that decompress to it, and
// nothing else answers.
#include "server/web_assets.h"

#include <gtest/gtest.h>

#include "decompress.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tavik::server {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TypeForExtension(std::string_view path) {
  if (path == "/" || path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "unknown";
}

// The URLs of a page's script, stylesheet and icon tags.
std::vector<std::string> PageReferences(const std::string& page) {
  const std::regex tag(R"re(<(script|link)\b[^>]*\b(src|href)="([^"]*)")re", std::regex::icase);
  std::vector<std::string> references;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    references.push_back((*it)[3].str());
  }
  return references;
}

struct ManifestLine {
  std::string path, content_type, file, gzip_file, brotli_file;
};

// web_assets.tsv, written by the build from the same list as the table.
std::vector<ManifestLine> Manifest() {
  std::istringstream in(ReadFile(TAVIK_WEB_ASSET_MANIFEST));
  std::vector<ManifestLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestLine entry;
    std::getline(fields, entry.path, '\t');
    std::getline(fields, entry.content_type, '\t');
    std::getline(fields, entry.file, '\t');
    std::getline(fields, entry.gzip_file, '\t');
    std::getline(fields, entry.brotli_file);
    lines.push_back(entry);
  }
  return lines;
}

// The served page loads every file of the source page under its hashed
// name: "/xterm.js" as "/xterm.0123456789ab.js", where the twelve digits
// begin the file's tag, the hash of its bytes.
TEST(WebAssetsTest, ThePageLoadsEveryFileUnderANameThatCarriesItsHash) {
  const WebAsset* page = FindWebAsset("/");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_FALSE(page->immutable);
  const std::vector<std::string> plain = PageReferences(ReadFile(TAVIK_SOURCE_DIR "/web/index.html"));
  const std::vector<std::string> served = PageReferences(std::string(page->body));
  // xterm.js, its stylesheet, the fit addon, the page's script, stylesheet
  // and icon.
  ASSERT_EQ(plain.size(), 6u);
  ASSERT_EQ(served.size(), plain.size());
  const std::regex hashed(R"(^(/[^/.]+)\.([0-9a-f]{12})(\.[a-z]+)$)");
  std::vector<std::string> tags;
  for (size_t i = 0; i < served.size(); ++i) {
    SCOPED_TRACE(served[i]);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(served[i], parts, hashed));
    EXPECT_EQ(parts[1].str() + parts[3].str(), plain[i]);
    const WebAsset* asset = FindWebAsset(served[i]);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, TypeForExtension(served[i]));
    EXPECT_TRUE(asset->immutable);
    EXPECT_FALSE(asset->body.empty());
    EXPECT_EQ(asset->tag.substr(0, 12), parts[2].str());
    EXPECT_EQ(FindWebAsset(plain[i]), nullptr);  // only under the hashed name
    tags.emplace_back(asset->tag);
  }
  tags.emplace_back(page->tag);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end()) << "two files share a tag";
}

TEST(WebAssetsTest, BodiesAreTheFilesByteForByteAndTheirFormsDecompressToThem) {
  const std::vector<ManifestLine> manifest = Manifest();
  ASSERT_EQ(manifest.size(), 7u);  // the page and the six files it loads
  for (const ManifestLine& entry : manifest) {
    SCOPED_TRACE(entry.path);
    const WebAsset* asset = FindWebAsset(entry.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, entry.content_type);
    EXPECT_EQ(asset->content_type, TypeForExtension(entry.path));
    const std::string bytes = ReadFile(entry.file);
    EXPECT_EQ(asset->body.size(), bytes.size());
    EXPECT_TRUE(asset->body == bytes);
    // A form is there only when smaller, and then is the body compressed.
    EXPECT_LT(asset->gzip.size(), bytes.size());
    EXPECT_LT(asset->brotli.size(), bytes.size());
#ifdef TAVIK_HAVE_ZLIB
    EXPECT_EQ(asset->gzip, ReadFile(entry.gzip_file));
    if (!asset->gzip.empty()) {
      EXPECT_EQ(testing::Gunzip(asset->gzip), bytes);
    }
#endif
#ifdef TAVIK_HAVE_BROTLI
    EXPECT_EQ(asset->brotli, ReadFile(entry.brotli_file));
    if (!asset->brotli.empty()) {
      EXPECT_EQ(testing::Unbrotli(asset->brotli), bytes);
    }
#endif
    // Served paths are flat names under the root: nothing to climb out of.
    EXPECT_TRUE(entry.path.starts_with('/'));
    EXPECT_EQ(entry.path.find(".."), std::string::npos);
    EXPECT_EQ(entry.path.find('\\'), std::string::npos);
    EXPECT_EQ(entry.path.find('%'), std::string::npos);
    EXPECT_EQ(entry.path.find('/', 1), std::string::npos);
  }
#ifdef TAVIK_HAVE_BROTLI
  // The largest file, xterm.js, is served compressed.
  size_t largest = 0, largest_brotli = 0;
  for (const ManifestLine& entry : manifest) {
    const WebAsset* asset = FindWebAsset(entry.path);
    if (asset->body.size() > largest) {
      largest = asset->body.size();
      largest_brotli = asset->brotli.size();
    }
  }
  EXPECT_GT(largest_brotli, 0u);
  EXPECT_LT(largest_brotli, largest / 3);
#endif
}

TEST(WebAssetsTest, OnlyExactPathsAreFound) {
  for (const char* path : {"", "/index.html", "xterm.js", "//xterm.js", "/XTERM.JS", "/xterm.js/",
                           "/xterm.js?v=1", "/xterm.js.map", "/./xterm.js", "/../xterm.js",
                           "/node_modules/@xterm/xterm/lib/xterm.js"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FindWebAsset(path), nullptr);
  }
  // A path with a byte after an embedded NUL is not the path before it.
  EXPECT_EQ(FindWebAsset(std::string_view("/tavik.js\0x", 11)), nullptr);
  EXPECT_EQ(FindWebAsset(std::string_view("/\0", 2)), nullptr);
}

}  // namespace
}  // namespace tavik::server
