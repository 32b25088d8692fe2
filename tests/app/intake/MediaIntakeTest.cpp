#include "app/intake/MediaIntake.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "browser/BrowseState.h"
#include "foundation/Text.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace media_intake_test {

namespace fs = std::filesystem;

namespace {

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// Records what the intake asks of the rest of the program; jobs run at once on this thread.
class RecordingHost : public IntakeHost {
 public:
  std::u16string Text(const char* key, const std::vector<std::u16string>& args) override {
    std::u16string text = Utf8ToWide(key);
    for (const std::u16string& a : args) text += u"|" + a;
    return text;
  }
  void ShowMessage(const char*, const std::u16string& text, bool) override {
    messages.push_back(WideToUtf8(text));
  }
  void ProgressOpen(const std::u16string&, const std::u16string&) override { ++windows; }
  void ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) override {
    stages.push_back(std::to_string(done) + "/" + std::to_string(total) + " " +
                     WideToUtf8(text.substr(0, text.find(u'|'))));
  }
  bool ProgressPump() override { return stages.size() != cancelAtStage; }
  void ProgressClose() override {}
  bool RunBackgroundJob(const std::u16string&, const std::u16string&,
                        const IntakeJob& job) override {
    if (beforeJob) {
      auto once = std::move(beforeJob);
      beforeJob = nullptr;
      once();
    }
    std::atomic<bool> cancel{false};
    job(cancel, [](int64_t, int64_t, const std::u16string&) {});
    return true;
  }
  void AddDroppedPathsToBrowseList(CompactPaths paths) override { addedToList = paths.ToVector(); }
  void PlayAtIndex(int32_t index) override { played.push_back(index); }
  void OfferQueueCopy(PathList copy) override { offers.push_back(std::move(copy)); }
  void OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed) override {
    packedOffers.push_back(packed ? packed->Unpack() : PathList{});
  }
  void Report(const std::string& line) override { reports.push_back(line); }
  void SetUrlTitle(const std::u16string& url, const std::u16string& title) override {
    titles.emplace_back(WideToUtf8(url), WideToUtf8(title));
  }

  std::vector<std::string> messages;
  std::vector<std::string> reports;
  std::vector<std::string> stages;
  size_t cancelAtStage = SIZE_MAX;
  int windows = 0;
  std::vector<int32_t> played;
  PathList addedToList;
  std::vector<PathList> offers;
  std::vector<PathList> packedOffers;  // unpacked
  std::vector<std::pair<std::string, std::string>> titles;
  std::function<void()> beforeJob;
};

class MediaIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flac_ = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
    ASSERT_FALSE(flac_.empty()) << ztest::FixtureError();
  }
  std::u16string Audio(const std::string& relative) {
    const fs::path p = dir_.Path() / relative;
    ztest::WriteFile(p, flac_);
    return W(p);
  }
  std::u16string File(const std::string& relative, const std::string& bytes) {
    const fs::path p = dir_.Path() / relative;
    ztest::WriteFile(p, bytes);
    return W(p);
  }

  ztest::TempDir dir_;
  std::string flac_;
  RecordingHost host_;
  PlayQueue queue_;
  MediaIntake intake_{host_, queue_};
};

// Names a Linux folder may hold, each a file of its own: letter case and backslashes count. Each
// road into the queue (a folder opened, a list beside them, the files handed in twice) takes every
// one of them once, and a list whose own name holds a backslash reads its entries beside it.
TEST_F(MediaIntakeTest, EachRoadTakesEveryLinuxNameOnceAsItself) {
  const char* const names[] = {"A.flac", "a.flac", "AC\\DC.flac", "a\\..\\b.flac",
                               "\\\\server\\share.flac"};
  PathList files;
  for (const char* name : names) files.push_back(Audio(std::string("f/") + name));
  const std::u16string list = File("f/AC\\DC hits.m3u",
                                   "#EXTM3U\nA.flac\na.flac\nAC\\DC.flac\n./a\\..\\b.flac\n"
                                   "A.flac\nb.flac\n");
  // The list's entries as it reads them: an entry names the file as written where there is one,
  // so "AC\DC.flac" and "./a\..\b.flac" are the files of those names, not AC/DC.flac and b.flac.
  const std::u16string b = Audio("f/b.flac");
  PathList inFolder = files;
  inFolder.push_back(b);
  SortInPathOrder(inFolder);
  struct Case {
    const char* road;
    PathList opened;
    PathList queue;
  };
  PathList twice = files;
  twice.insert(twice.end(), files.begin(), files.end());
  const Case cases[] = {
      {"folder", {W(dir_.Path() / "f")}, inFolder},
      {"list", {list}, {files[0], files[1], files[2], files[3], b}},
      {"files handed twice", twice, files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    queue_ = PlayQueue();
    EXPECT_EQ(intake_.OpenFilesWithProgress(c.opened, true), 0);
    EXPECT_EQ(queue_.items, c.queue);
  }
}

TEST_F(MediaIntakeTest, NewFilesGoInFrontOfTheTemporaryListAndAListedFilePlaysInPlace) {
  const std::u16string a = Audio("a.flac");
  const std::u16string b = Audio("b.flac");
  ASSERT_TRUE(queue_.SetTemporaryList({a, b}, 1, PlayMode::Sequential));
  const PathList fresh{Audio("n1.flac"), Audio("n2.flac"), Audio("n3.flac")};
  EXPECT_EQ(intake_.OpenFilesWithProgress(fresh, true), 0);
  EXPECT_EQ(queue_.items, (PathList{fresh[0], fresh[1], fresh[2], a, b}));
  EXPECT_EQ(queue_.index, 4);

  EXPECT_EQ(intake_.OpenFilesWithProgress({b}, true), 4);  // already listed: its old place
  EXPECT_EQ(queue_.items.size(), 5u);
  EXPECT_EQ(host_.windows, 0);
}

TEST_F(MediaIntakeTest, HundredPathsShowTheFourStagesAndACancelLeavesTheQueueAlone) {
  PathList many;
  for (int i = 0; i < 99; ++i) many.push_back(Audio("many/t" + std::to_string(100 + i) + ".flac"));
  EXPECT_EQ(intake_.OpenFilesWithProgress(many, true), 0);
  EXPECT_EQ(host_.windows, 0);

  queue_.Clear();
  many.push_back(Audio("many/t999.flac"));
  EXPECT_EQ(intake_.OpenFilesWithProgress(many, true), 0);
  EXPECT_EQ(host_.windows, 1);
  EXPECT_EQ(host_.stages,
            (std::vector<std::string>{"0/4 msg.import_resolving", "1/4 msg.import_filtering",
                                      "2/4 msg.import_adding", "3/4 msg.import_saving"}));

  queue_.Clear();
  host_.stages.clear();
  host_.cancelAtStage = 2;  // cancelled while filtering
  EXPECT_EQ(intake_.OpenFilesWithProgress(many, true), -1);
  EXPECT_TRUE(queue_.items.empty());
  EXPECT_EQ(host_.reports, std::vector<std::string>{
                               "opening 100 paths was cancelled; the list keeps what it had"});
}

TEST_F(MediaIntakeTest, ArchivesBecomeZipListsSkinArchivesAreIgnoredAndEmptyOnesSaySo) {
  const fs::path zip = dir_.Path() / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac_}, {"02.flac", flac_}}));
  EXPECT_EQ(intake_.OpenFilesWithProgress({W(zip)}, true), 0);
  ASSERT_EQ(intake_.ZipPlaylists().size(), 1u);
  EXPECT_EQ(queue_.items.size(), 2u);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Zip);
  EXPECT_EQ(intake_.OpenFilesWithProgress({W(zip)}, true), 0);
  EXPECT_EQ(intake_.ZipPlaylists().size(), 1u);  // updated, not added

  const fs::path skin = dir_.Path() / "skin.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(skin.string(), {{"skin.json", R"({"f":"zelvo-skin/1"})"}}));
  const fs::path empty = dir_.Path() / "docs.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(empty.string(), {{"readme.txt", "hello"}}));
  intake_.HandleMainWindowDrop({W(skin)});
  EXPECT_TRUE(host_.messages.empty());
  intake_.HandleMainWindowDrop({W(empty)});
  EXPECT_EQ(host_.messages, std::vector<std::string>{"msg.zip_no_audio"});
}

TEST_F(MediaIntakeTest, M3uEntriesComeFirstWithTheirStreamsAndHlsWinsTheMessage) {
  const std::u16string song = Audio("m/song.flac");
  const std::u16string other = Audio("m/other.flac");
  const std::u16string list =
      File("m/list.m3u8", "#EXTM3U\nsong.flac\nhttp://radio.example/stream\n");
  EXPECT_EQ(intake_.OpenFilesWithProgress({other, list}, true), 0);
  EXPECT_EQ(queue_.items, (PathList{song, u"http://radio.example/stream", other}));

  const std::u16string hls = File("h/a.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg1.ts\n");
  const std::u16string e1 = File("h/b.m3u", "#EXTM3U\n");
  const std::u16string e2 = File("h/c.m3u", "#EXTM3U\n");
  EXPECT_TRUE(intake_.ExpandM3uDropFiles({hls, e1, e2}).empty());
  EXPECT_EQ(host_.messages, std::vector<std::string>{"msg.m3u_hls"});
}

// A list's entries that name audio files are taken by name, unopened, and its streams' addresses
// as they are; repeats and other files are left out, and the first entry plays. A name differing
// in letter case is another file on Linux, no repeat.
TEST_F(MediaIntakeTest, ListEntriesNamingAudioFilesAreTakenUnopenedAndRepeatsLeftOut) {
  const std::u16string song = Audio("l/song.flac");
  const std::u16string list = File("l/list.m3u8",
                                   "#EXTM3U\nmissing.mp3\nsong.flac\nSONG.flac\n"
                                   "http://radio.example/a\nnotes.txt\nsong.flac\n");
  const std::u16string missing = W(dir_.Path() / "l" / "missing.mp3");
  EXPECT_EQ(intake_.OpenFilesWithProgress({list}, true), 0);
  const std::u16string upper = W(dir_.Path() / "l" / "SONG.flac");
  EXPECT_EQ(queue_.items, (PathList{missing, song, upper, u"http://radio.example/a"}));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Temporary);

  // Handed again: nothing new, the first entry plays at its place.
  EXPECT_EQ(intake_.OpenFilesWithProgress({list}, true), 0);
  EXPECT_EQ(queue_.items.size(), 4u);

  EXPECT_EQ(intake_.OpenFilesWithProgress({File("l/empty.m3u", "#EXTM3U\n")}, true), -1);
  EXPECT_EQ(host_.messages, std::vector<std::string>{"msg.m3u_empty"});
}

// Lists handed in with other paths: their entries in order, each path once however often the
// lists and the other paths repeat it (a name differing in letter case is another file), the
// streams with their titles (each title in turn, the last one standing), and an HLS list among
// them adds nothing.
TEST_F(MediaIntakeTest, HandedListsKeepTheirOrderOnceEachWithTheirStreamsTitles) {
  const std::u16string a = Audio("r/a.flac");
  const std::u16string b = Audio("r/b.flac");
  const std::u16string inFolder = Audio("r/folder/c.flac");
  const std::u16string loose = Audio("r/loose.flac");
  std::string first = "#EXTM3U\n";
  for (int i = 0; i < 3000; ++i) first += i % 2 ? "b.flac\n" : "A.FLAC\n";
  first += "#EXTINF:-1,Radio One\nhttp://radio.example/one\nfolder/c.flac\na.flac\n";
  const std::u16string list1 = File("r/first.m3u8", first);
  const std::u16string list2 = File("r/second.m3u",
                                    "#EXTINF:-1,Radio One Again\nhttp://radio.example/one\n"
                                    "loose.flac\nfolder/c.flac\n#EXTINF:-1,Two\n"
                                    "http://radio.example/two\nb.flac\n");
  const std::u16string hls = File("r/live.m3u8", "#EXTM3U\nseg.flac\n#EXT-X-ENDLIST\n");
  EXPECT_EQ(intake_.OpenFilesWithProgress({list1, hls, loose, list2}, true), 0);
  const std::u16string upper = W(dir_.Path() / "r" / "A.FLAC");
  EXPECT_EQ(queue_.items, (PathList{upper, b, u"http://radio.example/one", inFolder, a, loose,
                                    u"http://radio.example/two"}));
  EXPECT_EQ(host_.titles, (std::vector<std::pair<std::string, std::string>>{
                              {"http://radio.example/one", "Radio One"},
                              {"http://radio.example/one", "Radio One Again"},
                              {"http://radio.example/two", "Two"}}));
  EXPECT_TRUE(host_.messages.empty());
}

// A long list handed in offers the shown playing list a copy of the queue's list made off the UI
// thread, into an empty list and in front of a list it joins, and drops one not taken at the end;
// the session's saves are offered the queue's list packed, the list it joined included.
TEST_F(MediaIntakeTest, ALongListOffersACopyOfTheQueuesListAndDropsItAfter) {
  const auto listOf = [&](const std::string& name, const std::string& prefix) {
    std::string text = "#EXTM3U\n";
    for (size_t i = 0; i < MediaIntake::kShownCopyOffThreadPaths; ++i)
      text += prefix + std::to_string(i) + ".mp3\n";
    return File(name, text);
  };
  for (const char* prefix : {"a", "b"}) {
    SCOPED_TRACE(prefix);
    host_.offers.clear();
    host_.packedOffers.clear();
    EXPECT_GE(intake_.OpenFilesWithProgress({listOf(std::string(prefix) + ".m3u", prefix)}, true),
              0);
    ASSERT_EQ(host_.offers.size(), 2u);
    EXPECT_EQ(host_.offers[0], queue_.items);
    EXPECT_TRUE(host_.offers[1].empty());
    ASSERT_EQ(host_.packedOffers.size(), 1u);
    EXPECT_EQ(host_.packedOffers[0], queue_.items);
  }
  EXPECT_EQ(queue_.items.size(), 2 * MediaIntake::kShownCopyOffThreadPaths);
}

// A list long enough for the shown list to page it from the queue is offered no copy: only the
// empty offer that drops one not taken.
TEST_F(MediaIntakeTest, AListTheShownListPagesFromTheQueueIsOfferedNoCopy) {
  std::string text = "#EXTM3U\n";
  for (size_t i = 0; i < BrowseState::kQueuePagingRows; ++i)
    text += "p" + std::to_string(i) + ".mp3\n";
  EXPECT_EQ(intake_.OpenFilesWithProgress({File("long.m3u", text)}, true), 0);
  EXPECT_EQ(queue_.items.size(), BrowseState::kQueuePagingRows);
  ASSERT_EQ(host_.offers.size(), 1u);
  EXPECT_TRUE(host_.offers[0].empty());
  ASSERT_EQ(host_.packedOffers.size(), 1u);
  EXPECT_EQ(host_.packedOffers[0], queue_.items);
}

TEST_F(MediaIntakeTest, ADroppedFolderPlaysItsTopFilesAtOnceAndTheDeepScanAppendsTheRest) {
  const std::u16string top = Audio("drop/top.flac");
  const std::u16string deep = Audio("drop/sub/deep.flac");
  intake_.HandleMainWindowDrop({W(dir_.Path() / "drop")});
  EXPECT_EQ(host_.played, std::vector<int32_t>{0});
  EXPECT_EQ(queue_.items, (PathList{top, deep}));
  EXPECT_EQ(queue_.index, 0);

  // A folder with audio only below: the scan's results open and the first plays.
  queue_.Clear();
  host_.played.clear();
  const std::u16string only = Audio("below/x/only.flac");
  intake_.HandleMainWindowDrop({W(dir_.Path() / "below")});
  EXPECT_EQ(queue_.items, PathList{only});
  EXPECT_EQ(host_.played, std::vector<int32_t>{0});
}

TEST_F(MediaIntakeTest, ASecondFolderDropStopsTheFirstScan) {
  Audio("one/sub/a.flac");
  const std::u16string b = Audio("two/sub/b.flac");
  // The second drop arrives while the first scan's progress window pumps.
  host_.beforeJob = [&] {
    host_.beforeJob = nullptr;
    intake_.HandleListDrop({W(dir_.Path() / "two")}, true);
  };
  intake_.HandleListDrop({W(dir_.Path() / "one")}, true);
  EXPECT_EQ(host_.addedToList, PathList{b});
}

}  // namespace

}  // namespace media_intake_test
