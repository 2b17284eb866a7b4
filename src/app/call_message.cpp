#include "app/call_message.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace parcelory::app {
namespace {

// Walks the message's outer levels without building anything. It is exact on valid JSON and gives
// up (nullopt, false) on anything it does not expect; whatever it accepts is checked again by the
// strict parser, so it may be lenient inside values it only skips.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }

  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  bool eat(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool peek(char c) {
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }

  // A key without escapes, followed by its colon.
  std::optional<std::string_view> key() {
    if (!eat('"')) return std::nullopt;
    const auto end = text_.find_first_of("\"\\", at_);
    if (end == std::string_view::npos || text_[end] != '"') return std::nullopt;
    const auto key = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (!eat(':')) return std::nullopt;
    return key;
  }

  bool skip_value() {
    skip_space();
    if (at_ >= text_.size()) return false;
    if (text_[at_] == '"') return skip_string();
    if (text_[at_] != '{' && text_[at_] != '[') {
      while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
             text_[at_] != ']')
        ++at_;
      return true;
    }
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  // `[` then integers 0 to 255 separated by commas, then `]`, in plain JSON number form (no sign,
  // fraction, exponent or leading zero). Nullopt for anything else, leaving it to the parser.
  std::optional<std::vector<std::uint8_t>> byte_array() {
    if (!eat('[')) return std::nullopt;
    // The array is flat, so its first `]` closes it: count the commas to size the buffer once.
    const auto close = text_.find(']', at_);
    if (close == std::string_view::npos) return std::nullopt;
    const char* p = text_.data() + at_;
    const char* const end = text_.data() + close;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::count(p, end, ',')) + 1);
    const auto skip_spaces = [&] {
      while (p < end && is_space(*p)) ++p;
    };
    skip_spaces();
    while (p < end) {
      // One value: 1 to 3 digits, no leading zero, at most 255.
      const char* const start = p;
      unsigned value = 0;
      while (p < end && p - start < 3 && is_digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
      const auto digits = p - start;
      if (digits == 0 || value > 255 || (digits > 1 && *start == '0') || (p < end && is_digit(*p))) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(value));
      skip_spaces();
      if (p == end) break;
      if (*p++ != ',') return std::nullopt;
      skip_spaces();
      if (p == end) return std::nullopt;  // a trailing comma
    }
    at_ = close + 1;
    return bytes;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool skip_string() {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const auto stop = text_.find_first_of("\"\\", at_);
      if (stop == std::string_view::npos) return false;
      at_ = stop + 1;
      if (text_[stop] == '"') return true;
      ++at_;  // the escaped character
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

struct FoundBytes {
  std::size_t begin;  // of the array's text
  std::size_t end;    // one past its `]`
  std::vector<std::uint8_t> bytes;
};

// The members of an object, each handed to `member(key)`, which reads or skips the value and
// returns false to give up. Returns false when the object is malformed or `member` gave up.
template <class Member>
bool each_member(Scanner& scan, Member member) {
  if (!scan.eat('{')) return false;
  if (scan.eat('}')) return true;
  while (true) {
    const auto key = scan.key();
    if (!key || !member(*key)) return false;
    if (scan.eat(',')) continue;
    return scan.eat('}');
  }
}

// The one `bytes` array of the one top-level `args` object, when it holds nothing but byte values.
std::optional<FoundBytes> find_bytes(std::string_view text) {
  Scanner scan(text);
  std::optional<FoundBytes> found;
  int args_seen = 0;
  const auto read_args = [&] {
    if (!scan.peek('{')) return scan.skip_value();
    int bytes_seen = 0;
    return each_member(scan, [&](std::string_view key) {
      if (key != "bytes") return scan.skip_value();
      // A repeated key keeps its last value: leave that to the parser.
      if (++bytes_seen > 1 || !scan.peek('[')) return false;
      const std::size_t begin = scan.at();
      auto bytes = scan.byte_array();
      if (!bytes) return false;
      found = FoundBytes{begin, scan.at(), std::move(*bytes)};
      return true;
    });
  };
  const bool read = each_member(scan, [&](std::string_view key) {
    if (key != "args") return scan.skip_value();
    return ++args_seen == 1 && read_args();
  });
  if (!read) return std::nullopt;
  return found;
}

}  // namespace

json::Json parse_call_message(std::string_view text) {
  auto found = find_bytes(text);
  if (!found) return json::parse(text);
  std::string rest;
  rest.reserve(text.size() - (found->end - found->begin) + 4);
  rest.append(text.substr(0, found->begin)).append("null").append(text.substr(found->end));
  json::Json message;
  try {
    message = json::parse(rest);
  } catch (const json::DecodeError&) {
    // The text is broken somewhere else: fail with the parser's own words about the whole of it.
    return json::parse(text);
  }
  const auto args = message.find("args");
  if (args == message.end() || !args->is_object()) return json::parse(text);
  const auto bytes = args->find("bytes");
  if (bytes == args->end() || !bytes->is_null()) return json::parse(text);
  *bytes = json::Json::binary(std::move(found->bytes));
  return message;
}

}  // namespace parcelory::app
