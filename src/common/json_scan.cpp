/*
 * Checks a JSON text by recursive descent without building values, moving one pointer from start
 * to end. run() skips the byte order mark and outer space, value() picks a reader from the first
 * character, and object() and array() call value() again one level deeper. A false from a reader
 * is passed straight up and ends the scan. Visitors are called while the reading goes on, so they
 * may already have seen members and elements when the scan turns out false; what they gathered
 * counts only once scan returns true.
 */
#include "common/json_scan.h"

#include "common/plain_ascii.h"

#include <locale.h>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace parcelory::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number's text reads as a finite double, as the parser reads it: in the C locale
// whatever the program's own.
bool finite_number(std::string_view written) {
  // Made once, on first use, and kept for the life of the program. Under a locale with a decimal
  // comma, plain strtod would stop at the point of 1.5.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(written);
  // Overflow comes back as infinity and fails, so 1e400 is refused; 1e-400 underflows to a finite
  // value and passes.
  return std::isfinite(strtod_l(copy.c_str(), nullptr, c_locale));
}

class Scanner {
 public:
  Scanner(std::string_view text, ArrayVisitor* elements, ObjectVisitor* members)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), visitor_(elements), members_(members) {}

  bool run() {
    // The mark is skipped but begin_ stays put, so reported offsets count it: in a marked `[1]`
    // the element begins at 4.
    if (end_ - p_ >= 3 && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') p_ += 3;
    skip_space();
    if (!value(0, Place::Top)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  // Where a value stands: the whole text, an element of a whole-text array, or anywhere else.
  enum class Place { Top, Element, Inner };

  bool at(char c) const { return p_ != end_ && *p_ == c; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Expects p_ on the value's first character, space already skipped; `depth` is the number of
  // containers around it.
  bool value(int depth, Place place) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(depth, place);
      case '[':
        return array(depth, place);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    // What follows the word is left to the caller: `truex` passes here and fails where a comma, a
    // closing bracket or the end is due.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool number() {
    const char* start = p_;
    if (at('-')) ++p_;
    // A leading zero stands alone: in `01` the number ends after the 0 and the caller fails on the
    // 1.
    if (at('0')) {
      ++p_;
    } else if (p_ != end_ && *p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    if (at('.')) {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    bool exponent = false;
    if (at('e') || at('E')) {
      exponent = true;
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    // Without an exponent only a number of more than 300 characters can pass a double's range.
    const std::string_view written(start, static_cast<std::size_t>(p_ - start));
    // Three hundred digits stay below 1e300, inside a double's range of about 1.8e308, so the
    // costly conversion is skipped for them.
    return (!exponent && written.size() <= 300) || finite_number(written);
  }

  // Enters on the opening quote and leaves p_ just past the closing one. `escaped` is only ever
  // set to true, so the caller has to start it at false.
  bool string(bool* escaped) {
    ++p_;
    for (;;) {
      p_ += plain_ascii_length(p_, static_cast<std::size_t>(end_ - p_));
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (escaped) *escaped = true;
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else {
        // Text beyond ASCII comes in runs (a name, an address): read the whole run at once.
        do {
          if (!multibyte()) return false;
        } while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x80);
      }
    }
  }

  int hex4() {
    if (end_ - p_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(p_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    p_ += 4;
    return unit;
  }

  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u': {
        const int unit = hex4();
        // A low surrogate may not come first. A high one must be followed at once by an escaped
        // low one, as D83D by DE00; any other unit is complete alone.
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        const int low = hex4();
        return low >= 0xDC00 && low <= 0xDFFF;
      }
      default:
        return false;
    }
  }

  // One UTF-8 sequence of two to four bytes, with the parser's ranges for each byte.
  bool multibyte() {
    const auto lead = static_cast<unsigned char>(*p_);
    // Most text here is Chinese: three bytes led by E1..EC, whose two continuations lie in 80..BF.
    if (lead >= 0xE1 && lead <= 0xEC && end_ - p_ > 2 && (static_cast<unsigned char>(p_[1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(p_[2]) & 0xC0) == 0x80) {
      p_ += 3;
      return true;
    }
    // These bounds hold for the first continuation byte: E0 from A0 and F0 from 90 keep out
    // overlong forms, ED up to 9F keeps out surrogates, F4 up to 8F keeps out code points above
    // 10FFFF. The loop then widens them to 80..BF.
    int more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ <= more) return false;
    for (int i = 1; i <= more; ++i) {
      const auto next = static_cast<unsigned char>(p_[i]);
      if (next < low || next > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    p_ += more + 1;
    return true;
  }

  bool object(int depth, Place place) {
    // Comes before the body is read, so nesting past the limit throws instead of recursing
    // further.
    check_depth(depth, Json::parse_event_t::object_start);
    ++p_;
    skip_space();
    if (at('}')) {
      ++p_;
      return true;
    }
    for (;;) {
      if (!at('"')) return false;
      const char* key = p_;
      bool escaped = false;
      if (!string(&escaped)) return false;
      const std::string_view key_written(key, static_cast<std::size_t>(p_ - key));
      skip_space();
      if (!at(':')) return false;
      ++p_;
      skip_space();
      const char* member_value = p_;
      if (!value(depth + 1, Place::Inner)) return false;
      const std::string_view member_written(member_value, static_cast<std::size_t>(p_ - member_value));
      // Reported once the value has been read, and before the element() call for the object that
      // holds it.
      if (place == Place::Element && visitor_)
        visitor_->member(element_, unescaped_key(key_written, escaped), member_written);
      if (place == Place::Top && members_) members_->member(unescaped_key(key_written, escaped), member_written);
      skip_space();
      if (at(',')) {
        ++p_;
        skip_space();
      } else if (at('}')) {
        ++p_;
        return true;
      } else {
        return false;
      }
    }
  }

  // The view points into the text or, for an escaped key, into key_buffer_, which the next escaped
  // key overwrites.
  std::string_view unescaped_key(std::string_view written, bool escaped) {
    if (!escaped) return written.substr(1, written.size() - 2);
    key_buffer_ = unquote(written);
    return key_buffer_;
  }

  bool array(int depth, Place place) {
    check_depth(depth, Json::parse_event_t::array_start);
    ++p_;
    skip_space();
    if (at(']')) {
      ++p_;
      return true;
    }
    const bool whole = place == Place::Top;
    for (std::size_t index = 0;; ++index) {
      const char* element = p_;
      if (whole) element_ = index;
      if (!value(depth + 1, whole ? Place::Element : Place::Inner)) return false;
      if (whole && visitor_)
        visitor_->element(index, static_cast<std::size_t>(element - begin_), static_cast<std::size_t>(p_ - begin_));
      skip_space();
      if (at(',')) {
        ++p_;
        skip_space();
      } else if (at(']')) {
        ++p_;
        return true;
      } else {
        return false;
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  ArrayVisitor* visitor_;
  ObjectVisitor* members_;
  std::size_t element_ = 0;
  std::string key_buffer_;
};

}  // namespace

bool scan(std::string_view text, ArrayVisitor* visitor) { return Scanner(text, visitor, nullptr).run(); }

bool scan(std::string_view text, ObjectVisitor& visitor) { return Scanner(text, nullptr, &visitor).run(); }

std::string unquote(std::string_view written) {
  // Without a backslash the content stands for itself, so cutting off the two quotes is enough.
  if (written.find('\\') == std::string_view::npos) return std::string(written.substr(1, written.size() - 2));
  return Json::parse(written).get<std::string>();
}

}  // namespace parcelory::json
