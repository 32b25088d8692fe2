/*
 * Checks how a location text is classed as remote, slow to seek or accessible, and how files are
 * opened for reading. The fixture replaces the process-wide volume and CD drive systems with
 * fakes, so answers come from path rules and scripted probes instead of real disks. Probes of a
 * remote share can outlive the call that began them, which shapes both the timeout test and
 * TearDown. The last test uses no fixture and opens real files in a temporary directory.
 */
#include "media/LocalPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "platform/cdrom/CdDrive.h"
#include "platform/fs/WinError.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "platform/sys/Clock.h"
#include "support/TempDir.h"

namespace {

std::string U8(std::u16string_view s) { return WideToUtf8(s); }

// CD drives with scripted disc probes.
class ScriptedDrives final : public zcdrom::DriveSystem {
 public:
  // The one letter that exists; a location naming another drive, such as F, fails even with a disc
  // set.
  char16_t letter = u'E';
  bool disc = false;
  // Reported by ProbeDisc only while disc is false; with a disc the code is 0.
  uint32_t error = 21;
  std::vector<char16_t> DriveLetters() override { return {letter}; }
  bool IsCdDrive(char16_t l) override { return l == letter; }
  bool ProbeDisc(char16_t, uint32_t& e) override {
    e = disc ? 0 : error;
    return disc;
  }
  bool MediaChanged(char16_t) override { return false; }
  // Opening a drive fails each time, so these tests can rely on the probes alone.
  std::unique_ptr<zcdrom::Drive> Open(char16_t, bool, uint32_t& e) override {
    e = 21;
    return nullptr;
  }
};

class LocalPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rules below are matched by path prefix. The first flag makes a volume remote and the
    // second gives it a seek penalty; /data/ssd/folder stands for a directory and
    // /data/ssd/missing for a path that does not exist.
    zfs::Volumes::SetInstance(&volumes_);
    zcdrom::DriveSystem::SetInstance(&drives_);
    volumes_.AddRule({u"Z:", true, false, false});
    volumes_.AddRule({u"/mnt/nas", true, false, false});
    volumes_.AddRule({u"/data/hdd", false, true, false});
    volumes_.AddRule({u"/data/ssd", false, false, false});
    volumes_.AddRule({u"/data/ssd/folder", false, false, false, 0, false, true, true});
    volumes_.AddRule({u"/data/ssd/missing", false, false, false, 0, false, false});
  }
  void TearDown() override {
    // The order matters. Hung probes are released first so that they can end, then the test waits
    // up to about a second for them, and only then are the fakes taken out. A probe still running
    // after that would use volumes_ while it is being destroyed.
    volumes_.ReleaseHung();
    for (int i = 0; i < 500 && MediaSource::AccessProbesInFlight() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    volumes_.WaitNoProbes();
    zfs::Volumes::SetInstance(nullptr);
    zcdrom::DriveSystem::SetInstance(nullptr);
  }
  // Builds the address of entry a.mp3 inside the archive. The archive path is escaped and a '*'
  // parts it from the entry.
  std::u16string Zip(std::u16string_view archive) {
    return u"zip-audio://" + ZipAudio::PercentEscape(archive) + u"*a.mp3";
  }

  zfs::FakeVolumes volumes_;
  ScriptedDrives drives_;
};

// A zip entry takes all three answers from its archive, so Z:\a.zip gives remote, seek penalty and
// drive Z. Remote locations here also carry the seek penalty, while /data/hdd has the penalty
// without being remote.
TEST_F(LocalPaths, RemoteAndSeekPenaltyByLocationKind) {
  struct Case {
    std::u16string location;
    bool remote;
    bool seekPenalty;
    // Upper case, or 0 when the path has no drive letter. A CD address gives 0 as well, although
    // it names a drive.
    char16_t drive;
  };
  const Case kCases[] = {
      {u"", false, false, 0},
      {u"http://host/stream", true, true, 0},
      {u"cd-audio://E/Track 01", false, false, 0},
      {u"\\\\?\\UNC\\server\\share\\a.mp3", true, true, 0},
      {u"//?/unc/server/share/a.mp3", true, true, 0},
      {u"\\\\server\\share\\a.mp3", true, true, 0},
      {u"//server/share/a.mp3", true, true, 0},
      {u"\\\\.\\device\\a.mp3", false, false, 0},
      {u"Z:\\music\\a.mp3", true, true, u'Z'},
      {u"\\\\?\\Z:\\music\\a.mp3", true, true, u'Z'},
      {u"c:\\music\\a.mp3", false, false, u'C'},
      {u"music\\a.mp3", false, false, 0},
      {u"/mnt/nas/music/a.mp3", true, true, 0},
      {u"/data/hdd/a.mp3", false, true, 0},
      {u"/data/ssd/a.mp3", false, false, 0},
      {u"/elsewhere/a.mp3", false, false, 0},
      {Zip(u"/mnt/nas/a.zip"), true, true, 0},
      {Zip(u"/data/ssd/a.zip"), false, false, 0},
      {Zip(u"Z:\\a.zip"), true, true, u'Z'},
      {u"zip-audio://broken", false, false, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MediaSource::IsRemotePath(c.location), c.remote) << U8(c.location);
    EXPECT_EQ(MediaSource::HasSeekPenalty(c.location), c.seekPenalty) << U8(c.location);
    EXPECT_EQ(MediaSource::DriveLetterOf(c.location), c.drive) << U8(c.location);
  }
}

// A folder is not accessible, since the question is about a file that can be played. For a CD the
// error code decides: 1112 and 21 mean no, while 1117 still counts as accessible. Track 00 fails
// even with a disc in the drive.
TEST_F(LocalPaths, AccessibilityByLocationKind) {
  struct Case {
    std::u16string location;
    // Both disc and error feed the scripted drive and matter only to the CD rows.
    bool disc;
    uint32_t error;
    bool accessible;
  };
  const Case kCases[] = {
      {u"", false, 0, false},
      {u"https://host/x", false, 0, true},
      {u"/data/ssd/a.mp3", false, 0, true},
      {u"/data/ssd/folder", false, 0, false},
      {u"/data/ssd/missing/a.mp3", false, 0, false},
      {Zip(u"/data/ssd/a.zip"), false, 0, true},  // the entry itself is not looked for
      {Zip(u"/data/ssd/missing/a.zip"), false, 0, false},
      {u"cd-audio://E/Track 01", true, 0, true},
      {u"cd-audio://E/Track 01", false, 1112, false},
      {u"cd-audio://E/Track 01", false, 21, false},
      {u"cd-audio://E/Track 01", false, 1117, true},  // the drive answered with another error
      {u"cd-audio://F/Track 01", true, 0, false},     // no such drive
      {u"cd-audio://E/Track 00", true, 0, false},
  };
  for (const Case& c : kCases) {
    drives_.disc = c.disc;
    drives_.error = c.error;
    EXPECT_EQ(MediaSource::IsAccessible(c.location), c.accessible) << U8(c.location);
  }
}

TEST_F(LocalPaths, HungShareTimesOutWithoutPilingUpProbes) {
  // Virtual time makes the 500 ms limit exact: it moves only when the test advances it.
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  volumes_.AddRule({u"/mnt/hung", true, false, false, 0, true});

  auto first = std::async(std::launch::async, [] {
    return MediaSource::IsAccessibleWithin(u"/mnt/hung/a.mp3", MediaSource::kAccessProbeLimitMs);
  });
  // The first caller must be waiting before the second starts, so that it is certain which of them
  // began the probe.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  auto second = std::async(std::launch::async, [] {
    return MediaSource::IsAccessibleWithin(u"/mnt/hung/b.mp3", MediaSource::kAccessProbeLimitMs);
  });
  // Both callers have to be asleep before time moves; one arriving later would count its limit
  // from a later start.
  ASSERT_TRUE(clock.WaitForSleepers(2));
  // The probe runs on its own thread in real time, so the count is polled for up to about a
  // second.
  for (int i = 0; i < 1000 && volumes_.ProbeCount() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The second caller waits on the probe in flight instead of starting its own.
  EXPECT_EQ(volumes_.ProbeCount(), 1);
  EXPECT_EQ(MediaSource::AccessProbesInFlight(), 1);

  clock.AdvanceMs(499);
  // One virtual millisecond is left of the 500, so the call must still be waiting. The 30 ms are
  // real time, giving a wrong early return the chance to show.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  clock.AdvanceMs(1);
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  // Giving up does not end the probe: it stays in flight, and no second one was started for b.mp3.
  EXPECT_EQ(volumes_.ProbeCount(), 1);
  EXPECT_EQ(MediaSource::AccessProbesInFlight(), 1);

  // Once the share answers, the abandoned probe ends and a later call probes afresh.
  volumes_.ReleaseHung();
  for (int i = 0; i < 1000 && MediaSource::AccessProbesInFlight() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(MediaSource::AccessProbesInFlight(), 0);
  EXPECT_TRUE(MediaSource::IsAccessibleWithin(u"/mnt/hung/a.mp3", 500));
  EXPECT_EQ(volumes_.ProbeCount(), 2);
}

// These calls run on the real clock and finish without reaching the limit. No probe may be left in
// flight afterwards.
TEST_F(LocalPaths, AnsweringShareAndLocalPathsAnswerDirectly) {
  EXPECT_TRUE(MediaSource::IsAccessibleWithin(u"/mnt/nas/a.mp3", 500));
  EXPECT_TRUE(MediaSource::IsAccessibleWithin(u"/data/ssd/a.mp3", 500));
  EXPECT_FALSE(MediaSource::IsAccessibleWithin(u"/data/ssd/folder", 500));
  EXPECT_TRUE(MediaSource::IsAccessibleWithin(u"http://h/x", 500));
  EXPECT_FALSE(MediaSource::IsAccessibleWithin(u"", 500));
  drives_.disc = true;
  EXPECT_TRUE(MediaSource::IsAccessibleWithin(u"cd-audio://E/Track 01", 500));
  EXPECT_EQ(MediaSource::AccessProbesInFlight(), 0);
}

TEST(LocalPathsOpen, OpenForReadAndLongPathForm) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.bin", "abc");
  // Starts at a value no check expects, so a successful open has to write 0 itself.
  uint32_t err = 99;
  zfs::File f = MediaSource::OpenForRead(Utf8ToWide((dir / "a.bin").string()), &err, true);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(err, 0u);
  // An empty path and a missing file give different codes, path not found against file not found.
  EXPECT_FALSE(MediaSource::OpenForRead(u"", &err).IsOpen());
  EXPECT_EQ(err, zfs::kErrorPathNotFound);
  EXPECT_FALSE(MediaSource::OpenForRead(Utf8ToWide((dir / "none").string()), &err).IsOpen());
  EXPECT_EQ(err, zfs::kErrorFileNotFound);

  struct Case {
    std::u16string path, expected;
  };
  const Case kCases[] = {
      {u"C:\\music\\a.mp3", u"\\\\?\\C:\\music\\a.mp3"},
      {u"\\\\server\\share\\a.mp3", u"\\\\?\\UNC\\server\\share\\a.mp3"},
      {u"\\\\?\\C:\\a.mp3", u"\\\\?\\C:\\a.mp3"},
      {u"music\\a.mp3", u"music\\a.mp3"},
  };
  for (const Case& c : kCases) EXPECT_EQ(MediaSource::LongPathForm(c.path), c.expected);
}

}  // namespace
