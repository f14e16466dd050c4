#include "storage/file_error.h"

#include <cstring>

namespace tavik {

FileError::FileError(std::string operation, std::string file, int error_number)
    : std::runtime_error("cannot " + operation + " " + file + ": " + std::strerror(error_number)),
      operation_(std::move(operation)),
      file_(std::move(file)),
      error_number_(error_number) {}

}  // namespace tavik
