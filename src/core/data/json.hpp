#pragma once

// Strict JSON for the program's files and the page commands' arguments.
//
// Reading: a typed layer over simdjson's DOM parser (full validation of UTF-8,
// structure and numbers). Only JSON white space (space, tab, line feed, carriage
// return) may surround the value; anything else before or after it fails the
// parse, a byte-order mark included. What the reader accepts and the reasons it
// gives are its own, the same with every version of the parser.
// Objects are read with Object::find, which looks up the members a record needs in
// one pass: each named member may appear at most once, unnamed members are skipped
// whatever their values. Accessors check exact types: a number written with a
// fraction or an exponent (1.0, 1e2) is not an integer, and an integer outside the
// requested range is "out of range". -0 reads as the integer 0.
//
//     vlm::json::Document doc;
//     auto root = doc.parse(text);                    // Result<Value>
//     if (!root) return root.error().text();
//     auto object = root->get_object();               // Result<Object>
//     auto [width, label] = object->find<2>({"width", "label"});
//     auto w = width.get_uint32();                    // error text: `width: missing`
//
// Every Value, Object, Array, Field and string_view obtained from a Document points
// into it: they stay valid until the Document is destroyed or parses again. A
// Document may be moved; values keep pointing at the moved-to Document's contents.
//
// Limits of the parser: nesting deeper than 1024 levels, integers outside the
// 64-bit ranges (above 18446744073709551615 or below -9223372036854775808) and
// numbers beyond the range of a double make the whole text unreadable, and so does
// a string with a lone surrogate escape ("\ud800" without its pair). For the last
// two the parse error says where: path "items[2].price", reason "out of range" or
// "\"ab\\ud800\" holds a lone surrogate (\ud800)" (the string as written, cut
// after 200 bytes).
//
// Files: json_read.cpp (values, documents), json_locate.cpp (placing what the
// parser cannot hold), json_write.cpp (writing).
//
// Writing: append_string/append_integer for hand-written compact serialisers, and
// Writer for small documents, compact or in the two-space pretty form. Strings are
// escaped exactly as our files ask: quotation mark, backslash and U+0000..U+001F
// (\" \\ \b \f \n \r \t, the rest as \u00XX with lower-case hex); everything else is
// written as UTF-8, never as an escape. Ill-formed UTF-8 is written as U+FFFD, so
// the output is always valid JSON that Document reads back unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::json {

// Why a value could not be read, and where, relative to the value being read.
struct Error {
    // "" for the value itself; else member names and indexes: "slug", "[2].variants[0].sku".
    std::string path;
    // "missing", "given twice", "expected a string", "out of range", "not valid JSON: ...".
    std::string reason;
    // What kind of fault: a text that is not JSON at all (`syntax`, the reason
    // "not valid JSON: ..."); JSON that holds what no value here can, which the
    // parse places (`content`: a lone surrogate, a number beyond range); or a
    // value that is not what was asked for (`shape`: every accessor's error).
    enum class Kind { shape, content, syntax };
    Kind kind = Kind::shape;

    // The error as seen from the enclosing object or array.
    [[nodiscard]] Error in_member(std::string_view name) &&;
    [[nodiscard]] Error in_element(std::size_t index) &&;
    // "path: reason", or just the reason when the path is empty.
    std::string text() const;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Kind {
    null,
    boolean,
    integer, // written without fraction or exponent; fits int64 or uint64
    number,  // any other number
    string,
    array,
    object,
};

class Array;
class Object;

// One value inside a Document. Cheap to copy.
class Value {
  public:
    Kind kind() const;
    bool is_null() const { return kind() == Kind::null; }

    Result<bool> get_bool() const;               // "expected a boolean"
    Result<std::string_view> get_string() const; // "expected a string"
    Result<std::int64_t> get_int64() const;      // "expected an integer", "out of range"
    Result<std::uint64_t> get_uint64() const;    // likewise
    Result<std::int32_t> get_int32() const;      // likewise
    Result<std::uint32_t> get_uint32() const;    // likewise
    Result<Array> get_array() const;             // "expected an array"
    Result<Object> get_object() const;           // "expected an object"

    struct Raw {
        const void* doc;
        std::size_t index;
    };
    explicit Value(Raw raw) : raw_(raw) {}

  private:
    Raw raw_;
};

struct Member;

namespace detail {
// A position among an array's values (Element = Value) or an object's members
// (Element = Member).
template <class Element>
class ElementIterator {
  public:
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    ElementIterator() : raw_{nullptr, 0} {}
    explicit ElementIterator(Value::Raw raw) : raw_(raw) {}
    Element operator*() const;
    ElementIterator& operator++();
    ElementIterator operator++(int) {
        ElementIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const ElementIterator& other) const { return raw_.index == other.raw_.index; }

  private:
    Value::Raw raw_;
};
template <>
Value ElementIterator<Value>::operator*() const;
template <>
ElementIterator<Value>& ElementIterator<Value>::operator++();
template <>
Member ElementIterator<Member>::operator*() const;
template <>
ElementIterator<Member>& ElementIterator<Member>::operator++();
} // namespace detail

class Array {
  public:
    using iterator = detail::ElementIterator<Value>;

    iterator begin() const;
    iterator end() const;
    std::size_t size() const; // exact, whatever the length
    bool empty() const { return begin() == end(); }

    explicit Array(Value::Raw raw) : raw_(raw) {}

  private:
    Value::Raw raw_;
};

// A member of an object, in document order; duplicates are all listed.
struct Member {
    std::string_view key;
    Value value;
};

// A named member looked up by Object::find: absent, present once, or given twice.
// The accessors fail with "missing" or "given twice" as needed, and every error
// carries the member's name as its path.
class Field {
  public:
    enum class State { absent, present, duplicate };

    Field() : value_(Value::Raw{nullptr, 0}) {}
    // The member `name`, absent.
    explicit Field(std::string_view name) : name_(name), value_(Value::Raw{nullptr, 0}) {}
    Field(std::string_view name, State state, Value value)
        : name_(name), state_(state), value_(value) {}

    std::string_view name() const { return name_; }
    State state() const { return state_; }
    bool present() const { return state_ == State::present; }

    Result<Value> value() const;
    Result<bool> get_bool() const;
    Result<std::string_view> get_string() const;
    Result<std::int64_t> get_int64() const;
    Result<std::uint64_t> get_uint64() const;
    Result<std::int32_t> get_int32() const;
    Result<std::uint32_t> get_uint32() const;
    Result<Array> get_array() const;
    Result<Object> get_object() const;
    // Absent or null reads as no value; "expected an integer or null" otherwise.
    Result<std::optional<std::int64_t>> get_nullable_int64() const;

  private:
    template <class T>
    Result<T> wrap(Result<T> result) const;

    std::string_view name_;
    State state_ = State::absent;
    Value value_;
};

class Object {
  public:
    using iterator = detail::ElementIterator<Member>;

    iterator begin() const;
    iterator end() const;

    // Looks up the members `names` in one pass. Never fails: a missing or doubled
    // member is reported by the Field's accessors, so a caller reading fields in
    // its own order reports the first bad one in that order.
    template <std::size_t N>
    std::array<Field, N> find(const std::array<std::string_view, N>& names) const {
        std::array<Field, N> fields;
        find_into(names, fields);
        return fields;
    }
    void find_into(std::span<const std::string_view> names, std::span<Field> fields) const;

    explicit Object(Value::Raw raw) : raw_(raw) {}

  private:
    Value::Raw raw_;
};

// Why a file could not be loaded.
struct LoadError {
    enum class Kind {
        missing,    // no such file
        unreadable, // the system could not open or read it
        invalid,    // not a regular file, too large, or not valid JSON
        resources,  // memory or descriptors ran out reading or parsing it: the file
                    // itself may be fine
    };
    Kind kind;
    std::string text;
};

// Files larger than this are not read (and so read as unreadable).
inline constexpr std::size_t max_file_bytes = std::size_t{64} * 1024 * 1024;

// Owns a parser and the memory of the last parsed text.
class Document {
  public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // Parses `text` (copied; the caller's buffer need not outlive the call).
    // Error reason: "not valid JSON: <what the parser saw>" (Error::Kind::syntax), or
    // what the parse placed, with its path (Error::Kind::content).
    Result<Value> parse(std::string_view text);

    // Reads a whole file (at most `max_bytes`) and parses it.
    std::expected<Value, LoadError> load(const std::filesystem::path& file,
                                         std::size_t max_bytes = max_file_bytes);

    // The length in bytes of the text last parsed or loaded (0 before any).
    std::size_t text_size() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// ---- Writing ----

// Appends `text` as a JSON string literal, quotes included (escaping as above).
void append_string(std::string& out, std::string_view text);
// The same for text known to be well-formed UTF-8 (a string read by Document,
// text from clean_text, validated ASCII), without checking it again. Ill-formed
// text given here would be copied as it stands: use append_string when unsure.
void append_valid_string(std::string& out, std::string_view valid_utf8);
void append_integer(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);

// A small streaming writer. Calls must form one well-nested value: inside an
// object, key() comes before each member's value.
//
// Pretty style: each member and element on its own line, indented by two spaces per
// level, ": " after keys; empty objects and arrays as {} and []; no trailing newline.
class Writer {
  public:
    enum class Style { compact, pretty };
    explicit Writer(Style style = Style::compact) : style_(style) {}

    Writer& begin_object() { return open('{'); }
    Writer& end_object() { return close('}'); }
    Writer& begin_array() { return open('['); }
    Writer& end_array() { return close(']'); }
    Writer& key(std::string_view name);
    Writer& string(std::string_view text) { return value(&append_string, text); }
    Writer& integer(std::int64_t n) { return value(&append_integer, n); }
    Writer& unsigned_integer(std::uint64_t n) { return value(&append_unsigned, n); }
    Writer& boolean(bool b) { return literal(b ? "true" : "false"); }
    Writer& null() { return literal("null"); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    Writer& open(char bracket);
    Writer& close(char bracket);
    // A value written by `append` (one of the append_ functions above).
    template <class T>
    Writer& value(void (*append)(std::string&, T), T v) {
        before_value();
        append(out_, v);
        return *this;
    }
    Writer& literal(std::string_view text);
    void newline_indent();

    Style style_;
    std::string out_;
    std::vector<bool> has_items_; // one entry per open object or array
    bool after_key_ = false;
};

} // namespace vlm::json
