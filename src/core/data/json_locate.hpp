#pragma once

// Where a text that the parser rejected holds a value that no reader here can:
// a string with a lone surrogate escape, or a number beyond what the reader holds.

#include "core/data/json.hpp"

#include <optional>
#include <string_view>

namespace vlm::json {

// The first such value, as an Error whose path leads to it: path "items[2].price",
// reason "out of range"; or reason "\"ab\\ud800\" holds a lone surrogate (\ud800)"
// (the string as written, cut after 200 bytes). Nothing when the text is faulty in
// another way first.
std::optional<Error> locate_unreadable_value(std::string_view text);

} // namespace vlm::json
