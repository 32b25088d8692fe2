/*
 * Checks the log of a program run: file names and banner, cutting and cleaning of text, flushing,
 * the size limit, heartbeat lines and crash reports. The log is one object for the whole process,
 * so the fixture stops it around each case and sends its files to a temporary directory. Crash
 * cases cannot run in the test process itself. They start this same binary again as a child, tell
 * it through the environment how to die, then check its wait status and the log and dump it left
 * behind.
 */
#include "foundation/RuntimeLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "platform/sys/System.h"
#include "support/LogMatch.h"
#include "support/TempDir.h"

// The POSIX list of environment strings, which the program must declare itself; the crash child
// gets a copy of it.
extern char** environ;
// A C++ runtime function, declared here so the child can call it directly without building a
// half-constructed object.
extern "C" void __cxa_pure_virtual();

namespace runtime_log_test {

namespace fs = std::filesystem;

namespace {

// When this variable holds a directory, the child case below runs and crashes; in an ordinary run
// it is empty and the case is skipped.
constexpr char kCrashChildEnv[] = "ZELVO_CRASH_CHILD_DIR";
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

// Splits at CR LF only, so a lone line feed would stay inside its line. Text that ends in CR LF
// gives no empty last line, and an unfinished last line still counts: "a", CR LF, "b" gives two
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Text of a line after its timestamp and " | ".
std::string Body(const std::string& line) {
  // Only the first bar separates the timestamp, so later bars stay part of the text.
  const size_t bar = line.find(" | ");
  return bar == std::string::npos ? line : line.substr(bar + 3);
}

class RuntimeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A log left running by an earlier case would keep its old file, and Start would then write no
    // new banner.
    RuntimeLog::Instance().Stop();
    ResetAppDataStateForTesting();
  }
  void TearDown() override {
    RuntimeLog::Instance().Stop();
    // The limit outlives Stop, so a case that lowered it must not pass it on to the next one.
    RuntimeLog::Instance().SetSizeLimitForTesting(RuntimeLog::kSizeLimitBytes);
  }

  std::string LogText() { return ztest::ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath())); }

  // The directory must be declared before the variable, whose initializer takes its path.
  ztest::TempDir base_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", base_.Str().c_str()};
};

TEST_F(RuntimeLogTest, FileNameAndBannerLinesAreExact) {
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  EXPECT_TRUE(log.IsStarted());
  const std::string logPath = WideToUtf8(log.LogPath());
  const std::string logsDir = (base_.Path() / "Zelvo Music Suite" / "logs").string();
  EXPECT_EQ(fs::path(logPath).parent_path().string(), logsDir);
  EXPECT_TRUE(
      ztest::FullMatch(fs::path(logPath).filename().string(), R"(runtime-\d{8}-\d{6}\.log)"));
  const std::string dump = fs::path(WideToUtf8(log.DumpPath())).filename().string();
  // The 15 characters after "runtime-" are the date and time, as in 20240506-070809; the dump
  // carries the same stamp, which pairs the two files.
  EXPECT_EQ(dump, "crash-" + fs::path(logPath).filename().string().substr(8, 15) + ".dmp");

  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(ztest::FullMatch(lines[0], kStamp + R"( \| .*)"));
  EXPECT_EQ(Body(lines[0]), "=== zlvPlayerSkinUI runtime log started pid=" +
                                std::to_string(zsys::ProcessId()) + " ===");
  EXPECT_EQ(Body(lines[1]), "log=" + logPath);

  log.Stop();
  EXPECT_FALSE(log.IsStarted());
  const std::vector<std::string> after = Lines(LogText());
  EXPECT_EQ(Body(after.back()), "=== runtime log stopping ===");
  // A stopped log drops the line, so the count stays the same.
  log.WriteLine("lost");
  EXPECT_EQ(Lines(LogText()).size(), after.size());
}

TEST_F(RuntimeLogTest, SecondStartWritesNoSecondBannerAndHandlersInstallOnce) {
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  // Starting a running log succeeds and changes nothing.
  ASSERT_TRUE(log.Start());
  std::string text = LogText();
  size_t banners = 0;
  for (const std::string& l : Lines(text))
    if (Body(l).rfind("=== zlvPlayerSkinUI", 0) == 0) ++banners;
  EXPECT_EQ(banners, 1u);
  log.Stop();
  // A start after a stop writes its banner again, but says nothing of installing crash handlers,
  // since an earlier start in this process has done that.
  ASSERT_TRUE(log.Start());
  text = LogText();
  EXPECT_EQ(text.find("crash handlers installed"), std::string::npos);
  EXPECT_NE(text.find("runtime log started"), std::string::npos);
}

TEST_F(RuntimeLogTest, PrintfCutsAt2047Bytes) {
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  const std::string big(3000, 'z');
  log.Printf("%s", big.c_str());
  // A null format and a null line write nothing, so the long line is still the last one. It holds
  // 2047 of the 3000 characters.
  log.Printf(nullptr);
  log.WriteLine(static_cast<const char*>(nullptr));
  const std::vector<std::string> lines = Lines(LogText());
  EXPECT_EQ(Body(lines.back()), std::string(2047, 'z'));
}

TEST_F(RuntimeLogTest, ControlCharactersCannotForgeLines) {
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  const size_t before = Lines(LogText()).size();
  log.Printf("open file=%s", "evil\r\n2024-01-01 00:00:00.000 | FATAL: forged\x1b[0m");
  const std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), before + 1);
  // CR, LF and ESC each become one space, hence the two spaces after "evil", and the false
  // timestamp stays in the middle of a single line.
  EXPECT_EQ(Body(lines.back()), "open file=evil  2024-01-01 00:00:00.000 | FATAL: forged [0m");
  // A file name's bytes that are not UTF-8 read U+FFFD: the log stays UTF-8.
  log.Printf("path=%s", "/m/caf\xE9\tx.flac");
  // The byte E9 starts no valid sequence here and becomes U+FFFD, written EF BF BD; the tab after
  // it becomes a space.
  EXPECT_EQ(Body(Lines(LogText()).back()), "path=/m/caf\xEF\xBF\xBD x.flac");
  // C1 controls and the marks that override, embed or isolate a direction are written escaped: a
  // viewer neither obeys them nor shows the words after them reversed.
  const std::pair<const char*, const char*> kMarks[] = {
      {"a\xC2\x85" "b", "a\\u0085b"},
      {"a\xC2\x9B" "2J", "a\\u009B2J"},
      {"song\xE2\x80\xAE" "calf.mp3 played", "song\\u202Ecalf.mp3 played"},
      {"\xE2\x80\xAA" "x\xE2\x80\xAC \xE2\x81\xA7y\xE2\x81\xA9", "\\u202Ax\\u202C \\u2067y\\u2069"},
      {"caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\x8F ok", "caf\xC3\xA9 \xE2\x80\x93 \xE2\x80\x8F ok"},
  };
  // The last pair passes unchanged: an accented letter, a dash and the plain right-to-left mark
  // U+200F are not escaped. The literals are split because a hex escape takes in every hex digit
  // that follows, so \x85 would swallow the b.
  for (const auto& [text, logged] : kMarks) {
    log.Printf("tag=%s", text);
    EXPECT_EQ(Body(Lines(LogText()).back()), std::string("tag=") + logged);
  }
}

TEST_F(RuntimeLogTest, OnlyLinesBeginningWithFatalAreFlushed) {
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  int flushes = 0;
  // Sees each file operation and returns 0, which lets it go on as usual; it only counts the
  // flushes.
  zfs::ScopedFaultInjector count([&](zfs::FsOp op, std::u16string_view) {
    if (op == zfs::FsOp::Flush) ++flushes;
    return 0;
  });
  struct Case {
    const char* text;
    bool flushed;
  };
  // The word must stand at the very start and in capitals. "FATA" covers a line shorter than the
  // word.
  const Case cases[] = {
      {"FATAL: boom", true}, {"FATA", false}, {"fatal: lower", false}, {"x FATAL", false}};
  for (const Case& c : cases) {
    flushes = 0;
    log.WriteLine(c.text);
    EXPECT_EQ(flushes, c.flushed ? 1 : 0) << c.text;
  }
}

// A run's log stops growing at its size limit: the first line that would pass it is left out
// after one line that says so, as are later lines and heartbeats, but FATAL lines still go in. The
// next run has the whole limit again.
TEST_F(RuntimeLogTest, ALogStopsAtItsSizeLimitButForFatalLines) {
  RuntimeLog& log = RuntimeLog::Instance();
  constexpr size_t kLimit = 4096;
  log.SetSizeLimitForTesting(kLimit);
  ASSERT_TRUE(log.Start());
  // Each line takes about 75 bytes, so 200 of them come to some 15000, far past the limit.
  for (int i = 0; i < 200; ++i) log.Printf("line %d %s", i, std::string(40, 'x').c_str());
  HeartbeatSnapshot idle;
  idle.state = "Idle";
  log.Heartbeat(idle);
  log.WriteLine("FATAL: still said");
  log.WriteLine("after the fatal line");
  log.Stop();
  const std::string text = LogText();
  const size_t marker = text.find(" | log truncated: it reached ");
  ASSERT_NE(marker, std::string::npos) << text;
  // The offset just after the line break before the marker, which is the size of the file when the
  // first line was refused.
  const size_t kept = text.rfind("\r\n", marker) + 2;
  EXPECT_LE(kept, kLimit);
  EXPECT_GT(kept + 80, kLimit);  // the next line, about 75 bytes, would have passed it
  std::vector<std::string> after;
  for (const std::string& l : Lines(text.substr(kept))) after.push_back(Body(l));
  // The marker names that same size. Missing from the list are the heartbeat, the line after the
  // fatal one and the closing line that Stop would otherwise write.
  EXPECT_EQ(after, (std::vector<std::string>{"log truncated: it reached " + std::to_string(kept) +
                                                 " bytes; later lines are left out but FATAL ones",
                                             "FATAL: still said"}));
  // The lines before it are all there, in order.
  int next = 0;
  for (const std::string& l : Lines(text.substr(0, kept))) {
    if (Body(l).rfind("line ", 0) != 0) continue;
    EXPECT_EQ(Body(l).rfind("line " + std::to_string(next++) + " ", 0), 0u) << l;
  }
  // Guards against a loop that found no numbered lines and so checked nothing.
  EXPECT_GT(next, 10);

  // The lowered limit is still in force; the line goes in because the count of bytes starts again
  // with the new run.
  ASSERT_TRUE(log.Start());
  log.WriteLine("next run");
  EXPECT_EQ(Body(Lines(LogText()).back()), "next run");
}

TEST_F(RuntimeLogTest, HeartbeatLine) {
  HeartbeatSnapshot s;
  s.state = "Playing";
  s.title = u"T\u00e9";
  s.path = u"/m/a.flac";
  s.index = -1;
  s.count = 0;
  s.position = 12.34;
  s.duration = 200;
  s.volume = 0.5f;
  s.workingSet = 3 * 1048576;
  // Positions show one decimal, so 12.34 reads 12.3, and the volume shows six. The unset window
  // system and renderer read as a dash.
  EXPECT_EQ(RuntimeLog::FormatHeartbeat(s),
            "HB state=Playing idx=-1/0 pos=12.3/200.0s vol=0.500000 excl=0 WS=3.0MB Priv=0.0MB "
            "PF=0.0MB win=- gl=- title=\"T\xc3\xa9\" path=\"/m/a.flac\"");
  // The renderer is quoted once it is set, as its name may hold spaces; the window system is not.
  s.windowSystem = "X11";
  s.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  EXPECT_NE(RuntimeLog::FormatHeartbeat(s).find(
                " PF=0.0MB win=X11 gl=\"llvmpipe (LLVM 15.0.6, 256 bits)\" title="),
            std::string::npos);
  // A null state reads as a question mark.
  s.state = nullptr;
  s.exclusive = true;
  s.playerError = "e1";
  s.playlistError = "e2";
  s.extra = "x=1";
  const std::string t = RuntimeLog::FormatHeartbeat(s);
  EXPECT_EQ(t.rfind("HB state=? ", 0), 0u);
  EXPECT_NE(t.find(" excl=1 "), std::string::npos);
  // Errors and the extra text follow the path in this order. The first line above shows that they
  // are left out when empty.
  EXPECT_EQ(t.substr(t.find("path=")),
            "path=\"/m/a.flac\" playerErr=\"e1\" playlistErr=\"e2\" x=1");
}

// Heartbeat lines are put together from kept halves: each line still shows its own snapshot,
// whichever half changed, with control bytes of outside text blanked as in any line.
TEST_F(RuntimeLogTest, EachHeartbeatLineShowsItsOwnSnapshot) {
  RuntimeLog& log = RuntimeLog::Instance();
  ASSERT_TRUE(log.Start());
  HeartbeatSnapshot s;
  s.state = "Paused";
  s.title = u"One";
  s.path = u"/m/one.flac";
  s.position = 1.0;
  std::vector<std::string> expected;
  const std::function<void(HeartbeatSnapshot&)> steps[] = {
      [](HeartbeatSnapshot&) {},                                // the first line
      [](HeartbeatSnapshot&) {},                                // nothing changed
      [](HeartbeatSnapshot& x) { x.position = 2.5; },           // a figure
      [](HeartbeatSnapshot& x) { x.workingSet = 5u << 20; },    // another figure
      [](HeartbeatSnapshot& x) { x.title = u"Two\tlines\n"; },  // a text, with control bytes
      [](HeartbeatSnapshot& x) { x.state = "Playing", x.playerError = "e"; },  // both halves
      [](HeartbeatSnapshot& x) { x.playerError.clear(); },  // a text back to the earlier
  };
  // The steps change one snapshot in turn, so each line also carries the changes made before it.
  for (const auto& step : steps) {
    step(s);
    log.Heartbeat(s);
    std::string body = RuntimeLog::FormatHeartbeat(s);
    // The formatter leaves control bytes in and the log blanks them on writing, so the expected
    // text gets the same treatment: the tab and line feed of the title become spaces.
    for (char& c : body) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    expected.push_back(body);
  }
  std::vector<std::string> bodies;
  for (const std::string& line : Lines(LogText())) {
    if (Body(line).starts_with("HB ")) bodies.push_back(Body(line));
  }
  EXPECT_EQ(bodies, expected);
}

// Two starts in one second share the file name, and the second start replaces the first file;
// a start in the next second gets a file of its own and leaves the first whole.
TEST_F(RuntimeLogTest, StartTwiceInOneSecondReusesTheFileName) {
  struct Case {
    uint32_t secondStartSecond, secondStartMs;
    bool sameFile;
  };
  // The first start is at 9.100 s. A second at 9.900 s falls in the same second and shares the
  // name; one at 10.000 s does not.
  const Case kCases[] = {{9, 900, true}, {10, 0, false}};
  // A destructor brings real time back even when a failed assertion leaves the case early.
  struct RealTimeAfterwards {
    ~RealTimeAfterwards() { zsys::SetLocalTimeForTesting(nullptr); }
  } restore;
  for (const Case& c : kCases) {
    zsys::LocalTime at{2024, 5, 6, 7, 8, 9, 100};
    zsys::SetLocalTimeForTesting(&at);
    RuntimeLog& log = RuntimeLog::Instance();
    ASSERT_TRUE(log.Start());
    const std::u16string first = log.LogPath();
    EXPECT_TRUE(first.ends_with(u"runtime-20240506-070809.log")) << WideToUtf8(first);
    log.Stop();
    at.second = c.secondStartSecond;
    at.millisecond = c.secondStartMs;
    zsys::SetLocalTimeForTesting(&at);
    ASSERT_TRUE(log.Start());
    EXPECT_EQ(log.LogPath() == first, c.sameFile);
    EXPECT_EQ(LogText().find("runtime log stopping"), std::string::npos);
    const std::string firstText = ztest::ReadFile(WideToUtf8(first));
    // The first run's closing line survives only when the second run had a file of its own.
    EXPECT_EQ(firstText.find("runtime log stopping") != std::string::npos, !c.sameFile);
    log.Stop();
    // The next round starts at the same time of day and so uses this name again.
    fs::remove(WideToUtf8(first));
  }
}

// The sanitizer build would report the store instead of letting it fault.
__attribute__((noinline, no_sanitize("undefined"), no_sanitize_address)) void StoreThroughNull() {
  // Both the pointer and its target are volatile, so the compiler can neither assume the null
  // value nor drop the store.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// Recurses until the stack runs out; the buffer keeps every frame alive. The flag is never set.
volatile bool g_stopRecursion = false;
__attribute__((noinline, no_sanitize_address)) int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  // Reading a volatile flag gives the recursion a possible end, so the compiler cannot treat it as
  // endless.
  if (g_stopRecursion) return frame[0];
  // The addition after the call keeps the frame in use; as a tail call it could become a loop that
  // never fills the stack.
  return Recurse(depth + 1) + frame[0];
}

// Runs in a child process started by the test below: starts the log and dereferences null.
TEST(RuntimeLogCrashChild, DereferencesNull) {
  const std::string dir = zsys::GetEnv(kCrashChildEnv);
  if (dir.empty()) GTEST_SKIP() << "runs only as the crash child";
  // Must come before Start, so that the files land where the parent looks for them.
  setenv("LOCALAPPDATA", dir.c_str(), 1);
  ResetAppDataStateForTesting();
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  const std::string mode = zsys::GetEnv("ZELVO_CRASH_CHILD_MODE");
  if (mode == "terminate") std::terminate();
  if (mode == "overflow") {
    ThreadPool::Instance().Submit("Crash::Overflow", [] { Recurse(0); });
    // The crash has to come from the worker, so the main thread only waits here until the signal
    // ends the process.
    for (;;) pause();
  }
  // What a vtable slot of a pure virtual function calls.
  if (mode == "purecall") __cxa_pure_virtual();
  // Reached by any mode not named above, such as "segv".
  StoreThroughNull();
}

// Runs the crash child with a mode; returns its wait status and the texts of its log and dump.
int RunCrashChild(const ztest::TempDir& dir, const char* mode, std::string* log,
                  std::string* dump) {
  // The child is this very test binary, filtered down to the one case that crashes.
  const std::string self = WideToUtf8(zsys::ExecutablePath());
  std::vector<std::string> args = {self, "--gtest_filter=RuntimeLogCrashChild.*"};
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.push_back(std::string(kCrashChildEnv) + "=" + dir.Str());
  envs.push_back(std::string("ZELVO_CRASH_CHILD_MODE=") + mode);
  // In an address sanitizer build this leaves SIGSEGV to the program's own handler and turns the
  // leak check off.
  envs.push_back("ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0");
  // These arrays point into the strings above, so they are filled only once both vectors are
  // complete; adding a string later could move the text. Each ends in a null pointer, as
  // posix_spawn requires.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn or wait gives -1, which does not read as death by a signal on Linux, so the
  // callers' first assertion stops them.
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const fs::path logs = dir.Path() / "Zelvo Music Suite" / "logs";
  std::error_code ec;
  // With the error code, a missing directory gives an empty walk instead of an exception, and both
  // texts stay empty.
  for (const auto& e : fs::directory_iterator(logs, ec)) {
    // The names hold the child's start time, which the parent does not know, so files are told
    // apart by their prefix.
    const std::string name = e.path().filename().string();
    if (name.rfind("runtime-", 0) == 0) *log = ztest::ReadFile(e.path());
    if (name.rfind("crash-", 0) == 0) *dump = ztest::ReadFile(e.path());
  }
  return status;
}

TEST(RuntimeLogCrash, ChildThatDereferencesNullLeavesCrashLinesAndFile) {
  ztest::TempDir dir;
  std::string log, dump;
  const int status = RunCrashChild(dir, "segv", &log, &dump);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The child still dies of the original signal after writing its report, so whoever waits for it
  // sees the true cause.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(ztest::SearchMatch(
      log, kStamp + R"( \| CRASH code=0xC0000005 addr=0x[0-9a-f]{16} tid=\d+\r\n)"))
      << log;
  EXPECT_TRUE(ztest::SearchMatch(
      log, kStamp + R"( \| CONTEXT rip=0x[0-9a-f]{16} rsp=0x[0-9a-f]{16} rbp=0x[0-9a-f]{16}\r\n)"))
      << log;
  EXPECT_NE(log.find(" | dump="), std::string::npos);
  EXPECT_FALSE(dump.empty());
  EXPECT_NE(dump.find("signal=11"), std::string::npos);
  EXPECT_NE(dump.find("rip=0x"), std::string::npos);
  EXPECT_NE(dump.find("backtrace:"), std::string::npos);
  EXPECT_NE(dump.find("maps:"), std::string::npos);
}

TEST(RuntimeLogCrash, TerminateWritesFatalAndCrashWithoutContext) {
  ztest::TempDir dir;
  std::string log, dump;
  const int status = RunCrashChild(dir, "terminate", &log, &dump);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(log.find(" | FATAL: std::terminate() called\r\n"), std::string::npos) << log;
  // No signal brought the process here, so there are no registers to show: the crash line has its
  // own form and no context line follows.
  EXPECT_TRUE(ztest::SearchMatch(log, R"( \| CRASH \(no EXCEPTION_POINTERS\) tid=\d+\r\n)"));
  EXPECT_EQ(log.find("CONTEXT"), std::string::npos);
  EXPECT_EQ(log.find("CRASH code="), std::string::npos);  // the abort that follows adds nothing
  EXPECT_NE(log.find(" | dump="), std::string::npos);
  EXPECT_NE(dump.find("no signal information"), std::string::npos);
}

TEST(RuntimeLogCrash, PureVirtualCallWritesFatalAndCrash) {
  ztest::TempDir dir;
  std::string log, dump;
  const int status = RunCrashChild(dir, "purecall", &log, &dump);
  ASSERT_TRUE(WIFSIGNALED(status));
  // As with terminate, the report comes first and the process then ends by aborting.
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(log.find(" | FATAL: pure virtual call\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" | CRASH (no EXCEPTION_POINTERS) tid="), std::string::npos);
  EXPECT_FALSE(dump.empty());
}

TEST(RuntimeLogCrash, StackOverflowOnAPoolWorkerIsReported) {
  ztest::TempDir dir;
  std::string log, dump;
  // With its stack used up, the worker can run a signal handler only on an alternate stack, and
  // such a stack is set per thread. Without one on the worker, the child would die with no crash
  // lines and no dump.
  const int status = RunCrashChild(dir, "overflow", &log, &dump);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // The report has the same form as for the null store, registers included.
  EXPECT_NE(log.find(" | CRASH code=0xC0000005 addr="), std::string::npos) << log;
  EXPECT_NE(log.find(" | CONTEXT rip="), std::string::npos);
  EXPECT_FALSE(dump.empty());
}

}  // namespace

}  // namespace runtime_log_test
