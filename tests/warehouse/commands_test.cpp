/*
 * Runs the warehouse commands by name with JSON arguments and checks their answers, from SKUs and
 * stock to customer prices and business listings. run() hands a call to the command handler and
 * waits for the reply, whose value is the result on success and the message on failure. The
 * fixture gives each test an application on its own temporary directory, so what one command
 * stores is there for the next within the same test. The last two tests use an application without
 * a data directory, which shows what is decided before the database is opened.
 */
#include "app/command_handler.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace parcelory::warehouse {
namespace {

using nlohmann::json;
using testing::call;

class WarehouseCommandsTest : public ::testing::Test {
 protected:
  // The order of these members matters: the application is built on the directory's path, and the
  // handler is given the application and the registry. Members are destroyed in reverse, so the
  // handler goes first and the directory last.
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer run(const char* name, json args = json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }

  // Fills only some of the fields a SKU may have; the commands accept it without the rest, such as
  // prices and weight. The update time of 2 is easy to tell from one set by a later command.
  static json sku(const std::string& id, const std::string& code, std::int64_t stock) {
    return {{"id", id},        {"skuCode", code},        {"productShortName", "苹果"}, {"specName", "5斤装"},
            {"enabled", true}, {"stockQuantity", stock}, {"createdAtMs", 1},           {"updatedAtMs", 2}};
  }
};

TEST_F(WarehouseCommandsTest, SkusGoInAndOutThroughTheCommands) {
  EXPECT_EQ(run("warehouse_list_skus").value, json::array());
  ASSERT_TRUE(run("warehouse_save_sku", {{"sku", sku("s1", "A-1", 5)}}).ok);
  const auto imported = run("warehouse_import_skus", {{"skus", {sku("s2", "A-2", 0), sku("s3", "A-3", 0)}}});
  ASSERT_TRUE(imported.ok) << imported.value;
  EXPECT_EQ(imported.value, nullptr);
  const auto updated =
      run("warehouse_update_skus", {{"patches", {{{"id", "s2"}, {"enabled", false}}}}, {"updatedAtMs", 10}});
  ASSERT_TRUE(updated.ok) << updated.value;
  // The codes A-1 to A-3 are in use, so the next number is 4. It is asked for before s3 is
  // deleted.
  EXPECT_EQ(run("warehouse_next_sku_sequence").value, 4);
  ASSERT_TRUE(run("warehouse_delete_sku", {{"skuId", "s3"}}).ok);

  const auto listed = run("warehouse_list_skus").value;
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "s1");
  EXPECT_EQ(listed[0]["stockQuantity"], 5);
  EXPECT_EQ(listed[1]["enabled"], false);
  // The time comes from the command's own argument and not from the patch: 10 replaces the 2 that
  // s2 was imported with.
  EXPECT_EQ(listed[1]["updatedAtMs"], 10);
}

TEST_F(WarehouseCommandsTest, StockAndSettingsCommandsAnswerNullOrTheirValue) {
  ASSERT_TRUE(run("warehouse_save_sku", {{"sku", sku("s1", "A-1", 5)}}).ok);
  EXPECT_EQ(run("warehouse_adjust_stock", {{"skuId", "s1"}, {"delta", -2}, {"updatedAtMs", 3}}).value, nullptr);
  EXPECT_EQ(
      run("warehouse_batch_adjust_stock", {{"skuIds", {"s1"}}, {"mode", "increase"}, {"amount", 4}, {"updatedAtMs", 4}})
          .value,
      nullptr);
  // The single and the batch adjustment build on each other: 5 - 2 + 4 = 7.
  EXPECT_EQ(run("warehouse_list_skus").value[0]["stockQuantity"], 7);

  EXPECT_EQ(run("warehouse_get_settings").value, json({{"stockDeductionMode", "manual"}}));
  // The mode must match in case too: "Export" is refused here, and "export" is accepted below.
  const auto refused = run("warehouse_set_settings", {{"settings", {{"stockDeductionMode", "Export"}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "库存扣减时机无效");
  ASSERT_TRUE(run("warehouse_set_settings", {{"settings", {{"stockDeductionMode", "export"}}}}).ok);
  EXPECT_EQ(run("warehouse_get_settings").value, json({{"stockDeductionMode", "export"}}));
  // An unknown order id does not make the check fail, even though deduction at export has just
  // been switched on.
  EXPECT_EQ(run("warehouse_check_export_stock", {{"recordIds", {"no-such-order"}}}).value, nullptr);

  // A change of 0 is answered with an error, not treated as a change that does nothing.
  const auto zero = run("warehouse_adjust_stock", {{"skuId", "s1"}, {"delta", 0}, {"updatedAtMs", 3}});
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.value, "库存增减数量不能为 0");
}

TEST_F(WarehouseCommandsTest, MalformedArgumentsAreRefusedBeforeAnyStorageWork) {
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  auto no_enabled = sku("s1", "A-1", 0);
  no_enabled.erase("enabled");
  // Each case spoils one argument and leaves the others well formed, so the message must name that
  // argument. In the import the first SKU is valid, which shows that one bad entry refuses the
  // whole call.
  const Case cases[] = {
      {"warehouse_save_sku",
       {{"sku", no_enabled}},
       "invalid args `sku` for command `warehouse_save_sku`: missing field `enabled`"},
      {"warehouse_import_skus",
       {{"skus", {sku("s1", "A-1", 0), {{"id", "s2"}, {"sku_code", "x"}}}}},
       "invalid args `skus` for command `warehouse_import_skus`: unknown field `sku_code`, expected one of `id`, "
       "`skuCode`, `productShortName`, `imageData`, `specName`, `weightGrams`, `weightUnit`, `defaultCourier`, "
       "`customFields`, `costPriceCents`, `defaultAgentPriceCents`, `retailPriceCents`, `stockQuantity`, "
       "`lowStockThreshold`, `enabled`, `createdAtMs`, `updatedAtMs`"},
      {"warehouse_update_skus",
       {{"patches", json::array()}, {"updatedAtMs", 1.5}},
       "invalid args `updatedAtMs` for command `warehouse_update_skus`: invalid type: floating point `1.5`, expected "
       "i64"},
      {"warehouse_adjust_stock",
       {{"skuId", "s1"}, {"delta", "1"}, {"updatedAtMs", 1}},
       "invalid args `delta` for command `warehouse_adjust_stock`: invalid type: string \"1\", expected i64"},
      {"warehouse_set_settings",
       {{"settings", {{"mode", "manual"}}}},
       "invalid args `settings` for command `warehouse_set_settings`: missing field `stockDeductionMode`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
  }
  // After five refused calls the directory is still absent, so the arguments were checked before
  // any storage was set up.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "parcelory"));
}

TEST_F(WarehouseCommandsTest, CustomerPricesGoInAndOutThroughTheCommands) {
  ASSERT_TRUE(run("warehouse_save_sku", {{"sku", sku("s1", "A-1", 0)}}).ok);
  ASSERT_TRUE(run("warehouse_save_sku", {{"sku", sku("s2", "A-2", 0)}}).ok);
  // A price of 0 is accepted; it is a price and not the lack of one.
  EXPECT_EQ(
      run("warehouse_set_sender_price", {{"senderId", "c1"}, {"skuId", "s1"}, {"priceCents", 0}, {"updatedAtMs", 5}})
          .value,
      nullptr);
  // The entry for s1 has no priceCents, which removes the price set just before. The list then
  // shows null for its price and its update time, while s2 shows 1250 and 6. A SKU without a price
  // for this customer is still listed.
  const auto batch =
      run("warehouse_set_sender_prices", {{"senderId", "c1"},
                                          {"prices", {{{"skuId", "s2"}, {"priceCents", 1250}}, {{"skuId", "s1"}}}},
                                          {"updatedAtMs", 6}});
  ASSERT_TRUE(batch.ok) << batch.value;
  EXPECT_EQ(run("warehouse_list_sender_prices", {{"senderId", "c1"}}).value, json::parse(R"([
              {"skuId":"s1","skuCode":"A-1","productShortName":"苹果","specName":"5斤装","defaultAgentPriceCents":null,
               "agentPriceCents":null,"updatedAtMs":null},
              {"skuId":"s2","skuCode":"A-2","productShortName":"苹果","specName":"5斤装","defaultAgentPriceCents":null,
               "agentPriceCents":1250,"updatedAtMs":6}])"));

  const auto failed =
      run("warehouse_set_sender_price", {{"senderId", "c1"}, {"skuId", "s2"}, {"priceCents", -1}, {"updatedAtMs", 7}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "金额不能为负数");

  EXPECT_EQ(run("warehouse_delete_sender_prices", {{"senderId", "c1"}}).value, nullptr);
  // Index 1 is s2, which had the price 1250: deleting the customer's prices clears it but keeps
  // the SKU in the list.
  EXPECT_EQ(run("warehouse_list_sender_prices", {{"senderId", "c1"}}).value[1]["agentPriceCents"], nullptr);
}

TEST_F(WarehouseCommandsTest, BusinessSnapshotReadsAnswerTheirValues) {
  // The listing is produced as text, yet the answer must hold a JSON array and not a string
  // containing one.
  EXPECT_EQ(run("warehouse_list_business_items", {{"filter", json::object()}}).value, json::array());
  EXPECT_EQ(run("warehouse_list_business_batches", {{"filter", {{"senderId", "c1"}}}}).value, json::array());
  EXPECT_EQ(run("warehouse_export_profile_snapshot", {{"eventId", "none"}}).value, "");
}

TEST_F(WarehouseCommandsTest, MalformedPriceAndSnapshotArgumentsAreRefused) {
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  // Unknown keys in a price entry have to be refused: if `price` were passed over, the entry would
  // count as one without priceCents, and that removes the customer's price.
  const Case cases[] = {
      {"warehouse_set_sender_prices",
       {{"senderId", "c1"}, {"prices", {{{"skuId", "s1"}, {"price", 1}}}}, {"updatedAtMs", 1}},
       "invalid args `prices` for command `warehouse_set_sender_prices`: unknown field `price`, expected `skuId` or "
       "`priceCents`"},
      {"warehouse_set_sender_price",
       {{"senderId", "c1"}, {"skuId", "s1"}, {"priceCents", 1.5}, {"updatedAtMs", 1}},
       "invalid args `priceCents` for command `warehouse_set_sender_price`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"warehouse_list_business_items",
       {{"filter", {{"customerId", "a"}, {"senderId", "a"}}}},
       "invalid args `filter` for command `warehouse_list_business_items`: duplicate field `customerId`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
  }
}

TEST(WarehouseCommandsWithoutDataDir, RefuseTooManyOrNoCustomerPricesBeforeOpeningTheDatabase) {
  auto app = testing::make_test_application();
  auto registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};
  auto prices = json::array();
  // One entry more than the limit of 2000. Repeating the same SKU is enough, since the number of
  // entries is checked first.
  for (int i = 0; i < 2001; ++i) prices.push_back({{"skuId", "s1"}, {"priceCents", i}});
  const auto run = [&](json patches) {
    return call(handler, "warehouse_set_sender_prices",
                {{"senderId", "c1"}, {"prices", std::move(patches)}, {"updatedAtMs", 1}})
        .reply->wait();
  };
  EXPECT_EQ(run(prices).value, "一次最多修改 2000 个货品的客户价格");
  EXPECT_EQ(run(json::array()).value, "没有需要保存的客户价格");
  // With exactly 2000 entries the count is accepted, so the call gets as far as the database and
  // fails there for want of a data directory. This pins both the limit and the order of the two
  // checks.
  prices.erase(prices.begin());
  EXPECT_EQ(run(prices).value, "无法定位应用数据目录");
}

TEST(WarehouseCommandsWithoutDataDir, PassTheDatabaseErrorOn) {
  auto app = testing::make_test_application();
  auto registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};
  // The command itself has nothing to object to, so the failure comes from opening the database,
  // and its message must reach the caller unchanged.
  const auto answer = call(handler, "warehouse_list_skus", json::object()).reply->wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "无法定位应用数据目录");
}

}  // namespace
}  // namespace parcelory::warehouse
