#pragma once

#include "core/base/platform.hpp"

namespace vlm::shell {

// Opens a URL with the desktop's default handler for its scheme. Only the
// schemes the program hands out externally are accepted.
Status open_with_default_handler(std::string_view url);

} // namespace vlm::shell
