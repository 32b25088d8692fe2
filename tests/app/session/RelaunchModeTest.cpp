/*
 * Checks the relaunch helper, a start of the program that waits for another process to end and
 * then starts a new instance. The parsing of the switch, the helper's run and the start of the
 * helper are tested apart, the last two with replaced services, so no program is started. Both
 * ends have to agree on the switch: the text StartRelaunchHelper passes on is the one
 * RelaunchTarget reads. The last test uses the real wait on a forked child.
 */
#include "app/session/RelaunchMode.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Stands for the calling process. As a target it is refused, since a process waiting for its own
// end would only run into the timeout.
constexpr uint32_t kSelf = 4242;

// A target of 0 means that there is nothing to wait for, be the switch absent or its value
// unusable. When the switch is given twice, the first one counts.
TEST(RelaunchMode, TheSwitchAndWhatIsIgnored) {
  struct Case {
    std::vector<std::string> args;
    uint32_t target;
  };
  const Case cases[] = {
      {{"--zelvo-relaunch-after-pid=123"}, 123},
      {{"--ZELVO-Relaunch-After-PID=77"}, 77},                     // any letter case
      {{"a.flac", "--zelvo-relaunch-after-pid=9", "--zelvo-relaunch-after-pid=8"}, 9},
      {{"--zelvo-relaunch-after-pid=12x"}, 0},                     // trailing characters
      {{"--zelvo-relaunch-after-pid="}, 0},                        // nothing
      {{"--zelvo-relaunch-after-pid=0"}, 0},
      {{"--zelvo-relaunch-after-pid=" + std::to_string(kSelf)}, 0},  // the helper itself
      {{"--zelvo-relaunch-after-pid=-3"}, 0},
      {{"--console", "x.flac"}, 0},
  };
  for (const Case& c : cases) {
    // The message uses the last argument, so a row needs at least one.
    EXPECT_EQ(RelaunchTarget(c.args, kSelf), c.target) << c.args.back();
  }
}

TEST(RelaunchMode, HelperOutcomes) {
  struct Case {
    const char* name;
    zsys::ProcessWaitResult wait;
    bool pathKnown;
    bool spawnWorks;
    int exitCode;
    int slept;   // ms
    int spawns;
  };
  // Exit code 0 means started, 3 that the old process was not seen to end, 4 that the own path is
  // unknown and 5 that the start failed. A process that could not be opened counts as gone, but
  // the helper then pauses 250 ms before the start.
  const Case cases[] = {
      {"ended while waiting", zsys::ProcessWaitResult::Ended, true, true, 0, 0, 1},
      {"already gone", zsys::ProcessWaitResult::NotOpened, true, true, 0, 250, 1},
      {"still alive after 60 s", zsys::ProcessWaitResult::TimedOut, true, true, 3, 0, 0},
      {"the wait failed", zsys::ProcessWaitResult::Failed, true, true, 3, 0, 0},
      {"no own path", zsys::ProcessWaitResult::Ended, false, true, 4, 0, 0},
      {"the start failed", zsys::ProcessWaitResult::Ended, true, false, 5, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int slept = 0;
    int spawns = 0;
    int32_t waitedMs = 0;
    // Filled beforehand, so finding it empty later proves that the start was given an empty list.
    std::vector<std::string> spawnedArgs{"unset"};
    RelaunchServices s;
    s.selfPid = kSelf;
    s.wait = [&](uint32_t pid, int32_t ms) {
      EXPECT_EQ(pid, 99u);
      waitedMs = ms;
      return c.wait;
    };
    s.sleepMs = [&](int32_t ms) { slept += ms; };
    s.selfPath = [&] { return c.pathKnown ? std::u16string(u"/opt/zelvo/zelvo") : u""; };
    s.spawn = [&](const std::u16string&, const std::vector<std::string>& args) {
      // Counted before the result is returned, so a failed start still shows as one attempt.
      ++spawns;
      spawnedArgs = args;
      return c.spawnWorks;
    };
    int code = -1;
    // True says only that the switch was found and handled, also when the run failed; the outcome
    // is in the code.
    ASSERT_TRUE(RunRelaunchAfterPidMode({"--zelvo-relaunch-after-pid=99"}, &code, s));
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(slept, c.slept);
    EXPECT_EQ(spawns, c.spawns);
    EXPECT_EQ(waitedMs, 60000);
    if (spawns > 0) {
      EXPECT_TRUE(spawnedArgs.empty());  // the new instance gets no arguments
    }
  }
  RelaunchServices none;
  int code = -1;
  // Without the switch the result is false and the code keeps its -1.
  EXPECT_FALSE(RunRelaunchAfterPidMode({"a.flac"}, &code, none));
  EXPECT_EQ(code, -1);
}

TEST(RelaunchMode, HelperNamesThisProcess) {
  RelaunchServices s;
  s.selfPid = kSelf;
  s.selfPath = [] { return std::u16string(u"/opt/zelvo/zelvo"); };
  std::vector<std::string> got;
  s.spawn = [&](const std::u16string&, const std::vector<std::string>& args) {
    got = args;
    return true;
  };
  ASSERT_TRUE(StartRelaunchHelper(s));
  EXPECT_EQ(got, std::vector<std::string>{"--zelvo-relaunch-after-pid=4242"});
}

// The real wait holds the process itself, not its number: an ended child is seen as ended, and
// once reaped its id opens nothing.
TEST(RelaunchMode, WaitsOnTheProcessItself) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and static destructors inherited from the test program.
  if (child == 0) _exit(0);
  // Until waitpid reaps it, an ended child keeps its process id, so this works whether or not the
  // child has already exited.
  EXPECT_EQ(zsys::WaitForProcessEnd(static_cast<uint32_t>(child), 60000),
            zsys::ProcessWaitResult::Ended);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(zsys::WaitForProcessEnd(static_cast<uint32_t>(child), 0),
            zsys::ProcessWaitResult::NotOpened);
}

}  // namespace
