#include "pgstore/pg_memory.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pgstore/line_keys.h"
#include "pgstore/schema.h"
#include "pgstore/sql_text.h"
#include "pgstore/transcript_into.h"
#include "store/fact_index.h"

namespace tavik {
namespace {

constexpr int kAdjectives = static_cast<int>(SmallMemory::kAdjectives);

// The fact columns of a part and its key.
const char* ColumnOf(FactPart part) {
  switch (part) {
    case FactPart::kSubject:
      return "subject";
    case FactPart::kPredicate:
      return "predicate";
    case FactPart::kTeller:
      return "teller";
  }
  return "subject";
}

std::string KeyColumnOf(FactPart part) {
  return std::string(ColumnOf(part)) + "_key";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  return bytes;
}

// A 32-bit hash of a key, for the advisory lock on (memory, key).
int32_t LockHash(std::string_view key) {
  uint32_t h = 2166136261u;
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<int32_t>(h);
}

}  // namespace

PgMemory::PgMemory(const std::string& url) : PgMemory(std::make_unique<PgConnection>(url)) {}

PgMemory::PgMemory(std::unique_ptr<PgConnection> connection) : connection_(std::move(connection)) {
  RequireCurrentSchema(*connection_);
  for (Picture& picture : pictures_) picture.content = std::make_shared<const CachedFile>("");
}

PgMemory::~PgMemory() {
  AbandonWork();
}

void PgMemory::Reconnect() {
  connection_->Reconnect();
  adjectives_read_ = false;
}

bool PgMemory::Reachable() noexcept {
  if (depth_ > 0) return true;
  try {
    if (!connection_->lost()) {
      try {
        connection_->Run("SELECT 1");
        return true;
      } catch (const StoreError&) {
        if (!connection_->lost()) return false;  // answered, with an error
      }
    }
    Reconnect();
    return true;
  } catch (const StoreError&) {
    return false;
  }
}

// ---- Units of work.

void PgMemory::BeginWork() {
  if (depth_++ > 0) return;
  try {
    if (connection_->lost()) Reconnect();
    // The transaction and the unit's picture of the small memories in one
    // round trip. The adjectives are left out once read.
    std::string sql =
        "BEGIN ISOLATION LEVEL READ COMMITTED; "
        "SELECT memory, cell, encode(line, 'hex'), encode(key, 'hex') FROM memory_lines";
    const bool adjectives = !adjectives_read_;
    // Two ranges of the primary key, not "<>", which PostgreSQL answers by a
    // scan of the whole table, the adjectives' rows included.
    if (!adjectives) {
      const std::string a = std::to_string(kAdjectives);
      sql += " WHERE memory < " + a + " OR memory > " + a;
    }
    sql += " ORDER BY memory, cell";
    ReadPictures(connection_->Exec(sql), adjectives);
    adjectives_read_ = true;
  } catch (...) {
    AbandonWork();
    throw;
  }
}

void PgMemory::ReadPictures(const PgResult& rows, bool adjectives) {
  std::array<std::vector<StoredLine>, kSmallMemories> read;
  for (int row = 0; row < rows.rows(); ++row) {
    const int64_t memory = rows.Int(row, 0);
    if (memory < 0 || memory >= kSmallMemories) continue;  // not a memory this program knows
    StoredLine line{static_cast<int32_t>(rows.Int(row, 1)), FromHex(rows.Value(row, 2)),
                    std::nullopt};
    if (!rows.IsNull(row, 3)) line.key = FromHex(rows.Value(row, 3));
    read[static_cast<size_t>(memory)].push_back(std::move(line));
  }
  for (int m = 0; m < kSmallMemories; ++m) {
    if (m == kAdjectives && !adjectives) continue;
    Picture& picture = pictures_[static_cast<size_t>(m)];
    picture.read = std::move(read[static_cast<size_t>(m)]);
    picture.lines.clear();
    for (const StoredLine& line : picture.read) picture.lines.push_back(line.bytes);
    picture.kept = false;
    // The content of the last unit stays when it is the same, with what
    // its readers built from it.
    std::string bytes = Joined(picture.lines);
    if (picture.content->bytes() != bytes) {
      picture.content = std::make_shared<const CachedFile>(std::move(bytes));
    }
  }
}

PgMemory::Picture& PgMemory::PictureOf(SmallMemory memory) {
  return pictures_[static_cast<size_t>(memory)];
}

template <typename Work>
auto PgMemory::Alone(Work work) {
  if (depth_ > 0) return work();
  BeginWork();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      EndWork();
    } else {
      auto result = work();
      EndWork();
      return result;
    }
  } catch (...) {
    AbandonWork();
    throw;
  }
}

void PgMemory::AppendWrites(int m, std::string& sql) {
  const Picture& picture = pictures_[static_cast<size_t>(m)];
  const auto memory = static_cast<SmallMemory>(m);
  const std::string number = std::to_string(m);
  std::map<int32_t, const StoredLine*> old;
  for (const StoredLine& line : picture.read) old.emplace(line.cell, &line);
  // Each statement must touch exactly one row; tavik_expect ends the
  // transaction with serialization_failure when it touched none.
  const auto expect_one = [&](const std::string& statement, int32_t cell) {
    sql += "WITH w AS (" + statement +
           " RETURNING 1) SELECT tavik_expect((SELECT count(*) FROM w), 1, " +
           SqlString(FileNameOf(memory) + " line " + std::to_string(cell)) + ");\n";
  };
  for (size_t i = 0; i < picture.lines.size(); ++i) {
    const auto cell = static_cast<int32_t>(i + 1);
    const std::string& bytes = picture.lines[i];
    const std::optional<std::string> key = LineKeyOf(memory, cell, WithoutLineEnd(bytes));
    const std::string key_sql = key ? SqlBytes(*key) : "NULL";
    const auto found = old.find(cell);
    if (found == old.end()) {
      expect_one("INSERT INTO memory_lines (memory, cell, line, key) VALUES (" + number + ", " +
                     std::to_string(cell) + ", " + SqlBytes(bytes) + ", " + key_sql +
                     ") ON CONFLICT DO NOTHING",
                 cell);
      continue;
    }
    const StoredLine& was = *found->second;
    old.erase(found);
    if (was.bytes == bytes && was.key == key) continue;
    expect_one("UPDATE memory_lines SET line = " + SqlBytes(bytes) + ", key = " + key_sql +
                   " WHERE memory = " + number + " AND cell = " + std::to_string(cell) +
                   " AND line = " + SqlBytes(was.bytes),
               cell);
  }
  for (const auto& [cell, was] : old) {
    expect_one("DELETE FROM memory_lines WHERE memory = " + number +
                   " AND cell = " + std::to_string(cell) + " AND line = " + SqlBytes(was->bytes),
               cell);
  }
}

void PgMemory::EndWork() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  std::string sql;
  // The keys whose lines the unit adds: locked in one order (memory, hash),
  // then counted as the unit read them.
  std::vector<std::tuple<int, int32_t, std::string, int64_t>> checks;
  for (int m = 0; m < kSmallMemories; ++m) {
    const Picture& picture = pictures_[static_cast<size_t>(m)];
    if (!picture.kept) continue;
    std::map<std::string, int64_t> before, after;
    for (const StoredLine& line : picture.read) {
      if (line.key) ++before[*line.key];
    }
    for (size_t i = 0; i < picture.lines.size(); ++i) {
      const std::optional<std::string> key =
          LineKeyOf(static_cast<SmallMemory>(m), static_cast<int32_t>(i + 1),
                    WithoutLineEnd(picture.lines[i]));
      if (key) ++after[*key];
    }
    for (const auto& [key, count] : after) {
      const int64_t had = before.contains(key) ? before[key] : 0;
      if (count > had) checks.emplace_back(m, LockHash(key), key, had);
    }
  }
  std::sort(checks.begin(), checks.end());
  for (size_t i = 0; i < checks.size(); ++i) {
    const auto& [m, hash, key, had] = checks[i];
    if (i == 0 || std::get<0>(checks[i - 1]) != m || std::get<1>(checks[i - 1]) != hash) {
      sql += "SELECT pg_advisory_xact_lock(" + std::to_string(m) + ", " + std::to_string(hash) +
             ");\n";
    }
  }
  // Each count is its own statement, so that it sees what committed while
  // the lock was awaited.
  for (const auto& [m, hash, key, had] : checks) {
    sql += "SELECT tavik_expect((SELECT count(*) FROM memory_lines WHERE memory = " +
           std::to_string(m) + " AND key = " + SqlBytes(key) + "), " + std::to_string(had) + ", " +
           SqlString(FileNameOf(static_cast<SmallMemory>(m)) + " entry") + ");\n";
  }
  for (int m = 0; m < kSmallMemories; ++m) {
    if (pictures_[static_cast<size_t>(m)].kept) AppendWrites(m, sql);
  }
  if (!transcript_.empty()) {
    sql += "INSERT INTO transcript (line) VALUES ";
    for (size_t i = 0; i < transcript_.size(); ++i) {
      sql += (i == 0 ? "(" : ", (") + SqlBytes(transcript_[i]) + ")";
    }
    sql += ";\n";
  }
  sql += "COMMIT";
  try {
    connection_->Exec(sql);
  } catch (...) {
    DropUnit();
    throw;
  }
  // What was written is now what the database holds.
  for (int m = 0; m < kSmallMemories; ++m) {
    Picture& picture = pictures_[static_cast<size_t>(m)];
    if (!picture.kept) continue;
    picture.read.clear();
    for (size_t i = 0; i < picture.lines.size(); ++i) {
      const auto cell = static_cast<int32_t>(i + 1);
      picture.read.push_back(
          {cell, picture.lines[i],
           LineKeyOf(static_cast<SmallMemory>(m), cell, WithoutLineEnd(picture.lines[i]))});
    }
    picture.kept = false;
  }
  transcript_.clear();
}

void PgMemory::DropUnit() noexcept {
  depth_ = 0;
  transcript_.clear();
  if (connection_->InTransaction() && !connection_->lost()) {
    try {
      connection_->Exec("ROLLBACK");
    } catch (const StoreError&) {
    }
  }
  // What the unit changed is forgotten: each memory is again as read.
  for (Picture& picture : pictures_) {
    if (!picture.kept) continue;
    picture.lines.clear();
    for (const StoredLine& line : picture.read) picture.lines.push_back(line.bytes);
    picture.content = std::make_shared<const CachedFile>(Joined(picture.lines));
    picture.kept = false;
  }
}

void PgMemory::AbandonWork() noexcept {
  if (depth_ == 0 && !connection_->InTransaction()) return;
  DropUnit();
}

// ---- The small memories.

std::vector<std::string> PgMemory::Recall(SmallMemory memory, size_t max_bytes, ReadStyle style,
                                          size_t max_lines) {
  return Alone(
      [&] { return LinesOf(PictureOf(memory).content->bytes(), max_bytes, style, max_lines); });
}

std::shared_ptr<const CachedFile> PgMemory::Contents(SmallMemory memory, size_t max_bytes) {
  return Alone([&] {
    std::shared_ptr<const CachedFile> content = PictureOf(memory).content;
    // The caller reads a larger one through Read, which takes it whole.
    if (content->bytes().size() > max_bytes) return std::shared_ptr<const CachedFile>();
    return content;
  });
}

std::unique_ptr<LineReader> PgMemory::Read(SmallMemory memory) {
  return std::make_unique<LineReader>(Contents(memory, std::numeric_limits<size_t>::max()));
}

void PgMemory::Keep(SmallMemory memory, const std::vector<std::string>& lines) {
  Alone([&] {
    std::vector<std::string> ended;
    ended.reserve(lines.size());
    for (const std::string& line : lines) ended.push_back(line + "\r\n");
    std::string bytes = Joined(ended);
    Picture& picture = PictureOf(memory);
    if (picture.content->bytes() == bytes) return;
    picture.lines = std::move(ended);
    picture.content = std::make_shared<const CachedFile>(std::move(bytes));
    picture.kept = true;
  });
}

// ---- Facts: statements of the unit's transaction, or each its own.

void PgMemory::TellFact(const std::array<std::string, 3>& parts) {
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const std::string subject_key = KeyText(parts[0]), predicate_key = KeyText(parts[1]),
                    teller_key = KeyText(parts[2]);
  connection_->Run(
      "INSERT INTO facts (subject, predicate, teller, subject_key, predicate_key, teller_key) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      {BytesParam(parts[0]), BytesParam(parts[1]), BytesParam(parts[2]), BytesParam(subject_key),
       BytesParam(predicate_key), BytesParam(teller_key)});
}

void PgMemory::ForgetFacts(std::string_view subject, std::string_view predicate) {
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const std::string subject_key = KeyText(subject), predicate_key = KeyText(predicate);
  connection_->Run("DELETE FROM facts WHERE subject_key = $1 AND predicate_key = $2",
                   {BytesParam(subject_key), BytesParam(predicate_key)});
}

uint64_t PgMemory::FactCount() {
  if (depth_ == 0 && connection_->lost()) Reconnect();
  return static_cast<uint64_t>(connection_->Run("SELECT count(*) FROM facts").Int(0, 0));
}

int32_t PgMemory::CountFactsAbout(FactPart side, std::string_view key) {
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const std::string wanted = KeyText(key);
  return static_cast<int32_t>(
      connection_
          ->Run("SELECT count(*) FROM facts WHERE " + KeyColumnOf(side) + " = $1",
                {BytesParam(wanted)})
          .Int(0, 0));
}

uint32_t PgMemory::NthFactAbout(FactPart side, std::string_view key, int32_t n) {
  if (n < 1) return 0;
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const std::string wanted = KeyText(key);
  const PgResult row = connection_->Run(
      "SELECT id FROM facts WHERE " + KeyColumnOf(side) + " = $1 ORDER BY id OFFSET $2 LIMIT 1",
      {BytesParam(wanted), TextParam(std::to_string(n - 1))});
  return row.rows() == 0 ? 0 : static_cast<uint32_t>(row.Int(0, 0));
}

std::string PgMemory::FactText(FactPart part, uint32_t number, size_t max_bytes) {
  if (number == 0) return std::string();
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const PgResult row =
      connection_->Run(std::string("SELECT ") + ColumnOf(part) + " FROM facts WHERE id = $1",
                       {TextParam(std::to_string(number))});
  if (row.rows() == 0) return std::string();
  const std::string_view text = row.Value(0, 0);
  return CutLine(text, text.size(), max_bytes);
}

std::vector<Word20> PgMemory::OtherSideKeys(FactPart side, std::string_view key) {
  if (side == FactPart::kTeller) return {};
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const FactPart other = side == FactPart::kSubject ? FactPart::kPredicate : FactPart::kSubject;
  const std::string wanted = KeyText(key);
  // A mark and the 20 bytes of a key, and what a UTF-8 sequence cut at the
  // 20th byte needs beyond it.
  const PgResult heads =
      connection_->Run(std::string("SELECT DISTINCT substring(") + ColumnOf(other) +
                           " FROM 1 FOR 25) FROM facts WHERE " + KeyColumnOf(side) + " = $1",
                       {BytesParam(wanted)});
  std::set<std::string> seen;
  std::vector<Word20> keys;
  for (int row = 0; row < heads.rows(); ++row) {
    std::string_view text = heads.Value(row, 0);
    if (!text.empty() && text[0] == kMarkChar) text.remove_prefix(1);
    const Word20 other_key = FactKeyOf(text);
    if (seen.insert(other_key.str()).second) keys.push_back(other_key);
  }
  return keys;
}

std::vector<uint32_t> PgMemory::FactsWith(FactPart part, std::string_view key) {
  if (depth_ == 0 && connection_->lost()) Reconnect();
  const std::string wanted = KeyText(key);
  const PgResult rows =
      connection_->Run("SELECT id FROM facts WHERE " + KeyColumnOf(part) + " = $1 ORDER BY id",
                       {BytesParam(wanted)});
  std::vector<uint32_t> numbers;
  numbers.reserve(static_cast<size_t>(rows.rows()));
  for (int row = 0; row < rows.rows(); ++row)
    numbers.push_back(static_cast<uint32_t>(rows.Int(row, 0)));
  return numbers;
}

void PgMemory::ForgetTogether(
    const std::vector<uint32_t>& facts,
    const std::vector<std::pair<SmallMemory, std::vector<std::string>>>& memories) {
  Alone([&] {
    if (!facts.empty()) {
      std::string ids = "{";
      for (size_t i = 0; i < facts.size(); ++i) {
        if (i > 0) ids += ',';
        ids += std::to_string(facts[i]);
      }
      ids += '}';
      connection_->Run("DELETE FROM facts WHERE id = ANY($1::bigint[])", {TextParam(ids)});
    }
    for (const auto& [memory, lines] : memories) Keep(memory, lines);
  });
}

// ---- The transcript.

std::unique_ptr<TranscriptLines> PgMemory::OpenTranscript() {
  return std::make_unique<TranscriptInto<PgMemory>>(*this);
}

void PgMemory::WriteTranscriptLine(std::string_view line) {
  if (depth_ > 0) {
    transcript_.emplace_back(line);
    return;
  }
  if (connection_->lost()) Reconnect();
  connection_->Run("INSERT INTO transcript (line) VALUES ($1)", {BytesParam(line)});
}

}  // namespace tavik
