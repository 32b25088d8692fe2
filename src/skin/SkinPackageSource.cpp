#include "skin/SkinPackageSource.h"

#include <algorithm>
#include <vector>

#include "foundation/AsciiText.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinFolderFile.h"

namespace {

constexpr std::string_view kManifestName = "skin.json";
constexpr std::string_view kQuotedFormatTag = "\"zelvo-skin/1\"";
constexpr std::string_view kSourceStampName = ".source-stamp";
constexpr size_t kReadChunk = 1u << 16;
// The Unix mode sits in the high half of an entry's external attributes.
constexpr unsigned kUnixModeShift = 16;
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixLink = 0120000;

void SetError(std::u16string* errorText, const char* key) {
  if (errorText) *errorText = Localize(key);
}

std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder prefix of a path, up to and including its last "/" (empty at the root).
std::string_view FolderPrefixOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

enum class EntryRead { Ok, Failed, TooLarge };

// Reads an entry whole, refusing more than limit bytes whatever its header declares.
EntryRead ReadEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, uint64_t limit,
                    std::string* out) {
  out->clear();
  const bool sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
  if (sizeKnown && st.size > limit) return EntryRead::TooLarge;
  zzip::FilePtr file(zip_fopen_index(za, index, 0));
  if (!file) return EntryRead::Failed;
  // The declared size in one read, then chunks for whatever the data holds beyond it.
  size_t want = sizeKnown ? static_cast<size_t>(st.size) : kReadChunk;
  if (sizeKnown) out->reserve(want + 1);  // room for the probe past the end
  for (;;) {
    const size_t have = out->size();
    if (have + want > limit + 1) want = static_cast<size_t>(limit + 1 - have);
    out->resize(have + want);
    const zip_int64_t n = zip_fread(file.get(), out->data() + have, want);
    if (n < 0) return EntryRead::Failed;
    out->resize(have + static_cast<size_t>(n));
    if (out->size() > limit) return EntryRead::TooLarge;
    if (n == 0) return EntryRead::Ok;
    want = sizeKnown && out->size() >= st.size ? 1 : kReadChunk;
  }
}

// The size of an entry as its data gives it, read in chunks into scratch and dropped, refusing
// more than limit bytes whatever its header declares.
EntryRead MeasureEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, uint64_t limit,
                       std::string* scratch, uint64_t* size) {
  *size = 0;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return EntryRead::TooLarge;
  zzip::FilePtr file(zip_fopen_index(za, index, 0));
  if (!file) return EntryRead::Failed;
  scratch->resize(kReadChunk);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), scratch->data(), scratch->size());
    if (n < 0) return EntryRead::Failed;
    if (n == 0) return EntryRead::Ok;
    if ((*size += static_cast<uint64_t>(n)) > limit) return EntryRead::TooLarge;
  }
}

// The entry's normalised name, or false for a directory or an unreadable entry.
bool FileEntryName(zip_t* za, zip_uint64_t index, zip_stat_t* st, std::string* name) {
  zip_stat_init(st);
  if (zip_stat_index(za, index, 0, st) != 0 || !(st->valid & ZIP_STAT_NAME) || !st->name)
    return false;
  *name = NormalizeZipPath(st->name);
  return name->empty() || name->back() != '/';
}

// Whether an archive stays within the entry count and holds no symbolic link.
bool WithinEntryLimits(zip_t* za) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > SkinPackageSource::kMaxEntries) return false;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &system,
                                         &attributes) != 0)
      return false;
    if (system == ZIP_OPSYS_UNIX && ((attributes >> kUnixModeShift) & kUnixTypeMask) == kUnixLink)
      return false;
  }
  return true;
}

// The entry's raw name, normalised (a directory's trailing "/" dropped), is a safe relative path.
bool EntryNameIsSafe(zip_t* za, zip_uint64_t index) {
  const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
  if (!raw) return false;
  std::string_view name(raw);
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  std::string normalized = NormalizeZipPath(name);
  if (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
  return IsSafeRelativePath(normalized);
}

// Case-insensitive (ASCII) lookup of one path segment among a folder's entries; the first match
// in name order wins so the result does not depend on the directory's order.
bool FindSegmentNoCase(const std::u16string& folder, std::u16string_view segment,
                       std::u16string* match) {
  std::vector<zfs::DirEntry> list;
  if (!zfs::ListDirectory(folder, &list)) return false;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  bool found = false;
  for (const zfs::DirEntry& e : list) {
    if (e.name.size() != segment.size()) continue;
    if (!std::equal(e.name.begin(), e.name.end(), segment.begin(),
                    [&](char16_t a, char16_t b) { return lower(a) == lower(b); }))
      continue;
    if (!found || e.name < *match) *match = e.name;
    found = true;
  }
  return found;
}

}  // namespace

std::string NormalizeZipPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  const size_t first = out.find_first_not_of('/');
  out.erase(0, first == std::string::npos ? out.size() : first);
  return out;
}

std::string ZipPathKey(std::string_view path) { return ToLowerAscii(NormalizeZipPath(path)); }

bool IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsZipPath(std::u16string_view path) {
  const std::u16string_view ext = MediaSource::PathExtension(path);
  return ext.size() == 4 && ext[0] == u'.' && MediaSource::LowerChar(ext[1]) == u'z' &&
         MediaSource::LowerChar(ext[2]) == u'i' && MediaSource::LowerChar(ext[3]) == u'p';
}

bool HoldsSkinFormatTag(std::string_view text) {
  return text.find(kQuotedFormatTag) != std::string_view::npos;
}

zzip::ArchivePtr OpenSkinZipReader(std::u16string_view zipPath, std::u16string* errorText) {
  int code = 0;
  zzip::ArchivePtr za = zzip::OpenArchive(PathToBytes(zipPath), ZIP_RDONLY, nullptr, &code);
  if (!za) {
    const bool unreadable = code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ ||
                            code == ZIP_ER_SEEK || code == ZIP_ER_TELL;
    SetError(errorText, unreadable ? "msg.skin_zip.open_fail" : "msg.skin_zip.invalid");
  }
  return za;
}

namespace {

// The folder prefix of the shallowest file named "skin.json" (any folder, any letter case) that
// holds the format tag: the skin's root. False when there is none; an oversized manifest is no
// manifest.
bool FindSkinRoot(zip_t* za, std::string* root) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  zip_stat_t st;
  std::string name;
  std::string bytes;
  bool haveRoot = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    if (!FileEntryName(za, index, &st, &name)) continue;
    if (!EqualsNoCaseAscii(FileNameOf(name), kManifestName)) continue;
    const EntryRead read = ReadEntry(za, index, st, SkinPackageSource::kMaxManifestBytes, &bytes);
    if (read != EntryRead::Ok || !HoldsSkinFormatTag(bytes)) continue;
    const std::string_view prefix = FolderPrefixOf(name);
    if (!haveRoot || prefix.size() < root->size()) {
      *root = prefix;
      haveRoot = true;
    }
  }
  return haveRoot;
}

// Reads the files of the skin under root as the loader holds them (safe names only, the source
// stamp left out) within the limits of one entry and of the whole package, whether the headers
// announce a size or the data holds it. With keep the files go there; without, their data is
// read and dropped (the check of a package before it is installed). False beyond a limit.
bool ReadSkinFiles(zip_t* za, const std::string& root, SkinZipEntryMap* keep) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  zip_stat_t st;
  std::string name;
  std::string scratch;
  uint64_t total = 0;          // bytes read
  uint64_t declaredTotal = 0;  // bytes the headers announce
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    if (!FileEntryName(za, index, &st, &name)) continue;
    if (name.empty() || !IsSafeRelativePath(name)) continue;
    if (!root.empty()) {
      if (name.size() < root.size() || !EqualsNoCaseAscii(name.substr(0, root.size()), root))
        continue;
      name.erase(0, root.size());
    }
    if (name.empty() || FileNameOf(name) == kSourceStampName) continue;
    if ((st.valid & ZIP_STAT_SIZE) &&
        (declaredTotal += st.size) > SkinPackageSource::kMaxPackageBytes)
      return false;
    SkinZipEntry entry;
    uint64_t size = 0;
    const EntryRead result =
        keep ? ReadEntry(za, index, st, SkinPackageSource::kMaxEntryBytes, &entry.bytes)
             : MeasureEntry(za, index, st, SkinPackageSource::kMaxEntryBytes, &scratch, &size);
    // An entry that cannot be read is held empty.
    if (result == EntryRead::Failed) {
      entry.bytes.clear();
      size = 0;
    } else if (keep) {
      size = entry.bytes.size();
    }
    if (result == EntryRead::TooLarge || (total += size) > SkinPackageSource::kMaxPackageBytes)
      return false;
    if (!keep) continue;
    std::string key = ToLowerAscii(name);
    entry.path = std::move(name);
    keep->insert_or_assign(std::move(key), std::move(entry));
  }
  return true;
}

}  // namespace

bool ZipHoldsSkin(std::u16string_view zipPath) {
  zzip::ArchivePtr za = OpenSkinZipReader(zipPath, nullptr);
  if (!za || !WithinEntryLimits(za.get())) return false;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  zip_stat_t st;
  std::string name;
  std::string bytes;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    if (!FileEntryName(za.get(), index, &st, &name)) continue;
    if (!EqualsNoCaseAscii(FileNameOf(name), kManifestName)) continue;
    if (ReadEntry(za.get(), index, st, SkinPackageSource::kMaxManifestBytes, &bytes) ==
            EntryRead::Ok &&
        HoldsSkinFormatTag(bytes))
      return true;
  }
  return false;
}

bool ZipHoldsInstallableSkin(std::u16string_view zipPath) {
  zzip::ArchivePtr za = OpenSkinZipReader(zipPath, nullptr);
  if (!za || !WithinEntryLimits(za.get())) return false;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (!EntryNameIsSafe(za.get(), static_cast<zip_uint64_t>(i))) return false;
  // What installs loads: the loader's root and limits.
  std::string root;
  return FindSkinRoot(za.get(), &root) && ReadSkinFiles(za.get(), root, nullptr);
}

void SkinPackageSource::Clear() {
  mode = SkinPackageSourceMode::None;
  path.clear();
  entries.clear();
}

bool SkinPackageSource::OpenFolder(std::u16string_view folder, std::u16string* errorText) {
  Clear();
  std::u16string canonical;
  if (!zfs::Canonical(folder, &canonical) || canonical.empty()) canonical = folder;
  if (!zfs::IsDirectory(canonical)) {
    SetError(errorText, "msg.skin_zip.skin_dir_invalid");
    return false;
  }
  mode = SkinPackageSourceMode::Folder;
  path = std::move(canonical);
  return true;
}

bool SkinPackageSource::OpenZip(std::u16string_view zipPath, std::u16string* errorText) {
  Clear();
  if (!IsZipPath(zipPath)) {
    SetError(errorText, "msg.skin_zip.not_zip");
    return false;
  }
  if (!zfs::IsRegularFile(zipPath)) {
    SetError(errorText, "msg.skin_zip.missing");
    return false;
  }
  zzip::ArchivePtr za = OpenSkinZipReader(zipPath, errorText);
  if (!za) return false;
  if (!WithinEntryLimits(za.get())) {
    SetError(errorText, "msg.skin_zip.invalid");
    return false;
  }
  // The skin's root is the folder of the shallowest tagged manifest.
  std::string root;
  if (!FindSkinRoot(za.get(), &root)) {
    SetError(errorText, "msg.skin_zip.no_skin_in_zip");
    return false;
  }
  SkinZipEntryMap read;
  if (!ReadSkinFiles(za.get(), root, &read)) {
    SetError(errorText, "msg.skin_zip.invalid");
    return false;
  }
  za.reset();

  std::u16string canonical;
  if (!zfs::Canonical(zipPath, &canonical) || canonical.empty()) canonical = zipPath;
  path = std::move(canonical);
  entries = std::move(read);
  mode = SkinPackageSourceMode::Zip;
  return true;
}

const SkinZipEntry* SkinPackageSource::FindZipEntry(std::string_view relPath) const {
  const auto it = entries.find(ZipPathKey(relPath));
  return it == entries.end() ? nullptr : &it->second;
}

std::u16string SkinPackageSource::FolderPath(std::string_view relPath) const {
  return zfs::JoinPath(path, Utf8ToWide(NormalizeZipPath(relPath)));
}

bool SkinPackageSource::ResolveFolderPath(std::string_view relPath, std::u16string* out) const {
  if (mode != SkinPackageSourceMode::Folder || path.empty()) return false;
  const std::string normalized = NormalizeZipPath(relPath);
  if (!IsSafeRelativePath(normalized)) return false;
  std::u16string candidate = FolderPath(normalized);
  if (!zfs::Exists(candidate)) {
    candidate = path;
    size_t start = 0;
    while (start < normalized.size()) {
      size_t end = normalized.find('/', start);
      if (end == std::string::npos) end = normalized.size();
      const std::string_view segment = std::string_view(normalized).substr(start, end - start);
      start = end + 1;
      if (segment.empty() || segment == ".") continue;
      const std::u16string wide = Utf8ToWide(segment);
      std::u16string next = zfs::JoinPath(candidate, wide);
      if (!zfs::Exists(next)) {
        std::u16string match;
        if (!FindSegmentNoCase(candidate, wide, &match)) return false;
        next = zfs::JoinPath(candidate, match);
      }
      candidate = std::move(next);
    }
  }
  std::u16string resolved;
  if (!zfs::Canonical(candidate, &resolved)) return false;
  std::u16string inside = path;
  if (inside.empty() || inside.back() != u'/') inside += u'/';
  if (!resolved.starts_with(inside)) return false;
  *out = std::move(resolved);
  return true;
}

bool SkinPackageSource::ReadFile(std::string_view relPath, std::string* out) const {
  out->clear();
  if (mode == SkinPackageSourceMode::None || path.empty()) return false;
  if (mode == SkinPackageSourceMode::Zip) {
    const SkinZipEntry* entry = FindZipEntry(relPath);
    if (!entry) return false;
    *out = entry->bytes;
    return true;
  }
  // Folder files are read under the cap of an archive entry, and never from a special file.
  // Resolved and found inside the folder already.
  std::u16string file;
  if (!ResolveFolderPath(relPath, &file)) return false;
  return ReadResolvedSkinFile(file, out, kMaxEntryBytes) == SkinFileRead::Ok;
}

bool SkinPackageSource::ReadFileLimited(std::string_view relPath, std::string* out) const {
  out->clear();
  if (mode == SkinPackageSourceMode::Folder) {
    std::u16string file;
    zfs::FileStatus status;
    if (!ResolveFolderPath(relPath, &file) || !zfs::GetStatus(file, &status) || !status.isRegular ||
        status.size > kMaxLimitedFileBytes)
      return false;
  } else if (mode == SkinPackageSourceMode::Zip) {
    const SkinZipEntry* entry = FindZipEntry(relPath);
    if (!entry || entry->bytes.size() > kMaxLimitedFileBytes) return false;
  }
  if (!ReadFile(relPath, out)) return false;
  if (out->size() > kMaxLimitedFileBytes) {
    out->clear();
    return false;
  }
  return true;
}
