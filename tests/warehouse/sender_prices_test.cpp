/*
 * Checks the prices that a customer has for single SKUs: writing one or a batch, listing, deleting
 * and reading them back. Tests start from the SKUs s1 to s3 and write through the repository;
 * prices() then reads the table over a connection of its own, so it sees only what was committed.
 * Refused writes go through failure_of, which turns the error into its sentence. A price of 0 and
 * no price at all are kept apart throughout.
 */
#include "warehouse/sender_prices.h"

#include "warehouse/sku_store.h"
#include "warehouse_database.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace parcelory::warehouse {
namespace {

class SenderPricesTest : public testing::WarehouseDatabaseTest {
 protected:
  void SetUp() override {
    // The codes sort like the ids, so the listing gives s1, s2, s3 and tests can pick rows by
    // index.
    save_sku(repository, sku("s1", "A-1"));
    save_sku(repository, sku("s2", "A-2"));
    save_sku(repository, sku("s3", "A-3"));
  }

  // Every override of the customer as "sku=cents@time", by SKU id.
  std::string prices(const std::string& sender) {
    auto connection = db();
    SQLite::Statement query(connection,
                            "SELECT sku_id,agent_price_cents,updated_at_ms FROM warehouse_sender_prices "
                            "WHERE sender_id=?1 ORDER BY sku_id");
    query.bind(1, sender);
    std::string out;
    while (query.executeStep()) {
      // The space goes only between entries, so a customer without overrides gives an empty
      // string.
      if (!out.empty()) out += " ";
      out +=
          query.getColumn(0).getString() + "=" + query.getColumn(1).getString() + "@" + query.getColumn(2).getString();
    }
    return out;
  }

  static std::string failure_of(const std::function<void()>& action) {
    try {
      // Only a CommandError becomes text. Any other exception passes through and fails the test.
      action();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "<no failure>";
  }
};

TEST_F(SenderPricesTest, ZeroIsAPriceOfItsOwnAndNullRemovesTheOverride) {
  set_sender_price(repository, "c1", "s1", 0, 10);
  set_sender_price(repository, "c1", "s2", 1250, 10);
  set_sender_price(repository, "c1", "s2", 1300, 11);  // a second write replaces the first
  EXPECT_EQ(prices("c1"), "s1=0@10 s2=1300@11");

  const auto rows = list_sender_prices(repository, "c1");
  // The listing has a row for each enabled SKU, with or without an override, so s3 appears too,
  // its price and time not set.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].agent_price_cents, 0);
  EXPECT_EQ(rows[0].updated_at_ms, 10);
  EXPECT_EQ(rows[2].agent_price_cents, std::nullopt);
  EXPECT_EQ(rows[2].updated_at_ms, std::nullopt);
  EXPECT_EQ(to_json(rows[2])["agentPriceCents"], nullptr);

  set_sender_price(repository, "c1", "s1", std::nullopt, 12);
  set_sender_price(repository, "c1", "s3", std::nullopt, 12);  // nothing to remove: still success
  EXPECT_EQ(prices("c1"), "s2=1300@11");
}

// The check that the SKU exists must not keep its read open into the write: a writer that commits
// in between would then make the write fail at once instead of waiting for the lock.
TEST_F(SenderPricesTest, AWriteWaitsForAnotherWriterToCommitInsteadOfFailing) {
  auto other = db();
  // Takes the write lock at once and holds it until the thread commits, about 300 ms later.
  other.exec("BEGIN IMMEDIATE");
  other.exec(
      "INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) "
      "VALUES('c2','s1',5,1)");
  // From here until join() only this thread uses the connection; the main thread must leave it
  // alone.
  std::thread committer([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  // failure_of keeps a CommandError from leaving the test before join(); destroying a thread that
  // is still joinable ends the whole program.
  const auto failure = failure_of([this] { set_sender_price(repository, "c1", "s1", 700, 20); });
  committer.join();
  EXPECT_EQ(failure, "<no failure>");
  EXPECT_EQ(prices("c1"), "s1=700@20");
  EXPECT_EQ(prices("c2"), "s1=5@1");
}

TEST_F(SenderPricesTest, AWriteRefusesBadInputWithItsSentenceAndWritesNothing) {
  struct Case {
    const char* sender;
    const char* sku;
    std::optional<std::int64_t> price;
    const char* want;
  };
  // Each row breaks one rule and is otherwise valid, so the sentence shows which check refused it.
  const Case cases[] = {
      {"", "s1", 100, "请先选择客户或寄件人"},
      {"c1", "", 100, "货品已不存在，请刷新后重试"},
      {"c1", "gone", 100, "货品已不存在，请刷新后重试"},
      {"c1", "S1", 100, "货品已不存在，请刷新后重试"},  // ids are exact
      {"c1", "s1", -1, "金额不能为负数"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(failure_of([&] { set_sender_price(repository, c.sender, c.sku, c.price, 1); }), c.want);
  }
  // Counts the whole table, so a row stored under the empty customer id would show as well.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_sender_prices"), "0");
}

TEST_F(SenderPricesTest, ABatchIsAllOrNothingAndNamesTheFailingItem) {
  set_sender_price(repository, "c1", "s1", 500, 1);
  // The first two patches are valid and come before the bad one, so a batch that wrote as it went
  // would leave s1 at 700. Items are counted from 1, which makes "gone" number 3.
  const std::vector<SenderPricePatch> patches = {{"s1", 700}, {"s2", 800}, {"gone", 900}, {"s3", 100}};
  EXPECT_EQ(failure_of([&] { set_sender_prices(repository, "c1", patches, 5); }),
            "第 3 个货品：货品已不存在，请刷新后重试");
  EXPECT_EQ(prices("c1"), "s1=500@1");

  // The null takes away the 500 stored for s1 in the same batch that sets s2.
  set_sender_prices(repository, "c1", {{"s1", std::nullopt}, {"s2", 800}, {"s2", 850}}, 6);
  EXPECT_EQ(prices("c1"), "s2=850@6");  // the later of two patches of one SKU wins
}

TEST_F(SenderPricesTest, ABatchTakesAtMost2000PatchesAndRefusesMoreBeforeTheDatabaseOpens) {
  // The limit counts patches, not different SKUs, so one SKU can fill it. The prices run from 0 to
  // 1999 and the last one stays.
  std::vector<SenderPricePatch> patches(2000, SenderPricePatch{"s1", 1});
  for (std::size_t i = 0; i < patches.size(); ++i) patches[i].price_cents = static_cast<std::int64_t>(i);
  set_sender_prices(repository, "c1", patches, 7);
  EXPECT_EQ(prices("c1"), "s1=1999@7");

  // A repository whose folder is a file cannot open; the checks come first.
  const storage::HistoryRepository unopenable{dir.path() / "parcelory" / "history.db" / "x.db"};
  // This is patch 2001, one more than a batch may hold.
  patches.push_back({"s2", 5});
  EXPECT_EQ(failure_of([&] { set_sender_prices(unopenable, "c1", patches, 8); }), "一次最多修改 2000 个货品的客户价格");
  EXPECT_EQ(failure_of([&] { set_sender_prices(unopenable, "c1", {}, 8); }), "没有需要保存的客户价格");
  // The batch is still too long, yet the customer sentence comes out: that check runs before the
  // count.
  EXPECT_EQ(failure_of([&] { set_sender_prices(unopenable, "", patches, 8); }), "请先选择客户或寄件人");
  // A valid batch does get as far as opening the database and fails there. This shows that the
  // three refusals above came earlier.
  EXPECT_NE(failure_of([&] { set_sender_prices(unopenable, "c1", {{"s2", 5}}, 8); }), "<no failure>");
  EXPECT_EQ(prices("c1"), "s1=1999@7");
}

TEST_F(SenderPricesTest, TheListingHidesDisabledSkusAndOrdersByNameSpecAndCodeWithoutCase) {
  auto a = sku("x1", "q-2", 0, "同规格");
  auto b = sku("x2", "P-3", 0, "同规格");
  auto c = sku("x3", "p-1", 0, "同规格");
  // Short name and spec are the same for all three, which leaves the code to decide their order.
  for (auto* s : {&a, &b, &c}) s->product_short_name = "梨";
  for (const auto* s : {&a, &b, &c}) save_sku(repository, *s);
  set_sender_price(repository, "c1", "s2", 300, 1);
  update_skus(repository, {WarehouseSkuPatch{.id = "s2", .enabled = false}}, 2);

  auto ids = [&] {
    std::string out;
    for (const auto& row : list_sender_prices(repository, "c1")) out += row.sku_id + " ";
    return out;
  };
  EXPECT_EQ(ids(), "x3 x2 x1 s1 s3 ");  // 梨 before 苹果 bytewise; p-1, P-3, q-2 without case
  EXPECT_EQ(prices("c1"), "s2=300@1");  // hidden, not removed

  // Enabling the SKU brings its price back without a new write.
  update_skus(repository, {WarehouseSkuPatch{.id = "s2", .enabled = true}}, 3);
  const auto rows = list_sender_prices(repository, "c1");
  ASSERT_EQ(rows[4].sku_id, "s2");
  EXPECT_EQ(rows[4].agent_price_cents, 300);

  // The empty id and an unknown one list every enabled SKU without overrides.
  for (const auto* sender : {"", "nobody"}) {
    const auto listed = list_sender_prices(repository, sender);
    // Three SKUs from SetUp and the three added here.
    EXPECT_EQ(listed.size(), 6u);
    for (const auto& row : listed) EXPECT_EQ(row.agent_price_cents, std::nullopt);
  }
}

TEST_F(SenderPricesTest, TheListingLeavesOutARowItCannotRead) {
  {
    auto connection = db();
    // SQLite keeps a blob as a blob even in a text column, so the spec name of s2 cannot be read
    // as text. The braces close this connection before the listing.
    connection.exec("UPDATE warehouse_skus SET spec_name=X'00' WHERE id='s2'");
  }
  const auto rows = list_sender_prices(repository, "c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sku_id, "s1");
  EXPECT_EQ(rows[1].sku_id, "s3");
}

TEST_F(SenderPricesTest, DeletingACustomerOrASkuClearsItsOverridesOnly) {
  // Both customers have a price for s1, so a delete that went by SKU alone would also hit c2.
  set_sender_prices(repository, "c1", {{"s1", 100}, {"s2", 200}}, 1);
  set_sender_prices(repository, "c2", {{"s1", 300}, {"s3", 400}}, 1);
  delete_sender_prices(repository, "c1");
  delete_sender_prices(repository, "nobody");
  EXPECT_EQ(prices("c1"), "");
  EXPECT_EQ(prices("c2"), "s1=300@1 s3=400@1");

  delete_sku(repository, "s3");
  EXPECT_EQ(prices("c2"), "s1=300@1");
}

TEST_F(SenderPricesTest, TheReaderGivesTheStoredOverrideOrNone) {
  set_sender_price(repository, "c1", "s1", 0, 1);
  auto connection = db();
  // Works on the caller's connection, which has to outlive it; declared later, it is destroyed
  // first.
  SenderPriceReader reader(connection);
  // A stored 0 comes back as 0, not as none, and the price of c1 does not serve for c2.
  EXPECT_EQ(reader.price("c1", "s1"), 0);
  EXPECT_EQ(reader.price("c1", "s2"), std::nullopt);
  EXPECT_EQ(reader.price("c2", "s1"), std::nullopt);
}

}  // namespace
}  // namespace parcelory::warehouse
