#include "app/intake/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace {

using instance::AcquireResult;
using Paths = std::vector<std::u16string>;

std::string Body(std::string_view text) { return std::string(text); }

TEST(HandOffParse, RunsEndAtTheFirstEmptyElementAndBadPathsRefuseTheMessage) {
  struct Case {
    std::string text;
    bool ok;
    Paths expected;
    bool confirm = false;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {Body("/a\0\0/b\0\0"sv), true, {u"/a"}},
      {Body("/last"), true, {u"/last"}},  // no closing NUL
      {Body(""), true, {}},
      {Body("\0"sv), true, {}},
      {Body("rel\0"sv), false, {}},
      // A name that is not UTF-8 travels as its bytes.
      {Body("/caf\xe9\0/\xff\xfe\0"sv), true, {u"/caf\xDCE9", u"/\xDCFF\xDCFE"}},
      {"/" + std::string(4096, 'x'), false, {}},
      // Stream addresses travel like paths; fields after the list are read, unknown ones skipped.
      {Body("http://radio.example/live\0/a\0\0later\0confirm\0"sv),
       true,
       {u"http://radio.example/live", u"/a"},
       true},
      {Body("\0confirm\0"sv), true, {}, true},
      {Body("ftp://host/a.flac\0"sv), false, {}},
  };
  for (const Case& c : cases) {
    Paths paths{u"stale"};
    bool confirm = !c.confirm;
    EXPECT_EQ(instance::ParseHandOffText(c.text, &paths, &confirm), c.ok) << c.text.size();
    EXPECT_EQ(paths, c.expected);
    if (c.ok) {
      EXPECT_EQ(confirm, c.confirm) << c.text.size();
    }
  }
  Paths paths;
  bool confirm = false;
  const Paths sent = {u"/x/ä b\"c.flac", u"/y", u"/m/caf\xDCE9.flac", u"/m/cut\xDCE6\xDCAD"};
  const std::string message = instance::BuildHandOffMessage(sent);
  EXPECT_NE(message.find("/m/caf\xE9.flac"), std::string::npos);  // the name's own bytes
  EXPECT_TRUE(instance::ParseHandOffMessage(message, &paths, &confirm));
  EXPECT_EQ(paths, sent);
  EXPECT_TRUE(confirm);
  std::string foreign = message;
  foreign[0] ^= 1;
  EXPECT_FALSE(instance::ParseHandOffMessage(foreign, &paths));
  EXPECT_FALSE(instance::ParseHandOffMessage(message.substr(0, message.size() - 1), &paths));

  Paths many;
  for (int i = 0; i <= 10'000; ++i) many.push_back(u"/p");
  EXPECT_FALSE(instance::ParseHandOffMessage(instance::BuildHandOffMessage(many), &paths));
}

// A long list goes as several messages within one message's limits, in order, each but the last
// saying more; a list over a hand-off's limits gives none.
TEST(HandOffParse, ALongListSplitsOverMessagesAndAListOverTheLimitsGivesNone) {
  const auto list = [](size_t n, size_t length) {
    Paths paths;
    for (size_t i = 0; i < n; ++i) {
      std::u16string p = u"/" + Utf8ToWide(std::to_string(i)) + u"/";
      p.resize(std::max(p.size(), length), u'x');
      paths.push_back(std::move(p));
    }
    return paths;
  };
  struct Case {
    Paths paths;
    size_t minMessages;  // 0: refused
  };
  const Case cases[] = {
      {{}, 1},
      {list(3, 10), 1},
      {list(40'000, 30), 4},   // over kMaxPaths
      {list(2'000, 4000), 8},  // over kMaxMessageBytes
      {list(instance::kMaxHandOffPaths + 1, 2), 0},
      {list(5'000, 4000), 0},  // over kMaxHandOffBytes
      {{u"/" + std::u16string(instance::kMaxPathBytes, u'x')}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> messages = instance::BuildHandOffMessages(c.paths);
    if (c.minMessages == 0) {
      EXPECT_TRUE(messages.empty()) << c.paths.size();
      continue;
    }
    ASSERT_GE(messages.size(), c.minMessages) << c.paths.size();
    Paths joined;
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_LE(messages[i].size(), 8 + instance::kMaxMessageBytes);
      Paths paths;
      bool confirm = false;
      bool more = false;
      ASSERT_TRUE(instance::ParseHandOffMessage(messages[i], &paths, &confirm, &more));
      EXPECT_EQ(more, i + 1 < messages.size());
      EXPECT_EQ(confirm, i + 1 == messages.size());
      joined.insert(joined.end(), paths.begin(), paths.end());
    }
    EXPECT_EQ(joined, c.paths);
  }
}

TEST(HandOffParse, AReportNamesTheCountAndTheFirstPaths) {
  struct Case {
    Paths paths;
    std::string text;
  };
  const Case cases[] = {
      {{}, "(no paths)"},
      {{u"/a.flac"}, "/a.flac"},
      {{u"/a", u"/b", u"/c"}, "/a, /b, /c"},
      {{u"/a", u"/b", u"/c", u"/d", u"/e"}, "5 paths: /a, /b, /c, and 2 more"},
  };
  for (const Case& c : cases) EXPECT_EQ(instance::HandOffPathsText(c.paths), c.text);
}

// A path waits once; a name differing in letter case is another file on Linux and waits too.
TEST(HandOffParse, PendingPathsQueueOnceEach) {
  Paths pending{u"/A.flac"};
  EXPECT_TRUE(instance::QueuePendingPaths(pending, {u"/a.FLAC", u"/b", u"/A.flac", u"/B", u"/b"}));
  EXPECT_EQ(pending, (Paths{u"/A.flac", u"/a.FLAC", u"/b", u"/B"}));
  EXPECT_FALSE(instance::QueuePendingPaths(pending, {u"/b", u"/A.flac"}));
}

// With no peer the listening thread sleeps until one connects; only open connections, whose
// deadlines it watches, make it tick.
TEST(HandOffParse, TheListenerTicksOnlyWhilePeersAreOpen) {
  EXPECT_EQ(instance::ReceiverPollTimeoutMs(0), -1);
  EXPECT_GT(instance::ReceiverPollTimeoutMs(1), 0);
  EXPECT_GT(instance::ReceiverPollTimeoutMs(instance::kMaxWaitingPeers), 0);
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
  bool WaitFor(size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
};

int ConnectRaw(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // A receiver that never answers fails the test instead of holding it.
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { zsys::Clock::SetInstance(&clock_); }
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
  clock_.SetAutoAdvance(true);
  instance::SingleInstance third(dir_.Path().string());
  EXPECT_EQ(third.Acquire({u"/x"}), AcquireResult::kFirstInstance);
}

TEST_F(SingleInstanceTest, AHolderThatNeverListensFailsTheHandOffAfterBothWaits) {
  instance::SingleInstance hung(dir_.Path().string());
  ASSERT_EQ(hung.Acquire({}), AcquireResult::kFirstInstance);
  clock_.SetAutoAdvance(true);
  const int64_t start = clock_.NowMs();
  instance::SingleInstance second(dir_.Path().string());
  EXPECT_EQ(second.Acquire({u"/a"}), AcquireResult::kHandOffFailed);
  EXPECT_GE(clock_.NowMs() - start, instance::kWindowWaitMs + instance::kLockWaitMs);
}

// An older sender's message (no fields after the list): delivered at once and answered kAck.
std::string OldStyleMessage(std::string_view body) {
  std::string message;
  for (uint32_t v : {instance::kHandOffTag, static_cast<uint32_t>(body.size())})
    for (int i = 0; i < 4; ++i) message += static_cast<char>((v >> (8 * i)) & 0xFF);
  return message + std::string(body);
}

TEST_F(SingleInstanceTest, AMessageWhoseSenderGaveUpIsDroppedAndAStreamAddressIsHandedOver) {
  Inbox inbox;
  instance::SingleInstance first(dir_.Path().string());
  ASSERT_EQ(first.Acquire({}), AcquireResult::kFirstInstance);
  // The receiver is held up at its next connection, as a hung instance would be.
  std::mutex hold;
  std::condition_variable held;
  bool holding = true;
  int accepted = 0;
  ASSERT_TRUE(first.Listen([&](Paths p) { inbox.Deliver(std::move(p)); },
                           [&](int) -> int64_t {
                             std::unique_lock lock(hold);
                             ++accepted;
                             held.notify_all();
                             held.wait(lock, [&] { return !holding; });
                             return ::getuid();
                           }));

  AcquireResult given = AcquireResult::kFirstInstance;
  std::thread sender([&] {
    instance::SingleInstance second(dir_.Path().string());
    given = second.Acquire({u"/gave-up.flac"});
  });
  {
    std::unique_lock lock(hold);
    ASSERT_TRUE(held.wait_for(lock, std::chrono::seconds(10), [&] { return accepted == 1; }));
  }
  // The sender waits out its answer, then the lock, and gives up.
  clock_.AdvanceMs(instance::kAnswerWaitMs);
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  clock_.SetAutoAdvance(true);
  clock_.AdvanceMs(instance::kRetryMs);
  sender.join();
  EXPECT_EQ(given, AcquireResult::kHandOffFailed);
  clock_.SetAutoAdvance(false);
  {
    std::lock_guard lock(hold);
    holding = false;
  }
  held.notify_all();

  // The retry is delivered once; the message of the sender that gave up never is.
  instance::SingleInstance retry(dir_.Path().string());
  EXPECT_EQ(retry.Acquire({u"http://radio.example/live"}), AcquireResult::kHandedOver);
  ASSERT_TRUE(inbox.WaitFor(1));
  instance::SingleInstance last(dir_.Path().string());
  EXPECT_EQ(last.Acquire({u"/last.flac"}), AcquireResult::kHandedOver);
  ASSERT_TRUE(inbox.WaitFor(2));
  EXPECT_EQ(inbox.got, (std::vector<Paths>{{u"http://radio.example/live"}, {u"/last.flac"}}));

  // An older sender is answered at once.
  const int fd = ConnectRaw(first.SocketPath());
  const std::string old = OldStyleMessage(std::string_view("/old.flac\0\0", 11));
  ASSERT_EQ(::send(fd, old.data(), old.size(), MSG_NOSIGNAL), static_cast<ssize_t>(old.size()));
  char byte = 0;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 1);
  EXPECT_EQ(byte, instance::kAck);
  ::close(fd);
  ASSERT_TRUE(inbox.WaitFor(3));
  EXPECT_EQ(inbox.got[2], Paths{u"/old.flac"});
}

// 40,000 paths go over several messages and arrive as one batch; a list the instance does not
// take is a refusal, not a silence.
TEST_F(SingleInstanceTest, ALongListArrivesAsOneBatchAndARefusalIsSaid) {
  Inbox inbox;
  instance::SingleInstance first(dir_.Path().string());
  ASSERT_EQ(first.Acquire({}), AcquireResult::kFirstInstance);
  ASSERT_TRUE(first.Listen([&](Paths p) { inbox.Deliver(std::move(p)); }));
  Paths many;
  for (int i = 0; i < 40'000; ++i)
    many.push_back(u"/music/folder/track " + Utf8ToWide(std::to_string(i)) + u".flac");
  instance::SingleInstance second(dir_.Path().string());
  EXPECT_EQ(second.Acquire(many), AcquireResult::kHandedOver);
  ASSERT_TRUE(inbox.WaitFor(1));
  EXPECT_EQ(inbox.got[0], many);

  instance::SingleInstance refused(dir_.Path().string());
  EXPECT_EQ(refused.Acquire({u"/a.flac", u"relative.flac"}), AcquireResult::kHandOffRefused);
  Paths tooMany(instance::kMaxHandOffPaths + 1, u"/a.flac");
  EXPECT_EQ(refused.Acquire(tooMany), AcquireResult::kHandOffRefused);
  EXPECT_EQ(inbox.got.size(), 1u);
}

TEST_F(SingleInstanceTest, ATricklingPeerRunsOutOfTimeAndWaitingPeersAreCapped) {
  Inbox inbox;
  instance::SingleInstance first(dir_.Path().string());
  ASSERT_EQ(first.Acquire({}), AcquireResult::kFirstInstance);
  std::atomic<int> accepted{0};
  ASSERT_TRUE(first.Listen([&](Paths p) { inbox.Deliver(std::move(p)); },
                           [&](int) -> int64_t {
                             ++accepted;
                             return ::getuid();
                           }));
  const std::string message = instance::BuildHandOffMessage({u"/slow.flac"});
  char byte = 0;

  // A byte now and then keeps no peer past its second.
  const int slow = ConnectRaw(first.SocketPath());
  ASSERT_TRUE(ztest::WaitUntil([&] { return accepted.load() == 1; }, 10000));
  ASSERT_EQ(::send(slow, message.data(), 1, MSG_NOSIGNAL), 1);
  clock_.AdvanceMs(instance::kPeerTimeoutMs / 2);
  ASSERT_EQ(::send(slow, message.data() + 1, 1, MSG_NOSIGNAL), 1);
  clock_.AdvanceMs(instance::kPeerTimeoutMs / 2);
  (void)::send(slow, message.data() + 2, 1, MSG_NOSIGNAL);
  // Closed: an end of stream, or a reset when the last byte came before the close and was unread.
  const ssize_t got = ::recv(slow, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << std::strerror(errno);
  ::close(slow);

  // Beyond the cap a peer is closed at once.
  std::vector<int> waiting;
  for (size_t i = 0; i < instance::kMaxWaitingPeers; ++i)
    waiting.push_back(ConnectRaw(first.SocketPath()));
  const int extra = ConnectRaw(first.SocketPath());
  EXPECT_EQ(::recv(extra, &byte, 1, 0), 0);
  ::close(extra);
  for (int fd : waiting) ::close(fd);
  EXPECT_TRUE(inbox.got.empty());
}

TEST_F(SingleInstanceTest, ForeignUsersHostileMessagesAndSilentPeersAreRefused) {
  Inbox inbox;
  instance::SingleInstance first(dir_.Path().string());
  ASSERT_EQ(first.Acquire({}), AcquireResult::kFirstInstance);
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

  // Oversize announced length, or a path not taken: refused at once, saying so.
  std::string header =
      instance::BuildHandOffMessage({}).substr(0, 4) + std::string("\xff\xff\xff\x7f");
  for (const std::string& message : {header, instance::BuildHandOffMessage({u"relative.flac"})}) {
    fd = ConnectRaw(socketPath);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 1);
    EXPECT_EQ(byte, instance::kRefused);
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
  }

  // A silent peer stays open until its second is up on the clock, and does not hold up others.
  const int silent = ConnectRaw(socketPath);
  instance::SingleInstance sender(dir_.Path().string());
  EXPECT_EQ(sender.Acquire({u"/ok.flac"}), AcquireResult::kHandedOver);
  ASSERT_TRUE(inbox.WaitFor(1));
  EXPECT_EQ(inbox.got[0], Paths{u"/ok.flac"});
  clock_.AdvanceMs(instance::kPeerTimeoutMs);
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
  ::close(silent);
  EXPECT_EQ(inbox.got.size(), 1u);
}

}  // namespace
