/*
 * Tests the template store below the commands: decoding of JSON input, validation, saving,
 * listing, copying and deleting. Input goes from JSON through the decoder into save, and results
 * are checked against the returned template, the list, or raw columns read with SQL where the list
 * would hide something. The clock stands at 1000 until a test sets it and made ids count up, so
 * times and ids can be written out as literals. Failure tests compare the whole list with the
 * templates saved before, since a refused save must leave no trace.
 */
#include "shipping/print_templates.h"

#include "common/text.h"
#include "shipping/print_templates_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace parcelory::print_templates {
namespace {

using json::Json;
using testing::error_of;
using testing::kNoError;

class PrintTemplateStore : public testing::PrintTemplatesTest {};

Json items(std::size_t count) {
  Json all = Json::array();
  for (std::size_t i = 0; i < count; ++i) all.push_back({{"type", "text"}});
  return all;
}

// ---- decoding ----------------------------------------------------------------------------------

TEST(PrintTemplateDecoding, LeftOutKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
  // The text in updatedAtMs would be refused if the key were decoded; it passes because times are
  // not part of the input. An empty object is a complete element.
  const auto in = json::decode<PrintTemplateSaveInput>(
      {{"name", "发货单"}, {"createdAtMs", 5}, {"updatedAtMs", "x"}, {"items", {Json::object()}}});
  EXPECT_EQ(in.id, "");
  EXPECT_EQ(in.template_type, "shipping_note");
  EXPECT_EQ(in.paper_width_mm, 100);
  EXPECT_EQ(in.paper_height_mm, 180);
  EXPECT_EQ(in.orientation, "portrait");
  EXPECT_FALSE(in.is_default);
  EXPECT_TRUE(in.enabled);
  ASSERT_EQ(in.items.size(), 1u);
  const auto& item = in.items[0];
  EXPECT_EQ(item.type, "field");
  EXPECT_EQ(item.width, 40);
  EXPECT_EQ(item.height, 8);
  EXPECT_EQ(item.font_size, 9);
  EXPECT_EQ(item.font_weight, "normal");
  EXPECT_EQ(item.font_style, "normal");
  EXPECT_EQ(item.text_decoration, "none");
  EXPECT_EQ(item.align, "left");
  EXPECT_EQ(item.vertical_align, "middle");
  EXPECT_EQ(item.z_index, 0);
  EXPECT_TRUE(item.config.is_null());
}

TEST(PrintTemplateDecoding, RefusesAMissingNameAndValuesOfTheWrongType) {
  struct Case {
    Json value;
    std::string error;
  };
  // A null is not taken as a left-out key, a numeric string is not converted, and 1.0 is refused
  // for an integer field even though it is whole.
  const std::vector<Case> cases = {
      {{{"id", "t"}}, "missing field `name`"},
      {{{"name", nullptr}}, "invalid type: null, expected a string"},
      {{{"name", "a"}, {"paperWidthMm", "100"}}, "invalid type: string \"100\", expected f64"},
      {{{"name", "a"}, {"isDefault", 1}}, "invalid type: integer `1`, expected a boolean"},
      {{{"name", "a"}, {"items", {{{"zIndex", 1.5}}}}}, "invalid type: floating point `1.5`, expected i64"},
      {{{"name", "a"}, {"items", {{{"zIndex", 1.0}}}}}, "invalid type: floating point `1.0`, expected i64"},
      {{{"name", "a"}, {"items", {{{"align", nullptr}}}}}, "invalid type: null, expected a string"},
      {{{"name", "a"}, {"items", Json::object()}}, "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    try {
      json::decode<PrintTemplateSaveInput>(c.value);
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// ---- validation ----------------------------------------------------------------------------------

TEST_F(PrintTemplateStore, RefusesBadInputWithItsMessageInCheckingOrderAndWritesNothing) {
  const auto kNaN = std::numeric_limits<double>::quiet_NaN();
  const auto kInf = std::numeric_limits<double>::infinity();
  const std::string kPaper = "纸张尺寸必须在 10-2000 毫米之间";
  const std::string kCoordinates = "组件坐标或尺寸不合法";
  const std::string kFont = "字号必须在 0-200 之间";
  const std::string kAlign = "水平对齐只能是左 / 中 / 右";
  struct Case {
    const char* what;
    // Applied to the decoded struct, so chosen fields depart from an otherwise valid input, also
    // with values JSON text cannot write, such as NaN.
    std::function<void(PrintTemplateSaveInput&)> change;
    std::string error;
  };
  // The cases with "before" in their name break two rules and expect the message of the one
  // checked earlier: name, then type, then paper. In "first element first" the font size of
  // element 0 is reported although element 1 has a wrong kind, so one element is finished before
  // the next is looked at. NaN is tried because it compares false with both bounds, and a plain
  // below-or-above test would let it through.
  const std::vector<Case> cases = {
      {"name of spaces", [](auto& t) { t.name = " \u3000\t"; }, "模板名称不能为空"},
      {"name before type",
       [](auto& t) {
         t.name = "";
         t.template_type = "x";
       },
       "模板名称不能为空"},
      {"type in capitals", [](auto& t) { t.template_type = "Shipping_note"; }, "不支持的模板类型"},
      {"width 9.99", [](auto& t) { t.paper_width_mm = 9.99; }, kPaper},
      {"width 2000.01", [](auto& t) { t.paper_width_mm = 2000.01; }, kPaper},
      {"width not a number", [=](auto& t) { t.paper_width_mm = kNaN; }, kPaper},
      {"height 9.99", [](auto& t) { t.paper_height_mm = 9.99; }, kPaper},
      {"height infinite", [=](auto& t) { t.paper_height_mm = kInf; }, kPaper},
      {"type before paper",
       [](auto& t) {
         t.template_type = "";
         t.paper_width_mm = 0;
       },
       "不支持的模板类型"},
      {"orientation with a space", [](auto& t) { t.orientation = "portrait "; }, "纸张方向只能是纵向或横向"},
      {"401 elements", [](auto& t) { t.items.resize(401); }, "单张模板最多 400 个组件"},
      {"element kind in capitals", [](auto& t) { t.items[0].type = "Text"; }, "不支持的组件类型"},
      {"align Left", [](auto& t) { t.items[0].align = "Left"; }, kAlign},
      {"align with a space", [](auto& t) { t.items[0].align = " left"; }, kAlign},
      {"vertical align", [](auto& t) { t.items[0].vertical_align = "center"; }, "垂直对齐只能是上 / 中 / 下"},
      {"x infinite", [=](auto& t) { t.items[0].x = -kInf; }, kCoordinates},
      {"height not a number", [=](auto& t) { t.items[0].height = kNaN; }, kCoordinates},
      {"font size 0", [](auto& t) { t.items[0].font_size = 0; }, kFont},
      {"font size 200.5", [](auto& t) { t.items[0].font_size = 200.5; }, kFont},
      {"font size negative", [](auto& t) { t.items[0].font_size = -1; }, kFont},
      {"font size not a number", [=](auto& t) { t.items[0].font_size = kNaN; }, kFont},
      {"kind before align",
       [](auto& t) {
         t.items[0].type = "x";
         t.items[0].align = "x";
       },
       "不支持的组件类型"},
      {"coordinates before font size",
       [=](auto& t) {
         t.items[0].font_size = 0;
         t.items[0].y = kNaN;
       },
       kCoordinates},
      {"first element first",
       [](auto& t) {
         t.items[0].font_size = 0;
         t.items[1].type = "x";
       },
       kFont},
      {"last element checked", [](auto& t) { t.items[1].align = "right "; }, kAlign},
  };
  // The bad inputs below carry this same id, so a save that slipped through would overwrite the
  // row and show in the final comparison.
  const auto kept = save({{"id", "kept"}, {"name", "原样"}, {"items", items(2)}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case so changes do not add up; two elements are needed by the cases that
    // touch items[1].
    auto in = input({{"id", "kept"}, {"name", "改过"}, {"items", items(2)}});
    c.change(in);
    EXPECT_EQ(save_error(in), c.error);
  }
  EXPECT_EQ(templates(), Json::array({kept}));
}

// Both ends of the paper range and the 400 elements are inclusive. For the font size 200 is
// allowed but 0 is not, so 0.5 stands for the low end.
TEST_F(PrintTemplateStore, AcceptsTheLimitsThemselves) {
  auto in = input({{"paperWidthMm", 10}, {"paperHeightMm", 2000}, {"items", items(400)}});
  in.items[0].font_size = 0.5;
  in.items[1].font_size = 200;
  const auto saved = save_input(in);
  EXPECT_EQ(saved["paperWidthMm"], 10.0);
  EXPECT_EQ(saved["paperHeightMm"], 2000.0);
  ASSERT_EQ(saved["items"].size(), 400u);
  EXPECT_EQ(saved["items"][0]["fontSize"], 0.5);
  EXPECT_EQ(saved["items"][1]["fontSize"], 200.0);
}

// ---- what is stored ---------------------------------------------------------------------------

TEST_F(PrintTemplateStore, TrimsAndCutsTextsAndRaisesSmallSizes) {
  const std::string long_name(80, 'n');
  // Trimming comes before cutting: 30 a and 40 b lose the outer spaces and are then cut to 60,
  // leaving 30 b. Cut first, the wide space would use up one place and leave 29.
  const std::string wide = "\u3000" + std::string(30, 'a') + std::string(40, 'b') + " ";
  const auto saved = save({{"name", "  " + std::string(20, 'x') + "寄单匣" + long_name + " "},
                           {"items",
                            {{{"type", "text"},
                              {"x", -5},
                              {"y", -0.5},
                              {"width", 0.3},
                              {"height", -3},
                              {"dataField", wide},
                              {"fontFamily", wide},
                              {"fontWeight", " bold "},
                              {"fontStyle", std::string(25, 'i')},
                              {"textDecoration", "\u3000underline"}}}}});
  // The limit of 60 counts code points, not bytes: 20 + 3 + 37 = 60, while the text is 69 bytes
  // long.
  EXPECT_EQ(saved["name"], std::string(20, 'x') + "寄单匣" + std::string(37, 'n'));
  EXPECT_EQ(text::code_point_count(saved["name"].get<std::string>()), 60u);
  const auto& item = saved["items"][0];
  EXPECT_EQ(item["x"], -5.0);
  EXPECT_EQ(item["y"], -0.5);
  // Sizes below 1 are raised to 1, also the negative height, while negative positions are kept as
  // given.
  EXPECT_EQ(item["width"], 1.0);
  EXPECT_EQ(item["height"], 1.0);
  EXPECT_EQ(item["dataField"], std::string(30, 'a') + std::string(30, 'b'));
  EXPECT_EQ(item["fontFamily"], std::string(30, 'a') + std::string(30, 'b'));
  EXPECT_EQ(item["fontWeight"], "bold");
  EXPECT_EQ(item["fontStyle"], std::string(20, 'i'));
  EXPECT_EQ(item["textDecoration"], "underline");
}

TEST_F(PrintTemplateStore, NumbersZeroStackingByPositionAndStoresConfigAsSortedCompactText) {
  // A zero zIndex is replaced by the place in the list: a gets 0, b 1 and d 3, while c keeps -3
  // and e keeps 2. Sorted by that number, d ends up last, behind e.
  const auto saved = save(
      {{"id", "t"},
       {"items",
        {{{"id", "a"}, {"type", "text"}},
         {{"id", "b"}, {"type", "image"}, {"config", json::parse(R"({"text":"p","b":1,"a":[1, {"y":2,"x":"中"}]})")}},
         {{"id", "c"}, {"type", "text"}, {"zIndex", -3}, {"config", nullptr}},
         {{"id", "d"}, {"type", "text"}, {"config", "文字"}},
         {{"id", "e"}, {"type", "text"}, {"zIndex", 2}}}}});
  // The inner query puts the rows in write order before they are joined, as group_concat alone
  // promises no order. Keys are sorted at both levels, array order stays, and a null or left-out
  // config is stored as {}.
  EXPECT_EQ(scalar("SELECT group_concat(id||':'||z_index||':'||config_json, ' ') FROM (SELECT * FROM "
                   "corvane_print_template_items ORDER BY rowid)"),
            R"(a:0:{} b:1:{"a":[1,{"x":"中","y":2}],"b":1,"text":"p"} c:-3:{} d:3:"文字" e:2:{})");
  // Drawing order: stacking first, then list order among equals.
  std::vector<std::string> order;
  for (const auto& item : saved["items"]) order.push_back(item["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b", "e", "d"}));
  EXPECT_EQ(saved["items"][2]["config"], json::parse(R"({"a":[1,{"x":"中","y":2}],"b":1,"text":"p"})"));
  EXPECT_EQ(saved["items"][4]["config"], "文字");
}

TEST_F(PrintTemplateStore, ReadsConfigTextThatDoesNotParseAsAnEmptyObject) {
  save({{"id", "t"}, {"items", {{{"id", "a"}}}}});
  // Written past save(), which stores serialised JSON and so could not produce this text.
  db().exec("UPDATE corvane_print_template_items SET config_json='{not json'");
  EXPECT_EQ(listed("t")["items"][0]["config"], Json::object());
}

TEST_F(PrintTemplateStore, TheListTextIsAsciiJsonWhateverTheRowsHold) {
  const std::string name = "引号\"反斜杠\\换行\n\u3000表情😀";
  save({{"id", "t"}, {"name", name}, {"items", {{{"id", "a"}, {"dataField", "\x01"}}, {{"id", "b"}}, {{"id", "c"}}}}});
  auto connection = db();
  // 9e999 overflows to infinity in SQLite, for which JSON has no number, so x is listed as null.
  // char(65279) is a byte order mark, which the config parser has to skip.
  connection.exec(
      "UPDATE corvane_print_template_items SET x=9e999, config_json=char(65279)||'{\"k\": \"值\"}' "
      "WHERE id='a'");
  connection.exec("UPDATE corvane_print_template_items SET config_json='null' WHERE id='b'");
  connection.exec("UPDATE corvane_print_template_items SET config_json='[1,2' WHERE id='c'");
  const auto text = list_text(connection);
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
  // comparison.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  const auto parsed = json::parse(text);
  const auto& entry = parsed["templates"][0];
  EXPECT_EQ(entry["name"], name);
  EXPECT_TRUE(entry["paperWidthMm"].is_number_float());
  EXPECT_EQ(entry["items"][0]["dataField"], "\x01");
  EXPECT_EQ(entry["items"][0]["x"], nullptr);
  EXPECT_EQ(entry["items"][0]["config"], Json({{"k", "值"}}));
  EXPECT_EQ(entry["items"][1]["config"], nullptr);
  EXPECT_EQ(entry["items"][2]["config"], Json::object());
}

TEST_F(PrintTemplateStore, TrimsGivenIdsAndMakesPrefixedOnes) {
  const auto given = save({{"id", " \u3000tpl-1 "}, {"items", {{{"id", " el-1\t"}}}}});
  EXPECT_EQ(given["id"], "tpl-1");
  EXPECT_EQ(given["items"][0]["id"], "el-1");
  EXPECT_EQ(given["items"][0]["templateId"], "tpl-1");
  const auto made = save({{"id", "  "}, {"items", {{{"id", ""}}, {{"id", " "}}}}});
  // Given ids take nothing from the counter, so the template gets 1 and its two elements 2 and 3,
  // in the order they are made.
  EXPECT_EQ(made["id"], "ctpl-00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(made["items"][0]["id"], "citem-00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(made["items"][1]["id"], "citem-00000000-0000-4000-8000-000000000003");
  EXPECT_EQ(templates().size(), 2u);
}

TEST_F(PrintTemplateStore, ResavingKeepsTheCreationTimeAndReplacesTheElements) {
  const auto first = save({{"id", "t"}, {"createdAtMs", 7}, {"items", {{{"id", "a"}}, {{"id", "b"}}}}});
  EXPECT_EQ(first["createdAtMs"], 1000);
  EXPECT_EQ(first["updatedAtMs"], 1000);
  clock.set(5000);
  // Element b is in the old and the new set, so the old rows have to go before the new ones are
  // written, or b would clash with itself.
  const auto second = save({{"id", "t"},
                            {"name", "新"},
                            {"createdAtMs", 1},
                            {"updatedAtMs", 2},
                            {"enabled", false},
                            {"items", {{{"id", "b"}}, {{"id", "c"}}}}});
  EXPECT_EQ(second["createdAtMs"], 1000);
  EXPECT_EQ(second["updatedAtMs"], 5000);
  EXPECT_EQ(second["name"], "新");
  EXPECT_EQ(second["enabled"], false);
  EXPECT_EQ(second["items"].size(), 2u);
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM corvane_print_template_items"), "b,c");
  EXPECT_EQ(templates(), Json::array({second}));
}

// First p2 and then p3 take the flag from the picking note that held it, while s1 and k1 belong to
// other types and keep theirs.
TEST_F(PrintTemplateStore, TheDefaultFlagMovesOnlyWithinItsType) {
  save({{"id", "p1"}, {"templateType", "picking_note"}, {"isDefault", true}});
  save({{"id", "p2"}, {"templateType", "picking_note"}, {"isDefault", true}});
  save({{"id", "s1"}, {"templateType", "shipping_note"}, {"isDefault", true}});
  save({{"id", "k1"}, {"templateType", "packing_note"}, {"isDefault", true}});
  save({{"id", "p3"}, {"templateType", "picking_note"}, {"isDefault", true}});
  const auto flags = [&] {
    return scalar(
        "SELECT group_concat(id||'='||is_default, ' ') FROM (SELECT * FROM corvane_print_templates "
        "ORDER BY id)");
  };
  EXPECT_EQ(flags(), "k1=1 p1=0 p2=0 p3=1 s1=1");
  // Saved without the flag, a default leaves its type without one.
  save({{"id", "p3"}, {"templateType", "picking_note"}});
  // No other picking note is promoted to take its place.
  EXPECT_EQ(flags(), "k1=1 p1=0 p2=0 p3=0 s1=1");
  // Moved to another type as its default, it takes the flag there.
  save({{"id", "p2"}, {"templateType", "shipping_note"}, {"isDefault", true}});
  // s1 loses its flag to p2, since the type being saved decides, not the one p2 had before.
  EXPECT_EQ(flags(), "k1=1 p1=0 p2=1 p3=0 s1=0");
}

TEST_F(PrintTemplateStore, AnElementIdInUseFailsTheWholeSaveAndKeepsBothTemplates) {
  clock.set(2000);
  const auto other = save({{"id", "other"}, {"items", {{{"id", "shared"}}}}});
  const auto mine = save({{"id", "mine"}, {"name", "我的"}, {"isDefault", true}, {"items", {{{"id", "own"}}}}});
  clock.set(3000);
  // The clash comes at the second element, after the template and the first element have had their
  // turn, so the whole save has to be undone. With the clock at 3000 a surviving update would also
  // show in the times.
  const auto taken = input({{"id", "mine"}, {"name", "改"}, {"items", {{{"id", "new"}}, {{"id", "shared"}}}}});
  EXPECT_EQ(save_error(taken), "无法写入单据组件");
  // The id with spaces is trimmed to x, a duplicate within the one save; fresh must not be listed
  // afterwards.
  const auto twice = input({{"id", "fresh"}, {"items", {{{"id", "x"}}, {{"id", " x "}}}}});
  EXPECT_EQ(save_error(twice), "无法写入单据组件");
  EXPECT_EQ(templates(), Json::array({mine, other}));
}

// ---- list, duplicate, set_default -----------------------------------------------------------------

TEST_F(PrintTemplateStore, ListsDefaultsFirstThenTheLatestThenWriteOrder) {
  // def and def2 are of different types, so both keep the flag; they precede b and a although
  // those are newer. b and a share the time 300 and stay in the order written, not by id.
  clock.set(100);
  save({{"id", "old"}});
  clock.set(300);
  save({{"id", "b"}});
  save({{"id", "a"}});
  clock.set(200);
  save({{"id", "def"}, {"templateType", "packing_note"}, {"isDefault", true}});
  save({{"id", "def2"}, {"isDefault", true}});
  std::vector<std::string> ids;
  for (const auto& entry : templates()) ids.push_back(entry["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"def", "def2", "b", "a", "old"}));
}

TEST_F(PrintTemplateStore, DuplicatesUnderNewIdsNeverAsTheDefault) {
  const auto source = save({{"id", "src"},
                            {"name", "拣货单"},
                            {"templateType", "picking_note"},
                            {"paperWidthMm", 76.5},
                            {"orientation", "landscape"},
                            {"isDefault", true},
                            {"enabled", false},
                            {"items",
                             {{{"id", "i1"}, {"type", "logo"}, {"zIndex", 5}, {"config", {{"text", "/p.png"}}}},
                              {{"id", "i2"}, {"type", "barcode"}, {"wrap", true}, {"fontSize", 12.5}}}}});
  clock.set(9000);
  auto connection = db();
  const auto copy = duplicate(connection, "src", " \u3000", ids, clock);
  EXPECT_EQ(copy["id"], "ctpl-00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(copy["name"], "拣货单 副本");
  EXPECT_EQ(copy["isDefault"], false);
  EXPECT_EQ(copy["enabled"], false);
  EXPECT_EQ(copy["createdAtMs"], 9000);
  for (const char* key : {"templateType", "paperWidthMm", "paperHeightMm", "orientation"})
    EXPECT_EQ(copy[key], source[key]) << key;
  ASSERT_EQ(copy["items"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Takes the source element and swaps in the copy's two ids, so any other difference fails the
    // comparison.
    auto want = source["items"][i];
    want["id"] = copy["items"][i]["id"];
    want["templateId"] = copy["id"];
    EXPECT_EQ(copy["items"][i], want);
    EXPECT_TRUE(copy["items"][i]["id"].get<std::string>().starts_with("citem-"));
  }
  EXPECT_EQ(listed("src"), source);

  const auto named = duplicate(connection, "src", "  另一份 ", ids, clock);
  EXPECT_EQ(named["name"], "另一份");
  EXPECT_EQ(error_of([&] { duplicate(connection, "gone", "", ids, clock); }), "要复制的模板已不存在，请刷新后重试");
  EXPECT_EQ(templates().size(), 3u);
}

TEST_F(PrintTemplateStore, SetDefaultClearsItsTypeAndMovesTheUpdateTime) {
  save({{"id", "s1"}, {"isDefault", true}});
  save({{"id", "s2"}});
  save({{"id", "k1"}, {"templateType", "packing_note"}, {"isDefault", true}});
  auto connection = db();
  clock.set(4000);
  set_default(connection, "s2", clock);
  EXPECT_EQ(listed("s1")["isDefault"], false);
  EXPECT_EQ(listed("s2")["isDefault"], true);
  EXPECT_EQ(listed("s2")["updatedAtMs"], 4000);
  // Losing the flag does not count as an update: s1 keeps the time 1000.
  EXPECT_EQ(listed("s1")["updatedAtMs"], 1000);
  EXPECT_EQ(listed("k1")["isDefault"], true);
  clock.set(4500);
  // Choosing the present default again is no error and still moves its time.
  set_default(connection, "s2", clock);
  EXPECT_EQ(listed("s2")["updatedAtMs"], 4500);
  EXPECT_EQ(error_of([&] { set_default(connection, "gone", clock); }), "该模板已不存在，请刷新后重试");
  EXPECT_EQ(listed("s2")["isDefault"], true);
}

// An unknown id is no error and answers 0, the count of removed pictures. No template inherits the
// flag of the deleted default, as b has to match its saved form.
TEST_F(PrintTemplateStore, DeletingRemovesTheTemplateAndItsElementsOnly) {
  save({{"id", "a"}, {"isDefault", true}, {"items", {{{"id", "a1"}}, {{"id", "a2"}}}}});
  const auto b = save({{"id", "b"}, {"items", {{{"id", "b1"}}}}});
  EXPECT_EQ(remove_template("a"), 0u);
  EXPECT_EQ(remove_template("unknown"), 0u);
  EXPECT_EQ(templates(), Json::array({b}));
  // Elements left without a template might not show in the list, so the table itself is asked.
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM corvane_print_template_items"), "b1");
}

}  // namespace
}  // namespace parcelory::print_templates
