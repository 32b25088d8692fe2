#include "metadata/CatalogFile.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Localization.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char kMagic[8] = {'Z', 'V', 'A', 'R', 'T', '0', '1', '\0'};
constexpr size_t kHeaderBytes = 16;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr uint64_t kMaxPackedBytes = 0xFFFFFFFFULL;
// Deflate gives at most 1032 bytes per packed byte: a longer declared text cannot be in the file.
constexpr uint64_t kMaxInflateRatio = 1032;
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
  // A length the packed bytes could never give is refused before anything is sized by it.
  if (length > static_cast<uint64_t>(packed.size()) * kMaxInflateRatio) return false;
  out = {packed, static_cast<size_t>(length)};
  return true;
}

namespace {

// One zlib stream inflated into a buffer of its declared length, step by step.
class StreamSteps {
 public:
  StreamSteps(const CatalogStream& stream, char* out) : length_(stream.length), out_(out) {
    live_ = inflateInit(&z_) == Z_OK;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.packed.data()));
    z_.avail_in = static_cast<uInt>(stream.packed.size());
  }
  ~StreamSteps() { Stop(); }
  StreamSteps(const StreamSteps&) = delete;
  StreamSteps& operator=(const StreamSteps&) = delete;

  // Inflates up to chunk more bytes; false once the stream has stopped. It succeeds when it ends,
  // its Adler-32 verified, with exactly the declared length: a stream that stops short or has
  // more to give fails.
  bool Step(size_t chunk) {
    if (!live_) return false;
    const size_t done = z_.total_out;
    z_.next_out = reinterpret_cast<Bytef*>(out_ + done);
    z_.avail_out = static_cast<uInt>(std::min(chunk, length_ - done));
    // A step that can make no progress (input used up, or output full) gives Z_BUF_ERROR.
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_OK) return true;
    succeeded_ = rc == Z_STREAM_END && z_.total_out == length_;
    Stop();
    return false;
  }
  void Stop() {
    if (live_) inflateEnd(&z_);
    live_ = false;
  }
  size_t Count() const { return static_cast<size_t>(z_.total_out); }
  bool Live() const { return live_; }
  bool Succeeded() const { return succeeded_; }

 private:
  z_stream z_{};
  size_t length_;
  char* out_;
  bool live_ = false;
  bool succeeded_ = false;
};

// Output per inflate step behind which the reader follows.
constexpr size_t kInflateChunk = 8 * 1024;
// Shorter texts get no helper thread: starting one (some tens of microseconds) costs more than
// the overlap gains.
constexpr size_t kHelperInflateBytes = 32 * 1024;
// Pauses of a waiting thread before it yields its processor.
constexpr int kSpinsBeforeYield = 64;

void SpinPause(int& spins) {
  if (++spins % kSpinsBeforeYield == 0) {
    std::this_thread::yield();
  } else {
#if defined(__SSE2__)
    _mm_pause();
#endif
  }
}

}  // namespace

std::string UnpackCatalogBlob(std::string_view bytes) {
  CatalogStream stream;
  if (!ParseCatalogHeader(bytes, stream)) return {};
  std::string json(stream.length, '\0');
  StreamSteps steps(stream, json.data());
  while (steps.Step(stream.length)) {
  }
  return steps.Succeeded() ? json : std::string();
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

// What the reader and the helper thread share; the helper holds it as long as it runs, which may
// be past the inflater's end (it is not waited for: a thread can take long to start).
struct CatalogInflater::Shared {
  static constexpr uint64_t kStopped = uint64_t{1} << 63;

  Shared(const CatalogStream& stream, char* out) : steps(stream, out) {
    if (!steps.Live()) state.store(kStopped);
  }

  // Inflates the next chunk unless the other thread is at it; false once the inflate stopped.
  bool TryStep() {
    if (!stepping.try_lock()) return (state.load(std::memory_order_acquire) & kStopped) == 0;
    const bool more = steps.Step(kInflateChunk);
    state.store(steps.Count() | (more ? 0 : kStopped), std::memory_order_release);
    stepping.unlock();
    return more;
  }
  // Stops the inflate where it stands; the text is not written any more.
  void Stop() {
    int spins = 0;
    while (!stepping.try_lock()) SpinPause(spins);
    steps.Stop();
    state.store(steps.Count() | kStopped, std::memory_order_release);
    stepping.unlock();
  }

  std::mutex stepping;  // held by whoever inflates the next chunk
  StreamSteps steps;
  std::atomic<uint64_t> state{0};  // bytes inflated so far, kStopped once the inflate ended
};

CatalogInflater::CatalogInflater(const CatalogStream& stream)
    : text_(std::make_unique_for_overwrite<char[]>(stream.length)),
      shared_(std::make_shared<Shared>(stream, text_.get())) {
  if (stream.length < kHelperInflateBytes) return;
  try {
    std::thread([shared = shared_] {
      for (int spins = 0;;) {
        const uint64_t before = shared->state.load(std::memory_order_relaxed);
        if (!shared->TryStep()) break;
        if (shared->state.load(std::memory_order_relaxed) == before) SpinPause(spins);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No helper: the reader inflates it all.
  }
}

CatalogInflater::~CatalogInflater() { shared_->Stop(); }

std::string_view CatalogInflater::WaitBeyond(size_t size) {
  uint64_t s = shared_->state.load(std::memory_order_acquire);
  for (int spins = 0; (s & Shared::kStopped) == 0 && s <= size;
       s = shared_->state.load(std::memory_order_acquire)) {
    const uint64_t before = s;
    shared_->TryStep();
    if (shared_->state.load(std::memory_order_relaxed) == before) SpinPause(spins);
  }
  return {text_.get(), static_cast<size_t>(s & ~Shared::kStopped)};
}

bool CatalogInflater::Succeeded() {
  // The outcome is written before the stop is published, and never after.
  WaitBeyond(SIZE_MAX >> 1);
  return shared_->steps.Succeeded();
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
