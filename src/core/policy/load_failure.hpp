#pragma once

// The program's own page for a page of the window that could not be loaded:
// the local page error.html, told by its query what failed and why.

#include "core/url/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vlm::policy {

// Why a load failed, in the kinds the page has words for.
enum class LoadFailure {
    refused,     // nobody accepts connections there
    unreachable, // no route to the host or no network
    not_found,   // the host name does not resolve
    timed_out,   // no answer in time
    interrupted, // the connection was reset or closed midway
    certificate, // the site's certificate was refused
    stopped,     // the page's process ended (it crashed or ran out of memory)
    other,
};

// What was wrong with a refused certificate; a set of these bits (GIO's
// GTlsCertificateFlags have the same values).
namespace certificate_problem {
inline constexpr unsigned unknown_ca = 1u << 0;
inline constexpr unsigned bad_identity = 1u << 1;
inline constexpr unsigned not_activated = 1u << 2;
inline constexpr unsigned expired = 1u << 3;
inline constexpr unsigned revoked = 1u << 4;
inline constexpr unsigned insecure = 1u << 5;
inline constexpr unsigned unchecked = 1u << 6;
} // namespace certificate_problem

// The page's address for a failed load of `failed_url`:
// "velmora://localhost/error.html?url=<failed_url>&reason=<kind>", and for a
// certificate "&certificate=<problem>,<problem>..."; every value
// percent-encoded as a URL component.
std::string load_failure_page_url(std::string_view failed_url, LoadFailure reason,
                                  unsigned certificate_problems = 0);

// For an address on the local origin: when it is the error page (its path,
// percent-decoded, is /error.html), the address that page offers to try again,
// its first `url` parameter decoded as the page decodes its query
// (application/x-www-form-urlencoded), or "" when it has none; otherwise nothing.
std::optional<std::string> load_failure_page_address(const url::Url& local_url);

} // namespace vlm::policy
