#pragma once

#include "pgstore/pg_connection.h"
#include "storage/data_files.h"

namespace tavik {

// Writes the memory held in the database out as the data files of `dir`,
// as a file store made by tavik-init and used by tavik would hold it: each
// small memory's lines byte for byte (every file, empty when the memory
// has no lines, but the name claims file only when there are claims; an
// old one is removed otherwise), the facts' parts as is1, is2 and is3 and
// the transcript as TAVIK.TXT, each line ended by CR LF. Reads one
// snapshot of the database; writes the files as one joint replacement.
// Throws StoreError or FileError.
void ExportStore(PgConnection& connection, const DataDir& dir);

// Replaces everything the database holds with the data files of `dir`, in
// one transaction: each small memory line by line with its exact line ends
// (a missing file is an empty memory), as many facts as is1 has lines (a
// missing line of is2 or is3 is an empty part), and the transcript's lines.
// Throws StoreError or FileError, the database then unchanged. With
// `only_into_empty`, a database that holds any memory (a line, a fact, a
// transcript line) is left as it is and the result is false: the test and
// the import are one transaction, so no unit of a running tavik can land
// between them.
bool ImportStore(const DataDir& dir, PgConnection& connection, bool only_into_empty = false);

}  // namespace tavik
