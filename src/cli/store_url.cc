#include "cli/store_url.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pgstore/pg_memory.h"

namespace tavik {

std::unique_ptr<MemoryStore> ConnectStore(const std::string& url) {
  return std::make_unique<PgMemory>(url);
}

StoreRun::~StoreRun() = default;

bool StoreRun::Open(const std::string& url, std::string_view program) {
  try {
    store_ = ConnectStore(url);
  } catch (const StoreError& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 error.what());
    return false;
  }
  std::string failed_at;
  if (!scratch_.Make(failed_at)) {
    std::fprintf(stderr, "%.*s: cannot make a scratch directory in %s: %s\n",
                 static_cast<int>(program.size()), program.data(), failed_at.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace tavik
