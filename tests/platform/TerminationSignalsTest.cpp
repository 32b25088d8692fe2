/*
 * Checks how termination signals act before and after the program starts taking requests, each
 * case in a child process because the signals end it. Until requests are taken, a signal kills as
 * if unhandled; afterwards the first can be read from a descriptor and the second still ends the
 * process.
 */
#include "platform/sys/TerminationSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Both codes differ from the 130 and 143 expected of a passing child, so a missed step can't look
// like success.
constexpr int kNotHeard = 3;
constexpr int kSurvivedSecond = 4;

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// In the death test's child: a first signal is only heard on the descriptor (once), a second one
// ends the process with 128 + its number.
[[noreturn]] void FirstHeardSecondEnds(int first, int second) {
  zsys::InstallTerminationHandlers();
  zsys::TakeTerminationRequests();
  raise(first);
  const int fd = zsys::TerminationRequestFd();
  // The order matters: the request must be pending, taking it empties the descriptor, and the
  // signal's number can still be asked for afterwards.
  if (!Readable(fd) || zsys::TakeTerminationRequest() != first || Readable(fd) ||
      zsys::TerminationRequestSignal() != first) {
    _exit(kNotHeard);
  }
  raise(second);
  _exit(kSurvivedSecond);
}

}  // namespace

TEST(TerminationSignalsDeathTest, UntakenSignalEndsTheProcessAsWithoutAHandler) {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          zsys::InstallTerminationHandlers();
          raise(s);
          _exit(kNotHeard);
        },
        ::testing::KilledBySignal(s), "")
        << s;
  }
}

TEST(TerminationSignalsDeathTest, TakenFirstSignalIsHeardAndASecondEndsAtOnce) {
  struct Case {
    int first;
    int second;
  };
  for (const Case& c : {Case{SIGTERM, SIGTERM}, Case{SIGHUP, SIGINT}, Case{SIGINT, SIGTERM}}) {
    EXPECT_EXIT(FirstHeardSecondEnds(c.first, c.second), ::testing::ExitedWithCode(128 + c.second),
                "")
        << c.first << " then " << c.second;
  }
}
