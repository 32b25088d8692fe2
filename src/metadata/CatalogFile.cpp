#include "metadata/CatalogFile.h"

#include <zlib.h>

#include <cstring>

#include "foundation/Localization.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char kMagic[8] = {'Z', 'V', 'A', 'R', 'T', '0', '1', '\0'};
constexpr size_t kHeaderBytes = 16;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr uint64_t kMaxPackedBytes = 0xFFFFFFFFULL;
constexpr int kFoldersSearched = 8;

uint64_t ReadLe64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

void AppendLe64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::u16string FindCatalogFileFrom(std::u16string_view startDir) {
  std::u16string dir(startDir.empty() ? u"." : startDir);
  for (int i = 0; i < kFoldersSearched; ++i) {
    const std::u16string candidate = zfs::JoinPath(zfs::JoinPath(dir, u"data"), kCatalogFileName);
    if (zfs::Exists(candidate)) return candidate;
    std::u16string parent = zfs::ParentPath(dir);
    if (parent.empty() || parent == dir) break;  // the root, or a relative path used up
    dir = std::move(parent);
  }
  return {};
}

std::u16string FindCatalogFile() { return FindCatalogFileFrom(ExecutableDir()); }

std::string UnpackCatalogBlob(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  if (bytes.size() <= kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return {};
  const uint64_t length = ReadLe64(bytes.data() + sizeof kMagic);
  const std::string_view packed = bytes.substr(kHeaderBytes);
  if (length < 1 || length > kMaxCatalogJsonBytes || packed.size() > kMaxPackedBytes) return {};
  std::string json(static_cast<size_t>(length), '\0');
  uLongf outLen = static_cast<uLongf>(length);
  uLong inLen = static_cast<uLong>(packed.size());
  const int rc = uncompress2(reinterpret_cast<Bytef*>(json.data()), &outLen,
                             reinterpret_cast<const Bytef*>(packed.data()), &inLen);
  if (rc != Z_OK || outLen != length) return {};
  return json;
}

std::string ReadCatalogBlob(std::u16string_view path) {
  zfs::FileStatus st;
  if (path.empty() || !zfs::GetStatus(path, &st) || !st.exists || !st.isRegular) return {};
  if (st.size > kUtf8Bom.size() + kHeaderBytes + kMaxPackedBytes) return {};
  std::string bytes;
  if (!zfs::ReadWholeFile(path, &bytes)) return {};
  return UnpackCatalogBlob(bytes);
}

std::string PackCatalogJson(std::string_view json, int level) {
  uLongf packedLen = compressBound(static_cast<uLong>(json.size()));
  std::string out(kHeaderBytes + packedLen, '\0');
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  std::string length;
  AppendLe64(length, json.size());
  std::memcpy(out.data() + sizeof kMagic, length.data(), length.size());
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data() + kHeaderBytes), &packedLen,
                           reinterpret_cast<const Bytef*>(json.data()),
                           static_cast<uLong>(json.size()), level);
  if (rc != Z_OK) return {};
  out.resize(kHeaderBytes + packedLen);
  return out;
}
