/*
 * Drives the dop-diag, thread-pool, ui-stall and mempool logs against a temporary app data folder,
 * then reads the files back and checks their text. Time comes from a virtual clock that stands
 * still until a test advances it, so rate limits and stall times are exact. Debugger output is
 * caught in a string beside the files, since a stall report goes to both. The loggers outlive a
 * single test, so the fixture resets them and the app data state before and after each one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "foundation/LogText.h"
#include "foundation/MemPool.h"
#include "foundation/ThreadPoolLog.h"
#include "foundation/UiStall.h"
#include "platform/fs/FaultInjector.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "support/LogMatch.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Regex source for a timestamp with milliseconds. It is spliced into FullMatch patterns, which is
// why the literal bars and question marks around it are escaped there.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

class DiagnosticLogTest : public ::testing::Test {
 protected:
  // Members are constructed before SetUp runs, so LOCALAPPDATA and the virtual clock are already
  // in place when state left by an earlier test is dropped.
  void SetUp() override {
    ResetAppDataStateForTesting();
    DopDiagLog::Instance().ResetForTesting();
    ThreadPoolLog::Instance().ResetForTesting();
    UiStallLog::ResetForTesting();
    zsys::SetDebugOutputSink([this](std::string_view t) { debug_ += t; });
  }
  // Runs even when an ASSERT ends a test early, so a small size limit set by one test does not
  // reach the next.
  void TearDown() override {
    SetLogFileLimitForTesting(0);
    // The sink captured this fixture's pointer, so it has to go before the fixture is destroyed.
    zsys::SetDebugOutputSink(nullptr);
    DopDiagLog::Instance().ResetForTesting();
    ThreadPoolLog::Instance().ResetForTesting();
    UiStallLog::ResetForTesting();
    ResetAppDataStateForTesting();
  }

  fs::path Logs() const { return base_.Path() / "Zelvo Music Suite" / "logs"; }
  std::string Read(const char* name) const { return ztest::ReadFile(Logs() / name); }

  // Declaration order matters: env_ takes the path of base_ and useClock_ refers to clock_, so
  // each is built after, and destroyed before, what it depends on.
  ztest::TempDir base_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", base_.Str().c_str()};
  zsys::VirtualClock clock_;
  zsys::ScopedClock useClock_{clock_};
  std::string debug_;
};

// Counts overlapping matches too, because the search resumes one byte after each hit: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_F(DiagnosticLogTest, DopDiagBannerAndLines) {
  DopDiagLog::Instance().Printf("rate=%d", 44100);
  DopDiagLog::Instance().Write("KS second");
  const std::string text = Read("dop-diag.log");
  // The banner starts with an empty line, which sets sessions apart in an appended file, and lines
  // end in CRLF.
  EXPECT_TRUE(ztest::FullMatch(text, "\r\n======== " + kStamp + " dop-diag session ========\r\n" +
                                         kStamp + R"( \| rate=44100\r\n)" + kStamp +
                                         R"( \| KS second\r\n)"))
      << text;
  // A new session after a close appends a second banner.
  DopDiagLog::Instance().Close();
  DopDiagLog::Instance().Write("again");
  EXPECT_EQ(Count(Read("dop-diag.log"), "dop-diag session"), 2u);
}

TEST_F(DiagnosticLogTest, DopDiagPrintfCutsAt1023Bytes) {
  const std::string big(1500, 'k');
  DopDiagLog::Instance().Printf("%s", big.c_str());
  const std::string text = Read("dop-diag.log");
  // The separator in front and the CRLF behind pin the length to exactly 1023: one byte more or
  // less would break the match.
  EXPECT_NE(text.find(" | " + std::string(1023, 'k') + "\r\n"), std::string::npos);
}

TEST_F(DiagnosticLogTest, PrintfEveryRateLimitsPerTagOnTheClock) {
  DopDiagLog& log = DopDiagLog::Instance();
  log.PrintfEvery("tagA", 1000, "a%d", 0);
  clock_.AdvanceMs(500);
  log.PrintfEvery("tagA", 1000, "a%d", 500);  // skipped; does not move the tag's time
  log.PrintfEvery("tagB", 1000, "b%d", 500);  // other tag
  clock_.AdvanceMs(700);
  // Had the skipped call at 500 moved the tag's time, only 700 ms would have passed here and this
  // line would be dropped as well.
  log.PrintfEvery("tagA", 1000, "a%d", 1200);  // 1200 ms after the first
  // An interval of 0 never limits: all three lines are written although the clock does not move
  // between them.
  for (int i = 0; i < 3; ++i) log.PrintfEvery("zero", 0, "z%d", i);
  log.PrintfEvery(nullptr, 0, "never");
  const std::string text = Read("dop-diag.log");
  EXPECT_NE(text.find(" | a0\r\n"), std::string::npos);
  EXPECT_EQ(text.find(" | a500\r\n"), std::string::npos);
  EXPECT_NE(text.find(" | b500\r\n"), std::string::npos);
  EXPECT_NE(text.find(" | a1200\r\n"), std::string::npos);
  EXPECT_EQ(Count(text, " | z"), 3u);
  EXPECT_EQ(text.find("never"), std::string::npos);
}

TEST_F(DiagnosticLogTest, FailedDopDiagOpenIsNeverRetried) {
  int opens = 0;
  {
    // Only the open of this one log fails; returning 0 lets other file operations through.
    zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view path) {
      if (op == zfs::FsOp::Open && path.ends_with(u"dop-diag.log")) {
        ++opens;
        return EACCES;
      }
      return 0;
    });
    DopDiagLog::Instance().Write("one");
    DopDiagLog::Instance().Write("two");
  }
  DopDiagLog::Instance().Write("three");  // the folder is writable now, but no second attempt
  // The injector is gone by the third write, so this count covers the first two. That the third
  // did not try either is shown by the missing file.
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(fs::exists(Logs() / "dop-diag.log"));
}

TEST_F(DiagnosticLogTest, ThreadPoolLogBannerAndLines) {
  // The line break inside the text is written as a space, so one call cannot produce what looks
  // like a second entry.
  ThreadPoolLog::Instance().WriteLine("SUBMIT | task=1 | by=x\nforged");
  const std::string text = Read("thread-pool.log");
  EXPECT_TRUE(ztest::FullMatch(text, "\r\n======== " + kStamp +
                                         " thread-pool session ========\r\n" + kStamp +
                                         R"( \| SUBMIT \| task=1 \| by=x forged\r\n)"))
      << text;
}

TEST_F(DiagnosticLogTest, ReportUiStallThresholdAndFormat) {
  // The threshold is inclusive: 99 of 100 ms leaves no trace in file or debugger, 100 of 100 is
  // reported.
  ReportUiStall("Step", 99, 100);
  EXPECT_FALSE(fs::exists(Logs() / "ui-stall.log"));
  EXPECT_TRUE(debug_.empty());
  ReportUiStall("Step", 100, 100);
  ReportUiStall(nullptr, 250, 100);
  const std::string tid = std::to_string(zsys::CurrentThreadId());
  const std::string text = Read("ui-stall.log");
  // Unlike the other two logs, this one has no banner and ends lines in a bare LF. A null tag is
  // written as "?".
  EXPECT_TRUE(ztest::FullMatch(text, kStamp + " SLOW 100ms tag=Step thr=100ms tid=" + tid + "\n" +
                                         kStamp + " SLOW 250ms tag=\\? thr=100ms tid=" + tid +
                                         "\n"))
      << text;
  // The debugger gets the same text with a "[ui-stall] " prefix in place of the timestamp.
  EXPECT_EQ(debug_, "[ui-stall] SLOW 100ms tag=Step thr=100ms tid=" + tid +
                        "\n[ui-stall] SLOW 250ms tag=? thr=100ms tid=" + tid + "\n");
}

TEST_F(DiagnosticLogTest, UiStallTimerMeasuresOnTheClock) {
  {
    // The timer reports when it is destroyed, so each one needs its own block that closes before
    // the log is read.
    UiStallTimer timer("Fast", 50);
    clock_.AdvanceMs(49);
  }
  {
    UiStallTimer timer("Slow", 50);
    clock_.AdvanceMs(50);
  }
  const std::string text = Read("ui-stall.log");
  EXPECT_EQ(text.find("Fast"), std::string::npos);
  EXPECT_NE(text.find(" SLOW 50ms tag=Slow thr=50ms tid="), std::string::npos);
}

TEST_F(DiagnosticLogTest, UiStallNotesAreDroppedAndFirstOpenTruncates) {
  // Put in place before the log opens its file. The dropped note must leave it untouched, the
  // first real line replaces it, and the second is appended, which makes two line ends.
  ztest::WriteFile(Logs() / "ui-stall.log", "old run\n");
  UiStallLog::Write("NOTE tag=ListArtistFlash event=show");
  EXPECT_TRUE(debug_.empty());
  EXPECT_EQ(Read("ui-stall.log"), "old run\n");
  UiStallLog::Write("first");
  UiStallLog::Write("second");
  const std::string text = Read("ui-stall.log");
  EXPECT_EQ(text.find("old run"), std::string::npos);
  EXPECT_EQ(Count(text, "\n"), 2u);
}

// Every log stays within the limit of the runtime log: it takes lines up to it, then one line
// that says it stops, and no more. The lines before are all there, in order.
TEST_F(DiagnosticLogTest, EveryLogStopsAtItsSizeLimit) {
  constexpr size_t kLimit = 4096;
  SetLogFileLimitForTesting(kLimit);
  MemPool pool;  // a pool of the test's own writes mempool.log as the process's does
  struct Case {
    const char* file;
    std::function<void(const std::string&)> write;
  };
  const Case cases[] = {
      {"dop-diag.log", [](const std::string& t) { DopDiagLog::Instance().Write(t.c_str()); }},
      {"thread-pool.log", [](const std::string& t) { ThreadPoolLog::Instance().WriteLine(t); }},
      {"ui-stall.log", [](const std::string& t) { UiStallLog::Write(t.c_str()); }},
      {"mempool.log", [&pool](const std::string& t) { pool.WriteLog(t.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The text alone comes to more than twice the limit, so each log is bound to reach its stop
    // line.
    for (int i = 0; i < 200; ++i) c.write("line " + std::to_string(i) + " " + std::string(40, 'x'));
    const std::string text = Read(c.file);
    const size_t stop = text.find(" log truncated: it reached ");
    ASSERT_NE(stop, std::string::npos) << text;
    // Offset where the stop line begins, which is also the number of bytes kept before it. Without
    // an earlier line break, npos + 1 wraps to 0.
    const size_t kept = text.rfind('\n', stop) + 1;
    EXPECT_LE(kept, kLimit);
    EXPECT_GT(kept + 80, kLimit);  // the next line would have passed it
    EXPECT_EQ(text.find('\n', stop), text.size() - 1) << "nothing after the line that says so";
    EXPECT_NE(text.find(" bytes; later lines are left out", stop), std::string::npos);
    int next = 0;
    // The loop also ends when nothing more is found, as npos is larger than any kept.
    for (size_t at = text.find(" line "); at < kept; at = text.find(" line ", at + 1)) {
      const std::string want = " line " + std::to_string(next) + " ";
      EXPECT_EQ(text.compare(at, want.size(), want), 0) << text.substr(at, 20);
      ++next;
    }
    EXPECT_GT(next, 30);
  }
  // A log appended across runs that is found past half its limit starts anew; one below it goes
  // on with a second session.
  ThreadPoolLog::Instance().Close();
  ThreadPoolLog::Instance().WriteLine("next run");
  std::string text = Read("thread-pool.log");
  EXPECT_EQ(Count(text, "thread-pool session"), 1u);
  EXPECT_EQ(text.find("line 0 "), std::string::npos);
  // The restarted file holds one banner and one short line, far below half of 4096, so this
  // reopening appends.
  ThreadPoolLog::Instance().Close();
  ThreadPoolLog::Instance().WriteLine("and another");
  text = Read("thread-pool.log");
  EXPECT_EQ(Count(text, "thread-pool session"), 2u);
  EXPECT_NE(text.find("next run"), std::string::npos);
  SetLogFileLimitForTesting(0);
}

TEST_F(DiagnosticLogTest, DisabledLoggingSendsNothingToTheDebugger) {
  DisableFileLogging();
  UiStallLog::Write("SLOW 1ms tag=x thr=1ms tid=1");
  DopDiagLog::Instance().Write("x");
  EXPECT_TRUE(debug_.empty());
  // Not even the folder is created, so disabling has to take effect before a log prepares its
  // path.
  EXPECT_FALSE(fs::exists(base_.Path() / "Zelvo Music Suite"));
}

}  // namespace
