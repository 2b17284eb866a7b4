/*
 * Checks how SKUs are saved, imported, patched, deleted and listed in a SQLite database. Tests
 * write through the repository or on a connection of their own, then look at the result through
 * listed() or through plain queries with scalar, stock and ledger. Stock and its ledger belong
 * together: a new SKU brings its opening stock without an entry, and later changes are booked as
 * the difference. Imports and patch batches take effect as a whole or not at all, and their errors
 * name the item, counted from 1.
 */
#include "warehouse/sku_store.h"

#include "support/errors.h"
#include "warehouse/stock.h"
#include "warehouse/warehouse_database.h"

#include <sqlite3.h>

namespace parcelory::warehouse {
namespace {

using testing::error_of;
using testing::kNoError;

using testing::WarehouseDatabaseTest;

// The wrappers go through the repository and not through an open connection. save_error gives the
// error sentence of a save, or kNoError if it went through.
class SkuStoreTest : public WarehouseDatabaseTest {
 protected:
  void save(const WarehouseSkuInput& input) { save_sku(repository, input); }
  std::string save_error(const WarehouseSkuInput& input) {
    return error_of([&] { save(input); });
  }
  json::OrderedJson listed() { return list_skus(repository); }
};

TEST_F(SkuStoreTest, SaveRefusesWithTheFirstFailingCheckAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(WarehouseSkuInput&)> change;
    std::string want;
  };
  const std::string taken_by_none;
  // Each case breaks a valid SKU. Lengths are one above the limit and counted in bytes;
  // "data:image/" has 11, so the picture comes to 500001. The ideographic space U+3000 counts as
  // blank. The case with both a bad unit and an empty code shows which check comes first.
  const Case cases[] = {
      {"101 custom fields",
       [](auto& s) {
         for (int i = 0; i < 101; ++i) s.custom_fields["f" + std::to_string(i)] = "v";
       },
       "自定义字段过多或文本过长"},
      {"key of 201 bytes", [](auto& s) { s.custom_fields[std::string(201, 'k')] = "v"; }, "自定义字段过多或文本过长"},
      {"value of 6001 bytes", [](auto& s) { s.custom_fields["k"] = std::string(6001, 'v'); },
       "自定义字段过多或文本过长"},
      {"key of spaces", [](auto& s) { s.custom_fields["\u3000 "] = "v"; }, "自定义字段过多或文本过长"},
      {"value not UTF-8", [](auto& s) { s.custom_fields["k"] = "\xff"; }, "无法保存自定义字段"},
      {"unit kg", [](auto& s) { s.weight_unit = "kg"; }, "重量单位或默认快递无效"},
      {"unit with a space", [](auto& s) { s.weight_unit = "克 "; }, "重量单位或默认快递无效"},
      {"unknown courier", [](auto& s) { s.default_courier = "顺丰快递"; }, "重量单位或默认快递无效"},
      {"unit checked before code", [](auto& s) { s.weight_unit = "磅", s.sku_code = ""; }, "重量单位或默认快递无效"},
      {"id of spaces", [](auto& s) { s.id = "  "; }, "SKU 编码不能为空"},
      {"code of U+3000", [](auto& s) { s.sku_code = "\u3000"; }, "SKU 编码不能为空"},
      {"blank spec", [](auto& s) { s.spec_name = " \t"; }, "货品简称和规格名称不能为空"},
      {"blank short name", [](auto& s) { s.product_short_name = ""; }, "货品简称和规格名称不能为空"},
      {"negative weight", [](auto& s) { s.weight_grams = -5; }, "重量、库存和低库存阈值不能为负数"},
      {"negative stock", [](auto& s) { s.stock_quantity = -1; }, "重量、库存和低库存阈值不能为负数"},
      {"negative threshold", [](auto& s) { s.low_stock_threshold = -1; }, "重量、库存和低库存阈值不能为负数"},
      {"negative retail price", [](auto& s) { s.retail_price_cents = -1; }, "金额不能为负数"},
      {"picture of a text type", [](auto& s) { s.image_data = "data:text/plain,x"; },
       "货品图片格式或大小不符合本地存储限制"},
      {"picture of 500001 bytes", [](auto& s) { s.image_data = "data:image/" + std::string(500'001 - 11, 'a'); },
       "货品图片格式或大小不符合本地存储限制"},
      {"short prefix", [](auto& s) { s.image_data = "data:image"; }, "货品图片格式或大小不符合本地存储限制"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = sku("s1", "A-1");
    c.change(input);
    EXPECT_EQ(save_error(input), c.want);
  }
  // One look at the end is enough: a row left behind by one of the cases would still be there.
  EXPECT_EQ(listed().size(), 0u);
}

TEST_F(SkuStoreTest, SaveAcceptsTheLimitsThemselves) {
  auto input = sku("s1", "A-1");
  // 99 short fields and the long one below make 100, the most that is allowed.
  for (int i = 0; i < 99; ++i) input.custom_fields["f" + std::to_string(i)] = "v";
  input.custom_fields[std::string(200, 'k')] = std::string(6000, 'v');
  input.image_data = "data:image/" + std::string(500'000 - 11, 'a');
  input.default_courier = "";
  input.cost_price_cents = 0;
  save(input);
  // The second SKU needs its own id and code; the custom fields carry over from the first.
  input.id = "s2";
  input.sku_code = "A-2";
  // The prefix alone passes, so the check does not ask for picture data behind it.
  input.image_data = "data:image/";
  input.weight_unit = "吨";
  input.default_courier = "邮政";
  save(input);
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(SkuStoreTest, SavedStockChangesAreBookedAsManualEditsAtTheSkusTime) {
  auto input = sku("s1", "A-1", 5);
  save(input);
  EXPECT_EQ(stock("s1"), 5);
  EXPECT_EQ(ledger("s1"), "");

  // From 5 to 8 is a change of 3, booked with the SKU's new update time.
  input.stock_quantity = 8;
  input.updated_at_ms = 2000;
  input.created_at_ms = 99;  // kept from the insert
  save(input);
  EXPECT_EQ(stock("s1"), 8);
  EXPECT_EQ(ledger("s1"), "manual_edit:3@2000");

  // The stock is the same as before, so only the update time moves and the ledger gets no second
  // entry.
  input.updated_at_ms = 3000;
  save(input);
  EXPECT_EQ(ledger("s1"), "manual_edit:3@2000");
  EXPECT_EQ(scalar("SELECT created_at_ms||'/'||updated_at_ms FROM warehouse_skus"), "1000/3000");
}

TEST_F(SkuStoreTest, CodesAreTrimmedAndUniqueWithoutRegardToCase) {
  auto first = sku("s1", " AB-1\u3000");
  first.spec_name = " 5斤装 ";
  save(first);
  EXPECT_EQ(scalar("SELECT sku_code||'|'||spec_name||'|'||id FROM warehouse_skus"), "AB-1|5斤装|s1");
  // Another id with the same code in lower case is refused, so the comparison ignores case.
  EXPECT_EQ(save_error(sku("s2", "ab-1")), "SKU 编码已经存在，请更换编码");
  save(sku("s1", "ab-1"));  // the same SKU may change the case of its own code
  EXPECT_EQ(scalar("SELECT sku_code FROM warehouse_skus"), "ab-1");
}

TEST_F(SkuStoreTest, SaveOnACallersConnectionLeavesTheTransactionToTheCaller) {
  {
    auto connection = db();
    storage::Transaction tx(connection, storage::Transaction::Immediate);
    save_sku_connection(connection, sku("s1", "A-1", 4));
    auto changed = sku("s1", "A-1", 6);
    // The change from 4 to 6 would book a movement. The count after the block shows that it is
    // rolled back together with the SKU.
    save_sku_connection(connection, changed);
    // Two saves have run and the transaction is still open, so neither of them committed it.
    EXPECT_TRUE(storage::db::in_transaction(connection));
  }  // rolled back
  EXPECT_EQ(listed().size(), 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements"), "0");
}

TEST_F(SkuStoreTest, ImportTakesOneTo2000ItemsBeforeOpeningTheDatabase) {
  // A database that cannot be opened: only a call that opens it would notice.
  const storage::HistoryRepository unusable{"/dev/null/history.db"};
  EXPECT_EQ(error_of([&] { import_skus(unusable, {}); }), "每次导入 1–2000 个货品");
  EXPECT_EQ(error_of([&] { import_skus(unusable, std::vector<WarehouseSkuInput>(2001, sku("s", "c"))); }),
            "每次导入 1–2000 个货品");
  // One valid item passes the count and fails on opening, which shows that the two refusals above
  // came before that.
  EXPECT_NE(error_of([&] { import_skus(unusable, {sku("s", "c")}); }), kNoError);
}

TEST_F(SkuStoreTest, ImportIsAllOrNothingAndNamesTheFailingItem) {
  save(sku("old", "OLD-1", 3));
  struct Case {
    const char* name;
    std::vector<WarehouseSkuInput> items;
    std::string want;
  };
  auto blank_spec = sku("n2", "N-2");
  blank_spec.spec_name = "";
  // Codes are compared trimmed and without case, both with the stored SKUs and with earlier items
  // of the same import: AB-1 in third place collides with ab-1 in first. A repeated SKU and a
  // failed check have different sentences.
  const Case cases[] = {
      {"third repeats the first code in other case",
       {sku("n1", "ab-1"), sku("n2", "N-2"), sku("n3", "AB-1")},
       "第 3 个货品的 SKU 已存在，未导入任何货品"},
      {"an existing id", {sku("n1", "N-1"), sku("old", "NEW")}, "第 2 个货品的 SKU 已存在，未导入任何货品"},
      {"an existing code, trimmed", {sku("n1", " old-1 ")}, "第 1 个货品的 SKU 已存在，未导入任何货品"},
      {"an item that fails its checks",
       {sku("n1", "N-1"), blank_spec},
       "第 2 个货品：货品简称和规格名称不能为空；未导入任何货品"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { import_skus(repository, c.items); }), c.want);
    // Only the old SKU is left, so valid items ahead of the failing one were undone too.
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM warehouse_skus"), "old");
  }
  // The same ids and codes as in the failed imports now go through. The 7 is opening stock and
  // books no movement.
  import_skus(repository, {sku("n1", "N-1", 7), sku("n2", "N-2")});
  EXPECT_EQ(stock("n1"), 7);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements"), "0");
  EXPECT_EQ(stock("old"), 3);
}

TEST_F(SkuStoreTest, PatchesApplyAllOrNoneAndTimesNeverMoveBack) {
  auto a = sku("a", "A", 5);
  // Later than the 4000 given to the patch below, to see which time wins.
  a.updated_at_ms = 5000;
  a.cost_price_cents = 100;
  a.custom_fields = {{"产地", "烟台"}};
  save(a);
  save(sku("b", "B", 1));

  WarehouseSkuPatch price{.id = "a"};
  // Set and cleared in one patch: clearing comes last, so the cost ends unset.
  price.cost_price_cents = 500;
  price.clear_prices = {"costPriceCents"};
  price.stock_quantity = 2;
  WarehouseSkuPatch rename{.id = "b"};
  rename.spec_name = "新规格";
  update_skus(repository, {price, rename}, 4000);
  const auto skus = listed();
  // SKU a comes first because the listing puts the newest on top: 5000 against 4000.
  EXPECT_EQ(skus[0]["id"], "a");
  EXPECT_EQ(skus[0]["costPriceCents"], nullptr);
  EXPECT_EQ(skus[0]["updatedAtMs"], 5000);  // older T keeps the stored time
  EXPECT_EQ(skus[0]["customFields"], json::OrderedJson({{"产地", "烟台"}}));
  EXPECT_EQ(skus[1]["specName"], "新规格");
  EXPECT_EQ(skus[1]["updatedAtMs"], 4000);
  // From 5 to 2 is -3. The entry carries the kept time 5000, not the 4000 of the call.
  EXPECT_EQ(ledger("a"), "manual_edit:-3@5000");

  WarehouseSkuPatch gone{.id = "nope"};
  WarehouseSkuPatch bad_unit{.id = "b"};
  bad_unit.weight_unit = "磅";
  // Valid and first in both failing batches below, so a batch applied halfway would show as a
  // stock of 50.
  WarehouseSkuPatch restock{.id = "a"};
  restock.stock_quantity = 50;
  EXPECT_EQ(error_of([&] { update_skus(repository, {restock, gone}, 9000); }), "第 2 个货品已不存在，请刷新后重试");
  EXPECT_EQ(error_of([&] {
              update_skus(repository, {restock, bad_unit}, 9000);
            }),
            "第 2 个货品：重量单位或默认快递无效");
  EXPECT_EQ(error_of([&] { update_skus(repository, {}, 9000); }), "没有需要保存的修改");
  EXPECT_EQ(error_of([&] { update_skus(repository, std::vector<WarehouseSkuPatch>(2001, restock), 9000); }),
            "一次最多修改 2000 个货品");
  EXPECT_EQ(stock("a"), 2);
  EXPECT_EQ(ledger("a"), "manual_edit:-3@5000");
}

TEST_F(SkuStoreTest, DeleteIsRefusedWhileAnythingRefersToTheSku) {
  save(sku("a", "A", 1));
  save(sku("b", "B"));
  {
    auto connection = db();
    // This movement and the order below are the 2 references in the refusal. The customer price
    // for b is not counted as one.
    apply_stock_delta(connection, "a", 1, "manual", std::nullopt, std::nullopt, 1);
    connection.exec("INSERT INTO warehouse_sender_prices VALUES('c1','b',100,1)");
  }
  add_order("o1", "a", "1");
  EXPECT_EQ(error_of([&] { delete_sku(repository, "a"); }),
            "该货品已有 2 条库存 / 订单 / 快照历史引用，不能删除；请在货品列表的「状态」列改为停用，"
            "历史账务与导出记录不会被清除。");
  // An unknown id is accepted without an error.
  delete_sku(repository, "nothing-here");
  // The price that c1 has for b does not stop the delete and goes away with the SKU.
  delete_sku(repository, "b");
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM warehouse_skus"), "a");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_sender_prices"), "0");
}

TEST_F(SkuStoreTest, ListsEnabledFirstThenNewestThenCodeWithoutCase) {
  auto entry = [&](const char* id, const char* code, bool enabled, std::int64_t time) {
    auto s = sku(id, code);
    s.enabled = enabled;
    s.updated_at_ms = time;
    save(s);
  };
  // z is the newest enabled SKU. The three of time 10 follow by code, A b C, where plain byte
  // order would give A C b. a0 is the newest of all but disabled, so it comes last.
  entry("1", "b", true, 10);
  entry("2", "C", true, 10);
  entry("3", "A", true, 10);
  entry("4", "z", true, 20);
  entry("5", "a0", false, 30);
  std::string order;
  for (const auto& s : listed()) order += s["skuCode"].get<std::string>() + " ";
  EXPECT_EQ(order, "z A b C a0 ");
}

TEST_F(SkuStoreTest, ListingObjectsReadBackAsSkuInputs) {
  auto input = sku("s1", "A-1", 4);
  input.custom_fields = {{"b", "2"}, {"a", "1"}};
  input.retail_price_cents = 0;
  input.image_data = "data:image/png;base64,AA";
  save(input);
  const auto skus = listed();
  ASSERT_EQ(skus.size(), 1u);
  EXPECT_EQ(json::decode<WarehouseSkuInput>(json::Json::parse(skus[0].dump())), input);
  // The listing must give the same text as to_json, including the order of members and custom
  // fields and the retail price of 0.
  EXPECT_EQ(skus[0].dump(), to_json(input).dump());
}

TEST_F(SkuStoreTest, ListingLeavesOutUnreadableRowsAndKeepsTheRest) {
  save(sku("good", "G"));
  {
    auto connection = db();
    // SQLite keeps a value that does not fit the column type: 'heavy' stays text, and 1e19 is
    // beyond 64 bits and stays a floating point number. These two rows cannot be read and are left
    // out. Broken custom field JSON costs the third row only its custom fields.
    connection.exec(
        "INSERT INTO warehouse_skus(id,sku_code,spec_name,weight_grams,created_at_ms,updated_at_ms) "
        "VALUES('text-weight','T','x','heavy',1,1);"
        "INSERT INTO warehouse_skus(id,sku_code,spec_name,stock_quantity,created_at_ms,updated_at_ms) "
        "VALUES('real-stock','R','x',1e19,1,1);"
        "INSERT INTO warehouse_skus(id,sku_code,spec_name,custom_fields_json,created_at_ms,updated_at_ms) "
        "VALUES('bad-json','J','x','{not json',1,1);");
  }
  const auto skus = listed();
  ASSERT_EQ(skus.size(), 2u);
  EXPECT_EQ(skus[0]["id"], "good");
  EXPECT_EQ(skus[1]["id"], "bad-json");
  EXPECT_EQ(skus[1]["customFields"], json::OrderedJson::object());
}

TEST_F(SkuStoreTest, ADatabaseErrorWhileSteppingIsReportedNotAShortList) {
  save(sku("s1", "A-1"));
  // The handler set below belongs to this one connection, so the listing has to run on the same
  // one.
  auto connection = db();
  // Interrupts the query once it runs; preparing it still succeeds.
  sqlite3_progress_handler(
      connection.getHandle(), 1, [](void*) { return 1; }, nullptr);
  // The first step ends with an interrupt. If the loop took that for the end of the rows, the
  // caller would get an empty list and no error.
  EXPECT_EQ(error_of([&] { list_skus_connection(connection); }), "无法读取本地仓库货品");
}

TEST_F(SkuStoreTest, ExistenceAndSequenceCountRows) {
  // The number is the count of rows plus one: 1 for an empty table, 3 after two saves.
  EXPECT_EQ(next_sku_sequence(repository), 1);
  save(sku("s1", "A-1"));
  save(sku("s2", "A-2"));
  EXPECT_EQ(next_sku_sequence(repository), 3);
  auto connection = db();
  EXPECT_TRUE(sku_exists(connection, "s1"));
  // Ids must match exactly, with no folding of case or trimming as there is for codes.
  EXPECT_FALSE(sku_exists(connection, "S1"));
  EXPECT_FALSE(sku_exists(connection, " s1"));
}

}  // namespace
}  // namespace parcelory::warehouse
