/*
 * Exercises CD access through one drive interface, with a Linux system built on device nodes and
 * an image system driven by a text description or by discs inserted in code. The image tests open
 * a drive by letter, read it raw or by SCSI command, and inject faults, short reads, ejections and
 * latency. Reads change shared state such as counters and eject countdowns, so the order of calls
 * within a test matters. Time-based cases run on a virtual clock, and the last tests cover the
 * choice of default system and mount point parsing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/cdrom/CdDrive.h"
#include "platform/cdrom/linux/LinuxCdDrive.h"
#include "platform/cdrom/sim/ImageDrive.h"
#include "support/CdImageFixtures.h"
#include "support/TempDir.h"

namespace {

using zcdrom::ImageDriveSystem;

// The returned string has the full requested size even when the read fails or falls short; bytes
// not written by the drive stay zero. Check ok and transferred before relying on the content.
std::string Read(zcdrom::Drive& drive, int32_t lba, int32_t count, bool& ok, uint32_t& error,
                 uint32_t& transferred) {
  std::string buf(static_cast<size_t>(count) * zcdrom::kSectorBytes, '\0');
  ok = drive.ReadAudio(lba, count, reinterpret_cast<uint8_t*>(buf.data()), transferred, error);
  return buf;
}

// READ CD of count sectors at lba with the CD-DA-only or any-type selector.
zcdrom::ScsiOutcome ReadCd(zcdrom::Drive& drive, int32_t lba, int32_t count, bool cddaOnly,
                           bool& issued, uint32_t& error) {
  // The address goes in big-endian, so LBA 50 becomes 0, 0, 0, 50. Only the low byte of the sector
  // count is filled in, so count must stay at 255 or below.
  uint8_t cdb[12] = {0xBE,
                     static_cast<uint8_t>(cddaOnly ? 0x04 : 0x00),
                     static_cast<uint8_t>(lba >> 24),
                     static_cast<uint8_t>(lba >> 16),
                     static_cast<uint8_t>(lba >> 8),
                     static_cast<uint8_t>(lba),
                     0,
                     0,
                     static_cast<uint8_t>(count),
                     0x10,
                     0,
                     0};
  std::vector<uint8_t> buf(static_cast<size_t>(count) * zcdrom::kSectorBytes);
  zcdrom::ScsiOutcome outcome;
  // Two results are kept apart: issued says whether the command was carried out at all, while
  // outcome holds the drive's own status, which may still be an error.
  issued =
      drive.ScsiRead(cdb, buf.data(), static_cast<uint32_t>(buf.size()), 20000, outcome, error);
  return outcome;
}

}  // namespace

TEST(LinuxCdDriveTest, DevicesAreOrderedByNumberAndLetteredFromD) {
  // The number is compared as a number, since plain text order would put sr10 before sr2. Names
  // without a numeric suffix after "sr" are dropped.
  EXPECT_EQ(zcdrom::LinuxDriveSystem::SortDeviceNames({"sr10", "sda", "sr2", "sr0", "srx", "sr"}),
            (std::vector<std::string>{"sr0", "sr2", "sr10"}));
  // Letters follow list position and need no existing device node, so missing paths still get D
  // and E; the absence shows only when the disc is probed.
  zcdrom::LinuxDriveSystem system({"/nonexistent/sr0", "/nonexistent/sr1"});
  EXPECT_EQ(system.DriveLetters(), (std::vector<char16_t>{u'D', u'E'}));
  EXPECT_TRUE(system.IsCdDrive(u'E'));
  EXPECT_FALSE(system.IsCdDrive(u'F'));
  // The letter is the drive's identity; its shown name is the device's.
  EXPECT_EQ(system.DeviceName(u'E'), "sr1");
  EXPECT_EQ(system.DeviceName(u'F'), "");
  uint32_t error = 0;
  EXPECT_FALSE(system.ProbeDisc(u'D', error));
  EXPECT_EQ(error, zcdrom::kErrorDevNotExist);  // the device node is missing
  EXPECT_EQ(system.Open(u'F', false, error), nullptr);
  EXPECT_TRUE(zcdrom::LinuxDriveSystem(std::vector<std::string>{}).DriveLetters().empty());
}

TEST(ImageDriveTest, ServesTocAndGeneratedOrFileSectors) {
  ztest::TempDir dir;
  // The file covers LBA 0 and half of LBA 1; the rest is generated.
  std::string raw(zcdrom::kSectorBytes + zcdrom::kSectorBytes / 2, '\x5A');
  ztest::WriteFile(dir / "disc.raw", raw);
  ztest::WriteFile(dir / "disc.toc",
                   "# test disc\n"
                   "drive e\n"
                   "track 1 audio 0\n"
                   "track 2 audio 100   # second\n"
                   "track 3 data 200\n"
                   "leadout 300\n"
                   "sectors disc.raw\n"
                   "fault 50 raw|scsi-cdda 31\n"
                   "short 60 all\n"
                   "busy-opens 1\n");
  ImageDriveSystem drives;
  std::string text;
  ASSERT_TRUE(drives.LoadDescription((dir / "disc.toc").string(), text)) << text;
  // The description's lower-case "e" comes back as an upper-case letter.
  EXPECT_EQ(drives.DriveLetters(), std::vector<char16_t>{u'E'});

  uint32_t error = 0;
  // "busy-opens 1" makes just the first open fail; the same call then succeeds.
  EXPECT_EQ(drives.Open(u'E', true, error), nullptr);
  EXPECT_EQ(error, zcdrom::kErrorBusy);
  auto drive = drives.Open(u'E', true, error);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drives.OpenDrives(u'E'), 1);

  zcdrom::Toc toc;
  ASSERT_TRUE(drive->ReadToc(toc, error));
  EXPECT_EQ(toc.firstTrack, 1);
  EXPECT_EQ(toc.lastTrack, 3);
  // Three tracks plus the lead-out, which is stored as a final entry, so index 2 is data track 3.
  ASSERT_EQ(toc.entries.size(), 4u);
  EXPECT_EQ(toc.entries[2].control, zcdrom::kDataTrackControl);
  EXPECT_EQ(toc.entries[3].number, zcdrom::kLeadOutTrack);
  EXPECT_EQ(toc.entries[3].lba, 300);

  bool ok = false;
  uint32_t got = 0;
  const std::string two = Read(*drive, 0, 2, ok, error, got);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, 2u * zcdrom::kSectorBytes);
  EXPECT_EQ(two.substr(0, raw.size()), raw);
  // The file ends at byte 3528, which is 1176 bytes into LBA 1. The generated sector is therefore
  // compared from offset 3528 - 2352 = 1176, showing that generated data continues at the right
  // position within the sector.
  EXPECT_EQ(two.substr(raw.size()), ztest::GeneratedCdBytes(1, 1).substr(raw.size() - 2352));

  // Fault at 50 for raw and READ CD (CD-DA only), not for READ CD of any type.
  Read(*drive, 48, 4, ok, error, got);
  // Sectors 48 to 51 include the faulty 50, so the whole read fails with the error number given in
  // the description.
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, 31u);
  bool issued = false;
  auto outcome = ReadCd(*drive, 50, 1, true, issued, error);
  EXPECT_TRUE(issued);
  // The command was issued, so the fault appears as SCSI check condition (2) with sense key medium
  // error (3), not as a failed call.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.senseKey, 3);
  outcome = ReadCd(*drive, 50, 1, false, issued, error);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.transferred, 2352u);

  // Short at 60: the read reports success with fewer bytes.
  Read(*drive, 58, 4, ok, error, got);
  EXPECT_TRUE(ok);
  // Sectors 58 and 59 arrive whole and 60 only half, 5880 bytes in all; nothing of sector 61 is
  // counted.
  EXPECT_EQ(got, 2u * 2352 + 1176);
  outcome = ReadCd(*drive, 60, 1, true, issued, error);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.transferred, 1176u);

  // Beyond the lead-out.
  Read(*drive, 299, 2, ok, error, got);
  EXPECT_FALSE(ok);

  const auto counters = drives.GetCounters(u'E');
  // The refused busy open counts too. Likewise the four raw reads (at 0, 48, 58 and 299) include
  // the two that failed.
  EXPECT_EQ(counters.opens, 2);
  EXPECT_EQ(counters.tocRequests, 1);
  EXPECT_EQ(counters.rawReads, 4);
  EXPECT_EQ(counters.scsiReads, 3);
  drive.reset();
  EXPECT_EQ(drives.OpenDrives(u'E'), 0);
}

TEST(ImageDriveTest, DescriptionErrorsNameTheLine) {
  ztest::TempDir dir;
  struct Case {
    const char* text;
    const char* expect;
  };
  // Each expected text is a fragment of the message; ":3:" stands for the third line of the
  // description. A missing track belongs to no single line, so that case matches on wording.
  // 4294967296 is 2^32, which would turn into 0 if cut to 32 bits.
  const Case kCases[] = {
      {"track 1 audio 0\nleadout 10\nbogus 1\n", ":3:"},
      {"track 1 audio 0\nfault 3 floppy\nleadout 10\n", ":2:"},
      {"leadout 10\n", "at least one track"},
      // Addresses beyond a disc, whose track lengths would overflow the TOC's 32-bit sectors.
      {"track 1 audio -2000000000\nleadout 2000000000\n", ":1:"},
      {"track 1 audio 0\nleadout 4294967296\n", ":2:"},
      {"track 1 audio 0\ntrack 2 audio 449850\nleadout 450000\n", ":2:"},
      {"track 1 audio 0\nleadout 10\nfault -1 raw\n", ":3:"},
      {"track 1 audio 0\nleadout 10\nfirst 300\n", ":3:"},
      // Latencies that would overflow nanoseconds or stall every read for hours.
      {"track 1 audio 0\nleadout 10\nlatency-ms 9223372036854775807\n", ":3:"},
      {"track 1 audio 0\nleadout 10\nlatency-ms 3600000\n", ":3:"},
      {"track 1 audio 0\nleadout 10\nlatency-ms -5\n", ":3:"},
  };
  for (const auto& c : kCases) {
    ztest::WriteFile(dir / "bad.toc", c.text);
    ImageDriveSystem drives;
    std::string error;
    EXPECT_FALSE(drives.LoadDescription((dir / "bad.toc").string(), error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

TEST(ImageDriveTest, EjectsByCountAndTimeAndReportsMediaChanges) {
  ztest::ScopedImageDrives scope;
  auto& drives = scope.Drives();
  drives.Insert(u'D', ztest::MakeAudioCd({100}));
  EXPECT_TRUE(drives.MediaChanged(u'D'));
  // Asking clears the flag, so one insertion is reported once.
  EXPECT_FALSE(drives.MediaChanged(u'D'));
  uint32_t error = 0;
  auto drive = drives.Open(u'D', false, error);
  ASSERT_NE(drive, nullptr);

  // Reads one and two succeed and the third finds no disc. The ejection raises the change flag
  // again, although the insertion's flag was already consumed.
  drives.EjectAfterReads(u'D', 2);
  bool ok = false;
  uint32_t got = 0;
  Read(*drive, 0, 1, ok, error, got);
  EXPECT_TRUE(ok);
  Read(*drive, 1, 1, ok, error, got);
  EXPECT_TRUE(ok);
  Read(*drive, 2, 1, ok, error, got);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, 1112u);
  EXPECT_FALSE(drives.ProbeDisc(u'D', error));
  EXPECT_TRUE(drives.MediaChanged(u'D'));

  drives.Insert(u'D', ztest::MakeAudioCd({100}));
  EXPECT_TRUE(drives.ProbeDisc(u'D', error));
  // The deadline is inclusive: at 999 ms the disc is still present, and at exactly 1000 ms it is
  // gone.
  drives.EjectAtNs(u'D', scope.Clock().NowNs() + 1'000'000'000);
  scope.Clock().AdvanceMs(999);
  EXPECT_TRUE(drives.ProbeDisc(u'D', error));
  scope.Clock().AdvanceMs(1);
  EXPECT_FALSE(drives.ProbeDisc(u'D', error));

  // Latency passes on the clock, not in real time.
  drives.Insert(u'D', ztest::MakeAudioCd({100}));
  drives.SetLatencyNs(u'D', 5'000'000);
  const int64_t before = scope.Clock().NowNs();
  // This handle was opened before both ejections and still reads the newly inserted disc.
  Read(*drive, 0, 1, ok, error, got);
  EXPECT_TRUE(ok);
  EXPECT_EQ(scope.Clock().NowNs() - before, 5'000'000);
}

TEST(CdDriveSystemTest, ImageVariableSelectsTheImageDrive) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "disc.toc", "drive F\ntrack 1 audio 0\nleadout 750\n");
  {
    // Scoped to the block, so each case starts without the previous case's setting.
    ztest::ScopedEnv env("ZELVO_CD_IMAGE", (dir / "disc.toc").string().c_str());
    std::string error;
    auto system = zcdrom::DriveSystem::CreateDefault(&error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(system->DriveLetters(), std::vector<char16_t>{u'F'});
    uint32_t code = 0;
    EXPECT_TRUE(system->ProbeDisc(u'F', code));
  }
  {
    ztest::ScopedEnv env("ZELVO_CD_IMAGE", (dir / "missing.toc").string().c_str());
    std::string error;
    // A description that cannot be loaded still yields a usable system object with no drives, and
    // the reason goes into error; callers need not handle null here.
    auto system = zcdrom::DriveSystem::CreateDefault(&error);
    EXPECT_NE(error, "");
    EXPECT_TRUE(system->DriveLetters().empty());
  }
  ztest::ScopedEnv env("ZELVO_CD_IMAGE", nullptr);
  EXPECT_NE(dynamic_cast<zcdrom::LinuxDriveSystem*>(zcdrom::DriveSystem::CreateDefault().get()),
            nullptr);
}

TEST(LinuxCdDriveTest, TheMountPointOfADeviceComesFromMountinfo) {
  // Mountinfo writes a space in a path as octal \040, which must be decoded. The device is matched
  // against the source after the " - " separator, and a malformed line yields an empty result.
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 11:0 / /media/user/My\\040Disc ro,nosuid shared:20 - iso9660 /dev/sr0 ro\n"
      "41 22 11:1 / /mnt/other ro - udf /dev/sr1 ro\n";
  EXPECT_EQ(zcdrom::LinuxDriveSystem::MountPointOfDevice(mountinfo, "/dev/sr0"),
            "/media/user/My Disc");
  EXPECT_EQ(zcdrom::LinuxDriveSystem::MountPointOfDevice(mountinfo, "/dev/sr1"), "/mnt/other");
  EXPECT_EQ(zcdrom::LinuxDriveSystem::MountPointOfDevice(mountinfo, "/dev/sr2"), "");
  EXPECT_EQ(zcdrom::LinuxDriveSystem::MountPointOfDevice("garbage - x\n", "/dev/sr0"), "");
}
