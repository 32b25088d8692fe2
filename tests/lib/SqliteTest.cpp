#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "lib/sqlite/Transaction.h"
#include "support/SqliteSleepVfs.h"
#include "support/TempDir.h"

namespace {

class Sqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open(":memory:", nullptr));
    ASSERT_TRUE(
        db_.Exec("PRAGMA foreign_keys=ON; CREATE TABLE p(id INTEGER PRIMARY KEY);"
                 "CREATE TABLE c(pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY "
                 "DEFERRED);",
                 nullptr));
  }
  std::string Ids() {
    zsqlite::Statement s;
    EXPECT_TRUE(s.Prepare(db_.get(), "SELECT IFNULL(group_concat(id), '') FROM p;"));
    EXPECT_EQ(s.Step(), SQLITE_ROW);
    return std::string(s.ColumnText(0));
  }
  bool InTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  zsqlite::Database db_;
};

TEST_F(Sqlite, UncommittedTransactionRollsBackAtScopeEnd) {
  {
    zsqlite::Transaction tx(db_);
    ASSERT_TRUE(tx.Begin(nullptr));
    ASSERT_TRUE(db_.Exec("INSERT INTO p VALUES(1);", nullptr));
  }
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(Ids(), "");
}

TEST_F(Sqlite, SavepointRollsBackItsStepOnlyUnlessReleased) {
  zsqlite::Transaction tx(db_);
  ASSERT_TRUE(tx.Begin(nullptr));
  ASSERT_TRUE(db_.Exec("INSERT INTO p VALUES(1);", nullptr));
  {
    zsqlite::Savepoint step(db_, "step");
    ASSERT_TRUE(step.Begin(nullptr));
    ASSERT_TRUE(db_.Exec("INSERT INTO p VALUES(2);", nullptr));
  }
  {
    zsqlite::Savepoint step(db_, "step");
    ASSERT_TRUE(step.Begin(nullptr));
    ASSERT_TRUE(db_.Exec("INSERT INTO p VALUES(3);", nullptr));
    ASSERT_TRUE(step.Release(nullptr));
  }
  ASSERT_TRUE(tx.Commit(nullptr));
  EXPECT_EQ(Ids(), "1,3");
}

TEST_F(Sqlite, FailedCommitRollsBackAndReportsWhy) {
  zsqlite::Transaction tx(db_);
  ASSERT_TRUE(tx.Begin(nullptr));
  ASSERT_TRUE(db_.Exec("INSERT INTO p VALUES(1); INSERT INTO c VALUES(9);", nullptr));
  std::string error;
  EXPECT_FALSE(tx.Commit(&error));
  EXPECT_EQ(error, "FOREIGN KEY constraint failed");
  EXPECT_FALSE(tx.Active());
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(Ids(), "");
}

TEST_F(Sqlite, ReadTransactionSpansItsScopeOnlyWhenNoneIsOpen) {
  zsqlite::ReadStatements kept;
  for (int round = 0; round < 2; ++round) {  // the second round reuses the kept statements
    {
      zsqlite::ReadTransaction read(db_, kept);
      EXPECT_TRUE(InTransaction());
      EXPECT_EQ(Ids(), "");
    }
    EXPECT_FALSE(InTransaction());
  }
  // Inside a write transaction it neither ends nor commits it.
  zsqlite::Transaction tx(db_);
  ASSERT_TRUE(tx.Begin(nullptr));
  ASSERT_TRUE(db_.Exec("INSERT INTO p VALUES(1);", nullptr));
  { zsqlite::ReadTransaction read(db_, kept); }
  EXPECT_TRUE(InTransaction());
  tx.Rollback();
  EXPECT_EQ(Ids(), "");
}

TEST_F(Sqlite, StatementsBindEmptyTextAsTextAndReportPrepareFailures) {
  zsqlite::Statement s;
  EXPECT_FALSE(s.Prepare(db_.get(), "SELECT FROM nowhere;"));
  EXPECT_NE(db_.ErrorMessage(), "");
  ASSERT_TRUE(s.Prepare(db_.get(), "SELECT typeof(?1), ?2 IS NULL;"));
  ASSERT_TRUE(s.BindText(1, std::string_view()));
  ASSERT_EQ(s.Step(), SQLITE_ROW);
  EXPECT_EQ(s.ColumnText(0), "text");
  EXPECT_EQ(s.ColumnInt64(1), 1);
}

// A kept text is read where it lies when the statement steps: no copy is made at binding. An
// empty one is text, as with a copied one.
TEST_F(Sqlite, KeptTextsAreReadWhereTheyLieWhenTheStatementSteps) {
  zsqlite::Statement s;
  ASSERT_TRUE(s.Prepare(db_.get(), "SELECT ?1, typeof(?2);"));
  std::string text = "before";
  ASSERT_TRUE(s.BindKeptText(1, text));
  ASSERT_TRUE(s.BindKeptText(2, std::string_view()));
  text.replace(0, 6, "after!");
  ASSERT_EQ(s.Step(), SQLITE_ROW);
  EXPECT_EQ(s.ColumnText(0), "after!");
  EXPECT_EQ(s.ColumnText(1), "text");
}

}  // namespace

namespace {

// Every connection waits kBusyTimeoutMs for a write lock another connection (another process's)
// holds: a lock freed meanwhile lets the write go ahead, one held longer fails it busy once the
// whole time has passed. A thread that never waits fails at once. The waits run on the test's own
// clock.
TEST(SqliteBusy, AConnectionWaitsItsBusyTimeoutForALockAnotherHolds) {
  struct Case {
    const char* name;
    int64_t heldMs;  // of the waiting connection's clock; -1 for longer than it waits
    bool written;
    bool neverWaits = false;  // written on a thread that never waits
  };
  const Case cases[] = {
      {"freed after 3 s", 3000, true},
      {"freed just before the time is up", zsqlite::kBusyTimeoutMs - 100, true},
      {"held on", -1, false},
      {"held on, on a thread that never waits", -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    ztest::ScopedSqliteSleepVfs clock;
    zsqlite::Database holder, writer;
    const std::string path = (dir / "busy.db").string();
    ASSERT_TRUE(holder.Open(path, nullptr));
    ASSERT_TRUE(holder.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x);", nullptr));
    ASSERT_TRUE(writer.Open(path, nullptr));
    ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(1);", nullptr));
    clock.OnSleep([&](int64_t sleptMs) {
      if (c.heldMs >= 0 && sleptMs >= c.heldMs && !sqlite3_get_autocommit(holder.get())) {
        EXPECT_TRUE(holder.Exec("COMMIT;", nullptr));
      }
    });
    std::string error;
    std::optional<zsqlite::NeverWaitOnThisThread> neverWait;
    if (c.neverWaits) neverWait.emplace();
    EXPECT_EQ(zsqlite::ThisThreadNeverWaits(), c.neverWaits);
    EXPECT_EQ(writer.Exec("INSERT INTO t VALUES(2);", &error), c.written) << error;
    neverWait.reset();
    EXPECT_FALSE(zsqlite::ThisThreadNeverWaits());
    if (c.written) {
      EXPECT_GE(clock.SleptMs(), c.heldMs);
      EXPECT_LT(clock.SleptMs(), zsqlite::kBusyTimeoutMs);
    } else {
      EXPECT_EQ(writer.ErrorCode() & 0xFF, SQLITE_BUSY);
      EXPECT_EQ(clock.SleptMs(), c.neverWaits ? 0 : zsqlite::kBusyTimeoutMs);
    }
    clock.OnSleep({});
  }
}

// The owner watching a connection hears of the first statement that meets damaged pages on it,
// once; a plain failure (a syntax error) says nothing.
TEST(SqliteDamage, TheWatcherHearsOfTheFirstDamageOnItsConnectionOnce) {
  ztest::TempDir dir;
  const std::string path = (dir / "damaged.db").string();
  {
    zsqlite::Database db;
    ASSERT_TRUE(db.Open(path, nullptr));
    ASSERT_TRUE(
        db.Exec("CREATE TABLE t(v TEXT); CREATE INDEX i ON t(v);"
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE "
                "x < 200) INSERT INTO t SELECT printf('%050d', x) FROM n;",
                nullptr));
  }
  // Garbage over the index's root page (the table's root is page 2, the index's page 3).
  std::string bytes = ztest::ReadFile(path);
  const size_t page =
      (static_cast<size_t>(static_cast<uint8_t>(bytes[16])) << 8) | static_cast<uint8_t>(bytes[17]);
  ASSERT_GE(bytes.size(), 3 * page);
  bytes.replace(2 * page, page, std::string(page, '\xA5'));
  ztest::WriteFile(path, bytes);

  zsqlite::Database db;
  ASSERT_TRUE(db.Open(path, nullptr));
  int heard = 0;
  db.WatchForDamage([&heard] { ++heard; });
  EXPECT_FALSE(db.Exec("SELECT FROM;", nullptr));
  EXPECT_EQ(heard, 0);
  zsqlite::Statement byIndex;
  ASSERT_TRUE(byIndex.Prepare(db.get(), "SELECT count(*) FROM t WHERE v > '0';"));
  EXPECT_NE(byIndex.Step(), SQLITE_ROW);
  EXPECT_EQ(heard, 1);
  byIndex.Reset();
  EXPECT_NE(byIndex.Step(), SQLITE_ROW);
  EXPECT_EQ(heard, 1);
}

}  // namespace
