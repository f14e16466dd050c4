#pragma once

#include <cstdint>
#include <memory>

#include "services/clock.h"
#include "services/random.h"
#include "services/turn_trace.h"
#include "storage/data_files.h"
#include "store/file_memory.h"
#include "store/memory_store.h"
#include "text/fixed_text.h"

namespace tavik {

// What the parser, the memories and the answer rules may use: the random
// draws, the clock, the data files and the run's own values they read and
// write. The console and the pause are not here, so those layers cannot reach
// the screen or the typewriter's timing; only the driver's State holds them.
//
// The memory is `store`: the data files of `data` unless the front end
// gives another store (a database), which must outlive the context. `data`
// stays the directory of what is not memory: the trace, the time phrase's
// scratch file, the settings' recovery file.
struct RunContext {
  RunContext(Clock& clock_in, Random& random_in, DataDir data_in, MemoryStore* store_in = nullptr)
      : clock(clock_in),
        random(random_in),
        data(std::move(data_in)),
        own_store(store_in == nullptr ? FileMemory::Following(data) : nullptr),
        store(store_in == nullptr ? *own_store : *store_in) {}

  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Clock& clock;
  Random& random;
  DataDir data;

 private:
  std::unique_ptr<MemoryStore> own_store;

 public:
  MemoryStore& store;

  Word20 user_name;
  Line255 teller;               // who told the fact FactAbout returned last
  int16_t last_blind_line = 0;  // line number of the stored blind response said last

  // Set only while a traced run makes an answer: the memories and the rules
  // note there why they answered as they did.
  TurnTrace* trace = nullptr;
};

}  // namespace tavik
