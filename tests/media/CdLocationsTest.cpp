/*
 * Checks the text forms of CD track locations and the identifiers computed from a disc's layout,
 * without opening a drive. The URL tests parse, build and convert between the form with a drive
 * letter and the form with a disc key. The identifier tests start from one hand-made two-track
 * layout and change single fields to show which ones count. One test swaps the process-wide hasher
 * for a failing one and has to put it back.
 */
#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "platform/crypto/Hasher.h"
#include "platform/crypto/sim/FailingHasher.h"

namespace {

// The fields must agree: track 2 starts at 15000 and has 20000 sectors, which ends at the
// lead-out, 35000. The flag in entries marks a data track.
CdRom::DiscInfo TwoTrackDisc() {
  CdRom::DiscInfo d;
  d.drive = u'E';
  d.firstTrack = 1;
  d.lastTrack = 2;
  d.leadOut = 35000;
  d.entries = {{1, 0, false}, {2, 15000, false}};
  d.tracks = {{1, 0, 15000, 15000 * 588.0 / 44100.0}, {2, 15000, 20000, 20000 * 588.0 / 44100.0}};
  return d;
}

TEST(CdLocations, CdAudioGrammar) {
  struct Case {
    std::u16string url;
    bool ok;
    char16_t drive;
    uint32_t track;
  };
  // The word "track" may be missing, in any case, or followed by any number of blanks, but the
  // number must be 1 to 99 and end the URL. The drive must be a single letter and comes back in
  // upper case. The scheme itself is case-sensitive.
  const Case kCases[] = {
      {u"cd-audio://e/track7", true, u'E', 7},  {u"cd-audio://E/Track 07", true, u'E', 7},
      {u"cd-audio://E/07", true, u'E', 7},      {u"cd-audio://E/  TRACK  99", true, u'E', 99},
      {u"cd-audio://E/+5", true, u'E', 5},      {u"cd-audio://E/Track 100", false, 0, 0},
      {u"cd-audio://E/Track 0", false, 0, 0},   {u"cd-audio://E/Track 07 ", false, 0, 0},
      {u"cd-audio://E:/Track 07", false, 0, 0}, {u"cd-audio://E/", false, 0, 0},
      {u"cd-audio://E/Track", false, 0, 0},     {u"cd-audio://1/Track 01", false, 0, 0},
      {u"CD-AUDIO://E/Track 07", false, 0, 0},
  };
  for (const Case& c : kCases) {
    // These odd starting values show that a failed parse leaves both outputs as they were.
    char16_t drive = u'?';
    uint32_t track = 12345;
    EXPECT_EQ(CdRom::ParseCdAudioUrl(c.url, drive, track), c.ok) << WideToUtf8(c.url);
    EXPECT_EQ(drive, c.ok ? c.drive : u'?');
    EXPECT_EQ(track, c.ok ? c.track : 12345u);
  }
  // IsCdAudioUrl accepts a track number that ParseCdAudioUrl refuses, so a true result does not
  // mean that the URL will parse.
  EXPECT_TRUE(CdRom::IsCdAudioUrl(u"cd-audio://E/Track 100"));
  EXPECT_FALSE(CdRom::IsCdAudioUrl(u"CD-AUDIO://E/Track 07"));
  EXPECT_EQ(CdRom::MakeCdAudioUrl(u'e', 7), u"cd-audio://E/Track 07");
  EXPECT_EQ(CdRom::MakeCdAudioUrl(u'D', 12), u"cd-audio://D/Track 12");
}

TEST(CdLocations, CdDiscGrammarAndConversion) {
  std::string key;
  uint32_t track = 0;
  EXPECT_TRUE(CdRom::ParseCdDiscUrl(u"cd-disc://0123456789abcdef/Track 03", key, track));
  EXPECT_EQ(key, "0123456789abcdef");
  EXPECT_EQ(track, 3u);
  // Unlike the drive form, a failed parse here does change its outputs: key holds what was read
  // before the fault, as "ab" before the accented letter, and track becomes 0. Callers must go by
  // the return value.
  EXPECT_FALSE(CdRom::ParseCdDiscUrl(u"cd-disc:///Track 03", key, track));
  EXPECT_EQ(key, "");
  EXPECT_FALSE(CdRom::ParseCdDiscUrl(u"cd-disc://ab\u00e9c/Track 03", key, track));
  EXPECT_EQ(key, "ab");
  EXPECT_FALSE(CdRom::ParseCdDiscUrl(u"cd-disc://abc/Track 100", key, track));
  EXPECT_EQ(key, "abc");
  EXPECT_EQ(track, 0u);
  EXPECT_FALSE(CdRom::ParseCdDiscUrl(u"cd-disc://", key, track));

  EXPECT_EQ(CdRom::MakeCdDiscUrl("abc", 5), u"cd-disc://abc/Track 05");
  EXPECT_EQ(CdRom::MakeCdDiscUrl("", 5), u"");
  EXPECT_EQ(CdRom::MakeCdDiscUrl("abc", 100), u"");
  EXPECT_EQ(CdRom::ToCdDiscUrl(u"cd-audio://D/Track 05", "abc"), u"cd-disc://abc/Track 05");
  // Converting a disc URL replaces its key and writes the track number with two digits.
  EXPECT_EQ(CdRom::ToCdDiscUrl(u"cd-disc://old/Track 9", "new"), u"cd-disc://new/Track 09");
  EXPECT_EQ(CdRom::ToCdDiscUrl(u"cd-audio://D/Track 05", ""), u"");
  EXPECT_EQ(CdRom::ToCdDiscUrl(u"/music/a.mp3", "abc"), u"");
  EXPECT_EQ(CdRom::ToCdDiscUrl(u"cd-audio://D/Track 0", "abc"), u"");
}

TEST(CdLocations, DiscKeyHashesAudioLayoutOnly) {
  CdRom::DiscInfo d = TwoTrackDisc();
  EXPECT_EQ(CdRom::DiscKey(d), "ccda8db7ca0a8c8a");
  // The drive letter, the lead-out and an added data track leave the key unchanged, so a disc
  // keeps its key when moved to another drive.
  d.drive = u'F';
  d.leadOut = 99999;
  d.entries.push_back({3, 35000, true});
  EXPECT_EQ(CdRom::DiscKey(d), "ccda8db7ca0a8c8a");
  // Even a layout without tracks yields a key, so a non-empty key does not prove that a disc was
  // read.
  EXPECT_EQ(CdRom::DiscKey(CdRom::DiscInfo()), "af63bd4c8601b7df");
}

TEST(CdLocations, MusicBrainzDiscId) {
  const CdRom::DiscInfo d = TwoTrackDisc();
  EXPECT_EQ(CdRom::MusicBrainzDiscId(d), "PGaQum4F6WtgiNsfPaPd8zqmVRw-");

  CdRom::DiscInfo hundred = d;
  hundred.lastTrack = 100;
  EXPECT_EQ(CdRom::MusicBrainzDiscId(hundred), "");
  CdRom::DiscInfo negative = d;
  negative.leadOut = -1;
  EXPECT_EQ(CdRom::MusicBrainzDiscId(negative), "");
  CdRom::DiscInfo noEntries = d;
  noEntries.entries.clear();
  EXPECT_EQ(CdRom::MusicBrainzDiscId(noEntries), "");

  // An Enhanced CD (audio then a data track) is identified by its audio session only: the same
  // identifier as the audio tracks alone with the lead-out where the data session's gap begins.
  CdRom::DiscInfo enhanced = d;
  enhanced.lastTrack = 3;
  // The data track starts at 46400. Taking off the 11400 sectors of the gap gives 35000, the
  // lead-out of the two-track disc, so the real lead-out of 90000 and the third track must not
  // enter the hash.
  enhanced.entries.push_back({3, 35000 + 11400, true});
  enhanced.leadOut = 90000;
  EXPECT_EQ(CdRom::MusicBrainzDiscId(enhanced), "PGaQum4F6WtgiNsfPaPd8zqmVRw-");
}

TEST(CdLocations, MusicBrainzDiscIdIsEmptyWhenHashingFails) {
  zcrypto::FailingHasher failing;
  zcrypto::Hasher::SetInstance(&failing);
  EXPECT_EQ(CdRom::MusicBrainzDiscId(TwoTrackDisc()), "");
  // One call: a failed hash is not tried again.
  EXPECT_EQ(failing.Calls(), 1);
  // Null brings back the default hasher, as the next check confirms. The checks before it are
  // EXPECTs, so a failure there still reaches this line and later tests are not left with the
  // failing one.
  zcrypto::Hasher::SetInstance(nullptr);
  EXPECT_EQ(CdRom::MusicBrainzDiscId(TwoTrackDisc()), "PGaQum4F6WtgiNsfPaPd8zqmVRw-");
}

}  // namespace
