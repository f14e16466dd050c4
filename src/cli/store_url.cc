#include "cli/store_url.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "pgstore/pg_memory.h"

namespace tavik {

std::unique_ptr<MemoryStore> ConnectStore(const std::string& url) {
  return std::make_unique<PgMemory>(url);
}

StoreRun::~StoreRun() {
  store_.reset();
  if (scratch_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

bool StoreRun::Open(const std::string& url, std::string_view program) {
  try {
    store_ = ConnectStore(url);
  } catch (const StoreError& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 error.what());
    return false;
  }
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavik-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%.*s: cannot make a scratch directory in %s: %s\n",
                 static_cast<int>(program.size()), program.data(), pattern.c_str(),
                 std::strerror(errno));
    return false;
  }
  scratch_ = pattern;
  return true;
}

}  // namespace tavik
