/*
 * Each decoder gets the whole input at once and drains its output through a 16 KiB buffer until
 * the library stops asking for another round. Both then require that the stream reached its end
 * with no input left over, so truncated bytes and trailing bytes fail alike.
 */
#pragma once

// Decompressing the page's gzip and brotli forms in the tests, where the
// build has the libraries; nullopt where it has not or the bytes do not
// decompress.

#include <optional>
#include <string>
#include <string_view>

#ifdef TAVIK_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef TAVIK_HAVE_BROTLI
#include <brotli/decode.h>
#endif

namespace tavik::server::testing {

inline std::optional<std::string> Gunzip(std::string_view bytes) {
#ifdef TAVIK_HAVE_ZLIB
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib accept only a gzip wrapper, so a bare zlib
  // stream fails.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  // Truncated or empty input ends in Z_BUF_ERROR once no progress is possible, so the loop cannot
  // spin.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END || stream.avail_in != 0) return std::nullopt;
  return out;
#else
  (void)bytes;
  return std::nullopt;
#endif
}

inline std::optional<std::string> Unbrotli(std::string_view bytes) {
#ifdef TAVIK_HAVE_BROTLI
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  size_t available_in = bytes.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // A call for more input also ends the loop, since there is none to give.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out,
                                           nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
#else
  (void)bytes;
  return std::nullopt;
#endif
}

}  // namespace tavik::server::testing
