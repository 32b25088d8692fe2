/*
 * Checks the shader cache on disk from key to file to eviction, against real files in a temporary
 * folder that each file test makes for itself. A key made from a prefix and a source names a .cso
 * file; storing writes a header and the payload, and loading gives the payload back or an empty
 * string for a miss. Pruning is judged by file names and write times alone, so its files hold
 * dummy text instead of stored shaders.
 */
#include "render/gpu/ShaderDiskCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string KeyOf(int i) { return ShaderCacheKey("identity|name", "source " + std::to_string(i)); }

TEST(ShaderDiskCacheTest, KeysAreSha256HexOverPrefixZeroByteAndSource) {
  const std::string key = ShaderCacheKey("Zelvo|glow", "float4 main()");
  EXPECT_TRUE(IsShaderCacheKey(key));
  EXPECT_NE(key, ShaderCacheKey("Zelvo|glow2", "float4 main()"));
  // Joined without a separator, both pairs would hash the same "abc".
  EXPECT_NE(ShaderCacheKey("a", "bc"), ShaderCacheKey("ab", "c"));  // the zero byte separates
  EXPECT_EQ(ShaderCacheIdentity().rfind("Zelvo-PS-cache-v1|main|ps_4_0|", 0), 0u);
  // The last one has 64 hex digits and fails only by its final capital F.
  for (const char* bad :
       {"", "ABCDEF", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeF"}) {
    EXPECT_FALSE(IsShaderCacheKey(bad)) << bad;
  }
}

TEST(ShaderDiskCacheTest, StoredFilesHaveTheHeaderAndAnyDamageIsAMiss) {
  ztest::TempDir dir;
  const std::u16string folder = Utf8ToWide(dir.Str());
  const std::string key = KeyOf(1);
  const std::string payload(100, 'p');
  ASSERT_TRUE(StoreCachedShader(folder, key, payload));
  const fs::path file = dir / (key + ".cso");
  const std::string bytes = ztest::ReadFile(file);
  ASSERT_EQ(bytes.size(), kShaderCacheHeaderBytes + payload.size());
  EXPECT_EQ(bytes.substr(0, 8), "ZVPSC001");
  EXPECT_EQ(static_cast<uint8_t>(bytes[40]), 100);
  EXPECT_EQ(LoadCachedShader(folder, key), payload);
  // One directory entry means the store left no temporary file beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string edited = bytes;
  // Offset 60 lies past the 44 header bytes, in the payload; the size stays right, so only a check
  // of the content can notice the flipped bit.
  edited[60] ^= 1;
  std::string magic = bytes;
  magic[0] = 'X';
  const Case cases[] = {
      {"payload byte edited", edited},
      {"cut short", bytes.substr(0, bytes.size() - 1)},
      {"header only", bytes.substr(0, 44)},
      {"shorter than a header", bytes.substr(0, 43)},
      {"foreign magic", magic},
      {"trailing byte", bytes + "x"},
  };
  for (const Case& c : cases) {
    // Each case rewrites the whole file under the same key, so no case depends on the one before.
    ztest::WriteFile(file, c.bytes);
    EXPECT_EQ(LoadCachedShader(folder, key), "") << c.name;
  }
  EXPECT_EQ(LoadCachedShader(u"", key), "");
  EXPECT_FALSE(StoreCachedShader(folder, "not-a-key", payload));
  EXPECT_FALSE(StoreCachedShader(folder, key, ""));
}

TEST(ShaderDiskCacheTest, PruningDeletesTheOldestBeyond256AndNeverOtherNames) {
  ztest::TempDir dir;
  const std::u16string folder = Utf8ToWide(dir.Str());
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::set<std::string> oldest;
  for (int i = 0; i < 300; ++i) {
    const std::string key = KeyOf(i);
    ztest::WriteFile(dir / (key + ".cso"), "payload");
    fs::last_write_time(dir / (key + ".cso"), base + std::chrono::seconds(i));
    // Write times rise with i, so of 300 files the first 300 - 256 = 44 are the oldest.
    if (i < 44) oldest.insert(key + ".cso");
  }
  std::string upper = KeyOf(1000);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each name misses the pattern in one way: capitals, 63 digits, no key at all, a further
  // extension.
  const std::vector<std::string> others = {upper + ".cso", KeyOf(1001).substr(0, 63) + ".cso",
                                           "notes.txt", KeyOf(1002) + ".cso.tmp"};
  for (const std::string& name : others) {
    ztest::WriteFile(dir / name, "x");
    // An hour older than any key file, these would go first if pruning looked at age alone.
    fs::last_write_time(dir / name, base - std::chrono::hours(1));
  }

  PruneShaderCache(folder);
  int left = 0;
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(oldest.count(name), 0u) << name;
    ++left;
  }
  // The four other names do not count towards the limit: 256 + 4 = 260 files stay.
  EXPECT_EQ(left, 256 + static_cast<int>(others.size()));
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

}  // namespace
