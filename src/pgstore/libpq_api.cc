#ifdef TAVIK_HAVE_LIBPQ

#include "pgstore/libpq_api.h"

#include <dlfcn.h>

#include <string>

#include "store/memory_store.h"

namespace tavik {
namespace {

constexpr const char* kLibraryName = "libpq.so.5";

[[noreturn]] void CannotLoad(const std::string& what) {
  const char* reason = dlerror();
  throw StoreError(StoreError::Kind::kFailed,
                   "cannot load " + std::string(kLibraryName) + what + ": " +
                       (reason != nullptr ? reason : "unknown error"));
}

template <typename F>
void Take(void* library, const char* name, F& slot) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) CannotLoad(std::string(" (function ") + name + ")");
  slot = reinterpret_cast<F>(symbol);
}

LibPq Load() {
  // Kept loaded for the life of the process: connections may outlive any
  // one caller, and unloading libpq buys nothing.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) CannotLoad("");
  LibPq api{};
  Take(library, "PQconnectdb", api.connectdb);
  Take(library, "PQstatus", api.status);
  Take(library, "PQerrorMessage", api.errorMessage);
  Take(library, "PQfinish", api.finish);
  Take(library, "PQreset", api.reset);
  Take(library, "PQexec", api.exec);
  Take(library, "PQexecParams", api.execParams);
  Take(library, "PQresultStatus", api.resultStatus);
  Take(library, "PQresultErrorField", api.resultErrorField);
  Take(library, "PQntuples", api.ntuples);
  Take(library, "PQnfields", api.nfields);
  Take(library, "PQgetvalue", api.getvalue);
  Take(library, "PQgetlength", api.getlength);
  Take(library, "PQgetisnull", api.getisnull);
  Take(library, "PQcmdTuples", api.cmdTuples);
  Take(library, "PQclear", api.clear);
  Take(library, "PQconninfoParse", api.conninfoParse);
  Take(library, "PQconninfoFree", api.conninfoFree);
  Take(library, "PQbackendPID", api.backendPID);
  Take(library, "PQtransactionStatus", api.transactionStatus);
  Take(library, "PQputCopyData", api.putCopyData);
  Take(library, "PQputCopyEnd", api.putCopyEnd);
  Take(library, "PQgetResult", api.getResult);
  Take(library, "PQsetNoticeProcessor", api.setNoticeProcessor);
  Take(library, "PQfreemem", api.freemem);
  return api;
}

}  // namespace

const LibPq& LoadLibPq() {
  // A failed load throws out of the initialiser, so the next call tries
  // again.
  static const LibPq api = Load();
  return api;
}

}  // namespace tavik

#endif  // TAVIK_HAVE_LIBPQ
