/*
 * Keeps compiled shaders and compile failures as files in one folder, both in the same record form
 * and told apart only by the magic. The public load and store functions pass their magic to
 * LoadRecord and StoreRecord, so a key has a single file and a later store of either kind replaces
 * the earlier one. A payload is returned only after its length and SHA-256 match the header; any
 * miss gives an empty string. Storing neither creates the folder nor enforces the limits:
 * PruneShaderCache does both. The one piece of shared state is the atomic counter for temporary
 * names.
 */
#include "render/gpu/ShaderDiskCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/crypto/Hasher.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/HlslCompiler.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr char kIdentityPrefix[] = "Zelvo-PS-cache-v1|main|ps_4_0|";
constexpr char16_t kCacheExtension[] = u".cso";
constexpr size_t kKeyDigits = 64;
constexpr size_t kDigestBytes = 32;
constexpr size_t kMagicBytes = 8;
// The magic takes bytes 0 to 7 and the digest bytes 8 to 39, so the length starts at 8 + 32 = 40
// and its four bytes complete the 44-byte header.
constexpr size_t kLengthOffset = 40;

std::atomic<uint64_t> g_storeCounter{0};

bool Sha256(std::string_view bytes, std::vector<uint8_t>* digest) {
  return zcrypto::Hasher::Instance().Digest(zcrypto::HashAlgorithm::Sha256, bytes, *digest) &&
         digest->size() == kDigestBytes;
}

std::u16string CachePath(const std::u16string& folder, const std::string& key) {
  return zfs::JoinPath(folder, Utf8ToWide(key) + kCacheExtension);
}

// The key of a "<key>.cso" file name, or empty.
std::string KeyOfFileName(const std::u16string& name) {
  const size_t extension = std::char_traits<char16_t>::length(kCacheExtension);
  // A matching name has exactly 64 + 4 = 68 characters. Testing this first keeps the compare and
  // the loop below within the name.
  if (name.size() != kKeyDigits + extension) return {};
  if (name.compare(kKeyDigits, extension, kCacheExtension) != 0) return {};
  std::string key;
  for (size_t i = 0; i < kKeyDigits; ++i) {
    // The cast keeps only the low byte, so without this test the unit 0x0161 would turn into 0x61
    // and pass as the digit 'a'.
    if (name[i] > 0x7F) return {};
    key += static_cast<char>(name[i]);
  }
  return IsShaderCacheKey(key) ? key : std::string();
}

}  // namespace

std::string ShaderCacheIdentity() {
  const std::string compiler = zgpu::HlslCompilerIdentity();
  // The prefix alone would give different compilers the same identity, so an unknown compiler
  // yields none.
  if (compiler.empty()) return {};
  return kIdentityPrefix + compiler;
}

bool IsShaderCacheKey(std::string_view key) {
  return key.size() == kKeyDigits && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string ShaderCacheKey(std::string_view prefix, std::string_view source) {
  const uint64_t total = static_cast<uint64_t>(prefix.size()) + 1 + source.size();
  if (total > std::numeric_limits<uint32_t>::max()) return {};
  std::string bytes;
  bytes.reserve(total);
  bytes.append(prefix);
  // The zero byte marks where the prefix ends. Without it "ab" with "c" and "a" with "bc" would
  // hash the same bytes.
  bytes.push_back('\0');
  bytes.append(source);
  std::vector<uint8_t> digest;
  if (!Sha256(bytes, &digest)) return {};
  return zcrypto::ToHex(digest);
}

void PruneShaderCache(const std::u16string& folder) {
  if (folder.empty() || !zfs::CreateDirectories(folder)) return;
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(folder, &entries)) return;
  struct Candidate {
    std::u16string name;
    uint64_t size;
    uint64_t writeTicks;
  };
  std::vector<Candidate> candidates;
  for (const zfs::DirEntry& e : entries) {
    if (KeyOfFileName(e.name).empty()) continue;
    // Deletion starts only after the whole listing has been read, so leaving here deletes nothing.
    if (!e.statOk) return;  // a time that cannot be read stops the pruning
    if (!e.isRegular) continue;
    candidates.push_back({e.name, e.size, e.writeTicks});
  }
  // Oldest write first; the name settles equal times, so the order does not depend on the listing.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.writeTicks != b.writeTicks ? a.writeTicks < b.writeTicks : a.name < b.name;
  });
  size_t count = candidates.size();
  uint64_t total = 0;
  for (const Candidate& c : candidates) total += c.size;
  for (const Candidate& c : candidates) {
    // Both limits must hold before the loop stops: 258 small files lose the two oldest. A file
    // that cannot be deleted stays in both sums, so the next newer one goes instead.
    if (count <= kShaderCacheMaxFiles && total <= kShaderCacheMaxBytes) break;
    if (zfs::DeleteFile(zfs::JoinPath(folder, c.name))) {
      --count;
      total -= c.size;
    }
  }
}

namespace {

// The payload of the key's file when its header carries this magic.
std::string LoadRecord(const std::u16string& folder, const std::string& key, const char* magic) {
  if (folder.empty() || !IsShaderCacheKey(key)) return {};
  zfs::File file;
  if (!file.Open(CachePath(folder, key), zfs::OpenMode::Read)) return {};
  const int64_t size = file.Size();
  // The subtraction is unsigned: a file of 10 bytes wraps to a huge number and fails the same test
  // as one that is too large, so files shorter than the header end here too.
  if (size < 0 || static_cast<uint64_t>(size) - kShaderCacheHeaderBytes > kShaderCacheMaxPayload) {
    return {};
  }
  uint8_t header[kShaderCacheHeaderBytes];
  if (file.ReadAt(0, header, sizeof(header)) != static_cast<int64_t>(sizeof(header))) return {};
  if (std::memcmp(header, magic, kMagicBytes) != 0) return {};
  // The length is stored low byte first whatever the machine's own order: 2C 01 00 00 reads as
  // 0x012C = 300.
  const uint32_t length = static_cast<uint32_t>(header[kLengthOffset]) |
                          static_cast<uint32_t>(header[kLengthOffset + 1]) << 8 |
                          static_cast<uint32_t>(header[kLengthOffset + 2]) << 16 |
                          static_cast<uint32_t>(header[kLengthOffset + 3]) << 24;
  if (length < 1 || length > kShaderCacheMaxPayload) return {};
  // The size must match exactly, so a truncated file or one with extra bytes is refused before the
  // payload is allocated.
  if (static_cast<uint64_t>(size) != kShaderCacheHeaderBytes + length) return {};
  std::string payload(length, '\0');
  if (file.ReadAt(kShaderCacheHeaderBytes, payload.data(), length) !=
      static_cast<int64_t>(length)) {
    return {};
  }
  std::vector<uint8_t> digest;
  if (!Sha256(payload, &digest)) return {};
  if (std::memcmp(digest.data(), header + kMagicBytes, kDigestBytes) != 0) return {};
  return payload;
}

bool StoreRecord(const std::u16string& folder, const std::string& key, const char* magic,
                 std::string_view payload) {
  if (folder.empty() || !IsShaderCacheKey(key)) return false;
  // An empty payload is refused because the load functions return an empty string to mean that
  // there is no record.
  if (payload.empty() || payload.size() > kShaderCacheMaxPayload) return false;
  std::vector<uint8_t> digest;
  if (!Sha256(payload, &digest)) return false;

  std::string header(kShaderCacheHeaderBytes, '\0');
  std::memcpy(header.data(), magic, kMagicBytes);
  std::memcpy(header.data() + kMagicBytes, digest.data(), kDigestBytes);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) header[kLengthOffset + i] = static_cast<char>(length >> (8 * i));

  // Two threads storing the same key in the same millisecond share every other part of the
  // temporary name; the counter keeps their files apart.
  const uint64_t counter = g_storeCounter.fetch_add(1) + 1;
  const std::string tempName = key + "." + std::to_string(zsys::ProcessId()) + "." +
                               std::to_string(zsys::Clock::Instance().NowMs()) + "." +
                               std::to_string(counter) + ".tmp";
  const std::u16string tempPath = zfs::JoinPath(folder, Utf8ToWide(tempName));
  zfs::File file;
  if (!file.Open(tempPath, zfs::OpenMode::CreateNew)) return false;
  // The record is written and flushed in full under the temporary name before the rename, so a
  // failed write leaves any earlier file of the key as it was.
  if (!file.Write(header) || !file.Write(payload) || !file.Flush()) {
    file.Close();
    zfs::DeleteFile(tempPath);
    return false;
  }
  file.Close();
  if (!zfs::Rename(tempPath, CachePath(folder, key))) {
    zfs::DeleteFile(tempPath);
    return false;
  }
  return true;
}

}  // namespace

std::string LoadCachedShader(const std::u16string& folder, const std::string& key) {
  return LoadRecord(folder, key, kShaderCacheMagic);
}

bool StoreCachedShader(const std::u16string& folder, const std::string& key,
                       std::string_view payload) {
  return StoreRecord(folder, key, kShaderCacheMagic, payload);
}

std::string LoadCachedShaderFailure(const std::u16string& folder, const std::string& key) {
  return LoadRecord(folder, key, kShaderFailureMagic);
}

bool StoreCachedShaderFailure(const std::u16string& folder, const std::string& key,
                              std::string_view reason) {
  // The reason is cut before it is hashed, so the digest and the length describe the part that is
  // stored.
  return StoreRecord(folder, key, kShaderFailureMagic,
                     reason.substr(0, std::min<size_t>(reason.size(), kShaderFailureMaxReason)));
}
