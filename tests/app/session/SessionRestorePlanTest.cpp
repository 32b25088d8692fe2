#include "app/session/SessionRestorePlan.h"

#include <gtest/gtest.h>

#include "app/session/SessionCapture.h"
#include "app/session/SessionVocabulary.h"
#include "foundation/Text.h"

namespace session_restore_plan_test {

namespace {

using Paths = std::vector<std::u16string>;

TEST(SessionRestorePlan, TheQueueCaseAndStartParameters) {
  SessionState s;
  s.items = {u"/a.flac"};
  s.wasPlaying = true;
  s.position = 12;
  RestoreSettings off;
  RestorePlan p = PlanSessionRestore(s, true, off, false);
  EXPECT_EQ(p.queueCase, RestoreQueueCase::kStored);
  EXPECT_FALSE(p.resume);
  EXPECT_EQ(p.startPosition, 12);

  RestoreSettings on{true, false};
  p = PlanSessionRestore(s, true, on, false);
  EXPECT_TRUE(p.resume);
  EXPECT_EQ(p.startPosition, -1);

  EXPECT_EQ(PlanSessionRestore(s, true, on, true).queueCase, RestoreQueueCase::kNone);
  EXPECT_EQ(PlanSessionRestore(s, false, on, false).queueCase, RestoreQueueCase::kNone);

  s.playlistSource = 2;
  s.items.clear();
  EXPECT_EQ(PlanSessionRestore(s, true, on, false).queueCase, RestoreQueueCase::kLibrary);
  s.items = {u"/a.flac", u"/b.flac"};
  s.libraryPlayCategoryKey = "Rock";
  EXPECT_EQ(PlanSessionRestore(s, true, on, false).queueCase, RestoreQueueCase::kStored);
}

TEST(SessionRestorePlan, ALibraryQueueComesBackThroughItsCategoryAndOrder) {
  Paths category;
  for (int i = 0; i < 3000; ++i) category.push_back(u"/r/" + Utf8ToWide(std::to_string(i)));
  // Capture a reordered long queue, then rebuild it against the same category.
  PlayQueue q;
  Paths reordered = category;
  std::swap(reordered[0], reordered[2999]);
  ASSERT_TRUE(q.SetTemporaryList(reordered, 5, PlayMode::Sequential));
  q.SetSourceLibrary(u"Rock");
  SessionCaptureFacts f;
  f.queue = &q;
  f.playViewMode = 12;
  f.playCategoryKey = u"Rock";
  f.queueBaseHashes = HashPathKeys(category);
  const SessionState s = CaptureSessionRecord(f);
  ASSERT_TRUE(s.items.empty());

  Paths served = category;
  LibraryQueueQueries queries;
  queries.categoryPaths = [&](int32_t viewMode, const std::u16string& key) {
    EXPECT_EQ(viewMode, 1);  // 12 restores as 1
    EXPECT_EQ(key, u"Rock");
    return served;
  };
  LibraryQueueRebuild r = RebuildLibraryQueue(s, 1, queries);
  EXPECT_EQ(r.paths, reordered);
  EXPECT_EQ(r.index, 5);  // found by the resume path

  served.push_back(u"/r/new");  // the category changed: its own order
  r = RebuildLibraryQueue(s, 1, queries);
  EXPECT_EQ(r.paths, served);

  served.clear();  // the category gave nothing: the resume path alone
  r = RebuildLibraryQueue(s, 1, queries);
  EXPECT_EQ(r.paths, Paths{reordered[5]});
  EXPECT_TRUE(r.base.empty());
}

// A reordered queue of names that differ only in letter case, or hold backslashes, comes back
// entry for entry: each is a file of its own, and the playing one is found as itself.
TEST(SessionRestorePlan, NamesDifferingInCaseOrHoldingBackslashesComeBackEachAsItself) {
  // Long enough to be stored as an order against its category.
  Paths category = {u"/r/A.flac",
                    u"/r/a.flac",
                    u"/r/AC\\DC.flac",
                    u"/r/a\\..\\b.flac",
                    u"/r/\\\\server\\share.flac",
                    u"/r/AC/DC.flac"};
  for (int i = 0; i < 2100; ++i) category.push_back(u"/r/" + Utf8ToWide(std::to_string(i)));
  Paths reordered = category;
  std::swap(reordered[0], reordered[4]);
  std::swap(reordered[1], reordered[5]);
  PlayQueue q;
  ASSERT_TRUE(q.SetTemporaryList(reordered, 5, PlayMode::Sequential));
  q.SetSourceLibrary(u"Rock");
  SessionCaptureFacts f;
  f.queue = &q;
  f.playViewMode = 12;
  f.playCategoryKey = u"Rock";
  f.queueBaseHashes = HashPathKeys(category);
  const SessionState s = CaptureSessionRecord(f);
  ASSERT_TRUE(s.items.empty());
  LibraryQueueQueries queries;
  queries.categoryPaths = [&](int32_t, const std::u16string&) { return category; };
  const LibraryQueueRebuild r = RebuildLibraryQueue(s, 1, queries);
  EXPECT_EQ(r.paths, reordered);
  EXPECT_EQ(r.index, 5);
  EXPECT_EQ(r.paths[static_cast<size_t>(r.index)], u"/r/a.flac");
}

}  // namespace

}  // namespace session_restore_plan_test
