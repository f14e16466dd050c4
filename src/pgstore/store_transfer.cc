#include "pgstore/store_transfer.h"

#include <array>
#include <string>
#include <vector>

#include "pgstore/line_keys.h"
#include "pgstore/sql_text.h"
#include "storage/data_names.h"
#include "store/memory_store.h"

namespace tavik {
namespace {

// Rows of the facts and the transcript asked for at a time.
constexpr int kPage = 10000;
// Longer than any line a reader keeps: lines are imported whole.
constexpr size_t kWholeLine = size_t{1} << 30;

const std::array<std::string, 3> kFactFileNames = {
    DataFileName(kFactLeftBase), DataFileName(kFactRightBase), DataFileName(kFactTellerBase)};
const std::array<const char*, 3> kFactColumns = {"subject", "predicate", "teller"};

// Writes each value of `column` of `table`, in id order, and CR LF.
ContentWriter RowsWriter(PgConnection& connection, const std::string& table,
                         const std::string& column) {
  return [&connection, table, column](const ContentSink& sink) {
    std::string after = "0";
    for (;;) {
      const PgResult rows =
          connection.Run("SELECT id, " + column + " FROM " + table +
                             " WHERE id > $1 ORDER BY id LIMIT " + std::to_string(kPage),
                         {TextParam(after)});
      for (int row = 0; row < rows.rows(); ++row) {
        sink(rows.Value(row, 1));
        sink("\r\n");
      }
      if (rows.rows() < kPage) return;
      after = std::to_string(rows.Int(rows.rows() - 1, 0));
    }
  };
}

void Rollback(PgConnection& connection) noexcept {
  if (!connection.InTransaction() || connection.lost()) return;
  try {
    connection.Exec("ROLLBACK");
  } catch (const StoreError&) {
  }
}

// A bytea value in COPY's text format.
std::string CopyBytes(std::string_view bytes) {
  return "\\\\x" + ToHex(bytes);
}

}  // namespace

void ExportStore(PgConnection& connection, const DataDir& dir) {
  connection.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  try {
    std::array<std::string, kSmallMemories> contents;
    const PgResult lines =
        connection.Run("SELECT memory, line FROM memory_lines ORDER BY memory, cell");
    for (int row = 0; row < lines.rows(); ++row) {
      const int64_t memory = lines.Int(row, 0);
      if (memory >= 0 && memory < kSmallMemories)
        contents[static_cast<size_t>(memory)] += lines.Value(row, 1);
    }
    std::vector<StreamFor> files;
    for (const SmallMemory memory : kAllSmallMemories) {
      const std::string& content = contents[static_cast<size_t>(memory)];
      if (memory == SmallMemory::kNameClaims && content.empty()) continue;
      files.push_back({FileNameOf(memory), [&content](const ContentSink& sink) { sink(content); }});
    }
    for (size_t f = 0; f < kFactFileNames.size(); ++f) {
      files.push_back({kFactFileNames[f], RowsWriter(connection, "facts", kFactColumns[f])});
    }
    files.push_back({std::string(kTranscriptName), RowsWriter(connection, "transcript", "line")});
    std::vector<ReplacedFile> replaced;
    ReplaceStreamsTogether(dir, files, replaced);
    const std::string claims = FileNameOf(SmallMemory::kNameClaims);
    if (contents[static_cast<size_t>(SmallMemory::kNameClaims)].empty() &&
        FileExists(dir, claims)) {
      RemoveFile(dir, claims);
    }
    connection.Exec("COMMIT");
  } catch (...) {
    Rollback(connection);
    throw;
  }
}

bool ImportStore(const DataDir& dir, PgConnection& connection, bool only_into_empty) {
  // The lock (TRUNCATE's own) holds until the commit: units of other
  // processes wait, then see the whole import; one that landed before it
  // is seen by the test for an empty store.
  connection.Exec("BEGIN; LOCK TABLE memory_lines, facts, transcript IN ACCESS EXCLUSIVE MODE");
  try {
    if (only_into_empty) {
      const PgResult any = connection.Exec(
          "SELECT EXISTS (SELECT 1 FROM memory_lines) OR EXISTS (SELECT 1 FROM facts) OR "
          "EXISTS (SELECT 1 FROM transcript)");
      if (any.Value(0, 0) != "f") {
        connection.Exec("ROLLBACK");
        return false;
      }
    }
    connection.Exec("TRUNCATE memory_lines, facts, transcript RESTART IDENTITY");
    // The facts' key indexes are built once after the rows are in, far
    // quicker than row by row; whatever indexes the schema gives them.
    const PgResult indexes = connection.Run(
        "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() "
        "AND tablename = 'facts' AND indexname <> 'facts_pkey'");
    std::vector<std::string> rebuild;
    for (int row = 0; row < indexes.rows(); ++row) {
      connection.Exec("DROP INDEX " + std::string(indexes.Value(row, 0)));
      rebuild.emplace_back(indexes.Value(row, 1));
    }
    connection.CopyIn(
        "COPY memory_lines (memory, cell, line, key) FROM STDIN", [&](const ContentSink& sink) {
          for (const SmallMemory memory : kAllSmallMemories) {
            const std::string name = FileNameOf(memory);
            if (!FileExists(dir, name)) continue;
            const std::vector<std::string> lines = CutIntoLines(ReadContent(dir, name)->bytes());
            for (size_t i = 0; i < lines.size(); ++i) {
              const auto cell = static_cast<int32_t>(i + 1);
              const std::optional<std::string> key =
                  LineKeyOf(memory, cell, WithoutLineEnd(lines[i]));
              sink(std::to_string(static_cast<int>(memory)) + "\t" + std::to_string(cell) + "\t" +
                   CopyBytes(lines[i]) + "\t" + (key ? CopyBytes(*key) : "\\N") + "\n");
            }
          }
        });
    connection.CopyIn(
        "COPY facts (subject, predicate, teller, subject_key, predicate_key, teller_key) FROM "
        "STDIN",
        [&](const ContentSink& sink) {
          if (!FileExists(dir, kFactFileNames[0])) return;
          // The three files side by side; the subjects say how many facts.
          std::vector<std::unique_ptr<LineReader>> readers;
          for (const std::string& name : kFactFileNames) {
            readers.push_back(FileExists(dir, name)
                                  ? std::make_unique<LineReader>(dir, name, kCachedFactFileBytes)
                                  : nullptr);
          }
          while (!readers[0]->AtEnd()) {
            std::array<std::string, 3> parts;
            for (size_t f = 0; f < parts.size(); ++f) {
              if (readers[f] && !readers[f]->AtEnd()) parts[f] = readers[f]->ReadLine(kWholeLine);
            }
            std::string row;
            for (const std::string& part : parts) row += CopyBytes(part) + "\t";
            for (size_t f = 0; f < parts.size(); ++f) {
              row += CopyBytes(KeyText(parts[f])) + (f + 1 < parts.size() ? "\t" : "\n");
            }
            sink(row);
          }
        });
    connection.CopyIn("COPY transcript (line) FROM STDIN", [&](const ContentSink& sink) {
      if (!FileExists(dir, kTranscriptName)) return;
      LineReader reader(dir, kTranscriptName, kCachedFactFileBytes);
      while (!reader.AtEnd()) sink(CopyBytes(reader.ReadLine(kWholeLine)) + "\n");
    });
    for (const std::string& index : rebuild) connection.Exec(index);
    connection.Exec("COMMIT");
  } catch (...) {
    Rollback(connection);
    throw;
  }
  // The visibility map and the planner's statistics of the new rows, so
  // that the look-ups are index-only scans from the first turn on; left to
  // autovacuum when this fails, since the import itself is done.
  try {
    connection.Exec("VACUUM (ANALYZE) memory_lines, facts, transcript");
  } catch (const StoreError&) {
  }
  return true;
}

}  // namespace tavik
