#include "pgstore/pg_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pgstore/sql_text.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

using Lines = std::vector<std::string>;
constexpr size_t kWide = 1000;

// Conversations that hold their units at the same time each hold a
// connection of their own; one more waits until a unit ends, and every
// unit's fact lands.
TEST(PgPool, UnitsAtOnceHoldConnectionsOfTheirOwnAndOneMoreWaits) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  constexpr int kConnections = 3;
  PgPool pool(url, kConnections);
  std::vector<std::unique_ptr<PooledMemory>> stores;
  for (int i = 0; i < kConnections; ++i) stores.push_back(std::make_unique<PooledMemory>(pool));

  std::barrier all_in(kConnections + 1);
  std::barrier may_end(kConnections + 1);
  std::vector<int> pids(kConnections);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back([&, i] {
      PooledMemory& store = *stores[static_cast<size_t>(i)];
      store.BeginWork();
      store.TellFact({"thing " + std::to_string(i), "told", "ann"});
      pids[static_cast<size_t>(i)] = store.held()->connection().BackendPid();
      all_in.arrive_and_wait();
      may_end.arrive_and_wait();
      store.EndWork();
    });
  }
  all_in.arrive_and_wait();
  EXPECT_EQ(std::set<int>(pids.begin(), pids.end()).size(), static_cast<size_t>(kConnections));
  EXPECT_EQ(pool.Opened(), static_cast<size_t>(kConnections));

  // Every connection is held: a fourth unit waits for one.
  std::atomic<bool> fourth_in{false};
  std::thread fourth([&] {
    PooledMemory store(pool);
    store.BeginWork();
    fourth_in = true;
    store.TellFact({"thing 3", "told", "bob"});
    store.EndWork();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fourth_in);
  may_end.arrive_and_wait();
  for (std::thread& thread : threads) thread.join();
  fourth.join();
  EXPECT_TRUE(fourth_in);
  EXPECT_EQ(pool.Opened(), static_cast<size_t>(kConnections));
  PooledMemory reader(pool);
  EXPECT_EQ(reader.FactCount(), 4u);
}

// A conversation's transcript writes each line into the unit it holds when
// the line is written: a unit on another connection than the one the
// transcript was opened on keeps its lines, and another conversation's
// abandoned unit on the first connection takes none of them; a unit run
// again writes its lines once.
TEST(PgPool, TranscriptLinesGoWithTheUnitHeldNow) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgPool pool(url, 2);
  PooledMemory ann(pool);
  PooledMemory bob(pool);

  ann.BeginWork();
  const std::unique_ptr<TranscriptLines> transcript = ann.OpenTranscript();
  PgMemory* const opened_on = ann.held();
  transcript->WriteLine("ann 1");
  ann.EndWork();
  EXPECT_EQ(ann.held(), nullptr);

  bob.BeginWork();  // the connection ann gave back
  ASSERT_EQ(bob.held(), opened_on);
  ann.BeginWork();  // a new one
  ASSERT_NE(ann.held(), opened_on);
  transcript->WriteLine("ann 2");
  bob.AbandonWork();
  ann.EndWork();

  // The unit lost, and run again.
  ann.BeginWork();
  transcript->WriteLine("ann 3");
  ann.AbandonWork();
  ann.BeginWork();
  transcript->WriteLine("ann 3");
  ann.EndWork();

  transcript->WriteLine("ann 4");  // outside a unit: at once
  PgConnection reader(url);
  EXPECT_EQ(TranscriptOf(reader), (Lines{"ann 1", "ann 2", "ann 3", "ann 4"}));
}

// Nested units count as PgMemory counts them: only the outermost ends the
// unit and gives its connection back.
TEST(PgPool, ANestedUnitKeepsItsConnectionUntilTheOutermostEnds) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgPool pool(url, 1);
  PooledMemory store(pool);
  store.BeginWork();
  store.BeginWork();
  store.Keep(SmallMemory::kNouns, {"cat"});
  store.EndWork();
  ASSERT_NE(store.held(), nullptr);
  store.Keep(SmallMemory::kPeople, {"ANN"});
  store.EndWork();
  EXPECT_EQ(store.held(), nullptr);
  PooledMemory other(pool);
  EXPECT_EQ(other.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), Lines{"cat"});
  EXPECT_EQ(other.Recall(SmallMemory::kPeople, kWide, ReadStyle::kTestFirst), Lines{"ANN"});
}

// A connection of the pool that the database dropped: the unit that meets
// it is lost, and the next unit on the same connection reconnects it.
TEST(PgPool, ALostConnectionIsReconnectedByTheNextUnit) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgPool pool(url, 1);
  PooledMemory store(pool);
  PgConnection admin(url);
  store.BeginWork();
  const int pid = store.held()->connection().BackendPid();
  store.EndWork();
  admin.Run("SELECT pg_terminate_backend($1::integer)", {TextParam(std::to_string(pid))});

  EXPECT_EQ(KindThrownBy([&] { store.BeginWork(); }), StoreError::Kind::kLost);
  EXPECT_EQ(store.held(), nullptr);  // given back though lost
  store.BeginWork();
  EXPECT_NE(store.held()->connection().BackendPid(), pid);
  store.Keep(SmallMemory::kNouns, {"dog"});
  store.EndWork();
  EXPECT_EQ(pool.Opened(), 1u);
  EXPECT_TRUE(store.Reachable());
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), Lines{"dog"});
}

TEST(PgPool, AStoreThatCannotBeReachedIsRefusedAtTheStart) {
  EXPECT_THROW(PgPool("postgresql:///tavik-no-such-db?host=/nonexistent-socket-dir", 4),
               StoreError);
}

}  // namespace
}  // namespace tavik
