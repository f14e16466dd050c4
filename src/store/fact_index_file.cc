// The fact index's image as bytes: sealed with its page checksums and
// header for the side file, read back a page at a time, each page checked.

#include <algorithm>
#include <cstring>

#include "storage/checksum.h"
#include "store/fact_index.h"

namespace tavik {

namespace {

// Bumped whenever the layout changes, so that an older side file is
// rebuilt rather than misread.
constexpr char kMagic[16] = "tavik facts 2\n";
constexpr uint32_t kByteOrder = 0x01020304;
// Pages of an image on the disk kept in memory at most (8 MiB); a look-up
// needs a few, a question about a key with many facts some tens.
constexpr size_t kMaxPages = 2048;
// From this size a read goes straight to the side file.
constexpr size_t kLongRead = 256 * kIndexPage;

uint64_t BytesChecksum(const void* data, size_t size) {
  return ChecksumOf(std::string_view(static_cast<const char*>(data), size));
}

uint64_t PageChecksum(const char* page) {
  return BytesChecksum(page, kIndexPage);
}

uint64_t HeaderChecksum(const ImageHeader& header) {
  return BytesChecksum(&header, offsetof(ImageHeader, checksum));
}

[[noreturn]] void Damaged() {
  throw DamagedIndex{};
}

}  // namespace

std::string HeaderWith(const ImageHeader& header, const ImageFile (&files)[3]) {
  ImageHeader copy = header;
  std::copy(std::begin(files), std::end(files), std::begin(copy.files));
  copy.checksum = HeaderChecksum(copy);
  std::string page(kIndexPage, '\0');
  std::memcpy(page.data(), &copy, sizeof copy);
  return page;
}

void IndexBuilder::Seal() {
  // The sections end on a page boundary, then come the pages' checksums.
  if (size_ % kIndexPage != 0) Section("", 0, kIndexPage);
  ImageHeader& h = header_;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.byte_order = kByteOrder;
  h.header_bytes = sizeof h;
  h.sums_at = size_;
  h.pages = h.sums_at / kIndexPage - 1;
  std::vector<uint64_t> sums;
  sums.reserve(h.pages);
  std::string page;
  for (size_t n = 1; n < segments_.size(); ++n) {
    std::string_view rest = segments_[n];
    while (!rest.empty()) {
      if (page.empty() && rest.size() >= kIndexPage) {
        // The whole pages of the segment, several at a time.
        const size_t whole = rest.size() / kIndexPage;
        sums.resize(sums.size() + whole);
        ChecksumEach(rest.substr(0, whole * kIndexPage), kIndexPage,
                     sums.data() + sums.size() - whole);
        rest.remove_prefix(whole * kIndexPage);
        continue;
      }
      const size_t take = std::min(rest.size(), kIndexPage - page.size());
      page.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (page.size() == kIndexPage) {
        sums.push_back(PageChecksum(page.data()));
        page.clear();
      }
    }
  }
  h.sums_checksum = BytesChecksum(sums.data(), sums.size() * 8);
  segments_.emplace_back(reinterpret_cast<const char*>(sums.data()), sums.size() * 8);
  h.image_bytes = size_ + sums.size() * 8;
  h.checksum = HeaderChecksum(h);
  std::memcpy(segments_.front().data(), &h, sizeof h);
}

IndexImage::IndexImage(std::vector<std::string> segments) : segments_(std::move(segments)) {
  std::memcpy(&header_, segments_.front().data(), sizeof header_);
  uint64_t at = 0;
  for (const std::string& segment : segments_) {
    segment_at_.push_back(at);
    at += segment.size();
  }
}

std::unique_ptr<IndexImage> IndexImage::Load(SideFile file) {
  std::unique_ptr<IndexImage> image(new IndexImage());
  ImageHeader& h = image->header_;
  if (file.size() < static_cast<off_t>(kIndexPage) || !file.ReadAt(0, &h, sizeof h)) return nullptr;
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.byte_order != kByteOrder ||
      h.header_bytes != sizeof h || h.checksum != HeaderChecksum(h)) {
    return nullptr;
  }
  if (h.image_bytes != static_cast<uint64_t>(file.size()) || h.sums_at % kIndexPage != 0 ||
      h.sums_at < kIndexPage || h.pages != h.sums_at / kIndexPage - 1 ||
      h.sums_at + h.pages * 8 != h.image_bytes) {
    return nullptr;
  }
  image->sums_.resize(h.pages);
  if (h.pages > 0 &&
      !file.ReadAt(static_cast<off_t>(h.sums_at), image->sums_.data(), h.pages * 8)) {
    return nullptr;
  }
  if (BytesChecksum(image->sums_.data(), h.pages * 8) != h.sums_checksum) {
    return nullptr;
  }
  // Every section lies within the pages.
  for (const int f : kFactFiles) {
    const ImageFile& r = h.files[f];
    const uint64_t lines = r.base_lines;
    if (lines == 0 || lines > (uint64_t{1} << 30) || r.base_size < 0 || r.base_size > r.size ||
        r.starts_at < kIndexPage || r.starts_at + lines * 4 > h.sums_at) {
      return nullptr;
    }
    if (r.group_count > lines || r.groups_at % 8 != 0 || r.groups_at < kIndexPage ||
        r.groups_at + r.group_count * sizeof(ImageGroup) > h.sums_at || r.members_at < kIndexPage ||
        r.members_at + lines * 4 > h.sums_at) {
      return nullptr;
    }
    if (r.sides_count > 0 &&
        (f == kTellerFile || r.sides_count > r.group_count || r.side_ref_count > lines ||
         r.sides_at % 4 != 0 || r.sides_at < kIndexPage ||
         r.sides_at + r.sides_count * sizeof(ImageSides) > h.sums_at || r.side_refs_at % 4 != 0 ||
         r.side_refs_at < kIndexPage || r.side_refs_at + r.side_ref_count * 4 > h.sums_at)) {
      return nullptr;
    }
  }
  image->file_.emplace(std::move(file));
  return image;
}

const char* IndexImage::Page(uint64_t number) const {
  const auto it = pages_.find(number);
  if (it != pages_.end()) return it->second->data();
  if (pages_.size() >= kMaxPages) pages_.clear();
  auto page = std::make_unique<std::array<char, kIndexPage>>();
  const char* data = ReadPage(number, page->data());
  pages_.emplace(number, std::move(page));
  return data;
}

void IndexImage::Read(uint64_t offset, void* out, size_t size) const {
  if (offset < kIndexPage || offset + size > header_.sums_at) Damaged();
  auto* to = static_cast<char*>(out);
  if (!file_) {
    size_t n = static_cast<size_t>(
        std::upper_bound(segment_at_.begin(), segment_at_.end(), offset) - segment_at_.begin() - 1);
    while (size > 0) {
      const std::string& segment = segments_[n];
      const size_t within = static_cast<size_t>(offset - segment_at_[n]);
      const size_t take = std::min(size, segment.size() - within);
      std::memcpy(to, segment.data() + within, take);
      to += take;
      offset += take;
      size -= take;
      ++n;
    }
    return;
  }
  // A long run (a whole section, as a removal reads it) is read straight
  // through, many pages at a time, each checked, without filling the pages
  // kept for look-ups; a shorter one (a key's members or other sides, which
  // the next question about the key reads again) goes through them.
  if (size > kLongRead) {
    constexpr uint64_t kPagesAtOnce = 256;
    std::vector<char> pages;
    std::vector<uint64_t> sums;
    while (size > 0) {
      const uint64_t first = offset / kIndexPage;
      const uint64_t last = std::min((offset + size - 1) / kIndexPage, first + kPagesAtOnce - 1);
      if (first == 0 || last > header_.pages) Damaged();
      pages.resize((last - first + 1) * kIndexPage);
      if (!file_->ReadAt(static_cast<off_t>(first * kIndexPage), pages.data(), pages.size())) {
        Damaged();
      }
      sums.resize(last - first + 1);
      ChecksumEach(std::string_view(pages.data(), pages.size()), kIndexPage, sums.data());
      for (uint64_t n = first; n <= last; ++n) {
        if (sums[n - first] != sums_[n - 1]) Damaged();
      }
      const size_t within = static_cast<size_t>(offset - first * kIndexPage);
      const size_t take = std::min<size_t>(size, pages.size() - within);
      std::memcpy(to, pages.data() + within, take);
      to += take;
      offset += take;
      size -= take;
    }
    return;
  }
  while (size > 0) {
    const uint64_t number = offset / kIndexPage;
    const size_t within = offset % kIndexPage;
    const size_t take = std::min(size, kIndexPage - within);
    std::memcpy(to, Page(number) + within, take);
    to += take;
    offset += take;
    size -= take;
  }
}

void IndexImage::ReleaseFile(int f) const {
  if (file_) return;
  const ImageFile& r = header_.files[f];
  const std::pair<uint64_t, uint64_t> sections[] = {
      {r.starts_at, r.base_lines * 4},
      {r.groups_at, r.group_count * sizeof(ImageGroup)},
      {r.members_at, r.base_lines * 4},
      {r.sides_at, r.sides_count * sizeof(ImageSides)},
      {r.side_refs_at, r.side_ref_count * 4}};
  for (const auto& [at, size] : sections) {
    if (size == 0 || at < kIndexPage) continue;
    // The segment that holds the section: each section of a built image
    // is one, the last to start at or before it.
    const size_t n = static_cast<size_t>(
        std::upper_bound(segment_at_.begin(), segment_at_.end(), at) - segment_at_.begin() - 1);
    if (n > 0 && segment_at_[n] + segments_[n].size() >= at + size)
      std::string().swap(segments_[n]);
  }
}

const char* IndexImage::ReadPage(uint64_t number, char* into) const {
  if (number == 0 || number > header_.pages) Damaged();
  if (!file_->ReadAt(static_cast<off_t>(number * kIndexPage), into, kIndexPage) ||
      PageChecksum(into) != sums_[number - 1]) {
    Damaged();
  }
  return into;
}

uint32_t IndexImage::U32At(uint64_t offset) const {
  uint32_t value;
  Read(offset, &value, sizeof value);
  return value;
}

}  // namespace tavik
