// A build step of the page: writes the gzip form of a file (zlib, the
// strongest level, no name or time stamp, so that the bytes depend on the
// content only) and, where the build has brotli, its brotli form. A form that
// would not be smaller than the file is written empty, and the server then
// sends the file as it is.
//
//   tavik_compress_file INPUT GZIP_OUTPUT [BROTLI_OUTPUT]
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef TAVIK_HAVE_BROTLI
#include <brotli/encode.h>
#endif

namespace {

bool ReadWhole(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes `bytes`, or nothing when they are no smaller than `original`.
bool WriteForm(const char* path, const std::string& bytes, const std::string& original) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (bytes.size() < original.size()) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

bool Gzip(const std::string& in, std::string& out) {
  z_stream stream{};
  // 15 window bits + 16: a gzip header (zeroed name, time and OS fields).
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return false;
  }
  out.resize(deflateBound(&stream, static_cast<uLong>(in.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

#ifdef TAVIK_HAVE_BROTLI
bool Brotli(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  const bool done = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
      reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(done ? size : 0);
  return done;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT GZIP_OUTPUT [BROTLI_OUTPUT]\n", argv[0]);
    return 2;
  }
  std::string input;
  if (!ReadWhole(argv[1], input)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::string gzip;
  if (!Gzip(input, gzip) || !WriteForm(argv[2], gzip, input)) {
    std::fprintf(stderr, "%s: cannot write the gzip form of %s\n", argv[0], argv[1]);
    return 1;
  }
  if (argc == 4) {
#ifdef TAVIK_HAVE_BROTLI
    std::string brotli;
    if (!Brotli(input, brotli) || !WriteForm(argv[3], brotli, input)) {
      std::fprintf(stderr, "%s: cannot write the brotli form of %s\n", argv[0], argv[1]);
      return 1;
    }
#else
    std::fprintf(stderr, "%s: built without brotli\n", argv[0]);
    return 2;
#endif
  }
  return 0;
}
