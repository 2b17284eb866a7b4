#pragma once

// Records that the interface may send in either JSON form: an object, or an array of the values
// in field order (how older callers wrote them).

#include "common/json.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::json {

// Reads a record that comes either as an object (keys by name, unknown keys ignored) or as an
// array of its values in the order of `fields`:
//   invalid type: <found>, expected struct <Name>
//   missing field `<key>`                                   (object)
//   invalid length <n>, expected struct <Name> with <m> elements   (array too short)
//   invalid length <n>, expected fewer elements in array            (array too long)
class FieldsOrSequence {
 public:
  FieldsOrSequence(const Json& value, std::string_view struct_name, std::initializer_list<std::string_view> fields);

  // The member's value, or nullptr when it was left out.
  const Json* member(std::string_view key) const;

  template <class T>
  T required(std::string_view key) const {
    if (const Json* found = member(key)) return Decoder<T>::decode(*found);
    missing(key);
  }

  template <class T>
  T or_default(std::string_view key, T fallback) const {
    const Json* found = member(key);
    return found ? Decoder<T>::decode(*found) : fallback;
  }

 private:
  [[noreturn]] void missing(std::string_view key) const;

  const Json& value_;
  std::string struct_name_;
  std::vector<std::string_view> fields_;
};

}  // namespace parcelory::json
