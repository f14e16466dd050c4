/*
 * Builds a run's store in a fixed order, pool, then the store on it, then the scratch directory;
 * store(), pool() and ConversationStore() dereference the pointers Open sets, so they need it to
 * have succeeded.
 */
#include "cli/store_url.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pgstore/pg_pool.h"

namespace tavik {

StoreRun::~StoreRun() = default;

std::unique_ptr<MemoryStore> StoreRun::ConversationStore() {
  return std::make_unique<PooledMemory>(*pool_);
}

bool StoreRun::Open(const std::string& url, std::string_view program, size_t connections) {
  try {
    pool_ = std::make_unique<PgPool>(url, connections);
    store_ = std::make_unique<PooledMemory>(*pool_);
  } catch (const StoreError& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                 error.what());
    return false;
  }
  std::string failed_at;
  // Failing here leaves pool_ and store_ set, so the connections last until the StoreRun goes.
  if (!scratch_.Make(failed_at)) {
    std::fprintf(stderr, "%.*s: cannot make a scratch directory in %s: %s\n",
                 static_cast<int>(program.size()), program.data(), failed_at.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace tavik
