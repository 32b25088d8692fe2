#include "dialogs/SkinCatalog.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dialogs/SkinPackageInstall.h"
#include "foundation/AppDataDir.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/crypto/Hasher.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/net/HttpClient.h"
#include "skin/SkinFolders.h"

namespace {

constexpr std::string_view kCatalogDocument = "catalog.json";
constexpr std::string_view kPackagesFolder = "skins/";
constexpr std::string_view kPackageSuffix = ".zip";
constexpr char16_t kShippedFolder[] = u"skins";
constexpr int kHttpOk = 200;
constexpr int32_t kMinScannedInt = 1;
constexpr int32_t kMaxScannedInt = 32768;
constexpr size_t kMd5Block = 1u << 16;
// A document shorter than this cannot hold the quoted tag; its "format" value is read instead.
constexpr size_t kMinTaggedDocument = 24;
// A document this short cannot hold a "skins" array.
constexpr size_t kMinDocument = 6;
// Bytes of the skins array read between two looks at the cancel flag.
constexpr size_t kCancelCheckBytes = 64u << 10;

constexpr std::string_view kCodeFail = "fail";
constexpr std::string_view kCodeNotZip = "not_zip";

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The first occurrence of needle in doc at or after pos, or npos. memmem skips through the text
// far faster than a search that stops at every double quote of the document.
size_t FindFrom(std::string_view doc, size_t pos, std::string_view needle) {
  if (pos > doc.size()) return std::string_view::npos;
  const void* at = memmem(doc.data() + pos, doc.size() - pos, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - doc.data())
            : std::string_view::npos;
}

// The position just after the colon that follows the quoted key (searched from pos), or npos.
size_t ValueStart(std::string_view doc, size_t pos, std::string_view key) {
  if (pos >= doc.size()) return std::string_view::npos;
  constexpr size_t kMaxKey = 32;
  char quoted[kMaxKey + 2];
  if (key.size() > kMaxKey) return std::string_view::npos;
  quoted[0] = '"';
  std::memcpy(quoted + 1, key.data(), key.size());
  quoted[key.size() + 1] = '"';
  const std::string_view needle(quoted, key.size() + 2);
  const size_t at = FindFrom(doc, pos, needle);
  if (at == std::string_view::npos) return at;
  const size_t colon = doc.find(':', at + needle.size());
  return colon == std::string_view::npos ? colon : colon + 1;
}

// The value readers, each from the position just after a key's colon (npos: the key is missing).
// A JSON string after blanks and line breaks, each backslash taking the next character as it
// stands; else empty.
std::string ReadStringValue(std::string_view doc, size_t at) {
  if (at == std::string_view::npos) return {};
  while (at < doc.size() && IsJsonBlank(doc[at])) ++at;
  if (at >= doc.size() || doc[at] != '"') return {};
  std::string out;
  for (++at; at < doc.size() && doc[at] != '"'; ++at) {
    if (doc[at] == '\\') {
      if (++at >= doc.size()) break;
    }
    out += doc[at];
  }
  return out;
}

// A decimal integer after blanks and tabs, in 1..32768; otherwise fallback.
int32_t ReadIntValue(std::string_view doc, size_t at, int32_t fallback) {
  if (at == std::string_view::npos) return fallback;
  while (at < doc.size() && IsBlankOrTab(doc[at])) ++at;
  bool negative = false;
  if (at < doc.size() && (doc[at] == '-' || doc[at] == '+')) negative = doc[at++] == '-';
  int64_t value = 0;
  bool digits = false;
  for (; at < doc.size() && doc[at] >= '0' && doc[at] <= '9'; ++at) {
    digits = true;
    if (value <= kMaxScannedInt) value = value * 10 + (doc[at] - '0');  // enough to judge range
  }
  if (negative) value = -value;
  if (!digits || value < kMinScannedInt || value > kMaxScannedInt) return fallback;
  return static_cast<int32_t>(value);
}

// An unsigned decimal 64-bit integer after blanks and tabs; 0 when none converts.
uint64_t ReadSizeValue(std::string_view doc, size_t at) {
  if (at == std::string_view::npos) return 0;
  while (at < doc.size() && IsBlankOrTab(doc[at])) ++at;
  if (at < doc.size() && doc[at] == '+') ++at;
  uint64_t value = 0;
  for (; at < doc.size() && doc[at] >= '0' && doc[at] <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(doc[at] - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;  // not a 64-bit number
    value = value * 10 + digit;
  }
  return value;
}

// The keys of an entry, in the order of ObjectFields::value.
enum Field : size_t {
  kId,
  kTitle,
  kVersion,
  kAuthor,
  kDesignShortEdge,
  kEngineMin,
  kSizeBytes,
  kMd5,
  kDownloadUrl,
  kFieldCount
};
constexpr std::string_view kFieldKeys[kFieldCount] = {
    "id",        "title",     "version", "author",     "designShortEdge",
    "engineMin", "sizeBytes", "md5",     "downloadUrl"};

// One object of the "skins" array: where each known key's value starts (just after its colon;
// npos when the object lacks the key) and the object's closing brace.
struct ObjectFields {
  size_t value[kFieldCount];
  size_t close = std::string_view::npos;
};

// The position just after the JSON string that opens at doc[at], or the end of the document
// when it does not close.
size_t SkipString(std::string_view doc, size_t at) {
  for (++at; at < doc.size(); ++at) {
    if (doc[at] == '"') return at + 1;
    if (doc[at] == '\\') ++at;
  }
  return doc.size();
}

// Reads the object whose opening brace is at doc[open] in one pass: its keys and the first
// closing brace outside a string, which ends it (objects do not nest). A key met twice keeps its
// first value. False when the object does not close.
bool ScanObject(std::string_view doc, size_t open, ObjectFields* out) {
  std::fill(std::begin(out->value), std::end(out->value), std::string_view::npos);
  const size_t n = doc.size();
  size_t at = open + 1;
  while (at < n) {
    const char c = doc[at];
    if (c == '}') {
      out->close = at;
      return true;
    }
    if (c != '"') {
      ++at;
      continue;
    }
    const size_t keyEnd = SkipString(doc, at);
    size_t colon = keyEnd;
    while (colon < n && IsJsonBlank(doc[colon])) ++colon;
    if (colon >= n || doc[colon] != ':') {
      at = keyEnd;  // a string that is no key
      continue;
    }
    const std::string_view key = doc.substr(at + 1, keyEnd - at - 2);
    for (size_t f = 0; f < kFieldCount; ++f) {
      if (key == kFieldKeys[f]) {
        if (out->value[f] == std::string_view::npos) out->value[f] = colon + 1;
        break;
      }
    }
    at = colon + 1;
    while (at < n && IsJsonBlank(doc[at])) ++at;
    if (at < n && doc[at] == '"') at = SkipString(doc, at);  // a text value holds no key
  }
  return false;
}

// The first '{' or ']' at or after pos: the next object, or the end of the array.
size_t NextObjectOrEnd(std::string_view doc, size_t pos) {
  for (; pos < doc.size(); ++pos)
    if (doc[pos] == '{' || doc[pos] == ']') return pos;
  return std::string_view::npos;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void LowerAsciiLetters(std::string* text) {
  for (char& c : *text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

bool IsAcceptableCatalogId(std::u16string_view id) {
  // Measured as it will be stored: invalid UTF-8 in the document has become U+FFFD by now.
  // Every UTF-16 unit takes one byte or more.
  return !id.empty() && id.size() <= SkinCatalog::kMaxIdBytes &&
         WideToUtf8(id).size() <= SkinCatalog::kMaxIdBytes && IsSafeSkinId(id);
}

void SkinCatalog::CatalogLoadHandle::Cancel() {
  cancel.store(true, std::memory_order_release);
  znet::CancelTokenPtr running;
  {
    std::lock_guard<std::mutex> lock(mutex);
    running = std::move(token);
  }
  if (running) running->Cancel();
}

SkinCatalog::SkinCatalog(std::string baseUrl) : base_(std::move(baseUrl)) {}

std::u16string SkinCatalog::CachePath() {
  const std::u16string data = GetAppDataDir(true);
  return data.empty() ? std::u16string() : zfs::JoinPath(data, kCacheFileName);
}

std::u16string SkinCatalog::ShippedPath() {
  return zfs::JoinPath(zfs::JoinPath(ExecutableDir(), kShippedFolder), kShippedFileName);
}

std::string SkinCatalog::JsonString(std::string_view doc, size_t pos, std::string_view key) {
  return ReadStringValue(doc, ValueStart(doc, pos, key));
}

int32_t SkinCatalog::JsonInt(std::string_view doc, size_t pos, std::string_view key,
                             int32_t fallback) {
  return ReadIntValue(doc, ValueStart(doc, pos, key), fallback);
}

uint64_t SkinCatalog::JsonSizeBytes(std::string_view doc, size_t pos) {
  return ReadSizeValue(doc, ValueStart(doc, pos, "sizeBytes"));
}

std::u16string SkinCatalog::DefaultDownloadUrl(std::u16string_view id) const {
  if (id.empty() || base_.empty()) return {};
  std::string url = base_;
  url += kPackagesFolder;
  url += PercentEncode(WideToUtf8(id));
  url += kPackageSuffix;
  return Utf8ToWide(url);
}

bool SkinCatalog::Parse(std::string_view doc, const std::atomic<bool>* cancel) {
  std::vector<SkinCatalogEntry> list;
  std::string quotedTag;
  quotedTag += '"';
  quotedTag += kFormatTag;
  quotedTag += '"';
  if ((doc.size() < kMinTaggedDocument || FindFrom(doc, 0, quotedTag) == std::string_view::npos) &&
      JsonString(doc, 0, "format") != kFormatTag) {
    return false;
  }
  if (doc.size() <= kMinDocument) return false;
  const size_t skinsKey = FindFrom(doc, 0, "\"skins\"");
  if (skinsKey == std::string_view::npos) return false;
  const size_t bracket = doc.find('[', skinsKey);
  if (bracket == std::string_view::npos) return false;

  // Each object is read within its own braces, once: the parse is linear in the document.
  size_t leftOut = 0;
  size_t firstLeftOut = 0;
  size_t objects = 0;
  size_t checkedAt = bracket;
  for (size_t p = NextObjectOrEnd(doc, bracket + 1);
       p != std::string_view::npos && doc[p] == '{';) {
    if (cancel && p - checkedAt >= kCancelCheckBytes) {
      if (cancel->load(std::memory_order_acquire)) return false;
      checkedAt = p;
    }
    ObjectFields f;
    if (!ScanObject(doc, p, &f)) break;
    const std::string_view object = doc.substr(0, f.close);
    ++objects;
    // Ids become file names: one that could leave the skins folder is no skin of ours.
    std::u16string id;
    if (f.value[kId] != std::string_view::npos)
      id = Utf8ToWide(ReadStringValue(object, f.value[kId]));
    if (IsAcceptableCatalogId(id)) {
      SkinCatalogEntry e;
      e.id = std::move(id);
      e.title = Utf8ToWide(ReadStringValue(object, f.value[kTitle]));
      e.version = Utf8ToWide(ReadStringValue(object, f.value[kVersion]));
      e.author = Utf8ToWide(ReadStringValue(object, f.value[kAuthor]));
      e.designShortEdge = ReadIntValue(object, f.value[kDesignShortEdge], kDefaultDesignShortEdge);
      e.engineMin = ReadIntValue(object, f.value[kEngineMin], kDefaultEngineMin);
      e.sizeBytes = ReadSizeValue(object, f.value[kSizeBytes]);
      e.md5 = ReadStringValue(object, f.value[kMd5]);
      LowerAsciiLetters(&e.md5);
      e.downloadUrl = Utf8ToWide(ReadStringValue(object, f.value[kDownloadUrl]));
      if (e.downloadUrl.empty()) e.downloadUrl = DefaultDownloadUrl(e.id);
      list.push_back(std::move(e));
    } else if (leftOut++ == 0) {
      firstLeftOut = objects;
    }
    // A closing bracket before the next object ends the array.
    p = NextObjectOrEnd(doc, f.close + 1);
  }
  if (leftOut > 0) {
    RuntimeLog::Instance().Printf(
        "SkinCatalog: %zu of %zu entries left out without a usable id (the first is entry %zu)",
        leftOut, objects, firstLeftOut);
  }
  entries_ = std::move(list);
  return true;
}

namespace {

// One GET as HttpGet does it; with a body sink the body goes there as it arrives instead of into
// out. True when the status was 200 and some body arrived.
bool RunGet(std::u16string_view address, std::string* out,
            const std::function<bool(std::string_view)>& sink, size_t cap,
            const std::atomic<bool>* cancel, const SkinCatalog::ProgressFn& progress,
            uint64_t fallbackTotal, SkinCatalog::CatalogLoadHandle* handle,
            const SkinCatalog::Timeouts& timeouts) {
  if (out) out->clear();
  const auto cancelled = [&] {
    return (cancel && cancel->load(std::memory_order_acquire)) ||
           (handle && handle->cancel.load(std::memory_order_acquire));
  };
  if (address.empty() || cancelled()) return false;

  znet::HttpRequest request;
  request.url = WideToUtf8(address);
  request.userAgent = std::string(SkinCatalog::kUserAgent);
  request.resolveTimeoutMs = timeouts.resolveMs;
  request.connectTimeoutMs = timeouts.connectMs;
  request.sendTimeoutMs = timeouts.sendMs;
  request.receiveTimeoutMs = timeouts.receiveMs;
  request.maxBodyBytes = cap;
  // Only 200 is a success here; a streamed body is taken only from a 2xx answer.
  request.statusPolicy = sink ? znet::StatusPolicy::Success2xx : znet::StatusPolicy::Any;
  request.cancel = std::make_shared<znet::CancelToken>();
  request.stopFlag = cancel;
  uint64_t streamed = 0;
  if (sink) {
    request.onBody = [&sink, &streamed](std::string_view bytes) {
      streamed += bytes.size();
      return sink(bytes);
    };
  }
  if (progress) {
    request.onProgress = [&progress, fallbackTotal, started = false](uint64_t received,
                                                                     uint64_t length) mutable {
      const uint64_t total = length ? length : fallbackTotal;
      if (!started) progress(0, total);
      started = true;
      progress(received, total);
    };
  }
  if (handle) {
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->token = request.cancel;
    // A cancel that came before the token was in place finds none: end the request here.
    if (handle->cancel.load(std::memory_order_acquire)) request.cancel->Cancel();
  }
  znet::HttpResult result = znet::HttpClient::Instance().Get(request);
  if (handle) {
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (handle->token == request.cancel) handle->token.reset();
  }
  const uint64_t received = sink ? streamed : result.body.size();
  if (cancelled() || !result.ok || result.status != kHttpOk || received == 0) return false;
  if (out) *out = std::move(result.body);
  return true;
}

}  // namespace

bool SkinCatalog::HttpGet(std::u16string_view address, std::string* out, size_t cap,
                          const std::atomic<bool>* cancel, const ProgressFn& progress,
                          uint64_t fallbackTotal, CatalogLoadHandle* handle,
                          const Timeouts& timeouts) {
  return RunGet(address, out, nullptr, cap, cancel, progress, fallbackTotal, handle, timeouts);
}

bool SkinCatalog::Load(std::u16string* error, CatalogLoadHandle* handle, bool* fromNetwork) {
  entries_.clear();
  if (fromNetwork) *fromNetwork = false;
  const std::atomic<bool>* cancel = handle ? &handle->cancel : nullptr;
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_acquire); };
  if (!cancelled() && !base_.empty()) {
    std::string body;
    if (HttpGet(Utf8ToWide(base_ + std::string(kCatalogDocument)), &body, kMaxCatalogBytes, nullptr,
                nullptr, 0, handle, kCatalogTimeouts) &&
        Parse(body, cancel)) {
      WriteFileBytes(CachePath(), body);  // a cache that cannot be written only costs a fetch
      if (fromNetwork) *fromNetwork = true;
      return true;
    }
  }
  for (const std::u16string& path : {CachePath(), ShippedPath()}) {
    if (cancelled()) break;
    std::string text;
    if (!path.empty() && ReadFileText(path, &text) && Parse(text, cancel)) return true;
  }
  // A cancel (also one that ended a parse) reads nothing more and reports nothing.
  if (cancelled()) {
    if (error) error->clear();
    return false;
  }
  if (error) *error = Localize("dlg.skin_manager.catalog_fail");
  return false;
}

bool SkinCatalog::DownloadSkin(std::u16string_view id, std::u16string_view url,
                               std::u16string_view folder, std::string* code,
                               const std::atomic<bool>* cancel, const ProgressFn& progress,
                               uint64_t expectedSize) const {
  const auto setCode = [code](std::string_view value) {
    if (code) *code = value;
  };
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_acquire); };
  if (id.empty() || folder.empty() || !IsSafeSkinId(id)) {
    setCode(kCodeFail);
    return false;
  }
  const std::u16string address = url.empty() ? DefaultDownloadUrl(id) : std::u16string(url);
  if (address.empty()) {
    setCode(kCodeFail);
    return false;
  }
  // The package goes to its partial file as it arrives; the writer removes it unless committed.
  SkinPackageWriter writer;
  if (!writer.Begin(folder, id)) {
    setCode(kCodeFail);
    return false;
  }
  if (!RunGet(
          address, nullptr, [&writer](std::string_view bytes) { return writer.Write(bytes); },
          kMaxPackageBytes, cancel, progress, expectedSize, nullptr, kPackageTimeouts)) {
    setCode(cancelled() ? std::string_view() : kCodeFail);
    return false;
  }
  if (cancelled()) {
    setCode({});
    return false;
  }
  switch (writer.Commit()) {
    case SkinInstallResult::Installed:
      return true;
    case SkinInstallResult::NotSkin:
      setCode(kCodeNotZip);
      return false;
    case SkinInstallResult::Failed:
    case SkinInstallResult::NotSkinStuck:
      break;
  }
  setCode(kCodeFail);
  return false;
}

std::string SkinCatalog::FileMd5Hex(std::u16string_view path) {
  if (!zfs::IsRegularFile(path)) return {};
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read)) return {};
  file.AdviseAccess(zfs::AccessPattern::Sequential);
  std::unique_ptr<zcrypto::DigestStream> md5 =
      zcrypto::Hasher::Instance().Begin(zcrypto::HashAlgorithm::Md5);
  if (!md5) return {};
  std::string block(kMd5Block, '\0');
  for (;;) {
    const int64_t n = file.Read(block.data(), block.size());
    if (n < 0) return {};
    if (n == 0) break;
    if (!md5->Update(std::string_view(block.data(), static_cast<size_t>(n)))) return {};
  }
  std::vector<uint8_t> digest;
  if (!md5->Finish(digest)) return {};
  return zcrypto::ToHex(digest);
}

bool SkinCatalog::ReadFileText(std::u16string_view path, std::string* bytes) {
  bytes->clear();
  if (!zfs::IsRegularFile(path) || !zfs::ReadWholeFile(path, bytes)) {
    bytes->clear();
    return false;
  }
  return !bytes->empty();
}

bool SkinCatalog::WriteFileBytes(std::u16string_view path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::u16string parent = zfs::ParentPath(path);
  if (!parent.empty()) zfs::CreateDirectories(parent);
  return zfs::WriteFileAtomic(path, bytes);
}
