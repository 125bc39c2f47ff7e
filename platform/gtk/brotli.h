#pragma once
// Brotli decompression of the embedded page set.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::gtk {

Result<std::string> brotli_decompress(std::string_view compressed);

}  // namespace platform::gtk
