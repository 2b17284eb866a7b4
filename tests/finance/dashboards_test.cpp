/*
 * Exercises dashboard storage against a real database file: saving, layout, creation, deletion,
 * duplication and listing, and then the JSON text and input decoding used around them. Most tests
 * write through the repository functions and read back through a listing, or through raw SQL where
 * the listing would hide the detail. The clock stands at 1000 until a test moves it, which is how
 * created and updated times are told apart. Failed writes are provoked with triggers or unusable
 * ids, and the tests then check that nothing of the attempt was kept.
 */
#include "finance/dashboards.h"

#include "common/ids.h"
#include "finance_database.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace parcelory::finance {
namespace {

using json::Json;
using testing::error_of;
using testing::kNoError;

// Adds builders and readers to the database fixture, whose repository, id source and clock the
// tests share. Dashboards have to be created before widgets, because a widget cannot be saved
// under an unknown dashboard.
class DashboardsTest : public testing::FinanceDatabaseTest {
 public:
  // Opens a connection of its own for each call, so it sees what has been committed, not the state
  // of a write still under way.
  Json listing() {
    auto connection = db();
    return list_dashboards_connection(connection);
  }

  // Creates a dashboard and gives back its id.
  std::string create(const std::string& id, const std::string& name, const Json* template_value = nullptr) {
    // Asks for no default and leaves the filter and theme texts empty. The sort order of 0 is not
    // what gets stored: a new dashboard is placed after the existing ones.
    return create_dashboard(repository, ids, DashboardInput{id, name, false, 0, "", ""}, template_value)["id"];
  }

  // The default position and size already fit the grid, so a test that uses them sees its values
  // stored unchanged.
  WidgetInput widget(const std::string& id, const std::string& dashboard_id, std::int64_t x = 0, std::int64_t y = 0,
                     std::int64_t w = 4, std::int64_t h = 3) {
    return WidgetInput{id, dashboard_id, "bar", "标题", x, y, w, h, R"({"a":1})", 0};
  }

  // Returns a copy, since the listing it searches is a temporary. An id that is not listed gives a
  // JSON null.
  Json widget_of(const std::string& id) {
    for (const auto& dashboard : listing())
      for (const auto& widget : dashboard["widgets"])
        if (widget["id"] == id) return widget;
    return nullptr;
  }

  // A trigger that fails the statements that write `title` into a widget, to see a write roll back.
  void fail_widgets_titled(const std::string& title) {
    // The triggers are part of the database, so they stay in force for later connections after
    // this one is closed.
    auto connection = db();
    connection.exec("CREATE TRIGGER fail_insert BEFORE INSERT ON finance_dashboard_widgets WHEN NEW.title='" + title +
                    "' BEGIN SELECT RAISE(ABORT,'no'); END");
    // An update is matched on the old title, because a layout change does not write the title at
    // all.
    connection.exec("CREATE TRIGGER fail_update BEFORE UPDATE ON finance_dashboard_widgets WHEN OLD.title='" + title +
                    "' BEGIN SELECT RAISE(ABORT,'no'); END");
  }
};

TEST_F(DashboardsTest, BringsSavedWidgetsOntoTheGrid) {
  create("d1", "经营总览");
  struct Case {
    std::int64_t x, y, w, h;
    std::int64_t want_x, want_y, want_w, want_h;
  };
  // Width is brought into 1..12 and height into 1..60, y is raised to at least 0, and x is then
  // held within 0..12 - w. So x 11 with width 4 becomes 12 - 4 = 8, and width 20 becomes 12, which
  // leaves x just 0. The last row uses the limits of the type, where careless arithmetic would
  // overflow.
  const Case cases[] = {
      {11, -3, 0, 100, 11, 0, 1, 60},
      {5, 0, 20, 3, 0, 0, 12, 3},
      {11, 2, 4, 3, 8, 2, 4, 3},
      {-4, 7, 12, 1, 0, 7, 12, 1},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 11, 0, 1, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector{c.x, c.y, c.w, c.h}));
    // The same id is saved in each round, so from the second round on this tests updating rather
    // than inserting.
    ASSERT_EQ(error_of([&] { save_widget(repository, widget("w1", "d1", c.x, c.y, c.w, c.h)); }), kNoError);
    const auto saved = widget_of("w1");
    EXPECT_EQ(saved["x"], c.want_x);
    EXPECT_EQ(saved["y"], c.want_y);
    EXPECT_EQ(saved["w"], c.want_w);
    EXPECT_EQ(saved["h"], c.want_h);
  }
}

TEST_F(DashboardsTest, ChecksAWidgetBeforeOpeningTheDatabase) {
  struct Case {
    WidgetInput input;
    const char* want;
  };
  // The ideographic space U+3000, tabs and newlines count as blank. The last row lacks all three
  // values and shows that the id is checked first.
  const Case cases[] = {
      {{" ", "d1", "bar", "", 0, 0, 4, 3, "", 0}, "组件缺少 ID"},
      {{"w1", "\u3000", "bar", "", 0, 0, 4, 3, "", 0}, "组件缺少所属仪表盘"},
      {{"w1", "d1", "\t\n", "", 0, 0, 4, 3, "", 0}, "组件缺少类型"},
      {{"", "", "", "", 0, 0, 4, 3, "", 0}, "组件缺少 ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(error_of([&] { save_widget(repository, c.input); }), c.want);
  }
  // Opening the repository would have created the file, so its absence proves that the checks ran
  // before any connection was made.
  EXPECT_FALSE(std::filesystem::exists(repository.path()));
}

TEST_F(DashboardsTest, SavesAWidgetOnceAndUpdatesItWhereItLives) {
  create("d1", "一");
  create("d2", "二");
  // An unknown dashboard is not checked for separately; it surfaces as the general save error, and
  // no widget is stored.
  EXPECT_EQ(error_of([&] { save_widget(repository, widget("w1", "nope")); }), "无法保存驾驶舱组件");
  EXPECT_EQ(listing()[0]["widgets"], Json::array());

  // Ids are trimmed before they are stored, whereas the title below keeps its spaces. A blank
  // configuration becomes an empty object.
  auto input = widget(" w1 ", " d1 ");
  input.config_json = "  ";
  input.title = "  标题  ";
  save_widget(repository, input);
  auto saved = widget_of("w1");
  EXPECT_EQ(saved["dashboardId"], "d1");
  EXPECT_EQ(saved["configJson"], "{}");
  EXPECT_EQ(saved["title"], "  标题  ");
  EXPECT_EQ(saved["createdAtMs"], 1000);

  // The same id under another dashboard updates the widget in its own dashboard.
  clock.set(2000);
  // The input names d2, but the widget stays in d1, and its creation time stays 1000 while the
  // update time moves to 2000. The configuration is trimmed but not checked for being JSON.
  input = widget("w1", "d2", 0, 0, 6, 6);
  input.type = "line";
  input.config_json = " not json at all ";
  input.sort_order = 7;
  save_widget(repository, input);
  saved = widget_of("w1");
  EXPECT_EQ(saved, Json::parse(R"({"configJson":"not json at all","createdAtMs":1000,"dashboardId":"d1","h":6,
      "id":"w1","sortOrder":7,"title":"标题","type":"line","updatedAtMs":2000,"w":6,"x":0,"y":0})"));
}

TEST_F(DashboardsTest, SavesALayoutWhollyForOneDashboardOnly) {
  create("d1", "一");
  create("d2", "二");
  save_widget(repository, widget("a", "d1"));
  save_widget(repository, widget("b", "d1", 4, 0));
  save_widget(repository, widget("other", "d2"));
  clock.set(5000);
  // Widget a is brought onto the grid as when it is saved: x 11 with width 4 becomes 8 and height
  // 70 becomes 60. The blank id is skipped, the widget of d2 is left alone, and " b " is trimmed
  // and found.
  save_layout(repository, "d1",
              {{"a", 11, -1, 4, 70}, {"  ", 1, 1, 1, 1}, {"other", 3, 3, 3, 3}, {" b ", 0, 9, 12, 2}});
  EXPECT_EQ(widget_of("a")["x"], 8);
  EXPECT_EQ(widget_of("a")["h"], 60);
  EXPECT_EQ(widget_of("a")["updatedAtMs"], 5000);
  EXPECT_EQ(widget_of("a")["configJson"], R"({"a":1})");
  EXPECT_EQ(widget_of("b")["y"], 9);
  EXPECT_EQ(widget_of("other")["x"], 0);
  // The update time is checked too, as a write that left the position alone would still have
  // changed it.
  EXPECT_EQ(widget_of("other")["updatedAtMs"], 1000);

  // A failing item keeps nothing of the layout.
  save_widget(repository, WidgetInput{"c", "d1", "bar", "boom", 0, 0, 4, 3, "", 0});
  fail_widgets_titled("boom");
  EXPECT_EQ(error_of([&] {
              save_layout(repository, "d1", {{"a", 0, 0, 1, 1}, {"c", 0, 0, 2, 2}});
            }),
            "无法保存驾驶舱布局");
  // Item a comes first and would have moved to x 0; that it still stands at 8 shows the whole
  // layout was rolled back.
  EXPECT_EQ(widget_of("a")["x"], 8);

  // An empty layout succeeds without touching the database.
  const testing::TempDir elsewhere;
  const storage::HistoryRepository missing{elsewhere.path() / "parcelory" / "history.db"};
  EXPECT_EQ(error_of([&] { save_layout(missing, "d1", {}); }), kNoError);
  EXPECT_FALSE(std::filesystem::exists(missing.path()));
}

TEST_F(DashboardsTest, CreatesDashboardsAfterTheOthersAndNeverAsDefault) {
  // Asks to be the default with sort order 9 and gets neither: the flag is stored as false and the
  // order is 1, the next free place. Blank id and name are replaced by a generated UUID and a
  // standard name.
  const auto first = create_dashboard(repository, ids, DashboardInput{" ", "\u3000", true, 9, " ", ""}, nullptr);
  const auto id = first["id"].get<std::string>();
  EXPECT_TRUE(ids::is_uuid_v4(id)) << id;
  ASSERT_EQ(first["dashboards"].size(), 1u);
  EXPECT_EQ(first["dashboards"][0], Json::parse(R"({"createdAtMs":1000,"globalFiltersJson":"{}","id":")" + id +
                                                R"(","isDefault":false,"name":"新建仪表盘","sortOrder":1,
      "themeJson":"{}","updatedAtMs":1000,"widgets":[]})"));

  // Unusable template values fall back one by one: width 6.5 is no integer and "3" is text, so
  // both become 4, and type 7 becomes "bar". In the second widget x 10 with width 6 becomes 12 - 6
  // = 6. An entry that is no object still yields a widget made of defaults.
  const Json template_value = Json::parse(R"({"name":"ignored","widgets":[
      {"w":6.5,"title":"  甲  "},
      {"type":"line","x":10,"w":6,"h":0,"y":-2,"config":{"b":[1,2],"a":"字"},"sortOrder":99},
      {"type":7,"config":null,"w":"3"},
      "not an object"]})");
  const auto second = create_dashboard(
      repository, ids, DashboardInput{" mine ", " 商品分析 ", false, 0, R"( {"dateRange":"last7"} )", "{}"},
      &template_value);
  EXPECT_EQ(second["id"], "mine");
  const auto& created = second["dashboards"][1];
  EXPECT_EQ(created["sortOrder"], 2);
  // The name comes from the input, trimmed; the template's own name is not used.
  EXPECT_EQ(created["name"], "商品分析");
  EXPECT_EQ(created["globalFiltersJson"], R"({"dateRange":"last7"})");
  const auto& widgets = created["widgets"];
  ASSERT_EQ(widgets.size(), 4u);
  struct Want {
    const char* type;
    const char* title;
    int x, y, w, h;
    const char* config;
  };
  const Want wants[] = {
      {"bar", "  甲  ", 0, 0, 4, 3, "{}"},
      {"line", "", 6, 0, 6, 1, R"({"a":"字","b":[1,2]})"},
      {"bar", "", 0, 0, 4, 3, "{}"},
      {"bar", "", 0, 0, 4, 3, "{}"},
  };
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(widgets[i]["type"], wants[i].type);
    EXPECT_EQ(widgets[i]["title"], wants[i].title);
    EXPECT_EQ(widgets[i]["x"], wants[i].x);
    EXPECT_EQ(widgets[i]["y"], wants[i].y);
    EXPECT_EQ(widgets[i]["w"], wants[i].w);
    EXPECT_EQ(widgets[i]["h"], wants[i].h);
    EXPECT_EQ(widgets[i]["configJson"], wants[i].config);
    // A widget's order is its position in the template, so the 99 given above is dropped.
    EXPECT_EQ(widgets[i]["sortOrder"], i);
    EXPECT_TRUE(ids::is_uuid_v4(widgets[i]["id"].get<std::string>()));
  }

  // The id "mine" is taken, and creating does not overwrite the dashboard that has it.
  EXPECT_EQ(error_of([&] { create("mine", "再来"); }), "无法新建仪表盘");
  clock.set(-1);  // a clock before the epoch stamps 0
  EXPECT_EQ(create_dashboard(repository, ids, DashboardInput{"early", "早", false, 0, "", ""},
                             nullptr)["dashboards"][2]["createdAtMs"],
            0);
  // A template widget that cannot be written takes its dashboard with it.
  fail_widgets_titled("boom");
  // The first widget can be written and the second cannot, so the failure comes when the dashboard
  // and one widget are already in the transaction.
  const Json failing = Json::parse(R"({"widgets":[{"title":"fine"},{"title":"boom"}]})");
  EXPECT_EQ(error_of([&] { create("d9", "失败", &failing); }), "无法写入驾驶舱组件");
  // The three are the first dashboard, "mine" and "early"; d9 was rolled back.
  EXPECT_EQ(listing().size(), 3u);
  // Asks the table directly, because a listing would not show a widget whose dashboard is gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM finance_dashboard_widgets WHERE title='fine'"), "0");
}

TEST_F(DashboardsTest, SavesADashboardThatExistsAndKeepsOneDefault) {
  create("d1", "一");
  create("d2", "二");
  create("d3", "三");
  clock.set(3000);
  struct Case {
    DashboardInput input;
    const char* want;
  };
  // The id is checked before the name, as the second row shows with both blank. Saving never
  // creates: an unknown id is an error here, unlike in widget saving.
  const Case cases[] = {
      {{"", "名", false, 0, "", ""}, "缺少仪表盘 ID"},
      {{" ", " ", false, 0, "", ""}, "缺少仪表盘 ID"},
      {{"d1", "\u3000", false, 0, "", ""}, "仪表盘名称不能为空"},
      {{"nope", "名", true, 0, "", ""}, "仪表盘已不存在，请刷新后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(error_of([&] { save_dashboard(repository, c.input); }), c.want);
  }
  ASSERT_EQ(error_of([&] {
              // The id and the name are trimmed, and the blank filter text becomes an empty
              // object.
              save_dashboard(repository, {" d3 ", " 新名字 ", true, 5, " ", R"({"accent":"warm"})"});
            }),
            kNoError);
  auto list = listing();
  // The default dashboard is listed first, although its sort order of 5 is the highest.
  EXPECT_EQ(list[0]["id"], "d3");
  EXPECT_EQ(list[0]["isDefault"], true);
  EXPECT_EQ(list[0]["name"], "新名字");
  EXPECT_EQ(list[0]["globalFiltersJson"], "{}");
  EXPECT_EQ(list[0]["themeJson"], R"({"accent":"warm"})");
  EXPECT_EQ(list[0]["updatedAtMs"], 3000);
  EXPECT_EQ(list[0]["createdAtMs"], 1000);
  // Making d1 the default has to take the flag from d3; the query below would otherwise give two
  // ids.
  ASSERT_EQ(error_of([&] { save_dashboard(repository, {"d1", "一", true, 1, "", ""}); }), kNoError);
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM finance_dashboards WHERE is_default<>0"), "d1");

  // Clearing the default leaves none; the listing then begins with the lowest sort order.
  ASSERT_EQ(error_of([&] { save_dashboard(repository, {"d1", "一", false, 1, "", ""}); }), kNoError);
  // With no default left the sort order decides: 1 and 2 from creation for d1 and d2, and the 5
  // saved above for d3.
  list = listing();
  EXPECT_EQ(list[0]["id"], "d1");
  EXPECT_EQ(list[1]["id"], "d2");
  EXPECT_EQ(list[2]["id"], "d3");
  for (const auto& dashboard : list) EXPECT_EQ(dashboard["isDefault"], false);

  save_dashboard_filters(repository, " d2 ", R"( {"customers":["c1"]} )");
  // Saving filters for an unknown dashboard changes nothing and raises no error, in contrast to
  // saving the dashboard itself; a blank id is still refused.
  save_dashboard_filters(repository, "nope", "{}");
  EXPECT_EQ(listing()[1]["globalFiltersJson"], R"({"customers":["c1"]})");
  EXPECT_EQ(error_of([&] { save_dashboard_filters(repository, "\u3000", "{}"); }), "缺少仪表盘 ID");
}

TEST_F(DashboardsTest, DeletesAllButTheLastAndPassesTheDefaultOn) {
  create("only", "唯一");
  // With one dashboard left even an unknown id gets this refusal, so the count is looked at before
  // the id.
  for (const char* id : {"only", "nope"})
    EXPECT_EQ(error_of([&] { delete_dashboard(repository, id); }), "至少要保留一个仪表盘");
  clock.set(500);  // created earlier than "only" with the same sort order below
  create("early", "早");
  create("late", "晚");
  auto connection = db();
  // Sets all sort orders equal and makes "late" the sole default, which leaves the creation time
  // to choose the successor.
  connection.exec("UPDATE finance_dashboards SET sort_order=1, is_default=(id='late')");
  save_widget(repository, widget("w", "late"));
  delete_dashboard(repository, "late");
  // "early" was created at 500 and "only" at 1000, so the default passes to "early".
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM finance_dashboards WHERE is_default=1"), "early");
  // The deleted dashboard's widget went with it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM finance_dashboard_widgets"), "0");
  // Two dashboards remain, so the keep-one rule does not apply, and an unknown id is simply
  // without effect.
  delete_dashboard(repository, "unknown");
  EXPECT_EQ(listing().size(), 2u);
}

TEST_F(DashboardsTest, DuplicatesADashboardWithEveryWidget) {
  const auto source_id = create("d1", "经营总览");
  // The source is made the default and given filters and a theme, so that the copy can be seen to
  // take over the texts but not the flag.
  save_dashboard(repository, {"d1", "经营总览", true, 1, R"({"dateRange":"today"})", R"({"accent":"cool"})"});
  auto a = widget("a", "d1", 2, 3, 4, 5);
  a.sort_order = 4;
  save_widget(repository, a);
  save_widget(repository, widget("b", "d1"));
  // Moves the clock so that the copies' times differ from the originals'.
  clock.set(7000);
  const auto copy = duplicate_dashboard(repository, ids, source_id, " ");
  const auto id = copy["id"].get<std::string>();
  EXPECT_TRUE(ids::is_uuid_v4(id));
  const auto& made = copy["dashboards"][1];
  EXPECT_EQ(made["id"], id);
  EXPECT_EQ(made["name"], "经营总览 副本");
  EXPECT_EQ(made["isDefault"], false);
  EXPECT_EQ(made["sortOrder"], 2);
  EXPECT_EQ(made["globalFiltersJson"], R"({"dateRange":"today"})");
  EXPECT_EQ(made["themeJson"], R"({"accent":"cool"})");
  ASSERT_EQ(made["widgets"].size(), 2u);
  // Copied widgets get ids of 32 hexadecimal digits without hyphens, unlike the UUID form of the
  // new dashboard's id.
  const std::regex hex32("[0-9a-f]{32}");
  const auto& originals = copy["dashboards"][0]["widgets"];
  for (std::size_t i = 0; i < 2; ++i) {
    auto copied = made["widgets"][i];
    EXPECT_TRUE(std::regex_match(copied["id"].get<std::string>(), hex32)) << copied["id"];
    EXPECT_EQ(copied["createdAtMs"], 7000);
    auto original = originals[i];
    // These four members are meant to differ between a widget and its copy. With them removed the
    // rest must match exactly, which also covers position, size and sort order.
    for (const char* key : {"id", "dashboardId", "createdAtMs", "updatedAtMs"}) {
      copied.erase(key);
      original.erase(key);
    }
    EXPECT_EQ(copied, original);
  }
  EXPECT_EQ(duplicate_dashboard(repository, ids, "d1", " 另一份 ")["dashboards"][2]["name"], "另一份");
  // The source id is taken as it stands: " d1" with a leading space is not found, although the new
  // name is trimmed.
  EXPECT_EQ(error_of([&] { duplicate_dashboard(repository, ids, " d1", ""); }), "仪表盘已不存在，请刷新后重试");
}

TEST_F(DashboardsTest, ListsWithSortedKeysAndLeavesOutUnreadableWidgets) {
  create("d1", "一");
  save_widget(repository, widget("good", "d1"));
  save_widget(repository, widget("text-x", "d1"));
  save_widget(repository, widget("bad-utf8", "d1"));
  auto connection = db();
  // SQLite keeps text that does not convert to a number as text, even in an integer column, so
  // this x cannot be read back as an integer.
  connection.exec("UPDATE finance_dashboard_widgets SET x='left' WHERE id='text-x'");
  // These two bytes begin a three-byte UTF-8 character that is never finished, so the title is not
  // valid text.
  connection.exec("UPDATE finance_dashboard_widgets SET title=CAST(x'e4b8' AS TEXT) WHERE id='bad-utf8'");
  const auto list = listing();
  ASSERT_EQ(list.size(), 1u);
  // Both damaged widgets are left out without an error, and the readable one is still listed.
  ASSERT_EQ(list[0]["widgets"].size(), 1u);
  EXPECT_EQ(list[0]["widgets"][0]["id"], "good");
  const auto text = list[0]["widgets"][0].dump();
  // Searching backwards from position 0 can match just at the start, so a result of 0 means that
  // the text begins with this prefix. The members stand in alphabetical order.
  EXPECT_EQ(text.rfind(R"({"configJson":"{\"a\":1}","createdAtMs":1000,"dashboardId":"d1","h":3,"id":"good",)", 0), 0u)
      << text;
  EXPECT_EQ(list[0].dump().rfind(R"({"createdAtMs":1000,"globalFiltersJson":"{}","id":"d1","isDefault":false,)", 0),
            0u);

  // A dashboard row that does not read fails the whole listing.
  connection.exec("UPDATE finance_dashboards SET created_at_ms='soon'");
  EXPECT_EQ(error_of([&] { listing(); }), "无法读取仪表盘列表");
}

// A missing pointer and a JSON null both become "{}", so stored text is never "null". Keys are
// sorted at each depth, while arrays keep their order.
TEST(DashboardJsonText, WritesCompactTextWithSortedKeysAndObjectsForNothing) {
  const Json object = Json::parse(R"({"b":1,"a":{"d":[1,"字"],"c":null}})");
  const Json text = "文本";
  const Json null_value;
  EXPECT_EQ(json_string(&object), R"({"a":{"c":null,"d":[1,"字"]},"b":1})");
  EXPECT_EQ(json_string(&text), R"("文本")");
  EXPECT_EQ(json_string(&null_value), "{}");
  EXPECT_EQ(json_string(nullptr), "{}");
}

TEST(DashboardInputDecoding, ReadsMembersStrictlyAndNamesTheRecord) {
  // Unknown members such as "extra" are ignored, and absent ones keep their defaults.
  const auto input = json::decode<DashboardInput>(Json::parse(R"({"id":"d","isDefault":true,"extra":[1]})"));
  EXPECT_EQ(input.id, "d");
  EXPECT_TRUE(input.is_default);
  EXPECT_EQ(input.name, "");
  EXPECT_EQ(input.sort_order, 0);
  struct Case {
    const char* record;
    const char* text;
    const char* want;
  };
  // A null `want` marks text that must decode without error, here an empty array in place of an
  // object. Numbers are not converted: 1.0 is refused for an integer, and 18446744073709551615 is
  // 2^64 - 1, beyond the signed 64-bit range.
  const Case cases[] = {
      {"dashboard", "[]", nullptr},
      {"dashboard", "5", "invalid type: integer `5`, expected struct DashboardInput"},
      {"dashboard", R"({"isDefault":1})", "invalid type: integer `1`, expected a boolean"},
      {"dashboard", R"({"sortOrder":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {"dashboard", R"({"name":null})", "invalid type: null, expected a string"},
      {"dashboard", R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {"widget", R"("w")", R"(invalid type: string "w", expected struct WidgetInput)"},
      {"widget", R"({"x":18446744073709551615})", "invalid value: integer `18446744073709551615`, expected i64"},
      {"widget", R"({"configJson":{}})", "invalid type: map, expected a string"},
      {"layout", "null", "invalid type: null, expected struct WidgetLayoutInput"},
      {"layout", R"({"w":"4"})", R"(invalid type: string "4", expected i64)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got = kNoError;
    try {
      // Parsing stays inside the try so that a refused duplicate key is compared with the expected
      // text just like a decoding error.
      const auto value = json::parse(c.text, json::DuplicateKeys::Reject);
      if (std::string(c.record) == "dashboard") json::decode<DashboardInput>(value);
      if (std::string(c.record) == "widget") json::decode<WidgetInput>(value);
      if (std::string(c.record) == "layout") json::decode<WidgetLayoutInput>(value);
    } catch (const json::DecodeError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want ? c.want : kNoError);
  }
}

}  // namespace
}  // namespace parcelory::finance
