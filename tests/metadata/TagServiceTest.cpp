/*
 * Checks the tag service's entry points over plain files, CD tracks, network URLs and members of
 * ZIP archives. TaggedMp3 and TaggedFlac build small inputs in memory, and Writers gives the tag,
 * rating and ReplayGain rewrites one callable shape, so the same checks run over all three. Tests
 * compare results, file bytes and the number of directory entries, which exposes leftover
 * temporaries. Some hook the file layer with ScopedFaultInjector, whose callback returns 0 to let
 * an operation go on or an errno value to fail it. LastTagError belongs to the latest call, so it
 * is read before the next one.
 */
#include "metadata/TagService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/FlacTags.h"
#include "platform/fs/FaultInjector.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace tag_service_test {

namespace fs = std::filesystem;

namespace {

using namespace tagtest;

// Counts the direct entries only, without descending; a subdirectory counts as one. A test that
// wrote one file expects 1, so a temporary left beside it shows up as 2.
size_t EntriesIn(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The ID3v2 tag has a title but no artist or track number, while the ID3v1 trailer has all three
// with a different title. A reader's result therefore shows which of the two tags a field came
// from.
std::string TaggedMp3() {
  return Id3Tag(Frame("TIT2", Latin1Text("Title")) + Frame("APIC", Bytes({0, 'x', 0, 3, 0, 9}))) +
         Mp3Audio(6) + Id3v1("V1 title", "V1 artist", 5);
}

// The number in each pair is the FLAC block type: 0 stream info, 4 Vorbis comment, 1 padding. The
// comment block is at index 1, which the ZIP test relies on when it splits the rewritten file.
std::string TaggedFlac() {
  return FlacFile({{0, StreamInfoBody()},
                   {4, VorbisCommentBody("v", {"TITLE=T", "ALBUM=A", "ARTIST=X"})},
                   {1, std::string(32, '\0')}},
                  FlacAudio());
}

// The writers that rewrite a file: its tags, its rating and its ReplayGain values; each true
// when it wrote.
struct Writer {
  const char* name;
  std::function<bool(const std::u16string&)> write;
};

// The lambdas hold t and v by reference, so both must outlive the returned vector. They pass no
// error string, which leaves LastTagError as the way to learn the reason. The rating written is
// fixed at 3.
std::vector<Writer> Writers(const TrackTags& t, const ReplayGainTagValues& v) {
  return {
      {"tags", [&t](const std::u16string& p) { return WriteFileTags(p, t, nullptr); }},
      {"rating", [](const std::u16string& p) { return WriteFileRating(p, 3, nullptr); }},
      {"replaygain",
       [&v](const std::u16string& p) {
         // A skipped write counts as false here, just like a failed one.
         return WriteFileReplayGain(p, v, nullptr) == kReplayGainWritten;
       }},
  };
}

TEST(TagService, CdTracksAndRefusedLocations) {
  TrackTags t;
  ASSERT_TRUE(ReadFileTags(u"cd-audio://E/Track 03", t, nullptr, false));
  EXPECT_EQ(t.trackNumber, 3);
  EXPECT_EQ(*t.title, u"Track 03");
  // The same t still holds track 3 and its title from the read above, so the zero and the empty
  // title show that a successful read resets old values.
  ASSERT_TRUE(ReadFileTags(u"cd-disc://not a disc", t, nullptr, false));
  EXPECT_EQ(t.trackNumber, 0);
  EXPECT_EQ(*t.title, u"");

  ztest::TempDir dir;
  const fs::path text = dir / "readme.txt";
  ztest::WriteFile(text, "not audio");
  // The missing file also has an unsupported extension, yet the error expected for it is the
  // missing file, not the format.
  const std::string missing = (dir / "gone.txt").string();
  struct Case {
    std::u16string path;
    std::string error;
  };
  const Case kCases[] = {
      {u"", LocalizeUtf8("error.tag.path_empty")},
      {u"http://127.0.0.1:9/a.mp3", LocalizeUtf8("error.tag.network_stream")},
      {Utf8ToWide(text.string()), LocalizeUtf8("error.tag.format_unsupported")},
      {Utf8ToWide(missing), LocalizeUtf8("error.decode.file_missing", {missing})},
  };
  for (const Case& c : kCases) {
    std::string error;
    EXPECT_FALSE(ReadFileTags(c.path, t, &error, false)) << WideToUtf8(c.path);
    EXPECT_EQ(error, c.error);
    // The reason must be the same through the out parameter and through LastTagError.
    EXPECT_EQ(LastTagError(), c.error);
  }
  std::string error;
  EXPECT_FALSE(WriteFileTags(u"cd-audio://E/Track 03", t, &error));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.audio_cd"));
}

// A file whose content is not what its writer handles is refused with the reason and left as it
// was: no tag goes in front of a FLAC stream, an empty file or other bytes named .mp3.
TEST(TagService, ContentTheWriterDoesNotHandleIsRefusedAndKept) {
  std::string noise;
  // Repeatable pseudo-noise: i = 1 gives 7919 & 0xFF = 239. Without the i / 13 term the bytes
  // would repeat every 256; the term shifts the pattern by one every 13 bytes.
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919 + i / 13) & 0xFF));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The tag-only case shows that a well-formed ID3 tag is not enough: without MPEG audio behind it
  // the file is refused like noise.
  const Case kCases[] = {
      {"empty.mp3", "", "error.tag.content_not_mpeg"},
      {"noise.mp3", noise, "error.tag.content_not_mpeg"},
      {"tag-only.mp3", Id3Tag(Frame("TIT2", Latin1Text("T"))), "error.tag.content_not_mpeg"},
      {"empty.flac", "", "error.tag.content_not_flac"},
      {"noise.flac", noise, "error.tag.content_not_flac"},
  };
  TrackTags t;
  AssignSharedText(t.title, u"New");
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  v.trackGainDb = -3.0f;
  for (const Case& c : kCases) {
    for (const Writer& w : Writers(t, v)) {
      // A fresh directory for each writer keeps one writer's damage or leftovers from reaching the
      // next check, and makes the expected entry count exactly 1.
      ztest::TempDir dir;
      const fs::path file = dir / c.name;
      ztest::WriteFile(file, c.bytes);
      EXPECT_FALSE(w.write(W(file))) << c.name << " " << w.name;
      EXPECT_EQ(LastTagError(), LocalizeUtf8(c.error)) << c.name << " " << w.name;
      EXPECT_EQ(ztest::ReadFile(file), c.bytes) << c.name << " " << w.name;
      EXPECT_EQ(EntriesIn(dir.Path()), 1u) << c.name << " " << w.name;
    }
  }
}

// A file with an audio name that holds MP3 or FLAC is tagged as what it holds: every writer
// writes it, the reader reads it back, and an MP3's bit rate comes from its frames.
TEST(TagService, WhereTheNameLiesTheContentDecidesTheTagFormat) {
  // The format is what TagFormatOf must answer from the content. The bit rate is 128 for the built
  // MP3 and 0 for the built FLAC, before and after the writes.
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string format;
    int32_t bitRate;
  };
  // The table also holds a.mp3 and a.flac, whose names tell the truth, so both kinds of file go
  // through the same expectations.
  const Case kCases[] = {
      {"mp3.flac", TaggedMp3(), u".mp3", 128}, {"flac.mp3", TaggedFlac(), u".flac", 0},
      {"a.mp3", TaggedMp3(), u".mp3", 128},    {"a.flac", TaggedFlac(), u".flac", 0},
      {"mp3.m4a", TaggedMp3(), u".mp3", 128},  {"mp3.wav", TaggedMp3(), u".mp3", 128},
      {"flac.ogg", TaggedFlac(), u".flac", 0}, {"flac.m4a", TaggedFlac(), u".flac", 0},
      {"flac.wav", TaggedFlac(), u".flac", 0},
  };
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  v.trackGainDb = -3.0f;
  for (const Case& c : kCases) {
    ztest::TempDir dir;
    const std::u16string path = W(dir / c.name);
    ztest::WriteFile(dir / c.name, c.bytes);
    EXPECT_EQ(TagFormatOf(path), c.format) << c.name;
    EXPECT_EQ(TagSupportLevel(path), kTagsReadWrite) << c.name;
    TrackTags t;
    ASSERT_TRUE(ReadFileTags(path, t, nullptr, true)) << c.name << " " << LastTagError();
    EXPECT_EQ(t.bitRate, c.bitRate) << c.name;
    AssignSharedText(t.title, u"New");
    AssignSharedText(t.artist, u"Artist");
    // The three writers run one after another on the same file. The final read must find the
    // title, artist and rating together, so a later rewrite may not drop what an earlier one
    // stored.
    EXPECT_TRUE(WriteFileTags(path, t, nullptr)) << c.name << " " << LastTagError();
    EXPECT_TRUE(WriteFileRating(path, 3, nullptr)) << c.name << " " << LastTagError();
    EXPECT_EQ(WriteFileReplayGain(path, v, nullptr), kReplayGainWritten)
        << c.name << " " << LastTagError();
    // Asked again after the rewrites: a tag of the wrong kind put into the file could change what
    // its content is taken for.
    EXPECT_EQ(TagFormatOf(path), c.format) << c.name;
    TrackTags back;
    ASSERT_TRUE(ReadFileTags(path, back, nullptr, true)) << c.name << " " << LastTagError();
    EXPECT_EQ(*back.title, u"New") << c.name;
    EXPECT_EQ(*back.artist, u"Artist") << c.name;
    EXPECT_EQ(back.rating, 3) << c.name;
    EXPECT_EQ(back.bitRate, c.bitRate) << c.name;
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << c.name;
  }
}

TEST(TagService, Mp3MergesBothTagVersions) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", TaggedMp3());
  TrackTags t;
  ASSERT_TRUE(ReadFileTags(W(dir / "a.mp3"), t, nullptr, false));
  // The ID3v2 title wins over "V1 title". Artist and track number are absent from the ID3v2 tag
  // and are filled in from the trailer.
  EXPECT_EQ(*t.title, u"Title");
  EXPECT_EQ(*t.artist, u"V1 artist");
  EXPECT_EQ(t.trackNumber, 5);
  EXPECT_EQ(t.bitRate, 128);
  EXPECT_EQ(*t.albumArtist, u"");
}

TEST(TagService, FlacTopUpFromFFmpegAndUntaggedFlac) {
  // The stream info and audio come from a real file because FFmpeg has to open the result too, not
  // just the program's own FLAC reader.
  const auto real = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(real.empty()) << ztest::FixtureError();
  std::vector<FlacBlockSpec> blocks;
  std::string audio;
  ASSERT_TRUE(SplitFlac(ztest::ReadFile(real), blocks, audio));
  ztest::TempDir dir;
  // The own reader takes the first comment block; FFmpeg sees the second one as well.
  ztest::WriteFile(dir / "t.flac",
                   FlacFile({blocks[0],
                             {4, VorbisCommentBody("v", {"TITLE=Only title"})},
                             {4, VorbisCommentBody("v", {"ALBUM=From FFmpeg", "ARTIST=X"})}},
                            audio));
  TrackTags t;
  ASSERT_TRUE(ReadFileTags(W(dir / "t.flac"), t, nullptr, false));
  EXPECT_EQ(*t.title, u"Only title");
  EXPECT_EQ(*t.album, u"From FFmpeg");
  EXPECT_EQ(*t.artist, u"X");
  EXPECT_EQ(t.bitRate, 0);

  ztest::WriteFile(dir / "bare.flac", FlacFile({blocks[0]}, audio));
  std::string error;
  // With no comment block there is nothing to report, so the read is false, yet the error stays
  // empty because nothing went wrong.
  EXPECT_FALSE(ReadFileTags(W(dir / "bare.flac"), t, &error, false));
  EXPECT_EQ(error, "");
}

// A file fresh from an encoder carries no tag text: ReadFileTags says so by false without a
// reason, ReadFileTagsOrNone (those who show or edit tags) by true with empty fields; a file
// that cannot be read is false with its reason in both.
TEST(TagService, AFileWithoutTagsReadsAsNoneAndAFailedReadAsAFailure) {
  ztest::TempDir dir;
  const fs::path wav = dir / "tone.wav";
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=0.5 " + ztest::Quoted(wav)));
  // By the flac tool (a comment block with its vendor only), by ffmpeg (an encoder entry), and
  // with no comment block at all.
  std::string out;
  ASSERT_EQ(ztest::RunCommand("flac -s -f -o " + ztest::Quoted(dir / "flac-tool.flac") + " " +
                                  ztest::Quoted(wav) + " 2>&1",
                              out),
            0)
      << "the flac package is needed: " << out;
  ASSERT_TRUE(ztest::RunFfmpeg("-i " + ztest::Quoted(wav) + " -map_metadata -1 " +
                               ztest::Quoted(dir / "ffmpeg.flac")));
  std::vector<FlacBlockSpec> blocks;
  std::string audio;
  ASSERT_TRUE(SplitFlac(ztest::ReadFile(dir / "flac-tool.flac"), blocks, audio));
  // Only the stream info block is kept, which FLAC requires as the first block; the audio is
  // unchanged, so the file stays playable without tags.
  ztest::WriteFile(dir / "no-comment.flac", FlacFile({blocks[0]}, audio));
  ztest::WriteFile(dir / "damaged.flac", "not a flac file at all, nor any other audio");
  struct Case {
    const char* name;
    // Also tells whether the error must be empty, in both functions.
    bool read;  // ReadFileTagsOrNone
  };
  const Case kCases[] = {{"flac-tool.flac", true},
                         {"ffmpeg.flac", true},
                         {"no-comment.flac", true},
                         {"damaged.flac", false},
                         {"gone.flac", false}};
  for (const Case& c : kCases) {
    const std::u16string path = W(dir / c.name);
    TrackTags t;
    std::string error;
    // False in all five cases, so the return value alone cannot tell an untagged file from an
    // unreadable one; the error text does.
    EXPECT_FALSE(ReadFileTags(path, t, &error, true)) << c.name;
    EXPECT_EQ(error.empty(), c.read) << c.name << ": " << error;
    error.clear();
    // The old title must be gone afterwards even where the read fails, so a caller does not show
    // the previous track's text.
    AssignSharedText(t.title, u"stale");
    EXPECT_EQ(ReadFileTagsOrNone(path, t, &error, true), c.read) << c.name;
    EXPECT_EQ(error.empty(), c.read) << c.name << ": " << error;
    EXPECT_EQ(LastTagError(), error) << c.name;
    EXPECT_EQ(*t.title, u"") << c.name;
    EXPECT_EQ(*t.artist, u"") << c.name;
    EXPECT_EQ(*t.album, u"") << c.name;
  }
}

TEST(TagService, RatingsAreClampedAndZeroRemoves) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", TaggedMp3());
  ztest::WriteFile(dir / "a.flac", TaggedFlac());
  for (const char* name : {"a.mp3", "a.flac"}) {
    const std::u16string path = W(dir / name);
    TrackTags t;
    // 7 is clamped to 5, and -2 below to 0, which reads back as no rating. The title is checked at
    // the end of the pass because changing a rating must leave the other tags alone.
    ASSERT_TRUE(WriteFileRating(path, 7, nullptr)) << LastTagError();
    ASSERT_TRUE(ReadFileTags(path, t, nullptr, false));
    EXPECT_EQ(t.rating, 5) << name;
    ASSERT_TRUE(WriteFileRating(path, -2, nullptr));
    ASSERT_TRUE(ReadFileTags(path, t, nullptr, false));
    EXPECT_EQ(t.rating, 0) << name;
    EXPECT_EQ(*t.title, std::string(name) == "a.mp3" ? u"Title" : u"T");
  }
  std::string error;
  // a.wav was never created, and the refusal still names the unsupported rating rather than a
  // missing file.
  EXPECT_FALSE(WriteFileRating(W(dir / "a.wav"), 3, &error));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.rating_unsupported"));
}

TEST(TagService, SupportLevelsAndSkippedReplayGain) {
  ztest::TempDir dir;
  const std::u16string zipFlac = ZipAudio::MakeZipAudioUrl(W(dir / "a.zip"), u"d/x.flac");
  const std::u16string zipOgg = ZipAudio::MakeZipAudioUrl(W(dir / "a.zip"), u"x.ogg");
  struct Case {
    std::u16string path;
    int level;
  };
  // None of these files is created, so the name alone has to give the level. X.MP3 shows that the
  // extension's case does not matter, and the archive member gets the level of its inner name.
  const Case kCases[] = {
      {u"cd-audio://E/Track 01", kTagsReadOnly},
      {zipFlac, kTagsReadWrite},
      {u"/m/x.ogg", kTagsReadOnly},
      {u"/m/x.mp4", kTagsNone},
      {u"http://127.0.0.1:9/x.mp3", kTagsNone},
      {u"/m/X.MP3", kTagsReadWrite},
      {u"/m/x.txt", kTagsNone},
  };
  for (const Case& c : kCases) EXPECT_EQ(TagSupportLevel(c.path), c.level) << WideToUtf8(c.path);

  ReplayGainTagValues v;
  v.hasTrackGain = true;
  for (const std::u16string& path :
       {std::u16string(u"/m/x.wav"), std::u16string(u"cd-audio://E/Track 01"), zipOgg,
        std::u16string(u"http://127.0.0.1:9/x.mp3")}) {
    // A skip is not an error: the caller's string must keep its old text, and LastTagError must be
    // empty rather than hold a reason from an earlier call.
    std::string error = "untouched";
    EXPECT_EQ(WriteFileReplayGain(path, v, &error), kReplayGainSkipped) << WideToUtf8(path);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(LastTagError(), "");
  }
}

TEST(TagService, ZipMembersAreRewrittenThroughAPrivateTemporary) {
  ztest::TempDir dir;
  ztest::TempDir tmp;
  // Sends temporaries to a directory of the test's own, where any leftover can be counted.
  ztest::ScopedEnv env("TMPDIR", tmp.Str().c_str());
  const fs::path archive = dir / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(
      archive.string(),
      {{"cd/a.flac", TaggedFlac()}, {"cd/b.wma", "x"}, {"cd/c.mp3", TaggedMp3(), true}}));

  TrackTags t;
  AssignSharedText(t.title, u"Zipped");
  std::string error;
  EXPECT_FALSE(WriteFileTags(ZipAudio::MakeZipAudioUrl(W(archive), u"cd/b.wma"), t, &error));
  EXPECT_EQ(error, LocalizeUtf8("error.tag.zip_format_unsupported"));
  EXPECT_EQ(EntriesIn(tmp.Path()), 0u);

  // The temporary is visible (private to the user) only while the inner writer runs.
  std::atomic<int> seenMode{-1};
  // The hook only watches: it returns 0, so no operation fails. It picks out renames whose path
  // contains "/zvt" and records the permission bits of the file there at that moment.
  zfs::ScopedFaultInjector watch([&](zfs::FsOp op, std::u16string_view path) {
    if (op == zfs::FsOp::Rename && WideToUtf8(path).find("/zvt") != std::string::npos) {
      struct stat st {};
      if (::stat(WideToUtf8(path).c_str(), &st) == 0)
        seenMode = static_cast<int>(st.st_mode & 0777);
    }
    return 0;
  });
  // Each member is rewritten twice, first for the title and then for the album gain, and the
  // second rewrite must keep the first one's result.
  for (const char16_t* entry : {u"cd/a.flac", u"cd/c.mp3"}) {
    const std::u16string member = ZipAudio::MakeZipAudioUrl(W(archive), entry);
    ASSERT_TRUE(WriteFileTags(member, t, &error)) << error;
    ReplayGainTagValues v;
    v.hasAlbumGain = true;
    v.albumGainDb = -1.25f;
    ASSERT_EQ(WriteFileReplayGain(member, v, &error), kReplayGainWritten) << error;
    EXPECT_EQ(EntriesIn(tmp.Path()), 0u);
  }
  EXPECT_EQ(seenMode.load(), 0600);
  std::string flac;
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive.string(), "cd/a.flac", flac));
  std::vector<FlacBlockSpec> blocks;
  std::string audio;
  ASSERT_TRUE(SplitFlac(flac, blocks, audio));
  // ALBUM and ARTIST from TaggedFlac are gone because t has only a title: writing tags replaces
  // these fields, and empty ones are dropped. The ReplayGain write then adds its own entry, with
  // -1.25f written as "-1.25 dB".
  EXPECT_EQ(ParseVorbisComment(blocks[1].body).entries,
            (std::vector<std::string>{"TITLE=Zipped", "REPLAYGAIN_ALBUM_GAIN=-1.25 dB"}));
  EXPECT_EQ(audio, FlacAudio());
  std::string mp3;
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive.string(), "cd/c.mp3", mp3));
  // The title is looked for as UTF-16 little-endian bytes, the form the MP3 writer stores it in,
  // while the gain's key is found as plain ASCII.
  EXPECT_NE(mp3.find(Utf16Le(u"Zipped")), std::string::npos);
  EXPECT_NE(mp3.find("REPLAYGAIN_ALBUM_GAIN"), std::string::npos);
}

TEST(TagService, ReadOnlyFilesAreRefusedAndLinksFollowed) {
  ztest::TempDir dir;
  const fs::path mp3 = dir / "ro.mp3";
  const fs::path flac = dir / "ro.flac";
  ztest::WriteFile(mp3, TaggedMp3());
  ztest::WriteFile(flac, TaggedFlac());
  TrackTags t;
  AssignSharedText(t.title, u"Changed");
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  for (const fs::path& p : {mp3, flac}) {
    // Removes every write bit, since a rewrite that goes through a rename needs write access to
    // the directory only and could otherwise replace a read-only file.
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = ztest::ReadFile(p);
    std::string error;
    EXPECT_FALSE(WriteFileTags(W(p), t, &error));
    EXPECT_EQ(error, LocalizeUtf8("error.tag.read_only"));
    // A read-only file is a failure with a reason, unlike a location that cannot take ReplayGain,
    // which is skipped.
    EXPECT_EQ(WriteFileReplayGain(W(p), v, &error), kReplayGainFailed);
    EXPECT_EQ(error, LocalizeUtf8("error.tag.read_only"));
    EXPECT_FALSE(WriteFileRating(W(p), 2, &error));
    EXPECT_EQ(ztest::ReadFile(p), before);
    EXPECT_EQ(fs::status(p).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }

  // A link is followed: the file it names is replaced and keeps its permission bits.
  fs::create_directory(dir / "real");
  const fs::path target = dir / "real" / "song.mp3";
  ztest::WriteFile(target, TaggedMp3());
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = dir / "link.mp3";
  // The target is in a subdirectory, so the link's directory and the target's differ. A rename
  // onto the link's own path would replace the link with a regular file and leave the target
  // unchanged.
  fs::create_symlink(target, link);
  ASSERT_TRUE(WriteFileTags(W(link), t, nullptr)) << LastTagError();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TrackTags back;
  ASSERT_TRUE(ReadFileTags(W(target), back, nullptr, false));
  EXPECT_EQ(*back.title, u"Changed");
  // The link resolves into this directory, and nothing but the song may remain in it.
  EXPECT_EQ(EntriesIn(dir / "real"), 1u);
}

// Every file operation of a rewrite fails in turn (the n-th operation of each kind): either the
// write fails and the original stays byte-identical, or the failure hit nothing that mattered and
// the result is the same as without it. No temporary is ever left beside the file.
TEST(TagService, FailureAtEveryStepLeavesTheOriginal) {
  ztest::TempDir dir;
  const fs::path mp3 = dir / "f.mp3";
  const fs::path flac = dir / "f.flac";
  TrackTags t;
  AssignSharedText(t.title, u"New");
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  const std::vector<Writer> kWriters = Writers(t, v);
  // Restores both files, so each attempt starts from the same bytes and its result can be compared
  // with the run without a fault.
  auto reset = [&] {
    // Larger than one copy block, so the audio copy takes several reads and writes.
    ztest::WriteFile(mp3, TaggedMp3() + std::string(300000, '\x55'));
    ztest::WriteFile(flac, TaggedFlac() + std::string(300000, '\x55'));
  };
  for (const Writer& w : kWriters) {
    for (const fs::path& p : {mp3, flac}) {
      for (const zfs::FsOp op : {zfs::FsOp::Open, zfs::FsOp::Read, zfs::FsOp::Write,
                                 zfs::FsOp::Flush, zfs::FsOp::Rename}) {
        reset();
        int count = 0;
        {
          // A dry run: it returns 0 so that nothing fails, and counts the operations of this kind.
          // That count is the number of fault positions to try; a kind that is not used gives 0
          // and the loop below does not run.
          zfs::ScopedFaultInjector counter([&](zfs::FsOp o, std::u16string_view) {
            count += o == op;
            return 0;
          });
          ASSERT_TRUE(w.write(W(p))) << w.name;
        }
        // The result of the undisturbed rewrite, which a write that reports success despite a
        // fault must match byte for byte.
        const std::string good = ztest::ReadFile(p);
        for (int failAt = 1; failAt <= count; ++failAt) {
          reset();
          const std::string before = ztest::ReadFile(p);
          int seen = 0;
          bool ok = false;
          {
            // Because && stops early, seen advances only for operations of the kind under test.
            // With failAt = 2 the first passes, the second gets EIO and later ones pass again, so
            // exactly one operation fails per attempt.
            zfs::ScopedFaultInjector inject([&](zfs::FsOp o, std::u16string_view) {
              return o == op && ++seen == failAt ? EIO : 0;
            });
            ok = w.write(W(p));
          }
          const std::string where = std::string(w.name) + " " + p.filename().string() + " op " +
                                    std::to_string(static_cast<int>(op)) + " #" +
                                    std::to_string(failAt);
          // The two entries are f.mp3 and f.flac; a third would be a temporary that the failed
          // write did not clean up.
          EXPECT_EQ(EntriesIn(dir.Path()), 2u) << where;
          EXPECT_EQ(ztest::ReadFile(p), ok ? good : before) << where;
          if (!ok) {
            EXPECT_FALSE(LastTagError().empty()) << where;
          }
        }
      }
    }
  }
}

// Another program replaces, removes or rewrites the file after its bytes were copied and before
// the copy takes its place: the path stays as that program left it, the write fails with the
// changed-file text, and no temporary is left.
TEST(TagService, AFileChangedByAnotherProgramDuringARewriteIsLeftAsThatProgramLeftIt) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  TrackTags t;
  AssignSharedText(t.title, u"New");
  // Lyrics this long cannot fit into the 32 bytes of padding in TaggedFlac, so the tags writer
  // cannot store them within the space the file already has.
  t.lyrics = std::u16string(20000, u'l');
  ReplayGainTagValues v;
  v.hasTrackGain = true;
  const std::vector<Writer> kWriters = Writers(t, v);
  const std::string kOther = "the other program's version";
  // What the other program does to the path; removed says that no file is expected there
  // afterwards.
  struct Change {
    const char* name;
    std::function<void(const fs::path&)> act;
    bool removed;
  };
  // The three cases differ in what is left at the path: a different file moved into place, no file
  // at all, or the old content with more bytes at its end.
  const Change kChanges[] = {
      {"renamed over",
       [&](const fs::path& p) {
         ztest::WriteFile(dir / "other", kOther);
         fs::rename(dir / "other", p);
       },
       false},
      {"removed", [](const fs::path& p) { fs::remove(p); }, true},
      {"grown in place",
       [&](const fs::path& p) { ztest::WriteFile(p, ztest::ReadFile(p) + kOther); }, false},
  };
  // Counts by name rather than with EntriesIn, because f.mp3 may still be in the directory while
  // f.flac is tested, so the total is not fixed.
  const auto temps = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.Path()))
      n += e.path().filename().string().find(".zelvo-tmp.") != std::string::npos;
    return n;
  };
  for (const Writer& w : kWriters) {
    for (const char* name : {"f.mp3", "f.flac"}) {
      for (const Change& c : kChanges) {
        const fs::path p = dir / name;
        // Written anew for each change, since the one before left the path removed or with other
        // content.
        ztest::WriteFile(p, (p.extension() == ".mp3" ? TaggedMp3() : TaggedFlac()) +
                                std::string(300000, '\x55'));
        std::string left;
        {
          // Acts at the first flush of a temporary, when the copy has been written but has not yet
          // taken the file's place. A non-empty left marks the change as done, so later flushes do
          // not repeat it; "-" stands in where the file is gone and there is nothing to read.
          zfs::ScopedFaultInjector hook([&](zfs::FsOp op, std::u16string_view path) {
            if (op == zfs::FsOp::Flush && left.empty() &&
                WideToUtf8(path).find(".zelvo-tmp.") != std::string::npos) {
              c.act(p);
              left = c.removed ? "-" : ztest::ReadFile(p);
            }
            return 0;
          });
          EXPECT_FALSE(w.write(W(p))) << w.name << " " << name << " " << c.name;
        }
        const std::string where = std::string(w.name) + " " + name + " " + c.name;
        // An empty string means the hook never fired, and the checks below would then say nothing
        // about a changed file.
        ASSERT_FALSE(left.empty()) << where;
        EXPECT_EQ(LastTagError(), LocalizeUtf8("msg.tag_file_changed")) << where;
        if (c.removed) {
          EXPECT_FALSE(fs::exists(p)) << where;
        } else {
          // Compared inside EXPECT_TRUE, so a mismatch does not print two contents of some 300 KB.
          EXPECT_TRUE(ztest::ReadFile(p) == left) << where;
        }
        EXPECT_EQ(temps(), 0u) << where;
      }
    }
  }
}

TEST(TagService, MergeTopsUpStoredRecords) {
  ztest::TempDir dir;
  fs::create_directory(dir / "Blue");
  const fs::path flac = dir / "Blue" / "01.flac";
  ztest::WriteFile(flac, FlacFile({{0, StreamInfoBody()},
                                   {4, VorbisCommentBody("v", {"TITLE=T", "ALBUM=Kind of Blue",
                                                               "ARTIST=X", "GENRE=Jazz"})}},
                                  FlacAudio()));
  struct Case {
    std::u16string storedAlbum;
    std::u16string album;
  };
  // The folder is named Blue. " blue " matches it once spaces and case are set aside, so it is
  // taken for a folder name and not for a real album.
  const Case kCases[] = {
      {u" blue ", u"Kind of Blue"},        // folder-named: replaced
      {u"KIND OF BLUE", u"KIND OF BLUE"},  // same album: stored spelling kept
      {u"Other", u"Kind of Blue"},         // a different album: the file's wins
      {u"", u"Kind of Blue"},
  };
  for (const Case& c : kCases) {
    TrackTags stored;
    AssignSharedText(stored.album, std::u16string(c.storedAlbum));
    // The file says ARTIST=X, but a stored artist is kept. Title and genre are empty in the record
    // and are filled from the file.
    AssignSharedText(stored.artist, u"Kept");
    MergeFileTags(W(flac), stored);
    EXPECT_EQ(WideToUtf8(*stored.album), WideToUtf8(c.album)) << WideToUtf8(c.storedAlbum);
    EXPECT_EQ(*stored.artist, u"Kept");
    EXPECT_EQ(*stored.title, u"T");
    EXPECT_EQ(*stored.genre, u"Jazz");
  }
  TrackTags stored;
  AssignSharedText(stored.album, u"Blue");
  // The file does not exist, so there is no album to put in place of the folder name; the stored
  // "Blue" is still cleared.
  MergeFileTags(W(dir / "Blue" / "missing.flac"), stored);
  EXPECT_EQ(*stored.album, u"");

  // The file's own album tag is the album, also when it is named like its folder.
  fs::create_directory(dir / "Blue Note");
  const fs::path named = dir / "Blue Note" / "01.flac";
  ztest::WriteFile(named, FlacFile({{0, StreamInfoBody()},
                                    {4, VorbisCommentBody("v", {"TITLE=T", "ALBUM=Blue Note"})}},
                                   FlacAudio()));
  // "blue note" equals both the folder's name and the file's album apart from case. It ends up in
  // the file's spelling, unlike KIND OF BLUE above, which matched only the album and kept its own.
  for (const std::u16string storedAlbum : {u"", u"blue note", u"Other"}) {
    TrackTags t;
    AssignSharedText(t.album, std::u16string(storedAlbum));
    MergeFileTags(W(named), t);
    EXPECT_EQ(*t.album, u"Blue Note") << WideToUtf8(storedAlbum);
  }
}

}  // namespace

}  // namespace tag_service_test
