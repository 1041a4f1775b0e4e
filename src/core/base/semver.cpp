/*
 * Rebuilds the version text, writing '-' or '+' only when the part after it is non-empty.
 */
#include "core/base/semver.hpp"

namespace vlm {

std::string SemVer::to_string() const {
    std::string s =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre.empty()) s.append("-").append(pre);
    if (!build.empty()) s.append("+").append(build);
    return s;
}

} // namespace vlm
