/*
 * Runs ReadOggTags on real Vorbis and Opus fixtures, first untouched and compared with FFmpeg's
 * reader, then with the comment packet swapped for entries the test chooses. WithComment builds
 * such a file in memory; the tests write it to a temporary directory and read it back by path. The
 * remaining checks cover a bit rate that must not grow with the headers, and the error texts for
 * another codec and for a file cut inside its headers.
 */
#include "metadata/OggTags.h"

#include <gtest/gtest.h>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "metadata/FFmpegTags.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/OggFixtures.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace ogg_tags_test {

namespace {

using namespace tagtest;

struct Stream {
  ztest::AudioFixture fixture;
  const char* name;
  bool opus;
};
// The order matters: tests that need the Opus stream take it as kStreams[1].
constexpr Stream kStreams[] = {{ztest::AudioFixture::Vorbis, "a.ogg", false},
                               {ztest::AudioFixture::Opus, "a.opus", true}};

// The real file with a comment packet of these entries.
std::string WithComment(const Stream& s, const std::vector<std::string>& entries) {
  const std::string file = ztest::ReadFile(ztest::FixturePath(s.fixture));
  size_t next = 0;
  // Vorbis has three header packets (identification, comment, setup) and Opus two, so the comment
  // is headers[1] in both.
  std::vector<std::string> headers = FirstOggPackets(SplitOggPages(file), s.opus ? 2 : 3, next);
  const std::string body = VorbisCommentBody("Other tagger", entries);
  // A Vorbis comment packet starts with type byte 3 and "vorbis" and ends with a framing byte; an
  // Opus one has neither.
  headers[1] = s.opus ? "OpusTags" + body : "\x03vorbis" + body + std::string(1, '\x01');
  return ReplaceOggHeaders(file, headers);
}

TEST(OggTags, OwnReaderAgreesWithFFmpegOnRealFiles) {
  for (const Stream& s : kStreams) {
    const auto real = ztest::FixturePath(s.fixture);
    ASSERT_FALSE(real.empty()) << ztest::FixtureError();
    TrackTags own, probe;
    ASSERT_TRUE(ReadOggTags(W(real), own, nullptr, true)) << s.name << LastTagError();
    ASSERT_TRUE(ReadTagsViaFFmpeg(W(real), probe, nullptr, true)) << s.name;
    EXPECT_EQ(*own.title, *probe.title) << s.name;
    EXPECT_EQ(*own.artist, *probe.artist) << s.name;
    EXPECT_FALSE(SharedTextView(own.title).empty()) << s.name;
    EXPECT_GT(own.bitRate, 0) << s.name;
    EXPECT_NEAR(own.bitRate, probe.bitRate, 1) << s.name;
  }
}

TEST(OggTags, CommentsOverSeveralPagesAndEveryValueOfAKey) {
  // A picture of 200 KB puts the comment packet on several pages.
  const std::string big = "METADATA_BLOCK_PICTURE=" + std::string(200000, 'A');
  for (const Stream& s : kStreams) {
    ztest::TempDir dir;
    // An Ogg page holds at most 255 * 255 = 65025 bytes, so the picture needs at least four.
    // ARTIST comes after it, so the reader has to join the pages to find it. The two spellings of
    // the key count as one, and "3/12" yields track 3.
    ztest::WriteFile(dir / s.name,
                     WithComment(s, {"TITLE=Song", big, "ARTIST=A1", "artist=A2", "RATING=1",
                                     "UNSYNCEDLYRICS=Words", "TRACKNUMBER=3/12"}));
    TrackTags t;
    ASSERT_TRUE(ReadOggTags(W(dir / s.name), t, nullptr, true)) << s.name << LastTagError();
    EXPECT_EQ(*t.title, u"Song") << s.name;
    EXPECT_EQ(*t.artist, u"A1 + A2") << s.name;
    EXPECT_EQ(t.rating, 1) << s.name;
    EXPECT_EQ(t.lyrics, u"Words") << s.name;
    EXPECT_EQ(t.trackNumber, 3) << s.name;
    TrackTags viaService;
    ASSERT_TRUE(ReadFileTags(W(dir / s.name), viaService, nullptr, false));
    EXPECT_EQ(*viaService.artist, u"A1 + A2") << s.name;
    // This read passes false as its last argument and gets no lyrics, while the read with true
    // above returned them.
    EXPECT_EQ(viaService.lyrics, u"") << s.name;
  }
}

// The bit rate of a file without a nominal one (Opus) counts the audio pages only: a cover in the
// comment packet leaves it as it was.
TEST(OggTags, AnEmbeddedCoverIsNoPartOfTheBitRate) {
  const Stream& opus = kStreams[1];
  ztest::TempDir dir;
  ztest::WriteFile(dir / "plain.opus", WithComment(opus, {"TITLE=Song"}));
  ztest::WriteFile(
      dir / "cover.opus",
      WithComment(opus, {"TITLE=Song", "METADATA_BLOCK_PICTURE=" + std::string(200000, 'A')}));
  TrackTags plain, cover;
  ASSERT_TRUE(ReadOggTags(W(dir / "plain.opus"), plain, nullptr, false)) << LastTagError();
  ASSERT_TRUE(ReadOggTags(W(dir / "cover.opus"), cover, nullptr, false)) << LastTagError();
  EXPECT_GT(plain.bitRate, 0);
  EXPECT_NEAR(cover.bitRate, plain.bitRate, 1);
}

TEST(OggTags, OtherStreamsAndCutFilesAreRefused) {
  ztest::TempDir dir;
  // An Ogg stream of another codec: the tag service hands it to FFmpeg.
  const std::string other = OggPage(2, 0, 7, 0, {12},
                                    "\x7F"
                                    "FLACxxxxxxx") +
                            OggPage(0, 0, 7, 1, {3}, "abc");
  ztest::WriteFile(dir / "other.ogg", other);
  std::string error;
  TrackTags t;
  EXPECT_FALSE(ReadOggTags(W(dir / "other.ogg"), t, &error, false));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.ogg_kind"));

  const std::string whole = WithComment(kStreams[1], {"TITLE=Song"});
  OggHeaderPackets headers;
  ASSERT_TRUE(AssembleOggHeaders(whole, headers));
  EXPECT_EQ(headers.comment.substr(0, 8), "OpusTags");
  // bytesRead is where the headers end, so one byte less cuts the last header packet and leaves no
  // audio.
  ztest::WriteFile(dir / "cut.opus", whole.substr(0, headers.bytesRead - 1));
  EXPECT_FALSE(ReadOggTags(W(dir / "cut.opus"), t, &error, false));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.ogg_truncated"));
}

}  // namespace

}  // namespace ogg_tags_test
