// The session writer: one write at a time in the order handed in, a waiting write replaced by a
// newer one, everything handed in written before WaitIdle or the destructor returns, and failures
// kept until taken. The writes block on events the test releases; nothing waits on the clock.

#include "foundation/SessionWriter.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the writes did, in order, and a gate the first write can be held at.
struct Journal {
  std::mutex mutex;
  std::vector<int> written;
  std::promise<void> entered;  // the held write started
  std::promise<void> release;  // lets the held write finish
  std::shared_future<void> released = release.get_future().share();

  std::vector<int> Written() {
    std::lock_guard lock(mutex);
    return written;
  }
};

SessionWriter::Write Record(Journal& j, int value, bool ok = true, std::string error = {}) {
  return [&j, value, ok, error](std::string& out) {
    std::lock_guard lock(j.mutex);
    j.written.push_back(value);
    if (!ok) out = error;
    return ok;
  };
}

// A write that signals it started and finishes only once the test releases it.
SessionWriter::Write Held(Journal& j, int value) {
  return [&j, value](std::string&) {
    j.entered.set_value();
    j.released.wait();
    std::lock_guard lock(j.mutex);
    j.written.push_back(value);
    return true;
  };
}

TEST(SessionWriterTest, WritesInOrderAndTheNewestWaitingRecordWins) {
  Journal j;
  SessionWriter writer;
  writer.Submit(Held(j, 1));
  j.entered.get_future().wait();
  // While 1 is written, 2 and 3 wait in turn: 3 replaces 2, which held older state.
  writer.Submit(Record(j, 2));
  writer.Submit(Record(j, 3));
  j.release.set_value();
  writer.WaitIdle();
  EXPECT_EQ(j.Written(), (std::vector<int>{1, 3}));
  EXPECT_EQ(writer.Finished(), 2u);
  EXPECT_EQ(writer.Replaced(), 1u);
  // After idle a new write runs again.
  writer.Submit(Record(j, 4));
  writer.WaitIdle();
  EXPECT_EQ(j.Written(), (std::vector<int>{1, 3, 4}));
}

TEST(SessionWriterTest, TheDestructorWritesWhatWasHandedIn) {
  Journal j;
  {
    SessionWriter writer;
    writer.Submit(Held(j, 1));
    j.entered.get_future().wait();
    writer.Submit(Record(j, 2));
    j.release.set_value();
  }
  EXPECT_EQ(j.Written(), (std::vector<int>{1, 2}));
}

TEST(SessionWriterTest, AWriterNeverUsedEndsAtOnce) {
  SessionWriter writer;
  writer.WaitIdle();
  EXPECT_EQ(writer.Finished(), 0u);
  std::string error;
  EXPECT_FALSE(writer.TakeFailure(&error));
}

TEST(SessionWriterTest, AFailureIsKeptUntilTakenWithTheNewestText) {
  Journal j;
  SessionWriter writer;
  writer.Submit(Record(j, 1, false, "first"));
  writer.WaitIdle();
  writer.Submit(Record(j, 2, false, "second"));
  writer.WaitIdle();
  // A later success does not hide the failures before it.
  writer.Submit(Record(j, 3));
  writer.WaitIdle();
  std::string error;
  ASSERT_TRUE(writer.TakeFailure(&error));
  EXPECT_EQ(error, "second");
  EXPECT_FALSE(writer.TakeFailure(&error));
  EXPECT_EQ(writer.Finished(), 3u);
}

TEST(SessionWriterTest, ARecordIsFreedOnTheWritersThread) {
  // A replaced write and a finished one both release what they hold before WaitIdle returns
  // (the replaced one before the write that replaced it starts).
  Journal j;
  auto replacedState = std::make_shared<int>(0);
  auto writtenState = std::make_shared<int>(0);
  const std::weak_ptr<int> replaced = replacedState;
  const std::weak_ptr<int> written = writtenState;
  SessionWriter writer;
  writer.Submit(Held(j, 1));
  j.entered.get_future().wait();
  writer.Submit([s = std::move(replacedState)](std::string&) { return *s == 0; });
  writer.Submit([s = std::move(writtenState)](std::string&) { return *s == 0; });
  j.release.set_value();
  writer.WaitIdle();
  EXPECT_TRUE(written.expired());
  EXPECT_TRUE(replaced.expired());
  EXPECT_EQ(writer.Replaced(), 1u);
}

}  // namespace
