#pragma once

#include <string>

namespace tavik {

// A private directory for a while (made under $TMPDIR, else /tmp, mode
// 0700), removed with everything in it when this goes.
class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Makes it (in `parent` when that is not empty); false, with errno set,
  // when that fails. `failed_at` then names where it was to be made.
  bool Make(std::string& failed_at, const std::string& parent = "");

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavik
