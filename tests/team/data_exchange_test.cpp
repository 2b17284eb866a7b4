/*
 * Runs the export and import of team data packages against a test database, a fixed clock and
 * scripted file dialogs. Export tests fill the database with received items and own lines, call
 * prepare_export to select items and build the manifest, then save_export to write the file and
 * its log row. Import tests turn built packages into bytes and pass them to import_bytes, or go
 * through the preview, confirm and one-step commands. Outcomes are read back with SQL, because
 * what must stay unwritten after a failure matters as much as what is stored.
 */
#include "team/data_export.h"
#include "team/data_import.h"
#include "team/data_package.h"

#include "team/team_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace parcelory::team_exchange {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr const char* kTeam = "t1";
// Items from this workstation count as received, while own lines carry kDevice as their origin.
constexpr const char* kOtherStation = "w-other";

// Leaves the cost and agent prices unset, so an import of the item stores null for them.
BusinessItem make_item(std::string team, std::string workstation, std::string event, std::int64_t index,
                       std::int64_t created_at_ms = 2000) {
  BusinessItem item;
  // The id is computed before the strings are moved into the item; after the moves they could no
  // longer be relied on.
  item.global_item_id = item_id(team, workstation, event, index);
  item.origin_team_id = std::move(team);
  item.origin_workstation_id = std::move(workstation);
  item.origin_workstation_name = "仓库电脑";
  item.origin_operator_name = "李四";
  item.origin_export_event_id = std::move(event);
  item.origin_order_index = index;
  item.origin_created_at_ms = created_at_ms;
  item.customer_id = "c1";
  item.sender_id = "s1";
  item.sku_id = "sku-1";
  item.spec_name = "5斤";
  item.quantity = 3;
  item.retail_price_cents = 990;
  item.match_status = "matched";
  item.global_order_id = "go-" + std::to_string(index);
  return item;
}

Package make_package(std::vector<BusinessItem> items, std::string team = kTeam, std::string package_id = "p-1") {
  // The manifest is filled first because items.size() has to be read before the items are moved
  // into the package. The two nullopt values are the date bounds, left open.
  Package package;
  package.manifest = {"velto-data",  2,          std::move(package_id), std::move(team), 1700000000000,
                      kOtherStation, "仓库电脑", std::nullopt,          std::nullopt,    "known-summary",
                      items.size()};
  package.items = std::move(items);
  return package;
}

class DataExchangeTest : public testing::TeamCommandTest {
 protected:
  // Names the folder for saved and chosen files; SetUp creates it.
  fs::path out = dir.path() / "out";

  // The clock stands at 1700000100000, which tests expect in suggested file names and as the time
  // an item was first seen. Packages from make_package were created 100 seconds earlier.
  DataExchangeTest() : TeamCommandTest(1'700'000'100'000) {}

  void SetUp() override {
    TeamCommandTest::SetUp();
    // Imports accept packages of the workstation's own team, so this has to be the team that
    // make_package uses by default.
    set_team(kTeam);
    fs::create_directory(out);
  }

  Workstation here() { return app::team_workstation(*app); }

  // Runs a command by name through the handler and waits for its reply. A refusal doesn't throw
  // here, unlike in the direct calls: ok is false and value holds the error text.
  testing::Answer command(const char* name, Json args = Json::object()) {
    return testing::call(*handler, name, std::move(args)).reply->wait();
  }

  // A received item row, as an earlier import would have stored it.
  void add_received_item(const BusinessItem& item) {
    // Takes the id and the origin columns from the item, but the SKU, specification and quantity
    // are fixed values. Tests that compare those columns have to import the item instead.
    run("INSERT INTO team_business_items(global_item_id,team_id,origin_workstation_id,origin_export_event_id,"
        "origin_order_index,origin_created_at_ms,sku_id,spec_name,quantity,first_seen_at_ms,first_seen_package_id,"
        "first_imported_by_workstation_id) VALUES(?1,?2,?3,?4,?5,?6,'sku','spec',1,1,'p-0','w')",
        item.global_item_id, item.origin_team_id, item.origin_workstation_id, item.origin_export_event_id,
        item.origin_order_index, item.origin_created_at_ms);
  }

  // An own export line of this workstation under its real origin.
  void add_own_line(const std::string& event, std::int64_t index) {
    // Adds the event before the line that refers to it. Own lines are not rows of
    // team_business_items, so that table stays empty after this call.
    add_event(event);
    add_line(event, index, item_id(kTeam, kDevice, event, index),
             R"({"teamId":"t1","workstationId":")" + std::string(kDevice) + R"(","workstationName":"前台"})");
  }

  // The table name is joined into the statement because SQL parameters can stand for values, not
  // for table names.
  int count(const char* table) { return std::stoi(scalar(std::string("SELECT COUNT(*) FROM ") + table)); }

  // Returns empty text when the import succeeds. The package goes through write_package first, so
  // the import starts from bytes as it would with a real file.
  std::string import_failure(const Package& package) {
    try {
      import_bytes(here(), clock, ids, write_package(package), "f.velto-data");
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }
};

// Export.

class DataExportTest : public DataExchangeTest {
 protected:
  void SetUp() override {
    DataExchangeTest::SetUp();
    // Gives three received items created at 1000, 2000 and 3000, with order indexes 1 to 3. With
    // the own line at 5000 the four times differ, so a time is enough to identify an item.
    for (int i = 1; i <= 3; ++i) add_received_item(make_item(kTeam, kOtherStation, "e-r", i, i * 1000));
    add_own_line("e-own", 0);  // frozen at 5000
  }

  std::vector<std::int64_t> exported_times(const ExportRequest& request) {
    std::vector<std::int64_t> times;
    for (const auto& item : prepare_export(here(), clock, ids, request).package.items)
      times.push_back(item.origin_created_at_ms);
    return times;
  }
};

TEST_F(DataExportTest, KeepsTheItemsOfTheScopeWindowAndSelection) {
  const std::string r1 = item_id(kTeam, kOtherStation, "e-r", 1);
  const std::string r2 = item_id(kTeam, kOtherStation, "e-r", 2);
  const std::string own = item_id(kTeam, kDevice, "e-own", 0);
  using Times = std::vector<std::int64_t>;
  using Ids = std::vector<std::string>;
  // A missing selection means everything in the window, while a present but empty one means
  // nothing. The results follow the order of ids, not of the selection: r2 before own is asked
  // for, and 5000 before 2000 comes back. As the upper bound is exclusive, it takes 3001 to
  // include the item at 3000.
  const struct {
    const char* label;
    ExportRequest request;
    Times want;
  } cases[] = {
      // In the order of their ids: this workstation's id sorts before "w-other".
      {"everything known", {"known-summary", {}, {}, {}}, {5000, 1000, 2000, 3000}},
      {"only this workstation's own", {"local-only", {}, {}, {}}, {5000}},
      {"from is inclusive", {"known-summary", 2000, {}, {}}, {5000, 2000, 3000}},
      {"to is exclusive", {"known-summary", {}, 2000, {}}, {1000}},
      {"both bounds", {"known-summary", 2000, 3001, {}}, {2000, 3000}},
      {"a selection", {"known-summary", {}, {}, Ids{r2, own}}, {5000, 2000}},
      {"a repeated selection counts once", {"known-summary", {}, {}, Ids{r1, r1}}, {1000}},
      {"an empty selection", {"known-summary", {}, {}, Ids{}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(exported_times(c.request), c.want);
  }
}

TEST_F(DataExportTest, BuildsTheManifestFromThisWorkstation) {
  // The window from 10 to 9000 would also hold the three received items; local-only leaves the own
  // line at 5000, hence a count of 1.
  const auto prepared = prepare_export(here(), clock, ids, {"local-only", 10, 9000, std::nullopt});
  const auto& manifest = prepared.package.manifest;
  EXPECT_EQ(manifest.format, "velto-data");
  EXPECT_EQ(manifest.format_version, 2);
  // The package id is new at each export, so its form is checked here and its value is reused for
  // the file name below.
  EXPECT_TRUE(ids::is_uuid_v4(manifest.package_id));
  EXPECT_EQ(manifest.team_id, kTeam);
  EXPECT_EQ(manifest.package_created_at_ms, 1'700'000'100'000);
  EXPECT_EQ(manifest.package_creator_workstation_id, kDevice);
  EXPECT_EQ(manifest.package_creator_workstation_name, "电脑-0a1b2c3d");
  EXPECT_EQ(manifest.date_from_ms, 10);
  EXPECT_EQ(manifest.date_to_ms, 9000);
  EXPECT_EQ(manifest.item_count, 1u);
  EXPECT_EQ(suggested_file_name(clock, prepared), "团队数据-1700000100000-" + manifest.package_id + ".velto-data");
}

TEST_F(DataExportTest, RefusesBadRangesSelectionsAndItems) {
  const std::string received = item_id(kTeam, kOtherStation, "e-r", 1);
  // Equal bounds are refused because the exclusive end would leave an empty window. A selected id
  // that the scope or window excludes fails the whole export instead of being dropped, so the user
  // can't share fewer items than were chosen without noticing.
  const struct {
    const char* label;
    ExportRequest request;
    std::string want;
  } cases[] = {
      {"equal bounds", {"known-summary", 5, 5, {}}, "导出范围无效"},
      {"bounds reversed", {"known-summary", 6, 5, {}}, "导出范围无效"},
      {"scope in another case", {"Local-only", {}, {}, {}}, "导出范围无效"},
      {"unknown id selected",
       {"known-summary", {}, {}, std::vector<std::string>{"nope"}},
       "业务数据已变化，请刷新统计后重新分享"},
      {"selected item out of range",
       {"known-summary", 4000, {}, std::vector<std::string>{received}},
       "业务数据已变化，请刷新统计后重新分享"},
      {"received item selected for local-only",
       {"local-only", {}, {}, std::vector<std::string>{received}},
       "业务数据已变化，请刷新统计后重新分享"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      prepare_export(here(), clock, ids, c.request);
      // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing, so the
      // catch below doesn't hide it.
      ADD_FAILURE() << "exported";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
  // Stored after the table has run, so it can't affect those answers. One item with an empty team
  // makes the whole export fail; it isn't skipped.
  add_received_item(make_item("", kOtherStation, "e-bad", 0));
  try {
    prepare_export(here(), clock, ids, {"known-summary", {}, {}, {}});
    ADD_FAILURE() << "exported";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "业务 ID、来源、数量或金额校验失败");
  }
}

TEST_F(DataExportTest, LeavesLegacyLinesOutOfLocalOnly) {
  // The line has neither a global id nor an origin. It can't be claimed as this workstation's own,
  // but it still counts in known-summary, which grows from four items to five.
  add_event("e-old");
  add_line("e-old", 0, std::nullopt, std::nullopt);
  EXPECT_EQ(exported_times({"local-only", {}, {}, {}}), (std::vector<std::int64_t>{5000}));
  EXPECT_EQ(exported_times({"known-summary", {}, {}, {}}).size(), 5u);
}

TEST_F(DataExportTest, WritesThePackageInPlaceOfAnOldFileAndLogsIt) {
  const auto prepared = prepare_export(here(), clock, ids, {"known-summary", {}, {}, {}});
  const fs::path target = out / "团队.velto-data";
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the export replaces it.
  std::ofstream(target) << "old content that is longer than nothing";
  EXPECT_EQ(save_export(here(), clock, ids, prepared, target), target.string());
  std::ifstream in(target, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, write_package(prepared.package));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);  // no temporary left
  // An export logs its items as new and none as duplicates, hence 4, 4 and 0.
  EXPECT_EQ(scalar("SELECT direction||'|'||item_count||'|'||new_item_count||'|'||duplicate_item_count||'|'||"
                   "file_name||'|'||package_id FROM team_transfer_logs"),
            "export|4|4|0|团队.velto-data|" + prepared.package.manifest.package_id);
}

TEST_F(DataExportTest, WritesNothingWhenThePlaceIsUnusable) {
  const auto prepared = prepare_export(here(), clock, ids, {"known-summary", {}, {}, {}});
  // A relative path is refused as such, and a missing folder is not created. Neither attempt may
  // leave a log row.
  const struct {
    const char* label;
    fs::path path;
    std::string want;
  } cases[] = {
      {"relative path", "团队.velto-data", "保存路径无效"},
      {"missing folder", out / "missing" / "团队.velto-data", "保存数据包失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      save_export(here(), clock, ids, prepared, c.path);
      ADD_FAILURE() << "saved";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
  EXPECT_EQ(count("team_transfer_logs"), 0);
}

TEST_F(DataExportTest, ReportsASavedFileWhoseLogRowFailed) {
  const auto prepared = prepare_export(here(), clock, ids, {"known-summary", {}, {}, {}});
  // The trigger makes the log insert fail. The file is written before the log row and stays in
  // place, which is why the message has to say that it was saved.
  exec("CREATE TRIGGER no_logs BEFORE INSERT ON team_transfer_logs BEGIN SELECT RAISE(ABORT, 'no'); END");
  try {
    save_export(here(), clock, ids, prepared, out / "a.velto-data");
    ADD_FAILURE() << "saved";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "文件已保存，但流转日志写入失败；请重新导出生成完整记录");
  }
  EXPECT_TRUE(fs::exists(out / "a.velto-data"));
}

TEST_F(DataExportTest, CommandsAskWhereToSaveAndCancelWithNothingWritten) {
  // No answer has been given to the dialogs, so this one counts as cancelled, which is a success
  // with a null value. The empty selection still gets as far as the dialog, with the prepared
  // package's file name as the default path.
  const auto cancelled = command("team_selection_export", {{"scope", "known-summary"}, {"selectedIds", Json::array()}});
  ASSERT_TRUE(cancelled.ok) << cancelled.value;
  EXPECT_EQ(cancelled.value, nullptr);
  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "");
  EXPECT_TRUE(asked[0].default_path->string().starts_with("团队数据-1700000100000-"));
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "砚舟团队数据");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"velto-data"});
  EXPECT_EQ(command("team_summary_export", {{"scope", "local-only"}, {"dateFromMs", nullptr}}).value, nullptr);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(count("team_transfer_logs"), 0);

  const fs::path target = out / "汇总.velto-data";
  // The answer has to be in place before the command runs, because command waits for the reply.
  dialogs->answer_save(target);
  const auto saved = command("team_summary_export", {{"scope", "local-only"}, {"dateToMs", 6000}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, target.string());
  std::ifstream in(target, std::ios::binary);
  // The empty braces stand for the end-of-stream iterator, so the whole file is read.
  const Package written = read_package(std::string{std::istreambuf_iterator<char>(in), {}});
  EXPECT_EQ(written.items.size(), 1u);
  EXPECT_EQ(written.manifest.date_to_ms, 6000);
}

TEST_F(DataExportTest, DataExportTakesOnlyTheScopeAndRangeOfTheGivenPackage) {
  // The item from w-x exists in the given package but not in the database. The export must read
  // its items from the database again, so this one may not appear in the result.
  Package given = make_package({make_item(kTeam, "w-x", "e-x", 0)}, kTeam, "p-given");
  given.manifest.scope = "local-only";
  // A package that can't be read is refused before any dialog opens.
  const auto bad = command("team_data_export", {{"packageJson", "{}"}, {"fileName", "x"}});
  EXPECT_EQ(bad.value, "数据包格式无效或包含非白名单字段");
  EXPECT_TRUE(dialogs->asked_file_dialogs().empty());
  const auto cancelled = command("team_data_export", {{"packageJson", write_package(given)}, {"fileName", "x"}});
  // Cancelling is an error for this command, while team_selection_export and team_summary_export
  // answer null.
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.value, "已取消导出");

  dialogs->answer_save(out / "again.velto-data");
  const auto saved = command("team_data_export", {{"packageJson", write_package(given)}, {"fileName", "x"}});
  ASSERT_TRUE(saved.ok) << saved.value;
  std::ifstream in(out / "again.velto-data", std::ios::binary);
  const Package written = read_package(std::string{std::istreambuf_iterator<char>(in), {}});
  EXPECT_NE(written.manifest.package_id, "p-given");
  ASSERT_EQ(written.items.size(), 1u);
  EXPECT_EQ(written.items[0].origin_export_event_id, "e-own");
}

// Import.

TEST_F(DataExchangeTest, ImportAddsNewItemsWithEveryColumnAndLogsTheImport) {
  BusinessItem plain = make_item(kTeam, kOtherStation, "e-1", 0);
  BusinessItem no_order = make_item(kTeam, kOtherStation, "e-1", 1);
  // With no order id, the import stores the item's origin as a JSON array in its place, here team,
  // workstation, event and index 1.
  no_order.global_order_id = "";
  no_order.cost_price_cents = 0;
  const auto result = import_bytes(here(), clock, ids, write_package(make_package({plain, no_order})), "收.velto-data");
  EXPECT_EQ(result, (Json{{"packageId", "p-1"}, {"itemCount", 2}, {"newItemCount", 2}, {"duplicateItemCount", 0}}));
  EXPECT_EQ(scalar("SELECT global_order_id FROM team_business_items WHERE origin_order_index=1"),
            R"(["t1","w-other","e-1",1])");
  // In SQLite, joining text with NULL gives NULL, so the nullable prices are wrapped in COALESCE;
  // otherwise one missing price would blank the whole row.
  EXPECT_EQ(
      scalar("SELECT origin_workstation_name||'|'||origin_operator_name||'|'||quantity||'|'||"
             "COALESCE(cost_price_cents,'null')||'|'||COALESCE(agent_price_cents,'null')||'|'||retail_price_cents||"
             "'|'||first_seen_at_ms||'|'||first_seen_package_id||'|'||first_imported_by_workstation_id||'|'||"
             "customer_id||'|'||global_order_id FROM team_business_items WHERE origin_order_index=0"),
      "仓库电脑|李四|3|null|null|990|1700000100000|p-1|" + std::string(kDevice) + "|c1|go-0");
  EXPECT_EQ(scalar("SELECT team_id||'|'||scope||'|'||item_count||'|'||local_workstation_id||'|'||file_name||'|'||"
                   "COALESCE(date_from_ms,'null') FROM team_import_packages"),
            "t1|known-summary|2|" + std::string(kDevice) + "|收.velto-data|null");
  EXPECT_EQ(scalar("SELECT direction||'|'||item_count||'|'||new_item_count||'|'||file_name FROM team_transfer_logs"),
            "import|2|2|收.velto-data");
}

TEST_F(DataExchangeTest, ImportingTheSamePackageAgainAddsNothingButLogsIt) {
  const std::string bytes = write_package(
      make_package({make_item(kTeam, kOtherStation, "e-1", 0), make_item(kTeam, kOtherStation, "e-1", 1)}));
  import_bytes(here(), clock, ids, bytes, "first.velto-data");
  // Moves the clock so that the two log rows have different times and the descending order below
  // puts the second import first.
  clock.advance(5);
  const auto again = import_bytes(here(), clock, ids, bytes, "second.velto-data");
  EXPECT_EQ(again["newItemCount"], 0);
  EXPECT_EQ(again["duplicateItemCount"], 2);
  EXPECT_EQ(count("team_business_items"), 2);
  // The package keeps the row of its first import, file name included, while the log gains a row
  // for each import.
  EXPECT_EQ(scalar("SELECT file_name FROM team_import_packages"), "first.velto-data");
  EXPECT_EQ(count("team_transfer_logs"), 2);
  EXPECT_EQ(scalar("SELECT duplicate_item_count FROM team_transfer_logs ORDER BY occurred_at_ms DESC"), "2");
}

TEST_F(DataExchangeTest, TellsKnownItemsApart) {
  add_own_line("e-own", 0);
  add_received_item(make_item(kTeam, kOtherStation, "e-r", 0));
  // This item and the two below share one identity with a stored record and differ in the other.
  // An item is known when its id matches an own line, or when its origin matches an own line or a
  // received row, so changing the id format doesn't make old items new.
  BusinessItem own_under_other_origin = make_item(kTeam, kOtherStation, "e-x", 9);
  own_under_other_origin.global_item_id = item_id(kTeam, kDevice, "e-own", 0);
  BusinessItem received_under_legacy_id = make_item(kTeam, kOtherStation, "e-r", 0);
  received_under_legacy_id.global_item_id = legacy_item_id(received_under_legacy_id);
  BusinessItem own_under_legacy_id = make_item(kTeam, kDevice, "e-own", 0);
  own_under_legacy_id.global_item_id = legacy_item_id(own_under_legacy_id);
  const struct {
    const char* label;
    BusinessItem item;
    bool known;
  } cases[] = {
      {"new", make_item(kTeam, kOtherStation, "e-r", 1), false},
      {"received before", make_item(kTeam, kOtherStation, "e-r", 0), true},
      {"received before under another id", received_under_legacy_id, true},
      {"own line's id under another origin", own_under_other_origin, true},
      {"own line under another id", own_under_legacy_id, true},
      {"same position of another team", make_item("t2", kOtherStation, "e-r", 0), false},
  };
  auto db = app->database().connection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(already_known(db, c.item), c.known);
  }
}

TEST_F(DataExchangeTest, OurOwnPackageSentBackAddsNothing) {
  add_own_line("e-own", 0);
  add_own_line("e-own2", 1);
  // The exported items carry the origin of the own lines, and the import must recognise them
  // there: team_business_items stays empty, although the package and the log row are still
  // recorded.
  const auto prepared = prepare_export(here(), clock, ids, {"local-only", {}, {}, {}});
  ASSERT_EQ(prepared.package.items.size(), 2u);
  const auto result = import_bytes(here(), clock, ids, write_package(prepared.package), "back.velto-data");
  EXPECT_EQ(result["newItemCount"], 0);
  EXPECT_EQ(count("team_business_items"), 0);
  EXPECT_EQ(count("team_import_packages"), 1);
  EXPECT_EQ(count("team_transfer_logs"), 1);
}

TEST_F(DataExchangeTest, AnItemTwiceInOnePackageGoesInOnce) {
  // The item is unknown when the import starts, so the second copy has to be recognised against
  // the first one from the same package.
  const auto item = make_item(kTeam, kOtherStation, "e-1", 0);
  const auto result = import_bytes(here(), clock, ids, write_package(make_package({item, item})), "");
  EXPECT_EQ(result["newItemCount"], 1);
  EXPECT_EQ(result["duplicateItemCount"], 1);
  EXPECT_EQ(count("team_business_items"), 1);
}

TEST_F(DataExchangeTest, RefusesAnotherTeamAndCollisionsWritingNothing) {
  // A row stored under the id that the package's item has, but for another origin.
  const BusinessItem colliding = make_item(kTeam, "w-third", "e-z", 4);
  // Stores origin e-r, index 0, under the id of the item from w-third. An equal id with a
  // different origin in a received row is an error, not a duplicate, since treating it as known
  // would lose the new item.
  BusinessItem taken = make_item(kTeam, kOtherStation, "e-r", 0);
  taken.global_item_id = colliding.global_item_id;
  add_received_item(taken);
  const struct {
    const char* label;
    Package package;
    std::string want;
  } cases[] = {
      {"another team", make_package({make_item("t2", kOtherStation, "e-1", 0)}, "t2"),
       "团队不一致，请先导入同团队 .velto-config；不会混入其他团队"},
      {"a collision after a new item", make_package({make_item(kTeam, kOtherStation, "e-1", 0), colliding}),
       "旧业务 ID 碰撞：不同来源使用相同 ID；未导入任何数据，请核对原始文件"},
  };
  // The one row in team_business_items is the one stored above. In the second case a valid new
  // item comes before the collision, so a count of 1 shows that it wasn't kept either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(import_failure(c.package), c.want);
    EXPECT_EQ(count("team_business_items"), 1);
    EXPECT_EQ(count("team_import_packages"), 0);
    EXPECT_EQ(count("team_transfer_logs"), 0);
  }
}

TEST_F(DataExchangeTest, AFailingLogRowRollsTheWholeImportBack) {
  // Blocks the log insert, so the counts of zero show that items, package row and log row are
  // saved together or not at all.
  exec("CREATE TRIGGER no_logs BEFORE INSERT ON team_transfer_logs BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(import_failure(make_package({make_item(kTeam, kOtherStation, "e-1", 0)})), "无法保存数据流转日志");
  EXPECT_EQ(count("team_business_items"), 0);
  EXPECT_EQ(count("team_import_packages"), 0);
}

TEST_F(DataExchangeTest, ReadsChosenFilesWithinTheLimit) {
  const fs::path exact = out / "exact.velto-data";
  const fs::path over = out / "over.velto-data";
  // Creates an empty file and closes it, so that it can be resized to the limit without writing
  // the content by hand. Reading doesn't check that the bytes form a package, so such a file
  // passes.
  std::ofstream(exact).close();
  fs::resize_file(exact, kMaxPackageBytes);
  std::ofstream(over).close();
  fs::resize_file(over, kMaxPackageBytes + 1);
  EXPECT_EQ(read_package_file(exact).bytes.size(), kMaxPackageBytes);
  EXPECT_EQ(read_package_file(exact).file_name, "exact.velto-data");
  const struct {
    const char* label;
    fs::path path;
    std::string want;
  } cases[] = {
      {"one byte too many", over, "数据包超过 64MB"},
      {"missing file", out / "missing.velto-data", "无法读取文件"},
      {"a folder", out, "无法读取文件"},
      {"a relative path", "x.velto-data", "文件路径无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      read_package_file(c.path);
      ADD_FAILURE() << "read";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
}

TEST_F(DataExchangeTest, ReceivePreviewThenConfirmImportsThePreviewedBytesOnce) {
  EXPECT_EQ(command("team_receive_preview").value, nullptr);  // dialog cancelled
  const fs::path file = out / "收到.velto-data";
  const auto known = make_item(kTeam, kOtherStation, "e-1", 0);
  add_received_item(known);
  // Holds one stored item and one new one, which gives the preview its counts of 1 and 1.
  std::ofstream(file, std::ios::binary) << write_package(
      make_package({known, make_item(kTeam, kOtherStation, "e-1", 1)}));
  dialogs->answer_open(std::vector<fs::path>{file});
  const auto preview = command("team_receive_preview");
  ASSERT_TRUE(preview.ok) << preview.value;
  EXPECT_EQ(dialogs->asked_file_dialogs().back().filters[0].name, "业务数据");
  EXPECT_EQ(preview.value["fileName"], "收到.velto-data");
  EXPECT_EQ(preview.value["newItemCount"], 1);
  EXPECT_EQ(preview.value["duplicateItemCount"], 1);
  EXPECT_EQ(preview.value["teamMatches"], true);
  EXPECT_EQ(preview.value["manifest"]["packageId"], "p-1");
  EXPECT_EQ(preview.value["manifest"]["dateFromMs"], nullptr);
  // Still the one row from the setup: the preview counts but doesn't import.
  EXPECT_EQ(count("team_business_items"), 1);

  fs::remove(file);  // the confirmation uses the kept bytes
  const auto token = preview.value["token"].get<std::string>();
  const auto confirmed = command("team_receive_confirm", {{"token", token}});
  ASSERT_TRUE(confirmed.ok) << confirmed.value;
  EXPECT_EQ(confirmed.value["newItemCount"], 1);
  EXPECT_EQ(scalar("SELECT file_name FROM team_transfer_logs"), "收到.velto-data");
  // The token is used up by the first confirmation, so a repeated one can't import again.
  EXPECT_EQ(command("team_receive_confirm", {{"token", token}}).value, "预览已关闭，请重新选择文件");
}

TEST_F(DataExchangeTest, AnotherTeamsPreviewSucceedsAndItsConfirmationIsRefused) {
  const fs::path file = out / "other.velto-data";
  std::ofstream(file, std::ios::binary) << write_package(
      make_package({make_item("t2", kOtherStation, "e-1", 0)}, "t2"));
  dialogs->answer_open(std::vector<fs::path>{file});
  const auto preview = command("team_receive_preview");
  ASSERT_TRUE(preview.ok) << preview.value;
  // A foreign team doesn't fail the preview, which reports the mismatch; the refusal comes with
  // the confirmation.
  EXPECT_EQ(preview.value["teamMatches"], false);
  const auto token = preview.value["token"].get<std::string>();
  EXPECT_EQ(command("team_receive_confirm", {{"token", token}}).value,
            "团队不一致，请先导入同团队 .velto-config；不会混入其他团队");
  // A refused confirmation uses up the token too, so the file has to be chosen again.
  EXPECT_EQ(command("team_receive_confirm", {{"token", token}}).value, "预览已关闭，请重新选择文件");
  EXPECT_EQ(count("team_business_items"), 0);

  dialogs->answer_open(std::vector<fs::path>{file});
  const auto again = command("team_receive_preview");
  ASSERT_TRUE(again.ok) << again.value;
  // Discarding ends the preview just as confirming does, and the token no longer works afterwards.
  EXPECT_TRUE(command("team_preview_discard", {{"token", again.value["token"]}}).ok);
  EXPECT_EQ(command("team_receive_confirm", {{"token", again.value["token"]}}).value, "预览已关闭，请重新选择文件");
}

TEST_F(DataExchangeTest, OneStepImportsAndTheFilePreview) {
  EXPECT_EQ(command("team_data_import_file").value, nullptr);
  EXPECT_EQ(command("team_data_preview_file").value, nullptr);
  const fs::path file = out / "one.velto-data";
  const std::string bytes = write_package(make_package({make_item(kTeam, kOtherStation, "e-1", 0)}));
  std::ofstream(file, std::ios::binary) << bytes;

  dialogs->answer_open(std::vector<fs::path>{file});
  const auto preview = command("team_data_preview_file");
  ASSERT_TRUE(preview.ok) << preview.value;
  EXPECT_EQ(preview.value, (Json{{"packageId", "p-1"},
                                 {"packageCreatorWorkstationName", "仓库电脑"},
                                 {"packageCreatedAtMs", 1700000000000},
                                 {"itemCount", 1},
                                 {"newItemCount", 1},
                                 {"existingItemCount", 0}}));
  EXPECT_EQ(dialogs->asked_file_dialogs().back().filters[0].name, "砚舟团队数据");

  dialogs->answer_open(std::vector<fs::path>{file});
  // The count of 1 also shows that the preview before it stored nothing.
  EXPECT_EQ(command("team_data_import_file").value["newItemCount"], 1);
  EXPECT_EQ(scalar("SELECT file_name FROM team_import_packages"), "one.velto-data");

  Json byte_values = Json::array();
  // Reading the bytes as unsigned char keeps them in 0 to 255. The Chinese names contain bytes
  // such as 0xE4, which must be sent as 228 and would be -28 as a signed char.
  for (const unsigned char c : bytes) byte_values.push_back(c);
  const auto by_bytes = command("team_data_import", {{"bytes", byte_values}});
  ASSERT_TRUE(by_bytes.ok) << by_bytes.value;
  EXPECT_EQ(by_bytes.value["duplicateItemCount"], 1);
  // The clock hasn't moved between the two imports, so rowid breaks the tie and puts the later one
  // first. Raw bytes come without a file name, so the log holds empty text.
  EXPECT_EQ(scalar("SELECT file_name FROM team_transfer_logs ORDER BY occurred_at_ms DESC, rowid DESC"), "");
}

}  // namespace
}  // namespace parcelory::team_exchange
