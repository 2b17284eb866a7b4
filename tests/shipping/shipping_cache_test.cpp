/*
 * Runs the shipping cache against a real SQLite database and checks both the JSON view that load
 * returns and the rows left in the tables. Data is kept per merchant context, with one fetch time
 * for subscriptions and one for templates. The two kinds replace old data differently: a
 * subscription save swaps the context's whole list, while a template save touches just the
 * couriers it names. Tests about refusals and failures call seed first, then compare a rows
 * snapshot taken before the call with one taken after it.
 */
#include "shipping/shipping_cache.h"

#include "storage/db.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelory::shipping_cache {
namespace {

using json::Json;
using testing::error_of;
using testing::kNoError;

constexpr const char* kContext = "ctx-0123456789abcdef";
constexpr const char* kOtherContext = "ctx-fedcba9876543210";

TEST(MerchantContextId, IsTheDigestPrefixOfTheTrimmedTokenAndEmptyWithoutOne) {
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(merchant_context_id("abc"), "ctx-ba7816bf8f01cfea");
  // Trimming covers more than ASCII blanks: U+3000 and U+00A0 take several bytes in UTF-8, and
  // leaving any of them in would change the digest.
  for (const std::string wrapped : {" abc", "abc\n", "\t abc \r\n", "\u3000abc\u00a0"}) {
    SCOPED_TRACE(wrapped);
    EXPECT_EQ(merchant_context_id(wrapped), "ctx-ba7816bf8f01cfea");
  }
  // A missing, empty or all-blank token gives an empty id, not the digest of an empty text. The
  // saves refuse that id, so nothing is cached without a token.
  for (const std::optional<std::string> none :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("   "),
        std::optional<std::string>("\n\u3000")}) {
    EXPECT_EQ(merchant_context_id(none), "");
  }
  // Inner white space belongs to the token.
  EXPECT_NE(merchant_context_id("a bc"), merchant_context_id("abc"));
  // The shape of the id must not depend on the token: each gives 4 + 16 = 20 characters, and "0"
  // must not pass for a missing token.
  for (const std::string& token :
       {std::string("t"), std::string("商家授权令牌"), std::string(4096, 'x'), std::string("0")}) {
    const auto id = merchant_context_id(token);
    ASSERT_EQ(id.size(), 20u) << token;
    EXPECT_TRUE(id.starts_with("ctx-"));
    // The search starts at offset 4 because the letters of "ctx-" are not all hex digits.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << id;
  }
}

class ShippingCacheTest : public ::testing::Test {
 protected:
  // Declaration order matters: the database path needs dir, and db comes from repository. Members
  // are destroyed in reverse, so the connection goes first and the directory last.
  testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  storage::Connection db = repository.connection();

  // Every row of the three tables, in one fixed order, for "nothing changed" checks.
  std::vector<std::string> rows() {
    // In SQLite, joining text with NULL gives NULL, so the nullable times go through IFNULL;
    // otherwise a row with a missing time would lose its other columns too. The first seeded meta
    // row reads "ctx-0123456789abcdef||100|200|1".
    std::vector<std::string> all;
    for (const char* select :
         {"SELECT merchant_context_id||'|'||token_fingerprint||'|'||IFNULL(subscription_fetched_at_ms,'null')||'|'||"
          "IFNULL(template_fetched_at_ms,'null')||'|'||schema_version FROM shipping_cache_meta ORDER BY 1",
          "SELECT merchant_context_id||'|'||cp_code||'|'||subscription_json||'|'||fetched_at_ms "
          "FROM shipping_subscriptions_cache ORDER BY 1",
          "SELECT merchant_context_id||'|'||cp_code||'|'||standard_waybill_type||'|'||template_url||'|'||template_id||"
          "'|'||fetched_at_ms FROM shipping_templates_cache ORDER BY 1"}) {
      SQLite::Statement query(db, select);
      while (query.executeStep()) all.push_back(query.getColumn(0).getString());
    }
    return all;
  }
  // Returns the first column of the first row; "(no row)" keeps an empty result apart from a row
  // holding empty text.
  std::string column(const std::string& select) {
    SQLite::Statement query(db, select);
    return query.executeStep() ? query.getColumn(0).getString() : "(no row)";
  }

  // A filled cache of two contexts.
  void seed() {
    // The first context gets both kinds at different times; the second gets subscriptions alone,
    // so its template time stays null.
    save_subscriptions(db, kContext, {{{"cpCode", "YTO"}}, {{"cpCode", "ZTO"}}}, 100);
    save_templates(db, kContext, {{{"cpCode", "YTO"}, {"templateUrl", "https://t/yto"}}}, 200);
    save_subscriptions(db, kOtherContext, {{{"cpCode", "STO"}}}, 300);
  }
};

TEST_F(ShippingCacheTest, AContextNeverSavedAndTheEmptyContextLoadTheEmptyView) {
  const Json empty = {{"subscriptions", Json::array()},
                      {"templates", Json::array()},
                      {"subscriptionFetchedAtMs", nullptr},
                      {"templateFetchedAtMs", nullptr}};
  seed();
  EXPECT_EQ(load(db, "ctx-0000000000000000"), empty);
  EXPECT_EQ(load(db, ""), empty);
  // The empty context runs no statement, so it answers even where the tables are gone.
  db.exec("DROP TABLE shipping_cache_meta");
  EXPECT_EQ(load(db, ""), empty);
}

TEST_F(ShippingCacheTest, SubscriptionColumnsFollowTheMemberRuleAndTheWholeObjectIsKept) {
  const Json full = {{"cpCode", " YTO "},
                     {"cpName", "圆通速递\n"},
                     {"branchCode", "571001"},
                     {"branchName", "西湖网点"},
                     {"customerCode", "K1"},
                     {"resourceCode", "RC"},
                     {"standardWaybillType", "1"},
                     {"usageCount", 120},
                     {"status", nullptr},
                     {"sendAddress", {{"city", "杭州"}}},
                     {"extra", {1, 2}}};
  save_subscriptions(db, kContext, {full}, 1700000000123);
  // An SQL NULL in any column would make the whole joined value NULL. The four bars in a row
  // therefore prove that the number, the null and the object were stored as empty text. The
  // columns hold trimmed values, while the stored object keeps " YTO " as it came.
  EXPECT_EQ(column("SELECT cp_code||'|'||cp_name||'|'||branch_code||'|'||branch_name||'|'||customer_code||'|'||"
                   "resource_code||'|'||standard_waybill_type||'|'||usage_count||'|'||status||'|'||send_address||'|'||"
                   "fetched_at_ms FROM shipping_subscriptions_cache"),
            "YTO|圆通速递|571001|西湖网点|K1|RC|1||||1700000000123");
  const auto view = load(db, kContext);
  EXPECT_EQ(view["subscriptions"], Json::array({full}));  // the number stays inside the stored object
  EXPECT_EQ(view["subscriptionFetchedAtMs"], 1700000000123);
  EXPECT_TRUE(view["templateFetchedAtMs"].is_null());
  EXPECT_EQ(column("SELECT token_fingerprint||'|'||schema_version FROM shipping_cache_meta"), "|1");
}

TEST_F(ShippingCacheTest, SubscriptionsReplaceTheContextsListSkipThoseWithoutCodeAndLaterDuplicatesWin) {
  seed();
  // Three of the eight elements have a usable code; the missing code, the blank one, the number 7,
  // the bare string and null are skipped without an error. The seeded YTO goes because the new
  // list does not name it.
  save_subscriptions(db, kContext,
                     {{{"cpCode", "ZTO"}, {"cpName", "第一"}},
                      {{"cpName", "无编码"}},
                      {{"cpCode", "  "}},
                      {{"cpCode", 7}},
                      "not an object",
                      nullptr,
                      {{"cpCode", "JD"}},
                      {{"cpCode", "ZTO"}, {"cpName", "第二"}}},
                     500);
  const auto view = load(db, kContext);
  EXPECT_EQ(view["subscriptions"], Json::parse(R"([{"cpCode":"JD"},{"cpCode":"ZTO","cpName":"第二"}])"));
  EXPECT_EQ(view["subscriptionFetchedAtMs"], 500);
  EXPECT_EQ(view["templateFetchedAtMs"], 200);  // the other kind keeps its time
  EXPECT_EQ(load(db, kOtherContext)["subscriptions"], Json::parse(R"([{"cpCode":"STO"}])"));

  // An empty list clears the subscriptions and still moves the time, so "fetched, none found"
  // differs from "never fetched", whose time is null.
  save_subscriptions(db, kContext, {}, 600);
  EXPECT_EQ(load(db, kContext)["subscriptions"], Json::array());
  EXPECT_EQ(load(db, kContext)["subscriptionFetchedAtMs"], 600);
  EXPECT_EQ(load(db, kContext)["templates"].size(), 1u);
}

TEST_F(ShippingCacheTest, AStoredObjectThatNoLongerParsesIsLeftOutOfTheView) {
  save_subscriptions(db, kContext, {{{"cpCode", "A"}}, {{"cpCode", "B"}}, {{"cpCode", "C"}}}, 1);
  // B is cut off after a colon, and C is 600 opening brackets, deeply nested as well as
  // unfinished. Both rows stay in the table, and load must still return A instead of failing as a
  // whole.
  db.exec("UPDATE shipping_subscriptions_cache SET subscription_json='{\"cpCode\":' WHERE cp_code='B'");
  db.exec("UPDATE shipping_subscriptions_cache SET subscription_json='" + std::string(600, '[') +
          "' WHERE cp_code='C'");
  EXPECT_EQ(load(db, kContext)["subscriptions"], Json::parse(R"([{"cpCode":"A"}])"));
}

TEST_F(ShippingCacheTest, TemplatesAreReplacedOnlyForTheCouriersInTheNewList) {
  save_templates(db, kContext,
                 {{{"cpCode", "YTO"}, {"standardWaybillType", "1"}, {"templateUrl", "https://t/yto-1"}},
                  {{"cpCode", "ZTO"}, {"standardWaybillType", "1"}, {"templateUrl", "https://t/zto-1"}},
                  {{"cpCode", "STO"}, {"standardWaybillType", "1"}, {"templateUrl", "https://t/sto-1"}}},
                 10);
  save_templates(db, kOtherContext, {{{"cpCode", "YTO"}, {"templateUrl", "https://t/other"}}}, 10);
  // This list names YTO and STO, so their old rows go and ZTO keeps its own. The first two
  // elements agree in code, type and trimmed URL, so the later one wins. The last element has no
  // code and gives no row.
  save_templates(db, kContext,
                 {{{"cpCode", " YTO"},
                   {"standardWaybillType", "2"},
                   {"templateUrl", "https://t/yto-2"},
                   {"templateId", "old"},
                   {"templateName", "旧"},
                   {"brandCode", 5}},
                  {{"cpCode", "YTO"},
                   {"standardWaybillType", "2"},
                   {"templateUrl", "https://t/yto-2 "},
                   {"templateId", "new"},
                   {"templateName", " 新 "},
                   {"brandCode", "B"}},
                  {{"cpCode", "YTO"}, {"standardWaybillType", "1"}, {"templateUrl", "https://t/yto-0"}},
                  {{"cpCode", "STO"}, {"templateUrl", ""}},
                  {{"templateUrl", "https://t/no-code"}}},
                 20);
  const auto view = load(db, kContext);
  const Json want = Json::parse(R"([
    {"cpCode":"YTO","standardWaybillType":"1","templateId":"","templateName":"","templateUrl":"https://t/yto-0","brandCode":""},
    {"cpCode":"YTO","standardWaybillType":"2","templateId":"new","templateName":"新","templateUrl":"https://t/yto-2","brandCode":"B"},
    {"cpCode":"ZTO","standardWaybillType":"1","templateId":"","templateName":"","templateUrl":"https://t/zto-1","brandCode":""}
  ])");
  // STO's old template is gone although its new element had no URL; ZTO was not in the list.
  EXPECT_EQ(view["templates"], want);
  EXPECT_EQ(view["templateFetchedAtMs"], 20);
  EXPECT_TRUE(view["subscriptionFetchedAtMs"].is_null());
  EXPECT_EQ(load(db, kOtherContext)["templates"].size(), 1u);

  // Unlike an empty subscription list, an empty template list names no courier and so removes
  // nothing; just the time moves, from 20 to 30.
  save_templates(db, kContext, {}, 30);
  EXPECT_EQ(load(db, kContext)["templates"], want);
  EXPECT_EQ(load(db, kContext)["templateFetchedAtMs"], 30);
}

TEST_F(ShippingCacheTest, ViewsAreOrderedByteByByte) {
  // Byte order puts B (0x42) before b (0x62), and 顺丰, whose UTF-8 begins with 0xE9, comes last.
  save_subscriptions(db, kContext, {{{"cpCode", "b"}}, {{"cpCode", "B"}}, {{"cpCode", "顺丰"}}, {{"cpCode", "A"}}}, 1);
  // Equal codes are ordered by type and then by URL, both as text, so "10" comes before "2". Two
  // rows that differ in the URL alone both stay, which makes the URL part of a template's key.
  save_templates(db, kContext,
                 {{{"cpCode", "Z"}, {"standardWaybillType", "1"}, {"templateUrl", "u"}},
                  {{"cpCode", "A"}, {"standardWaybillType", "2"}, {"templateUrl", "a"}},
                  {{"cpCode", "A"}, {"standardWaybillType", "10"}, {"templateUrl", "z"}},
                  {{"cpCode", "A"}, {"standardWaybillType", "10"}, {"templateUrl", "b"}}},
                 1);
  const auto view = load(db, kContext);
  std::vector<std::string> codes, keys;
  for (const auto& s : view["subscriptions"]) codes.push_back(s["cpCode"]);
  for (const auto& t : view["templates"])
    keys.push_back(t["cpCode"].get<std::string>() + t["standardWaybillType"].get<std::string>() +
                   t["templateUrl"].get<std::string>());
  EXPECT_EQ(codes, (std::vector<std::string>{"A", "B", "b", "顺丰"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"A10b", "A10z", "A2a", "Z1u"}));
}

TEST_F(ShippingCacheTest, TouchMetaSetsOnlyTheSelectedTime) {
  // No save came before, so the first call has to create the meta row, and the later ones must
  // keep the other time. A word other than "template" sets the subscription time.
  touch_meta(db, kContext, "template", 5);
  touch_meta(db, kContext, "anything else", 6);
  touch_meta(db, kContext, "template", 7);
  const auto view = load(db, kContext);
  EXPECT_EQ(view["templateFetchedAtMs"], 7);
  EXPECT_EQ(view["subscriptionFetchedAtMs"], 6);
  EXPECT_EQ(view["subscriptions"], Json::array());
}

TEST_F(ShippingCacheTest, ClearAllEmptiesEveryContext) {
  seed();
  clear_all(db);
  EXPECT_TRUE(rows().empty());
}

TEST_F(ShippingCacheTest, SavesRefuseTheEmptyContext) {
  seed();
  const auto before = rows();
  EXPECT_EQ(error_of([&] {
              save_subscriptions(db, "", {{{"cpCode", "YTO"}}}, 1);
            }),
            "尚未配置商家授权 Token，无法缓存订购关系");
  EXPECT_EQ(error_of([&] {
              save_templates(db, "", {{{"cpCode", "YTO"}, {"templateUrl", "u"}}}, 1);
            }),
            "尚未配置商家授权 Token，无法缓存标准模板");
  EXPECT_EQ(rows(), before);
}

// Each failure is made by a trigger or a missing table; the tables are as they were afterwards.
TEST_F(ShippingCacheTest, EveryFailureHasItsSentenceAndRollsBack) {
  const auto subscriptions = [&] { save_subscriptions(db, kContext, {{{"cpCode", "JD"}}}, 9); };
  const auto templates = [&] { save_templates(db, kContext, {{{"cpCode", "YTO"}, {"templateUrl", "u2"}}}, 9); };
  const auto clear = [&] { clear_all(db); };
  const auto load_current = [&] { load(db, kContext); };
  // Builds a trigger that makes one kind of statement fail on one table. ABORT undoes that
  // statement alone and leaves the transaction open, so deletes made earlier in the same save come
  // back only through a rollback by the code under test.
  const auto raise = [](const char* when, const char* table) {
    return std::string("CREATE TEMP TRIGGER fail ") + when + " ON " + table + " BEGIN SELECT RAISE(ABORT,'x'); END";
  };
  struct Case {
    std::string breakage;
    std::function<void()> action;
    std::string want;
  };
  // "BEGIN" leaves a transaction open beforehand; SQLite does not nest them, so the action fails
  // when it starts its own.
  const std::vector<Case> cases = {
      {"BEGIN", subscriptions, "无法更新订购关系缓存"},
      {raise("BEFORE DELETE", "shipping_subscriptions_cache"), subscriptions, "无法清理旧订购关系缓存"},
      {raise("BEFORE INSERT", "shipping_subscriptions_cache"), subscriptions, "无法写入订购关系缓存"},
      {raise("BEFORE UPDATE", "shipping_cache_meta"), subscriptions, "无法记录缓存同步时间"},
      {"BEGIN", templates, "无法更新模板缓存"},
      {raise("BEFORE DELETE", "shipping_templates_cache"), templates, "无法清理旧模板缓存"},
      {raise("BEFORE INSERT", "shipping_templates_cache"), templates, "无法写入模板缓存"},
      {raise("BEFORE UPDATE", "shipping_cache_meta"), templates, "无法记录缓存同步时间"},
      {"BEGIN", clear, "无法清理发货缓存"},
      {raise("BEFORE DELETE", "shipping_templates_cache"), clear, "无法清理发货缓存"},
      {"ALTER TABLE shipping_cache_meta RENAME TO gone", load_current, "无法读取缓存元数据"},
      {"ALTER TABLE shipping_subscriptions_cache RENAME TO gone", load_current, "无法读取订购关系缓存"},
      {"ALTER TABLE shipping_templates_cache RENAME TO gone", load_current, "无法读取模板缓存"},
  };
  // These triggers fire per row: the DELETE cases need seeded rows to delete, and the UPDATE cases
  // need a meta row that already exists. Without the seed they would meet no failure.
  seed();
  const auto before = rows();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want + " after " + c.breakage);
    db.exec(c.breakage);
    EXPECT_EQ(error_of(c.action), c.want);
    // The breakage is undone before rows reads the tables, and before the next case reuses the
    // names fail and gone.
    if (c.breakage == "BEGIN") db.exec("ROLLBACK");
    if (c.breakage.starts_with("CREATE")) db.exec("DROP TRIGGER fail");
    // "ALTER TABLE " has 12 characters, so the old name starts at offset 12. For
    // shipping_cache_meta, " RENAME" is found at 31, and 31 - 12 = 19 is the length of the name.
    if (c.breakage.starts_with("ALTER"))
      db.exec("ALTER TABLE gone RENAME TO " + c.breakage.substr(12, c.breakage.find(" RENAME") - 12));
    EXPECT_EQ(rows(), before);
  }
  EXPECT_EQ(error_of(load_current), kNoError);
}

}  // namespace
}  // namespace parcelory::shipping_cache
