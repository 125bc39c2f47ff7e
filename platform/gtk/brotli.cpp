/*
 * Decompresses one whole Brotli stream by running the decoder into a 64 KiB buffer and appending
 * each filled part to the result. The loop continues until the decoder reports success, an error,
 * or that it needs more input.
 */
#include "platform/gtk/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace platform::gtk {

Result<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return fail("out of memory");
  std::string out;
  auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t avail_in = compressed.size();
  char buffer[64 * 1024];
  for (;;) {
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
    std::size_t avail_out = sizeof buffer;
    auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The output is appended before rc is checked, so the final chunk that comes with success is
    // kept.
    out.append(buffer, sizeof buffer - avail_out);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (rc == BROTLI_DECODER_RESULT_ERROR)
      return fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    // All the input was handed over at once, so a request for more means the stream ended early. A
    // request for more output loops with the buffer emptied.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("truncated Brotli stream");
  }
}

}  // namespace platform::gtk
