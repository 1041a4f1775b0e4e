// libFuzzer target for the URL parser: any byte sequence, with and without a base, and
// with each state override on a parsed URL, must parse to a URL or to failure, and a
// parsed URL must hold its invariants.

#include "core/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using vlm::url::Url;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// `reparses`: the serialization parses back to the same URL (not so for an opaque path
// written by a state override after a host, or ending in a space).
void check_url(const Url& url, bool reparses = true) {
    const std::string_view href = url.href();
    for (char c : href)
        check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
    check(url.protocol().size() == url.scheme().size() + 1 && url.protocol().back() == ':');
    std::string assembled(url.protocol());
    if (url.has_host()) {
        assembled += "//";
        if (url.has_credentials()) {
            assembled += url.username();
            if (!url.password().empty()) {
                assembled += ':';
                assembled += url.password();
            }
            assembled += '@';
        }
        assembled += url.host();
    } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
        assembled += "/.";
    }
    assembled += url.pathname();
    if (url.query()) (assembled += '?') += *url.query();
    if (url.fragment()) (assembled += '#') += *url.fragment();
    check(assembled == href);
    if (!reparses) return;
    // Serializing and parsing again gives the same URL.
    const auto again = Url::parse(href);
    check(again.has_value() && again->href() == href);
    (void)url.origin();
    (void)url.same_origin(*again);
}

const Url& fixed_base(std::size_t which) {
    static const Url bases[] = {
        *Url::parse("https://store.velmora.example/workspace/parts?q=1#top"),
        *Url::parse("velmora://localhost/index.html"),
        *Url::parse("file:///C:/dir/file"),
        *Url::parse("sc://host/a/b"),
        *Url::parse("sc:opaque?x#y"),
    };
    return bases[which % (sizeof bases / sizeof bases[0])];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto url = Url::parse(input)) check_url(*url);
    if (size == 0) return 0;
    // The first byte chooses: a fixed base, a state override on a fixed URL, or the text
    // before a newline as the base.
    const auto selector = static_cast<std::size_t>(data[0]);
    const std::string_view rest = input.substr(1);
    if (selector < 0x40) {
        if (const auto url = Url::parse(rest, &fixed_base(selector))) check_url(*url);
    } else if (selector < 0x80) {
        // A state override on one of the fixed URLs.
        constexpr vlm::url::StateOverride states[] = {
            vlm::url::StateOverride::hostname,   vlm::url::StateOverride::port,
            vlm::url::StateOverride::path_start, vlm::url::StateOverride::opaque_path,
            vlm::url::StateOverride::query,      vlm::url::StateOverride::fragment};
        const auto state = states[selector % std::size(states)];
        const Url& url = fixed_base(selector / std::size(states));
        // Not what a parse without an override gives: an opaque path after a host, or a
        // port where a URL cannot have one (a file URL, an empty host).
        const bool reparses = state != vlm::url::StateOverride::opaque_path &&
                              !(state == vlm::url::StateOverride::port &&
                                (url.scheme_kind() == vlm::url::SchemeKind::file ||
                                 url.host_kind() == vlm::url::HostKind::empty));
        if (const auto changed = Url::parse(rest, url, state)) check_url(*changed, reparses);
    } else if (const std::size_t split = rest.find('\n'); split != std::string_view::npos) {
        if (const auto base = Url::parse(rest.substr(0, split))) {
            check_url(*base);
            if (const auto url = Url::parse(rest.substr(split + 1), &*base)) check_url(*url);
        }
    }
    return 0;
}
