/*
 * Makes a uniquely named temporary directory and deletes it with its contents on destruction.
 */
#include "home/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace tavik {

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  // With an error code, remove_all reports file errors here instead of throwing from the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool ScratchDir::Make(std::string& failed_at, const std::string& parent) {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern =
      (!parent.empty() ? parent : std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")) +
      "/tavik-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    failed_at = pattern;
    return false;
  }
  // Set only on success, so after a failed first Make the destructor removes nothing.
  path_ = pattern;
  return true;
}

}  // namespace tavik
