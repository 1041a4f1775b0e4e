/*
 * Turns JSON text into typed values by handing it to simdjson and reading the parser's result
 * through small handle classes. Both ways into a Document end in parse_text, and parsed makes
 * either a root Value or an error in the program's own words from what comes back. From the root,
 * callers go on to arrays, iterators or Fields, each of which holds a document pointer and a tape
 * index that is turned into simdjson's own type at each use. All of them therefore depend on the
 * parser kept in Document::Impl. An error starts at the faulty value, and its path grows at the
 * front as it passes outwards.
 */
#include "core/data/json.hpp"

#include "core/data/files.hpp"
#include "core/data/json_locate.hpp"

#include <simdjson.h>

#include <bit>
#include <limits>
#include <type_traits>
#include <utility>

namespace vlm::json {
namespace dom = simdjson::dom;

namespace {

// Value::Raw mirrors simdjson's tape reference (document pointer, tape index),
// which is all that its DOM element, array, object and their iterators hold.
template <class T>
T to_dom(Value::Raw raw) {
    // A Raw carries no tag for what it refers to, so T must be the same DOM type the Raw was made
    // from: an array's Raw is read back as an array, an iterator's as that iterator. The assertion
    // stops the build if simdjson's types change size, but it cannot see a change in the order of
    // their members.
    static_assert(sizeof(T) == sizeof(Value::Raw) && std::is_trivially_copyable_v<T>);
    return std::bit_cast<T>(raw);
}
template <class T>
Value::Raw to_raw(const T& value) {
    static_assert(sizeof(T) == sizeof(Value::Raw) && std::is_trivially_copyable_v<T>);
    return std::bit_cast<Value::Raw>(value);
}

Error failure(std::string_view reason) {
    return Error{{}, std::string(reason)};
}

template <class T>
std::unexpected<Error> fail(std::string_view reason) {
    return std::unexpected(failure(reason));
}

// get_nullable_int64 compares an error's reason with this text to tell a wrong type from a range
// error, so both places must use this constant.
constexpr std::string_view kind_reason_integer = "expected an integer";
constexpr std::string_view out_of_range = "out of range";

// Reads an integer of type T, exactly: no fraction, no exponent, in range.
template <class T>
Result<T> get_integer(dom::element element) {
    switch (element.type()) {
    case dom::element_type::INT64: {
        const std::int64_t v = element.get_int64().value_unsafe();
        if constexpr (std::is_signed_v<T>) {
            // For int32, 3000000000 arrives here as an int64 and fails the upper bound. For int64
            // itself neither bound can fail.
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
                return fail<T>(out_of_range);
            }
        } else {
            // The sign is tested first because the cast would turn -1 into 18446744073709551615,
            // which passes the upper bound when T is uint64.
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
                return fail<T>(out_of_range);
            }
        }
        return static_cast<T>(v);
    }
    case dom::element_type::UINT64: {
        // simdjson uses this type only above INT64_MAX.
        const std::uint64_t v = element.get_uint64().value_unsafe();
        // With values this large, only uint64 can pass: 9223372036854775808 is already one above
        // the int64 maximum.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return fail<T>(out_of_range);
        }
        return static_cast<T>(v);
    }
    default:
        // Numbers stored as doubles land here as well, so 1.0 gets the same reason as a string or
        // null.
        return fail<T>(kind_reason_integer);
    }
}

} // namespace

// ---- Error ----

Error Error::in_member(std::string_view name) && {
    // Paths are built from the inside out. An error at "price" becomes "[2].price" through
    // in_element(2), then "items[2].price" through in_member("items"). The dot goes in only before
    // a name, since an index brings its own bracket.
    std::string prefixed(name);
    if (!path.empty()) {
        if (path.front() != '[') prefixed.push_back('.');
        prefixed.append(path);
    }
    path = std::move(prefixed);
    // Only the path is replaced; the reason and the kind travel on with the moved object.
    return std::move(*this);
}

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
    return path.empty() ? reason : path + ": " + reason;
}

// ---- Value ----

Kind Value::kind() const {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a type newly added to simdjson. Both integer types map to one Kind, and the accessors sort
    // out the range.
    switch (to_dom<dom::element>(raw_).type()) {
    case dom::element_type::ARRAY:
        return Kind::array;
    case dom::element_type::OBJECT:
        return Kind::object;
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
    // value_unsafe does no check of its own, so the error has to be ruled out first, here and in
    // the accessors below.
    if (r.error()) return fail<bool>("expected a boolean");
    return r.value_unsafe();
}

Result<std::string_view> Value::get_string() const {
    auto r = to_dom<dom::element>(raw_).get_string();
    if (r.error()) return fail<std::string_view>("expected a string");
    return r.value_unsafe();
}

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
    // raw_ is an iterator's position, while the Raw given to Value is that of the element found
    // there; the two are not interchangeable.
    return Value(to_raw(*to_dom<dom::array::iterator>(raw_)));
}

// The position after `raw`, a position of the parser's iterator type It.
template <class It>
Value::Raw next(Value::Raw raw) {
    // simdjson's increment steps over a whole nested value, not just one tape entry. Its object
    // iterator also passes the key, so It must match the container being walked.
    auto it = to_dom<It>(raw);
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
    // A count of 0xFFFFFF (16777215) may mean that number or more, so only smaller counts are
    // taken as they are. An array of 20000000 elements is walked one by one, which makes size()
    // linear for such arrays.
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

// `fields` must have room for at least names.size() entries; entries beyond that are left alone.
// Each key is compared with the names in turn, which suits short lists of names. For
// {"a":1,"b":2,"a":3} and the names a and b, a ends as duplicate and b as present.
void Object::find_into(std::span<const std::string_view> names, std::span<Field> fields) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Every wanted field is reset first, because the loop below reads its state: a field left
        // present by an earlier lookup would turn the first match into a duplicate.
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
                // Neither of the values is kept, so no caller can pick one by accident. A third
                // occurrence comes here again and changes nothing.
                field = Field(names[i], Field::State::duplicate, Value(Value::Raw{nullptr, 0}));
            }
            // One member fills one field. If `names` lists the same name twice, only the first of
            // the two is filled and the other stays absent.
            break;
        }
    }
}

// ---- Field ----

template <class T>
Result<T> Field::wrap(Result<T> result) const {
    if (!result) return std::unexpected(std::move(result.error()).in_member(name_));
    return result;
}

// The errors made here already carry the member's name, so callers pass them on without wrap.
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

// Each getter has two sources of error. One from value() is returned as it is, since wrapping it
// would give "width.width: missing"; one from the Value's own accessor has no name yet and gets it
// from wrap.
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
    // This test must come before value(), which would report an absent member as "missing". A
    // doubled member still fails below.
    if (state_ == State::absent) return std::optional<std::int64_t>();
    auto v = value();
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->is_null()) return std::optional<std::int64_t>();
    auto n = v->get_int64();
    if (!n) {
        // Only the wrong-type reason is reworded, to mention null: the string "5" gives "expected
        // an integer or null", while 9223372036854775808 keeps "out of range".
        if (n.error().reason == kind_reason_integer) {
            return std::unexpected(failure("expected an integer or null").in_member(name_));
        }
        return std::unexpected(std::move(n.error()).in_member(name_));
    }
    return std::optional<std::int64_t>(*n);
}

// ---- Document ----

struct Document::Impl {
    // The parser owns the tape and strings that Values point into. As Impl lives on the heap,
    // moving a Document hands over the pointer and leaves these addresses unchanged.
    dom::parser parser;
    ByteBuffer file;
    std::size_t text_size = 0;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
// The destructor and the moves are defaulted here and not in the header, because unique_ptr needs
// the complete Impl to delete it.
Document::~Document() = default;
// A moved-from Document has no Impl, so it may only be destroyed or assigned to.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

namespace {

// The parser's own messages change between its versions, and so do its codes
// for a value it cannot hold; what the program says must not. So a rejected text
// is described here, in the words of the parser the program was first built
// with, and a string or number that cannot be held is placed by the locator.
// Nothing for a code about a string or a number, or for one this table does not
// know (a later parser's finer code, such as one for a big integer).
std::optional<std::string_view> describe(simdjson::error_code code) {
    switch (code) {
    case simdjson::CAPACITY:
        return "This parser can't support a document that big";
    case simdjson::MEMALLOC:
        return "Error allocating memory, we're most likely out of memory";
    // This case must stay in the table: parse_text dereferences the description of TAPE_ERROR
    // without testing it.
    case simdjson::TAPE_ERROR:
        return "The JSON document has an improper structure: missing or superfluous commas, "
               "braces, missing keys, etc.";
    case simdjson::DEPTH_ERROR:
        return "The JSON document was too deep (too many nested objects and arrays)";
    case simdjson::T_ATOM_ERROR:
        return "Problem while parsing an atom starting with the letter 't'";
    case simdjson::F_ATOM_ERROR:
        return "Problem while parsing an atom starting with the letter 'f'";
    case simdjson::N_ATOM_ERROR:
        return "Problem while parsing an atom starting with the letter 'n'";
    case simdjson::UTF8_ERROR:
        return "The input is not valid UTF-8";
    case simdjson::EMPTY:
        return "Empty: no JSON found";
    case simdjson::UNESCAPED_CHARS:
        return "Within strings, some characters must be escaped, we found unescaped characters";
    case simdjson::UNCLOSED_STRING:
        return "A string is opened, but never closed.";
    case simdjson::UNSUPPORTED_ARCHITECTURE:
        return "simdjson does not have an implementation supported by this CPU architecture "
               "(perhaps it's a non-SIMD CPU?).";
    default:
        return std::nullopt;
    }
}

// For a string or a number that the locator could not place.
std::string_view describe_value_fault(simdjson::error_code code) {
    switch (code) {
    case simdjson::STRING_ERROR:
        return "Problem while parsing a string";
    case simdjson::NUMBER_ERROR:
        return "Problem while parsing a number";
    case simdjson::NUMBER_OUT_OF_RANGE:
        return "The JSON number is too large or too small to fit within the requested type.";
    default:
        return "Problem while parsing a value";
    }
}

Error not_json(std::string_view what) {
    Error error = failure(std::string("not valid JSON: ") + std::string(what));
    // An Error starts out as `shape`, the kind for accessor errors, so the kind has to be set
    // here.
    error.kind = Error::Kind::syntax;
    return error;
}

// A byte-order mark is not JSON white space: a text that begins with one is not
// JSON, whichever parser reads it (later ones skip it). The reason is the one a
// misplaced character gets.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// A rejected text takes one of three ways. A code known to describe() is reported at once as a
// syntax error. Otherwise the text is walked again: {"items":[{"price":1e999}]} gives the path
// "items[0].price" and the reason "out of range".
Result<Value> parsed(simdjson::simdjson_result<dom::element> result, std::string_view text) {
    if (!result.error()) return Value(to_raw(result.value_unsafe()));
    const auto code = result.error();
    const auto structure = describe(code);
    if (structure) return std::unexpected(not_json(*structure));
    if (auto found = locate_unreadable_value(text)) {
        // The locator builds its errors with the default kind, so they are marked as content
        // before they leave.
        found->kind = Error::Kind::content;
        return std::unexpected(std::move(*found));
    }
    // The locator also returns nothing when it meets malformed JSON. For [01] it gives up at the
    // leading zero, and the parser's code supplies a general message without a path.
    return std::unexpected(not_json(describe_value_fault(code)));
}

// `code` is set to the parser's error code (SUCCESS when it read the text).
Result<Value> parse_text(dom::parser& parser, std::string_view text, bool copy,
                         simdjson::error_code& code) {
    if (text.starts_with(byte_order_mark)) {
        // The parser is not run on this path, so the code it would have set is filled in by hand.
        code = simdjson::TAPE_ERROR;
        return std::unexpected(not_json(*describe(code)));
    }
    // simdjson reads some bytes past the end of the text. With `copy` true it first makes a padded
    // copy; with false the caller's buffer must have SIMDJSON_PADDING bytes to spare after
    // text.size().
    auto result = parser.parse(text.data(), text.size(), copy);
    code = result.error();
    return parsed(result, text);
}

} // namespace

std::size_t Document::text_size() const {
    return impl_->text_size;
}

Result<Value> Document::parse(std::string_view text) {
    // Set before parsing, so the length is that of the last text given even when it is rejected.
    impl_->text_size = text.size();
    simdjson::error_code code{};
    return parse_text(impl_->parser, text, true, code);
}

std::expected<Value, LoadError> Document::load(const std::filesystem::path& file,
                                               std::size_t max_bytes) {
    // Cleared first, so a file that cannot be read leaves 0 and not the length of an earlier text.
    impl_->text_size = 0;
    // The padding size is passed along because the buffer is parsed in place below, without a
    // copy.
    auto length = read_file(file, max_bytes, simdjson::SIMDJSON_PADDING, impl_->file);
    if (!length) {
        // Any failure kind not picked out below stays `invalid`.
        LoadError::Kind kind = LoadError::Kind::invalid;
        if (length.error().kind == ReadFailure::Kind::missing) kind = LoadError::Kind::missing;
        if (length.error().kind == ReadFailure::Kind::failed) kind = LoadError::Kind::unreadable;
        if (length.error().kind == ReadFailure::Kind::resources) kind = LoadError::Kind::resources;
        return std::unexpected(LoadError{kind, std::move(length.error().text)});
    }
    impl_->text_size = *length;
    simdjson::error_code code{};
    auto value =
        parse_text(impl_->parser, std::string_view(impl_->file.data.get(), *length), false, code);
    // Tested before the general error, which would call the file invalid although memory ran out
    // while parsing it.
    if (code == simdjson::MEMALLOC) {
        return std::unexpected(LoadError{LoadError::Kind::resources, "out of memory"});
    }
    // LoadError has no path of its own, so path and reason are joined, as in "items[2].price: out
    // of range". Content and syntax errors both become `invalid`.
    if (!value) return std::unexpected(LoadError{LoadError::Kind::invalid, value.error().text()});
    return *value;
}

} // namespace vlm::json
