// Files tagged the way other taggers write them (built here from raw frame bytes): what the tag
// service reads from them, and what a title, rating or ReplayGain write leaves of them.

#include <gtest/gtest.h>

#include <functional>

#include "lib/text/Utf.h"
#include "metadata/FlacTags.h"
#include "metadata/Id3Frames.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/OggFixtures.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace foreign_tags_test {

namespace {

using namespace tagtest;

// Builds a version-2.2 frame: the three-letter id, then the body length in three plain bytes, high
// byte first, with no flag bytes after it. A body of 300 bytes gets the size 00 01 2C. A length
// that needs more than 24 bits would lose its top bits here.
std::string V2Frame(const std::string& id, const std::string& body) {
  const auto n = static_cast<int>(body.size());
  return id + Bytes({(n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF}) + body;
}

// COMM / USLT body with a language.
std::string Lang(const std::string& language, const std::string& description,
                 const std::string& text) {
  // The first zero byte is the encoding (Latin-1) and the second ends the description, so an
  // undescribed note is 00 "eng" 00 "Note". The language has to be three characters, since the
  // comment and lyrics test picks it out with substr(1, 3).
  return std::string(1, '\0') + language + description + std::string(1, '\0') + text;
}

// No fixture lists an expected album. The value counts after a write, when SameRecord compares it
// and the kept frames would show a TALB that had been re-encoded.
const std::string kLatin1Album = "\xC5ngstr\xF6m";  // "Ångström" in Latin-1

// The PIC and TXX frames show up in no expected field. They are here for the write test, where
// they must survive the conversion to version 3.
std::string V22Tag() {
  const std::string frames =
      V2Frame("TT2", Latin1Text("Old title")) + V2Frame("TP1", Latin1Text("Artist")) +
      V2Frame("TAL", Latin1Text("Album")) + V2Frame("TP2", Latin1Text("Band")) +
      V2Frame("TCO", Latin1Text("(17)")) + V2Frame("TRK", Latin1Text("3/12")) +
      V2Frame("TYE", Latin1Text("1999")) + V2Frame("COM", Lang("eng", "", "Note")) +
      V2Frame("ULT", Lang("eng", "", "Words")) +
      V2Frame("PIC", Bytes({0}) + "JPG" + Bytes({3, 0, 0xFF, 0xD8, 0xFF, 0xD9})) +
      V2Frame("TXX", Txxx("X", "y")) + V2Frame("POP", Popm("a@b", 196));
  // The tag size counts the frames without the ten header bytes, and it is syncsafe (seven bits a
  // byte), unlike the plain sizes inside the frames.
  return "ID3" + Bytes({2, 0, 0}) + Syncsafe(static_cast<uint32_t>(frames.size())) + frames;
}

// The order of the frames decides what is read. The undescribed German note stands before the
// English one, so the comment is "Notiz". The described lyrics come first but give way to the
// undescribed "Paroles". The first POPM, 196, gives 4 stars, where the later 64 would give 2.
std::string RichTag(int major) {
  // The explicit length 5 keeps the zero byte between the two artists; without it the literal
  // would end after "A1".
  const std::string multi = major == 4 ? Utf8Text(std::string("A1\0A2", 5)) : Latin1Text("A1");
  return Id3Tag(Frame("TIT2", Latin1Text("Old title"), major) + Frame("TPE1", multi, major) +
                    Frame("TALB", Latin1Text(kLatin1Album), major) +
                    Frame("TPE2", Latin1Text("Band"), major) +
                    Frame("TRCK", Latin1Text("3/12"), major) +
                    Frame(major == 4 ? "TDRC" : "TYER",
                          Latin1Text(major == 4 ? "2020-05-17" : "2020"), major) +
                    Frame("COMM", Lang("deu", "", "Notiz"), major) +
                    Frame("COMM", Lang("eng", "iTunNORM", " 0000"), major) +
                    Frame("COMM", Lang("eng", "", "Note"), major) +
                    Frame("USLT", Lang("eng", "Described", "Other words"), major) +
                    Frame("USLT", Lang("fra", "", "Paroles"), major) +
                    Frame("USLT", Lang("eng", "", "Words"), major) +
                    Frame("APIC", Bytes({0}) + "image/png" + Bytes({0, 3, 0, 0x89, 'P'}), major) +
                    Frame("POPM", Popm("a@b", 196), major) + Frame("POPM", Popm("c@d", 64), major),
                major);
}

// Filled by position in the lists below, so a field that is added or moved here shifts the values
// of every fixture. A text the file lacks is expected as empty and a missing track as 0.
struct Fixture {
  const char* name;
  std::string file;  // name in the temp folder
  std::string bytes;
  // Expected reads.
  std::u16string title, artist, albumArtist, comment, lyrics;
  int track, rating;
};

// The version-4 file alone ends in a trailer, so the write test meets files with and without one.
// That trailer names just "A1" while the expected artist is "A1 + A2", which shows that the tag at
// the front wins.
std::vector<Fixture> Mp3Fixtures() {
  const std::string audio = Mp3Audio(3);
  return {
      {"v2.2", "v22.mp3", V22Tag() + audio, u"Old title", u"Artist", u"Band", u"Note", u"Words", 3,
       4},
      {"v2.3", "v23.mp3", RichTag(3) + audio, u"Old title", u"A1", u"Band", u"Notiz", u"Paroles", 3,
       4},
      {"v2.4", "v24.mp3", RichTag(4) + audio + Id3v1("Old title", "A1", 3), u"Old title",
       u"A1 + A2", u"Band", u"Notiz", u"Paroles", 3, 4},
  };
}

// All numbers are 32-bit big-endian, and the mime type, description and data are each preceded by
// their length. The description and the last data byte change with n, so a lost, repeated or
// swapped picture shows in the comparison: block 0 is "p0" and takes 47 bytes.
std::string PictureBlock(int n) {
  const std::string mime = "image/png", description = "p" + std::to_string(n);
  return Be32(3) + Be32(static_cast<uint32_t>(mime.size())) + mime +
         Be32(static_cast<uint32_t>(description.size())) + description + Be32(1) + Be32(1) +
         Be32(24) + Be32(0) + Be32(4) + Bytes({0x89, 'P', 'N', n & 0xFF});
}

// FMPS_RATING is a fraction of five stars, so 0.8 is expected as 4. The two ARTIST entries are
// expected joined as "A1 + A2".
const std::vector<std::string> kFlacEntries = {
    "TITLE=Old title", "ARTIST=A1",       "ARTIST=A2",        "TRACKNUMBER=3/12",
    "DATE=2020-05-17", "FMPS_RATING=0.8", "ALBUMARTIST=Band", "UNSYNCEDLYRICS=Words",
    "COMMENT=Note"};

// The comment block must stay second: the FLAC write test looks for it at index 1.
std::string FlacWithPictures(const std::vector<std::string>& entries) {
  std::vector<FlacBlockSpec> blocks = {{0, StreamInfoBody()},
                                       {4, VorbisCommentBody("Other tagger 1.0", entries)}};
  // Forty pictures put many blocks behind the comment block, so a write that resizes it has a long
  // tail to carry over unchanged.
  for (int i = 0; i < 40; ++i) blocks.push_back({6, PictureBlock(i)});
  return FlacFile(blocks, FlacAudio());
}

TEST(ForeignTags, FilesOfOtherTaggersReadAsTheyWereTagged) {
  std::vector<Fixture> fixtures = Mp3Fixtures();
  fixtures.push_back({"flac", "a.flac", FlacWithPictures(kFlacEntries), u"Old title", u"A1 + A2",
                      u"Band", u"Note", u"Words", 3, 4});
  // RATING holds whole stars: 1 means one star here, while on the FMPS_RATING scale it would mean
  // all five.
  fixtures.push_back({"flac whole stars", "b.flac",
                      FlacWithPictures({"TITLE=T", "ARTIST=A", "ALBUM=B", "RATING=1"}), u"T", u"A",
                      u"", u"", u"", 0, 1});
  ztest::TempDir dir;
  for (const Fixture& f : fixtures) {
    ztest::WriteFile(dir / f.file, f.bytes);
    TrackTags t;
    // The read must succeed before the shared texts below are dereferenced, so a failure ends the
    // test here.
    ASSERT_TRUE(ReadFileTags(W(dir / f.file), t, nullptr, true)) << f.name << LastTagError();
    EXPECT_EQ(WideToUtf8(*t.title), WideToUtf8(f.title)) << f.name;
    EXPECT_EQ(WideToUtf8(*t.artist), WideToUtf8(f.artist)) << f.name;
    // The whole-stars file has no album artist, yet the pointer is dereferenced: a read has to
    // leave an empty text there, not a null.
    EXPECT_EQ(WideToUtf8(*t.albumArtist), WideToUtf8(f.albumArtist)) << f.name;
    EXPECT_EQ(WideToUtf8(t.comment), WideToUtf8(f.comment)) << f.name;
    EXPECT_EQ(WideToUtf8(t.lyrics), WideToUtf8(f.lyrics)) << f.name;
    EXPECT_EQ(t.trackNumber, f.track) << f.name;
    EXPECT_EQ(t.rating, f.rating) << f.name;
  }
}

// The writes of the table below, each with the frames it owns.
struct Write {
  const char* name;
  std::function<bool(const std::u16string&, TrackTags&)> apply;  // changes the expected record
  // Both predicates are applied to the old file and to the new one, and what they claim is left
  // out of both sides. One that claims too much would hide damage to a frame or entry the write
  // should have left alone.
  std::function<bool(const Id3Frame&)> ownsFrame;
  std::function<bool(std::string_view)> ownsEntry;
};

// A POPM body starts with the e-mail and a zero byte. If there is no zero byte, find gives npos
// and the whole body is returned.
std::string PopmEmailOf(const Id3Frame& f) {
  return std::string(f.body.substr(0, f.body.find('\0')));
}

// Built on the first call and kept for the whole run, so the returned reference stays valid.
const std::vector<Write>& Writes() {
  static const std::vector<Write> kWrites = {
      {"title",
       [](const std::u16string& p, TrackTags& t) {
         AssignSharedText(t.title, u"New title");
         return WriteFileTags(p, t, nullptr);
       },
       [](const Id3Frame& f) { return f.id == "TIT2"; },
       [](std::string_view e) { return e.substr(0, 6) == "TITLE="; }},
      {"rating 2",
       [](const std::u16string& p, TrackTags& t) {
         // The rating call gets a bare number and never sees the record, so the expected value is
         // set by hand.
         t.rating = 2;
         return WriteFileRating(p, 2, nullptr);
       },
       [](const Id3Frame& f) { return f.id == "POPM" && PopmEmailOf(f) == "zlvPlayer"; },
       [](std::string_view e) {
         return e.substr(0, 7) == "RATING=" || e.substr(0, 12) == "FMPS_RATING=";
       }},
      {"rating 0",
       [](const std::u16string& p, TrackTags& t) {
         // The foreign POPM frames stay in the file and still say 4 stars. Reading back 0
         // therefore needs a POPM of the program's own that holds zero and outvotes them.
         t.rating = 0;
         return WriteFileRating(p, 0, nullptr);
       },
       [](const Id3Frame& f) { return f.id == "POPM" && PopmEmailOf(f) == "zlvPlayer"; },
       [](std::string_view e) {
         return e.substr(0, 7) == "RATING=" || e.substr(0, 12) == "FMPS_RATING=";
       }},
      {"replaygain",
       [](const std::u16string& p, TrackTags&) {
         // The record stays as it is, because SameRecord compares no gain values: title, rating
         // and the rest must read as before.
         ReplayGainTagValues v;
         v.hasTrackGain = true;
         v.trackGainDb = -6.5f;
         return WriteFileReplayGain(p, v, nullptr) == kReplayGainWritten;
       },
       [](const Id3Frame& f) {
         // Looks for the name in the raw body, which finds it where the description takes one byte
         // a character.
         return f.id == "TXXX" && f.body.find("REPLAYGAIN") != std::string_view::npos;
       },
       [](std::string_view e) { return e.substr(0, 10) == "REPLAYGAIN"; }},
  };
  return kWrites;
}

// Compares the texts by content, not by pointer, and collects all differences instead of stopping
// at the first. The result is diff.empty(), so diff must be empty on entry.
bool SameRecord(const TrackTags& a, const TrackTags& b, std::string& diff) {
  auto text = [&](const char* name, std::u16string_view x, std::u16string_view y) {
    if (x != y) diff += std::string(name) + ": " + WideToUtf8(x) + " / " + WideToUtf8(y) + "\n";
  };
  text("title", *a.title, *b.title);
  text("artist", *a.artist, *b.artist);
  text("album", *a.album, *b.album);
  text("albumArtist", *a.albumArtist, *b.albumArtist);
  text("year", *a.year, *b.year);
  text("genre", *a.genre, *b.genre);
  text("comment", a.comment, b.comment);
  text("lyrics", a.lyrics, b.lyrics);
  if (a.trackNumber != b.trackNumber) diff += "track\n";
  if (a.rating != b.rating) diff += "rating\n";
  return diff.empty();
}

std::vector<std::string> KeptFrames(const std::string& file, const Write& w) {
  // A version-2 tag is converted by the list, so its frames come out in version-3 form and can be
  // compared with those of the rewritten file. The strings in the result are copies and outlive
  // the list.
  const Id3FrameList list(file);
  std::vector<std::string> out;
  for (const Id3Frame& f : list.Frames())
    if (!w.ownsFrame(f)) out.emplace_back(f.whole);
  return out;
}

TEST(ForeignTags, Mp3WritesTouchOnlyTheirOwnFrames) {
  for (const Fixture& f : Mp3Fixtures()) {
    for (const Write& w : Writes()) {
      // A new folder and a fresh copy of the file for each write, so no write sees what an earlier
      // one left.
      ztest::TempDir dir;
      ztest::WriteFile(dir / f.file, f.bytes);
      const std::u16string path = W(dir / f.file);
      TrackTags expected;
      ASSERT_TRUE(ReadFileTags(path, expected, nullptr, true));
      ASSERT_TRUE(w.apply(path, expected)) << f.name << " " << w.name << " " << LastTagError();
      const std::string out = ztest::ReadFile(dir / f.file);
      // Every frame the write does not own, byte for byte and in order (a version-2 tag in its
      // version-3 form).
      EXPECT_EQ(KeptFrames(out, w), KeptFrames(f.bytes, w)) << f.name << " " << w.name;
      // The audio and the trailer (or its absence) as they were; a title write puts the new
      // title into a trailer that is there.
      const size_t oldTag = static_cast<size_t>(Id3TagTotalBytes(f.bytes.data()));
      // The tag may grow or shrink, so audio is compared from the end of each file's own tag.
      const size_t newTag = static_cast<size_t>(Id3TagTotalBytes(out.data()));
      const size_t hasTrailer = f.bytes.compare(f.bytes.size() - 128, 3, "TAG") == 0 ? 128 : 0;
      const size_t compared = std::string_view(w.name) == "title" ? hasTrailer : 0;
      // Has to hold before the next check, which cuts both files by these lengths.
      ASSERT_EQ(out.size() - newTag, f.bytes.size() - oldTag) << f.name << " " << w.name;
      EXPECT_EQ(out.substr(newTag, out.size() - newTag - compared),
                f.bytes.substr(oldTag, f.bytes.size() - oldTag - compared))
          << f.name << " " << w.name;
      TrackTags back;
      ASSERT_TRUE(ReadFileTags(path, back, nullptr, true));
      std::string diff;
      EXPECT_TRUE(SameRecord(back, expected, diff)) << f.name << " " << w.name << "\n" << diff;
    }
  }
}

// A comment and lyrics edit owns only the undescribed COMM and USLT the record was read from (in
// their languages); every other comment and lyrics frame stays as it was.
TEST(ForeignTags, CommentAndLyricsEditsOwnOnlyTheFramesTheyWereReadFrom) {
  for (int major : {3, 4}) {
    ztest::TempDir dir;
    const std::string before = RichTag(major) + Mp3Audio(3);
    ztest::WriteFile(dir / "a.mp3", before);
    const std::u16string path = W(dir / "a.mp3");
    TrackTags t;
    ASSERT_TRUE(ReadFileTags(path, t, nullptr, true));
    t.comment = u"Neue Notiz";
    t.lyrics = u"Nouvelles paroles";
    ASSERT_TRUE(WriteFileTags(path, t, nullptr)) << LastTagError();
    const std::string out = ztest::ReadFile(dir / "a.mp3");
    // Language alone is enough to tell the frames apart, because the described COMM and USLT
    // frames of RichTag are both "eng". The substr skips the encoding byte.
    auto owned = [](const Id3Frame& f) {
      if (f.id != "COMM" && f.id != "USLT") return false;
      const std::string_view language = f.body.substr(1, 3);
      return language == (f.id == "COMM" ? "deu" : "fra");
    };
    std::vector<std::string> kept, keptBefore;
    std::vector<std::string> ownedNow;
    const Id3FrameList after(out), original(before);
    for (const Id3Frame& f : after.Frames())
      owned(f) ? ownedNow.emplace_back(f.id) : kept.emplace_back(f.whole);
    for (const Id3Frame& f : original.Frames())
      if (!owned(f)) keptBefore.emplace_back(f.whole);
    // This also covers the fields that were read but not edited: TALB must keep its Latin-1 bytes,
    // and the 4 stars read from another program must not bring in a POPM of the program's own.
    EXPECT_EQ(kept, keptBefore) << major;
    // One frame of each kind: the new text replaces the old frame instead of being added beside
    // it.
    EXPECT_EQ(ownedNow, (std::vector<std::string>{"COMM", "USLT"})) << major;
    TrackTags back;
    ASSERT_TRUE(ReadFileTags(path, back, nullptr, true));
    EXPECT_EQ(back.comment, u"Neue Notiz") << major;
    EXPECT_EQ(back.lyrics, u"Nouvelles paroles") << major;
    EXPECT_EQ(*back.title, *t.title) << major;
  }
}

TEST(ForeignTags, FlacWritesTouchOnlyTheirOwnEntries) {
  for (const Write& w : Writes()) {
    ztest::TempDir dir;
    const std::string before = FlacWithPictures(kFlacEntries);
    ztest::WriteFile(dir / "a.flac", before);
    const std::u16string path = W(dir / "a.flac");
    TrackTags expected;
    ASSERT_TRUE(ReadFileTags(path, expected, nullptr, true));
    ASSERT_TRUE(w.apply(path, expected)) << w.name << " " << LastTagError();
    std::vector<FlacBlockSpec> oldBlocks, newBlocks;
    std::string oldAudio, newAudio;
    ASSERT_TRUE(SplitFlac(before, oldBlocks, oldAudio));
    ASSERT_TRUE(SplitFlac(ztest::ReadFile(dir / "a.flac"), newBlocks, newAudio));
    EXPECT_EQ(newAudio, oldAudio);
    // The loop below indexes both lists with i, so equal counts are needed first.
    ASSERT_EQ(newBlocks.size(), oldBlocks.size());
    for (size_t i = 0; i < oldBlocks.size(); ++i) {
      // The comment block is meant to change; its entries are compared on their own below.
      if (oldBlocks[i].type == 4) continue;
      EXPECT_EQ(newBlocks[i].body, oldBlocks[i].body) << w.name << " block " << i;
    }
    auto kept = [&](const std::string& body) {
      std::vector<std::string> out;
      for (const std::string& e : ParseVorbisComment(body).entries)
        if (!w.ownsEntry(e)) out.push_back(e);
      return out;
    };
    EXPECT_EQ(kept(newBlocks[1].body), kept(oldBlocks[1].body)) << w.name;
    TrackTags back;
    ASSERT_TRUE(ReadFileTags(path, back, nullptr, true));
    std::string diff;
    EXPECT_TRUE(SameRecord(back, expected, diff)) << w.name << "\n" << diff;
  }
}

// The comment packet of a Vorbis or Opus stream with a picture whose description would be taken
// for the title.
std::string OggWithPicture(ztest::AudioFixture fixture) {
  const auto real = ztest::FixturePath(fixture);
  // Without a sample file the result is empty, which the test reports with FixtureError.
  if (real.empty()) return {};
  const std::string file = ztest::ReadFile(real);
  const bool opus = fixture == ztest::AudioFixture::Opus;
  const std::vector<OggPageSpec> pages = SplitOggPages(file);
  size_t next = 0;
  // Opus has two header packets and Vorbis three; in both, the comments are the second packet, at
  // index 1.
  std::vector<std::string> headers = FirstOggPackets(pages, opus ? 2 : 3, next);
  const std::string body = VorbisCommentBody(
      "Other tagger", {"TITLE=Song", "ARTIST=A1", "ARTIST=A2", "RATING=1", "UNSYNCEDLYRICS=Words",
                       "METADATA_BLOCK_PICTURE=" + PictureBlockBase64("Front")});
  // A Vorbis comment packet starts with the type byte 3 and "vorbis" and ends in a framing byte of
  // 1. The Opus packet has its own signature and no framing byte.
  headers[1] = opus ? "OpusTags" + body : "\x03vorbis" + body + std::string(1, '\x01');
  return ReplaceOggHeaders(file, headers);
}

TEST(ForeignTags, OggPictureDoesNotBecomeTheTitle) {
  for (ztest::AudioFixture fixture : {ztest::AudioFixture::Vorbis, ztest::AudioFixture::Opus}) {
    const std::string bytes = OggWithPicture(fixture);
    ASSERT_FALSE(bytes.empty()) << ztest::FixtureError();
    ztest::TempDir dir;
    const char* name = fixture == ztest::AudioFixture::Opus ? "a.opus" : "a.ogg";
    ztest::WriteFile(dir / name, bytes);
    TrackTags t;
    ASSERT_TRUE(ReadFileTags(W(dir / name), t, nullptr, true)) << name << LastTagError();
    EXPECT_EQ(*t.title, u"Song") << name;
    EXPECT_EQ(*t.artist, u"A1 + A2") << name;
    EXPECT_EQ(t.comment, u"") << name;
    EXPECT_EQ(t.rating, 1) << name;
    EXPECT_EQ(t.lyrics, u"Words") << name;
    // Shows that the stream behind the replaced headers can still be read.
    EXPECT_GT(t.bitRate, 0) << name;
  }
}

}  // namespace

}  // namespace foreign_tags_test
