/*
 * Tests a memory store kept in PostgreSQL: the bytes of its lines, its units of work, how facts
 * are found, clashes between stores and lost connections. What BeginWork opens stays private to
 * its store until EndWork, so many tests read the result through a second store or a plain
 * connection on the same database. A unit that cannot end throws a StoreError, and its kind tells
 * a clash to run again from a dropped connection. Most clashes are interleaved by hand on one
 * thread, which makes the order of commits exact; the last test uses real threads and runs each
 * clashing unit again.
 */
#include "pgstore/pg_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pgstore/schema.h"
#include "pgstore/sql_text.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

using Lines = std::vector<std::string>;
// Longer than any line used here, so a Recall or FactText with it cuts nothing.
constexpr size_t kWide = 1000;

// Gives the memory as one run of bytes with its line ends, which Recall strips. The bytes are
// copied within the return expression, while the object that Contents gave is still alive.
std::string ContentOf(MemoryStore& store, SmallMemory memory) {
  return std::string(store.Contents(memory)->bytes());
}

TEST(PgMemory, LinesKeepTheirBytesAndAreReadAsAFileIs) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgMemory store(url);
  // The third line needs its explicit length of 3, because a std::string made from the bare
  // literal would stop at the NUL and hold just "a".
  const Lines odd = {"plain", "not UTF-8 \xff\xfe", std::string("a\0b", 3), "", "caf\xc3\xa9"};
  store.Keep(SmallMemory::kNouns, odd);
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), odd);
  std::string file;
  // Keep takes lines without line ends and the stored content has CR LF after each, the last one
  // and the empty one included.
  for (const std::string& line : odd) file += line + "\r\n";
  EXPECT_EQ(ContentOf(store, SmallMemory::kNouns), file);
  // A fresh store on the same database reads the same.
  PgMemory again(url);
  EXPECT_EQ(ContentOf(again, SmallMemory::kNouns), file);

  // Lines as a hand-edited or imported file may hold them: LF alone, no
  // line end on the last one.
  store.connection().Exec("INSERT INTO memory_lines (memory, cell, line) VALUES (3, 1, " +
                          SqlBytes("one\n") + "), (3, 2, " + SqlBytes("two\r\n") + "), (3, 3, " +
                          SqlBytes("three") + ")");
  // Contents hands back the stored bytes as they are: LF is not turned into CR LF, and the last
  // line gains no line end.
  EXPECT_EQ(ContentOf(store, SmallMemory::kSentenceFrames), std::string("one\ntwo\r\nthree"));
  EXPECT_EQ(store.Recall(SmallMemory::kSentenceFrames, kWide, ReadStyle::kTestFirst),
            (Lines{"one", "two", "three"}));
  // Both limits are 2: each line is cut to two bytes, "one" to "on" and "two" to "tw", and reading
  // stops after two lines, so "three" is not reached.
  EXPECT_EQ(store.Recall(SmallMemory::kSentenceFrames, 2, ReadStyle::kTestFirst, 2),
            (Lines{"on", "tw"}));
  // An empty memory: no lines, or one empty line read first.
  EXPECT_EQ(store.Recall(SmallMemory::kPeople, kWide, ReadStyle::kTestFirst), Lines{});
  EXPECT_EQ(store.Recall(SmallMemory::kPeople, kWide, ReadStyle::kReadFirst), Lines{""});
  EXPECT_EQ(ContentOf(store, SmallMemory::kPeople), "");
}

TEST(PgMemory, KeepingTheSameContentWritesNothing) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgMemory store(url);
  store.Keep(SmallMemory::kBlindResponses, {"one", "two"});
  // xmin is the id of the transaction that wrote a row version. Rewriting a row, even with equal
  // bytes, would give it a new xmin and change this joined string.
  const std::string before(store.connection().Exec("SELECT string_agg(xmin::text, ',') FROM memory_lines").Value(0, 0));
  store.Keep(SmallMemory::kBlindResponses, {"one", "two"});
  store.BeginWork();
  // This change must not reach the table, since an update followed by its reversal would still
  // leave a new xmin. The unit has to compare its final lines with those it read, not with the
  // Keep before.
  store.Keep(SmallMemory::kBlindResponses, {"one", "changed"});
  store.Keep(SmallMemory::kBlindResponses, {"one", "two"});  // back as read
  store.EndWork();
  EXPECT_EQ(store.connection().Exec("SELECT string_agg(xmin::text, ',') FROM memory_lines").Value(0, 0), before);
}

TEST(PgMemory, AUnitSeesItsOwnChangesAndOthersSeeThemAtItsEnd) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgMemory store(url), other(url);
  store.Keep(SmallMemory::kPeople, {"ann"});
  store.BeginWork();
  store.Keep(SmallMemory::kPeople, {"ann", "bob"});
  store.TellFact({"bob", "nice", "ann"});
  store.OpenTranscript()->WriteLine("ann: bob is nice");
  EXPECT_EQ(store.Recall(SmallMemory::kPeople, kWide, ReadStyle::kTestFirst), (Lines{"ann", "bob"}));
  // The fact was told as "bob" and is not committed yet: the count takes in the unit's own facts,
  // and the key ignores case.
  EXPECT_EQ(store.CountFactsAbout(FactPart::kSubject, "BOB"), 1);
  // The other store is in no unit, so it reads what is committed: one name, no fact and no
  // transcript line.
  EXPECT_EQ(other.Recall(SmallMemory::kPeople, kWide, ReadStyle::kTestFirst), Lines{"ann"});
  EXPECT_EQ(other.FactCount(), 0u);
  EXPECT_EQ(TranscriptOf(other.connection()), Lines{});
  store.EndWork();
  EXPECT_EQ(other.Recall(SmallMemory::kPeople, kWide, ReadStyle::kTestFirst), (Lines{"ann", "bob"}));
  EXPECT_EQ(other.FactCount(), 1u);
  EXPECT_EQ(TranscriptOf(other.connection()), Lines{"ann: bob is nice"});
}

TEST(PgMemory, AnAbandonedUnitLeavesNothing) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgMemory store(url);
  store.Keep(SmallMemory::kNouns, {"cat"});
  store.TellFact({"cat", "soft", "ann"});
  // Opened before the unit begins, yet a line written through it during the unit is dropped with
  // the unit.
  auto transcript = store.OpenTranscript();
  store.BeginWork();
  store.Keep(SmallMemory::kNouns, {"cat", "dog"});
  store.TellFact({"dog", "loud", "ann"});
  // Forgets a fact committed before the unit, so abandoning has to bring it back as well as drop
  // the new one.
  store.ForgetFacts("cat", "soft");
  transcript->WriteLine("dropped");
  store.AbandonWork();
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), Lines{"cat"});
  EXPECT_EQ(store.FactCount(), 1u);
  // The count of 1 is not proof enough: had the unit been kept, one fact would also remain, the
  // one about the dog. This shows that it is the cat's.
  EXPECT_EQ(store.CountFactsAbout(FactPart::kSubject, "cat"), 1);
  EXPECT_EQ(TranscriptOf(store.connection()), Lines{});
  // Written outside a unit, a line is there at once.
  transcript->WriteLine("kept");
  transcript->Close();
  EXPECT_EQ(TranscriptOf(store.connection()), Lines{"kept"});
}

TEST(PgMemory, FactsAreFoundByTheKeysOfTheirParts) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgMemory store(url);
  const std::string mark(1, kMarkChar);
  const std::string long_subject = "abcdefghijklmnopqrstuvwxyz";
  store.TellFact({"Bob", "nice", "Ann"});
  // The mark stays in the text of the part but is no part of its key: FactText gives it back
  // below, while OtherSideKeys gives plain TALL.
  store.TellFact({"bob", mark + "tall", "Cy"});
  store.TellFact({"Ann", "kind", "Bob"});
  store.TellFact({"BOB", "Nice!", "Dee"});
  store.TellFact({long_subject, "long", "Ann"});
  // The numbers come in the order the facts were told, and the checks below rely on it: bobs[0] is
  // "nice", bobs[1] is the marked "tall" and bobs[2] is "Nice!".
  const std::vector<uint32_t> bobs = store.FactsWith(FactPart::kSubject, "bOb");
  ASSERT_EQ(bobs.size(), 3u);
  EXPECT_TRUE(std::is_sorted(bobs.begin(), bobs.end()));
  EXPECT_EQ(store.FactCount(), 5u);

  struct Case {
    FactPart side;
    std::string key;
    int32_t count;
  };
  // A key is the upper-cased start of a part. The 26-letter subject and "abcdefghijklmnopqrst and
  // more" both come down to ABCDEFGHIJKLMNOPQRST, so either one finds the fact.
  const Case counts[] = {{FactPart::kSubject, "BOB", 3},
                         {FactPart::kSubject, "ann", 1},
                         {FactPart::kPredicate, "NICE", 1},  // "Nice!" has another key
                         {FactPart::kPredicate, mark + "TALL", 1},
                         {FactPart::kSubject, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1},
                         {FactPart::kSubject, "abcdefghijklmnopqrst and more", 1},  // first 20 bytes
                         {FactPart::kSubject, "nobody", 0}};
  for (const Case& c : counts) EXPECT_EQ(store.CountFactsAbout(c.side, c.key), c.count) << c.key;

  EXPECT_EQ(store.NthFactAbout(FactPart::kSubject, "bob", 1), bobs[0]);
  EXPECT_EQ(store.NthFactAbout(FactPart::kSubject, "bob", 3), bobs[2]);
  // Facts are counted from 1. Asking for the 0th or for one past the last gives 0, which stands
  // for no fact, and FactText turns that into an empty text.
  EXPECT_EQ(store.NthFactAbout(FactPart::kSubject, "bob", 4), 0u);
  EXPECT_EQ(store.NthFactAbout(FactPart::kSubject, "bob", 0), 0u);
  EXPECT_EQ(store.FactText(FactPart::kPredicate, bobs[1], kWide), mark + "tall");
  EXPECT_EQ(store.FactText(FactPart::kTeller, bobs[2], kWide), "Dee");
  EXPECT_EQ(store.FactText(FactPart::kSubject, store.NthFactAbout(FactPart::kSubject, long_subject, 1), 5),
            "abcde");
  EXPECT_EQ(store.FactText(FactPart::kSubject, 0, kWide), "");
  EXPECT_EQ(store.FactText(FactPart::kSubject, 999999, kWide), "");

  // Collected in a set, so the test does not depend on the order of the keys or on repeats among
  // them.
  std::set<std::string> other_sides;
  for (const Word20& key : store.OtherSideKeys(FactPart::kSubject, "bob")) other_sides.insert(key.str());
  EXPECT_EQ(other_sides, (std::set<std::string>{"NICE", "TALL", "NICE!"}));
  std::set<std::string> subjects;
  for (const Word20& key : store.OtherSideKeys(FactPart::kPredicate, "nice")) subjects.insert(key.str());
  EXPECT_EQ(subjects, std::set<std::string>{"BOB"});

  // Both parts are matched by key, so this removes "Bob nice" but not "BOB Nice!". The numbers of
  // the other facts do not shift: bobs[1] and bobs[2] are used again below.
  store.ForgetFacts("BOB", "nice");
  EXPECT_EQ(store.CountFactsAbout(FactPart::kSubject, "bob"), 2);
  EXPECT_EQ(store.FactText(FactPart::kSubject, bobs[0], kWide), "");
  // Removes facts by number and replaces the lines of a memory in one call. Of the five facts
  // told, Ann's and the long subject's remain.
  store.ForgetTogether({bobs[1], bobs[2]}, {{SmallMemory::kPeople, {"ann"}}});
  EXPECT_EQ(store.CountFactsAbout(FactPart::kSubject, "bob"), 0);
  EXPECT_EQ(store.FactCount(), 2u);
  EXPECT_EQ(ContentOf(store, SmallMemory::kPeople), "ann\r\n");
}

// ---- Two stores on one database, their units interleaved by hand.

struct TwoStores {
  // Each store has a connection of its own, so one thread can hold two units open at once.
  explicit TwoStores(const std::string& url) : a(url), b(url) {}
  PgMemory a, b;
};

TEST(PgMemoryConcurrency, TheSecondChangeOfOneLineRunsAgain) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TwoStores s(url);
  s.a.Keep(SmallMemory::kLearnedReplies, {"HELLO", "hi"});
  s.a.BeginWork();
  s.b.BeginWork();
  s.a.Keep(SmallMemory::kLearnedReplies, {"HELLO", "from a"});
  // Both units change the second line. This call returns while a's unit is still open; if it
  // waited for a, this single thread would never get to a.EndWork.
  s.b.Keep(SmallMemory::kLearnedReplies, {"HELLO", "from b"});
  s.b.TellFact({"b", "here", "b"});
  s.b.OpenTranscript()->WriteLine("b's line");
  s.a.EndWork();
  // The throw itself ends b's unit. The reads below, and the next BeginWork in the test after this
  // one, need no AbandonWork first.
  EXPECT_EQ(KindThrownBy([&] { s.b.EndWork(); }), StoreError::Kind::kRunAgain);
  // Nothing of b's unit is kept, and its next unit sees a's.
  EXPECT_EQ(s.b.Recall(SmallMemory::kLearnedReplies, kWide, ReadStyle::kTestFirst),
            (Lines{"HELLO", "from a"}));
  EXPECT_EQ(s.b.FactCount(), 0u);
  EXPECT_EQ(TranscriptOf(s.b.connection()), Lines{});
}

TEST(PgMemoryConcurrency, TheSameNewEntryTaughtTwiceRunsAgain) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TwoStores s(url);
  s.a.Keep(SmallMemory::kNouns, {"cat"});
  s.a.Keep(SmallMemory::kPeople, {"ann", "bob"});
  // The same line in the same new cell.
  s.a.BeginWork();
  s.b.BeginWork();
  s.a.Keep(SmallMemory::kNouns, {"cat", "dog"});
  s.b.Keep(SmallMemory::kNouns, {"cat", "dog"});
  s.a.EndWork();
  EXPECT_EQ(KindThrownBy([&] { s.b.EndWork(); }), StoreError::Kind::kRunAgain);
  // The same entry in other cells: only its key shows the clash.
  s.a.BeginWork();
  s.b.BeginWork();
  s.a.Keep(SmallMemory::kPeople, {"ann", "cy"});
  // a turns the second cell from "bob" into "cy" and b adds "CY" as a third, so they write no cell
  // in common. If both were kept, the memory would hold one entry twice, as keys ignore case.
  s.b.Keep(SmallMemory::kPeople, {"ann", "bob", "CY"});
  s.a.EndWork();
  EXPECT_EQ(KindThrownBy([&] { s.b.EndWork(); }), StoreError::Kind::kRunAgain);
  EXPECT_EQ(ContentOf(s.b, SmallMemory::kNouns), "cat\r\ndog\r\n");
  EXPECT_EQ(ContentOf(s.b, SmallMemory::kPeople), "ann\r\ncy\r\n");
}

TEST(PgMemoryConcurrency, ChangesToDifferentLinesBothCommit) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TwoStores s(url);
  s.a.Keep(SmallMemory::kLearnedReplies, {"ONE", "r1", "TWO", "r2"});
  s.a.BeginWork();
  s.b.BeginWork();
  s.a.Keep(SmallMemory::kLearnedReplies, {"ONE", "from a", "TWO", "r2"});
  // Keep is given the whole list, but only the fourth line differs from what b read. Writing the
  // unchanged "r1" as well would clash with a's change or undo it.
  s.b.Keep(SmallMemory::kLearnedReplies, {"ONE", "r1", "TWO", "from b"});
  s.a.TellFact({"a", "x", "a"});
  s.b.TellFact({"b", "y", "b"});
  s.b.EndWork();
  s.a.EndWork();
  EXPECT_EQ(ContentOf(s.a, SmallMemory::kLearnedReplies), "ONE\r\nfrom a\r\nTWO\r\nfrom b\r\n");
  EXPECT_EQ(s.a.FactCount(), 2u);
}

TEST(PgMemoryConcurrency, DuplicatesAlreadyThereDoNotMakeUnitsConflict) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  TwoStores s(url);
  // A hand-edited memory with one entry twice.
  s.a.Keep(SmallMemory::kBlindResponses, {"same", "SAME", "other"});
  s.a.BeginWork();
  s.b.BeginWork();
  // "Same" has the key of two lines already there, and the unit still commits: a repeated key is a
  // clash between units at work together, not a rule on what a memory may hold.
  s.a.Keep(SmallMemory::kBlindResponses, {"same", "SAME", "other", "Same"});
  s.b.Keep(SmallMemory::kSettings, {"50"});
  s.b.EndWork();
  s.a.EndWork();
  EXPECT_EQ(ContentOf(s.b, SmallMemory::kBlindResponses), "same\r\nSAME\r\nother\r\nSame\r\n");
}

TEST(PgMemoryLost, ATerminatedConnectionIsLostThenReconnected) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  PgMemory store(url);
  // A separate connection, since the store's own is the one being ended.
  PgConnection admin(url);
  store.Keep(SmallMemory::kNouns, {"cat"});
  admin.Run("SELECT pg_terminate_backend($1::integer)",
            {TextParam(std::to_string(store.connection().BackendPid()))});
  // The first use after the loss reports it instead of quietly connecting again; the BeginWork
  // after AbandonWork is the one that reconnects.
  EXPECT_EQ(KindThrownBy([&] { store.BeginWork(); }), StoreError::Kind::kLost);
  store.AbandonWork();
  store.BeginWork();  // connects again
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), Lines{"cat"});
  store.EndWork();

  // Lost inside a unit: the unit is gone, the next one works.
  store.BeginWork();
  store.Keep(SmallMemory::kNouns, {"cat", "dog"});
  admin.Run("SELECT pg_terminate_backend($1::integer)",
            {TextParam(std::to_string(store.connection().BackendPid()))});
  // The server ended the session before the commit, so "dog" was not stored and the Recall below
  // finds the cat alone.
  EXPECT_EQ(KindThrownBy([&] { store.EndWork(); }), StoreError::Kind::kLost);
  store.AbandonWork();
  EXPECT_TRUE(store.Reachable());
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), Lines{"cat"});
}

TEST(PgMemoryLost, ARestartedServerIsReachedAgainAndAStoppedOneIsNot) {
  // This test stops and restarts a server, so it runs one of its own instead of taking a database
  // from the macro, and has to set up the schema itself.
  if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL not available: it is not installed";
  // The process id keeps test runs at the same time out of each other's directories.
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("tavik-pg-restart-" + std::to_string(getpid()));
  OwnCluster cluster(dir);
  ASSERT_TRUE(cluster.started());
  {
    PgConnection connection(cluster.url());
    UpgradeSchema(connection);
  }
  PgMemory store(cluster.url());
  store.Keep(SmallMemory::kNouns, {"cat"});
  store.BeginWork();
  store.Keep(SmallMemory::kNouns, {"cat", "dog"});
  ASSERT_TRUE(cluster.Restart());
  // The server is up again by now, but the session that held the unit did not outlive the restart.
  EXPECT_EQ(KindThrownBy([&] { store.EndWork(); }), StoreError::Kind::kLost);
  store.AbandonWork();
  EXPECT_EQ(store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst), Lines{"cat"});

  ASSERT_TRUE(cluster.Kill());
  EXPECT_FALSE(store.Reachable());
  try {
    store.BeginWork();
    ADD_FAILURE() << "began work without a server";
  } catch (const StoreError& error) {
    const std::string what = error.what();
    // With no server to connect to the kind is kFailed, unlike the kLost of a connection that was
    // open and dropped.
    EXPECT_EQ(error.kind(), StoreError::Kind::kFailed) << what;
    // rfind from position 0 matches at the very start or not at all, so this is a prefix check.
    EXPECT_EQ(what.rfind("cannot reach database \"tavik\" on ", 0), 0u) << what;
    // Messages from libpq often span lines or end in a line break; the store's message has to be a
    // single line.
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

// Several stores teach at once, each unit run again when it meets another:
// every entry ends up once, none is lost, and every committed unit's fact
// and transcript line are there.
TEST(PgMemoryConcurrency, UnitsRunAgainLoseAndDuplicateNothing) {
  TAVIK_PG_DATABASE_OR_SKIP(url, true);
  constexpr int kStores = 4, kNouns = 15;
  // Each thread writes only its own element here and in errors, so no lock is needed; the main
  // thread reads them after the joins.
  std::vector<int> retries(kStores, 0);
  std::vector<std::string> errors(kStores);
  std::vector<std::thread> teachers;
  for (int t = 0; t < kStores; ++t) {
    teachers.emplace_back([&, t] {
      try {
        PgMemory store(url);
        auto transcript = store.OpenTranscript();
        for (int i = 0; i < kNouns; ++i) {
          // Two stores teach each noun: t and t + 1 share half their nouns.
          const std::string noun = "noun" + std::to_string((t * kNouns + i) / 2);
          for (;;) {
            try {
              store.BeginWork();
              // Read again on every run: after a clash the list has the other store's noun, and
              // keeping an older list would overwrite it.
              Lines nouns = store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst);
              const bool known = std::find(nouns.begin(), nouns.end(), noun) != nouns.end();
              if (!known) nouns.push_back(noun);
              store.Keep(SmallMemory::kNouns, nouns);
              // The fact and the line are written only along with a new noun, which is why the
              // totals below are one of each per noun however often it is taught.
              if (!known) {
                store.TellFact({noun, "taught", std::to_string(t)});
                transcript->WriteLine(noun);
              }
              store.EndWork();
              break;
            } catch (const StoreError& error) {
              store.AbandonWork();
              // Any other kind goes to the outer catch and ends this teacher.
              if (error.kind() != StoreError::Kind::kRunAgain) throw;
              // One of the stores always commits, so the runs again end.
              if (++retries[static_cast<size_t>(t)] > 1000) throw std::runtime_error("no end of runs again");
            }
          }
        }
      } catch (const std::exception& error) {
        // An exception that left the thread's function would end the whole process, so its text is
        // stored and checked after the joins.
        errors[static_cast<size_t>(t)] = error.what();
      }
    });
  }
  for (std::thread& teacher : teachers) teacher.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  PgMemory store(url);
  Lines nouns = store.Recall(SmallMemory::kNouns, kWide, ReadStyle::kTestFirst);
  std::sort(nouns.begin(), nouns.end());
  Lines expected;
  // The highest noun is (3 * 15 + 14) / 2 = 29, and 60 / 2 + 60 % 2 gives the 30 names from noun0
  // to noun29.
  for (int n = 0; n < kStores * kNouns / 2 + kStores * kNouns % 2; ++n) expected.push_back("noun" + std::to_string(n));
  // Sorted as text, like the lists read back: noun10 comes before noun2, and the order of the
  // commits varies from run to run.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(nouns, expected);
  EXPECT_EQ(store.FactCount(), expected.size());
  Lines logged = TranscriptOf(store.connection());
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, expected);
  int total_retries = 0;
  for (const int r : retries) total_retries += r;
  // Reported but not checked, since the number of clashes depends on timing.
  RecordProperty("retries", total_retries);
}

}  // namespace
}  // namespace tavik
