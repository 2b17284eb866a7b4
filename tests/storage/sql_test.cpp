/*
 * Checks that database failures surface as the sentence the caller supplied, whichever step fails:
 * opening, preparing, binding, running, stepping, reading a value, or beginning a transaction. The
 * tests provoke real SQLite errors on a small in-memory table and compare the whole message
 * through error_of. They also cover binding by name, typed reads and rollback at scope end.
 */
#include "storage/sql.h"

#include "support/errors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace parcelory::storage::sql {
namespace {

using testing::error_of;

// Each test gets its own empty database. The primary key on k lets a test force a constraint error
// by inserting the same key twice.
struct Sql : ::testing::Test {
  Connection db{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};

  Sql() { db.exec("CREATE TABLE t(k TEXT PRIMARY KEY, n INTEGER, x)"); }

  std::string count() { return db.execAndGet("SELECT count(*) FROM t").getString(); }
};

TEST_F(Sql, EveryStepOfAQueryFailsWithItsOwnSentence) {
  // This row makes the "run" case below fail on a duplicate key; the other cases fail earlier, at
  // an unknown column or an unknown parameter.
  db.exec("INSERT INTO t VALUES('a', 1, NULL)");
  struct Case {
    const char* name;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"prepare", [&] { Query(db, "SELECT nope FROM t", "读不了"); }},
      {"bind", [&] { Query(db, "SELECT k FROM t WHERE k=?1", "读不了").bind(2, "a"); }},
      {"named bind", [&] { Query(db, "SELECT k FROM t WHERE k=:k", "读不了").bind(":other", "a"); }},
      {"run", [&] { Query(db, "INSERT INTO t VALUES('a', 2, NULL)", "读不了").run(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.action), "读不了");
  }
}

TEST_F(Sql, BindsByNameAndReadsTypedValues) {
  Query insert(db, "INSERT INTO t VALUES(:k, :n, :x)", "写不了");
  // 1 << 40 does not fit in 32 bits, so a narrowed integer would show up when it is read back
  // below.
  insert.bind(":k", std::string("甲")).bind(":n", std::int64_t{1} << 40).bind(":x", std::optional<std::string>{}).run();
  insert.bind(":k", "乙").bind(":n", 7).bind(":x", null_if_empty("")).run();  // runs again after run()
  EXPECT_EQ(count(), "2");

  Query select(db, "SELECT k, n, x FROM t ORDER BY n", "读不了");
  ASSERT_TRUE(select.step());
  const auto row = select.row("坏了");
  // Ordering by n puts 7 before 1 << 40, so the row inserted second comes first.
  EXPECT_EQ(row.text(0), "乙");
  EXPECT_EQ(row.integer(1), 7);
  EXPECT_EQ(row.optional_text(2), std::nullopt);
  EXPECT_EQ(row.text_or_empty(2), "");
  EXPECT_EQ(row.index("n"), 1);
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.row().integer(1), std::int64_t{1} << 40);
  EXPECT_FALSE(select.step());
}

TEST_F(Sql, AValueOfTheWrongKindIsTheRowsDamagedSentence) {
  Query select(db, "SELECT 'a', '1', x'00'", "读不了");
  ASSERT_TRUE(select.step());
  const auto row = select.row("坏了");
  EXPECT_EQ(error_of([&] { row.integer(1); }), "坏了") << "text is not read as a number";
  EXPECT_EQ(error_of([&] { row.text(2); }), "坏了") << "a blob is not text";
  EXPECT_EQ(error_of([&] { row.optional_integer(1); }), "坏了");
}

// A nonzero result from a progress handler makes SQLite interrupt the running statement.
int interrupt_always(void*) { return 1; }

TEST_F(Sql, AStepThatFailsIsTheQuerysSentenceAndLaterStepsCanSayOtherwise) {
  db.exec("INSERT INTO t VALUES('a', 1, NULL)");
  Query select(db, "SELECT k FROM t", "读不了");
  select.fail_with("读到一半失败");
  // Installed after the query is prepared, and called at every virtual machine instruction, so
  // that it is the step that fails.
  sqlite3_progress_handler(db.getHandle(), 1, interrupt_always, nullptr);
  EXPECT_EQ(error_of([&] { select.step(); }), "读到一半失败");
  sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
}

TEST_F(Sql, TransactionWithASentenceRollsBackUnlessCommitted) {
  {
    Transaction tx(db, Transaction::Immediate, "开始不了");
    exec(db, "INSERT INTO t VALUES('a', 1, NULL)", "写不了");
  }
  EXPECT_EQ(count(), "0");
  {
    Transaction tx(db, Transaction::Deferred, "开始不了");
    exec(db, "INSERT INTO t VALUES('a', 1, NULL)", "写不了");
    // SQLite refuses a BEGIN inside an open transaction. The outer one survives the refusal, as
    // the commit and the count of 1 show.
    EXPECT_EQ(error_of([&] { Transaction nested(db, Transaction::Deferred, "开始不了"); }), "开始不了");
    tx.commit("提交不了");
  }
  EXPECT_EQ(count(), "1");
  EXPECT_EQ(error_of([&] { exec(db, "DELETE FROM nowhere", "写不了"); }), "写不了");
  EXPECT_EQ(error_of([] { open("/nonexistent/folder/x.db", SQLite::OPEN_READWRITE, "打不开"); }), "打不开");
}

}  // namespace
}  // namespace parcelory::storage::sql
