/*
 * Turns errno values into readable text through the standard system category; the two-argument
 * overload puts what failed in front.
 */
#include "core/base/system.hpp"

#include <system_error>

namespace vlm {

std::string system_error_text(int error_number) {
    return std::system_category().message(error_number);
}

std::string system_error_text(std::string_view what, int error_number) {
    std::string text(what);
    text += ": ";
    text += system_error_text(error_number);
    return text;
}

} // namespace vlm
