#include "app/intake/EphemeralListPoll.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "app/ManualPool.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

struct Posts {
  std::vector<bool> cd;
  std::vector<std::vector<std::u16string>> zip;
};

EphemeralListPoll::Hooks MakeHooks(ztest::ManualPool& pool, Posts& posts, bool& cdReady,
                                   std::function<bool(const std::u16string&)> present) {
  return {pool.Submitter(), [&cdReady] { return cdReady; }, std::move(present),
          [&posts](bool ready) {
            posts.cd.push_back(ready);
            return true;
          },
          [&posts](std::vector<std::u16string> gone) {
            posts.zip.push_back(std::move(gone));
            return true;
          }};
}

TEST(EphemeralListPollTest, RemovedDiscDropsTheCdListAfterTheNextPoll) {
  ztest::ManualPool pool;
  Posts posts;
  bool cdReady = true;
  EphemeralListPoll poll(MakeHooks(pool, posts, cdReady, [](auto&) { return true; }));
  const EphemeralListPoll::State state{true, {}, {}};
  poll.Poll(state);
  poll.Poll(state);  // one probe at a time
  EXPECT_EQ(pool.Pending(), 1u);
  pool.RunAll();
  ASSERT_EQ(posts.cd.size(), 1u);
  EXPECT_FALSE(poll.OnCdProbeDone(posts.cd[0]));
  cdReady = false;  // the disc was taken out
  poll.Poll(state);
  pool.RunAll();
  ASSERT_EQ(posts.cd.size(), 2u);
  EXPECT_TRUE(poll.OnCdProbeDone(posts.cd[1]));
  // A refused submit lets the next poll try again.
  pool.refuse = true;
  poll.Poll(state);
  EXPECT_FALSE(poll.CdProbeRunning());
}

TEST(EphemeralListPollTest, GoneArchives) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "here.zip", "PK");
  const std::u16string here = Utf8ToWide((dir / "here.zip").string());
  const std::u16string gone = Utf8ToWide((dir / "gone.zip").string());
  const std::u16string folder = Utf8ToWide(dir.Str());
  struct Case {
    const char* name;
    EphemeralListPoll::State state;
    std::vector<std::u16string> want;
  };
  const Case cases[] = {
      {"all there", {false, {here}, here}, {}},
      {"list archive gone", {false, {here, gone}, {}}, {gone}},
      {"empty archive path", {false, {u""}, {}}, {u""}},
      {"playing archive gone", {false, {}, gone}, {gone}},
      {"a folder is no archive", {false, {folder}, {}}, {folder}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EphemeralListPoll::GoneArchives(c.state, ArchivePresentWithin), c.want) << c.name;
  }
}

TEST(EphemeralListPollTest, HangingArchiveProbeDoesNotHoldUpThePoll) {
  ztest::ManualPool pool;
  Posts posts;
  bool cdReady = true;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  bool entered = false;
  EphemeralListPoll poll(MakeHooks(pool, posts, cdReady, [&](const std::u16string&) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });  // a dead network share
    return false;
  }));
  const EphemeralListPoll::State state{false, {u"//share/a.zip"}, {}};
  poll.Poll(state);  // returns: the probe only runs on the pool
  ASSERT_EQ(pool.Pending(), 1u);
  std::thread worker([&] { pool.RunOne(); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  poll.Poll(state);  // the UI tick goes on; no second probe while one hangs
  EXPECT_EQ(pool.Pending(), 0u);
  EXPECT_TRUE(poll.ZipProbeRunning());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  worker.join();
  ASSERT_EQ(posts.zip.size(), 1u);
  EXPECT_EQ(posts.zip[0], std::vector<std::u16string>{u"//share/a.zip"});
  poll.OnZipProbeDone();
  EXPECT_FALSE(poll.ZipProbeRunning());
}

}  // namespace
