#include "metadata/FlacTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "metadata/FileRewrite.h"
#include "metadata/TagService.h"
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

// A write removes what a rewrite stopped by a kill left beside the file, and only names the
// program makes for that file; the write itself leaves no temporary.
TEST(FileRewrite, AWriteRemovesTheFilesOwnLeftoverTemporariesOnly) {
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
    const std::vector<std::string> ours = {c.file + ".zelvo-tmp.Ab12Cd",
                                           c.file + ".zelvo-tmp.000000"};
    const std::vector<std::string> foreign = {
        c.file + ".zelvo-tmp.Ab12C",        c.file + ".zelvo-tmp.Ab-2Cd",
        c.file + ".zelvo-tmp.Ab12Cde",      c.file + ".tmp",
        "b" + c.file + ".zelvo-tmp.Ab12Cd", "other.flac.zelvo-tmp.Ab12Cd"};
    for (const auto& name : ours) ztest::WriteFile(dir / name, std::string(300, 'x'));
    for (const auto& name : foreign) ztest::WriteFile(dir / name, "keep");

    if (c.rating) {
      ASSERT_TRUE(WriteFileRating(W(path), 4, nullptr)) << LastTagError();
    } else {
      TrackTags t;
      AssignSharedText(t.title, u"New");
      ASSERT_TRUE(WriteFileTags(W(path), t, nullptr)) << LastTagError();
    }
    for (const auto& name : ours) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto& name : foreign) EXPECT_EQ(ztest::ReadFile(dir / name), "keep") << name;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1 + foreign.size());
  }
}

// A tag save stopped by a kill mid-copy leaves its temporary beside the music file: the journal in
// the data folder names that file, and the next start removes the program's own temporaries of it
// while the file is there. A temporary whose file is gone (it may hold the only copy), and every
// name the program does not make for a file the journal names, stay.
TEST(FileRewrite, TheNextStartRemovesTheTemporariesAKillLeft) {
  ztest::TempDir dir;
  const std::filesystem::path journal = dir / "data" / "tag-rewrites.journal";
  std::filesystem::create_directories(journal.parent_path());
  const std::filesystem::path music = dir / "music";
  ztest::WriteFile(music / "a.flac", WithComment({"TITLE=Old"}));
  ztest::WriteFile(music / "line\nbreak.flac", WithComment({"TITLE=Old"}));
  ztest::WriteFile(music / "gone.flac", WithComment({"TITLE=Old"}));
  const auto temps = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(music)) {
      const std::string name = e.path().filename().string();
      if (name.find(".zelvo-tmp.") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  OpenRewriteJournal(W(journal));

  // What a kill leaves while three rewrites copy: the journal and the temporaries as they were.
  std::string journalText;
  std::vector<std::string> left;
  {
    FileRewrite rewrites[3];
    const char* const names[] = {"a.flac", "line\nbreak.flac", "gone.flac"};
    for (int i = 0; i < 3; ++i) {
      std::string error;
      zfs::File in;
      ASSERT_TRUE(rewrites[i].Prepare(W(music / names[i]), "open", error)) << error;
      ASSERT_TRUE(rewrites[i].OpenOriginal(in, "open", error)) << error;
      ASSERT_TRUE(rewrites[i].CreateTemp("temp", error)) << error;
      ASSERT_TRUE(rewrites[i].Temp().Write(std::string(1000, 'x')));
    }
    journalText = ztest::ReadFile(journal);
    left = temps();
    ASSERT_EQ(left.size(), 3u);
  }
  // Rewrites that end (here abandoned) leave neither a temporary nor the journal.
  EXPECT_TRUE(temps().empty());
  EXPECT_FALSE(std::filesystem::exists(journal));

  ztest::WriteFile(journal, journalText);
  for (const std::string& name : left) ztest::WriteFile(music / name, std::string(1000, 'x'));
  std::filesystem::remove(music / "gone.flac");
  const std::vector<std::string> foreign = {"a.flac.zelvo-tmp.Ab12C", "a.flac.zelvo-tmp.Ab12Cde",
                                            "b.flac.zelvo-tmp.Ab12Cd"};
  for (const std::string& name : foreign) ztest::WriteFile(music / name, "keep");

  OpenRewriteJournal(W(journal));  // the next start
  std::vector<std::string> kept = foreign;
  for (const std::string& name : left)
    if (name.starts_with("gone.flac")) kept.push_back(name);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(temps(), kept);
  EXPECT_FALSE(std::filesystem::exists(journal));

  // A save that completes leaves no journal behind either.
  TrackTags t;
  AssignSharedText(t.title, u"New");
  ASSERT_TRUE(WriteFileTags(W(music / "a.flac"), t, nullptr)) << LastTagError();
  EXPECT_FALSE(std::filesystem::exists(journal));
  OpenRewriteJournal(u"");
}

}  // namespace flac_tags_test
