// Reading data files: their content as the cache keeps it, or line by line.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "storage/cached_file.h"
#include "storage/data_files.h"
#include "storage/data_files_internal.h"
#include "storage/file_cache.h"
#include "text/utf8.h"

namespace tavik {

using namespace data_files_internal;

std::shared_ptr<const CachedFile> KeptContent(const DataDir& dir, std::string_view name) {
  // What waits for a commit is newer than the file.
  if (auto waiting = PendingContent(dir, name)) return waiting;
  FileCache& cache = dir.cache();
  if (auto current = cache.Current(name)) return current;
  // Only a file with trusted content in the cache is looked at. lstat tells
  // a plain file (whose stamp it gives) from a link, which is followed.
  if (!cache.Holds(name)) return nullptr;
  const std::string path = dir.PathOf(name);
  struct stat now;
  if (dir.fs().LinkStatus(path, &now) != 0) return nullptr;
  if (S_ISREG(now.st_mode)) return cache.Find(name, now, /*plain=*/true);
  if (!S_ISLNK(now.st_mode) || dir.fs().Status(path, &now) != 0) return nullptr;
  return cache.Find(name, now);
}

namespace {

// The content of a file from the cache, or read and kept, when it is at most
// `limit` bytes; otherwise null, and `source` is left open on the file for
// reading as a stream.
std::shared_ptr<const CachedFile> ContentOrSource(const DataDir& dir, std::string_view name,
                                                  size_t limit,
                                                  std::unique_ptr<FileSource>& source) {
  if (auto kept = KeptContent(dir, name)) return kept;
  FileCache& cache = dir.cache();
  const std::string path = dir.PathOf(name);
  const timespec started = FileCache::Now();
  source = std::make_unique<FileSource>(dir.fs(), path, O_RDONLY, name);
  if (static_cast<uint64_t>(source->info().st_size) > limit) {
    cache.Forget(name);
    return nullptr;
  }
  std::string bytes;
  source->ReadRest(bytes);
  std::unique_ptr<FileSource> done = std::move(source);
  done->Close();
  // A file that grew past the limit while it was read is not kept.
  if (bytes.size() > limit) {
    cache.Forget(name);
    return std::make_shared<const CachedFile>(std::move(bytes));
  }
  return cache.KeepRead(name, std::move(bytes), done->info(), started);
}

}  // namespace

LineReader::LineReader(const DataDir& dir, std::string_view name, size_t cache_limit) {
  content_ = ContentOrSource(dir, name, cache_limit, source_);
  if (content_) data_ = content_->bytes();
}

LineReader::LineReader(std::shared_ptr<const CachedFile> content)
    : content_(std::move(content)), data_(content_->bytes()) {}

LineReader::LineReader(std::string_view bytes) : data_(bytes) {}

LineReader::~LineReader() = default;

bool LineReader::Fill() {
  if (!source_) return false;
  // Drop what was read; keep what is still unread.
  buffer_.erase(0, pos_);
  pos_ = 0;
  const bool more = source_->ReadChunk(buffer_);
  data_ = buffer_;
  if (more) return true;
  std::unique_ptr<FileSource> done = std::move(source_);
  done->Close();
  return false;
}

bool LineReader::AtEnd() {
  return pos_ >= data_.size() && !Fill();
}

std::string CutLine(std::string_view start, size_t length, size_t max_bytes) {
  std::string line(start.substr(0, std::min(start.size(), length)));
  if (length == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
  line.resize(Utf8SafePrefix(line, max_bytes));
  return line;
}

std::string LineReader::ReadLine(size_t max_bytes) {
  // Enough of the line to cut it where a whole read would have: the cut
  // looks at up to three bytes beyond the limit, and one more may be a CR.
  const size_t keep =
      max_bytes > std::numeric_limits<size_t>::max() - 4 ? max_bytes : max_bytes + 4;
  std::string line;
  size_t length = 0;  // of the whole line
  while (pos_ < data_.size() || Fill()) {
    const char* start = data_.data() + pos_;
    const size_t available = data_.size() - pos_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t take = end != nullptr ? static_cast<size_t>(end - start) : available;
    if (line.size() < keep) line.append(start, std::min(take, keep - line.size()));
    length += take;
    pos_ += take;
    if (end != nullptr) {
      ++pos_;
      break;
    }
  }
  return CutLine(line, length, max_bytes);
}

std::string_view LineReader::Rest() {
  while (Fill()) {
  }
  return data_.substr(pos_);
}

void LineReader::Skip(size_t n) {
  while (n > 0 && (pos_ < data_.size() || Fill())) {
    const size_t step = std::min(n, data_.size() - pos_);
    pos_ += step;
    n -= step;
  }
}

namespace {

std::vector<std::string> ReadLinesFrom(LineReader& reader, size_t max_bytes, ReadStyle style,
                                       size_t max_lines) {
  std::vector<std::string> lines;
  if (style == ReadStyle::kReadFirst && max_lines > 0) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  while (lines.size() < max_lines && !reader.AtEnd()) {
    lines.push_back(reader.ReadLine(max_bytes));
  }
  return lines;
}

}  // namespace

std::vector<std::string> ReadLines(const DataDir& dir, std::string_view name, size_t max_bytes,
                                   ReadStyle style, size_t max_lines, size_t cache_limit) {
  LineReader reader(dir, name, cache_limit);
  return ReadLinesFrom(reader, max_bytes, style, max_lines);
}

std::vector<std::string> LinesOf(std::string_view bytes, size_t max_bytes, ReadStyle style,
                                 size_t max_lines) {
  LineReader reader(bytes);
  return ReadLinesFrom(reader, max_bytes, style, max_lines);
}

std::shared_ptr<const CachedFile> ReadContent(const DataDir& dir, std::string_view name,
                                              size_t max_bytes) {
  std::unique_ptr<FileSource> source;
  return ContentOrSource(dir, name, max_bytes, source);
}

}  // namespace tavik
