/*
 * Rips tracks from a simulated disc into FLAC files in a temporary folder and checks the files,
 * the returned counts, the error texts and the progress reports. Jobs go through RipTracks as a
 * batch, through RipTrack one at a time, or through StartRip in the background with callbacks. The
 * naming tests need no disc: they cover building a file name from URL and tags, cleaning its parts
 * and finding a free path. Several tests rely on fixed sector counts, because progress comes after
 * every 20 sectors and at the end of a track.
 */
#include "media/CdFlacRipper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "media/CdRom.h"
#include "support/CdImageFixtures.h"
#include "support/ChineseFailureText.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Job = CdFlacRipper::TrackJob;

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

TrackTags Tags(const char16_t* title, const char16_t* artist = u"", int32_t number = 0) {
  TrackTags t;
  AssignSharedText(t.title, title);
  AssignSharedText(t.artist, artist);
  t.trackNumber = number;
  return t;
}

// Has ffmpeg write the file to its standard output as raw 16-bit little-endian samples, the layout
// GeneratedCdBytes is compared in. If the pipe cannot be opened or decoding yields nothing, the
// result is empty and the caller's comparison fails.
std::string Decode(const fs::path& flac) {
  std::string out;
  if (FILE* p = popen(("ffmpeg -v error -i '" + flac.string() + "' -f s16le -").c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The shell returns 0 only if both programs are found.
bool HaveTools() {
  return std::system("command -v flac >/dev/null && command -v ffmpeg >/dev/null") == 0;
}

// The tracks start at LBA 0, 30 and 75; faults and expected PCM are placed by these numbers.
class CdFlacRipperTest : public testing::Test {
 protected:
  void SetUp() override {
    CdRom::DropTocCache();
    // Tracks of 30, 45 and 12 sectors from LBA 0.
    scope_.Drives().Insert(u'D', ztest::MakeAudioCd({30, 45, 12}));
  }
  void TearDown() override { CdRom::DropTocCache(); }

  // The track number is written as one digit after a fixed 0, so it must be 1 to 9. With the
  // default empty title the ripper has to make one up.
  Job MakeJob(int track, const char16_t* title = u"") {
    Job job;
    job.url = u"cd-audio://D/Track 0" + std::u16string(1, static_cast<char16_t>(u'0' + track));
    job.tags = Tags(title);
    job.outputPath = Wide(dir_ / ("t" + std::to_string(track) + ".flac"));
    return job;
  }

  zcdrom::ImageDriveSystem& Drives() { return scope_.Drives(); }

  ztest::ScopedImageDrives scope_;
  ztest::TempDir dir_;
};

}  // namespace

TEST_F(CdFlacRipperTest, FailedTrackDoesNotStopTheRip) {
  Drives().SetFault(u'D', 40, zcdrom::kReadAll);  // inside track 2 (30..74)
  CdFlacRipper ripper;
  for (int t = 1; t <= 3; ++t) ripper.AddJob(MakeJob(t));
  std::string error;
  // The return value counts the tracks that were written, while error still carries the reason for
  // the one that failed.
  EXPECT_EQ(ripper.RipTracks({}, nullptr, &error), 2);
  EXPECT_EQ(ztest::ChineseFailureText(error), "读取 CD 音频扇区失败: 系统错误 23");
  EXPECT_TRUE(fs::exists(dir_ / "t1.flac"));
  // The fault lies 10 sectors into track 2, and a failed track must not leave a file behind.
  EXPECT_FALSE(fs::exists(dir_ / "t2.flac"));
  EXPECT_TRUE(fs::exists(dir_ / "t3.flac"));
  EXPECT_EQ(Drives().OpenDrives(u'D'), 0);

  // Everything above runs without the tools. Only the check of the encoded contents is skipped,
  // and earlier failures still count.
  if (!HaveTools()) GTEST_SKIP() << "flac or ffmpeg not installed";
  // Track 3 starts at 30 + 45 = 75.
  for (auto [file, lba, sectors] : {std::tuple{"t1.flac", 0, 30}, std::tuple{"t3.flac", 75, 12}}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(std::system(("flac -s -t '" + (dir_ / file).string() + "' 2>/dev/null").c_str()), 0);
    // FLAC is lossless, so the decoded bytes must equal the disc's bytes exactly.
    EXPECT_EQ(Decode(dir_ / file), ztest::GeneratedCdBytes(lba, sectors));
  }
}

TEST_F(CdFlacRipperTest, CancelDuringTrackTwoKeepsTrackOneAndNoPartialFile) {
  CdFlacRipper ripper;
  for (int t = 1; t <= 3; ++t) ripper.AddJob(MakeJob(t));
  std::atomic<bool> cancel{false};
  std::vector<int32_t> seen;
  auto progress = [&](const CdFlacRipper::Progress& p) {
    seen.push_back(p.trackIndex);
    // trackIndex counts from 0, so this is track 2. Waiting for a fraction above 0 means some
    // sectors have been read, so the cancel arrives in the middle of the track.
    if (p.trackIndex == 1 && p.fraction > 0) cancel = true;
  };
  std::string error;
  EXPECT_EQ(ripper.RipTracks(progress, &cancel, &error), 1);
  EXPECT_EQ(ztest::ChineseFailureText(error), "已取消");
  EXPECT_TRUE(fs::exists(dir_ / "t1.flac"));
  EXPECT_FALSE(fs::exists(dir_ / "t2.flac"));
  EXPECT_FALSE(fs::exists(dir_ / "t3.flac"));
  // Index 2 is the third track: no report for it means that the rip stopped before reaching it.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 2), 0);
  EXPECT_EQ(Drives().OpenDrives(u'D'), 0);

  // A ripper without jobs also returns 0, and replaces the earlier text in error with its own.
  CdFlacRipper none;
  EXPECT_EQ(none.RipTracks({}, nullptr, &error), 0);
  EXPECT_EQ(ztest::ChineseFailureText(error), "没有可抓取的音轨");
}

TEST_F(CdFlacRipperTest, ProgressTextsAndFilledInTags) {
  // Track 2 of 5 with 45 sectors: reports after 20, 40 and 45 sectors.
  CdFlacRipper ripper;
  Job job = MakeJob(2, u"");
  std::vector<CdFlacRipper::Progress> seen;
  std::string error;
  // The arguments 1 and 5 are the index from 0 and the total, which the text shows as 2/5. They
  // only affect the reports; the track read is the one in the job's URL.
  ASSERT_TRUE(ripper.RipTrack(
      job, 1, 5, [&](const CdFlacRipper::Progress& p) { seen.push_back(p); }, nullptr, &error))
      << error;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].trackIndex, 1);
  EXPECT_EQ(seen[0].trackCount, 5);
  EXPECT_DOUBLE_EQ(seen[0].fraction, 20.0 / 45);
  // 20 / 45 is 44.4 percent, shown as 44.
  EXPECT_EQ(ztest::ChineseFailureText(seen[0].text), "抓轨 2/5 — Track 02 (44%)");
  EXPECT_EQ(ztest::ChineseFailureText(seen[2].text), "抓轨 2/5 — Track 02 (100%)");
  // No title and no album in the job: both made up in the file's comments.
  const std::string bytes = ztest::ReadFile(dir_ / "t2.flac");
  EXPECT_NE(bytes.find("TITLE=Track 02"), std::string::npos);
  EXPECT_NE(bytes.find("ALBUM=Audio CD (D:)"), std::string::npos);
  EXPECT_NE(bytes.find("TRACKNUMBER=2"), std::string::npos);

  // Values in the job win: the title and number 9 stay although track 3 is passed. Only the
  // missing album is made up, from the drive letter.
  TrackTags made = CdFlacRipper::MakeTrackTags(Job{u"", u"", Tags(u"Intro", u"X", 9)}, u'E', 3);
  EXPECT_EQ(SharedTextView(made.title), u"Intro");
  EXPECT_EQ(made.trackNumber, 9);
  EXPECT_EQ(SharedTextView(made.album), u"Audio CD (E:)");

  // Half-way through: "(50%)".
  Drives().Insert(u'D', ztest::MakeAudioCd({30, 40}));
  // The next open must read the new layout: with 40 sectors the first report comes at 20 / 40,
  // where the old 45 would give 44 percent.
  CdRom::DropTocCache();
  Job half = MakeJob(2, u"Song");
  half.outputPath = Wide(dir_ / "half.flac");
  seen.clear();
  ASSERT_TRUE(ripper.RipTrack(
      half, 1, 5, [&](const CdFlacRipper::Progress& p) { seen.push_back(p); }, nullptr, &error));
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen[0].fraction, 0.5);
  EXPECT_EQ(ztest::ChineseFailureText(seen[0].text), "抓轨 2/5 — Song (50%)");
}

TEST(CdFlacRipperNamingTest, FileNamesFromTrackTitleAndArtist) {
  struct Case {
    const char16_t* url;
    TrackTags tags;
    std::u16string name;
  };
  // With "12 - " in front the name is 205 characters. It is cut to 180, which leaves 175 of the
  // title; the extension comes on top.
  const std::u16string longTitle(200, u'x');
  std::u16string dotted(171, u'y');
  // 5 + 171 characters leave room for four more, " . .", before the cut. Trimming therefore has to
  // happen after it, or the name would end in a dot.
  dotted += u" . .zz";  // the cut at 180 lands after the blanks and dots
  // The number comes from the URL if that names a CD track, then from the tags, and is 1 if
  // neither has one. A title that is empty after trimming gives the plain "Track 01" name.
  const Case kCases[] = {
      {u"cd-audio://D/Track 01", Tags(u"Intro", u"X"), u"01 - X - Intro.flac"},
      {u"cd-audio://D/Track 01", Tags(u"Intro"), u"01 - Intro.flac"},
      {u"cd-audio://D/Track 01", Tags(u""), u"Track 01.flac"},
      {u"cd-audio://D/Track 01", Tags(u" . . "), u"Track 01.flac"},
      {u"not a cd", Tags(u"A", u"", 7), u"07 - A.flac"},
      {u"not a cd", Tags(u"A"), u"01 - A.flac"},
      {u"cd-audio://D/12", Tags(u"aux"), u"12 - aux_.flac"},
      {u"cd-audio://D/12", Tags(u"...a/b:c.."), u"12 - a_b_c.flac"},
      {u"cd-audio://D/12", Tags(longTitle.c_str()),
       u"12 - " + std::u16string(175, u'x') + u".flac"},
      {u"cd-audio://D/12", Tags(dotted.c_str()), u"12 - " + std::u16string(171, u'y') + u".flac"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    EXPECT_EQ(CdFlacRipper::OutputFileName(Job{c.url, u"", c.tags}), c.name);
  }

  struct Part {
    const char16_t* in;
    const char16_t* out;
  };
  // Windows device names get an underscore in any letter case, but only as the whole word, so
  // "console" stays. A tab and characters not allowed in Windows file names turn into one
  // underscore each.
  const Part kParts[] = {{u"Com9", u"Com9_"},         {u"LPT1", u"LPT1_"},     {u"nul", u"nul_"},
                         {u"console", u"console"},    {u"a\tb*c?", u"a_b_c_"}, {u" . ", u""},
                         {u"\"q\" <x>|", u"_q_ _x__"}};
  for (const auto& p : kParts) EXPECT_EQ(CdFlacRipper::SanitizeFileNamePart(p.in), p.out);
}

TEST(CdFlacRipperNamingTest, UniquePathsSkipTakenNames) {
  ztest::TempDir dir;
  const std::u16string folder = Wide(dir.Path());
  EXPECT_EQ(CdFlacRipper::UniqueOutputPath(folder, u"01 - Intro.flac"),
            folder + u"/01 - Intro.flac");
  ztest::WriteFile(dir / "01 - Intro.flac", "mine");
  EXPECT_EQ(CdFlacRipper::UniqueOutputPath(folder, u"01 - Intro.flac"),
            folder + u"/01 - Intro (2).flac");
  ztest::WriteFile(dir / "01 - Intro (2).flac", "mine");
  EXPECT_EQ(CdFlacRipper::UniqueOutputPath(folder, u"01 - Intro.flac"),
            folder + u"/01 - Intro (3).flac");
  EXPECT_EQ(CdFlacRipper::UniqueOutputPath(folder, u"noext"), folder + u"/noext.flac");
  // With (2) to (999) and the plain name taken, the search gives up and returns the plain name.
  // The result may therefore exist already, and creating the file has to refuse it.
  for (int i = 2; i <= 999; ++i)
    ztest::WriteFile(dir / ("full (" + std::to_string(i) + ").flac"), "");
  ztest::WriteFile(dir / "full.flac", "");
  EXPECT_EQ(CdFlacRipper::UniqueOutputPath(folder, u"full.flac"), folder + u"/full.flac");
}

TEST_F(CdFlacRipperTest, ExistingFilesAreNeverOverwritten) {
  // The job points at a file that appeared after naming: the track goes to " (2)".
  ztest::WriteFile(dir_ / "t1.flac", "user file");
  CdFlacRipper ripper;
  ripper.AddJob(MakeJob(1));
  std::string error;
  EXPECT_EQ(ripper.RipTracks({}, nullptr, &error), 1) << error;
  EXPECT_EQ(ztest::ReadFile(dir_ / "t1.flac"), "user file");
  EXPECT_TRUE(fs::exists(dir_ / "t1 (2).flac"));
  // The job is updated with the path really used, so a caller must read it from Jobs() after the
  // rip and not from its own copy.
  EXPECT_EQ(ripper.Jobs()[0].outputPath, Wide(dir_ / "t1 (2).flac"));

  // Every name taken: the track fails and nothing is touched.
  for (int i = 3; i <= 999; ++i)
    ztest::WriteFile(dir_ / ("t1 (" + std::to_string(i) + ").flac"), "");
  CdFlacRipper again;
  again.AddJob(MakeJob(1));
  EXPECT_EQ(again.RipTracks({}, nullptr, &error), 0);
  EXPECT_EQ(ztest::ChineseFailureText(error), "无法创建 FLAC 文件");
  EXPECT_EQ(ztest::ReadFile(dir_ / "t1.flac"), "user file");
}

TEST_F(CdFlacRipperTest, StartRipRunsOnThePoolAndReportsOnce) {
  std::vector<Job> jobs = {MakeJob(1), MakeJob(3)};
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Setting a promise twice throws, so the single set_value also guards the rule that completion
  // is reported once.
  std::promise<std::pair<int32_t, std::string>> result;
  // Atomic because the callbacks run on a pool thread while the test waits on this one.
  std::atomic<int> progressCalls{0};
  ASSERT_TRUE(CdFlacRipper::StartRip(
      jobs, [&](const CdFlacRipper::Progress&) { ++progressCalls; }, cancel,
      [&](int32_t ripped, const std::string& error) {
        result.set_value({ripped, error});
      }));
  auto future = result.get_future();
  // The limit turns a completion that does not arrive into a failure instead of a hang.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto [ripped, error] = future.get();
  EXPECT_EQ(ripped, 2);
  EXPECT_EQ(error, "");
  // Track 1 has 30 sectors and reports at 20 and 30; track 3 has 12 and reports at its end, which
  // makes at least three calls.
  EXPECT_GT(progressCalls.load(), 2);
  EXPECT_TRUE(fs::exists(dir_ / "t1.flac"));
  EXPECT_TRUE(fs::exists(dir_ / "t3.flac"));
}
