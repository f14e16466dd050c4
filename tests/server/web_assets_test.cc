// The table of the page's embedded files: everything the page loads is there,
// byte for byte what the build installed, with the right content type, and
// nothing else answers.
#include "server/web_assets.h"

#include <gtest/gtest.h>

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
  return "unknown";
}

// The URLs of index.html's script and stylesheet tags.
std::vector<std::string> PageReferences() {
  const std::string page = ReadFile(TAVIK_SOURCE_DIR "/web/index.html");
  const std::regex tag(R"re(<(script|link)\b[^>]*\b(src|href)="([^"]*)")re", std::regex::icase);
  std::vector<std::string> references;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    references.push_back((*it)[3].str());
  }
  return references;
}

struct ManifestLine {
  std::string path, content_type, file;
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
    std::getline(fields, entry.file);
    lines.push_back(entry);
  }
  return lines;
}

TEST(WebAssetsTest, EveryFileThePageLoadsIsServedWithItsType) {
  const std::vector<std::string> references = PageReferences();
  // xterm.js, its stylesheet, the fit addon, the page's script and stylesheet.
  ASSERT_EQ(references.size(), 5u);
  for (const std::string& reference : references) {
    SCOPED_TRACE(reference);
    const WebAsset* asset = FindWebAsset(reference);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, reference);
    EXPECT_EQ(asset->content_type, TypeForExtension(reference));
    EXPECT_FALSE(asset->body.empty());
  }
  const WebAsset* page = FindWebAsset("/");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
}

TEST(WebAssetsTest, BodiesAreTheFilesByteForByte) {
  const std::vector<ManifestLine> manifest = Manifest();
  ASSERT_EQ(manifest.size(), 6u);  // the page and the five files it loads
  for (const ManifestLine& entry : manifest) {
    SCOPED_TRACE(entry.path);
    const WebAsset* asset = FindWebAsset(entry.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, entry.content_type);
    EXPECT_EQ(asset->content_type, TypeForExtension(entry.path));
    const std::string bytes = ReadFile(entry.file);
    EXPECT_EQ(asset->body.size(), bytes.size());
    EXPECT_TRUE(asset->body == bytes);
    // Served paths are flat names under the root: nothing to climb out of.
    EXPECT_TRUE(entry.path.starts_with('/'));
    EXPECT_EQ(entry.path.find(".."), std::string::npos);
    EXPECT_EQ(entry.path.find('\\'), std::string::npos);
    EXPECT_EQ(entry.path.find('%'), std::string::npos);
    EXPECT_EQ(entry.path.find('/', 1), std::string::npos);
  }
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
