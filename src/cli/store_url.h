#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "home/scratch_dir.h"
#include "store/memory_store.h"

namespace tavik {

// Connects to the memory store that a --store URL (a libpq connection URI)
// names and checks that its schema is the one this program knows. Throws
// StoreError with one line that names the database without its password.
std::unique_ptr<MemoryStore> ConnectStore(const std::string& url);

// A run whose memory is a store: the store, and a private scratch
// directory (made under $TMPDIR, removed at the end) for what a run keeps
// beside its memory, such as the time phrase's scratch file, so that a run
// on a store leaves no file behind.
class StoreRun {
 public:
  StoreRun() = default;
  ~StoreRun();
  StoreRun(const StoreRun&) = delete;
  StoreRun& operator=(const StoreRun&) = delete;

  // Connects; false, with one line on stderr after "PROGRAM: ", when the
  // store cannot be reached or used.
  bool Open(const std::string& url, std::string_view program);

  MemoryStore& store() { return *store_; }
  const std::string& scratch() const { return scratch_.path(); }

 private:
  ScratchDir scratch_;  // goes after the store
  std::unique_ptr<MemoryStore> store_;
};

}  // namespace tavik
