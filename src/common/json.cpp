#include "common/json.h"

#include "common/plain_ascii.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace parcelory::json {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string shortened(std::string_view text) {
  constexpr std::size_t kShownCharacters = 64;
  std::size_t end = 0;
  for (std::size_t shown = 0; end < text.size() && shown < kShownCharacters; ++shown) {
    ++end;
    // Continuation bytes belong to the character before them.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  // Exactly 64 characters come back whole, without the ellipsis. The limit counts characters, so
  // 64 Chinese ones may take 192 bytes.
  if (end == text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "…";
}

std::string format_float(double value) {
  // NaN and infinity must leave first: their printed forms hold no 'e', so the exponent parsing
  // below would throw.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest digits that read back as the same double, then written out in plain decimal
  // notation (never with an exponent), with ".0" after an integral value.
  char buf[40];
  // Precision p prints p + 1 significant digits. Seventeen are enough for any double to read back
  // unchanged, so the loop finds a match by precision 16.
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  std::string mantissa = buf;
  const auto e = mantissa.find('e');
  const int exponent = std::stoi(mantissa.substr(e + 1));
  mantissa.resize(e);
  const bool negative = mantissa[0] == '-';
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  std::string text;
  if (exponent >= 0) {
    const auto integral = static_cast<std::size_t>(exponent) + 1;
    // 1500 prints as 1.5e+03: digits "15", four integral places, so two zeros are added to give
    // "1500.0". With 1.25e+01 the digits outnumber the two integral places and the point goes
    // inside them: "12.5".
    if (digits.size() <= integral) {
      text = digits + std::string(integral - digits.size(), '0') + ".0";
    } else {
      text = digits.substr(0, integral) + "." + digits.substr(integral);
    }
  } else {
    // 0.05 prints as 5e-02, so one zero goes between the point and the digit.
    text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return negative ? "-" + text : text;
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quote(shortened(value.get_ref<const std::string&>()));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "byte array";
  }
}

void throw_invalid_type(const Json& value, std::string_view expected) {
  throw DecodeError("invalid type: " + describe_found(value) + ", expected " + std::string(expected));
}

// Unlike `throw_invalid_type`, this is for a value of the right kind that does not fit: 300
// decoded as u8 gives "invalid value: integer `300`, expected u8".
void throw_integer_out_of_range(const Json& value, std::string_view expected) {
  throw DecodeError("invalid value: " + describe_found(value) + ", expected " + std::string(expected));
}

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_fields(std::initializer_list<std::string_view> fields) {
  if (fields.size() == 0) return "there are no fields";
  std::string list;
  std::size_t index = 0;
  for (const auto field : fields) {
    if (index > 0) list += fields.size() == 2 ? " or " : ", ";
    list += "`" + std::string(field) + "`";
    ++index;
  }
  return fields.size() > 2 ? "expected one of " + list : "expected " + list;
}

}  // namespace

// Keeps only a reference to `value`, which must outlive this object. Keys are checked here, before
// a field can be read, so an unknown key is reported ahead of a missing one.
StrictObject::StrictObject(const Json& value, std::string_view struct_name,
                           std::initializer_list<std::string_view> fields)
    : value_(value) {
  if (!value.is_object()) throw_invalid_type(value, "struct " + std::string(struct_name));
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (const auto field : fields) known = known || field == key;
    if (!known) throw DecodeError("unknown field `" + shortened(key) + "`, " + expected_fields(fields));
  }
}

void check_depth(int depth, Json::parse_event_t event) {
  const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
  // The parser reports the outermost array or object at depth 0, so the 512th level opens at depth
  // 511 and passes, and the 513th is refused.
  if (opens && depth >= kMaxDepth)
    throw DecodeError("recursion limit exceeded: more than " + std::to_string(kMaxDepth) + " nested levels");
}

Json parse(std::string_view text, DuplicateKeys duplicates) {
  // One key set per open object; only used when duplicates are refused.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto on_event = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    // A DecodeError from here is not a Json::exception, so it passes the catch below with its own
    // text.
    check_depth(depth, event);
    // After the first repeat the key sets are no longer kept up to date, which works because no
    // later event reaches them. Parsing still runs to the end, so a later syntax error is reported
    // instead of the repeat.
    if (duplicates == DuplicateKeys::Allow || !duplicate.empty()) return true;
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  Json result;
  try {
    result = Json::parse(text.begin(), text.end(), on_event);
  } catch (const Json::exception& e) {
    // parse_error for the syntax, out_of_range for a number such as 1e400.
    throw DecodeError(e.what());
  }
  if (!duplicate.empty()) throw DecodeError("duplicate field `" + shortened(duplicate) + "`");
  return result;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts `text` (its first byte at least 0x80),
// or 0 when it is not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(std::string_view text) {
  // Past the end this reads as 0, which lies in no continuation range, so a truncated sequence
  // fails without reading beyond `text`.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  // C0 and C1 are left out because they could only lead overlong forms. Below, the narrowed second
  // byte does the same work: A0 after E0 and 90 after F0 rule out overlong forms, 9F after ED
  // stops before the surrogates, and 8F after F4 stops at U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

constexpr char kHex[] = "0123456789abcdef";

void append_unit_escape(unsigned unit, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The well-formed sequence of `length` bytes at the start of `text` as one or two \u escapes.
void append_escaped_sequence(std::string_view text, std::size_t length, std::string& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); };
  // The lead byte gives its low bits and each continuation six more: E4 B8 AD gives 4, then 0x138,
  // then 0x4E2D.
  unsigned code = length == 2 ? byte(0) & 0x1F : length == 3 ? byte(0) & 0x0F : byte(0) & 0x07;
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
  if (code < 0x10000) {
    append_unit_escape(code, out);
  } else {
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits 0x3D give
    // D83D and lower ten bits 0x200 give DE00.
    code -= 0x10000;
    append_unit_escape(0xD800 + (code >> 10), out);
    append_unit_escape(0xDC00 + (code & 0x3FF), out);
  }
}

}  // namespace

void append_string(std::string_view text, std::string& out, NonAscii non_ascii) {
  // Remembers where this string begins, so the fallback for broken UTF-8 can drop everything
  // written so far, opening quote included, and keep the caller's earlier text.
  const auto start = out.size();
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (non_ascii == NonAscii::Kept) {
      // Bytes skipped here join the pending run and go out unescaped. The escaped mode cannot take
      // this path as it stands, since it also has to escape 0x7F.
      i += plain_ascii_length(text.data() + i, text.size() - i);
      if (i == text.size()) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Most text here is Chinese: three bytes led by E1..EC, whose two continuations lie in 80..BF.
      const bool common = c >= 0xE1 && c <= 0xEC && text.size() - i > 2 &&
                          (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
                          (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
      // Lead bytes E1 to EC take any continuation in second place, so the short test above is as
      // strict as the full check.
      const auto length = common ? 3 : utf8_sequence(text.substr(i));
      if (length == 0) {
        // The dump's own replacement rules for broken sequences are intricate; leave them to it.
        out.resize(start);
        out += Json(std::string(text)).dump(-1, ' ', non_ascii == NonAscii::Escaped, Json::error_handler_t::replace);
        return;
      }
      // In the kept mode the sequence simply stays in the pending run and is copied with its
      // neighbours.
      if (non_ascii == NonAscii::Escaped) {
        out.append(text, plain, i - plain);
        append_escaped_sequence(text.substr(i), length, out);
        plain = i + length;
      }
      i += length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\' && (c != 0x7F || non_ascii == NonAscii::Kept)) {
      ++i;
      continue;
    }
    out.append(text, plain, i - plain);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        append_unit_escape(c, out);
    }
    plain = ++i;
  }
  out.append(text, plain);
  out += '"';
}

// Quotes and backslashes are copied as they stand, because the input is finished JSON text; a raw
// string belongs in `append_string`.
void append_ascii(std::string_view json_text, std::string& out) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < json_text.size();) {
    if (static_cast<unsigned char>(json_text[i]) < 0x80) {
      ++i;
      continue;
    }
    out.append(json_text, plain, i - plain);
    // Text that passed the scan holds only well-formed sequences; anything else stands replaced.
    const auto length = utf8_sequence(json_text.substr(i));
    if (length == 0) {
      append_unit_escape(0xFFFD, out);
      ++i;
    } else {
      append_escaped_sequence(json_text.substr(i), length, out);
      i += length;
    }
    plain = i;
  }
  out.append(json_text, plain);
}

Json parse_or_discarded(std::string_view text) {
  // Turning exceptions off silences only the parser's own errors; what `check_depth` throws still
  // reaches the caller.
  return Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t event, Json&) {
    check_depth(depth, event);
    return true;
  }, /*allow_exceptions=*/false);
}

namespace {

// The parser's tree builder with nesting counted and, when asked, repeated keys refused.
class StrictTreeBuilder {
 public:
  // Holds references to both `root` and `rules`, so they must outlive the builder.
  StrictTreeBuilder(Json& root, const StrictParse& rules) : tree_(root, /*allow_exceptions=*/false), rules_(rules) {}

  bool null() { return tree_.null(); }
  bool boolean(bool value) { return tree_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return tree_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return tree_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const std::string& text) { return tree_.number_float(value, text); }
  bool string(std::string& value) { return tree_.string(value); }
  bool binary(Json::binary_t& value) { return tree_.binary(value); }
  bool start_object(std::size_t size) {
    if (!deeper()) return false;
    if (rules_.duplicates == DuplicateKeys::Reject) open_keys_.emplace_back();
    return tree_.start_object(size);
  }
  bool key(std::string& value) {
    // Only the innermost open object's set is consulted, so {"a":{"a":1}} passes while
    // {"a":1,"a":2} stops the parse.
    if (rules_.duplicates == DuplicateKeys::Reject && !open_keys_.back().insert(value).second) return false;
    return tree_.key(value);
  }
  bool end_object() {
    --depth_;
    if (rules_.duplicates == DuplicateKeys::Reject) open_keys_.pop_back();
    return tree_.end_object();
  }
  bool start_array(std::size_t size) { return deeper() && tree_.start_array(size); }
  bool end_array() {
    --depth_;
    return tree_.end_array();
  }
  // Numbers too large for a double arrive here as well as syntax errors. Returning false makes
  // `parse_strict` return nothing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Counts from 1, so a `max_depth` of 1 accepts [1] and refuses [[1]], and 0 leaves only scalars.
  bool deeper() { return ++depth_ <= rules_.max_depth; }

  nlohmann::detail::json_sax_dom_parser<Json> tree_;
  const StrictParse& rules_;
  int depth_ = 0;
  std::vector<std::set<std::string, std::less<>>> open_keys_;
};

}  // namespace

std::optional<Json> parse_strict(std::string_view text, const StrictParse& rules) {
  // Has to be tested before parsing, because the parser skips a leading byte order mark by itself.
  if (!rules.byte_order_mark && text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Json tree;
  StrictTreeBuilder builder(tree, rules);
  // Text left over after the value also fails, and a half-built tree is dropped with the local.
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return tree;
}

}  // namespace parcelory::json
