/*
 * Exercises audio tracks stored inside ZIP archives: building and parsing their zip-audio URLs,
 * listing playable entries, reading one through a reader, and replacing one in place. Most archive
 * tests share a fixture that writes a fresh archive mixing good, junk, unsafe and encrypted
 * entries; the others craft small archives, some by patching header bytes. Contents come from a
 * seeded generator, so expected data can be rebuilt anywhere from a length and a seed. Fault
 * injection makes single file operations fail or records their order, to show that a replacement
 * either lands whole or leaves the archive as it was.
 */
#include "media/ZipAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "lib/icu/CodePage.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/ChineseFailureText.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace zip_audio_test {

namespace {

namespace fs = std::filesystem;
using ztest::ZipFixtureEntry;

std::u16string W(const fs::path& p) {
  // u8string yields UTF-8 whatever the native encoding; its characters are copied one by one into
  // a plain string for the converter. Paths that are not valid UTF-8 need PathFromBytes instead.
  const std::u8string s = p.u8string();
  return Utf8ToWide(std::string(s.begin(), s.end()));
}
std::string U8(const std::u16string& s) { return WideToUtf8(s); }

// Deterministic bytes that deflate well but are not trivial.
std::string AudioBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    // The state moves on once per 64 bytes, so within a block only i % 7 varies and the repeats
    // compress well. The same length and seed give the same bytes, and another seed gives another
    // sequence, which exposes a mixed-up entry.
    if (i % 64 == 0) x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>((x >> 24) ^ (i % 7));
  }
  return s;
}

// 0xD2 opens a two-byte UTF-8 sequence that 0xF4 cannot continue, so these bytes cannot pass for
// UTF-8.
const std::string kGbkName = "\xD2\xF4\xC0\xD6.mp3";  // "音乐.mp3" in GBK

// googletest builds a new fixture for each test, so one test's replacements cannot reach another's
// archive.
class ZipAudioArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space and the accented letter send every fixture URL through escaping.
    archive_ = dir_.Path() / "my music" / "album é.zip";
    fs::create_directories(archive_.parent_path());
    stored_ = AudioBytes(50000, 1);
    deflated_ = AudioBytes(300000, 2);
    // Of these sixteen entries five can be listed. The others are a folder, system junk, names
    // that are absolute or climb out, an encrypted track and a text file. The third field asks for
    // deflate instead of plain storage.
    const std::vector<ZipFixtureEntry> entries = {
        {"music/", "", false, false, false, true},
        {"music/a.mp3", stored_, false},
        {"music/b.flac", deflated_, true},
        {"__MACOSX/music/._a.mp3", "junk", false},
        {"music/._c.mp3", "junk", false},
        {"Thumbs.db", "junk", false},
        {"music/.DS_Store", "junk", false},
        {"../evil.mp3", "evil", false},
        {"C:/drive.mp3", "evil", false},
        {"/abs.mp3", "evil", false},
        {"dir\\..\\..\\up.mp3", "evil", false},
        {"secret.mp3", AudioBytes(1000, 3), false, false, true},
        {kGbkName, AudioBytes(2000, 4), true, true},
        {"readme.txt", "text", false},
        {"sub\\back.ogg", AudioBytes(100, 5), false},
        {"歌曲/日本.opus", AudioBytes(100, 6), false},
    };
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-made
    // archive.
    ASSERT_TRUE(ztest::WriteZipFixture(archive_.string(), entries));
  }

  std::u16string Url(std::u16string_view entry) {
    return ZipAudio::MakeZipAudioUrl(W(archive_), entry);
  }

  ztest::TempDir dir_;
  fs::path archive_;
  std::string stored_, deflated_;
};

TEST_F(ZipAudioArchive, ListsOnlySafePlayableEntriesSorted) {
  std::vector<std::u16string> list;
  // The preset text shows that a successful listing leaves the error string untouched.
  std::string error = "untouched";
  ASSERT_TRUE(ZipAudio::ListAudioEntries(W(archive_), list, &error));
  std::vector<std::u16string> expected = {Url(u"music/a.mp3"), Url(u"music/b.flac"),
                                          Url(u"音乐.mp3"), Url(u"sub/back.ogg"),
                                          Url(u"歌曲/日本.opus")};
  // The listing is ordered by URL, where non-ASCII letters are percent escapes, so the expected
  // URLs are sorted in that form too.
  std::sort(expected.begin(), expected.end());
  // A fatal check, because the loop below indexes expected by the length of list.
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(U8(list[i]), U8(expected[i]));
  EXPECT_EQ(error, "untouched");

  // list still holds the five URLs from the first call, so finding it empty afterwards proves that
  // a failure clears it.
  EXPECT_FALSE(ZipAudio::ListAudioEntries(W(dir_.Path() / "missing.zip"), list, &error));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ztest::ChineseFailureText(error), "无法打开 ZIP 文件");
}

TEST_F(ZipAudioArchive, OpenEntryReadsExactBytes) {
  zip_stat_t st;
  // Confirms that the fixture really holds one deflated and one stored entry; otherwise both cases
  // below could take the same reading path.
  ASSERT_TRUE(ztest::ZipFixtureEntryStat(archive_.string(), "music/b.flac", st));
  ASSERT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  ASSERT_TRUE(ztest::ZipFixtureEntryStat(archive_.string(), "music/a.mp3", st));
  ASSERT_EQ(st.comp_method, ZIP_CM_STORE);

  struct Case {
    std::u16string entry;
    const std::string* data;
    std::string name;
  };
  // The second case differs from the stored name in letter case and separator. Lookup ignores
  // both, and Name() gives the URL's spelling, B.FLAC, not the archive's b.flac.
  const Case kCases[] = {{u"music/a.mp3", &stored_, "a.mp3"},
                         {u"MUSIC\\B.FLAC", &deflated_, "B.FLAC"}};
  for (const Case& c : kCases) {
    ZipEntryReader reader;
    std::string error;
    ASSERT_TRUE(ZipAudio::OpenEntry(Url(c.entry), reader, &error)) << error;
    EXPECT_EQ(reader.Name(), c.name);
    ASSERT_EQ(reader.Size(), static_cast<int64_t>(c.data->size()));
    std::string got;
    // Neither entry is a multiple of 7001 bytes (50000 is 7 * 7001 + 993), so full reads end with
    // a partial one.
    char buf[7001];
    for (int32_t n; (n = reader.Read(buf, sizeof(buf))) > 0;) got.append(buf, n);
    EXPECT_TRUE(got == *c.data);
    // At the end of the data, and for a zero or negative count or a null buffer, the result is 0
    // and not a negative error code.
    EXPECT_EQ(reader.Read(buf, sizeof(buf)), 0);
    EXPECT_EQ(reader.Read(buf, 0), 0);
    EXPECT_EQ(reader.Read(buf, -5), 0);
    EXPECT_EQ(reader.Read(nullptr, 10), 0);
    // Seeking back by position.
    reader.SetPosition(12345);
    // Offset 12345 lies well inside both entries, so all 100 bytes must arrive; the comparison
    // below reads that many from buf.
    ASSERT_EQ(reader.Read(buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), c.data->substr(12345, 100));
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), 0);
    EXPECT_EQ(reader.Name(), "");
  }

  ZipEntryReader reader;
  std::string error;
  ASSERT_TRUE(ZipAudio::OpenEntry(Url(u"音乐.mp3"), reader, &error)) << error;
  // The archive stores this name in GBK, but the reader reports it in UTF-8.
  EXPECT_EQ(reader.Name(), "音乐.mp3");
}

TEST_F(ZipAudioArchive, OpenEntryFailures) {
  struct Case {
    std::u16string url;
    std::string error;
  };
  // The last rows use the form a stored name takes after passing through a URL: the leading slash
  // is gone and backslashes are slashes. A lookup that compared names without the safety check
  // would therefore find /abs.mp3 under abs.mp3.
  const Case kCases[] = {
      {u"zip-audio://nothing", "无效的 ZIP 曲目路径"},
      {ZipAudio::MakeZipAudioUrl(W(dir_.Path() / "none.zip"), u"a.mp3"), "无法打开 ZIP 文件"},
      {Url(u"music/missing.mp3"), "ZIP 中找不到该曲目"},
      {Url(u"secret.mp3"), "不支持加密的 ZIP 条目"},
      // Names the listing refuses never open either.
      {Url(u"../evil.mp3"), "ZIP 中找不到该曲目"},
      {Url(u"C:/drive.mp3"), "ZIP 中找不到该曲目"},
      {Url(u"abs.mp3"), "ZIP 中找不到该曲目"},
      {Url(u"dir/../../up.mp3"), "ZIP 中找不到该曲目"},
  };
  for (const Case& c : kCases) {
    ZipEntryReader reader;
    std::string error;
    EXPECT_FALSE(ZipAudio::OpenEntry(c.url, reader, &error)) << U8(c.url);
    EXPECT_EQ(ztest::ChineseFailureText(error), c.error);
    EXPECT_FALSE(reader.IsOpen());
    char b[4];
    // After a failed open the reader acts as an empty one, so a caller that reads anyway gets 0
    // bytes.
    EXPECT_EQ(reader.Read(b, 4), 0);
  }
}

// Little-endian field offsets in a local header ("PK\3\4") and a central record ("PK\1\2").
constexpr size_t kLocalCompSize = 18, kCentralCompSize = 20, kCentralSize = 24;

// Rewrites a 32-bit field of every local header (local true) or central record of one entry.
void PatchEntryField(const fs::path& archive, const std::string& name, bool local, size_t field,
                     uint32_t value) {
  // The edit happens in memory and keeps the file's length, so every offset recorded in the
  // archive stays valid.
  std::string bytes = ztest::ReadFile(archive);
  const std::string sig = local ? std::string("PK\x03\x04") : std::string("PK\x01\x02");
  // The name length sits at byte 26 of a local header and 28 of a central record; the name follows
  // the fixed part, which is 30 or 46 bytes long.
  const size_t nameLenAt = local ? 26 : 28, nameAt = local ? 30 : 46;
  for (size_t p = bytes.find(sig); p != std::string::npos; p = bytes.find(sig, p + 4)) {
    // The casts through uint8_t stop bytes of 0x80 and above from being sign-extended and spoiling
    // the combined length.
    const uint16_t nameLen = static_cast<uint8_t>(bytes[p + nameLenAt]) |
                             (static_cast<uint8_t>(bytes[p + nameLenAt + 1]) << 8);
    // Compares exactly nameLen bytes, so a longer name that merely starts with the wanted one does
    // not match.
    if (bytes.compare(p + nameAt, nameLen, name) != 0) continue;
    // Writes the lowest byte first: 5000 is 0x1388 and becomes 88 13 00 00.
    for (int i = 0; i < 4; ++i) bytes[p + field + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  ztest::WriteFile(archive, bytes);
}

TEST_F(ZipAudioArchive, DishonestOrHugeInflatedSizesFailCleanly) {
  // The real size is 300000. The first claim is close to 4 GiB; the second is believable but 10000
  // bytes more than the data inflates to. Both must end in the same error.
  for (uint32_t claimed : {uint32_t{0xF0000000}, uint32_t{310000}}) {
    ztest::TempDir d;
    const fs::path copy = d.Path() / "x.zip";
    fs::copy_file(archive_, copy);
    // Alters the central record alone and leaves the local header as written.
    PatchEntryField(copy, "music/b.flac", false, kCentralSize, claimed);
    ZipEntryReader reader;
    std::string error;
    EXPECT_FALSE(
        ZipAudio::OpenEntry(ZipAudio::MakeZipAudioUrl(W(copy), u"music/b.flac"), reader, &error));
    EXPECT_EQ(ztest::ChineseFailureText(error), "解压 ZIP 条目失败");
    EXPECT_FALSE(reader.IsOpen());
  }
}

// A stored entry is its own data: a compressed size that differs from the size is refused before
// libzip is asked to seek in it (a compressed size of 0 made that seek fault).
TEST(ZipAudioCrafted, StoredEntryWhoseSizesDisagreeIsRefused) {
  struct Case {
    uint32_t compSize;
    bool patchLocal;
  };
  // The real size is 108, so the cases cover a compressed size of zero, one that is too small and
  // one that is too large. With patchLocal both headers agree with each other, and only the
  // comparison with the uncompressed size shows the conflict.
  const Case kCases[] = {{0, true}, {0, false}, {50, true}, {5000, false}};
  for (const Case& c : kCases) {
    ztest::TempDir d;
    const fs::path zip = d.Path() / "crafted.zip";
    ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"bad.mp3", AudioBytes(108, 7), false}}));
    PatchEntryField(zip, "bad.mp3", false, kCentralCompSize, c.compSize);
    if (c.patchLocal) PatchEntryField(zip, "bad.mp3", true, kLocalCompSize, c.compSize);
    ZipEntryReader reader;
    std::string error;
    EXPECT_FALSE(ZipAudio::OpenEntry(ZipAudio::MakeZipAudioUrl(W(zip), u"bad.mp3"), reader, &error))
        << c.compSize;
    EXPECT_EQ(ztest::ChineseFailureText(error), "ZIP 条目大小无效");
    char buf[16];
    EXPECT_EQ(reader.Read(buf, sizeof(buf)), 0);
  }
}

// The inflated copy grows by doubling but stops at the size the directory declares.
TEST(ZipAudioCrafted, InflatedCopyNeverOutgrowsTheDeclaredSize) {
  ztest::TempDir d;
  const fs::path zip = d.Path() / "big.zip";
  // This is 5255225 bytes. Doubling from a power of two would go from 4 MiB to 8 MiB, so the
  // equality of MemoryBytes() and Size() below holds only if the last step is capped.
  const std::string data = AudioBytes((size_t{5} << 20) + 12345, 8);
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"big.flac", data, true}}));
  ZipEntryReader reader;
  std::string error;
  ASSERT_TRUE(ZipAudio::OpenEntry(ZipAudio::MakeZipAudioUrl(W(zip), u"big.flac"), reader, &error))
      << error;
  EXPECT_EQ(reader.Size(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(reader.MemoryBytes(), reader.Size());
  std::string got(data.size(), '\0');
  // One call must deliver the whole entry, without stopping at an internal block.
  ASSERT_EQ(reader.Read(got.data(), static_cast<int32_t>(got.size())),
            static_cast<int32_t>(data.size()));
  EXPECT_TRUE(got == data);
}

// Names that differ only in letter case, and a name stored twice: each listed location opens the
// entry it was listed for, and a replacement rewrites that entry alone.
TEST(ZipAudioCrafted, CaseVariantsAndDuplicatesOpenTheEntryListed) {
  ztest::TempDir d;
  const fs::path zip = d.Path() / "twins.zip";
  // Each entry has its own length and seed, so opening the wrong twin cannot go unnoticed.
  const std::string upper = AudioBytes(300, 11), lower = AudioBytes(400, 12),
                    first = AudioBytes(500, 13), second = AudioBytes(600, 14);
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"Song.mp3", upper, false},
                                                    {"song.mp3", lower, true},
                                                    {"dup.mp3", first, false},
                                                    {"dux.mp3", second, false}}));
  // libzip refuses to write a name twice: rename the last entry in both its headers.
  std::string bytes = ztest::ReadFile(zip);
  // Both names have seven bytes, so changing the x at index 2 to p shifts nothing. A patched spot
  // no longer matches, which is what ends the loop.
  for (size_t p; (p = bytes.find("dux.mp3")) != std::string::npos;) bytes[p + 2] = 'p';
  ztest::WriteFile(zip, bytes);

  std::vector<std::u16string> list;
  ASSERT_TRUE(ZipAudio::ListAudioEntries(W(zip), list));
  // Four entries give three URLs: the two named dup.mp3 share one location, and reading it gives
  // the first of them.
  std::vector<std::u16string> expected = {ZipAudio::MakeZipAudioUrl(W(zip), u"Song.mp3"),
                                          ZipAudio::MakeZipAudioUrl(W(zip), u"song.mp3"),
                                          ZipAudio::MakeZipAudioUrl(W(zip), u"dup.mp3")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list, expected);

  // On failure the error text is returned in place of the data, so the comparisons below fail
  // instead of reading from a closed reader.
  auto read = [&](std::u16string_view entry) {
    ZipEntryReader reader;
    std::string error;
    if (!ZipAudio::OpenEntry(ZipAudio::MakeZipAudioUrl(W(zip), entry), reader, &error))
      return error;
    std::string got(static_cast<size_t>(reader.Size()), '\0');
    reader.Read(got.data(), static_cast<int32_t>(got.size()));
    return got;
  };
  EXPECT_TRUE(read(u"Song.mp3") == upper);
  EXPECT_TRUE(read(u"song.mp3") == lower);
  EXPECT_TRUE(read(u"dup.mp3") == first);
  EXPECT_TRUE(read(u"SONG.MP3") == upper);  // no exact match: the first in any letter case

  const fs::path replacement = d.Path() / "new.mp3";
  ztest::WriteFile(replacement, AudioBytes(700, 15));
  std::string error;
  // An exact match must win here too: a search that ignored case from the start would reach
  // Song.mp3 first and overwrite it.
  ASSERT_TRUE(ZipAudio::ReplaceEntry(W(zip), u"song.mp3", W(replacement), &error)) << error;
  EXPECT_TRUE(read(u"song.mp3") == AudioBytes(700, 15));
  EXPECT_TRUE(read(u"Song.mp3") == upper);
}

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ZipAudioArchive, ReplaceEntryKeepsOthersAndLeavesNoTemporaries) {
  const fs::path replacement = dir_.Path() / "new.flac";
  const std::string fresh = AudioBytes(77777, 9);
  ztest::WriteFile(replacement, fresh);
  // Taken before the replacement, so the CRC, compressed size and modification time of an
  // untouched entry can be compared afterwards.
  zip_stat_t before;
  ASSERT_TRUE(ztest::ZipFixtureEntryStat(archive_.string(), "music/a.mp3", before));
  // Leftovers of an interrupted older replacement are cleared.
  ztest::WriteFile(archive_.string() + ".zelvo-tag.tmp", "old");
  ztest::WriteFile(archive_.string() + ".zelvo-tag.bak", "old");

  std::string error;
  // The target is spelled with another letter case and a backslash, yet music/b.flac itself must
  // be rewritten, as the read below confirms.
  ASSERT_TRUE(ZipAudio::ReplaceEntry(W(archive_), u"Music\\B.flac", W(replacement), &error))
      << error;
  std::string data;
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive_.string(), "music/b.flac", data));
  EXPECT_TRUE(data == fresh);
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive_.string(), "music/a.mp3", data));
  EXPECT_TRUE(data == stored_);
  // Asking with the raw GBK bytes checks that the rebuild also kept the name's encoding.
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive_.string(), kGbkName, data));
  EXPECT_TRUE(data == AudioBytes(2000, 4));
  zip_stat_t after;
  ASSERT_TRUE(ztest::ZipFixtureEntryStat(archive_.string(), "music/a.mp3", after));
  EXPECT_EQ(after.crc, before.crc);
  EXPECT_EQ(after.comp_size, before.comp_size);
  EXPECT_EQ(after.mtime, before.mtime);
  // With the archive alone in its folder, both the planted leftovers and this run's own temporary
  // must be gone.
  EXPECT_EQ(FolderNames(archive_.parent_path()), std::vector<std::string>{"album é.zip"});
}

// OpenEntry refuses this entry while it is encrypted, so being able to open and read it afterwards
// shows that the new data was stored without encryption.
TEST_F(ZipAudioArchive, ReplacingAnEncryptedEntryWritesItPlain) {
  const fs::path replacement = dir_.Path() / "plain.mp3";
  ztest::WriteFile(replacement, AudioBytes(3000, 21));
  std::string error;
  ASSERT_TRUE(ZipAudio::ReplaceEntry(W(archive_), u"secret.mp3", W(replacement), &error)) << error;
  ZipEntryReader reader;
  ASSERT_TRUE(ZipAudio::OpenEntry(Url(u"secret.mp3"), reader, &error)) << error;
  std::string got(3000, '\0');
  ASSERT_EQ(reader.Read(got.data(), 3000), 3000);
  EXPECT_TRUE(got == AudioBytes(3000, 21));
}

TEST_F(ZipAudioArchive, FailedReplacementsLeaveTheArchiveIntact) {
  const fs::path replacement = dir_.Path() / "new.flac";
  ztest::WriteFile(replacement, AudioBytes(5000, 9));
  // The archive's full bytes, since a failure must not change even a timestamp in it.
  const std::string original = ztest::ReadFile(archive_);
  const std::u16string temp = W(archive_) + u".zelvo-tag.tmp";
  struct Case {
    std::u16string entry, replacement;
    zfs::FsOp failing;  // the operation that fails on the temporary (Rename: onto the archive)
    std::string error;
  };
  // The first four rows fail at successive stages: creating, writing, flushing and renaming the
  // temporary. The last three are refused for their arguments: an unknown entry, a replacement
  // file that does not exist and an empty entry name.
  const Case kCases[] = {
      {u"music/b.flac", W(replacement), zfs::FsOp::Open, "无法创建临时 ZIP"},
      {u"music/b.flac", W(replacement), zfs::FsOp::Write, "重建 ZIP 失败"},
      {u"music/b.flac", W(replacement), zfs::FsOp::Flush, "重建 ZIP 失败"},
      {u"music/b.flac", W(replacement), zfs::FsOp::Rename, "无法替换 ZIP 文件"},
      {u"music/none.flac", W(replacement), zfs::FsOp::List, "ZIP 内找不到目标曲目"},
      {u"music/b.flac", W(dir_.Path() / "gone.flac"), zfs::FsOp::List, "ZIP 或替换文件不存在"},
      {u"", W(replacement), zfs::FsOp::List, "替换 ZIP 条目参数无效"},
  };
  for (const Case& c : kCases) {
    // The callback sees each operation with its path; a nonzero errno makes that operation fail
    // and 0 lets it proceed. The injector lives for one round, so a fault cannot leak into the
    // next case.
    zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view path) {
      // One branch is a new string and the other a named one, so the conditional yields a
      // temporary, which the const reference keeps alive.
      const std::u16string& target = op == zfs::FsOp::Rename ? W(archive_) : temp;
      return op == c.failing && path == target ? ENOSPC : 0;
    });
    std::string error;
    EXPECT_FALSE(ZipAudio::ReplaceEntry(W(archive_), c.entry, c.replacement, &error));
    EXPECT_EQ(ztest::ChineseFailureText(error), c.error);
    // Each round starts from the archive the previous one left, so this check also protects the
    // cases that follow.
    EXPECT_TRUE(ztest::ReadFile(archive_) == original);
    EXPECT_EQ(FolderNames(archive_.parent_path()), std::vector<std::string>{"album é.zip"});
  }
}

// The new archive reaches the disk before it takes the archive's name, and the rename reaches the
// disk before the replacement reports success.
TEST_F(ZipAudioArchive, ReplacementIsFlushedBeforeAndAfterItsRename) {
  const fs::path replacement = dir_.Path() / "new.flac";
  ztest::WriteFile(replacement, AudioBytes(5000, 9));
  const std::u16string temp = W(archive_) + u".zelvo-tag.tmp";
  std::vector<std::string> steps;
  {
    // Used here as a recorder: it returns 0 for everything, so nothing fails and only the order of
    // the steps is noted.
    zfs::ScopedFaultInjector record([&](zfs::FsOp op, std::u16string_view path) {
      if (op == zfs::FsOp::Flush && path == temp) steps.push_back("flush temporary");
      if (op == zfs::FsOp::Rename && path == W(archive_)) steps.push_back("rename");
      if (op == zfs::FsOp::Flush && path == W(archive_.parent_path()))
        steps.push_back("flush folder");
      return 0;
    });
    std::string error;
    ASSERT_TRUE(ZipAudio::ReplaceEntry(W(archive_), u"music/b.flac", W(replacement), &error))
        << error;
  }
  // Comparing the whole list also rules out a step that is repeated or left out.
  EXPECT_EQ(steps, (std::vector<std::string>{"flush temporary", "rename", "flush folder"}));
  std::string data;
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive_.string(), "music/b.flac", data));
  EXPECT_TRUE(data == AudioBytes(5000, 9));
}

// A replacement rebuilds the whole archive under one fixed temporary name. Two overlapping ones
// could collide on that file, or the later rename could bring back the other's old entry, so both
// new contents survive only if the calls take turns.
TEST_F(ZipAudioArchive, ConcurrentReplacementsOfOneArchiveBothLand) {
  const fs::path r1 = dir_.Path() / "r1", r2 = dir_.Path() / "r2";
  ztest::WriteFile(r1, AudioBytes(40000, 11));
  ztest::WriteFile(r2, AudioBytes(40000, 12));
  bool ok1 = false, ok2 = false;
  // Each flag is written by one thread and read after both joins, so no further locking is needed.
  std::thread t1([&] { ok1 = ZipAudio::ReplaceEntry(W(archive_), u"music/a.mp3", W(r1)); });
  std::thread t2([&] { ok2 = ZipAudio::ReplaceEntry(W(archive_), u"music/b.flac", W(r2)); });
  t1.join();
  t2.join();
  ASSERT_TRUE(ok1 && ok2);
  std::string data;
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive_.string(), "music/a.mp3", data));
  EXPECT_TRUE(data == AudioBytes(40000, 11));
  ASSERT_TRUE(ztest::ReadZipFixtureEntry(archive_.string(), "music/b.flac", data));
  EXPECT_TRUE(data == AudioBytes(40000, 12));
  EXPECT_EQ(FolderNames(archive_.parent_path()), std::vector<std::string>{"album é.zip"});
}

TEST(ZipAudioUrl, RoundTripWithSpacesAndNonAscii) {
  ztest::TempDir dir;
  const fs::path archive = dir.Path() / "我的 音乐" / "a b+c.zip";
  // The content is not a ZIP, which shows that making and parsing a URL do not depend on a
  // readable archive.
  ztest::WriteFile(archive, "x");
  // The leading backslash is dropped and the inner one becomes a slash, as the parsed entry below
  // shows.
  const std::u16string url = ZipAudio::MakeZipAudioUrl(W(archive), u"\\子 目录\\歌 1.mp3");
  for (char16_t c : url) EXPECT_LT(c, 0x80);
  EXPECT_EQ(url.find(u' '), std::u16string::npos);
  EXPECT_EQ(url.substr(0, 12), u"zip-audio://");
  // Past the 12 characters of the prefix no bare slash may remain, because separators inside both
  // paths are escaped.
  EXPECT_EQ(url.find(u'/', 12), std::u16string::npos);
  EXPECT_NE(url.find(u"%E6%88%91"), std::u16string::npos);  // 我
  std::u16string a, e;
  ASSERT_TRUE(ZipAudio::ParseZipAudioUrl(url, a, e));
  // The URL carries the canonical archive path, so the expected value is resolved the same way in
  // case the temporary folder is reached through a link.
  EXPECT_EQ(U8(a), U8(W(fs::canonical(archive))));
  EXPECT_EQ(U8(e), "子 目录/歌 1.mp3");
  EXPECT_EQ(U8(ZipAudio::EntryFileName(url)), "歌 1.mp3");
  EXPECT_EQ(ZipAudio::EntryExtension(url), u".mp3");
  EXPECT_EQ(U8(ZipAudio::DisplayPath(url)), U8(a) + " \u2192 歌 1.mp3");
}

// An archive whose path is not UTF-8 is listed and opened by its own bytes, and entry names that
// no code page reads keep their bytes: two that differ only there are two tracks.
TEST(ZipAudioUrl, NamesThatAreNotUtf8AreListedAndOpened) {
  // This setting outlasts the test, so it is set back to 0 at the end.
  zicu::SetAnsiCodePage(zicu::kCodePageGbk);
  ztest::TempDir dir;
  const fs::path archive = dir.Path() / "d\xFF" / "alb\xE9.zip";
  fs::create_directories(archive.parent_path());
  // 0x81 cannot start a UTF-8 character, and in GBK it is a lead byte that 0x7F cannot follow;
  // 0x8D in the second name behaves the same way.
  const std::string first = "x\x81\x7F.mp3";  // neither UTF-8 nor GBK
  const std::string second = "x\x8D\x7F.mp3";
  ASSERT_TRUE(ztest::WriteZipFixture(
      archive.string(),
      {{first, AudioBytes(100, 1), false, true}, {second, AudioBytes(200, 2), false, true}}));
  // W would need valid UTF-8, so the path is converted from its native bytes. PathToBytes must
  // later return exactly those bytes.
  const std::u16string wideArchive = PathFromBytes(archive.native());
  std::vector<std::u16string> list;
  ASSERT_TRUE(ZipAudio::ListAudioEntries(wideArchive, list));
  ASSERT_EQ(list.size(), 2u);
  for (const std::u16string& url : list) {
    std::u16string a, e;
    ASSERT_TRUE(ZipAudio::ParseZipAudioUrl(url, a, e));
    EXPECT_EQ(PathToBytes(a), archive.native());
    ZipEntryReader reader;
    std::string error;
    ASSERT_TRUE(ZipAudio::OpenEntry(url, reader, &error)) << error;
    // The decoded entry name selects the expected values, so the test does not depend on which of
    // the two is listed first.
    EXPECT_EQ(reader.Name(), PathToBytes(e) == first ? first : second);
    EXPECT_EQ(reader.Size(), PathToBytes(e) == first ? 100 : 200);
  }
  EXPECT_NE(list[0], list[1]);
  zicu::SetAnsiCodePage(0);
}

TEST(ZipAudioUrl, ParseForms) {
  struct Case {
    std::u16string url;
    bool ok;
    std::u16string archive, entry;
  };
  // Slashes and backslashes after the colon are skipped in any number, so a root slash survives
  // only as %2F: an unescaped /m/a b.zip comes back as m/a b.zip. Either * or | separates archive
  // from entry, and both parts must be non-empty. Incomplete or invalid escapes such as %2. and
  // %zz stay as they are. The entry is cleaned after decoding, which turns %2F%2Fx%5Cy.mp3 into
  // x/y.mp3.
  const Case kCases[] = {
      {u"zip-audio:/%2Fm%2Fa.zip*x.mp3", true, u"/m/a.zip", u"x.mp3"},
      {u"ZIP-AUDIO:///%2Fm%2Fa.zip*x.mp3", true, u"/m/a.zip", u"x.mp3"},
      {u"zip-audio:\\\\%2Fm%2Fa.zip*x.mp3", true, u"/m/a.zip", u"x.mp3"},
      {u"zip-audio:///m/a b.zip|dir\\x y.mp3", true, u"m/a b.zip", u"dir/x y.mp3"},
      {u"zip-audio://*x.mp3", false, u"", u""},
      {u"zip-audio://a.zip*", false, u"", u""},
      {u"zip-audio://", false, u"", u""},
      {u"zip-audio:", false, u"", u""},
      {u"zip-audio://a%2.zip*b%zz%4.mp3%", true, u"a%2.zip", u"b%zz%4.mp3%"},
      {u"zip-audio://a.zip*%2F%2Fx%5Cy.mp3", true, u"a.zip", u"x/y.mp3"},
  };
  for (const Case& c : kCases) {
    // The stale values show that a failed parse clears both outputs.
    std::u16string a = u"stale", e = u"stale";
    EXPECT_EQ(ZipAudio::ParseZipAudioUrl(c.url, a, e), c.ok) << U8(c.url);
    EXPECT_EQ(U8(a), U8(c.archive)) << U8(c.url);
    EXPECT_EQ(U8(e), U8(c.entry)) << U8(c.url);
  }
  // The scheme matches in any letter case and needs some text after its slashes. A true result
  // does not promise that parsing succeeds, since a separator is not required here.
  EXPECT_TRUE(ZipAudio::IsZipAudioUrl(u"Zip-Audio:x"));
  EXPECT_FALSE(ZipAudio::IsZipAudioUrl(u"zip-audio:///"));
  EXPECT_FALSE(ZipAudio::IsZipAudioUrl(u"zipaudio://a*b"));
  // For a plain path the extension is empty, while the file name and display path still work, so
  // callers need not test for a URL first.
  EXPECT_EQ(ZipAudio::EntryExtension(u"/music/a.mp3"), u"");
  EXPECT_EQ(U8(ZipAudio::EntryFileName(u"/music/a.mp3")), "a.mp3");
  EXPECT_EQ(ZipAudio::DisplayPath(u"/music/a.mp3"), u"/music/a.mp3");
}

TEST(ZipAudioNames, SafetyJunkAndDecoding) {
  struct Safe {
    std::string raw;
    bool safe;
  };
  // Two dots count only as a whole path component, so ..a and b..mp3 pass. The component a/.. is
  // refused although it would not leave the root, and backslashes separate components just as
  // slashes do.
  for (const Safe& c : std::initializer_list<Safe>{{"a/b.mp3", true},
                                                   {"..a/b..mp3", true},
                                                   {"", false},
                                                   {"/abs.mp3", false},
                                                   {"\\abs.mp3", false},
                                                   {"C:x.mp3", false},
                                                   {"../x.mp3", false},
                                                   {"a\\..\\x.mp3", false},
                                                   {"a/..", false}})
    EXPECT_EQ(ZipAudio::IsSafeEntryName(c.raw), c.safe) << c.raw;

  struct Junk {
    std::u16string name;
    bool junk;
  };
  // A trailing slash marks a folder. The system file names are matched on the last component in
  // any letter case, and ._ counts only at the start of the file name, so song._mp3 stays.
  for (const Junk& c : std::initializer_list<Junk>{{u"__MACOSX/x.mp3", true},
                                                   {u"__MACOSX", true},
                                                   {u"a/__macosx", false},
                                                   {u"dir/", true},
                                                   {u"A\\.DS_Store", true},
                                                   {u"THUMBS.DB", true},
                                                   {u"x/._song.mp3", true},
                                                   {u"x/song._mp3", false},
                                                   {u"macosx/a.mp3", false}})
    EXPECT_EQ(ZipAudio::IsJunkEntryName(c.name), c.junk) << U8(c.name);

  // GBK without the flag shows its Chinese; UTF-8 (flag or not) stays UTF-8; ASCII is unchanged.
  EXPECT_EQ(U8(ZipAudio::EntryNameToWide(kGbkName, 0)), "音乐.mp3");
  EXPECT_EQ(U8(ZipAudio::EntryNameToWide("日本語.mp3", 0)), "日本語.mp3");
  // 0x800 is bit 11 of the ZIP general purpose flags, which declares the name to be UTF-8.
  EXPECT_EQ(U8(ZipAudio::EntryNameToWide("日本語.mp3", 0x800)), "日本語.mp3");
  EXPECT_EQ(U8(ZipAudio::EntryNameToWide("plain/a.mp3", 0)), "plain/a.mp3");
  EXPECT_EQ(ZipAudio::EntryNameToWide("", 0x800), u"");
  // Neither UTF-8 nor GBK: the ANSI code page reads it.
  zicu::SetAnsiCodePage(zicu::kCodePageWestern);
  // 0xE9 could lead a GBK pair but 0xFF cannot complete one, so GBK is ruled out and the Western
  // page reads the two bytes as é and ÿ.
  EXPECT_EQ(U8(ZipAudio::EntryNameToWide("caf\xE9\xFF.mp3", 0)), "café\u00ff.mp3");
  zicu::SetAnsiCodePage(0);
}

}  // namespace

}  // namespace zip_audio_test
