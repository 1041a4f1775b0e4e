#pragma once

#include <string_view>

namespace vlm {

// Stops the process for a programming error in a fixed, compiled-in value
// ("site url", "local url", ...): prints the message and aborts.
[[noreturn]] void fatal(std::string_view message);

} // namespace vlm
