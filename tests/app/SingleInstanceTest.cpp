/*
 * Tests how a second start of the program hands its file paths to the running one, from the
 * message format up to real Unix sockets in a temporary directory. The first tests feed bytes and
 * path lists straight to the parser and the pending queue. The others let several SingleInstance
 * objects in one process compete for the same directory: the first acquires it and must then
 * listen, and later ones deliver to it or take its place once it releases. Deliveries arrive on
 * another thread and are collected in an Inbox, while a virtual clock drives the timeouts.
 */
#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/sys/Clock.h"
#include "support/TempDir.h"

namespace {

using instance::AcquireResult;
using Paths = std::vector<std::u16string>;

// Takes a view so that a case can pass an explicit length and keep its NUL bytes; a plain literal
// would end at the first one.
std::string Body(std::string_view text) { return std::string(text); }

TEST(HandOffParse, RunsEndAtTheFirstEmptyElementAndBadPathsRefuseTheMessage) {
  struct Case {
    std::string text;
    bool ok;
    Paths expected;
  };
  // Paths are NUL-terminated and an empty one ends the list: in the first case the second NUL
  // after /a closes the run, so /b is never read. A relative path, a byte that is not valid UTF-8
  // and a path of 4097 bytes each refuse the whole text.
  const Case cases[] = {
      {Body(std::string_view("/a\0\0/b\0\0", 8)), true, {u"/a"}},
      {Body("/last"), true, {u"/last"}},  // no closing NUL
      {Body(""), true, {}},
      {Body(std::string_view("\0", 1)), true, {}},
      {Body(std::string_view("rel\0", 4)), false, {}},
      {Body(std::string_view("/bad\xff\0", 6)), false, {}},
      {"/" + std::string(4096, 'x'), false, {}},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that the parser replaces the list; on a refusal it must come back
    // empty.
    Paths paths{u"stale"};
    EXPECT_EQ(instance::ParseHandOffText(c.text, &paths), c.ok) << c.text.size();
    EXPECT_EQ(paths, c.expected);
  }
  Paths paths;
  const std::string message = instance::BuildHandOffMessage({u"/x/ä b\"c.flac", u"/y"});
  EXPECT_TRUE(instance::ParseHandOffMessage(message, &paths));
  EXPECT_EQ(paths, (Paths{u"/x/ä b\"c.flac", u"/y"}));
  std::string foreign = message;
  // Changing one bit of the first byte must be enough to refuse the message.
  foreign[0] ^= 1;
  EXPECT_FALSE(instance::ParseHandOffMessage(foreign, &paths));
  // One byte short: a message whose body is cut off is refused, not read as far as it goes.
  EXPECT_FALSE(instance::ParseHandOffMessage(message.substr(0, message.size() - 1), &paths));

  Paths many;
  // The loop includes its bound, so this makes 10,001 paths, which is too many for one message.
  for (int i = 0; i <= 10'000; ++i) many.push_back(u"/p");
  EXPECT_FALSE(instance::ParseHandOffMessage(instance::BuildHandOffMessage(many), &paths));
}

TEST(HandOffParse, PendingPathsQueueOnceIgnoringCase) {
  Paths pending{u"/A.flac"};
  // /a.FLAC matches the path already waiting and /B matches the /b added just before it, so only
  // /b is new. The result tells whether anything was added, which is why repeating /b gives false.
  EXPECT_TRUE(instance::QueuePendingPaths(pending, {u"/a.FLAC", u"/b", u"/B"}));
  EXPECT_EQ(pending, (Paths{u"/A.flac", u"/b"}));
  EXPECT_FALSE(instance::QueuePendingPaths(pending, {u"/b"}));
}

// Collects what the listening thread delivers.
struct Inbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Paths> got;
  void Deliver(Paths p) {
    std::lock_guard lock(mutex);
    got.push_back(std::move(p));
    cv.notify_all();
  }
  // The predicate is checked before sleeping, so a delivery made before the call is not missed.
  // False means that n deliveries did not arrive within ten real seconds.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
};

// Connects without going through SingleInstance, so a test can misbehave as a peer. The copy
// includes the closing NUL, so the path must be shorter than sun_path. The caller closes the
// descriptor.
int ConnectRaw(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  return fd;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { zsys::Clock::SetInstance(&clock_); }
  // Takes the virtual clock out of the global slot before the fixture, which owns it, is
  // destroyed.
  void TearDown() override { zsys::Clock::SetInstance(nullptr); }
  zsys::VirtualClock clock_;
  ztest::TempDir dir_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsPathsOverAndAFreedLockMakesItTheInstance) {
  Inbox inbox;
  instance::SingleInstance first(dir_.Path().string());
  ASSERT_EQ(first.Acquire({}), AcquireResult::kFirstInstance);
  ASSERT_TRUE(first.Listen([&](Paths p) { inbox.Deliver(std::move(p)); }));

  instance::SingleInstance second(dir_.Path().string());
  EXPECT_EQ(second.Acquire({u"/m/b.flac"}), AcquireResult::kHandedOver);
  ASSERT_TRUE(inbox.WaitFor(1));
  EXPECT_EQ(inbox.got[0], Paths{u"/m/b.flac"});

  instance::SingleInstance raise(dir_.Path().string());
  EXPECT_EQ(raise.Acquire({}), AcquireResult::kHandedOver);  // no paths: the window comes up
  ASSERT_TRUE(inbox.WaitFor(2));
  EXPECT_TRUE(inbox.got[1].empty());

  first.Release();
  // From here waits on the clock pass without real time, should the third start have to wait at
  // all.
  clock_.SetAutoAdvance(true);
  instance::SingleInstance third(dir_.Path().string());
  EXPECT_EQ(third.Acquire({u"/x"}), AcquireResult::kFirstInstance);
}

TEST_F(SingleInstanceTest, AHolderThatNeverListensFailsTheHandOffAfterBothWaits) {
  instance::SingleInstance hung(dir_.Path().string());
  ASSERT_EQ(hung.Acquire({}), AcquireResult::kFirstInstance);
  // Nobody advances the clock by hand here, so it must move by itself or the waits of the second
  // start would not end.
  clock_.SetAutoAdvance(true);
  const int64_t start = clock_.NowMs();
  instance::SingleInstance second(dir_.Path().string());
  EXPECT_EQ(second.Acquire({u"/a"}), AcquireResult::kHandOffFailed);
  // Both waits must have run in full, the one for the listener and the one for the lock, before
  // the hand-off is given up.
  EXPECT_GE(clock_.NowMs() - start, instance::kWindowWaitMs + instance::kLockWaitMs);
}

TEST_F(SingleInstanceTest, ForeignUsersHostileMessagesAndSilentPeersAreRefused) {
  Inbox inbox;
  instance::SingleInstance first(dir_.Path().string());
  ASSERT_EQ(first.Acquire({}), AcquireResult::kFirstInstance);
  // Atomic because the test thread sets it while the listening side reads it in the user lookup
  // below, which replaces the real query of the peer's user id.
  std::atomic<bool> foreign{false};
  ASSERT_TRUE(first.Listen([&](Paths p) { inbox.Deliver(std::move(p)); },
                           [&](int) -> int64_t { return foreign ? 4242 : ::getuid(); }));
  const std::string socketPath = first.SocketPath();
  char byte = 0;

  foreign = true;
  int fd = ConnectRaw(socketPath);
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed without an answer
  ::close(fd);
  foreign = false;

  // Oversize announced length: refused at once.
  fd = ConnectRaw(socketPath);
  // Keeps the first four bytes of a genuine message so that only the length is wrong: ff ff ff 7f
  // is 2,147,483,647 in little-endian order. No body follows, so the close must come from the
  // announced length alone.
  std::string header = instance::BuildHandOffMessage({}).substr(0, 4) + std::string("\xff\xff\xff\x7f");
  ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL), 8);
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);

  // A silent peer stays open until its second is up on the clock, and does not hold up others.
  const int silent = ConnectRaw(socketPath);
  instance::SingleInstance sender(dir_.Path().string());
  EXPECT_EQ(sender.Acquire({u"/ok.flac"}), AcquireResult::kHandedOver);
  ASSERT_TRUE(inbox.WaitFor(1));
  EXPECT_EQ(inbox.got[0], Paths{u"/ok.flac"});
  // Only now does time pass for the silent peer; the sender above was served while it was still
  // connected. The recv below then blocks until the listener closes the connection.
  clock_.AdvanceMs(instance::kPeerTimeoutMs);
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
  ::close(silent);
  EXPECT_EQ(inbox.got.size(), 1u);
}

}  // namespace
