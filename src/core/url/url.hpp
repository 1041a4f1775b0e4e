#pragma once

// URLs as the WHATWG URL Standard defines them: the basic URL parser, the href serializer,
// the component getters and the origin. https://url.spec.whatwg.org/
//
// A parsed URL is kept as its serialization (href) plus offsets into it, so every getter
// returns a view into the one string without allocating. Views returned by a Url live as
// long as that Url and are invalidated by moving from it.

#include "core/url/host.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::url {

// https://url.spec.whatwg.org/#special-scheme
enum class SchemeKind : std::uint8_t { other, http, https, ws, wss, ftp, file };

// The scheme kind of an ASCII lower-case scheme.
SchemeKind scheme_kind(std::string_view scheme) noexcept;
// https://url.spec.whatwg.org/#default-port: the default port of a special scheme.
std::optional<std::uint16_t> default_port(SchemeKind kind) noexcept;

class Url;

// https://url.spec.whatwg.org/#basic-url-parser-state-override: the states in which the
// basic URL parser can start on an existing URL, to change one of its components. (The
// scheme start, authority and host overrides of the URL setters are not needed here.)
enum class StateOverride : std::uint8_t {
    hostname,
    port,
    path_start,
    opaque_path,
    query,
    fragment
};

// https://html.spec.whatwg.org/multipage/browsers.html#concept-origin
// An origin: opaque, or the tuple (scheme, host, port), kept as its serialization
// ("https://example.com:8443"; an absent port is the scheme's default). Each opaque origin
// is a new one, so an opaque origin is never the same origin as another origin value.
class Origin {
  public:
    Origin() = default; // opaque
    [[nodiscard]] bool is_opaque() const noexcept { return opaque_; }
    // The ASCII serialization: "null" for an opaque origin.
    [[nodiscard]] std::string_view serialization() const noexcept {
        return opaque_ ? std::string_view("null") : std::string_view(text_);
    }
    [[nodiscard]] std::string_view scheme() const noexcept;
    [[nodiscard]] std::string_view host() const noexcept;
    [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return port_; }

    // https://html.spec.whatwg.org/multipage/browsers.html#same-origin
    [[nodiscard]] bool same_origin(const Origin& other) const noexcept {
        return !opaque_ && !other.opaque_ && text_ == other.text_;
    }

  private:
    friend class Url;
    bool opaque_ = true;
    std::string text_;
    std::uint32_t scheme_end_ = 0; // text_[scheme_end_] == ':'
    std::uint32_t host_end_ = 0;
    std::optional<std::uint16_t> port_;
};

class Url {
  public:
    // https://url.spec.whatwg.org/#concept-basic-url-parser (no state override, UTF-8).
    // `input` is UTF-8; ill-formed sequences are read as U+FFFD. Any byte sequence parses
    // to a URL or to failure (nullopt).
    [[nodiscard]] static std::optional<Url> parse(std::string_view input,
                                                  const Url* base = nullptr);
    // The basic URL parser given `input` with `url` as url and `state_override`: a copy of
    // `url` whose component that state writes is replaced (the path, query or fragment
    // starting empty, as the standards' callers make it first), or nullopt on failure. An
    // opaque path written after a host (as the URL Pattern Standard's dummy URL gets) makes
    // a record that no parse without an override gives; its components are still right.
    [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url& url,
                                                  StateOverride state_override);

    // https://url.spec.whatwg.org/#concept-url-serializer (always ASCII).
    [[nodiscard]] std::string_view href() const noexcept { return href_; }
    // The serialization, moved out of the URL (which is left empty).
    [[nodiscard]] std::string take_href() && noexcept { return std::move(href_); }

    // The getters of https://url.spec.whatwg.org/#api
    [[nodiscard]] std::string_view protocol() const noexcept; // scheme followed by ':'
    [[nodiscard]] std::string_view username() const noexcept;
    [[nodiscard]] std::string_view password() const noexcept;
    [[nodiscard]] std::string_view host() const noexcept; // hostname[:port]
    [[nodiscard]] std::string_view hostname() const noexcept;
    [[nodiscard]] std::string_view port() const noexcept; // "" when absent
    [[nodiscard]] std::string_view pathname() const noexcept;
    [[nodiscard]] std::string_view search() const noexcept; // "" or "?query"
    [[nodiscard]] std::string_view hash() const noexcept;   // "" or "#fragment"

    // The record's own components.
    [[nodiscard]] std::string_view scheme() const noexcept; // lower case, without ':'
    [[nodiscard]] SchemeKind scheme_kind() const noexcept { return scheme_kind_; }
    [[nodiscard]] bool is_special() const noexcept { return scheme_kind_ != SchemeKind::other; }
    [[nodiscard]] HostKind host_kind() const noexcept { return host_kind_; }
    [[nodiscard]] bool has_host() const noexcept { return host_kind_ != HostKind::none; }
    [[nodiscard]] std::optional<std::uint16_t> port_number() const noexcept { return port_; }
    [[nodiscard]] bool has_credentials() const noexcept;
    [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }
    // Query and fragment without their '?' / '#'; nullopt when null (not merely empty).
    [[nodiscard]] std::optional<std::string_view> query() const noexcept;
    [[nodiscard]] std::optional<std::string_view> fragment() const noexcept;

    // https://url.spec.whatwg.org/#concept-url-origin. A blob URL takes the origin of the
    // URL that its path holds, when that is an http or https URL; file URLs get an
    // opaque origin.
    [[nodiscard]] Origin origin() const;

    // Whether the two URLs' origins are the same tuple (opaque origins never are).
    // Allocates only to parse the inner URL of a blob URL.
    [[nodiscard]] bool same_origin(const Url& other) const;

  private:
    friend class Parser;
    Url() = default;

    static constexpr std::uint32_t npos = 0xFFFFFFFF;

    std::string href_;
    // href_ = scheme ":" ["//" [username [":" password] "@"] hostname [":" port]]
    //         ["/."] path ["?" query] ["#" fragment]
    std::uint32_t scheme_end_ = 0;   // index of the ':' after the scheme
    std::uint32_t username_end_ = 0; // end of the username (== host_start_ without userinfo)
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;
    std::uint32_t query_start_ = npos;    // index of '?'
    std::uint32_t fragment_start_ = npos; // index of '#'
    std::optional<std::uint16_t> port_;
    SchemeKind scheme_kind_ = SchemeKind::other;
    HostKind host_kind_ = HostKind::none;
    bool opaque_path_ = false;
};

} // namespace vlm::url
