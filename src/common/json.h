#pragma once

// Strict decoding of JSON values into plain C++ values.
//
// The texts of a mismatch follow one fixed grammar so the interface and the tests can rely on them:
//   invalid type: <what was found>, expected <what was wanted>
//   invalid value: integer `<n>`, expected <integer type>
// where <what was found> is one of: null, boolean `true`, integer `5`, floating point `1.0`,
// string "text", sequence, map. An integer never accepts a floating-point number, not even 1.0.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace parcelory::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& text) : std::runtime_error(text) {}
};

// "string \"yes\"", "integer `5`", "map", ... for use in mismatch texts.
std::string describe_found(const Json& value);
// Quotes a text the way mismatch messages show it: "a\"b", control characters escaped.
std::string debug_quote(std::string_view text);
// Formats a double so that integral values keep a decimal point (1.0, not 1).
std::string format_float(double value);

[[noreturn]] void throw_invalid_type(const Json& value, std::string_view expected);

// The deepest nesting of arrays and objects accepted from outside text. Copying, comparing and
// writing out a value recurse once per level, so deeper text is refused while it is parsed,
// before any of that can run out of stack.
inline constexpr int kMaxDepth = 512;

// For parsers with a callback of their own: fails with the parse's "recursion limit exceeded"
// text when an array or object opens deeper than kMaxDepth.
void check_depth(int depth, Json::parse_event_t event);

// A text as mismatch messages show it: the first 64 characters and "…" when there is more, so a
// huge wrong value or key does not come back whole in its own error.
std::string shortened(std::string_view text);

enum class DuplicateKeys { Allow, Reject };
// Parses JSON text; with DuplicateKeys::Reject a repeated key inside one object fails with
// "duplicate field `<key>`". Syntax errors, numbers beyond the range of a double and nesting
// deeper than kMaxDepth fail with a DecodeError.
Json parse(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Allow);

// For stored text that may be damaged: a discarded value when the text is not JSON (a number
// beyond the range of a double included), but a DecodeError when it nests deeper than kMaxDepth,
// which the caller reports as its unreadable data rather than treating it as absent.
Json parse_or_discarded(std::string_view text);

// How strictly parse_strict reads outside text, beyond the JSON grammar itself.
struct StrictParse {
  int max_depth = kMaxDepth;                        // arrays and objects nested deeper are refused
  DuplicateKeys duplicates = DuplicateKeys::Allow;  // Allow: the later occurrence wins
  bool byte_order_mark = true;                      // false: a leading byte order mark is refused
};

// The value of `text`, or nothing when it breaks the grammar or one of `rules`. Built by the
// parser's own tree builder (not its callback builder, whose end of every object rescans the array
// that holds it), so a large array of objects parses in time linear in its size.
std::optional<Json> parse_strict(std::string_view text, const StrictParse& rules);

// How written JSON text carries characters beyond ASCII: as they are (stored text), or as \u
// escapes (answers to the page, which reads an all-ASCII text several times faster).
enum class NonAscii { Kept, Escaped };

// Appends `text` as a JSON string, exactly as a compact dump that replaces invalid UTF-8 writes
// it: quotes, backslashes and control characters escaped, other characters as `non_ascii` says.
// Writing straight into `out` spares building a value for each string of a large text.
void append_string(std::string_view text, std::string& out, NonAscii non_ascii = NonAscii::Kept);

// Appends JSON text that `scan` accepted with every character beyond ASCII written as a \u escape
// (outside strings there are none).
void append_ascii(std::string_view json_text, std::string& out);

template <class T, class Enable = void>
struct Decoder;

template <class T>
T decode(const Json& value) {
  return Decoder<T>::decode(value);
}

template <>
struct Decoder<bool> {
  static bool decode(const Json& v) {
    if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

template <>
struct Decoder<std::string> {
  static std::string decode(const Json& v) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    return v.get<std::string>();
  }
};

template <>
struct Decoder<double> {
  static double decode(const Json& v) {
    if (!v.is_number()) throw_invalid_type(v, "f64");
    return v.get<double>();
  }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else return "u64";
}

[[noreturn]] void throw_integer_out_of_range(const Json& value, std::string_view expected);

// Integers: whole JSON numbers only, range-checked against the target type.
template <class T>
struct Decoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T decode(const Json& v) {
    constexpr auto name = integer_name<T>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw_integer_out_of_range(v, name);
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) throw_integer_out_of_range(v, name);
        if (static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) throw_integer_out_of_range(v, name);
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
          throw_integer_out_of_range(v, name);
      }
      return static_cast<T>(n);
    }
    throw_invalid_type(v, name);
  }
};

template <class T>
struct Decoder<std::optional<T>> {
  static std::optional<T> decode(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return Decoder<T>::decode(v);
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static std::vector<T> decode(const Json& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(Decoder<T>::decode(item));
    return out;
  }
};

// Bytes: a binary value, as a call's `bytes` argument arrives (app/call_message), or a sequence of
// integers 0 to 255, as any other JSON carries them.
template <>
struct Decoder<std::vector<std::uint8_t>> {
  static std::vector<std::uint8_t> decode(const Json& v) {
    if (v.is_binary()) return v.get_binary();
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(Decoder<std::uint8_t>::decode(item));
    return out;
  }
};

// Reads a JSON object into a record whose fields are required (or defaulted) and whose other keys are
// refused, in the same grammar as the mismatch texts above:
//   invalid type: <found>, expected struct <Name>
//   unknown field `<key>`, expected one of `<a>`, `<b>`, `<c>`
//   missing field `<key>`
// Repeated keys are the parser's business (parse with DuplicateKeys::Reject).
class StrictObject {
 public:
  StrictObject(const Json& value, std::string_view struct_name, std::initializer_list<std::string_view> fields);

  template <class T>
  T required(std::string_view key) const {
    const auto it = value_.find(key);
    if (it == value_.end()) throw DecodeError("missing field `" + std::string(key) + "`");
    return Decoder<T>::decode(*it);
  }

  // A key that may be left out: `fallback` when absent, otherwise the value decoded as T (so a
  // null still fails unless T is an optional).
  template <class T>
  T or_default(std::string_view key, T fallback) const {
    const auto it = value_.find(key);
    if (it == value_.end()) return fallback;
    return Decoder<T>::decode(*it);
  }

 private:
  const Json& value_;
};

// A raw JSON value: anything is accepted.
template <>
struct Decoder<Json> {
  static Json decode(const Json& v) { return v; }
};

}  // namespace parcelory::json
