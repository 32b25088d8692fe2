/*
 * Checks an ID3 reader and writer against tags put together byte by byte, comparing the decoded
 * fields and the exact bytes a save leaves. Cases that just read go through LoadV2, which puts the
 * tag before some audio in a temporary file and returns the fields. Cases that write keep the
 * file, call Load, change the id3v2 or id3v1 record, call Save and read the file again; Save takes
 * no path, so Load has to come first. The legacy text cases call the decoder and the trailer
 * functions directly and share the ANSI code page setting, which they put back to 0 at the end.
 */
#include "metadata/Id3v2Tag.h"

#include <gtest/gtest.h>

#include "foundation/Localization.h"
#include "lib/icu/CodePage.h"
#include "lib/text/Utf.h"
#include "metadata/Id3Frames.h"
#include "metadata/Mp3FrameBitrate.h"
#include "metadata/TagService.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace id3v2_tag_test {

namespace {

using namespace tagtest;

struct Mp3File {
  ztest::TempDir dir;
  // Members are initialised in the order they are declared, so dir has to stand before path, which
  // is built from it.
  std::filesystem::path path = dir / "song.mp3";
  explicit Mp3File(const std::string& bytes) { ztest::WriteFile(path, bytes); }
  // Goes to the disk on each call, so it shows what the last Save left there.
  std::string Read() const { return ztest::ReadFile(path); }
};

// Returns a copy of the fields, since the file and the tag object end with the call. A failed load
// is reported with EXPECT because ASSERT cannot be used in a function that returns a value; the
// test then goes on with the fields as they are.
Id3TagFields LoadV2(const std::string& tag, bool lyrics = true) {
  Mp3File f(tag + Mp3Audio(3));
  Id3v2Tag t;
  EXPECT_TRUE(t.Load(W(f.path), lyrics)) << t.error;
  return t.id3v2;
}

TEST(Id3v2Tag, UntaggedFileGetsExactlyTheTitleFrame) {
  const std::string audio = Mp3Audio(4);
  Mp3File f(audio);
  Id3v2Tag t;
  ASSERT_TRUE(t.Load(W(f.path), true));
  EXPECT_EQ(t.tagEnd, 0u);
  EXPECT_EQ(t.audioEnd, audio.size());
  EXPECT_FALSE(t.id3v1.present);
  EXPECT_FALSE(t.id3v2.present);
  t.id3v2.present = true;
  t.id3v2.title = u"Hey";
  ASSERT_TRUE(t.Save()) << t.error;
  // One encoding byte, the two-byte mark and three characters of two bytes: 9 bytes.
  const std::string body = Bytes({1, 0xFF, 0xFE}) + Utf16Le(u"Hey");
  ASSERT_EQ(body.size(), 3u + 2 * 3);
  // The whole file is compared, so padding, a further frame or an added trailer would fail here.
  EXPECT_EQ(f.Read(), Id3Tag(Frame("TIT2", body)) + audio);
  // Save moves tagEnd along with the new tag: 10 bytes of tag header, 10 of frame header and 9 of
  // body make 29.
  EXPECT_EQ(t.tagEnd, 10u + 10 + body.size());
}

TEST(Id3v2Tag, SizeBeyondTheFileFailsToLoad) {
  // The header promises 5000 bytes of frames but a single audio frame follows, so the tag would
  // end past the end of the file.
  Mp3File f("ID3" + Bytes({3, 0, 0}) + Syncsafe(5000) + Mp3Audio(1));
  Id3v2Tag t;
  EXPECT_FALSE(t.Load(W(f.path), true));
  EXPECT_EQ(t.error, LocalizeUtf8("error.tag.id3v2_size"));
}

TEST(Id3v2Tag, FrameSizesFollowTheTagVersion) {
  // With its encoding byte the body takes 200 bytes. It has to exceed 127, because smaller sizes
  // look the same in both versions. Syncsafe, 200 is 1 * 128 + 72, stored as 00 00 01 48.
  const std::string title(199, 'x');
  const std::string v4 = Id3Tag(Frame("TIT2", Latin1Text(title), 4), 4);
  EXPECT_EQ(LoadV2(v4).title, Utf8ToWide(title));
  // The same bytes under version 3: 00 00 01 48 is read as 328, past the tag's end.
  std::string v3 = v4;
  // Byte 3 of the header is the major version. LoadV2 still expects the load to succeed: a frame
  // that does not fit is left unread and does not fail the file.
  v3[3] = 3;
  EXPECT_EQ(LoadV2(v3).title, u"");
}

TEST(Id3v2Tag, FrameReadingRules) {
  struct Case {
    const char* name;
    std::string frames;
    // A pointer to member, so one loop can check a different field for each case.
    std::u16string Id3TagFields::*field;
    std::u16string expected;
  };
  // The UTF-16 big-endian case has no mark: after the encoding byte 2 come 00 41 for "A" and 4E 2D
  // for "中". In the plain comment case the described frame stands last, so a reader that simply
  // kept the latest COMM would fail.
  const Case kCases[] = {
      {"numeric genre", Frame("TCON", Latin1Text("(17)")), &Id3TagFields::genre, u"Rock"},
      {"genre by name", Frame("TCON", Latin1Text("rock")), &Id3TagFields::genre, u"Rock"},
      {"remix refinement", Frame("TCON", Latin1Text("(RX)")), &Id3TagFields::genre, u"(RX)"},
      {"unknown genre", Frame("TCON", Latin1Text("Shoegaze")), &Id3TagFields::genre, u"Shoegaze"},
      {"utf-8 with terminator", Frame("TIT2", Utf8Text("Caf\xC3\xA9") + std::string(1, '\0')),
       &Id3TagFields::title, u"Café"},
      {"utf-16 big endian", Frame("TIT2", Bytes({2, 0, 'A', 0x4E, 0x2D})), &Id3TagFields::title,
       u"A中"},
      {"gbk legacy", Frame("TALB", Latin1Text("\xD6\xDC\xBD\xDC\xC2\xD7")), &Id3TagFields::album,
       u"周杰伦"},
      {"year cut to four", Frame("TDRC", Latin1Text("2003-05-01")), &Id3TagFields::year, u"2003"},
      {"plain comment beats described ones",
       Frame("COMM", Described("", "mine")) +
           Frame("COMM", Described("iTunSMPB", " 00000000 00000210")),
       &Id3TagFields::comment, u"mine"},
      {"described comment when alone", Frame("COMM", Described("iTunNORM", "x")),
       &Id3TagFields::comment, u"x"},
      {"first lyrics", Frame("USLT", Described("", "one")) + Frame("USLT", Described("", "two")),
       &Id3TagFields::lyrics, u"one"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(WideToUtf8(LoadV2(Id3Tag(c.frames)).*c.field), WideToUtf8(c.expected)) << c.name;

  // With the lyrics flag off, the field stays empty although the frame is there.
  const std::string lyrics = Id3Tag(Frame("USLT", Described("", "one")));
  EXPECT_EQ(LoadV2(lyrics, false).lyrics, u"");
  // The number before the slash is the track; the total after it is dropped.
  EXPECT_EQ(LoadV2(Id3Tag(Frame("TRCK", Latin1Text("3/12")))).track, 3);
}

TEST(Id3v2Tag, PopularimeterBytesToStars) {
  // A byte of 0 is no rating: the next program's rating counts.
  const int kBytes[] = {0, 1, 64, 128, 196, 255};
  const int kStars[] = {5, 1, 2, 3, 4, 5};
  for (size_t i = 0; i < std::size(kBytes); ++i) {
    // The second frame always stands for 5 stars and so shows when the first was passed over: byte
    // 0 gives 5, while 64 gives 2 and the second frame is not looked at.
    const std::string tag =
        Id3Tag(Frame("POPM", Popm("a@b", kBytes[i])) + Frame("POPM", Popm("c@d", 255)));
    EXPECT_EQ(LoadV2(tag).rating, kStars[i]) << kBytes[i];
  }
}

TEST(Id3v2Tag, OwnRatingOutvotesOtherProgramsEvenAtZero) {
  struct Case {
    const char* name;
    std::string frames;
    int stars;
  };
  // The place of the program's own frame does not matter, and its zero counts as a rating, unlike
  // a zero from another program. Without an own frame the first foreign one decides, 64 giving 2
  // stars.
  const Case kCases[] = {
      {"own after foreign", Frame("POPM", Popm("a@b", 64)) + Frame("POPM", Popm("zlvPlayer", 196)),
       4},
      {"own zero after foreign",
       Frame("POPM", Popm("a@b", 64)) + Frame("POPM", Popm("zlvPlayer", 0)), 0},
      {"foreign only", Frame("POPM", Popm("a@b", 64)) + Frame("POPM", Popm("c@d", 255)), 2},
  };
  for (const Case& c : kCases) EXPECT_EQ(LoadV2(Id3Tag(c.frames)).rating, c.stars) << c.name;
}

TEST(Id3v2Tag, Version2TagReadsLikeVersion3) {
  // Version-2 frames have a six-byte header: a three-letter id and a plain three-byte size, high
  // byte first.
  auto f2 = [](const std::string& id, const std::string& body) {
    const auto n = static_cast<int>(body.size());
    return id + Bytes({(n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF}) + body;
  };
  const std::string frames = f2("TT2", Latin1Text("Title")) + f2("TP1", Latin1Text("Artist")) +
                             f2("TAL", Latin1Text("Album")) + f2("TP2", Latin1Text("Band")) +
                             f2("TCO", Latin1Text("(17)")) + f2("TRK", Latin1Text("3/12")) +
                             f2("TYE", Latin1Text("1999")) + f2("COM", Described("", "Note")) +
                             f2("ULT", Described("", "Words")) +
                             f2("PIC", Bytes({0}) + "JPG" + Bytes({3, 0, 0xFF, 0xD8})) +
                             f2("TXX", Txxx("X", "y")) + f2("POP", Popm("a@b", 196));
  const std::string tag = "ID3" + Bytes({2, 0, 0}) + Syncsafe(frames.size()) + frames;
  const Id3TagFields v2 = LoadV2(tag);
  EXPECT_EQ(v2.title, u"Title");
  EXPECT_EQ(v2.artist, u"Artist");
  EXPECT_EQ(v2.album, u"Album");
  EXPECT_EQ(v2.albumArtist, u"Band");
  EXPECT_EQ(v2.genre, u"Rock");
  EXPECT_EQ(v2.track, 3);
  EXPECT_EQ(v2.year, u"1999");
  EXPECT_EQ(v2.comment, u"Note");
  EXPECT_EQ(v2.lyrics, u"Words");
  EXPECT_EQ(v2.rating, 4);
  const Id3FrameList list(tag);
  ASSERT_TRUE(list.Converted());
  // All twelve frames convert and keep their order, so indexes 9 and 10 below are the PIC and TXX
  // frames.
  ASSERT_EQ(list.Frames().size(), 12u);
  // The three-letter picture format becomes a mime type ended by a zero byte; the picture type,
  // description and data follow as they were.
  EXPECT_EQ(list.Frames()[9].whole,
            Frame("APIC", Bytes({0}) + "image/jpeg" + Bytes({0, 3, 0, 0xFF, 0xD8})));
  EXPECT_EQ(list.Frames()[10].whole, Frame("TXXX", Txxx("X", "y")));

  // A frame without a version-3 form refuses the write instead of being dropped.
  const std::string odd = f2("TT2", Latin1Text("T")) + f2("CRM", Bytes({1, 2, 3}));
  Mp3File f("ID3" + Bytes({2, 0, 0}) + Syncsafe(odd.size()) + odd + Mp3Audio(3));
  const std::string before = f.Read();
  Id3v2Tag t;
  // Such a tag still loads; it is the save that refuses.
  ASSERT_TRUE(t.Load(W(f.path), true));
  t.id3v2.title = u"New";
  EXPECT_FALSE(t.Save());
  EXPECT_EQ(t.error, LocalizeUtf8("error.tag.id3v22_unconvertible"));
  // The refusal must come before anything is written, so the file is still the same byte for byte.
  EXPECT_EQ(f.Read(), before);
}

TEST(Id3v2Tag, SeveralArtistsAreAllKept) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The lengths are given because the values are separated by zero bytes. The closing zero in the
  // second case must not add an empty third value, and the second byte-order mark in the third
  // must not become part of "B".
  const Case kCases[] = {
      {"latin-1", Latin1Text(std::string("A\0B", 3))},
      {"utf-8 with terminator", Utf8Text(std::string("A\0B\0", 4))},
      {"utf-16 each with a mark", Utf16Text(u"A") + Bytes({0, 0, 0xFF, 0xFE}) + Utf16Le(u"B")},
  };
  for (const Case& c : kCases) {
    const Id3TagFields v2 = LoadV2(Id3Tag(Frame("TPE1", c.body, 4) + Frame("TPE2", c.body, 4), 4));
    EXPECT_EQ(WideToUtf8(v2.artist), "A + B") << c.name;
    EXPECT_EQ(WideToUtf8(v2.albumArtist), "A + B") << c.name;
    // Titles, albums and genres of several values keep them all, joined as artists are, in
    // either version.
    for (int major : {3, 4}) {
      const Id3TagFields more =
          LoadV2(Id3Tag(Frame("TIT2", c.body, major) + Frame("TALB", c.body, major) +
                            Frame("TCON", c.body, major),
                        major));
      EXPECT_EQ(WideToUtf8(more.title), "A + B") << c.name << major;
      EXPECT_EQ(WideToUtf8(more.album), "A + B") << c.name << major;
      EXPECT_EQ(WideToUtf8(more.genre), "A + B") << c.name << major;
    }
  }
  // Each genre by its number or its name.
  EXPECT_EQ(LoadV2(Id3Tag(Frame("TCON", Latin1Text(std::string("(17)\0Pop", 8)), 4), 4)).genre,
            u"Rock + Pop");
}

TEST(Id3v2Tag, TrailerVersionsAndCodePage) {
  // The trailer takes the last 128 bytes. In version 1.1 the comment is cut short: byte 125 is
  // zero and byte 126 holds the track, here 7.
  Mp3File v11(Mp3Audio(3) + Id3v1("T", "A", 7, 17));
  Id3v2Tag t;
  ASSERT_TRUE(t.Load(W(v11.path), false));
  EXPECT_EQ(t.id3v1.track, 7);
  EXPECT_EQ(t.id3v1.genre, u"Rock");
  EXPECT_EQ(t.audioEnd, Mp3Audio(3).size());

  std::string trailer = Id3v1("T", "A", 0);
  // A comment that fills all 30 bytes from 97 on leaves no zero at byte 125. Byte 126 is then the
  // letter "c" of the comment and not a track number.
  trailer.replace(97, 30, std::string(30, 'c'));
  Mp3File v10(Mp3Audio(3) + trailer);
  // The same object loads a second file, so the track 7 of the first must be gone.
  ASSERT_TRUE(t.Load(W(v10.path), false));
  EXPECT_EQ(t.id3v1.track, 0);
  EXPECT_EQ(t.id3v1.comment, std::u16string(30, u'c'));

  // A Chinese title through code page 936 takes 6 bytes and reads back the same.
  t.id3v1.title = u"周杰伦";
  t.id3v1.genre = u"Shoegaze";
  ASSERT_TRUE(t.Save()) << t.error;
  const std::string out = v10.Read();
  // The title starts at byte 3 of the 128, which is 125 from the end. The seventh byte checks the
  // zero fill after the six bytes of text.
  EXPECT_EQ(out.substr(out.size() - 125, 7), "\xD6\xDC\xBD\xDC\xC2\xD7" + std::string(1, '\0'));
  // The last byte is the genre number, and a genre outside the list is stored as 255.
  EXPECT_EQ(static_cast<uint8_t>(out.back()), 255);
  Id3v2Tag back;
  ASSERT_TRUE(back.Load(W(v10.path), false));
  EXPECT_EQ(back.id3v1.title, u"周杰伦");
}

// Encoding 1 needs a byte-order mark on every string, the empty descriptions too; frames of older
// writers without one still read (little-endian).
TEST(Id3v2Tag, EveryUtf16StringItWritesCarriesAByteOrderMark) {
  // Filled by position. The last value, the rating, is 0 and gives no POPM, hence nine frames
  // below.
  const Id3TagFields f{true,          u"T",    u"A",      u"Al", u"AA", u"1999",
                       u"Note\nline", u"Jazz", u"La\nla", 4,     0};
  const std::string mark = Bytes({0xFF, 0xFE});
  for (int major : {3, 4}) {
    const std::string frames = BuildId3Frames(f, static_cast<uint8_t>(major));
    const std::string tag = Id3Header(static_cast<uint8_t>(major), frames.size()) + frames;
    const Id3FrameList list(tag);
    ASSERT_TRUE(list.Valid());
    ASSERT_EQ(list.Frames().size(), 9u);  // TIT2 TPE1 TALB TPE2 TYER/TDRC TRCK TCON COMM USLT
    for (const Id3Frame& frame : list.Frames()) {
      const std::string body(frame.body);
      ASSERT_EQ(body[0], '\x01') << frame.id;
      // Byte 0 is the encoding and bytes 1 to 3 the language. The empty description is the mark at
      // 4 and two zero bytes at 6, so the text starts at 8 with a mark of its own.
      if (frame.id == "COMM" || frame.id == "USLT") {
        EXPECT_EQ(body.substr(4, 4), mark + Bytes({0, 0})) << frame.id;  // the description
        EXPECT_EQ(body.substr(8, 2), mark) << frame.id;                  // the text
      } else {
        EXPECT_EQ(body.substr(1, 2), mark) << frame.id;
      }
    }
  }
  // The description has its mark but the text has none, so the text has to be read without a hint
  // of its byte order.
  const std::string old = Bytes({1}) + "eng" + mark + Bytes({0, 0}) + Utf16Le(u"Old words");
  const Id3TagFields v2 = LoadV2(Id3Tag(Frame("COMM", old) + Frame("USLT", old)));
  EXPECT_EQ(v2.comment, u"Old words");
  EXPECT_EQ(v2.lyrics, u"Old words");
}

// Legacy bytes (ID3v1, encoding 0) are GBK unless they read as European ISO-8859-1 text that GBK
// would misread.
TEST(Id3v2Tag, LegacyTextTellsLatin1FromGbk) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // Some literals are split because a hex escape takes in all hex digits after it: "\xC9" directly
  // followed by D would be one escape. These cases are the hard ones, since the second byte of a
  // GBK character can be an ASCII letter. C9 44 has to stay "ÉD" in "ÉDITH", while D5 46 is the
  // single character 誇.
  const Case kCases[] = {
      {"Caf\xE9", u"Café"},
      {"Caf\xE9s", u"Cafés"},
      {"M\xFCller", u"Müller"},
      {"MAGAZ\xCDN", u"MAGAZÍN"},
      {"Can\xE7\xE3o", u"Canção"},
      {"\xD6\xDC\xBD\xDC\xC2\xD7", u"周杰伦"},
      {"\xD6\xD0\xB9\xFAStyle", u"中国Style"},
      {"K\xB8\xE8", u"K歌"},
      {"\xEF\x4C", u"風"},
      {"\xD5\x66\xD4\x92", u"說話"},
      {"\xD5\x46\xD6\xD0", u"誇中"},
      {"\xC5\x52\xD6\xD0", u"臨中"},
      {"\xE9\x63\xD6\xD0", u"閏中"},
      {"\xC9"
       "DITH PIAF",
       u"ÉDITH PIAF"},
      {"\xDC"
       "BER",
       u"ÜBER"},
      {"\xC7"
       "A PLANE POUR MOI",
       u"ÇA PLANE POUR MOI"},
      {"\xD6"
       "KONOMIE \xC5"
       "RHUS \xCD"
       "SLAND",
       u"ÖKONOMIE ÅRHUS ÍSLAND"},
      {"L'\xC9T\xC9 INDIEN", u"L'ÉTÉ INDIEN"},
      {"\xD8RESUND \xC6ON", u"ØRESUND ÆON"},
      {"STRA\xDF"
       "E",
       u"STRAßE"},
      {"GR\xD6\xDF"
       "E",
       u"GRÖßE"},
      {"P\xC4\xC4KAUPUNKI", u"PÄÄKAUPUNKI"},
      {"Mc\xC9lan", u"McÉlan"},
      {"\xE9"
       "coute",
       u"écoute"},
      // Two accented letters starting a word that goes on in ASCII letters.
      {"\xDE\xF3r", u"Þór"},
      {"\xDE\xF3ra", u"Þóra"},
      {"\xDE\xD3RA", u"ÞÓRA"},
      {"\xD3\xF0inn", u"Óðinn"},
      {"\xD3\xD0INN", u"ÓÐINN"},
      {"\xC4\xC4NI", u"ÄÄNI"},
      // Accented words standing apart: they read as the system's code page (1252 here) does.
      {"\xDE\xFA ert", u"Þú ert"},
      {"\xC9\xE9", u"Éé"},
      // Byte 0xFF is no GBK character.
      {"A\xFF Champagne", u"Aÿ Champagne"},
      // Windows-1252's punctuation and letters.
      {"Don\x92t Stop", u"Don’t Stop"},
      {"\x8Cuvre", u"Œuvre"},
      {"\xC6r\xF8 \x96 Live", u"Ærø – Live"},
  };
  // Fixes the code page so the result does not depend on the machine. The loop uses EXPECT, so a
  // failed case does not skip the reset to 0 after it.
  zicu::SetAnsiCodePage(zicu::kCodePageWestern);
  for (const Case& c : kCases) EXPECT_EQ(DecodeLegacyField(c.bytes), c.text) << c.bytes;
  zicu::SetAnsiCodePage(0);
}

// Bytes that read as Chinese and as European words alike follow the lean: the trailer's other
// fields, else the system's ANSI code page. Bytes plainly one or the other ignore it.
TEST(Id3v2Tag, LegacyTextThatReadsBothWaysFollowsTheLean) {
  struct Case {
    std::string bytes;
    LegacyLean lean;
    int ansi;
    std::u16string text;
  };
  // The first three cases are the same two bytes. C9 E9 follows the code page under the Ansi lean,
  // giving "Éé" with the Western page and 砷 with GBK, while the Gbk lean gives 砷 even with the
  // Western page set.
  const Case kCases[] = {
      {"\xC9\xE9", LegacyLean::Ansi, zicu::kCodePageWestern, u"Éé"},
      {"\xC9\xE9", LegacyLean::Ansi, zicu::kCodePageGbk, u"砷"},
      {"\xC9\xE9", LegacyLean::Gbk, zicu::kCodePageWestern, u"砷"},
      {"\xD3\xEA", LegacyLean::Gbk, zicu::kCodePageWestern, u"雨"},
      {"\xD3\xEA", LegacyLean::Western, zicu::kCodePageGbk, u"Óê"},
      {"\xD6\xD0 Style", LegacyLean::Gbk, zicu::kCodePageWestern, u"中 Style"},
      // Plainly GBK or plainly European whatever the lean.
      {"\xD6\xDC\xBD\xDC\xC2\xD7", LegacyLean::Western, zicu::kCodePageWestern, u"周杰伦"},
      {"\xDE\xF3r", LegacyLean::Gbk, zicu::kCodePageGbk, u"Þór"},
      {"Don\x92t Stop", LegacyLean::Gbk, zicu::kCodePageGbk, u"Don’t Stop"},
  };
  for (const Case& c : kCases) {
    // Set anew for each case, because the cases differ in their code page.
    zicu::SetAnsiCodePage(c.ansi);
    EXPECT_EQ(WideToUtf8(DecodeLegacyField(c.bytes, c.lean)), WideToUtf8(c.text)) << c.bytes;
  }
  zicu::SetAnsiCodePage(0);
}

// ID3v1 trailers read as they were written, each field in its own code page: ISO-8859-1 where the
// text fits it (accented capitals starting a word included), GBK where it does not; the program's
// own trailer is byte for byte the one given, and reads back the same.
TEST(Id3v2Tag, Id3v1FieldsReadAsWrittenEachInItsOwnCodePage) {
  struct Case {
    std::u16string title, artist, album, comment;
    std::string titleBytes, artistBytes, albumBytes, commentBytes;
  };
  // A field takes one code page as a whole. In "Café 周" the Chinese character does not fit
  // Latin-1, so the é is stored in GBK too, as A8 A6, while a plain "Café" ends in E9. In the last
  // two cases the title reads both ways and the artist settles it: 周杰伦 pulls it to GBK, "Édith
  // Piaf" to Latin-1.
  const Case kCases[] = {
      {u"Über", u"Édith Piaf", u"Ça plane pour moi", u"Ökonomie",
       "\xDC"
       "ber",
       "\xC9"
       "dith Piaf",
       "\xC7"
       "a plane pour moi",
       "\xD6"
       "konomie"},
      {u"Århus", u"Ísland", u"L'Été indien", u"Éléphant",
       "\xC5"
       "rhus",
       "\xCD"
       "sland",
       "L'\xC9t\xE9 indien", "\xC9l\xE9phant"},
      {u"Café", u"Кино", u"Ångström", u"", "Caf\xE9", "\xA7\xAC\xA7\xDA\xA7\xDF\xA7\xE0",
       "\xC5ngstr\xF6m", ""},
      {u"Café", u"周杰伦", u"Über alles", u"Canção", "Caf\xE9", "\xD6\xDC\xBD\xDC\xC2\xD7",
       "\xDC"
       "ber alles",
       "Can\xE7\xE3o"},
      {u"說話", u"许巍", u"K歌", u"中国Style", "\xD5\x66\xD4\x92", "\xD0\xED\xCE\xA1", "K\xB8\xE8",
       "\xD6\xD0\xB9\xFAStyle"},
      {u"ÉDITH PIAF", u"ÜBER", u"ÇA PLANE POUR MOI", u"STRAßE",
       "\xC9"
       "DITH PIAF",
       "\xDC"
       "BER",
       "\xC7"
       "A PLANE POUR MOI",
       "STRA\xDF"
       "E"},
      {u"PÄÄKAUPUNKI", u"McÉlan", u"說話", u"écoute", "P\xC4\xC4KAUPUNKI", "Mc\xC9lan",
       "\xD5\x66\xD4\x92",
       "\xE9"
       "coute"},
      {u"Café 周", u"MÜLLER", u"über 中国", u"Straße", "Caf\xA8\xA6 \xD6\xDC", "M\xDCLLER",
       "\xA8\xB9"
       "ber \xD6\xD0\xB9\xFA",
       "Stra\xDF"
       "e"},
      {u"Þór", u"Óðinn", u"ÄÄNI", u"Þú ert", "\xDE\xF3r", "\xD3\xF0inn", "\xC4\xC4NI",
       "\xDE\xFA ert"},
      {u"Þóra", u"ÞÓRA", u"ÓÐINN", u"Éé", "\xDE\xF3ra", "\xDE\xD3RA", "\xD3\xD0INN", "\xC9\xE9"},
      // Windows-1252 for a whole field that needs its punctuation, never GBK for a part of it.
      {u"Aÿ Champagne", u"Don’t Stop", u"Œuvre", u"Ærø – Live", "A\xFF Champagne", "Don\x92t Stop",
       "\x8Cuvre", "\xC6r\xF8 \x96 Live"},
      // A field that reads both ways goes with the trailer's plain fields.
      {u"雨", u"周杰伦", u"", u"", "\xD3\xEA", "\xD6\xDC\xBD\xDC\xC2\xD7", "", ""},
      {u"Éé", u"Édith Piaf", u"", u"", "\xC9\xE9",
       "\xC9"
       "dith Piaf",
       "", ""},
  };
  zicu::SetAnsiCodePage(zicu::kCodePageWestern);
  for (const Case& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.title + u" / " + c.artist + u" / " + c.album));
    // Starting from zeros gives the fill after each text, the empty year, and the zero at byte 125
    // that makes byte 126 a track number. Title, artist, album and comment start at 3, 33, 63 and
    // 97. No text may be longer than its field, because replace would run into the next one.
    std::string trailer(128, '\0');
    trailer.replace(0, 3, "TAG");
    trailer.replace(3, c.titleBytes.size(), c.titleBytes);
    trailer.replace(33, c.artistBytes.size(), c.artistBytes);
    trailer.replace(63, c.albumBytes.size(), c.albumBytes);
    trailer.replace(97, c.commentBytes.size(), c.commentBytes);
    trailer[126] = 3;
    // No genre is set in the record below, and that is written as 255.
    trailer[127] = static_cast<char>(255);
    Id3TagFields written;
    written.title = c.title;
    written.artist = c.artist;
    written.album = c.album;
    written.comment = c.comment;
    written.track = 3;
    // No code page is passed in, so the builder has to choose one for each field from its text.
    const std::string built = BuildId3v1(written);
    EXPECT_EQ(built, trailer);
    // The trailer as given and the program's own read the same.
    for (const std::string_view bytes : {std::string_view(trailer), std::string_view(built)}) {
      // A fresh record for each pass, so nothing parsed from the first trailer can hide a field
      // missed in the second.
      Id3TagFields read;
      ParseId3v1(bytes, read);
      EXPECT_EQ(read.title, c.title);
      EXPECT_EQ(read.artist, c.artist);
      EXPECT_EQ(read.album, c.album);
      EXPECT_EQ(read.comment, c.comment);
    }
  }
  zicu::SetAnsiCodePage(0);
}

TEST(Id3v2Tag, WrittenFramesReadBackAndGenresUseTheList) {
  Mp3File f(Mp3Audio(3));
  Id3v2Tag t;
  ASSERT_TRUE(t.Load(W(f.path), true));
  // The values are chosen to be changed on the way out: the year "19995" is cut to 1999, and
  // "rock" becomes "(17)Rock" in the frame and 17 in the trailer. The 3 stars are written as byte
  // 128.
  t.id3v2 = {true, u"T", u"A", u"Al", u"", u"19995", u"Note", u"rock", u"La la", 4, 3};
  // Copies the present flag as well, so the save also adds a trailer to a file that had none.
  t.id3v1 = t.id3v2;
  ASSERT_TRUE(t.Save()) << t.error;
  const std::string out = f.Read();
  EXPECT_NE(out.find(Frame("TCON", Utf16Text(u"(17)Rock"))), std::string::npos);
  EXPECT_NE(out.find(Frame("TYER", Utf16Text(u"1999"))), std::string::npos);
  EXPECT_NE(out.find(Frame("POPM", Popm("zlvPlayer", 128))), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(out.back()), 17);
  Id3v2Tag back;
  ASSERT_TRUE(back.Load(W(f.path), true));
  EXPECT_EQ(back.id3v2.comment, u"Note");
  EXPECT_EQ(back.id3v2.lyrics, u"La la");
  EXPECT_EQ(back.id3v2.genre, u"Rock");
  EXPECT_EQ(back.id3v2.track, 4);
  EXPECT_EQ(back.id3v2.rating, 3);

  back.id3v2.genre = u"Shoegaze";
  back.id3v2.rating = 0;
  // The two records are saved separately; changing the genre in one does not change the other.
  back.id3v1.genre = u"Shoegaze";
  ASSERT_TRUE(back.Save());
  const std::string again = f.Read();
  EXPECT_NE(again.find(Frame("TCON", Utf16Text(u"Shoegaze"))), std::string::npos);
  // Rating 0 removes the program's own frame when no other program's rating is left for it to
  // outvote.
  EXPECT_EQ(again.find("POPM"), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(again.back()), 255);
}

// The frames an edit must carry over untouched.
std::string ForeignFrames(int major) {
  // One of each kind that could get lost: a picture, a described comment, another program's
  // rating, and an id that no field stands for. TPE2 is a field of the record but is not edited,
  // so it must keep its Latin-1 bytes. The picture ends in FF 00, a pair that must not be
  // shortened as if the tag were unsynchronised.
  return Frame("APIC", Bytes({0}) + "image/png" + Bytes({0, 3, 0, 0x89, 'P', 'N', 'G', 0xFF, 0}),
               major) +
         Frame("TXXX", Txxx("MusicBrainz Album Id", "abc"), major) +
         Frame("TPE2", Latin1Text("Band"), major) +
         Frame("COMM", Described("iTunSMPB", " 00000000 00000210 000007E4"), major) +
         Frame("POPM", Popm("other@example.org", 196), major) +
         Frame("XYZW", Bytes({1, 2, 3, 4, 5}), major);
}

TEST(Id3v2Tag, TitleEditKeepsEveryForeignFrameAndTheVersion) {
  for (int major : {3, 4}) {
    const std::string foreign = ForeignFrames(major);
    const std::string tag =
        Id3Tag(Frame("TIT2", Latin1Text("Old"), major) + foreign +
                   Frame(major == 4 ? "TDRC" : "TYER", Latin1Text("2001"), major) +
                   Frame("COMM", Described("", "plain"), major),
               major);
    const std::string audio = Mp3Audio(3);
    Mp3File f(tag + audio);
    TrackTags t;
    ASSERT_TRUE(ReadFileTags(W(f.path), t, nullptr, true));
    EXPECT_EQ(*t.title, u"Old");
    EXPECT_EQ(t.comment, u"plain");
    EXPECT_EQ(t.rating, 4);  // the other program's rating
    AssignSharedText(t.title, u"New");
    t.rating = 2;
    ASSERT_TRUE(WriteFileTags(W(f.path), t, nullptr)) << LastTagError();

    const std::string out = f.Read();
    // The fourth byte is the major version: a version-4 tag stays version 4.
    ASSERT_EQ(out.substr(0, 4), "ID3" + Bytes({major}));
    const Id3FrameList list(out);
    ASSERT_TRUE(list.Valid());
    // Collects the foreign frames in the order they now stand, so comparing with the original
    // string checks their bytes and their order at once.
    std::string kept;
    int own = 0;
    for (const Id3Frame& fr : list.Frames()) {
      // The 2 stars are written as byte 64 in a frame of the program's own, beside the foreign
      // POPM of 196.
      if (fr.id == "POPM" && fr.body == Popm("zlvPlayer", 64)) ++own;
      if (foreign.find(fr.whole) != std::string::npos) kept += fr.whole;
      // The year must stay in the frame of its version, TYER for 3 and TDRC for 4, with no second
      // one under the other id.
      EXPECT_NE(fr.id, major == 4 ? "TYER" : "TDRC");
    }
    EXPECT_EQ(kept, foreign) << major;
    EXPECT_EQ(own, 1);
    // No trailer is added to a file that had none.
    EXPECT_EQ(out.substr(out.size() - audio.size()), audio);
    TrackTags back;
    ASSERT_TRUE(ReadFileTags(W(f.path), back, nullptr, true));
    EXPECT_EQ(*back.title, u"New");
    EXPECT_EQ(*back.year, u"2001");
    EXPECT_EQ(back.comment, u"plain");
    EXPECT_EQ(back.rating, 2);
  }
}

TEST(Id3v2Tag, UnsynchronisedTagsReadAndAreWrittenPlain) {
  // Version 3: the whole tag is unsynchronised (FF E0 stored as FF 00 E0).
  const std::string apic = Frame("APIC", Bytes({0, 'x', 0, 3, 0, 0xFF, 0xE0, 0x01}));
  // The frames are built before the extra zero bytes go in, so the APIC size says 8 although nine
  // bytes get stored. A reader must undo the unsynchronisation before it walks the frames.
  std::string stored = Frame("TIT2", Latin1Text("Sync")) + apic;
  std::string unsynced;
  // Puts a zero after every FF, in frame headers too if one were there.
  for (size_t i = 0; i < stored.size(); ++i) {
    unsynced.push_back(stored[i]);
    if (static_cast<uint8_t>(stored[i]) == 0xFF) unsynced.push_back('\0');
  }
  // The flag 0x80 in the tag header marks the whole tag as unsynchronised.
  const std::string v3 = Id3Tag(unsynced, 3, 0x80);
  // Version 4: the frame carries its own flag and syncsafe size of the stored bytes.
  const std::string body4 = Bytes({0, 'x', 0, 3, 0, 0xFF, 0, 0xE0, 0x01});
  // Here the size is that of the nine stored bytes, so the frames are split first and each body is
  // restored afterwards. The frame's own flag is 0x02.
  const std::string v4 =
      Id3Tag(Frame("TIT2", Latin1Text("Sync"), 4) + Frame("APIC", body4, 4, 0x02), 4, 0x80);
  for (const std::string& tag : {v3, v4}) {
    Mp3File f(tag + Mp3Audio(3));
    Id3v2Tag t;
    ASSERT_TRUE(t.Load(W(f.path), false));
    EXPECT_EQ(t.id3v2.title, u"Sync");
    t.id3v2.title = u"Plain";
    ASSERT_TRUE(t.Save()) << t.error;
    const std::string out = f.Read();
    EXPECT_EQ(out[5], 0) << "no unsynchronisation written";
    const Id3FrameList list(out);
    ASSERT_EQ(list.Frames().size(), 2u);
    // Both versions must end in the same plain body, without the extra zero, although just the
    // title was edited.
    EXPECT_EQ(list.Frames()[1].body, Bytes({0, 'x', 0, 3, 0, 0xFF, 0xE0, 0x01}));
    // A flag left standing would make the next reader take zeros out of a body that holds no extra
    // ones.
    EXPECT_EQ(list.Frames()[1].formatFlags, 0);
  }
}

// Flag 0x40 announces the extended header, and the title can be read only if the right number of
// bytes is skipped: 6 in version 4 and 4 + 6 = 10 in version 3. Taking the version-3 rule for
// version 4 would land four bytes into the TIT2 frame, just behind its id.
TEST(Id3v2Tag, ExtendedHeaderSizesByVersion) {
  // Version 4: syncsafe size counting itself (6 bytes: size, flag count, flags).
  const std::string v4 = "ID3" + Bytes({4, 0, 0x40}) + Syncsafe(6 + 10 + 5) + Syncsafe(6) +
                         Bytes({1, 0}) + Frame("TIT2", Latin1Text("Ext4"), 4);
  EXPECT_EQ(LoadV2(v4).title, u"Ext4");
  // Version 3: plain size without its own four bytes.
  const std::string v3 = "ID3" + Bytes({3, 0, 0x40}) + Syncsafe(10 + 10 + 5) + Be32(6) +
                         Bytes({0, 0, 0, 0, 0, 0}) + Frame("TIT2", Latin1Text("Ext3"));
  EXPECT_EQ(LoadV2(v3).title, u"Ext3");
}

TEST(Id3v2Tag, ReplayGainReplacesOnlyItsFrames) {
  for (int major : {3, 4}) {
    const std::string keep = Frame("TIT2", Latin1Text("T"), major) +
                             Frame("TXXX", Txxx("OTHER", "1"), major) +
                             Frame("APIC", Bytes({0, 'x', 0, 3, 0, 7}), major);
    // Old gain frames stand on both sides of the frames to keep, one with its name in lower case.
    // Both must go, the album peak too, although the new values hold just a track gain.
    const std::string tag =
        Id3Tag(Frame("TXXX", Txxx("replaygain_track_gain", "+1.00 dB"), major) + keep +
                   Frame("TXXX", Txxx("REPLAYGAIN_ALBUM_PEAK", "0.5"), major),
               major);
    const std::string audio = Mp3Audio(3);
    const std::string trailer = Id3v1("T", "A", 1);
    Mp3File f(tag + audio + trailer);
    ReplayGainTagValues v;
    v.hasTrackGain = true;
    v.trackGainDb = -6.5f;
    ASSERT_EQ(WriteFileReplayGain(W(f.path), v, nullptr), kReplayGainWritten) << LastTagError();
    // The new frame goes behind the kept ones, with its name in capitals and the gain with two
    // decimals: -6.5 becomes "-6.50 dB".
    const std::string expected =
        Id3Tag(keep + Frame("TXXX", Txxx("REPLAYGAIN_TRACK_GAIN", "-6.50 dB"), major), major);
    EXPECT_EQ(f.Read(), expected + audio + trailer) << major;
  }
}

TEST(Id3v2Tag, FirstLayerThreeFrameGivesTheBitRate) {
  struct Case {
    std::string bytes;
    int kbps;
  };
  // The upper half of the third byte is the bit rate index. Index 9 gives 128 in the first case
  // and 80 in the second, whose second byte names a lower MPEG version. In the third case the
  // search goes on past the refused header and takes index 5, 64, from the next one.
  const Case kCases[] = {
      {Bytes({0xFF, 0xFB, 0x90, 0x00}), 128},
      {Bytes({0xFF, 0xF3, 0x90, 0x00}), 80},
      {Bytes({0xFF, 0xEB, 0x90, 0x00, 0xFF, 0xFB, 0x50, 0x00}), 64},  // reserved version skipped
      {Bytes({0xFF, 0xFD, 0x90, 0x00}), 0},                           // layer II
      {Bytes({0xFF, 0xFB, 0xF0, 0x00}), 0},                           // bad index
  };
  for (const Case& c : kCases) {
    // The seven zero bytes behind the tag mean that the frame has to be searched for. No complete
    // audio frame follows the header, so the result has to come from its four bytes alone.
    Mp3File f(Id3Tag(Frame("TIT2", Latin1Text("x"))) + std::string(7, '\0') + c.bytes +
              std::string(8, '\0'));
    // Both functions must agree, also on 0 when no usable frame is found.
    EXPECT_EQ(ReadMp3FrameBitrate(W(f.path)), c.kbps);
    EXPECT_EQ(Mp3BitrateOf(W(f.path)), c.kbps);
  }
}

}  // namespace

}  // namespace id3v2_tag_test
