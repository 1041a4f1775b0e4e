/*
 * Prints with an explicit length, since a string_view need not be null-terminated, then aborts.
 */
#include "core/base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vlm {

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

} // namespace vlm
