/*
 * Joins operation, file and reason into the exception's message, taking the reason from strerror
 * when the caller gives none.
 */
#include "storage/file_error.h"

#include <cstring>

namespace tavik {

FileError::FileError(std::string operation, std::string file, int error_number)
    : FileError(std::move(operation), std::move(file), error_number, std::strerror(error_number)) {}

// The base is initialised first, so the message copies the strings before the members take them.
FileError::FileError(std::string operation, std::string file, int error_number, std::string reason)
    : std::runtime_error("cannot " + operation + " " + file + ": " + reason),
      operation_(std::move(operation)),
      file_(std::move(file)),
      error_number_(error_number),
      reason_(std::move(reason)) {}

}  // namespace tavik
