#pragma once

// Warnings for the user: things that went wrong without stopping anything, said
// on stderr (and so in the journal when the desktop starts the program).

#include <string_view>

namespace vlm {

// Writes "vlm-desktop: <message>" and a line break to stderr in one write, so
// lines from several threads never interleave. Never fails.
void warn(std::string_view message) noexcept;

// Where warnings go instead of stderr, for tests; nullptr restores stderr.
// Returns the previous sink.
using WarningSink = void (*)(std::string_view message);
WarningSink set_warning_sink(WarningSink sink) noexcept;

} // namespace vlm
