#include "metadata/FlacTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/JsonEscapeUtf8.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "metadata/FileRewrite.h"
#include "metadata/TagService.h"
#include "platform/fs/FaultInjector.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace flac_tags_test {

namespace {

using namespace tagtest;

struct FlacFixture {
  ztest::TempDir dir;
  std::filesystem::path path = dir / "track.flac";
  explicit FlacFixture(const std::string& bytes) { ztest::WriteFile(path, bytes); }
  std::string Read() const { return ztest::ReadFile(path); }
};

std::string WithComment(const std::vector<std::string>& entries, const std::string& vendor = "v") {
  return FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody(vendor, entries)}}, FlacAudio());
}

std::vector<std::string> EntriesOf(const std::string& file) {
  std::vector<FlacBlockSpec> blocks;
  std::string audio;
  EXPECT_TRUE(SplitFlac(file, blocks, audio));
  for (const auto& b : blocks)
    if (b.type == 4) return ParseVorbisComment(b.body).entries;
  return {};
}

TEST(FlacTags, ReadingMap) {
  FlacFixture f(WithComment({"TITLE=A", "title=B", "ARTIST=X", "DATE=2001-02-03", "noequals",
                             "LYRICS=one", "UNSYNCED LYRICS=two", "TRACKNUMBER=07/12",
                             "DESCRIPTION=d", "REPLAYGAIN_TRACK_GAIN=-3 dB"}));
  TrackTags t;
  ASSERT_TRUE(ReadFlacTags(W(f.path), t, nullptr, true));
  EXPECT_EQ(*t.title, u"B");
  EXPECT_EQ(*t.artist, u"X");
  EXPECT_EQ(*t.year, u"2001-02-03");
  EXPECT_EQ(t.lyrics, u"one");
  EXPECT_EQ(t.trackNumber, 7);
  EXPECT_EQ(t.comment, u"d");
  ASSERT_TRUE(ReadFlacTags(W(f.path), t, nullptr, false));
  EXPECT_EQ(t.lyrics, u"");

  struct Case {
    std::vector<std::string> entries;
    int stars;
  };
  const Case kCases[] = {
      {{"RATING=0.8"}, 4},
      {{"RATING=3"}, 3},
      {{"RATING=60"}, 3},
      {{"RATING=100"}, 5},
      {{"RATING=255"}, 0},
      {{"FMPS_RATING=0"}, 0},
      {{"FMPS_RATING=0", "RATING=0.2"}, 1},
  };
  for (const Case& c : kCases) {
    FlacFixture r(WithComment(c.entries));
    ASSERT_TRUE(ReadFlacTags(W(r.path), t, nullptr, false));
    EXPECT_EQ(t.rating, c.stars) << c.entries[0];
  }
}

TEST(FlacTags, NewCommentFollowsStreamInfoAndTakesTheLastFlag) {
  const std::string audio = FlacAudio();
  FlacFixture f(FlacFile({{0, StreamInfoBody()}}, audio));
  std::string error;
  ASSERT_TRUE(WriteFlacRating(W(f.path), 3, error)) << error;
  std::vector<FlacBlockSpec> blocks;
  std::string rest;
  ASSERT_TRUE(SplitFlac(f.Read(), blocks, rest));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].type, 0);
  EXPECT_EQ(blocks[1].type, 4);
  EXPECT_EQ(blocks[1].body, VorbisCommentBody("zlvPlayer", {"RATING=3"}));
  EXPECT_EQ(rest, audio);
}

TEST(FlacTags, PaddingKeepsItsSize) {
  const std::string before = FlacFile(
      {{0, StreamInfoBody()}, {4, VorbisCommentBody("v", {"TITLE=A"})}, {1, std::string(64, '\0')}},
      FlacAudio());
  FlacFixture f(before);
  TrackTags t;
  AssignSharedText(t.title, u"Longer title");
  ASSERT_TRUE(WriteFlacTags(W(f.path), t, nullptr));
  EXPECT_EQ(f.Read().size(), before.size() + std::string("Longer title").size() - 1);
}

TEST(FlacTags, RatingZeroRemovesOnlyRatings) {
  FlacFixture f(WithComment({"RATING=4", "FMPS_RATING=0.8", "ARTIST=X"}, "Old vendor 1.2"));
  std::string error;
  ASSERT_TRUE(WriteFlacRating(W(f.path), 0, error)) << error;
  std::vector<FlacBlockSpec> blocks;
  std::string audio;
  ASSERT_TRUE(SplitFlac(f.Read(), blocks, audio));
  EXPECT_EQ(blocks[1].body, VorbisCommentBody("Old vendor 1.2", {"ARTIST=X"}));
}

TEST(FlacTags, ShortCommentBlockIsReadButNeverRewritten) {
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back("K" + std::to_string(i) + "=v");
  nine[0] = "TITLE=Nine";
  const std::string before =
      FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("v", nine, 10)}}, FlacAudio());
  FlacFixture f(before);
  std::string error;
  EXPECT_FALSE(WriteFlacRating(W(f.path), 4, error));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.flac_unparsed_rating"));
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  EXPECT_FALSE(WriteFlacReplayGain(W(f.path), v, error));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.flac_unparsed_replaygain"));
  EXPECT_EQ(f.Read(), before);
  EXPECT_EQ(ParseVorbisComment(VorbisCommentBody("v", nine, 10)).entries.size(), 9u);
  // The read names the damage and gives the entries there are.
  TrackTags t;
  EXPECT_FALSE(ReadFlacTags(W(f.path), t, &error, false));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.flac_comment_damaged"));
  EXPECT_EQ(*t.title, u"Nine");
}

// A comment block whose lengths claim more than the block holds (4 GiB) fails to read with its
// reason, also through the tag service, which finds nothing else to read.
TEST(FlacTags, ACommentClaimingMoreThanItHoldsFailsWithItsReason) {
  const std::string huge = Le32(0xFFFFFFFF) + "vendor" + Le32(1) + Le32(7) + "TITLE=X";
  FlacFixture f(FlacFile({{0, StreamInfoBody()}, {4, huge}}, FlacAudio()));
  TrackTags t;
  std::string error;
  EXPECT_FALSE(ReadFlacTags(W(f.path), t, &error, false));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.flac_comment_damaged"));
  error.clear();
  EXPECT_FALSE(ReadFileTags(W(f.path), t, &error, false));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.flac_comment_damaged"));
}

TEST(FlacTags, TagWriteKeepsForeignBlocksEntriesAndVendor) {
  const std::string picture =
      Be32(3) + Be32(9) + "image/png" + Be32(0) + std::string(16, '\x01') + Be32(4) + "\x89PNG";
  const std::string application = "ZLVT" + std::string(20, '\x7F');
  const std::string audio = FlacAudio();
  FlacFixture f(FlacFile(
      {{0, StreamInfoBody()},
       {3, std::string(18, '\x02')},
       {4, VorbisCommentBody(
               "reference libFLAC 1.4.2",
               {"TITLE=Old", "ALBUM=Gone", "REPLAYGAIN_TRACK_GAIN=-3.20 dB", "DISCNUMBER=2",
                "FMPS_RATING_AMAROK_SCORE=0.5", "COMPOSER=C", "RATING=2"})},
       {6, picture},
       {2, application},
       {1, std::string(100, '\0')}},
      audio));
  TrackTags t;
  AssignSharedText(t.title, u"New");
  AssignSharedText(t.artist, u"Ärtist");
  t.trackNumber = 0;
  ASSERT_TRUE(WriteFileTags(W(f.path), t, nullptr)) << LastTagError();

  std::vector<FlacBlockSpec> blocks;
  std::string rest;
  ASSERT_TRUE(SplitFlac(f.Read(), blocks, rest));
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[1].body, std::string(18, '\x02'));
  EXPECT_EQ(blocks[3].body, picture);
  EXPECT_EQ(blocks[4].body, application);
  EXPECT_EQ(blocks[5].body, std::string(100, '\0'));
  EXPECT_EQ(rest, audio);
  const VorbisComment c = ParseVorbisComment(blocks[2].body);
  EXPECT_EQ(c.vendor, "reference libFLAC 1.4.2");
  // A changed field's entry takes the place of its old one; a new field's comes last.
  const std::vector<std::string> expected = {"TITLE=New",    "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
                                             "DISCNUMBER=2", "FMPS_RATING_AMAROK_SCORE=0.5",
                                             "COMPOSER=C",   "ARTIST=\xC3\x84rtist"};
  EXPECT_EQ(c.entries, expected);
}

TEST(FlacTags, ReplayGainWriterReplacesItsFourEntries) {
  FlacFixture f(
      WithComment({"replaygain_track_gain=+1.00 dB", "TITLE=T", "REPLAYGAIN_ALBUM_PEAK=1"}));
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  v.trackGainDb = -6.5f;
  v.hasTrackPeak = true;
  v.trackPeak = 0.912345f;
  ASSERT_EQ(WriteFileReplayGain(W(f.path), v, nullptr), kReplayGainWritten);
  const std::vector<std::string> expected = {"TITLE=T", "REPLAYGAIN_TRACK_GAIN=-6.50 dB",
                                             "REPLAYGAIN_TRACK_PEAK=0.91234499"};
  EXPECT_EQ(EntriesOf(f.Read()), expected);
}

TEST(FlacTags, NotFlacAndBrokenLayouts) {
  struct Case {
    std::string bytes;
    const char* error;
    const char* writeError;
  };
  const Case kCases[] = {
      {Id3Tag(Frame("TIT2", Latin1Text("x"))) + WithComment({"TITLE=x"}), "error.tag.flac_invalid",
       "error.tag.content_not_flac"},
      {"", "error.tag.flac_invalid", "error.tag.content_not_flac"},
      {Id3Tag(Frame("TIT2", Latin1Text("x"))) + Mp3Audio(4), "error.tag.flac_invalid",
       "error.tag.content_not_flac"},
      {"fLaC" + Bytes({0, 0, 0, 34}) + StreamInfoBody(), "error.tag.flac_block_truncated",
       "error.tag.flac_block_truncated"},
  };
  for (const Case& c : kCases) {
    FlacFixture f(c.bytes);
    TrackTags t;
    std::string error;
    EXPECT_FALSE(ReadFlacTags(W(f.path), t, &error, false));
    EXPECT_EQ(error, LocalizeUtf8(c.error));
    EXPECT_FALSE(WriteFlacRating(W(f.path), 1, error));
    EXPECT_EQ(error, LocalizeUtf8(c.writeError));
    TrackTags title;
    AssignSharedText(title.title, u"New");
    EXPECT_FALSE(WriteFlacTags(W(f.path), title, &error));
    EXPECT_EQ(error, LocalizeUtf8(c.writeError));
    EXPECT_EQ(f.Read(), c.bytes);
  }
  FlacFixture noInfo(FlacFile({{4, VorbisCommentBody("v", {})}}, FlacAudio()));
  std::string error;
  EXPECT_FALSE(WriteFlacRating(W(noInfo.path), 1, error));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.flac_no_streaminfo"));
}

}  // namespace

// A write removes nothing beside the file but its own temporary: names of the program's form that
// no journal names (a user's "a.flac.zelvo-tmp.backup", say) stay, and the write leaves no
// temporary of its own.
TEST(FileRewrite, AWriteLeavesEveryOtherFileBesideIt) {
  struct Case {
    std::string file;
    std::string bytes;
    bool rating;  // a rating write, else a tag write
  };
  const std::vector<Case> cases = {
      {"a.flac", WithComment({"TITLE=Old"}), false},
      {"a.flac", WithComment({"TITLE=Old"}), true},
      {"a.mp3", Id3Tag(Frame("TIT2", Latin1Text("Old"))) + Mp3Audio(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.rating ? " rating" : " tags"));
    ztest::TempDir dir;
    const std::filesystem::path path = dir / c.file;
    ztest::WriteFile(path, c.bytes);
    const std::vector<std::string> foreign = {
        c.file + ".zelvo-tmp.Ab12Cd",       c.file + ".zelvo-tmp.backup",
        c.file + ".zelvo-tmp.Ab12C",        c.file + ".zelvo-tmp.Ab-2Cd",
        c.file + ".zelvo-tmp.Ab12Cde",      c.file + ".tmp",
        "b" + c.file + ".zelvo-tmp.Ab12Cd", "other.flac.zelvo-tmp.Ab12Cd"};
    for (const auto& name : foreign) ztest::WriteFile(dir / name, "keep");

    if (c.rating) {
      ASSERT_TRUE(WriteFileRating(W(path), 4, nullptr)) << LastTagError();
    } else {
      TrackTags t;
      AssignSharedText(t.title, u"New");
      ASSERT_TRUE(WriteFileTags(W(path), t, nullptr)) << LastTagError();
    }
    for (const auto& name : foreign) EXPECT_EQ(ztest::ReadFile(dir / name), "keep") << name;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1 + foreign.size());
  }
}

namespace {

// The names in the folder that hold the rewrite temporaries' tag, sorted.
std::vector<std::string> TempNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(e.path(), folder).string();
    if (name.find(".zelvo-tmp.") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A tag save stopped by a kill mid-copy leaves its temporary beside the music file: the journal in
// the data folder names that temporary, and the next start removes exactly it while its file is
// there. A temporary whose file is gone (it may hold the only copy) stays with its line, and so
// does every name the journal does not hold, of the program's form or not. A backslash is part of
// a file's name: "AC\DC.flac" is cleaned as itself, never as "DC.flac" in a folder "AC".
TEST(FileRewrite, TheNextStartRemovesExactlyTheTemporariesAKillLeft) {
  ztest::TempDir dir;
  const std::filesystem::path journal = dir / "data" / "tag-rewrites.journal";
  std::filesystem::create_directories(journal.parent_path());
  const std::filesystem::path music = dir / "music";
  const char* const names[] = {"a.flac", "line\nbreak.flac", "AC\\DC.flac", "gone.flac"};
  for (const char* name : names) ztest::WriteFile(music / name, WithComment({"TITLE=Old"}));
  OpenRewriteJournal(W(journal));

  // What a kill leaves while four rewrites copy: the journal and the temporaries as they were.
  std::string journalText;
  std::vector<std::string> left;
  {
    FileRewrite rewrites[4];
    for (int i = 0; i < 4; ++i) {
      std::string error;
      zfs::File in;
      ASSERT_TRUE(rewrites[i].Prepare(W(music / names[i]), "open", error)) << error;
      ASSERT_TRUE(rewrites[i].OpenOriginal(in, "open", error)) << error;
      ASSERT_TRUE(rewrites[i].CreateTemp("temp", error)) << error;
      ASSERT_TRUE(rewrites[i].Temp().Write(std::string(1000, 'x')));
    }
    journalText = ztest::ReadFile(journal);
    left = TempNames(music);
    ASSERT_EQ(left.size(), 4u);
    for (const std::string& name : left)
      EXPECT_NE(journalText.find(name.substr(name.size() - 6)), std::string::npos) << name;
  }
  // Rewrites that end (here abandoned) leave neither a temporary nor the journal.
  EXPECT_TRUE(TempNames(music).empty());
  EXPECT_FALSE(std::filesystem::exists(journal));

  ztest::WriteFile(journal, journalText);
  for (const std::string& name : left) ztest::WriteFile(music / name, std::string(1000, 'x'));
  std::filesystem::remove(music / "gone.flac");
  std::vector<std::string> kept = {"a.flac.zelvo-tmp.backup", "a.flac.zelvo-tmp.2024v1",
                                   "a.flac.zelvo-tmp.Ab12Cd", "AC/DC.flac.zelvo-tmp.Ab12Cd",
                                   "b.flac.zelvo-tmp.Ab12Cd"};
  for (const std::string& name : kept) ztest::WriteFile(music / name, "keep");

  OpenRewriteJournal(W(journal));  // the next start
  std::string goneTemp;
  for (const std::string& name : left) {
    if (name.starts_with("gone.flac")) goneTemp = name;
  }
  kept.push_back(goneTemp);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(TempNames(music), kept);
  for (const std::string& name : kept) {
    if (name != goneTemp) {
      EXPECT_EQ(ztest::ReadFile(music / name), "keep") << name;
    }
  }
  // Only the line of the temporary that stays is left.
  std::string expectedLine;
  AppendJsonEscapedUtf8(expectedLine, (music / goneTemp).string());
  EXPECT_EQ(ztest::ReadFile(journal), expectedLine + "\n");

  // A save that completes drops its own line only; the file with a backslash is saved as itself.
  TrackTags t;
  AssignSharedText(t.title, u"New");
  ASSERT_TRUE(WriteFileTags(W(music / "AC\\DC.flac"), t, nullptr)) << LastTagError();
  TrackTags back;
  ASSERT_TRUE(ReadFileTags(W(music / "AC\\DC.flac"), back, nullptr, false));
  EXPECT_EQ(*back.title, u"New");
  EXPECT_EQ(TempNames(music), kept);
  EXPECT_EQ(ztest::ReadFile(journal), expectedLine + "\n");
  OpenRewriteJournal(u"");
}

// A leftover that cannot be removed (its folder read-only) keeps its journal line, and goes at the
// first start after the folder takes changes again; the journal then goes too.
TEST(FileRewrite, ALeftoverOnAReadOnlyFolderKeepsItsLineUntilItGoes) {
  ztest::TempDir dir;
  const std::filesystem::path journal = dir / "data" / "tag-rewrites.journal";
  const std::filesystem::path music = dir / "music";
  ztest::WriteFile(music / "a.flac", WithComment({"TITLE=Old"}));
  const std::filesystem::path temp = music / "a.flac.zelvo-tmp.Xy12Zw";
  ztest::WriteFile(temp, std::string(1000, 'x'));
  std::string line;
  AppendJsonEscapedUtf8(line, temp.string());
  ztest::WriteFile(journal, line + "\n");
  {
    const std::u16string readOnly = W(music);
    zfs::ScopedFaultInjector hook([&](zfs::FsOp op, std::u16string_view path) {
      return op == zfs::FsOp::Remove && path.starts_with(readOnly) ? EROFS : 0;
    });
    OpenRewriteJournal(W(journal));
  }
  EXPECT_TRUE(std::filesystem::exists(temp));
  EXPECT_EQ(ztest::ReadFile(journal), line + "\n");

  OpenRewriteJournal(W(journal));  // the next start, the folder writable again
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_FALSE(std::filesystem::exists(journal));
  OpenRewriteJournal(u"");
}

// A journal line whose temporary can never be finished goes at the next start: a name too long to
// look at, bytes that are no path the program writes (not a whole path, a NUL in it), a path with
// a file where one of its folders should be. A line whose folder is not there now (a disk not
// mounted) may come back and stays; one whose temporary left its folder goes, as before.
TEST(FileRewrite, AJournalLineThatCanNeverBeFinishedGoesAndOneThatMayComeBackStays) {
  ztest::TempDir dir;
  const std::filesystem::path journal = dir / "data" / "tag-rewrites.journal";
  const std::filesystem::path music = dir / "music";
  ztest::WriteFile(music / "a.flac", WithComment({"TITLE=Old"}));
  const auto line = [](const std::string& path) {
    std::string text;
    AppendJsonEscapedUtf8(text, path);
    return text;
  };
  struct Case {
    const char* name;
    std::string line;
    bool stays;
  };
  const Case cases[] = {
      {"a name too long", line((music / (std::string(300, 'n') + ".zelvo-tmp.Ab12Cd")).string()),
       false},
      {"random bytes", "\x93\x01zz\xff.zelvo-tmp.Ab12Cd", false},
      {"a NUL in it", line(music.string() + "/a") + "\\u0000" + line("b.flac.zelvo-tmp.Ab12Cd"),
       false},
      {"a file in its path", line((music / "a.flac" / "b.flac.zelvo-tmp.Ab12Cd").string()), false},
      {"gone from its folder", line((music / "b.flac.zelvo-tmp.Ab12Cd").string()), false},
      {"its disk away", line((dir / "away" / "music" / "b.flac.zelvo-tmp.Ab12Cd").string()), true},
  };
  std::string text;
  std::string kept;
  for (const Case& c : cases) {
    text += c.line + "\n";
    if (c.stays) kept += c.line + "\n";
  }
  ztest::WriteFile(journal, text);
  OpenRewriteJournal(W(journal));
  EXPECT_EQ(ztest::ReadFile(journal), kept);
  EXPECT_EQ(ztest::ReadFile(music / "a.flac"), WithComment({"TITLE=Old"}));

  // The disk comes back without the temporary: its line goes too.
  std::filesystem::create_directories(dir / "away" / "music");
  OpenRewriteJournal(W(journal));
  EXPECT_FALSE(std::filesystem::exists(journal));
  OpenRewriteJournal(u"");
}

}  // namespace flac_tags_test
