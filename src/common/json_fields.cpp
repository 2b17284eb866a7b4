/*
 * Reads a record's fields from a JSON object by key, or from an array where a field's place in the
 * constructor's list decides its element.
 */
#include "common/json_fields.h"

namespace parcelory::json {

FieldsOrSequence::FieldsOrSequence(const Json& value, std::string_view struct_name,
                                   std::initializer_list<std::string_view> fields)
    : value_(value), struct_name_(struct_name), fields_(fields) {
  if (!value.is_object() && !value.is_array()) throw_invalid_type(value, "struct " + struct_name_);
  if (value.is_array() && value.size() > fields_.size())
    throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
}

const Json* FieldsOrSequence::member(std::string_view key) const {
  if (value_.is_object()) {
    const auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }
  // A short array leaves its last fields absent: with fields a, b, c and [1, 2], asking for `c`
  // gives null.
  for (std::size_t i = 0; i < fields_.size() && i < value_.size(); ++i)
    if (fields_[i] == key) return &value_[i];
  return nullptr;
}

void FieldsOrSequence::missing(std::string_view key) const {
  // Array elements carry no names, so the error gives the lengths instead of the key.
  if (value_.is_array())
    throw DecodeError("invalid length " + std::to_string(value_.size()) + ", expected struct " + struct_name_ +
                      " with " + std::to_string(fields_.size()) + " elements");
  throw DecodeError("missing field `" + std::string(key) + "`");
}

}  // namespace parcelory::json
