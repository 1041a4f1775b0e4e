#include "core/url/url.hpp"

#include "core/url/percent_encode.hpp"

#include <array>
#include <limits>

namespace vlm::url {

namespace {

constexpr bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// https://url.spec.whatwg.org/#windows-drive-letter
constexpr bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
constexpr bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
constexpr bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
constexpr bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#c0-control and space: stripped from both ends of the input.
constexpr bool is_c0_control_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool is_ascii_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Bytes that end a run of code points which a state of the parser only appends to its
// buffer; a state skips such a run in one step.
enum RunStop : std::uint8_t {
    stops_scheme = 1,      // anything but an ASCII alphanumeric, '+', '-' or '.'
    stops_authority = 2,   // '@', '/', '?', '#'
    stops_host = 4,        // ':', '[', ']', '/', '?', '#'
    stops_path = 8,        // '/', '?', '#'
    stops_port = 16,       // anything but an ASCII digit
    backslash = 32,        // '\', which also ends an authority, a host or a path in a special URL
    stops_plain_path = 64, // what a path segment copied as it is cannot hold: '/', '\' and the
                           // path percent-encode set
};

constexpr std::array<std::uint8_t, 256> run_stops = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (!is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.') table[c] |= stops_scheme;
        if (!is_ascii_digit(c)) table[c] |= stops_port;
    }
    for (unsigned char c : std::string_view("@/?#"))
        table[c] |= stops_authority;
    for (unsigned char c : std::string_view(":[]/?#"))
        table[c] |= stops_host;
    for (unsigned char c : std::string_view("/?#"))
        table[c] |= stops_path;
    table['\\'] |= backslash;
    for (int c = 0; c < 256; ++c)
        if (in_encode_set(EncodeSet::path, static_cast<unsigned char>(c)) || c == '/' || c == '\\')
            table[c] |= stops_plain_path;
    return table;
}();

void append_decimal(std::string& out, unsigned value) {
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n != 0)
        out += digits[--n];
}

} // namespace

SchemeKind scheme_kind(std::string_view scheme) noexcept {
    switch (scheme.size()) {
    case 2:
        if (scheme == "ws") return SchemeKind::ws;
        break;
    case 3:
        if (scheme == "wss") return SchemeKind::wss;
        if (scheme == "ftp") return SchemeKind::ftp;
        break;
    case 4:
        if (scheme == "http") return SchemeKind::http;
        if (scheme == "file") return SchemeKind::file;
        break;
    case 5:
        if (scheme == "https") return SchemeKind::https;
        break;
    default:
        break;
    }
    return SchemeKind::other;
}

std::optional<std::uint16_t> default_port(SchemeKind kind) noexcept {
    switch (kind) {
    case SchemeKind::ftp:
        return 21;
    case SchemeKind::http:
    case SchemeKind::ws:
        return 80;
    case SchemeKind::https:
    case SchemeKind::wss:
        return 443;
    case SchemeKind::file:
    case SchemeKind::other:
        break;
    }
    return std::nullopt;
}

// The basic URL parser's state machine, writing the serialization as it goes: the
// components come out in href order, so each is appended where it belongs. The buffer of
// the standard is always a run of the input, kept as [buffer_start_, pointer).
class Parser {
  public:
    Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}
    Parser(std::string_view input, const Url& url, StateOverride state_override)
        : input_(input), base_(nullptr), url_(&url), state_override_(state_override) {}

    std::optional<Url> run();

  private:
    // https://url.spec.whatwg.org/#concept-basic-url-parser, the states.
    enum class State : std::uint8_t {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    static constexpr int eof = -1;

    int code_point(std::ptrdiff_t at) const {
        return at >= 0 && static_cast<std::size_t>(at) < input_.size()
                   ? static_cast<unsigned char>(input_[static_cast<std::size_t>(at)])
                   : eof;
    }
    bool remaining_starts_with(char c) const { return code_point(pointer_ + 1) == c; }
    std::size_t position() const { return static_cast<std::size_t>(pointer_); }
    std::string_view buffer() const {
        return {input_.data() + buffer_start_, position() - buffer_start_};
    }
    bool special() const { return scheme_kind_ != SchemeKind::other; }
    // `stops` for an authority, a host or a path: '\' ends them too in a special URL.
    std::uint8_t with_backslash(std::uint8_t stops) const {
        return special() ? std::uint8_t(stops | backslash) : stops;
    }
    // Moves the pointer over the code points that are not in `stops` and returns the code
    // point it then points to: a state that only appends such code points to its buffer
    // takes the whole run in one step.
    int skip_to(std::uint8_t stops) {
        const auto* const bytes = reinterpret_cast<const unsigned char*>(input_.data());
        std::size_t at = position();
        // Eight bytes a step while none of them stops the run, then one at a time.
        for (; at + 8 <= input_.size(); at += 8) {
            const unsigned char* b = bytes + at;
            if ((run_stops[b[0]] | run_stops[b[1]] | run_stops[b[2]] | run_stops[b[3]] |
                 run_stops[b[4]] | run_stops[b[5]] | run_stops[b[6]] | run_stops[b[7]]) &
                stops)
                break;
        }
        while (at < input_.size() && !(run_stops[bytes[at]] & stops))
            ++at;
        pointer_ = static_cast<std::ptrdiff_t>(at);
        return code_point(pointer_);
    }
    bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
    // c is EOF, '/', '?' or '#', or '\' in a special URL: the end of an authority part.
    bool ends_authority(int c) const { return c == eof || c == '?' || c == '#' || is_slash(c); }

    void set_scheme(std::string_view scheme);
    void copy_scheme(const Url& base);
    void copy_authority(const Url& base);
    void copy_path(const Url& base);
    void copy_query(const Url& base);
    void begin_authority(std::size_t start);
    void append_userinfo(std::string_view text, bool encode);
    void begin_host();
    [[nodiscard]] bool set_port(std::string_view digits);
    void finish_host(HostKind kind);
    void mark_path_start();
    void begin_query();
    void begin_fragment();
    void shorten_path();
    void append_path_segment(std::string_view segment, int c);
    std::size_t path_start() const { return path_start_ ? *path_start_ : out_.size(); }
    enum class Plain : std::uint8_t { parsed, failure, handed_over };
    Plain parse_plain_absolute_url();
    Plain start_over();
    bool begin_override();
    void keep_rest_of_url();
    std::optional<Url> finish();

    std::string_view input_;
    const Url* base_;
    // The URL record and the state override, when the parser runs on an existing URL.
    const Url* url_ = nullptr;
    std::optional<StateOverride> state_override_;
    std::string out_;
    State state_ = State::scheme_start;
    std::ptrdiff_t pointer_ = 0;
    std::size_t buffer_start_ = 0;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    bool has_password_ = false;

    // The URL record being built, as offsets into out_.
    SchemeKind scheme_kind_ = SchemeKind::other;
    std::size_t scheme_end_ = 0;
    std::size_t username_end_ = 0;
    std::size_t host_start_ = 0;
    std::size_t host_end_ = 0;
    HostKind host_kind_ = HostKind::none;
    std::optional<std::uint16_t> port_;
    std::optional<std::size_t> path_start_;
    std::optional<std::size_t> query_start_;
    std::optional<std::size_t> fragment_start_;
    bool opaque_path_ = false;
};

void Parser::set_scheme(std::string_view scheme) {
    out_.resize(scheme.size() + 1);
    for (std::size_t i = 0; i < scheme.size(); ++i)
        out_[i] = ascii_lower(scheme[i]);
    out_[scheme.size()] = ':';
    scheme_end_ = scheme.size();
    scheme_kind_ = scheme_kind(std::string_view(out_).substr(0, scheme_end_));
    username_end_ = host_start_ = host_end_ = out_.size();
}

void Parser::copy_scheme(const Url& base) {
    set_scheme(base.scheme());
}

// Sets url's username, password, host and port to base's.
void Parser::copy_authority(const Url& base) {
    if (!base.has_host()) return;
    const std::size_t from = base.scheme_end_ + 1;
    const std::size_t to = out_.size();
    out_.append(base.href_, from, base.path_start_ - from);
    username_end_ = base.username_end_ - from + to;
    host_start_ = base.host_start_ - from + to;
    host_end_ = base.host_end_ - from + to;
    host_kind_ = base.host_kind_;
    port_ = base.port_;
    has_password_ = !base.password().empty();
}

// Sets url's path to a clone of base's path.
void Parser::copy_path(const Url& base) {
    mark_path_start();
    out_.append(base.pathname());
}

// Sets url's query to base's query.
void Parser::copy_query(const Url& base) {
    if (base.query_start_ == Url::npos) return;
    mark_path_start();
    query_start_ = out_.size();
    const std::size_t end =
        base.fragment_start_ == Url::npos ? base.href_.size() : base.fragment_start_;
    out_.append(base.href_, base.query_start_, end - base.query_start_);
}

// The URL gets a host: "//" and the userinfo come first.
void Parser::begin_authority(std::size_t start) {
    out_ += "//";
    username_end_ = host_start_ = host_end_ = out_.size();
    buffer_start_ = start;
    at_sign_seen_ = false;
    password_token_seen_ = false;
    has_password_ = false;
}

// Appends text to the username, or once a ':' was seen to the password. The username is
// complete before the password starts, so both are appended at the end of the output.
void Parser::append_userinfo(std::string_view text, bool encode) {
    auto append = [&](std::string_view part) {
        if (encode)
            percent_encode(out_, part, EncodeSet::userinfo);
        else
            out_.append(part);
    };
    while (!password_token_seen_) {
        const std::size_t colon = encode ? text.find(':') : std::string_view::npos;
        append(text.substr(0, colon));
        username_end_ = out_.size();
        if (colon == std::string_view::npos) return;
        password_token_seen_ = true;
        text.remove_prefix(colon + 1);
    }
    if (text.empty()) return;
    if (!has_password_) {
        out_ += ':';
        has_password_ = true;
    }
    append(text);
}

// The port state's steps for a buffer of ASCII digits: false where the port is out of
// range; otherwise url's port is set to null if it is the scheme's default port, and to the
// port if not.
bool Parser::set_port(std::string_view digits) {
    unsigned value = 0;
    for (char d : digits) {
        value = value * 10 + unsigned(d - '0');
        if (value > 0xFFFF) return false;
    }
    if (default_port(scheme_kind_) != value) {
        port_ = static_cast<std::uint16_t>(value);
        out_ += ':';
        append_decimal(out_, value);
    }
    return true;
}

void Parser::begin_host() {
    if (username_end_ > scheme_end_ + 3 || has_password_) out_ += '@';
    host_start_ = host_end_ = out_.size();
}

void Parser::finish_host(HostKind kind) {
    host_kind_ = kind;
    host_end_ = out_.size();
}

void Parser::mark_path_start() {
    if (!path_start_) path_start_ = out_.size();
}

void Parser::begin_query() {
    mark_path_start();
    query_start_ = out_.size();
    out_ += '?';
}

void Parser::begin_fragment() {
    mark_path_start();
    fragment_start_ = out_.size();
    out_ += '#';
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
    // 1. Assert: url does not have an opaque path.
    // 2. Let path be url's path.
    const std::size_t start = path_start();
    const std::string_view path = std::string_view(out_).substr(start);
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows
    //    drive letter, then return.
    if (scheme_kind_ == SchemeKind::file && path.size() == 3 && path[0] == '/' &&
        is_normalized_windows_drive_letter(path.substr(1)))
        return;
    // 4. Remove path's last item, if any.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) out_.resize(start + slash);
}

// The path state's step for a complete segment ending in c.
void Parser::append_path_segment(std::string_view segment, int c) {
    const bool slash = is_slash(c);
    // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if neither c
    //    is U+002F (/), nor url is special and c is U+005C (\), append the empty string to
    //    url's path.
    if (is_double_dot_segment(segment)) {
        shorten_path();
        if (!slash) out_ += '/';
    } else if (is_single_dot_segment(segment)) {
        // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is
        //    U+002F (/), nor url is special and c is U+005C (\), append the empty string to
        //    url's path.
        if (!slash) out_ += '/';
    } else {
        // 4. Otherwise, if buffer is not a single-dot URL path segment: if url's scheme is
        //    "file", url's path is empty, and buffer is a Windows drive letter, then replace
        //    the second code point in buffer with U+003A (:). Append buffer to url's path.
        out_ += '/';
        if (scheme_kind_ == SchemeKind::file && out_.size() == path_start() + 1 &&
            is_windows_drive_letter(segment)) {
            out_ += segment[0];
            out_ += ':';
        } else {
            // (Each code point of the buffer was UTF-8 percent-encoded using the path
            // percent-encode set as it was appended.)
            percent_encode(out_, segment, EncodeSet::path);
        }
    }
}

// A fast path for the URLs met most: a special scheme other than "file", "//", a host
// without userinfo, brackets or backslashes, an optional port, and a path, query and
// fragment that need no percent-encoding and hold no dot segments. It writes what the
// state machine would for such a URL, in one pass (parsed), or finds the failure the state
// machine would find in its host or port (failure). Otherwise it leaves the parser where
// the state machine takes over (handed_over): at the start of the input when the scheme or
// the authority is not plain, or in the path, query or fragment state at the segment or
// the code point it did not handle (what it wrote before is what the state machine would
// have written).
// NOTE: Not a step of the standard. A base URL does not matter here: with "//" after the
// scheme the state machine reaches the authority state with or without one.
Parser::Plain Parser::parse_plain_absolute_url() {
    // The scheme state's run, then ':' and a special scheme that is not "file".
    if (!is_ascii_alpha(code_point(0))) return start_over();
    int c = skip_to(stops_scheme);
    const std::size_t colon = position();
    if (c != ':') return start_over();
    set_scheme(input_.substr(0, colon));
    if (!special() || scheme_kind_ == SchemeKind::file) return start_over();
    // Exactly two slashes (the special authority slashes state), then the authority.
    const int after_slashes = code_point(static_cast<std::ptrdiff_t>(colon + 3));
    if (input_.substr(colon + 1, 2) != "//" || after_slashes == '/' || after_slashes == '\\')
        return start_over();
    begin_authority(colon + 3);
    pointer_ = static_cast<std::ptrdiff_t>(colon + 3);
    // The host, up to a port, a path, a query or a fragment; without '@' (userinfo) or
    // brackets, it is the buffer that the host state would parse.
    c = skip_to(stops_host | stops_authority | backslash);
    if (c == '@' || c == '[' || c == ']' || c == '\\' || buffer().empty()) return start_over();
    begin_host();
    const auto host = parse_host(buffer(), false, out_);
    // Without a ':' the authority ends here, with no '@' in it, so this was the host state's
    // buffer; after a ':' there may be a password and an '@' still.
    if (!host) return c == ':' ? start_over() : Plain::failure;
    finish_host(*host);
    // The port state.
    if (c == ':') {
        ++pointer_;
        buffer_start_ = position();
        c = skip_to(stops_port);
        if (c != eof && c != '/' && c != '?' && c != '#') return start_over();
        if (!buffer().empty() && !set_port(buffer())) return Plain::failure;
    }
    // The path start state, the path state a segment at a time, and the query and the
    // fragment states: the text from `copy_from` on is copied as it is, once it is known
    // how far it needs no more than that.
    mark_path_start();
    if (c != '/') out_ += '/'; // '?', '#' or the end: the path is one empty segment
    const std::size_t copy_from = position();
    const auto copy_to = [&](std::size_t end) {
        out_.append(input_.data() + copy_from, end - copy_from);
    };
    while (c == '/') {
        ++pointer_;
        buffer_start_ = position();
        c = skip_to(stops_plain_path);
        if ((c != eof && c != '/' && c != '?' && c != '#') || is_single_dot_segment(buffer()) ||
            is_double_dot_segment(buffer())) {
            copy_to(buffer_start_ - 1); // the path state appends the '/' with the segment
            pointer_ = static_cast<std::ptrdiff_t>(buffer_start_);
            state_ = State::path;
            return Plain::handed_over;
        }
    }
    std::optional<std::size_t> query_at;
    std::optional<std::size_t> fragment_at;
    if (c == '?') {
        query_at = position();
        ++pointer_;
        pointer_ += static_cast<std::ptrdiff_t>(
            unencoded_prefix_length(input_.substr(position()), EncodeSet::special_query));
        c = code_point(pointer_);
        if (c != eof && c != '#') {
            copy_to(position());
            query_start_ = out_.size() - (position() - *query_at);
            state_ = State::query;
            return Plain::handed_over;
        }
    }
    if (c == '#') {
        fragment_at = position();
        ++pointer_;
        pointer_ += static_cast<std::ptrdiff_t>(
            unencoded_prefix_length(input_.substr(position()), EncodeSet::fragment));
        if (position() < input_.size()) {
            copy_to(position());
            if (query_at) query_start_ = out_.size() - (position() - *query_at);
            fragment_start_ = out_.size() - (position() - *fragment_at);
            state_ = State::fragment;
            return Plain::handed_over;
        }
    }
    const std::size_t copied_at = out_.size();
    copy_to(input_.size());
    if (query_at) query_start_ = copied_at + (*query_at - copy_from);
    if (fragment_at) fragment_start_ = copied_at + (*fragment_at - copy_from);
    return Plain::parsed;
}

// Leaves the parser as it was before parse_plain_absolute_url, for the state machine.
Parser::Plain Parser::start_over() {
    out_.clear();
    state_ = State::scheme_start;
    pointer_ = 0;
    buffer_start_ = 0;
    scheme_kind_ = SchemeKind::other;
    host_kind_ = HostKind::none;
    port_.reset();
    return Plain::handed_over;
}

std::optional<Url> Parser::run() {
    // 1. If url is not given: set url to a new URL; remove any leading and trailing C0
    //    control or space from input.
    if (!url_) {
        while (!input_.empty() && is_c0_control_or_space(input_.front()))
            input_.remove_prefix(1);
        while (!input_.empty() && is_c0_control_or_space(input_.back()))
            input_.remove_suffix(1);
    }
    // 2. Remove all ASCII tab or newline from input.
    std::string without_tabs;
    if (input_.find('\t') != std::string_view::npos ||
        input_.find('\n') != std::string_view::npos ||
        input_.find('\r') != std::string_view::npos) {
        without_tabs.reserve(input_.size());
        for (char c : input_)
            if (!is_ascii_tab_or_newline(c)) without_tabs += c;
        input_ = without_tabs;
    }
    out_.reserve(input_.size() + (base_ ? base_->href_.size() : 0) +
                 (url_ ? url_->href_.size() : 0) + 8);
    // 4. Let state be state override if given, or scheme start state otherwise.
    if (url_) {
        if (!begin_override()) return std::nullopt;
    } else {
        switch (parse_plain_absolute_url()) {
        case Plain::parsed:
            return finish();
        case Plain::failure:
            return std::nullopt;
        case Plain::handed_over:
            break;
        }
    }

    // 9. Keep running the following state machine by switching on state. If after a run
    //    pointer points to the EOF code point, go to the next step. Otherwise, increase
    //    pointer by 1 and continue with the state machine.
    for (;;) {
        int c = code_point(pointer_);
        switch (state_) {
        case State::scheme_start:
            // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to
            //    scheme state.
            if (is_ascii_alpha(c)) {
                buffer_start_ = position();
                state_ = State::scheme;
            } else {
                // 2. Otherwise, if state override is not given, set state to no scheme state
                //    and decrease pointer by 1.
                state_ = State::no_scheme;
                --pointer_;
            }
            break;

        case State::scheme:
            // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.),
            //    append c, lowercased, to buffer. (The whole run at once; set_scheme
            //    lowercases it.)
            c = skip_to(stops_scheme);
            if (c == ':') {
                // 2. Otherwise, if c is U+003A (:), then: set url's scheme to buffer.
                set_scheme(buffer());
                // 6. If url's scheme is "file", set state to file state.
                if (scheme_kind_ == SchemeKind::file) {
                    state_ = State::file;
                } else if (special() && base_ &&
                           base_->scheme() == std::string_view(out_).substr(0, scheme_end_)) {
                    // 7. Otherwise, if url is special, base is non-null, and base's scheme
                    //    is url's scheme: set state to special relative or authority state.
                    state_ = State::special_relative_or_authority;
                } else if (special()) {
                    // 8. Otherwise, if url is special, set state to special authority
                    //    slashes state.
                    state_ = State::special_authority_slashes;
                } else if (remaining_starts_with('/')) {
                    // 9. Otherwise, if remaining starts with an U+002F (/), set state to
                    //    path or authority state and increase pointer by 1.
                    state_ = State::path_or_authority;
                    ++pointer_;
                } else {
                    // 10. Otherwise, set url's path to the empty string and set state to
                    //     opaque path state.
                    mark_path_start();
                    opaque_path_ = true;
                    state_ = State::opaque_path;
                }
            } else {
                // 3. Otherwise, if state override is not given, set buffer to the empty
                //    string, state to no scheme state, and start over (from the first code
                //    point in input).
                state_ = State::no_scheme;
                pointer_ = -1;
            }
            break;

        case State::no_scheme:
            // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
            //    missing-scheme-non-relative-URL validation error, return failure.
            if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return std::nullopt;
            if (base_->opaque_path_ && c == '#') {
                // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's
                //    scheme to base's scheme, url's path to base's path, url's query to
                //    base's query, url's fragment to the empty string, and set state to
                //    fragment state.
                copy_scheme(*base_);
                copy_path(*base_);
                opaque_path_ = true;
                copy_query(*base_);
                begin_fragment();
                state_ = State::fragment;
            } else if (base_->scheme_kind_ != SchemeKind::file) {
                // 3. Otherwise, if base's scheme is not "file", set state to relative state
                //    and decrease pointer by 1. (The relative state's first step sets url's
                //    scheme to base's scheme.)
                copy_scheme(*base_);
                state_ = State::relative;
                --pointer_;
            } else {
                // 4. Otherwise, set state to file state and decrease pointer by 1.
                set_scheme("file");
                state_ = State::file;
                --pointer_;
            }
            break;

        case State::special_relative_or_authority:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to
            //    special authority ignore slashes state and increase pointer by 1.
            if (c == '/' && remaining_starts_with('/')) {
                state_ = State::special_authority_ignore_slashes;
                ++pointer_;
            } else {
                // 2. Otherwise, validation error, set state to relative state and decrease
                //    pointer by 1.
                state_ = State::relative;
                --pointer_;
            }
            break;

        case State::path_or_authority:
            // 1. If c is U+002F (/), then set state to authority state.
            if (c == '/') {
                begin_authority(position() + 1);
                state_ = State::authority;
            } else {
                // 2. Otherwise, set state to path state, and decrease pointer by 1.
                mark_path_start();
                state_ = State::path;
                buffer_start_ = position();
                --pointer_;
            }
            break;

        case State::relative:
            // 1. Assert: base's scheme is not "file". 2. Set url's scheme to base's scheme
            //    (done on entering this state).
            // 3. If c is U+002F (/), then set state to relative slash state.
            // 4. Otherwise, if url is special and c is U+005C (\), validation error, set
            //    state to relative slash state.
            if (is_slash(c)) {
                state_ = State::relative_slash;
                break;
            }
            // 5. Otherwise: set url's username, password, host, port to base's, url's path
            //    to a clone of base's path, and url's query to base's query.
            copy_authority(*base_);
            copy_path(*base_);
            if (c == '?') {
                // 2. If c is U+003F (?), then set url's query to the empty string, and state
                //    to query state.
                begin_query();
                state_ = State::query;
            } else if (c == '#') {
                // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string
                //    and state to fragment state.
                copy_query(*base_);
                begin_fragment();
                state_ = State::fragment;
            } else if (c != eof) {
                // 4. Otherwise, if c is not the EOF code point: set url's query to null,
                //    shorten url's path, set state to path state and decrease pointer by 1.
                shorten_path();
                state_ = State::path;
                buffer_start_ = position();
                --pointer_;
            } else {
                copy_query(*base_);
            }
            break;

        case State::relative_slash:
            // 1. If url is special and c is U+002F (/) or U+005C (\), then set state to
            //    special authority ignore slashes state.
            if (special() && (c == '/' || c == '\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                // 2. Otherwise, if c is U+002F (/), then set state to authority state.
                begin_authority(position() + 1);
                state_ = State::authority;
            } else {
                // 3. Otherwise, set url's username, password, host and port to base's, state
                //    to path state, and then, decrease pointer by 1.
                copy_authority(*base_);
                mark_path_start();
                state_ = State::path;
                buffer_start_ = position();
                --pointer_;
            }
            break;

        case State::special_authority_slashes:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to
            //    special authority ignore slashes state and increase pointer by 1.
            // 2. Otherwise, validation error, set state to special authority ignore slashes
            //    state and decrease pointer by 1.
            state_ = State::special_authority_ignore_slashes;
            if (c == '/' && remaining_starts_with('/'))
                ++pointer_;
            else
                --pointer_;
            break;

        case State::special_authority_ignore_slashes:
            // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority
            //    state and decrease pointer by 1.
            // 2. Otherwise, validation error.
            if (c != '/' && c != '\\') {
                begin_authority(position());
                state_ = State::authority;
                --pointer_;
            }
            break;

        case State::authority:
            // 3. Otherwise, append c to buffer. (The run up to the next '@' or the end of
            //    the authority at once, so one of the steps below applies to c.)
            c = skip_to(with_backslash(stops_authority));
            if (c == '@') {
                // 1. If c is U+0040 (@), then: validation error; if atSignSeen is true,
                //    prepend "%40" to buffer; set atSignSeen to true; for each codePoint in
                //    buffer: a first ':' starts the password, every other code point is
                //    UTF-8 percent-encoded using the userinfo percent-encode set and
                //    appended to the password once a ':' was seen, else to the username;
                //    set buffer to the empty string.
                if (at_sign_seen_) append_userinfo("%40", false);
                at_sign_seen_ = true;
                append_userinfo(buffer(), true);
                buffer_start_ = position() + 1;
            } else if (ends_authority(c)) {
                // 2. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or
                //    U+0023 (#), or url is special and c is U+005C (\): if atSignSeen is
                //    true and buffer is the empty string, host-missing validation error,
                //    return failure; decrease pointer by buffer's code point length + 1,
                //    set buffer to the empty string, and set state to host state.
                if (at_sign_seen_ && buffer().empty()) return std::nullopt;
                pointer_ = static_cast<std::ptrdiff_t>(buffer_start_) - 1;
                begin_host();
                inside_brackets_ = false;
                state_ = State::host;
            }
            break;

        case State::host: {
            // 1. If state override is given and url's scheme is "file", then decrease pointer
            //    by 1 and set state to file host state.
            if (state_override_ && scheme_kind_ == SchemeKind::file) {
                buffer_start_ = position();
                --pointer_;
                state_ = State::file_host;
                break;
            }
            // (A run of code points that step 4 only appends to buffer is taken at once.)
            c = skip_to(with_backslash(stops_host));
            // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then: if buffer
            //    is the empty string, host-missing validation error, return failure; if state
            //    override is given and state override is hostname state, then return
            //    failure; let host be the result of host parsing buffer with url is not
            //    special; if host is failure, then return failure; set url's host to host,
            //    buffer to the empty string, and state to port state.
            if (c == ':' && !inside_brackets_) {
                if (buffer().empty()) return std::nullopt;
                if (state_override_ == StateOverride::hostname) return std::nullopt;
                const auto kind = parse_host(buffer(), !special(), out_);
                if (!kind) return std::nullopt;
                finish_host(*kind);
                buffer_start_ = position() + 1;
                state_ = State::port;
            } else if (ends_authority(c)) {
                // 3. Otherwise, if one of the following is true: c is the EOF code point,
                //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is U+005C
                //    (\); then decrease pointer by 1, and: if url is special and buffer is
                //    the empty string, host-missing validation error, return failure;
                //    otherwise, if state override is given, buffer is the empty string, and
                //    either url includes credentials or url's port is non-null, return
                //    failure; let host be the result of host parsing buffer with url is not
                //    special; if host is failure, then return failure; set url's host to
                //    host, buffer to the empty string, and state to path start state; if
                //    state override is given, then return.
                if (special() && buffer().empty()) return std::nullopt;
                if (state_override_ && buffer().empty() &&
                    (url_->has_credentials() || port_.has_value()))
                    return std::nullopt;
                const auto kind = parse_host(buffer(), !special(), out_);
                if (!kind) return std::nullopt;
                finish_host(*kind);
                if (state_override_) return finish();
                state_ = State::path_start;
                --pointer_;
            } else {
                // 4. Otherwise: if c is U+005B ([), then set insideBrackets to true; if c is
                //    U+005D (]), then set insideBrackets to false; append c to buffer.
                if (c == '[') inside_brackets_ = true;
                if (c == ']') inside_brackets_ = false;
            }
            break;
        }

        case State::port:
            // 1. If c is an ASCII digit, append c to buffer. (All of them at once.)
            c = skip_to(stops_port);
            if (ends_authority(c) || state_override_) {
                // 2. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or U+0023
                //    (#); or url is special and c is U+005C (\); or state override is given:
                //    1. If buffer is not the empty string: let port be the integer value of
                //       buffer; if port is greater than 2^16 − 1, port-out-of-range validation
                //       error, return failure; set url's port to null, if port is url's
                //       scheme's default port; otherwise to port; set buffer to the empty
                //       string; if state override is given, then return.
                //    2. If state override is given, then return failure.
                if (!buffer().empty()) {
                    if (!set_port(buffer())) return std::nullopt;
                    if (state_override_) return finish();
                }
                if (state_override_) return std::nullopt;
                // 3. Set state to path start state and decrease pointer by 1.
                state_ = State::path_start;
                --pointer_;
            } else {
                // 3. Otherwise, port-invalid validation error, return failure.
                return std::nullopt;
            }
            break;

        case State::file:
            // 1. Set url's scheme to "file" (done on entering this state).
            // 2. Set url's host to the empty string.
            out_ += "//";
            username_end_ = host_start_ = host_end_ = out_.size();
            host_kind_ = HostKind::empty;
            if (c == '/' || c == '\\') {
                // 3. If c is U+002F (/) or U+005C (\), then: set state to file slash state.
                state_ = State::file_slash;
            } else if (base_ && base_->scheme_kind_ == SchemeKind::file) {
                // NOTE: the standard repeats the relative state's steps here, for
                // file URLs (with a Windows drive letter's exception); so does this.
                // 4. Otherwise, if base is non-null and base's scheme is "file": set url's
                //    host to base's host, url's path to a clone of base's path, and url's
                //    query to base's query.
                out_.append(base_->hostname());
                finish_host(base_->host_kind_);
                copy_path(*base_);
                if (c == '?') {
                    // 2. If c is U+003F (?), then set url's query to the empty string and
                    //    state to query state.
                    begin_query();
                    state_ = State::query;
                } else if (c == '#') {
                    // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string
                    //    and state to fragment state.
                    copy_query(*base_);
                    begin_fragment();
                    state_ = State::fragment;
                } else if (c != eof) {
                    // 4. Otherwise, if c is not the EOF code point: set url's query to null;
                    //    if the code point substring from pointer to the end of input does
                    //    not start with a Windows drive letter, then shorten url's path;
                    //    otherwise validation error, set url's path to « »; set state to
                    //    path state and decrease pointer by 1.
                    if (!starts_with_windows_drive_letter(input_.substr(position())))
                        shorten_path();
                    else
                        out_.resize(path_start());
                    state_ = State::path;
                    buffer_start_ = position();
                    --pointer_;
                } else {
                    copy_query(*base_);
                }
            } else {
                // 5. Otherwise, set state to path state, and decrease pointer by 1.
                mark_path_start();
                state_ = State::path;
                buffer_start_ = position();
                --pointer_;
            }
            break;

        case State::file_slash:
            // 1. If c is U+002F (/) or U+005C (\), then set state to file host state.
            if (c == '/' || c == '\\') {
                state_ = State::file_host;
                buffer_start_ = position() + 1;
            } else {
                // 2. Otherwise: if base is non-null and base's scheme is "file", then: set
                //    url's host to base's host; if the code point substring from pointer to
                //    the end of input does not start with a Windows drive letter and base's
                //    path[0] is a normalized Windows drive letter, then append base's
                //    path[0] to url's path.
                if (base_ && base_->scheme_kind_ == SchemeKind::file) {
                    out_.append(base_->hostname());
                    finish_host(base_->host_kind_);
                    mark_path_start();
                    const std::string_view base_path = base_->pathname();
                    const std::string_view first = base_path.substr(1, 2);
                    if (!starts_with_windows_drive_letter(input_.substr(position())) &&
                        base_path.size() >= 3 && is_normalized_windows_drive_letter(first) &&
                        (base_path.size() == 3 || base_path[3] == '/')) {
                        out_ += '/';
                        out_.append(first);
                    }
                }
                // Set state to path state, and decrease pointer by 1.
                mark_path_start();
                state_ = State::path;
                buffer_start_ = position();
                --pointer_;
            }
            break;

        case State::file_host:
            // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023
            //    (#), then decrease pointer by 1 and then:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer_;
                if (!state_override_ && is_windows_drive_letter(input_.substr(
                                            buffer_start_, position() + 1 - buffer_start_))) {
                    // 1. If state override is not given and buffer is a Windows drive letter,
                    //    file-invalid-Windows-drive-letter-host validation error, set state to
                    //    path state. (buffer is not reset here and instead used in the path
                    //    state.)
                    mark_path_start();
                    state_ = State::path;
                } else if (position() + 1 == buffer_start_) {
                    // 2. Otherwise, if buffer is the empty string, then: set url's host to the
                    //    empty string; if state override is given, then return; set state to
                    //    path start state.
                    finish_host(HostKind::empty);
                    if (state_override_) return finish();
                    state_ = State::path_start;
                } else {
                    // 3. Otherwise, run these steps: let host be the result of host parsing
                    //    buffer with url is not special; if host is failure, then return
                    //    failure; if host is "localhost", then set host to the empty string;
                    //    set url's host to host; if state override is given, then return; set
                    //    buffer to the empty string and state to path start state.
                    const auto kind = parse_host(
                        input_.substr(buffer_start_, position() + 1 - buffer_start_), false, out_);
                    if (!kind) return std::nullopt;
                    if (std::string_view(out_).substr(host_start_) == "localhost") {
                        out_.resize(host_start_);
                        finish_host(HostKind::empty);
                    } else {
                        finish_host(*kind);
                    }
                    if (state_override_) return finish();
                    state_ = State::path_start;
                }
            }
            // 2. Otherwise, append c to buffer.
            break;

        case State::path_start:
            mark_path_start();
            if (special()) {
                // 1. If url is special, then: set state to path state; if c is neither
                //    U+002F (/) nor U+005C (\), then decrease pointer by 1.
                state_ = State::path;
                if (c == '/' || c == '\\') {
                    buffer_start_ = position() + 1;
                } else {
                    buffer_start_ = position();
                    --pointer_;
                }
            } else if (!state_override_ && c == '?') {
                // 2. Otherwise, if state override is not given and c is U+003F (?), set url's
                //    query to the empty string and state to query state.
                begin_query();
                state_ = State::query;
            } else if (!state_override_ && c == '#') {
                // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's
                //    fragment to the empty string and state to fragment state.
                begin_fragment();
                state_ = State::fragment;
            } else if (c != eof) {
                // 4. Otherwise, if c is not the EOF code point: set state to path state; if c
                //    is not U+002F (/), then decrease pointer by 1.
                state_ = State::path;
                if (c == '/') {
                    buffer_start_ = position() + 1;
                } else {
                    buffer_start_ = position();
                    --pointer_;
                }
            } else if (state_override_ && host_kind_ == HostKind::none) {
                // 5. Otherwise, if state override is given and url's host is null, append the
                //    empty string to url's path.
                out_ += '/';
            }
            break;

        case State::path:
            // (A run of code points that step 2 appends to buffer is taken at once; it also
            // stops at '?' and '#', which end the segment only without a state override.)
            c = skip_to(with_backslash(stops_path));
            // 1. If one of the following is true: c is the EOF code point or U+002F (/); url
            //    is special and c is U+005C (\); state override is not given and c is U+003F
            //    (?) or U+0023 (#); then:
            if (c == eof || is_slash(c) || (!state_override_ && (c == '?' || c == '#'))) {
                append_path_segment(buffer(), c);
                // 5. Set buffer to the empty string.
                buffer_start_ = position() + 1;
                // 6. If c is U+003F (?), then set url's query to the empty string and state
                //    to query state.
                if (c == '?') {
                    begin_query();
                    state_ = State::query;
                }
                // 7. If c is U+0023 (#), then set url's fragment to the empty string and
                //    state to fragment state.
                if (c == '#') {
                    begin_fragment();
                    state_ = State::fragment;
                }
            }
            // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set and
            //    append the result to buffer (when the segment is complete).
            break;

        case State::opaque_path:
            if (c == '?' || c == '#') {
                // Trailing spaces of an opaque path are dropped, as they would be at the end
                // of the input, so that the serialization parses back to the same URL.
                while (out_.size() > path_start() && out_.back() == ' ')
                    out_.pop_back();
                // 1. If c is U+003F (?), then set url's query to the empty string and state
                //    to query state.
                // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty
                //    string and state to fragment state.
                if (c == '?') {
                    begin_query();
                    state_ = State::query;
                } else {
                    begin_fragment();
                    state_ = State::fragment;
                }
            } else if (c != eof) {
                // 3. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using
                //    the C0 control percent-encode set and append the result to url's path.
                //    (The whole run up to '?' or '#' at once, so that multi-byte sequences
                //    are read whole.)
                std::size_t end = input_.find_first_of("?#", position());
                if (end == std::string_view::npos) end = input_.size();
                percent_encode(out_, input_.substr(position(), end - position()),
                               EncodeSet::c0_control);
                pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
            }
            break;

        case State::query:
            // 2. If one of the following is true: state override is not given and c is U+0023
            //    (#); c is the EOF code point; then: let queryPercentEncodeSet be the
            //    special-query percent-encode set if url is special; otherwise the query
            //    percent-encode set; percent-encode buffer and append it to url's query; if
            //    c is U+0023 (#), then set url's fragment to the empty string and state to
            //    fragment state.
            // 3. Otherwise, if c is not the EOF code point: append c to buffer.
            if (!state_override_ && c == '#') {
                begin_fragment();
                state_ = State::fragment;
            } else if (c != eof) {
                std::size_t end =
                    state_override_ ? std::string_view::npos : input_.find('#', position());
                if (end == std::string_view::npos) end = input_.size();
                percent_encode(out_, input_.substr(position(), end - position()),
                               special() ? EncodeSet::special_query : EncodeSet::query);
                pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
            }
            break;

        case State::fragment:
            // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment
            //    percent-encode set and append the result to url's fragment.
            if (c != eof) {
                percent_encode(out_, input_.substr(position()), EncodeSet::fragment);
                pointer_ = static_cast<std::ptrdiff_t>(input_.size()) - 1;
            }
            break;
        }

        if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
        ++pointer_;
    }
    return finish();
}

// The URL record as the state override finds it: the components before the one the state
// writes are url's, and the state starts at the beginning of the input.
// NOTE: A component the state appends to starts empty: the URL and URL Pattern Standards
// empty the path, or set the query or fragment to the empty string, before they run the
// parser with these states. The components after it are url's again once the state is done
// (keep_rest_of_url). A URL with an opaque path gets no host, and one without a host no
// port: the setters return before they run the parser on those (and on a URL that cannot
// have a port, https://url.spec.whatwg.org/#cannot-have-a-username-password-port, which
// the URL Pattern Standard's callers do run it on).
bool Parser::begin_override() {
    const Url& url = *url_;
    const std::string_view href = url.href_;
    scheme_kind_ = url.scheme_kind_;
    scheme_end_ = url.scheme_end_;
    username_end_ = url.username_end_;
    host_start_ = url.host_start_;
    host_end_ = url.host_end_;
    host_kind_ = url.host_kind_;
    port_ = url.port_;
    opaque_path_ = url.opaque_path_;
    // Where the path starts in href, before the "/." that a path starting with "//" gets
    // in a URL without a host.
    const std::size_t path_at =
        url.has_host() || url.opaque_path_ ? url.path_start_ : url.scheme_end_ + 1;
    const std::size_t query_at = url.query_start_ != Url::npos      ? url.query_start_
                                 : url.fragment_start_ != Url::npos ? url.fragment_start_
                                                                    : href.size();
    const std::size_t fragment_at =
        url.fragment_start_ != Url::npos ? url.fragment_start_ : href.size();
    switch (*state_override_) {
    case StateOverride::hostname:
        if (url.opaque_path_) return false;
        if (url.has_host()) {
            out_.assign(href.substr(0, url.host_start_));
        } else {
            out_.assign(href.substr(0, url.scheme_end_ + 1));
            out_ += "//";
            username_end_ = host_start_ = out_.size();
        }
        host_end_ = host_start_;
        state_ = State::host;
        break;
    case StateOverride::port:
        if (!url.has_host()) return false;
        out_.assign(href.substr(0, url.host_end_));
        port_.reset();
        state_ = State::port;
        break;
    case StateOverride::path_start:
        out_.assign(href.substr(0, path_at));
        opaque_path_ = false;
        state_ = State::path_start;
        break;
    case StateOverride::opaque_path:
        out_.assign(href.substr(0, path_at));
        mark_path_start();
        opaque_path_ = true;
        state_ = State::opaque_path;
        break;
    case StateOverride::query:
        out_.assign(href.substr(0, query_at));
        path_start_ = url.path_start_;
        begin_query();
        state_ = State::query;
        break;
    case StateOverride::fragment:
        out_.assign(href.substr(0, fragment_at));
        path_start_ = url.path_start_;
        if (url.query_start_ != Url::npos) query_start_ = url.query_start_;
        begin_fragment();
        state_ = State::fragment;
        break;
    }
    return true;
}

// Appends the components of url that come after those the state override wrote: after
// the host its port (kept by the hostname state), after the port its path, after the path
// its query, after the query its fragment.
void Parser::keep_rest_of_url() {
    const Url& url = *url_;
    std::size_t from = url.href_.size();
    if (!fragment_start_ && url.fragment_start_ != Url::npos) from = url.fragment_start_;
    if (!fragment_start_ && !query_start_ && url.query_start_ != Url::npos) from = url.query_start_;
    if (!path_start_) from = url.path_start_;
    if (*state_override_ == StateOverride::hostname && url.has_host()) from = url.host_end_;
    const std::size_t at = out_.size();
    const auto moved = [&](std::uint32_t offset) -> std::optional<std::size_t> {
        if (offset == Url::npos || offset < from) return std::nullopt;
        return offset - from + at;
    };
    if (!path_start_) path_start_ = moved(url.path_start_);
    if (!query_start_) query_start_ = moved(url.query_start_);
    if (!fragment_start_) fragment_start_ = moved(url.fragment_start_);
    out_.append(url.href_, from);
}

std::optional<Url> Parser::finish() {
    if (state_override_) keep_rest_of_url();
    mark_path_start();
    // https://url.spec.whatwg.org/#concept-url-serializer step 3: "If url's host is null,
    // url does not have an opaque path, url's path's size is greater than 1, and url's
    // path[0] is the empty string, then append U+002F (/) followed by U+002E (.) to output."
    std::size_t path_start = *path_start_;
    if (host_kind_ == HostKind::none && !opaque_path_ &&
        std::string_view(out_).substr(path_start).starts_with("//")) {
        out_.insert(path_start, "/.");
        path_start += 2;
        if (query_start_) *query_start_ += 2;
        if (fragment_start_) *fragment_start_ += 2;
    }
    // The record keeps 32-bit offsets.
    if (out_.size() >= Url::npos) return std::nullopt;

    Url url;
    url.scheme_end_ = static_cast<std::uint32_t>(scheme_end_);
    url.username_end_ = static_cast<std::uint32_t>(username_end_);
    url.host_start_ = static_cast<std::uint32_t>(host_start_);
    url.host_end_ = static_cast<std::uint32_t>(host_end_);
    url.path_start_ = static_cast<std::uint32_t>(path_start);
    url.query_start_ = query_start_ ? static_cast<std::uint32_t>(*query_start_) : Url::npos;
    url.fragment_start_ =
        fragment_start_ ? static_cast<std::uint32_t>(*fragment_start_) : Url::npos;
    url.port_ = port_;
    url.scheme_kind_ = scheme_kind_;
    url.host_kind_ = host_kind_;
    url.opaque_path_ = opaque_path_;
    url.href_ = std::move(out_);
    return url;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
    return Parser(input, base).run();
}

std::optional<Url> Url::parse(std::string_view input, const Url& url,
                              StateOverride state_override) {
    return Parser(input, url, state_override).run();
}

std::string_view Url::protocol() const noexcept {
    return std::string_view(href_).substr(0, scheme_end_ + 1);
}

std::string_view Url::scheme() const noexcept {
    return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const noexcept {
    if (!has_host()) return {};
    return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - (scheme_end_ + 3));
}

std::string_view Url::password() const noexcept {
    if (username_end_ >= host_start_ || href_[username_end_] != ':') return {};
    return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

bool Url::has_credentials() const noexcept {
    return has_host() && host_start_ > scheme_end_ + 3;
}

std::string_view Url::hostname() const noexcept {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::host() const noexcept {
    if (!has_host()) return {};
    const std::uint32_t end = port_ ? path_start_ : host_end_;
    return std::string_view(href_).substr(host_start_, end - host_start_);
}

std::string_view Url::port() const noexcept {
    if (!port_) return {};
    return std::string_view(href_).substr(host_end_ + 1, path_start_ - (host_end_ + 1));
}

std::string_view Url::pathname() const noexcept {
    const std::uint32_t end = query_start_ != npos      ? query_start_
                              : fragment_start_ != npos ? fragment_start_
                                                        : static_cast<std::uint32_t>(href_.size());
    return std::string_view(href_).substr(path_start_, end - path_start_);
}

std::optional<std::string_view> Url::query() const noexcept {
    if (query_start_ == npos) return std::nullopt;
    const std::uint32_t end =
        fragment_start_ != npos ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
    return std::string_view(href_).substr(query_start_ + 1, end - (query_start_ + 1));
}

std::optional<std::string_view> Url::fragment() const noexcept {
    if (fragment_start_ == npos) return std::nullopt;
    return std::string_view(href_).substr(fragment_start_ + 1);
}

std::string_view Url::search() const noexcept {
    // "If this's URL's query is either null or the empty string, then return the empty
    // string. Return U+003F (?), followed by this's URL's query."
    const auto q = query();
    if (!q || q->empty()) return {};
    return std::string_view(href_).substr(query_start_, q->size() + 1);
}

std::string_view Url::hash() const noexcept {
    const auto f = fragment();
    if (!f || f->empty()) return {};
    return std::string_view(href_).substr(fragment_start_);
}

namespace {

// A tuple origin, as views into the URL it came from.
struct TupleOrigin {
    std::string_view scheme;
    std::string_view host;
    std::optional<std::uint16_t> port;
};

// https://url.spec.whatwg.org/#concept-url-origin, without allocating except for the inner
// URL of a blob URL, which `inner` keeps alive.
std::optional<TupleOrigin> tuple_origin(const Url& url, std::optional<Url>& inner) {
    switch (url.scheme_kind()) {
    case SchemeKind::ftp:
    case SchemeKind::http:
    case SchemeKind::https:
    case SchemeKind::ws:
    case SchemeKind::wss:
        // Return the tuple origin (url's scheme, url's host, url's port, null).
        return TupleOrigin{url.scheme(), url.hostname(), url.port_number()};
    case SchemeKind::file:
        // "Unfortunate as it is, this is left as an exercise to the reader. When in doubt,
        // return a new opaque origin."
        return std::nullopt;
    case SchemeKind::other:
        break;
    }
    if (url.scheme() != "blob") return std::nullopt;
    // "blob": 2. Let pathURL be the result of parsing the result of URL path serializing
    // url. 3. If pathURL is failure, then return a new opaque origin. 4. If pathURL's
    // scheme is "http", "https", or "file", then return pathURL's origin. 5. Return a new
    // opaque origin.
    inner = Url::parse(url.pathname());
    if (!inner) return std::nullopt;
    const SchemeKind kind = inner->scheme_kind();
    if (kind != SchemeKind::http && kind != SchemeKind::https) return std::nullopt;
    return TupleOrigin{inner->scheme(), inner->hostname(), inner->port_number()};
}

} // namespace

Origin Url::origin() const {
    std::optional<Url> inner;
    const auto tuple = tuple_origin(*this, inner);
    Origin origin;
    if (!tuple) return origin;
    // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
    origin.opaque_ = false;
    origin.text_.reserve(tuple->scheme.size() + 3 + tuple->host.size() + 6);
    origin.text_.append(tuple->scheme);
    origin.scheme_end_ = static_cast<std::uint32_t>(origin.text_.size());
    origin.text_ += "://";
    origin.text_.append(tuple->host);
    origin.host_end_ = static_cast<std::uint32_t>(origin.text_.size());
    if (tuple->port) {
        origin.text_ += ':';
        append_decimal(origin.text_, *tuple->port);
    }
    origin.port_ = tuple->port;
    return origin;
}

bool Url::same_origin(const Url& other) const {
    std::optional<Url> inner_a;
    std::optional<Url> inner_b;
    const auto a = tuple_origin(*this, inner_a);
    if (!a) return false;
    const auto b = tuple_origin(other, inner_b);
    return b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

std::string_view Origin::scheme() const noexcept {
    if (opaque_) return {};
    return std::string_view(text_).substr(0, scheme_end_);
}

std::string_view Origin::host() const noexcept {
    if (opaque_) return {};
    return std::string_view(text_).substr(scheme_end_ + 3, host_end_ - (scheme_end_ + 3));
}

} // namespace vlm::url
