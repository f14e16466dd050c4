#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "home/scratch_dir.h"
#include "pgstore/pg_pool.h"
#include "store/memory_store.h"

namespace tavik {

// A run whose memory is a store: a pool of connections to it, the run's own
// store on the pool, and a private scratch directory (made under $TMPDIR,
// removed at the end) for what a run keeps beside its memory, such as the
// time phrase's scratch file, so that a run on a store leaves no file
// behind.
class StoreRun {
 public:
  StoreRun() = default;
  ~StoreRun();
  StoreRun(const StoreRun&) = delete;
  StoreRun& operator=(const StoreRun&) = delete;

  // Connects to the memory store that a --store URL (a libpq connection
  // URI) names and checks that its schema is the one this program knows
  // (the pool's first connection; up to `connections` are opened
  // as they are needed); false, with one line on stderr after "PROGRAM: ",
  // when the store cannot be reached or used (the line names the database
  // without its password).
  bool Open(const std::string& url, std::string_view program, size_t connections = 1);

  // The run's own store on the pool. Its Reachable may be asked from any
  // thread.
  MemoryStore& store() { return *store_; }
  // A store of its own for one of several conversations that run at once,
  // each of whose units takes a connection from the pool. Must go before
  // the run.
  std::unique_ptr<MemoryStore> ConversationStore();
  PgPool& pool() { return *pool_; }
  const std::string& scratch() const { return scratch_.path(); }

 private:
  ScratchDir scratch_;  // goes after the stores
  std::unique_ptr<PgPool> pool_;
  std::unique_ptr<MemoryStore> store_;
};

}  // namespace tavik
