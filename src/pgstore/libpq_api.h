#pragma once

// The functions of libpq that the store calls, taken from libpq.so.5 when
// the first connection is made. No program links libpq: tavik and
// tavik-init run without it, and only a run given a database needs it.
// Compiled only where libpq-fe.h was found (TAVIK_HAVE_LIBPQ).

#include <libpq-fe.h>

namespace tavik {

struct LibPq {
  decltype(&::PQconnectdb) connectdb;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQreset) reset;
  decltype(&::PQexec) exec;
  decltype(&::PQexecParams) execParams;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQnfields) nfields;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQclear) clear;
  decltype(&::PQconninfoParse) conninfoParse;
  decltype(&::PQconninfoFree) conninfoFree;
  decltype(&::PQbackendPID) backendPID;
  decltype(&::PQtransactionStatus) transactionStatus;
  decltype(&::PQputCopyData) putCopyData;
  decltype(&::PQputCopyEnd) putCopyEnd;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQfreemem) freemem;
};

// The table, loaded on first use (thread-safe). Throws StoreError(kFailed)
// with one line naming libpq.so.5 and dlerror()'s reason when the library
// or one of its functions cannot be found.
const LibPq& LoadLibPq();

}  // namespace tavik
