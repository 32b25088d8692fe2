// The tag editor's suggestions: the leading track number of a file name, the automatic fill, and
// the online lookup against recorded replies on a loopback server with its pick list answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "TagEditorHarness.h"
#include "dialogs/TagLookupPickDialog.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "support/LoopbackHttpServer.h"

namespace tag_editor_suggest_test {

using namespace tagedit;

namespace {

// Passed to WaitIdle, which waits for the pool's threads and not for the scene's virtual time.
constexpr int64_t kPoolWaitMs = 20000;  // an upper bound; the wait ends when the tasks do

const char kRecordings[] =
    R"({"recordings": [{"title": "Song 0", "artist-credit": [{"name": "Band"}],)"
    R"( "releases": [{"title": "Album", "date": "2003-05-12"}]}]})";

// Two routes on one loopback server stand for both lookup services. While hold_ is set, the
// recording route blocks in its handler, which keeps a search unfinished until Release().
class TagEditorLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("en-US");
    // Keeps a proxy set in the environment from taking the loopback requests.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    server_.Route("/ws/2/recording/", [this](const ztest::HttpRequestInfo&) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [this] { return !hold_; });
      ztest::HttpResponse r;
      r.body = kRecordings;
      return r;
    });
    server_.Route("/search", [](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      // An empty result list from the second service leaves the recorded song as the one
      // candidate.
      r.body = R"({"results": []})";
      return r;
    });
    ThreadPool::Options options;
    options.hardwareThreads = 4;
    options.logSink = [](const std::string&) {};
    pool_ = std::make_unique<ThreadPool>(options);
    host_.pool = pool_.get();
    host_.settings.webServices.musicBrainz = server_.Url("");
    host_.settings.webServices.musicStore = server_.Url("");
  }
  // mutex_ and released_ are destroyed before server_, so a handler still waiting after a failed
  // test has to be let out here, ahead of the members' destruction.
  void TearDown() override {
    Release();
    SetTagLookupPickScript({});
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }

  ztest::LoopbackHttpServer server_;
  std::unique_ptr<ThreadPool> pool_;
  RecordingHost host_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;  // guarded by mutex_
};

}  // namespace

TEST(TagEditorSuggest, TheLeadingTrackNumberNeedsASeparatorAndAFollowingText) {
  struct Case {
    std::u16string text;
    int32_t number;
  };
  // "12.Song" gives 12, while "2024 Song" and "07 Song" have just a blank after the digits and
  // give 0. "5 - " has a separator but no text behind it, and "000 - x" has no number above zero.
  // Leading blanks are skipped, and an em dash or a full-width hyphen separates as well.
  const Case cases[] = {
      {u"03 - Title", 3},  {u"12.Song", 12},       {u"2024 Song", 0}, {u"07 Song", 0},
      {u"000 - x", 0},     {u"5 - ", 0},           {u"42", 0},        {u"  7_x", 7},
      {u"9\u2014Song", 9}, {u"999 \uFF0D y", 999}, {u"Song 5", 0},    {u"", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ParseLeadingTrackNumber(c.text), c.number) << WideToUtf8(c.text);
}

TEST(TagEditorSuggest, AutomaticFillTakesTheNumberFromTheNameAndKeepsATypedComment) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  ztest::WriteFile(dir / "05 - Name.mp3", tagtest::Mp3Audio(4));
  RecordingHost host;
  std::u16string track, comment;
  // The comment is typed before the fill runs, so the fill meets a field that is already taken.
  // The "05" of the name appears as "5", without its zero.
  RunEditor(host, {tagtest::W(dir / "05 - Name.mp3")}, {{5, [&](TagEditorDialog& d) {
                                                           Type(d, kTagComment, u"mine");
                                                           d.ClickControl(kTagAutoFill);
                                                           track = FieldText(d, kTagTrack);
                                                           comment = FieldText(d, kTagComment);
                                                         }}});
  EXPECT_EQ(track, u"5");
  EXPECT_EQ(comment, u"mine");
}

TEST_F(TagEditorLookup, WithEveryNetworkSwitchOffNothingIsAsked) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", Mp3WithTitle("Song"));
  // All three switches have to be off; the box text and the server's empty request list together
  // show that the lookup stopped before sending.
  host_.settings.networkLyrics = host_.settings.networkCover = host_.settings.networkCdMeta = false;
  BoxRecorder boxes;
  RunEditor(host_, {tagtest::W(dir / "a.mp3")},
            {{5, [&](TagEditorDialog& d) { d.ClickControl(kTagLookup); }}});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, Localize("dlg.id3.lookup_net_off"));
  EXPECT_TRUE(server_.RequestInfos().empty());
}

TEST_F(TagEditorLookup, APickedCandidateFillsTheEmptyFieldsOrReplacesThemAll) {
  struct Case {
    bool applyAll;
    std::u16string title, album, year;
  };
  // The step types the album "Mine" before searching. With applyAll off it survives and just the
  // empty title and year are filled; with it on, the candidate's "Album" replaces it. The date
  // "2003-05-12" becomes the year 2003 both times.
  const Case cases[] = {{false, u"Song 0", u"Mine", u"2003"}, {true, u"Song 0", u"Album", u"2003"}};
  for (const Case& c : cases) {
    ztest::TempDir dir;
    ztest::WriteFile(dir / "Stem Name.mp3", tagtest::Mp3Audio(4));  // no title: the stem is asked
    std::vector<std::u16string> rows;
    SetTagLookupPickScript([&](const std::vector<TagLookupResult>& results) {
      for (const TagLookupResult& r : results) rows.push_back(FormatTagLookupRow(r));
      return std::optional<TagLookupPick>(TagLookupPick{0, c.applyAll});
    });
    // Case is reused for what was seen; its applyAll slot holds LookupRunning() at the second
    // step.
    Case seen{};
    bool searching = false;
    RunEditor(host_, {tagtest::W(dir / "Stem Name.mp3")},
              {{5,
                [&](TagEditorDialog& d) {
                  Type(d, kTagAlbum, u"Mine");
                  d.ClickControl(kTagLookup);
                  // Read straight after the click, while the search still counts as running and
                  // its button is disabled.
                  searching = d.LookupRunning() && !d.Find(kTagLookup)->Enabled();
                  // Blocks this step until the pool is done, so by the step at 30 ms the finished
                  // search has been handed to the dialog and applied.
                  ASSERT_TRUE(pool_->WaitIdle("test", kPoolWaitMs));
                }},
               {30, [&](TagEditorDialog& d) {
                  seen.title = FieldText(d, kTagTitle);
                  seen.album = FieldText(d, kTagAlbum);
                  seen.year = FieldText(d, kTagYear);
                  seen.applyAll = d.LookupRunning();
                }}});
    EXPECT_TRUE(searching);
    EXPECT_FALSE(seen.applyAll);  // the search is over
    EXPECT_EQ(rows, std::vector<std::u16string>{
                        u"Band \u2014 Song 0 \u00B7 Album (2003)  [MusicBrainz]"});
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.album, c.album);
    EXPECT_EQ(seen.year, c.year);
    ASSERT_FALSE(server_.RequestInfos().empty());
    // The file has no title, so its stem "Stem Name" is the search text, with the blank sent as
    // '+'.
    EXPECT_NE(server_.RequestInfos()[0].query.find("Stem+Name"), std::string::npos);
  }
}

TEST_F(TagEditorLookup, ClosingTheEditorDuringASearchDropsTheLateResult) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", Mp3WithTitle("Song"));
  {
    // Set before the editor opens, so the request is sure to block in the handler and the search
    // outlives the dialog.
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  bool picked = false;
  SetTagLookupPickScript([&](const std::vector<TagLookupResult>&) {
    picked = true;
    return std::optional<TagLookupPick>();
  });
  BoxRecorder boxes;
  // Search and close share one step, which leaves the result no chance to arrive in between.
  RunEditor(host_, {tagtest::W(dir / "a.mp3")}, {{5, [&](TagEditorDialog& d) {
                                                    d.ClickControl(kTagLookup);
                                                    d.End(kDialogCancel);
                                                  }}});
  EXPECT_EQ(TagEditorDialog::Instance(), nullptr);
  Release();
  // The pool must be idle before the checks below mean something: only then has the late reply
  // been dealt with.
  ASSERT_TRUE(pool_->WaitIdle("test", kPoolWaitMs));
  EXPECT_FALSE(picked);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace tag_editor_suggest_test
