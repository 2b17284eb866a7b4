#pragma once

#include "common/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelory::json {

// What a scan reports of a text that is an array: for each element that is an object its members
// in text order, then where the element lies in the text.
class ArrayVisitor {
 public:
  virtual ~ArrayVisitor() = default;
  // `key` is unescaped and lives only for the call; `value` is the member's text as written.
  virtual void member(std::size_t element, std::string_view key, std::string_view value) = 0;
  // Called once the element is read: its text is [begin, end) of the scanned text.
  virtual void element(std::size_t element, std::size_t begin, std::size_t end) = 0;
};

// What a scan reports of a text that is an object: its members in text order.
class ObjectVisitor {
 public:
  virtual ~ObjectVisitor() = default;
  // `key` is unescaped and lives only for the call; `value` is the member's text as written.
  virtual void member(std::string_view key, std::string_view value) = 0;
};

// Checks `text` exactly as `parse` would read it (syntax, UTF-8 inside strings, surrogate pairs,
// numbers within a double's range, a leading byte order mark, nesting) without building any
// value, which is many times faster on large stored texts: false when it is not JSON, the same
// DecodeError as a parse when it nests deeper than kMaxDepth before any other fault. When the text
// is an array and `visitor` is given, the visitor sees its elements.
bool scan(std::string_view text, ArrayVisitor* visitor = nullptr);
// The same check; when the text is an object, the visitor sees its members.
bool scan(std::string_view text, ObjectVisitor& visitor);

// The value of a JSON string's text as written (quotes included) that `scan` accepted.
std::string unquote(std::string_view written);

}  // namespace parcelory::json
