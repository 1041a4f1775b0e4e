#pragma once

#include <webkit2/webkit2.h>

namespace vlm::shell {

// Serves the embedded asset table under velmora://localhost/ with the local
// origin's content-security policy on every HTML document.
void register_local_scheme(WebKitWebContext* context);

} // namespace vlm::shell
