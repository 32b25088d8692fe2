/*
 * Checks how scripts read and write track tags, and which files they may change. The path decides
 * the route: tags of some formats are written into the file, others are kept only in the app's
 * library, and the rest are unsupported. FakeApp stands for player, queue and library and counts
 * what the host asks of it, while real files in a temporary folder show what was truly written. A
 * write is accepted only for the current track, which is the player's open file or, with none
 * open, the queue's.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "scripting/LuaUiScriptHostImpl.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace {

using scripttest::Evaluate;
using scripttest::FakeApp;
using scripttest::SummaryMatches;

// Makes a Lua string literal without escaping anything, so a single quote in the text would end
// the literal early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(LuaUiEngineTagsTest, CapabilityFollowsTheKindOfPath) {
  // None of these files is created by the test, so the answer comes from the path alone. The
  // extension is compared without regard to case, and an http address gives "none" even when it
  // ends in .mp3.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/music/SONG.FLAC", "ok:readwrite"}, {"/music/a.mp3", "ok:readwrite"},
      {"/music/a.ogg", "ok:session"},       {"/music/clip.mp4", "ok:none"},
      {"http://host/a.mp3", "ok:none"},     {"cd-audio://E/Track 07", "ok:session"},
      {"/music/notes.txt", "ok:none"},
  };
  for (const Case& c : cases) {
    FakeApp app;
    LuaUiScriptHost host(&app);
    EXPECT_EQ(Evaluate(host, "engine.tag_capability(" + Quoted(c.path) + ")"), c.expected)
        << c.path;
  }
  // A file named for another kind than it holds: its content decides, as for the tag writers.
  ztest::TempDir dir;
  // The names here are wrong for their content on purpose. FLAC data named .ogg is still writable,
  // while Ogg data named .flac gets only session tags.
  const struct {
    const char* name;
    std::string bytes;
    const char* expected;
  } held[] = {
      {"flac.ogg", tagtest::FlacFile({{0, tagtest::StreamInfoBody()}}, tagtest::FlacAudio()),
       "ok:readwrite"},
      {"mp3.m4a", tagtest::Mp3Audio(6), "ok:readwrite"},
      {"ogg.flac", "OggS" + std::string(200, '\0'), "ok:session"},
  };
  for (const auto& c : held) {
    ztest::WriteFile(dir / c.name, c.bytes);
    FakeApp app;
    LuaUiScriptHost host(&app);
    EXPECT_EQ(Evaluate(host, "engine.tag_capability(" + Quoted((dir / c.name).string()) + ")"),
              c.expected)
        << c.name;
  }
}

// Misuse raises an error, but an unsupported format is an ordinary result: nil and a reason. With
// nothing playing, tag_capability answers "none" where tag_read raises. The length of 4097 is one
// above the limit.
TEST(LuaUiEngineTagsTest, NothingPlayingAndBadPathArguments) {
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"engine.tag_capability()", "ok:none"},
      {"engine.tag_read()", "err:engine.tag_read: no current file"},
      {"engine.tag_read({})", "err:engine.tag_read: path must be a string"},
      {"engine.tag_read('')", "err:engine.tag_read: path is empty"},
      {"engine.tag_read(string.rep('a', 4097))", "err:engine.tag_read: path too long (>4096)"},
      {"engine.tag_read('a\\0b')", "err:engine.tag_read: path contains NUL"},
      {"engine.tag_read('/x/clip.mp4')", "ok:nil,unsupported format"},
      {"engine.tag_write(5)", "err:engine.tag_write: first argument must be tags table"},
      {"engine.track_info()", "ok:nil"},
  };
  for (const Case& c : cases) {
    FakeApp app;
    LuaUiScriptHost host(&app);
    const std::string got = Evaluate(host, c.expr);
    EXPECT_TRUE(SummaryMatches(got, c.expected)) << c.expr << " -> " << got;
  }
}

// A loop of tag calls cannot freeze the window: a call's time is added to the frame's budget once,
// a refused call adds none, and a call past the deadline raises the timeout.
TEST(LuaUiEngineTagsTest, ALoopOfTagCallsEndsWithinTwiceTheBudget) {
  // The three loops cover a read that fails, a write to the current track and a write that is
  // refused. Each call sits in a pcall, so the timeout must end the script even though the script
  // catches errors.
  const char* loops[] = {
      "for i = 1, 5000 do pcall(engine.tag_read, '/nonexistent.mp3') end",
      "for i = 1, 5000 do pcall(engine.tag_write, {title = 'x'}) end",
      "for i = 1, 5000 do pcall(engine.tag_write, {title = 'x'}, '/elsewhere.mp3') end",
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    scripttest::StepClock clock;  // a millisecond passes at every look at the clock
    zsys::ScopedClock scoped(clock);
    FakeApp app;
    app.playerPath = u"/nonexistent/current.mp3";
    LuaUiScriptHost host(&app);
    ASSERT_TRUE(host.LoadFromText("=t", scripttest::FrameScript(loop)));
    // Time starts to move only after loading, so the whole budget is left for the frame.
    clock.stepping = true;
    const int64_t start = clock.Ms();
    host.Tick(100, 100, false);
    // A script that runs out of time is switched off, not tried again in the next frame.
    EXPECT_FALSE(host.IsActive());
    EXPECT_NE(host.LastError().find(kLuaTimeoutMessage), std::string::npos) << host.LastError();
    EXPECT_LE(clock.Ms() - start, static_cast<int64_t>(2 * kUiScriptBudgetMs));
  }
}

// Sets up two real MP3 files for every test: mp3 is the player's open track with title, artist and
// album, and other is a file the player has nothing to do with. The temporary folder is new each
// time, so writes do not carry over between tests.
class TagWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace tagtest;
    mp3 = dir / "song.mp3";
    ztest::WriteFile(mp3,
                     Id3Tag(Frame("TIT2", Latin1Text("Old")) + Frame("TPE1", Latin1Text("Singer")) +
                            Frame("TALB", Latin1Text("Record"))) +
                         Mp3Audio());
    other = dir / "other.mp3";
    ztest::WriteFile(other, Id3Tag(Frame("TIT2", Latin1Text("Keep"))) + Mp3Audio());
    app.hasPlayer = true;
    app.trackOpen = true;
    app.playerPath = W(mp3);
  }
  static std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }
  // Reads the tags from the file itself and not through the script, so a write that only reached
  // the library would be noticed. A failed read is reported, and the tags are still returned.
  TrackTags Read(const std::filesystem::path& p) {
    TrackTags t;
    EXPECT_TRUE(ReadFileTags(W(p), t, nullptr, true));
    return t;
  }

  ztest::TempDir dir;
  std::filesystem::path mp3, other;
  FakeApp app;
};

TEST_F(TagWriteTest, TitleOnlyWriteKeepsTheOtherTags) {
  LuaUiScriptHost host(&app);
  EXPECT_EQ(Evaluate(host, "engine.tag_write({title = 'New'})"), "ok:true,nil");
  const TrackTags t = Read(mp3);
  EXPECT_EQ(SharedTextView(t.title), u"New");
  EXPECT_EQ(SharedTextView(t.artist), u"Singer");
  EXPECT_EQ(SharedTextView(t.album), u"Record");
  // One write must lead to exactly one release of the file and one notice that it was written.
  EXPECT_EQ(app.released, 1);
  EXPECT_EQ(app.written, 1);
  EXPECT_TRUE(app.lastWriteToFile);
}

// A track number above the range is cut to 9999, and the text '7.6' is read as a number and
// rounded to 8. Text that is no number, a value that is not finite and a year of 40 characters
// raise errors.
TEST_F(TagWriteTest, FieldChecksAndTrackNumbers) {
  struct Case {
    const char* table;
    const char* expected;
    int32_t track;  // stored when the write succeeds
  } cases[] = {
      {"{year = string.rep('1', 40)}", "err:engine.tag_write: field 'year' too long (>32)", 0},
      {"{track = 0/0}", "err:engine.tag_write: track is not finite", 0},
      {"{track = 'x'}", "err:engine.tag_write: track must be a number", 0},
      {"{track = 12345}", "ok:true,nil", 9999},
      {"{track = '7.6'}", "ok:true,nil", 8},
  };
  for (const Case& c : cases) {
    LuaUiScriptHost host(&app);
    const std::string got = Evaluate(host, std::string("engine.tag_write(") + c.table + ")");
    EXPECT_TRUE(SummaryMatches(got, c.expected)) << c.table << " -> " << got;
    // The file is read back only after a successful write; the track of 0 in the error cases is
    // not compared with anything.
    if (got.rfind("ok:", 0) == 0) {
      EXPECT_EQ(Read(mp3).trackNumber, c.track) << c.table;
    }
  }
}

// An empty album_artist counts as not given, so the value under albumArtist is used. It is read
// back under the first name whichever key it was written with.
TEST_F(TagWriteTest, AlbumArtistFallsBackToTheCamelCaseKey) {
  app.playerPath = u"/music/a.ogg";  // MP3 files keep no album artist: the library does
  LuaUiScriptHost host(&app);
  EXPECT_EQ(Evaluate(host, "engine.tag_write({album_artist = '', albumArtist = 'Band'})"),
            "ok:true,nil");
  EXPECT_EQ(Evaluate(host, "engine.tag_read().album_artist"), "ok:Band");
}

// A skin's script must not rewrite the user's files: only the current track is writable, not even
// a track of the library or the play queue.
TEST_F(TagWriteTest, WritesToUnrelatedPathsAreRefused) {
  LuaUiScriptHost host(&app);
  // The same call is repeated on one host while the app's state changes, so the permission has to
  // be worked out anew at each write.
  const std::string call = "engine.tag_write({title = 'Hacked'}, " + Quoted(other.string()) + ")";
  EXPECT_EQ(Evaluate(host, call), "ok:false,not writable");
  EXPECT_EQ(SharedTextView(Read(other).title), u"Keep");
  // The refusal comes before the player is asked to let go of a file, so playback is not
  // disturbed.
  EXPECT_EQ(app.released, 0);
  // Reads stay allowed.
  EXPECT_EQ(Evaluate(host, "engine.tag_read(" + Quoted(other.string()) + ").title"), "ok:Keep");

  app.libraryTags[W(other)] = Read(other);  // a library track
  EXPECT_EQ(Evaluate(host, call), "ok:false,not writable");
  EXPECT_EQ(SharedTextView(Read(other).title), u"Keep");
  // The player's open file takes precedence over the queue, so being current in the queue is not
  // enough yet.
  app.queuePath = W(other);  // current in the queue while the player has another file open
  EXPECT_EQ(Evaluate(host, call), "ok:false,not writable");
  EXPECT_EQ(SharedTextView(Read(other).title), u"Keep");

  app.playerPath.clear();  // nothing open: the queue's current track is the current track
  EXPECT_EQ(Evaluate(host, call), "ok:true,nil");
  // The same call that was refused three times now changes the file, because only the current
  // track has changed.
  EXPECT_EQ(SharedTextView(Read(other).title), u"Hacked");
}

// An Ogg track takes the library route: the tags are stored under its path and nothing is written
// to a file. Reading them back works although the test creates no such file.
TEST_F(TagWriteTest, SessionTagsGoToTheLibrary) {
  const std::u16string ogg = u"/music/a.ogg";
  app.playerPath = ogg;
  LuaUiScriptHost host(&app);
  EXPECT_EQ(Evaluate(host, "engine.tag_write({title = 'T', track = 3})"), "ok:true,nil");
  ASSERT_EQ(app.libraryTags.count(ogg), 1u);
  EXPECT_EQ(SharedTextView(app.libraryTags[ogg].title), u"T");
  EXPECT_FALSE(app.lastWriteToFile);
  EXPECT_EQ(Evaluate(host, "engine.tag_read().title"), "ok:T");
}

TEST(LuaUiEngineTagsTest, TrackInfoPrefersDateAndCleansNumbers) {
  FakeApp app;
  app.hasPlayer = true;
  app.trackOpen = true;
  app.playerPath = u"/music/a.flac";
  app.duration = 200;
  app.title = u"Shown";
  app.info.codecName = "flac";
  app.info.sampleRate = 2000000;
  app.info.channels = 2;
  // YEAR stands before Date, so the expected 2001-02 shows that the date wins by its name and not
  // by its place. "3/12" is cut to the track number 3.
  app.info.tags = {{"YEAR", "Year", "1999"},
                   {"Date", "Date", "2001-02"},
                   {"ARTIST", "Artist", "Singer"},
                   {"track", "Track", "3/12"}};
  LuaUiScriptHost host(&app);
  // The sample rate of 2000000 is limited to 768000, and the title comes from the app, as no title
  // tag is given. The text ends in a comma because the missing album is an empty string, not nil.
  EXPECT_EQ(Evaluate(host,
                     "(function() local t = engine.track_info() return t.year, t.artist, "
                     "t.track, t.sample_rate, t.duration, t.title, t.album end)()"),
            "ok:2001-02,Singer,3,768000,200.0,Shown,");
}

}  // namespace
