#pragma once

// A fresh database in <temp>/parcelory, with the template operations called on a connection of
// their own each, a pinned clock and ids that count up.

#include "fakes/fixed_clock.h"
#include "shipping/print_templates.h"
#include "storage/db.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>

namespace parcelory::testing {

class PrintTemplatesTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path root = dir.path() / "parcelory";
  storage::HistoryRepository repository{root / "history.db"};
  FixedClock clock{1000};
  SequentialIds ids;

  storage::Connection db() { return repository.connection(); }

  // A template input decoded from JSON, so the defaults are the decoder's.
  static print_templates::PrintTemplateSaveInput input(nlohmann::json value) {
    if (!value.contains("name")) value["name"] = "发货单";
    return json::decode<print_templates::PrintTemplateSaveInput>(value);
  }

  nlohmann::json save_input(const print_templates::PrintTemplateSaveInput& in) {
    auto connection = db();
    return print_templates::save(connection, in, ids, clock);
  }
  nlohmann::json save(const nlohmann::json& value) { return save_input(input(value)); }
  std::string save_error(const print_templates::PrintTemplateSaveInput& in) {
    return error_of([&] { save_input(in); });
  }

  nlohmann::json templates() {
    auto connection = db();
    return print_templates::list(connection)["templates"];
  }

  // The one listed template with this id, or null.
  nlohmann::json listed(const std::string& id) {
    for (const auto& entry : templates())
      if (entry["id"] == id) return entry;
    return nullptr;
  }

  std::uint64_t remove_template(const std::string& id) {
    auto connection = db();
    return print_templates::delete_template_and_assets(connection, id, root);
  }

  // One text of the first row, for looking at stored columns.
  std::string scalar(const std::string& sql) {
    auto connection = db();
    SQLite::Statement query(connection, sql);
    return query.executeStep() ? query.getColumn(0).getString() : "(no row)";
  }
};

}  // namespace parcelory::testing
