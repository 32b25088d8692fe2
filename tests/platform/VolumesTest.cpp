/*
 * Checks how paths are matched to the volumes that hold them, on Linux and in the fake used by
 * tests. Fixed mount table text goes through the parser, and the parsed entries then answer
 * lookups by path. The live class is asked about the machine's own root, then about a directory
 * that a forked child mounts and unmounts while it keeps asking. The child reports only through
 * its exit code, which the parent turns into a pass, a skip or the number of the failed step.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "lib/text/Utf.h"
#include "platform/fs/linux/VolumesLinux.h"
#include "platform/fs/sim/FakeVolumes.h"

namespace {

// The optional fields before the lone dash vary from none to two (shared:7 master:2), so the type
// and source can't be read at a fixed column. The doubled backslash leaves a literal \040 in the
// text, the table's octal escape for a space.
const char kMountInfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "30 22 0:40 / /mnt/nas rw - nfs4 server:/export rw,vers=4.2\n"
    "31 22 0:41 / /mnt/my\\040share rw - cifs //host/share rw\n"
    "32 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "33 22 0:42 / /home/u/remote rw,nosuid shared:7 master:2 - fuse.sshfs u@h:/ rw\n"
    "34 22 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
    "garbage line\n"
    "35 22 0:43 / /mnt/nas/local rw - tmpfs tmpfs rw\n";

TEST(VolumesLinux, ParsesMountInfoAndFindsTheDeepestMount) {
  const std::vector<zfs::MountEntry> mounts = zfs::ParseMountInfo(kMountInfo);
  // Eight lines go in and the garbage one is dropped without ending the parse: the tmpfs line
  // after it still counts.
  ASSERT_EQ(mounts.size(), 7u);
  EXPECT_EQ(mounts[2].mountPoint, "/mnt/my share");
  EXPECT_EQ(mounts[4].fsType, "fuse.sshfs");
  EXPECT_EQ(mounts[3].source, "/dev/sr0");
  EXPECT_EQ(mounts[5].major, 8u);
  EXPECT_EQ(mounts[5].minor, 17u);

  struct Case {
    const char* path;
    const char* mountPoint;
    bool remote;
  };
  // A mount point matches whole path components: /mnt/nasty begins with the letters of /mnt/nas
  // yet belongs to the root. The deepest match decides, so the tmpfs inside the nfs4 mount is
  // local.
  const Case kCases[] = {
      {"/home/u/music/a.mp3", "/", false},
      {"/mnt/nas/a.mp3", "/mnt/nas", true},
      {"/mnt/nas", "/mnt/nas", true},
      {"/mnt/nasty/a.mp3", "/", false},
      {"/mnt/nas/local/a.mp3", "/mnt/nas/local", false},
      {"/mnt/my share/a.mp3", "/mnt/my share", true},
      {"/home/u/remote/x", "/home/u/remote", true},
  };
  for (const Case& c : kCases) {
    const zfs::MountEntry* m = zfs::FindMount(mounts, c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(zfs::IsRemoteFsType(m->fsType), c.remote) << c.path;
  }
  EXPECT_EQ(zfs::FindMount(mounts, "relative/a.mp3"), nullptr);
}

TEST(VolumesLinux, ClassifiesThisMachineWithoutFailing) {
  zfs::VolumesLinux volumes;
  const zfs::VolumeClass root = volumes.Classify(u"/");
  EXPECT_TRUE(root.known);
  EXPECT_FALSE(volumes.Classify(u"relative/path").known);
  zfs::AccessProbe probe;
  ASSERT_TRUE(volumes.Probe(u"/", probe));
  EXPECT_TRUE(probe.exists);
  EXPECT_TRUE(probe.isDirectory);
  // The probe succeeds although the path is missing: the return value says that an answer was
  // obtained, and exists carries the answer. The reused struct must be overwritten, as exists was
  // true before. Error 2 is file not found on Windows.
  ASSERT_TRUE(volumes.Probe(u"/no/such/path/at/all", probe));
  EXPECT_FALSE(probe.exists);
  EXPECT_EQ(probe.winError, 2u);
}

// A mount made after the table was first read counts at once, and an unmount too: the table is
// read again when the kernel reports a change, not after an age. A thread holding the table sees
// it as at the hold's first question until the hold ends. The mounts are made in a child process
// with a mount namespace of its own.
TEST(VolumesLinux, SeesAMountAndAnUnmountAtOnceUnlessTheTableIsHeld) {
  // The process id keeps parallel runs apart. The a.flac below is never created, so a path has to
  // be classified without its file.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelvo-volumes-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::u16string path = Utf8ToWide((dir / "a.flac").string());
  const std::string point = dir.string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 10 no namespace here, 0 all seen, 1 to 9, 11 and 12 the step that failed.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(10);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(10);
    zfs::VolumesLinux volumes;
    const zfs::VolumeClass before = volumes.Classify(path);
    // The baseline must differ from the mount point, or the later steps couldn't tell mounted from
    // unmounted.
    if (!before.known || before.key == Utf8ToWide(point)) _exit(1);
    if (mount("zelvo-test", point.c_str(), "tmpfs", 0, nullptr) != 0) _exit(10);
    const zfs::VolumeClass mounted = volumes.Classify(path);
    if (mounted.key != Utf8ToWide(point)) _exit(2);
    if (volumes.Classify(path).key != Utf8ToWide(point)) _exit(3);
    if (umount(point.c_str()) != 0) _exit(10);
    if (volumes.Classify(path).key != before.key) _exit(4);
    {
      zfs::MountTableHold hold;
      // This question fixes the table for the hold. Without it the table would first be taken
      // after the mount below, and step 6 would fail.
      if (volumes.Classify(path).key != before.key) _exit(5);
      if (mount("zelvo-test", point.c_str(), "tmpfs", 0, nullptr) != 0) _exit(10);
      if (volumes.Classify(path).key != before.key) _exit(6);
    }
    if (volumes.Classify(path).key != Utf8ToWide(point)) _exit(7);
    {
      // Under a hold the folder holding the mount point is asked about twice: its file, then the
      // mount point itself, which answers as itself.
      zfs::MountTableHold hold;
      if (volumes.Classify(Utf8ToWide((dir.parent_path() / "b.flac").string())).key != before.key)
        _exit(8);
      if (volumes.Classify(Utf8ToWide(point)).key != Utf8ToWide(point)) _exit(9);
      if (volumes.Classify(path).key != Utf8ToWide(point)) _exit(11);
      if (volumes.Classify(path).key != Utf8ToWide(point)) _exit(12);
    }
    // _exit keeps the child from running the parent's remaining tests and exit handlers. The tmpfs
    // still mounted goes away with the child's namespace.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Done before the checks below, so a failed or skipped run leaves no directory behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that saw a stale mount table";
}

TEST(FakeVolumes, LongestPrefixRuleAnswers) {
  zfs::FakeVolumes fake;
  fake.AddRule({u"/mnt", false, true, false});
  // Paths below /mnt/nas match the /mnt rule too, and the longer prefix wins. The last fields
  // given here make a probe report a missing path, while the /mnt rule's defaults report an
  // existing one.
  fake.AddRule({u"/mnt/nas", true, false, false, 0, false, false});
  fake.AddRule({u"/mnt/cd", false, true, true});
  EXPECT_TRUE(fake.Classify(u"/mnt/nas/a").remote);
  EXPECT_EQ(fake.Classify(u"/mnt/nas/a").key, u"/mnt/nas");
  EXPECT_TRUE(fake.Classify(u"/mnt/other").rotational);
  EXPECT_TRUE(fake.Classify(u"/mnt/cd/x").cdrom);
  EXPECT_FALSE(fake.Classify(u"/home").known);
  zfs::AccessProbe probe;
  ASSERT_TRUE(fake.Probe(u"/mnt/nas/a", probe));
  EXPECT_FALSE(probe.exists);
  ASSERT_TRUE(fake.Probe(u"/mnt/x", probe));
  EXPECT_TRUE(probe.exists);
  // Only the two probes count, not the five Classify calls.
  EXPECT_EQ(fake.ProbeCount(), 2);
}

}  // namespace
