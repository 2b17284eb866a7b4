#pragma once

// A team data package as held in memory: the header that says who made it, when and for which
// window, and the business items it carries.

#include "team/business_item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parcelory::team_exchange {

struct Manifest {
  std::string format;  // "velto-data"
  std::int64_t format_version = 2;
  std::string package_id;
  std::string team_id;
  std::int64_t package_created_at_ms = 0;
  std::string package_creator_workstation_id;
  std::string package_creator_workstation_name;
  std::optional<std::int64_t> date_from_ms;  // inclusive; none = open
  std::optional<std::int64_t> date_to_ms;    // exclusive; none = open
  std::string scope;                         // "local-only" or "known-summary"
  std::uint64_t item_count = 0;
};

struct Package {
  Manifest manifest;
  std::vector<BusinessItem> items;
};

}  // namespace parcelory::team_exchange
