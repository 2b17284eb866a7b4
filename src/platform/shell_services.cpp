/*
 * Extracts the id from a page's channel object: {"__channel": 7} gives 7.
 */
#include "platform/shell_services.h"

#include <stdexcept>

namespace parcelory::platform {

std::int64_t channel_id(const nlohmann::json& value) {
  if (value.is_object()) {
    const auto id = value.find("__channel");
    // 7.0 is no integer here and throws.
    if (id != value.end() && id->is_number_integer()) return id->get<std::int64_t>();
  }
  throw std::invalid_argument("expected a channel object");
}

}  // namespace parcelory::platform
