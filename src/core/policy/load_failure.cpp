/*
 * Writes the address of the local error page and reads the failed address back out of it. The
 * failed URL goes in percent-encoded as a component, so its own "&", "=" and "+" are not taken for
 * query syntax. Reading undoes this with form decoding, so a change to the query's shape has to be
 * made on both sides.
 */
#include "core/policy/load_failure.hpp"

#include "core/base/config.hpp"
#include "core/url/percent_encode.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vlm::policy {
namespace {

// The codes error.js reads, in the order of LoadFailure.
constexpr std::string_view codes[] = {"refused",     "unreachable", "not-found", "timed-out",
                                      "interrupted", "certificate", "stopped",   "other"};
// code() indexes by the enum's value. This checks the count alone, so the order has to be kept by
// hand.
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
    url::percent_encode(out, failed_url, url::EncodeSet::component);
    out += "&reason=";
    out += code(reason);
    if (reason == LoadFailure::certificate) {
        out += "&certificate=";
        bool first = true;
        // Table order decides output order: a mask of 9 (bits 0 and 3) gives "unknown-ca,expired".
        // Bits outside the table add nothing.
        for (const auto& [bit, name] : problem_codes) {
            if (!(certificate_problems & bit)) continue;
            if (!first) out += ",";
            out += name;
            first = false;
        }
    }
    return out;
}

namespace {

// https://url.spec.whatwg.org/#concept-urlencoded-parser, for one name or value.
std::string form_decoded(std::string_view text) {
    std::string plus_as_space(text);
    // Must come before percent-decoding: "a%2Bb+c" gives "a+b c", while the other order would turn
    // the encoded plus into a space too.
    std::ranges::replace(plus_as_space, '+', ' ');
    std::string out;
    url::percent_decode(out, plus_as_space);
    return out;
}

} // namespace

std::optional<std::string> load_failure_page_address(const url::Url& url) {
    std::string path;
    url::percent_decode(path, url.pathname());
    if (path != "/error.html") return std::nullopt;
    std::string_view query = url.query().value_or("");
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        // Without "=" the whole pair is the name, so a bare "url" ends the search with an empty
        // value.
        if (form_decoded(pair.substr(0, equals)) != "url") continue;
        return equals == std::string_view::npos ? std::string()
                                                : form_decoded(pair.substr(equals + 1));
    }
    return std::string();
}

} // namespace vlm::policy
