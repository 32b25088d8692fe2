#include "metadata/CatalogFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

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

bool ParseCatalogHeader(std::string_view bytes, CatalogStream& out) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  if (bytes.size() <= kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return false;
  const uint64_t length = ReadLe64(bytes.data() + sizeof kMagic);
  const std::string_view packed = bytes.substr(kHeaderBytes);
  if (length < 1 || length > kMaxCatalogJsonBytes || packed.size() > kMaxPackedBytes) return false;
  out = {packed, static_cast<size_t>(length)};
  return true;
}

namespace {

// Inflates the stream into out (room for its declared length), at most chunk bytes per step,
// calling ready(bytes so far) after each step that wrote any. True when the stream ends, its
// Adler-32 verified, with exactly the declared length: a stream that stops short or has more to
// give fails.
template <typename Ready>
bool InflateCatalogStream(const CatalogStream& stream, char* out, size_t chunk, Ready&& ready) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.packed.data()));
  z.avail_in = static_cast<uInt>(stream.packed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t done = z.total_out;
    z.next_out = reinterpret_cast<Bytef*>(out + done);
    z.avail_out = static_cast<uInt>(std::min(chunk, stream.length - done));
    // A step that can make no progress (input used up, or output full) gives Z_BUF_ERROR.
    rc = inflate(&z, Z_NO_FLUSH);
    if (z.total_out > done) ready(static_cast<size_t>(z.total_out));
  }
  const bool ok = rc == Z_STREAM_END && z.total_out == stream.length;
  inflateEnd(&z);
  return ok;
}

// Output per inflate step behind which the reader follows.
constexpr size_t kInflateChunk = 8 * 1024;
// Shorter texts are inflated whole before they are read: starting a thread and waking the reader
// would cost more than the overlap gains.
constexpr size_t kThreadedInflateBytes = 1024 * 1024;

}  // namespace

std::string UnpackCatalogBlob(std::string_view bytes) {
  CatalogStream stream;
  if (!ParseCatalogHeader(bytes, stream)) return {};
  std::string json(stream.length, '\0');
  if (!InflateCatalogStream(stream, json.data(), stream.length, [](size_t) {})) return {};
  return json;
}

std::string ReadCatalogFile(std::u16string_view path) {
  zfs::FileStatus st;
  if (path.empty() || !zfs::GetStatus(path, &st) || !st.exists || !st.isRegular) return {};
  if (st.size > kUtf8Bom.size() + kHeaderBytes + kMaxPackedBytes) return {};
  std::string bytes;
  if (!zfs::ReadWholeFile(path, &bytes)) return {};
  return bytes;
}

std::string ReadCatalogBlob(std::u16string_view path) {
  return UnpackCatalogBlob(ReadCatalogFile(path));
}

CatalogInflater::CatalogInflater(const CatalogStream& stream)
    : stream_(stream), text_(std::make_unique_for_overwrite<char[]>(stream.length)) {
  if (stream.length < kThreadedInflateBytes) {
    Run();
    return;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    Run();  // no thread to be had: inflate it all first
  }
}

CatalogInflater::~CatalogInflater() {
  if (thread_.joinable()) thread_.join();
}

void CatalogInflater::Run() {
  size_t count = 0;
  const auto publish = [this](uint64_t state) {
    {
      const std::lock_guard lock(mutex_);
      state_.store(state, std::memory_order_release);
    }
    moved_.notify_one();
  };
  succeeded_ = InflateCatalogStream(stream_, text_.get(), kInflateChunk, [&](size_t n) {
    count = n;
    publish(n);
  });
  publish(count | kStopped);
}

std::string_view CatalogInflater::WaitBeyond(size_t size) {
  const auto ready = [this, size](uint64_t s) { return (s & kStopped) != 0 || s > size; };
  uint64_t s = state_.load(std::memory_order_acquire);
  if (!ready(s)) {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, [&] { return ready(s = state_.load(std::memory_order_acquire)); });
  }
  return {text_.get(), static_cast<size_t>(s & ~kStopped)};
}

bool CatalogInflater::Succeeded() {
  WaitBeyond(stream_.length);
  return succeeded_;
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
