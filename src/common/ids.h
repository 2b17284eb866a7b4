#pragma once

#include <string>
#include <string_view>

namespace parcelory {

// Where new record ids come from, handed to whatever creates one so that tests can predict them.
class IdSource {
 public:
  virtual ~IdSource() = default;
  // A new version-4 UUID text in lower case.
  virtual std::string new_id() = 0;
};

// Random version-4 UUIDs (ids::new_uuid_v4).
IdSource& random_ids();

namespace ids {

// A random version-4 UUID in lower case, e.g. "3f0c9d1e-5b7a-4c2e-9f10-0a1b2c3d4e5f".
std::string new_uuid_v4();

// True for a version-4 UUID text in lower or upper case.
bool is_uuid_v4(std::string_view text);

// Lower-case hex of n random bytes.
std::string random_hex(std::size_t bytes);

}  // namespace ids
}  // namespace parcelory
