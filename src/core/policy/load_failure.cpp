/*
 * Builds the address of the local error page, putting the failed URL, a reason code and, for a
 * refused certificate, its problems into the query. The reason indexes a parallel table, while the
 * certificate bits are tested one by one.
 */
#include "core/policy/load_failure.hpp"

#include "core/base/config.hpp"
#include "core/url/percent_encode.hpp"

#include <iterator>
#include <utility>

namespace vlm::policy {
namespace {

// The codes error.js reads, in the order of LoadFailure.
constexpr std::string_view codes[] = {"refused",     "unreachable", "not-found", "timed-out",
                                      "interrupted", "certificate", "stopped",   "other"};
// Catches a missing or extra code but not two swapped ones, and relies on `other` staying last.
static_assert(std::size(codes) == static_cast<std::size_t>(LoadFailure::other) + 1);

std::string_view code(LoadFailure reason) {
    return codes[static_cast<std::size_t>(reason)];
}

constexpr std::pair<unsigned, std::string_view> problem_codes[] = {
    {certificate_problem::unknown_ca, "unknown-ca"},
    {certificate_problem::bad_identity, "bad-identity"},
    {certificate_problem::not_activated, "not-activated"},
    {certificate_problem::expired, "expired"},
    {certificate_problem::revoked, "revoked"},
    {certificate_problem::insecure, "insecure"},
    {certificate_problem::unchecked, "unchecked"},
};

} // namespace

std::string load_failure_page_url(std::string_view failed_url, LoadFailure reason,
                                  unsigned certificate_problems) {
    std::string out(config::local_root);
    out += "error.html?url=";
    // Encoding keeps an "&" or "=" in the failed URL from splitting this query.
    url::percent_encode(out, failed_url, url::EncodeSet::component);
    out += "&reason=";
    out += code(reason);
    if (reason == LoadFailure::certificate) {
        out += "&certificate=";
        bool first = true;
        for (const auto& [bit, name] : problem_codes) {
            // Names follow table order, and bits without a name are skipped: 9 (1 + 8) gives
            // "unknown-ca,expired".
            if (!(certificate_problems & bit)) continue;
            if (!first) out += ",";
            out += name;
            first = false;
        }
    }
    return out;
}

} // namespace vlm::policy
