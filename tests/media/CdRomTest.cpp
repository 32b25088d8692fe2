/*
 * Drives CdRom against simulated drives and checks both what it returns and what it asked of the
 * drive. A test inserts an image disc under a drive letter, calls CdRom, then compares the result
 * with the disc's layout, the generated sector bytes or the drive's counters and request log. Time
 * comes from a virtual clock, so cache expiry is tested to the millisecond. The TOC cache outlives
 * a fixture object, so it is dropped around each test. A handle from OpenDrive goes back through
 * CloseDrive, because the number of users decides when the drive closes.
 */
#include "media/CdRom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/CdImageFixtures.h"
#include "support/ChineseFailureText.h"

namespace {

using Request = zcdrom::ImageDriveSystem::ReadRequest;
using zcdrom::kReadRaw;
using zcdrom::kReadScsiAny;
using zcdrom::kReadScsiCdda;

class CdRomTest : public testing::Test {
 protected:
  // The tests reuse drive letter D, so a TOC cached by an earlier test could answer for a
  // different disc. Dropping the cache on both sides also keeps these discs away from whatever
  // test runs next.
  void SetUp() override { CdRom::DropTocCache(); }
  void TearDown() override { CdRom::DropTocCache(); }

  zcdrom::ImageDriveSystem& Drives() { return scope_.Drives(); }
  zsys::VirtualClock& Clock() { return scope_.Clock(); }

  std::string Bytes(const PoolBuf& buf) {
    // The explicit size keeps zero bytes, which are ordinary values in audio data and would end a
    // plain C string.
    return std::string(reinterpret_cast<const char*>(buf.data), buf.size);
  }

  ztest::ScopedImageDrives scope_;
};

}  // namespace

TEST_F(CdRomTest, TocBecomesDiscInfoAndEnhancedCdKeepsDataTrackInEntriesOnly) {
  // Enhanced CD: two audio tracks, then a data track.
  Drives().Insert(u'D', ztest::MakeCdDisc({{1, 0}, {2, 15000}, {3, 30000, true}}, 40000));
  CdRom::DiscInfo info;
  std::string error;
  // The letter is asked for in lower case and reported in upper case, so both spellings name one
  // drive.
  ASSERT_TRUE(CdRom::ReadToc(u'd', info, &error)) << error;
  EXPECT_EQ(info.drive, u'D');
  EXPECT_EQ(info.firstTrack, 1);
  EXPECT_EQ(info.lastTrack, 3);
  EXPECT_EQ(info.leadOut, 40000);
  ASSERT_EQ(info.entries.size(), 3u);
  EXPECT_TRUE(info.entries[2].isData);
  EXPECT_EQ(info.entries[2].start, 30000);
  // Three entries but two tracks: the data track stays in the table of contents and is left out of
  // the playable list.
  ASSERT_EQ(info.tracks.size(), 2u);
  EXPECT_EQ(info.tracks[1].number, 2);
  EXPECT_EQ(info.tracks[1].start, 15000);
  EXPECT_EQ(info.tracks[1].length, 15000);  // ends where the data track begins
  // A sector of 2352 bytes holds 588 stereo 16-bit frames, so 15000 sectors are 8,820,000 frames,
  // or exactly 200 seconds at 44.1 kHz.
  EXPECT_DOUBLE_EQ(info.tracks[1].seconds, 15000 * 588.0 / 44100.0);
  EXPECT_TRUE(error.empty());
}

TEST_F(CdRomTest, UnusableTocsAreRefused) {
  struct Case {
    const char* name;
    zcdrom::ImageDisc disc;
    const char* error;
  };
  // Changes only the header's track range. The table beneath still describes two tracks, so a
  // range such as 1 to 5 promises entries that the disc does not have.
  auto withHeader = [](int first, int last) {
    auto disc = ztest::MakeAudioCd({100, 100});
    disc.toc.firstTrack = static_cast<uint8_t>(first);
    disc.toc.lastTrack = static_cast<uint8_t>(last);
    return disc;
  };
  Case cases[] = {
      {"data only", ztest::MakeCdDisc({{1, 0, true}}, 1000), "未找到音频轨（可能是数据盘或空盘）"},
      {"first 0", withHeader(0, 2), "光盘 TOC 无效"},
      {"last 0", withHeader(1, 0), "光盘 TOC 无效"},
      {"last below first", withHeader(2, 1), "光盘 TOC 无效"},
      {"beyond the table", withHeader(1, 120), "光盘 TOC 无效"},
      {"entries missing", withHeader(1, 5), "光盘 TOC 无效"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an empty cache makes each refusal come from reading this case's own disc.
    CdRom::DropTocCache();
    Drives().Insert(u'D', c.disc);
    CdRom::DiscInfo info;
    std::string error;
    EXPECT_FALSE(CdRom::ReadToc(u'D', info, &error));
    EXPECT_EQ(ztest::ChineseFailureText(error), c.error);
  }
  // With the disc gone the request itself fails, so the message carries the system's code instead
  // of a verdict on the contents.
  Drives().Eject(u'D');
  CdRom::DiscInfo info;
  std::string error;
  EXPECT_FALSE(CdRom::ReadToc(u'D', info, &error));
  EXPECT_EQ(ztest::ChineseFailureText(error), "读取 TOC 失败: 系统错误 1112");
}

TEST_F(CdRomTest, TocCacheLastsFifteenSecondsAndDiesWithAMediaChange) {
  Drives().Insert(u'D', ztest::MakeAudioCd({100, 200}));
  // Counts requests that reached the drive. An unchanged count after a successful ReadToc means
  // that the cache answered.
  auto tocRequests = [&] { return Drives().GetCounters(u'D').tocRequests; };
  CdRom::DiscInfo info;
  ASSERT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
  // The lifetime excludes its end: at 14,999 ms the cached TOC still serves, and one millisecond
  // later, at 15,000, the drive is asked again.
  Clock().AdvanceMs(14999);
  ASSERT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
  EXPECT_EQ(tocRequests(), 1);
  Clock().AdvanceMs(1);
  ASSERT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
  EXPECT_EQ(tocRequests(), 2);

  // Ejected: the cache is not used and the read fails.
  Drives().Eject(u'D');
  EXPECT_FALSE(CdRom::ReadToc(u'D', info, nullptr));
  // The failed read counts too, which shows that the drive was asked and the cached disc was not
  // handed out.
  EXPECT_EQ(tocRequests(), 3);

  // A disc swapped within the 15 s is read afresh, even while the drive reports a disc.
  Drives().Insert(u'D', ztest::MakeAudioCd({100, 200}));
  ASSERT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
  EXPECT_EQ(tocRequests(), 4);
  // The cached TOC is just one second old here, so expiry cannot explain the fifth request; the
  // media change must.
  Clock().AdvanceMs(1000);
  Drives().Insert(u'D', ztest::MakeAudioCd({300}));
  ASSERT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
  EXPECT_EQ(tocRequests(), 5);
  ASSERT_EQ(info.tracks.size(), 1u);
  EXPECT_EQ(info.tracks[0].length, 300);
  // The new disc has been cached in its turn, so the count stays at 5.
  ASSERT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
  EXPECT_EQ(tocRequests(), 5);
}

TEST_F(CdRomTest, DriveHandleIsSharedAndClosedWithItsLastUser) {
  Drives().Insert(u'D', ztest::MakeAudioCd({100}));
  Drives().Insert(u'E', ztest::MakeAudioCd({100}));
  std::string error;
  // A digit is refused as a drive letter before there is a drive to open.
  EXPECT_EQ(CdRom::OpenDrive(u'1', &error), CdRom::kInvalidDriveHandle);
  EXPECT_EQ(ztest::ChineseFailureText(error), "无效的光驱盘符");

  CdRom::DriveHandle a = CdRom::OpenDrive(u'd', &error);
  CdRom::DriveHandle b = CdRom::OpenDrive(u'D', &error);
  ASSERT_NE(a, CdRom::kInvalidDriveHandle);
  EXPECT_EQ(a, b);
  // Both users hold the same handle value, and the second OpenDrive adds a user without opening
  // the device again.
  EXPECT_EQ(Drives().GetCounters(u'D').opens, 1);

  // While D is held, it counts as ready without being asked, even with the disc gone.
  Drives().Eject(u'D');
  // Taken after the eject, so the comparison below isolates what IsDriveReady itself does.
  const int64_t probes = Drives().GetCounters(u'D').probes;
  EXPECT_TRUE(CdRom::IsDriveReady(u'D'));
  EXPECT_EQ(Drives().GetCounters(u'D').probes, probes);
  EXPECT_FALSE(CdRom::IsDriveReady(u'Q'));  // no such drive

  // Another drive takes the slot; D stays open for its two users.
  CdRom::DriveHandle e = CdRom::OpenDrive(u'E', &error);
  ASSERT_NE(e, CdRom::kInvalidDriveHandle);
  EXPECT_EQ(Drives().OpenDrives(u'D'), 1);
  // Each CloseDrive gives back one use. The values of a and b are equal, so it is the count, not
  // the handle, that tells the two users apart.
  CdRom::CloseDrive(a);
  EXPECT_EQ(Drives().OpenDrives(u'D'), 1);
  CdRom::CloseDrive(b);
  EXPECT_EQ(Drives().OpenDrives(u'D'), 0);
  // With the last user gone the shortcut for held drives no longer applies, and the ejected disc
  // shows.
  EXPECT_FALSE(CdRom::IsDriveReady(u'D'));
  CdRom::CloseDrive(e);
  EXPECT_EQ(Drives().OpenDrives(u'E'), 0);

  // Both open attempts busy.
  Drives().SetBusyOpens(u'E', 2);
  EXPECT_EQ(CdRom::OpenDrive(u'E', &error), CdRom::kInvalidDriveHandle);
  EXPECT_EQ(ztest::ChineseFailureText(error), "无法打开光驱: 系统错误 170");
}

TEST_F(CdRomTest, EnumerateListsOnlyDrivesWithAudioDiscs) {
  EXPECT_TRUE(CdRom::EnumerateAudioDiscs().empty());  // no drives at all
  // F holds only a data track and E has no disc, so both must be missing from the list, each for a
  // different reason.
  Drives().Insert(u'F', ztest::MakeCdDisc({{1, 0, true}}, 500));
  Drives().AddDrive(u'E');
  Drives().Insert(u'D', ztest::MakeAudioCd({100}));
  Drives().Insert(u'G', ztest::MakeAudioCd({200}));
  const auto discs = CdRom::EnumerateAudioDiscs();
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_EQ(discs[0].drive, u'D');
  EXPECT_EQ(discs[1].drive, u'G');
  // The empty drive is dropped before its TOC is requested, so listing costs it no TOC read.
  EXPECT_EQ(Drives().GetCounters(u'E').tocRequests, 0);
}

TEST_F(CdRomTest, SectorReadsGoInChunksAndShrinkAroundFaults) {
  Drives().Insert(u'D', ztest::MakeAudioCd({200}));
  CdRom::DriveHandle h = CdRom::OpenDrive(u'D', nullptr);
  ASSERT_NE(h, CdRom::kInvalidDriveHandle);
  PoolBuf buf(MemCategory::ParseTemp, "test");
  std::string error;

  ASSERT_TRUE(CdRom::ReadAudioSectors(h, 10, 30, buf, &error));
  EXPECT_EQ(Bytes(buf), ztest::GeneratedCdBytes(10, 30));
  // A request holds method, first LBA, sector count and success. Thirty sectors from LBA 10 go as
  // 26 (10 to 35) and then the remaining 4 from 36.
  EXPECT_EQ(Drives().Requests(u'D'),
            (std::vector<Request>{{kReadRaw, 10, 26, true}, {kReadRaw, 36, 4, true}}));

  // The first 26 fail every way once; 8 then succeed and the remaining 22 go at once.
  Drives().ResetCounters(u'D');
  // The fault at LBA 20 lasts for three attempts, and the three methods tried on the first chunk
  // use it up. The 8-sector retry stops short of LBA 20, and the next chunk passes over it once
  // the fault is spent.
  Drives().SetFault(u'D', 20, zcdrom::kReadAll, zcdrom::kErrorCrc, 3);
  ASSERT_TRUE(CdRom::ReadAudioSectors(h, 0, 30, buf, &error));
  EXPECT_EQ(Bytes(buf), ztest::GeneratedCdBytes(0, 30));
  EXPECT_EQ(Drives().Requests(u'D'), (std::vector<Request>{{kReadRaw, 0, 26, false},
                                                           {kReadScsiCdda, 0, 26, false},
                                                           {kReadScsiAny, 0, 26, false},
                                                           {kReadRaw, 0, 8, true},
                                                           {kReadRaw, 8, 22, true}}));

  // A raw-only fault is read by READ CD without shrinking.
  Drives().ResetCounters(u'D');
  // No count is given and only the raw method is affected, so the chunk keeps its 10 sectors and
  // just the method changes.
  Drives().SetFault(u'D', 5, kReadRaw);
  ASSERT_TRUE(CdRom::ReadAudioSectors(h, 0, 10, buf, &error));
  EXPECT_EQ(Bytes(buf), ztest::GeneratedCdBytes(0, 10));
  EXPECT_EQ(Drives().Requests(u'D'),
            (std::vector<Request>{{kReadRaw, 0, 10, false}, {kReadScsiCdda, 0, 10, true}}));
  CdRom::CloseDrive(h);
}

TEST_F(CdRomTest, SectorThatFailsEveryWayEndsTheReadWithAnEmptyBuffer) {
  Drives().Insert(u'D', ztest::MakeAudioCd({200}));
  Drives().SetFault(u'D', 10, zcdrom::kReadAll);
  CdRom::DriveHandle h = CdRom::OpenDrive(u'D', nullptr);
  PoolBuf buf(MemCategory::ParseTemp, "test");
  std::string error;
  EXPECT_FALSE(CdRom::ReadAudioSectors(h, 0, 30, buf, &error));
  EXPECT_EQ(ztest::ChineseFailureText(error), "读取 CD 音频扇区失败: 系统错误 23");
  // Sectors 0 to 9 were read without error, yet nothing of them is left: a failed read hands back
  // no partial audio.
  EXPECT_EQ(buf.size, 0u);
  // 26 -> 8 -> 1 down to the bad sector: every chunk that touches LBA 10 shrinks.
  std::vector<std::pair<int32_t, int32_t>> raw;
  // Every failing size is also tried with the other methods. Keeping just the raw requests leaves
  // one entry per chunk size.
  for (const auto& r : Drives().Requests(u'D'))
    if (r.method == kReadRaw) raw.emplace_back(r.lba, r.sectors);
  // After a success the next chunk goes back to full size: 8 sectors from 0 work, so all 22 left
  // are tried from 8, then 8, then 1. Only when the single sector at 10 fails does the read give
  // up.
  EXPECT_EQ(raw, (std::vector<std::pair<int32_t, int32_t>>{{0, 26},
                                                           {0, 8},
                                                           {8, 22},
                                                           {8, 8},
                                                           {8, 1},
                                                           {9, 21},
                                                           {9, 8},
                                                           {9, 1},
                                                           {10, 20},
                                                           {10, 8},
                                                           {10, 1}}));
  CdRom::CloseDrive(h);

  EXPECT_FALSE(CdRom::ReadAudioSectors(CdRom::kInvalidDriveHandle, 0, 1, buf, &error));
  EXPECT_EQ(ztest::ChineseFailureText(error), "无效的读扇区参数");
}

TEST_F(CdRomTest, ShortTransfersAreNeverTakenForFullChunks) {
  Drives().Insert(u'D', ztest::MakeAudioCd({200}));
  CdRom::DriveHandle h = CdRom::OpenDrive(u'D', nullptr);
  PoolBuf buf(MemCategory::ParseTemp, "test");
  std::string error;

  // Raw read comes back short: READ CD reads the chunk instead.
  Drives().SetShortTransfer(u'D', 3, kReadRaw);
  ASSERT_TRUE(CdRom::ReadAudioSectors(h, 0, 10, buf, &error));
  EXPECT_EQ(Bytes(buf), ztest::GeneratedCdBytes(0, 10));
  // Exactly two requests: the short raw read and its replacement. A short transfer changes the
  // method first, as an error does, and does not shrink the chunk.
  EXPECT_EQ(Drives().Requests(u'D').size(), 2u);

  // Every method short at LBA 50: the read fails rather than deliver a partial sector.
  Drives().SetShortTransfer(u'D', 50, zcdrom::kReadAll);
  EXPECT_FALSE(CdRom::ReadAudioSectors(h, 40, 20, buf, &error));
  EXPECT_EQ(ztest::ChineseFailureText(error), "读取 CD 音频扇区失败: 系统错误 30");
  EXPECT_EQ(buf.size, 0u);

  // A single READ CD with a short transfer or a check condition is a failure.
  std::vector<uint8_t> sector(2352 * 2);
  uint32_t code = 0;
  // The two sectors are 49 and 50, so the short transfer set at 50 above cuts this one as well.
  EXPECT_FALSE(CdRom::ScsiReadCd(h, 49, 2, sector.data(), 2352 * 2, 1, &code));
  EXPECT_EQ(code, zcdrom::kErrorReadFault);
  Drives().SetFault(u'D', 70, kReadScsiCdda);
  EXPECT_FALSE(CdRom::ScsiReadCd(h, 70, 1, sector.data(), 2352, 1, &code));
  EXPECT_EQ(code, zcdrom::kErrorCrc);
  // The fault covers kReadScsiCdda alone. Passing 1 before the code pointer ran into it; passing 0
  // reads the same sector by the other method and succeeds.
  EXPECT_TRUE(CdRom::ScsiReadCd(h, 70, 1, sector.data(), 2352, 0, &code));
  CdRom::CloseDrive(h);
  EXPECT_EQ(ztest::ChineseFailureText(CdRom::SystemErrorText(5)), "系统错误 5");
}

TEST_F(CdRomTest, ReadsAndTocQueriesFromSeveralThreadsShareTheDrive) {
  Drives().Insert(u'D', ztest::MakeAudioCd({400, 400}));
  std::atomic<bool> stop{false};
  std::thread lister([&] {
    while (!stop) {
      EXPECT_EQ(CdRom::EnumerateAudioDiscs().size(), 1u);
      CdRom::DiscInfo info;
      EXPECT_TRUE(CdRom::ReadToc(u'D', info, nullptr));
      EXPECT_TRUE(CdRom::IsDriveReady(u'D'));
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    // The loop variable is captured by value because it changes while the threads run. Reader 0
    // covers LBA 0 to 399 and reader 1 covers 400 to 799.
    readers.emplace_back([&, t] {
      CdRom::DriveHandle h = CdRom::OpenDrive(u'D', nullptr);
      PoolBuf buf(MemCategory::ParseTemp, "test");
      for (int32_t lba = t * 400; lba < t * 400 + 400; lba += 40) {
        ASSERT_TRUE(CdRom::ReadAudioSectors(h, lba, 40, buf, nullptr));
        // Comparing inside ASSERT_TRUE keeps a failure from printing two blocks of 94,080 bytes.
        ASSERT_TRUE(Bytes(buf) == ztest::GeneratedCdBytes(lba, 40));
      }
      CdRom::CloseDrive(h);
    });
  }
  // The readers are joined before the lister is told to stop, so listing and TOC queries keep
  // running beside the sector reads until the last one ends.
  for (auto& r : readers) r.join();
  stop = true;
  lister.join();
  // Two readers and repeated queries have come and gone; a use not given back would leave the
  // drive open here.
  EXPECT_EQ(Drives().OpenDrives(u'D'), 0);
}
