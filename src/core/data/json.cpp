/*
 * Parses JSON with simdjson behind small handles, and builds JSON text by appending to a string.
 * Document::load and Document::parse fill the parser held in Impl and return the root Value;
 * Value, Array, Object and Field carry a position in that parser and turn it back into a simdjson
 * type at each use, so they hold good only until the parser parses again or is destroyed. Errors
 * are returned as values: a getter gives the reason, and the levels around it put a member name or
 * an index in front of the path. When simdjson rejects a string or number, Locator walks the text
 * again to find which one. Writer keeps track of nesting and commas and leaves escaping to the
 * append functions.
 */
#include "core/data/json.hpp"

#include "core/data/files.hpp"
#include "core/data/text.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace vlm::json {
namespace dom = simdjson::dom;

namespace {

// Value::Raw mirrors simdjson's tape reference (document pointer, tape index),
// which is all that its DOM element, array, object and their iterators hold.
template <class T>
T to_dom(Value::Raw raw) {
    // The check covers size and copyability only; the order of the two members in Value::Raw has
    // to match simdjson's as well.
    static_assert(sizeof(T) == sizeof(Value::Raw) && std::is_trivially_copyable_v<T>);
    return std::bit_cast<T>(raw);
}
// The inverse of to_dom. A Raw does not record which type it came from, so the code that converts
// it back must name the same T.
template <class T>
Value::Raw to_raw(const T& value) {
    static_assert(sizeof(T) == sizeof(Value::Raw) && std::is_trivially_copyable_v<T>);
    return std::bit_cast<Value::Raw>(value);
}

// The path starts empty; in_member and in_element fill it from the inside out as the error is
// handed upward.
Error failure(std::string_view reason) {
    return Error{{}, std::string(reason)};
}

template <class T>
std::unexpected<Error> fail(std::string_view reason) {
    return std::unexpected(failure(reason));
}

// A constant because get_nullable_int64 compares an error's reason with it to tell a wrong kind
// from a number out of range.
constexpr std::string_view kind_reason_integer = "expected an integer";
constexpr std::string_view out_of_range = "out of range";

// Reads an integer of type T, exactly: no fraction, no exponent, in range.
template <class T>
Result<T> get_integer(dom::element element) {
    // The parser has already sorted numbers by how they are written: 1.0 and 1e3 are doubles, so
    // they end in the default branch although their values are whole.
    switch (element.type()) {
    case dom::element_type::INT64: {
        // value_unsafe skips the error check, which the switch on the type has already made.
        const std::int64_t v = element.get_int64().value_unsafe();
        if constexpr (std::is_signed_v<T>) {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
                return fail<T>(out_of_range);
            }
        } else {
            // The sign is tested before the cast: as a std::uint64_t, -1 would become
            // 18446744073709551615 and pass as in range.
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
                return fail<T>(out_of_range);
            }
        }
        return static_cast<T>(v);
    }
    case dom::element_type::UINT64: {
        // simdjson uses this type only above INT64_MAX.
        const std::uint64_t v = element.get_uint64().value_unsafe();
        // Values here lie above INT64_MAX, so for the four types used below only std::uint64_t can
        // hold them; the others end as out of range.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return fail<T>(out_of_range);
        }
        return static_cast<T>(v);
    }
    default:
        return fail<T>(kind_reason_integer);
    }
}

} // namespace

// ---- Error ----

Error Error::in_member(std::string_view name) && {
    // An index follows the name directly, a member after a dot: a path "[2]" becomes "b[2]" in
    // member b, then "a.b[2]" in member a.
    std::string prefixed(name);
    if (!path.empty()) {
        if (path.front() != '[') prefixed.push_back('.');
        prefixed.append(path);
    }
    path = std::move(prefixed);
    return std::move(*this);
}

// Works like in_member with the index in brackets: a path "name" in element 0 becomes "[0].name".
Error Error::in_element(std::size_t index) && {
    std::string prefixed = "[";
    prefixed.append(std::to_string(index)).push_back(']');
    if (!path.empty()) {
        if (path.front() != '[') prefixed.push_back('.');
        prefixed.append(path);
    }
    path = std::move(prefixed);
    return std::move(*this);
}

std::string Error::text() const {
    // An error at the root value has no path, so its reason stands alone without a colon.
    return path.empty() ? reason : path + ": " + reason;
}

// ---- Value ----

Kind Value::kind() const {
    switch (to_dom<dom::element>(raw_).type()) {
    case dom::element_type::ARRAY:
        return Kind::array;
    case dom::element_type::OBJECT:
        return Kind::object;
    // Both integer types of the parser count as one kind; whether a value fits is decided by the
    // getter that is called.
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
        return Kind::integer;
    case dom::element_type::DOUBLE:
        return Kind::number;
    case dom::element_type::STRING:
        return Kind::string;
    case dom::element_type::BOOL:
        return Kind::boolean;
    case dom::element_type::NULL_VALUE:
        break;
    }
    return Kind::null;
}

Result<bool> Value::get_bool() const {
    auto r = to_dom<dom::element>(raw_).get_bool();
    if (r.error()) return fail<bool>("expected a boolean");
    return r.value_unsafe();
}

// The view shows the string with its escapes decoded. It points into the parser's own storage, so
// copy it if it must outlive the next parse.
Result<std::string_view> Value::get_string() const {
    auto r = to_dom<dom::element>(raw_).get_string();
    if (r.error()) return fail<std::string_view>("expected a string");
    return r.value_unsafe();
}

// All four integer getters go through get_integer, so they share its exactness rule and its two
// error reasons.
Result<std::int64_t> Value::get_int64() const {
    return get_integer<std::int64_t>(to_dom<dom::element>(raw_));
}
Result<std::uint64_t> Value::get_uint64() const {
    return get_integer<std::uint64_t>(to_dom<dom::element>(raw_));
}
Result<std::int32_t> Value::get_int32() const {
    return get_integer<std::int32_t>(to_dom<dom::element>(raw_));
}
Result<std::uint32_t> Value::get_uint32() const {
    return get_integer<std::uint32_t>(to_dom<dom::element>(raw_));
}

Result<Array> Value::get_array() const {
    auto r = to_dom<dom::element>(raw_).get_array();
    if (r.error()) return fail<Array>("expected an array");
    return Array(to_raw(r.value_unsafe()));
}

Result<Object> Value::get_object() const {
    auto r = to_dom<dom::element>(raw_).get_object();
    if (r.error()) return fail<Object>("expected an object");
    return Object(to_raw(r.value_unsafe()));
}

// ---- Array ----

template <>
Value detail::ElementIterator<Value>::operator*() const {
    return Value(to_raw(*to_dom<dom::array::iterator>(raw_)));
}

// The position after `raw`, a position of the parser's iterator type It.
template <class It>
Value::Raw next(Value::Raw raw) {
    auto it = to_dom<It>(raw);
    // The parser's iterator steps over a nested array or object as a whole, so iteration stays on
    // one level.
    ++it;
    return to_raw(it);
}

template <>
detail::ElementIterator<Value>& detail::ElementIterator<Value>::operator++() {
    raw_ = next<dom::array::iterator>(raw_);
    return *this;
}

Array::iterator Array::begin() const {
    return iterator(to_raw(to_dom<dom::array>(raw_).begin()));
}
Array::iterator Array::end() const {
    return iterator(to_raw(to_dom<dom::array>(raw_).end()));
}

std::size_t Array::size() const {
    // The parser's count saturates at 0xFFFFFF elements.
    const std::size_t count = to_dom<dom::array>(raw_).size();
    // Below the cap the stored count is exact. At the cap (16777215) it may stand for a larger
    // number, so the elements are counted one by one, which takes time in proportion to the array.
    if (count < 0xFFFFFF) return count;
    std::size_t exact = 0;
    for (auto it = begin(), stop = end(); it != stop; ++it)
        ++exact;
    return exact;
}

// ---- Object ----

template <>
Member detail::ElementIterator<Member>::operator*() const {
    auto it = to_dom<dom::object::iterator>(raw_);
    return Member{it.key(), Value(to_raw(it.value()))};
}

template <>
detail::ElementIterator<Member>& detail::ElementIterator<Member>::operator++() {
    raw_ = next<dom::object::iterator>(raw_);
    return *this;
}

Object::iterator Object::begin() const {
    return iterator(to_raw(to_dom<dom::object>(raw_).begin()));
}
Object::iterator Object::end() const {
    return iterator(to_raw(to_dom<dom::object>(raw_).end()));
}

// Fills all the fields in one pass over the object, whatever the order of its members. `fields`
// needs at least as many entries as `names`. Members not asked for are ignored: for the names id
// and name, {"id":1,"x":2,"id":3} leaves id as duplicate and name as absent.
void Object::find_into(std::span<const std::string_view> names, std::span<Field> fields) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The null Raw is a placeholder that must not be converted to a simdjson type;
        // Field::value checks the state before it hands out the value.
        fields[i] = Field(names[i], Field::State::absent, Value(Value::Raw{nullptr, 0}));
    }
    const auto object = to_dom<dom::object>(raw_);
    for (auto it = object.begin(), stop = object.end(); it != stop; ++it) {
        const std::string_view key = it.key();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (key != names[i]) continue;
            Field& field = fields[i];
            if (field.state() == Field::State::absent) {
                field = Field(names[i], Field::State::present, Value(to_raw(it.value())));
            } else {
                // Neither value is kept, so a caller cannot pick one by accident. A third
                // occurrence lands here too, as the state is no longer absent.
                field = Field(names[i], Field::State::duplicate, Value(Value::Raw{nullptr, 0}));
            }
            // A key goes to the first equal name only, so the names have to differ: the field of a
            // repeated one would stay absent.
            break;
        }
    }
}

// ---- Field ----

template <class T>
Result<T> Field::wrap(Result<T> result) const {
    // The getters of Value know nothing of the member they read, so its name is added here:
    // "expected a string" becomes "id: expected a string" as text.
    if (!result) return std::unexpected(std::move(result.error()).in_member(name_));
    return result;
}

// Turns the state into a value or an error that already carries the member's name, such as "id:
// missing".
Result<Value> Field::value() const {
    switch (state_) {
    case State::present:
        return value_;
    case State::duplicate:
        return std::unexpected(failure("given twice").in_member(name_));
    case State::absent:
        break;
    }
    return std::unexpected(failure("missing").in_member(name_));
}

// An error from value() is passed on as it is because it already has the name; sending it through
// wrap too would give the path "id.id". Only errors of the inner getter are wrapped.
#define VLM_FIELD_GETTER(type, getter)                                                             \
    Result<type> Field::getter() const {                                                           \
        auto v = value();                                                                          \
        if (!v) return std::unexpected(std::move(v.error()));                                      \
        return wrap(v->getter());                                                                  \
    }

VLM_FIELD_GETTER(bool, get_bool)
VLM_FIELD_GETTER(std::string_view, get_string)
VLM_FIELD_GETTER(std::int64_t, get_int64)
VLM_FIELD_GETTER(std::uint64_t, get_uint64)
VLM_FIELD_GETTER(std::int32_t, get_int32)
VLM_FIELD_GETTER(std::uint32_t, get_uint32)
VLM_FIELD_GETTER(Array, get_array)
VLM_FIELD_GETTER(Object, get_object)

#undef VLM_FIELD_GETTER

Result<std::optional<std::int64_t>> Field::get_nullable_int64() const {
    // An absent member and an explicit null give the same empty result. A member given twice is
    // still an error, raised by value().
    if (state_ == State::absent) return std::optional<std::int64_t>();
    auto v = value();
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->is_null()) return std::optional<std::int64_t>();
    auto n = v->get_int64();
    if (!n) {
        // Only the wrong-kind reason is reworded to mention null; "out of range" stays as it is.
        if (n.error().reason == kind_reason_integer) {
            return std::unexpected(failure("expected an integer or null").in_member(name_));
        }
        return std::unexpected(std::move(n.error()).in_member(name_));
    }
    return std::optional<std::int64_t>(*n);
}

// ---- Document ----

struct Document::Impl {
    // Owns the storage that all handles point into. Parsing again overwrites it, which ends the
    // life of the earlier handles.
    dom::parser parser;
    // Kept between loads, so that a later file can be read into the same buffer.
    ByteBuffer file;
    std::size_t text_size = 0;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
// Defaulted here rather than in the class, because destroying the Impl needs its complete type.
Document::~Document() = default;
// A move passes on the pointer and leaves the Impl where it is, so handles taken before the move
// still point to the right parser. The Document moved from has no Impl and can only be destroyed
// or assigned to.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

namespace {

// simdjson says only that some string or number could not be read. This walks
// the text again to say which one, and why: a string with a lone surrogate
// escape (the well-formed JSON.stringify writes one for a lone UTF-16 half), or
// a number beyond what the reader holds. Nothing when the text is faulty in
// another way first; the parser's own message then stands.
class Locator {
  public:
    explicit Locator(std::string_view text) : text_(text) {}

    std::optional<Error> run() {
        skip_space();
        auto found = value(0);
        // Fine and GiveUp both end as nothing, so the caller falls back on the parser's message.
        if (found.index() == 1) return std::get<1>(std::move(found));
        return std::nullopt;
    }

  private:
    // The order of the alternatives matters, since the code tests index(): 0 is Fine, 1 an Error
    // with its path so far, 2 GiveUp.
    struct Fine {};
    struct GiveUp {};
    using Outcome = std::variant<Fine, Error, GiveUp>;

    static constexpr std::size_t max_shown = 200;
    // Bounds the recursion of value, array and object, so that a long run of opening brackets
    // cannot exhaust the stack.
    static constexpr int max_depth = 1024;

    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    Outcome value(int depth) {
        // Past this check there is a character at pos_, which the branches below rely on.
        if (depth > max_depth || pos_ >= text_.size()) return GiveUp{};
        switch (text_[pos_]) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"': {
            std::string shown;
            std::optional<Error> bad;
            if (!string(shown, bad)) return GiveUp{};
            if (bad) return std::move(*bad);
            return Fine{};
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            // Any other character is tried as a number; one that cannot start a number yields no
            // digits and gives up.
            return number();
        }
    }

    Outcome literal(std::string_view word) {
        // At the end of the text substr is shorter than the word, so a word cut off there compares
        // unequal.
        if (text_.substr(pos_, word.size()) != word) return GiveUp{};
        pos_ += word.size();
        return Fine{};
    }

    Outcome array(int depth) {
        ++pos_;
        skip_space();
        if (at(']')) {
            ++pos_;
            return Fine{};
        }
        for (std::size_t index = 0;; ++index) {
            skip_space();
            auto found = value(depth);
            // Each level adds its own step while the error passes outward, which builds the full
            // path without a separate stack.
            if (found.index() == 1) return std::get<1>(std::move(found)).in_element(index);
            if (found.index() == 2) return found;
            skip_space();
            if (at(']')) {
                ++pos_;
                return Fine{};
            }
            if (!at(',')) return GiveUp{};
            // A value must follow the comma: for "[1,]" the next round tries the closing bracket
            // as a number and gives up.
            ++pos_;
        }
    }

    Outcome object(int depth) {
        ++pos_;
        skip_space();
        if (at('}')) {
            ++pos_;
            return Fine{};
        }
        while (true) {
            skip_space();
            if (!at('"')) return GiveUp{};
            std::string key;
            std::optional<Error> bad;
            if (!string(key, bad)) return GiveUp{};
            // The path then ends at the object that holds the member, since the name itself is at
            // fault and is quoted in the reason.
            if (bad) return failure("member name " + bad->reason);
            skip_space();
            if (!at(':')) return GiveUp{};
            ++pos_;
            skip_space();
            auto found = value(depth);
            // The name in the path is the text between the quotes, with escapes not decoded and
            // long names cut.
            if (found.index() == 1) return std::get<1>(std::move(found)).in_member(key);
            if (found.index() == 2) return found;
            skip_space();
            if (at('}')) {
                ++pos_;
                return Fine{};
            }
            if (!at(',')) return GiveUp{};
            ++pos_;
        }
    }

    std::optional<unsigned> hex4(std::size_t from) const {
        if (from + 4 > text_.size()) return std::nullopt;
        unsigned v = 0;
        auto r = std::from_chars(text_.data() + from, text_.data() + from + 4, v, 16);
        // from_chars stops at the first character that is not a hex digit and still reports
        // success: for "00g1" it stops after two, so the end has to be compared as well.
        if (r.ec != std::errc() || r.ptr != text_.data() + from + 4) return std::nullopt;
        return v;
    }

    // Reads the string at pos_ into `shown`, as written between its quotes
    // (escapes as they stand, at most max_shown bytes), and sets `bad` when it
    // holds a lone surrogate. False when the string is not JSON at all.
    bool string(std::string& shown, std::optional<Error>& bad) {
        const std::size_t start = ++pos_;
        std::string lone; // the first lone surrogate's escape
        while (pos_ < text_.size() && text_[pos_] != '"') {
            const char c = text_[pos_];
            // Without the cast, bytes of 0x80 and above would be negative where char is signed and
            // would be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= text_.size()) return false;
            if (text_[pos_ + 1] != 'u') {
                if (std::string_view("\"\\/bfnrt").find(text_[pos_ + 1]) == std::string_view::npos)
                    return false;
                // Both characters are passed at once, so an escaped quotation mark does not end
                // the string.
                pos_ += 2;
                continue;
            }
            auto unit = hex4(pos_ + 2);
            if (!unit) return false;
            if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(pos_ + 6, 2) == "\\u") {
                auto low = hex4(pos_ + 8);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    pos_ += 12; // a pair
                    continue;
                }
            }
            // Reached by a high half without its partner and by a low half on its own. Only the
            // first is kept for the message.
            if (*unit >= 0xD800 && *unit <= 0xDFFF && lone.empty()) {
                lone = "\\u";
                for (char h : text_.substr(pos_ + 2, 4))
                    lone.push_back(h >= 'A' && h <= 'F' ? static_cast<char>(h - 'A' + 'a') : h);
            }
            pos_ += 6;
        }
        if (pos_ >= text_.size()) return false;
        const std::string_view written = text_.substr(start, pos_ - start);
        std::size_t keep = std::min(written.size(), max_shown);
        // If byte 200 is the last of a three-byte character that starts at 198, `keep` goes back
        // to 198 and the whole character is left out.
        while (keep < written.size() && keep > 0 && (written[keep] & 0xC0) == 0x80)
            --keep; // not inside a character
        shown.assign(written.substr(0, keep));
        if (keep < written.size()) shown.append("\u2026"); // an ellipsis
        if (!lone.empty()) bad = failure("\"" + shown + "\" holds a lone surrogate (" + lone + ")");
        ++pos_;
        return true;
    }

    // A JSON number: an integer must fit 64 bits, any other number a double.
    // Tiny numbers read as zero and are fine.
    Outcome number() {
        const std::size_t start = pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            return pos_ - from;
        };
        const bool negative = at('-');
        if (negative) ++pos_;
        const std::size_t int_start = pos_;
        const std::size_t int_digits = digits();
        // Rejects a missing integer part and leading zeros such as 01. The digit count is tested
        // first, so text_[int_start] is read only when it exists.
        if (int_digits == 0 || (text_[int_start] == '0' && int_digits > 1)) return GiveUp{};
        bool integer = true;
        if (at('.')) {
            ++pos_;
            if (digits() == 0) return GiveUp{};
            integer = false;
        }
        long long exponent = 0;
        if (at('e') || at('E')) {
            ++pos_;
            bool minus = at('-');
            if (at('+') || at('-')) ++pos_;
            const std::size_t exp_start = pos_;
            if (digits() == 0) return GiveUp{};
            // Beyond a few thousand, any exponent means the same here.
            const auto exp_text =
                text_.substr(exp_start, std::min<std::size_t>(pos_ - exp_start, 6));
            std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
            if (minus) exponent = -exponent;
            integer = false;
        }
        const std::string_view whole = text_.substr(start, pos_ - start);
        if (integer) {
            std::uint64_t magnitude = 0;
            // For an unsigned type from_chars takes no minus sign, so the sign is skipped and the
            // magnitude is held against a limit that depends on it.
            auto r = std::from_chars(whole.data() + (negative ? 1 : 0), whole.data() + whole.size(),
                                     magnitude);
            // Negative integers reach down to -9223372036854775808, whose magnitude is 2^63;
            // positive ones go up to 18446744073709551615.
            const std::uint64_t limit =
                negative ? std::uint64_t{1} << 63 : std::numeric_limits<std::uint64_t>::max();
            if (r.ec != std::errc() || magnitude > limit) return failure(out_of_range);
            return Fine{};
        }
        double v = 0;
        auto r = std::from_chars(whole.data(), whole.data() + whole.size(), v);
        // from_chars reports overflow and underflow with the same code and leaves v unchanged, so
        // the two have to be told apart from the digits.
        if (r.ec == std::errc::result_out_of_range) {
            // Too large, or too small to be told from zero: only the first is lost.
            std::size_t significant = int_digits;
            for (std::size_t k = int_start; k < int_start + int_digits && text_[k] == '0'; ++k)
                --significant;
            // The sum is roughly the number of digits before the decimal point: 1e400 gives 1 +
            // 400 and is out of range, 1e-400 gives 1 - 400 and passes as zero.
            if (static_cast<long long>(significant) + exponent > 0) return failure(out_of_range);
        }
        return Fine{};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// `text` must be the very text that gave `result`, as Locator searches it for the fault.
Result<Value> parsed(simdjson::simdjson_result<dom::element> result, std::string_view text) {
    if (result.error()) {
        const auto code = result.error();
        // Only these codes can mean a single string or number that cannot be held; any other code
        // is reported as a syntax error at once.
        if (code == simdjson::STRING_ERROR || code == simdjson::NUMBER_ERROR ||
            code == simdjson::NUMBER_OUT_OF_RANGE) {
            if (auto found = Locator(text).run()) {
                // Marks well-formed text with a value the reader cannot hold, as opposed to the
                // syntax kind set below.
                found->kind = Error::Kind::content;
                return std::unexpected(std::move(*found));
            }
        }
        Error error = failure(std::string("not valid JSON: ") + simdjson::error_message(code));
        error.kind = Error::Kind::syntax;
        return std::unexpected(std::move(error));
    }
    return Value(to_raw(result.value_unsafe()));
}

} // namespace

std::size_t Document::text_size() const {
    return impl_->text_size;
}

Result<Value> Document::parse(std::string_view text) {
    impl_->text_size = text.size();
    // With true the parser may copy the text into a padded buffer of its own, so the caller's text
    // needs no slack after its end.
    return parsed(impl_->parser.parse(text.data(), text.size(), true), text);
}

std::expected<Value, LoadError> Document::load(const std::filesystem::path& file,
                                               std::size_t max_bytes) {
    // Cleared first, so that a failed read does not leave the length of an earlier document.
    impl_->text_size = 0;
    auto length = read_file(file, max_bytes, simdjson::SIMDJSON_PADDING, impl_->file);
    if (!length) {
        // Stays as it is for ReadFailure::Kind::unsuitable: a file that is too large or not a
        // regular one counts as invalid.
        LoadError::Kind kind = LoadError::Kind::invalid;
        if (length.error().kind == ReadFailure::Kind::missing) kind = LoadError::Kind::missing;
        if (length.error().kind == ReadFailure::Kind::failed) kind = LoadError::Kind::unreadable;
        if (length.error().kind == ReadFailure::Kind::resources) kind = LoadError::Kind::resources;
        return std::unexpected(LoadError{kind, std::move(length.error().text)});
    }
    impl_->text_size = *length;
    // False, since read_file has left the padding the parser needs and no copy is wanted.
    auto result = impl_->parser.parse(impl_->file.data.get(), *length, false);
    // Tested before parsed(), which would turn a shortage of memory into a syntax error and so
    // blame the file.
    if (result.error() == simdjson::MEMALLOC) {
        return std::unexpected(LoadError{LoadError::Kind::resources, "out of memory"});
    }
    auto value = parsed(result, std::string_view(impl_->file.data.get(), *length));
    // LoadError takes a single text, so path and reason are joined here, and content and syntax
    // faults both become invalid.
    if (!value) return std::unexpected(LoadError{LoadError::Kind::invalid, value.error().text()});
    return *value;
}

// ---- Writing ----

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Bytes that need an escape: the quotation mark, the backslash and U+0000..U+001F.
constexpr std::array<bool, 256> needs_escape = [] {
    // Serves the bytes handled singly; it has to name the same set as escape_mask, or the output
    // would depend on where a byte falls in the text.
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// For the 8 bytes of `word` (little-endian), a mask whose lowest set bit is the
// high bit of the first byte below 0x20 or equal to '"' or '\\'; zero when there is
// none. (Bit tricks from "Bit Twiddling Hacks": haszero / hasless. Bits above the
// lowest may be false positives; only the lowest is used.)
static_assert(std::endian::native == std::endian::little);
// Multiplying by `ones` repeats a byte value in all eight bytes; `highs` picks the top bit of
// each, which serves as that byte's flag.
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;
inline std::uint64_t escape_mask(std::uint64_t word) {
    // For 0x1F the subtraction wraps to 0xFF and sets the flag; for 'A' it gives 0x21 and does
    // not. `& ~word` clears the flag for bytes of 0x80 and above, so UTF-8 sequences pass.
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    // The xor has made a matching byte zero; taking 1 from zero sets its top bit, and `& ~quote`
    // drops bytes whose top bit was set before.
    const std::uint64_t has_quote = (quote - ones) & ~quote & highs;
    const std::uint64_t has_backslash = (backslash - ones) & ~backslash & highs;
    return below_space | has_quote | has_backslash;
}

// JSON's two-character escapes, by the character escaped; 0 where a character
// has none and is written \u00XX.
constexpr auto short_escapes = [] {
    // The table ends at 0x60 because the highest character with a short escape is the backslash,
    // 0x5C.
    std::array<char, 0x60> table{};
    for (auto [c, e] : {std::pair{'"', '"'},
                        {'\\', '\\'},
                        {'\b', 'b'},
                        {'\f', 'f'},
                        {'\n', 'n'},
                        {'\r', 'r'},
                        {'\t', 't'}})
        table[static_cast<unsigned char>(c)] = e;
    return table;
}();

// Returns the position after the escape. The caller must have room for 6 bytes at `w`.
char* put_escape(char* w, unsigned char c) {
    w[0] = '\\';
    if (c < short_escapes.size() && short_escapes[c]) {
        w[1] = short_escapes[c];
        return w + 2;
    }
    w[1] = 'u';
    w[2] = '0';
    w[3] = '0';
    w[4] = hex_digits[c >> 4];
    w[5] = hex_digits[c & 0xF];
    return w + 6;
}

// Escapes valid UTF-8 (copied through as it stands). Writes straight into the
// string's buffer: one escape takes at most 6 bytes.
void append_escaped_valid(std::string& out, std::string_view text) {
    // `text` must not point into `out`, since growing the string may move its buffer.
    const std::size_t old_size = out.size();
    const std::size_t bound = old_size + text.size() * 6;
    // At least doubling the capacity keeps many small appends cheap; reserving just the bound
    // could reallocate and copy the string on each call.
    if (bound > out.capacity()) out.reserve(std::max(bound, 2 * out.capacity()));
    // Keeps the old content and spares filling the new part with zeros first. The length the
    // lambda returns becomes the string's size, which cuts off the unused rest of the bound.
    out.resize_and_overwrite(bound, [&](char* buffer, std::size_t) {
        char* w = buffer + old_size;
        const char* p = text.data();
        const char* const end = p + text.size();
        // Eight bytes at a time: copy them all, then keep those before the first
        // byte that needs an escape, write its escape and go on after it. (`w`
        // has room: the bound allows 6 bytes for each input byte.)
        while (end - p >= 8) {
            std::uint64_t word;
            // memcpy because `p` may stand at any address, while a direct read as a 64-bit integer
            // would need alignment.
            std::memcpy(&word, p, 8);
            std::memcpy(w, p, 8);
            const std::uint64_t mask = escape_mask(word);
            if (mask == 0) {
                p += 8;
                w += 8;
                continue;
            }
            // In the text ab"cdefg the flag of byte 2 is bit 23, and 23 >> 3 is 2: a and b stay,
            // and the escape overwrites what was copied after them.
            const auto first = static_cast<std::size_t>(std::countr_zero(mask) >> 3);
            p += first;
            w += first;
            w = put_escape(w, static_cast<unsigned char>(*p));
            ++p;
        }
        // The last bytes, fewer than eight, go one by one, since another 8-byte read would run
        // past the end of the text.
        for (; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (needs_escape[c]) {
                w = put_escape(w, c);
            } else {
                *w++ = *p;
            }
        }
        return static_cast<std::size_t>(w - buffer);
    });
}

// ASCII is valid UTF-8; checking for it first spares short strings the cost of
// the full validator's setup.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // Collects the bits of all bytes and tests them once at the end, which keeps the loop free
        // of branches on the data.
        high |= word;
    }
    for (; p < end; ++p)
        high |= static_cast<unsigned char>(*p);
    // One byte of 0x80 or above leaves its top bit set. The single bytes went into the lowest
    // byte, which `highs` covers too; empty text counts as ASCII.
    return (high & highs) == 0;
}

} // namespace

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    if (is_ascii(text) || is_valid_utf8(text)) {
        append_escaped_valid(out, text);
    } else {
        // Text that is not valid UTF-8 is converted first, because append_escaped_valid copies
        // bytes without checking them.
        append_escaped_valid(out, to_valid_utf8(text));
    }
    out.push_back('"');
}

// Skips the UTF-8 check, so the caller must know the text is valid; invalid bytes would go into
// the output unchanged.
void append_valid_string(std::string& out, std::string_view valid_utf8) {
    out.push_back('"');
    append_escaped_valid(out, valid_utf8);
    out.push_back('"');
}

void append_integer(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code is not looked at.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
    // The largest value, 18446744073709551615, has 20 digits and fits as well.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void Writer::newline_indent() {
    out_.push_back('\n');
    // has_items_ has one entry for each open container, so its size is the depth, at two spaces a
    // level.
    out_.append(2 * has_items_.size(), ' ');
}

// Runs before each key and each value and writes the separator due there. For {"a":1,"b":2} the
// key a sets the flag of the object, 1 only clears after_key_, and the key b finds the flag set
// and writes the comma.
void Writer::before_value() {
    // A value after its key belongs on the same line, and the key has already dealt with the
    // comma.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return; // the top-level value
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
    if (style_ == Style::pretty) newline_indent();
}

void Writer::open(char bracket) {
    // Comes before the push, because the new container is itself an item of the one around it and
    // must set that one's flag.
    before_value();
    out_.push_back(bracket);
    has_items_.push_back(false);
}

void Writer::close(char bracket) {
    // Needs an open container, as back() on an empty stack is undefined; calls to begin and end
    // have to come in matching pairs.
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    // Runs after the pop, so the bracket lines up with the line that opened the container. An
    // empty container stays on one line, as [] or {}.
    if (style_ == Style::pretty && had_items) newline_indent();
    out_.push_back(bracket);
}

Writer& Writer::begin_object() {
    open('{');
    return *this;
}
Writer& Writer::end_object() {
    close('}');
    return *this;
}
Writer& Writer::begin_array() {
    open('[');
    return *this;
}
Writer& Writer::end_array() {
    close(']');
    return *this;
}

// Belongs inside an object and must be followed by one value, which may be a whole array or
// object.
Writer& Writer::key(std::string_view name) {
    before_value();
    append_string(out_, name);
    out_.append(style_ == Style::pretty ? ": " : ":");
    // Tells the next before_value to write neither comma nor line break.
    after_key_ = true;
    return *this;
}

Writer& Writer::string(std::string_view text) {
    before_value();
    append_string(out_, text);
    return *this;
}
Writer& Writer::integer(std::int64_t value) {
    before_value();
    append_integer(out_, value);
    return *this;
}
Writer& Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    append_unsigned(out_, value);
    return *this;
}
Writer& Writer::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
    return *this;
}
Writer& Writer::null() {
    before_value();
    out_.append("null");
    return *this;
}

} // namespace vlm::json
