#include "media/ZipAudio.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/Failure.h"
#include "lib/icu/CodePage.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "lib/zip/ZipArchive.h"
#include "media/AudioFileTypes.h"
#include "media/Location.h"
#include "media/LocationText.h"
#include "media/ZipRewriteSource.h"
#include "platform/fs/FileSystem.h"

struct ZipEntryReader::Impl {
  zzip::ArchivePtr archive;  // open while a stored entry is read in place
  zzip::FilePtr file;
  int64_t filePosition = 0;     // where the next read of file starts
  std::vector<uint8_t> memory;  // the whole entry, for compressed entries
  bool hasMemory = false;
  int64_t size = 0;
  int64_t position = 0;
  std::string name;
  bool open = false;
};

namespace ZipAudio {
namespace {

constexpr std::u16string_view kScheme = u"zip-audio:";
constexpr std::u16string_view kUrlPrefix = u"zip-audio://";
constexpr char16_t kSeparator = u'*';
constexpr char16_t kLegacySeparator = u'|';
constexpr uint32_t kUtf8NameFlag = 0x800;  // general-purpose bit 11
constexpr std::u16string_view kDisplayArrow = u" \u2192 ";
constexpr const char* kFallbackReaderName = "audio.bin";
// The new archive of a replacement is written here first; a leftover (and the backup sibling of
// older versions) is removed by the next replacement.
constexpr std::u16string_view kTempSuffix = u".zelvo-tag.tmp";
constexpr std::u16string_view kLegacyBackupSuffix = u".zelvo-tag.bak";
// Inflation reads the entry in chunks of at most this size into a copy that doubles as data
// arrive, up to the size the directory declares and never beyond: a dishonest size never makes us
// allocate much more than the data really hold.
constexpr size_t kInflateChunkBytes = size_t{1} << 20;

std::filesystem::path FsPath(std::u16string_view wide) {
  return std::filesystem::path(PathToBytes(wide));
}

std::u16string WideFromFsPath(const std::filesystem::path& p) { return PathFromBytes(p.native()); }

std::u16string WeaklyCanonical(std::u16string_view path) {
  std::error_code ec;
  const std::filesystem::path canon = std::filesystem::weakly_canonical(FsPath(path), ec);
  if (ec || canon.empty()) return std::u16string(path);
  return WideFromFsPath(canon);
}

std::u16string UrlFromCanonical(std::u16string_view canonicalArchive, std::u16string_view entry) {
  std::u16string url(kUrlPrefix);
  url += PercentEscape(canonicalArchive);
  url += kSeparator;
  url += PercentEscape(NormalizeEntryName(entry));
  return url;
}

bool IsValidUtf8(std::string_view bytes, std::u16string* decoded) {
  std::u16string out;
  if (!zicu::DecodeStrict(zicu::kCodePageUtf8, bytes, out)) return false;
  if (decoded) *decoded = std::move(out);
  return true;
}

// CJK ideographs, kana and Hangul syllables: the characters that tell a real GBK reading from a
// UTF-8 one that happens to be valid GBK too.
int CountCjk(std::u16string_view text) {
  int n = 0;
  for (char16_t c : text) {
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF))
      ++n;
  }
  return n;
}

// Raw name bytes and general-purpose UTF-8 flag of an entry. libzip does not hand out the flags;
// its strict reading returns the raw bytes unchanged exactly when the UTF-8 flag is set (without
// it the bytes are read as CP437, which changes every byte above 0x7F).
bool EntryRawName(zip_t* za, zip_uint64_t index, std::string& raw, uint32_t& flags) {
  const char* r = zip_get_name(za, index, ZIP_FL_ENC_RAW);
  if (!r) return false;
  raw = r;
  flags = 0;
  const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
  bool ascii = true;
  for (unsigned char c : raw)
    if (c >= 0x80) ascii = false;
  if (!ascii && strict && raw == strict) flags |= kUtf8NameFlag;
  return true;
}

bool IsDirectoryName(std::string_view raw) {
  return !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
}

struct EntryStat {
  zip_uint64_t index = 0;
  std::string raw;
  uint32_t flags = 0;
  std::u16string wide;  // normalised wide name
  zip_stat_t st{};
};

bool StatEntry(zip_t* za, zip_uint64_t index, EntryStat& e) {
  zip_stat_init(&e.st);
  if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &e.st) != 0) return false;
  if (!EntryRawName(za, index, e.raw, e.flags)) return false;
  e.index = index;
  e.wide = NormalizeEntryName(EntryNameToWide(e.raw, e.flags));
  return true;
}

bool IsEncrypted(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The entry a normalised name stands for: among the file entries with safe names, the first whose
// name equals it exactly, else the first that equals it ignoring letter case; an entry the listing
// shows (not encrypted) goes before one it skips. So every listed location opens the very entry it
// was listed for, also beside case variants and duplicates.
bool FindEntry(zip_t* za, std::u16string_view name, EntryStat& found) {
  int best = 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    EntryStat e;
    if (!StatEntry(za, static_cast<zip_uint64_t>(i), e) || IsDirectoryName(e.raw)) continue;
    if (e.wide.empty() || !IsSafeEntryName(e.raw)) continue;
    const bool exact = e.wide == name;
    if (!exact && !MediaSource::EqualsNoCase(e.wide, name)) continue;
    const int rank = (exact ? 2 : 0) + (IsEncrypted(e.st) ? 1 : 2);
    if (rank > best) {
      best = rank;
      found = std::move(e);
    }
  }
  return best > 0;
}

// One mutex per archive path, so replacements of one archive run one after another.
std::shared_ptr<std::mutex> ArchiveLock(const std::u16string& canonicalPath) {
  static std::mutex tableMutex;  // guards table
  static std::map<std::u16string, std::weak_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> guard(tableMutex);
  for (auto it = table.begin(); it != table.end();) {
    it = it->second.expired() ? table.erase(it) : std::next(it);
  }
  std::weak_ptr<std::mutex>& slot = table[canonicalPath];
  std::shared_ptr<std::mutex> m = slot.lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    slot = m;
  }
  return m;
}

}  // namespace

bool StripZipAudioScheme(std::u16string_view url, std::u16string& rest) {
  rest.clear();
  if (url.size() <= kScheme.size() || !MediaSource::StartsWithNoCase(url, kScheme)) return false;
  size_t i = kScheme.size();
  while (i < url.size() && (url[i] == u'/' || url[i] == u'\\')) ++i;
  if (i == url.size()) return false;
  rest.assign(url.substr(i));
  return true;
}

bool IsZipAudioUrl(std::u16string_view location) {
  std::u16string rest;
  return StripZipAudioScheme(location, rest);
}

std::u16string PercentEscape(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A path's own bytes, so a name that is not UTF-8 is escaped byte for byte.
  const std::string utf8 = PathToBytes(text);
  std::u16string out;
  out.reserve(utf8.size() * 3);
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return out;
}

std::u16string PercentUnescape(std::u16string_view text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const std::string utf8 = PathToBytes(text);
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size()) {
      const int hi = hexValue(utf8[i + 1]);
      const int lo = hexValue(utf8[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += utf8[i];
  }
  return PathFromBytes(bytes);
}

std::u16string NormalizeEntryName(std::u16string_view name) {
  std::u16string out(name);
  std::replace(out.begin(), out.end(), u'\\', u'/');
  const size_t first = out.find_first_not_of(u'/');
  if (first == std::u16string::npos) return std::u16string();
  out.erase(0, first);
  return out;
}

std::u16string EntryBaseName(std::u16string_view name) {
  const size_t slash = name.find_last_of(u"/\\");
  return std::u16string(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
}

bool IsSafeEntryName(std::string_view raw) {
  if (raw.empty() || raw[0] == '/' || raw[0] == '\\') return false;
  if (raw.size() >= 2 && raw[1] == ':') return false;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = raw.size();
    if (raw.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsJunkEntryName(std::u16string_view name) {
  std::u16string n = MediaSource::ToLowerText(name);
  std::replace(n.begin(), n.end(), u'\\', u'/');
  if (n.find(u"__macosx/") != std::u16string::npos || n == u"__macosx") return true;
  const size_t slash = n.rfind(u'/');
  const std::u16string_view last = slash == std::u16string::npos
                                       ? std::u16string_view(n)
                                       : std::u16string_view(n).substr(slash + 1);
  return last.empty() || last == u".ds_store" || last == u"thumbs.db" || last.starts_with(u"._");
}

std::u16string EntryNameToWide(std::string_view raw, uint32_t flags) {
  if (raw.empty()) return std::u16string();
  std::u16string u;
  if ((flags & kUtf8NameFlag) && IsValidUtf8(raw, &u)) return u;
  u.clear();
  if (!IsValidUtf8(raw, &u)) u.clear();
  std::u16string g;
  if (!zicu::DecodeGbkStrict(raw, g)) g.clear();
  std::u16string a;
  if (zicu::AnsiCodePage() != zicu::kCodePageGbk && !zicu::DecodeAnsiStrict(raw, a)) a.clear();
  if (!u.empty() && !g.empty()) {
    if (u == g) return u;
    return CountCjk(g) > CountCjk(u) ? g : u;
  }
  if (!u.empty()) return u;
  if (!g.empty()) return g;
  if (!a.empty()) return a;
  // Bytes no code page reads: kept as they are, so two such names stay two.
  return PathFromBytes(raw);
}

std::u16string MakeZipAudioUrl(std::u16string_view archivePath, std::u16string_view entryName) {
  return UrlFromCanonical(WeaklyCanonical(archivePath), entryName);
}

bool ParseZipAudioUrl(std::u16string_view url, std::u16string& archivePath,
                      std::u16string& entryName) {
  archivePath.clear();
  entryName.clear();
  std::u16string rest;
  if (!StripZipAudioScheme(url, rest)) return false;
  std::u16string archive, entry;
  const size_t star = rest.find(kSeparator);
  const size_t bar = rest.find(kLegacySeparator);
  if (star != std::u16string::npos && star > 0 && star + 1 < rest.size()) {
    archive = PercentUnescape(std::u16string_view(rest).substr(0, star));
    entry = PercentUnescape(std::u16string_view(rest).substr(star + 1));
  } else if (bar != std::u16string::npos && bar > 0 && bar + 1 < rest.size()) {
    archive = rest.substr(0, bar);
    entry = rest.substr(bar + 1);
  } else {
    return false;
  }
  // The archive keeps the platform separator '/'; only the entry name is normalised.
  entry = NormalizeEntryName(entry);
  if (archive.empty() || entry.empty()) return false;
  archivePath = std::move(archive);
  entryName = std::move(entry);
  return true;
}

std::u16string EntryFileName(std::u16string_view location) {
  std::u16string archive, entry;
  if (ParseZipAudioUrl(location, archive, entry)) return EntryBaseName(entry);
  return std::u16string(MediaSource::FileNamePart(location));
}

std::u16string EntryExtension(std::u16string_view location) {
  std::u16string archive, entry;
  if (!ParseZipAudioUrl(location, archive, entry)) return std::u16string();
  const std::u16string base = EntryBaseName(entry);
  const size_t dot = base.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 == base.size()) return std::u16string();
  return MediaSource::ToLowerText(std::u16string_view(base).substr(dot));
}

std::u16string DisplayPath(std::u16string_view location) {
  std::u16string archive, entry;
  if (!ParseZipAudioUrl(location, archive, entry)) return std::u16string(location);
  const std::u16string base = EntryBaseName(entry);
  if (base.empty()) return archive;
  return archive + std::u16string(kDisplayArrow) + base;
}

bool ListAudioEntries(std::u16string_view archivePath, std::vector<std::u16string>& locations,
                      std::string* error) {
  locations.clear();
  zzip::ArchivePtr za = zzip::OpenArchive(PathToBytes(archivePath), ZIP_RDONLY);
  if (!za) {
    SetError(error, MakeFailure("error.zip.open"));
    return false;
  }
  const std::u16string canonical = WeaklyCanonical(archivePath);
  std::unordered_set<std::u16string> listed;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    EntryStat e;
    if (!StatEntry(za.get(), static_cast<zip_uint64_t>(i), e)) continue;
    if (IsDirectoryName(e.raw) || IsEncrypted(e.st)) continue;
    // Names that would escape a folder (absolute, drive-qualified, "..") are never listed.
    if (!IsSafeEntryName(e.raw)) continue;
    if (e.wide.empty() || IsJunkEntryName(e.wide) || !IsAudioFile(e.wide)) continue;
    // A name stored twice is listed once: its location opens the first of them.
    if (!listed.insert(e.wide).second) continue;
    locations.push_back(UrlFromCanonical(canonical, e.wide));
  }
  za.reset();
  std::sort(locations.begin(), locations.end());
  return true;
}

bool OpenEntry(std::u16string_view url, ZipEntryReader& reader, std::string* error) {
  return OpenEntry(MediaSource::Location(std::u16string(url)), reader, error);
}

bool OpenEntry(const MediaSource::Location& location, ZipEntryReader& reader, std::string* error) {
  reader.Close();
  ZipEntryReader::Impl& r = *reader.impl_;
  const std::u16string& archive = location.ZipArchive();
  const std::u16string& entry = location.ZipEntryName();
  if (archive.empty()) {
    SetError(error, MakeFailure("error.zip.bad_track_path"));
    return false;
  }
  r.name = PathToBytes(EntryBaseName(entry));
  if (r.name.empty()) r.name = kFallbackReaderName;

  zzip::ArchivePtr za = zzip::OpenArchive(PathToBytes(archive), ZIP_RDONLY);
  if (!za) {
    SetError(error, MakeFailure("error.zip.open"));
    return false;
  }
  EntryStat found;
  if (!FindEntry(za.get(), entry, found)) {
    SetError(error, MakeFailure("error.zip.track_missing"));
    return false;
  }
  if (IsEncrypted(found.st)) {
    SetError(error, MakeFailure("error.zip.encrypted"));
    return false;
  }
  if (!(found.st.valid & ZIP_STAT_SIZE) || found.st.size > static_cast<zip_uint64_t>(INT64_MAX)) {
    SetError(error, MakeFailure("error.zip.entry_size"));
    return false;
  }
  const int64_t size = static_cast<int64_t>(found.st.size);
  const bool stored =
      (found.st.valid & ZIP_STAT_COMP_METHOD) && found.st.comp_method == ZIP_CM_STORE;
  // Stored data are the entry itself: sizes that disagree make libzip's seek fault.
  if (stored && (!(found.st.valid & ZIP_STAT_COMP_SIZE) || found.st.comp_size != found.st.size)) {
    SetError(error, MakeFailure("error.zip.entry_size"));
    return false;
  }

  zzip::FilePtr file(zip_fopen_index(za.get(), found.index, 0));
  if (stored) {
    if (!file) {
      SetError(error, MakeFailure("error.zip.entry_data"));
      return false;
    }
    // Stored data are read in place; the archive stays open with the reader.
    r.archive = std::move(za);
    r.file = std::move(file);
    r.filePosition = 0;
    r.size = size;
    r.position = 0;
    r.open = true;
    return true;
  }

  // Compressed: inflate once into memory, never beyond the cap or the size the directory gives.
  if (!file || size > kMaxInflatedEntryBytes) {
    SetError(error, MakeFailure("error.zip.extract"));
    return false;
  }
  const auto declared = static_cast<size_t>(size);
  std::vector<uint8_t> data;
  bool ok = true;
  for (;;) {
    if (data.size() == declared) {
      uint8_t extra = 0;  // more data than the directory announced fail the entry
      ok = zip_fread(file.get(), &extra, 1) == 0;
      break;
    }
    if (data.size() == data.capacity()) {
      data.reserve(std::min(declared, std::max(kInflateChunkBytes, data.capacity() * 2)));
    }
    const size_t have = data.size();
    const size_t want = std::min(kInflateChunkBytes, data.capacity() - have);
    data.resize(have + want);  // within the capacity: no reallocation
    const zip_int64_t n = zip_fread(file.get(), data.data() + have, want);
    if (n < 0) {
      ok = false;
      break;
    }
    data.resize(have + static_cast<size_t>(n));
    if (n == 0) break;
  }
  file.reset();
  za.reset();
  if (!ok || static_cast<int64_t>(data.size()) != size) {
    SetError(error, MakeFailure("error.zip.extract"));
    return false;
  }
  r.memory = std::move(data);
  r.hasMemory = true;
  r.size = size;
  r.position = 0;
  r.open = true;
  return true;
}

bool ReplaceEntry(std::u16string_view archivePath, std::u16string_view entryName,
                  std::u16string_view replacementPath, std::string* error) {
  if (archivePath.empty() || entryName.empty() || replacementPath.empty()) {
    SetError(error, MakeFailure("error.zip.replace_args"));
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FsPath(archivePath), ec) ||
      !std::filesystem::is_regular_file(FsPath(replacementPath), ec)) {
    SetError(error, MakeFailure("error.zip.files_missing"));
    return false;
  }
  const std::u16string target = NormalizeEntryName(entryName);
  const std::u16string canonical = WeaklyCanonical(archivePath);
  const std::shared_ptr<std::mutex> lock = ArchiveLock(canonical);
  std::lock_guard<std::mutex> guard(*lock);

  // Leftovers of an older interrupted replacement.
  const std::u16string temp = zfs::TempSiblingPath(archivePath, kTempSuffix);
  for (auto suffix : {kTempSuffix, kLegacyBackupSuffix}) {
    std::filesystem::remove(FsPath(zfs::TempSiblingPath(archivePath, suffix)), ec);
  }

  // libzip writes the changed archive through this source: to our temporary beside the archive,
  // flushed to disk before it is renamed over the archive, so the original stays whole until the
  // new archive is complete on disk.
  ZipRewriteSource rewrite{std::u16string(archivePath), temp};
  zzip::ArchivePtr za = rewrite.Open();
  if (!za) {
    SetError(error, MakeFailure("error.zip.open_for_replace"));
    return false;
  }
  EntryStat found;
  if (!FindEntry(za.get(), target, found) || found.raw.empty()) {
    SetError(error, MakeFailure("error.zip.target_missing"));
    return false;
  }

  // The new content is written unencrypted under the entry's own raw name; every other entry is
  // copied with its compressed data.
  zzip::SourcePtr src(zip_source_file(za.get(), PathToBytes(replacementPath).c_str(), 0, -1));
  bool ok = src != nullptr;
  if (ok && zip_file_replace(za.get(), found.index, src.get(), 0) == 0) {
    src.release();  // owned by the archive now
  } else {
    ok = false;
  }
  if (ok && IsEncrypted(found.st) &&
      zip_file_set_encryption(za.get(), found.index, ZIP_EM_NONE, nullptr) != 0)
    ok = false;
  if (!ok) {
    SetError(error, MakeFailure("error.zip.writer_init"));
    return false;
  }
  if (!zzip::Commit(za)) {
    switch (rewrite.FailedStep()) {
      case ZipRewriteSource::Step::CreateTemp:
        SetError(error, MakeFailure("error.zip.temp_create"));
        break;
      case ZipRewriteSource::Step::Replace:
        SetError(error, MakeFailure("error.zip.replace"));
        break;
      default:
        SetError(error, MakeFailure("error.zip.rebuild"));
        break;
    }
    return false;
  }
  return true;
}

}  // namespace ZipAudio

ZipEntryReader::ZipEntryReader() : impl_(std::make_unique<Impl>()) {}
ZipEntryReader::~ZipEntryReader() { Close(); }

void ZipEntryReader::Close() {
  impl_->file.reset();
  impl_->filePosition = 0;
  impl_->archive.reset();
  std::vector<uint8_t>().swap(impl_->memory);
  impl_->hasMemory = false;
  impl_->size = 0;
  impl_->position = 0;
  impl_->name.clear();
  impl_->open = false;
}

int32_t ZipEntryReader::Read(void* destination, int32_t length) {
  Impl& r = *impl_;
  if (!destination || length <= 0 || r.position >= r.size) return 0;
  const int64_t n = std::min<int64_t>(length, r.size - r.position);
  if (r.hasMemory) {
    std::memcpy(destination, r.memory.data() + r.position, static_cast<size_t>(n));
    r.position += n;
    return static_cast<int32_t>(n);
  }
  if (!r.file) return -1;
  // libzip seeks only when the position moved: a sequential read never depends on its seek.
  if (r.filePosition != r.position) {
    if (zip_fseek(r.file.get(), r.position, SEEK_SET) != 0) return -1;
    r.filePosition = r.position;
  }
  const zip_int64_t got = zip_fread(r.file.get(), destination, static_cast<zip_uint64_t>(n));
  if (got < 0) return -1;
  r.position += got;
  r.filePosition = r.position;
  return static_cast<int32_t>(got);
}

bool ZipEntryReader::IsOpen() const { return impl_->open; }
int64_t ZipEntryReader::MemoryBytes() const {
  return static_cast<int64_t>(impl_->memory.capacity());
}
int64_t ZipEntryReader::Size() const { return impl_->size; }
int64_t ZipEntryReader::Position() const { return impl_->position; }
void ZipEntryReader::SetPosition(int64_t position) {
  impl_->position = std::clamp<int64_t>(position, 0, impl_->size);
}
const std::string& ZipEntryReader::Name() const { return impl_->name; }
