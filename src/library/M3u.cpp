#include "library/M3u.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/PathText.h"
#include "lib/icu/CodePage.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/AudioFileTypes.h"
#include "media/Location.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"

namespace {

using MediaSource::IsWideSpace;
using MediaSource::StartsWithNoCase;

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kHeader[] = "#EXTM3U\r\n";
constexpr char kLineEnd[] = "\r\n";
constexpr std::u16string_view kHlsTag = u"#EXT-X-";
constexpr std::u16string_view kExtInf = u"#EXTINF:";
constexpr std::u16string_view kFileScheme = u"file:";
constexpr std::u16string_view kLocalhost = u"localhost/";

// What an entry line resolved to. AsWritten: a "file:" URL that names no local path here, kept
// as the line gives it.
enum class EntryKind { Dropped, Network, Zip, Path, AsWritten };

struct ResolvedEntry {
  EntryKind kind = EntryKind::Dropped;
  std::u16string location;
  // A "file:" URL whose escapes are not UTF-8, as written: it names a path by its bytes when
  // there is such a file, and else stays as written.
  std::u16string written;
  // A line holding '\': location reads it as written ('\' a letter of a name); this is its
  // reading with '\' as a separator, taken when no file is there as written.
  std::u16string slashed;
  EntryKind slashedKind = EntryKind::Path;
};

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsWideSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWideSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A URI scheme of two or more characters followed by ':' ("ftp:", "smb:", "data:"...). One
// letter before ':' is a drive, not a scheme.
bool HasScheme(std::u16string_view s) {
  if (s.empty() || !IsAsciiLetter(s[0])) return false;
  size_t i = 1;
  while (i < s.size() && (IsAsciiLetter(s[i]) || IsAsciiDigit(s[i]) || s[i] == u'+' ||
                          s[i] == u'-' || s[i] == u'.'))
    ++i;
  return i >= 2 && i < s.size() && s[i] == u':';
}

// Only texts beginning with "h" or "m" (after a quote) can be the network URLs that
// NormalizeNetworkUrl accepts; the test spares every local entry its copies.
bool MayBeNetworkUrl(std::u16string_view s) {
  if (!s.empty() && IsQuote(s.front())) s.remove_prefix(1);
  if (s.empty()) return false;
  const char16_t c = MediaSource::LowerChar(s.front());
  return c == u'h' || c == u'm';
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "%XX" escapes become bytes, other characters their bytes; the path those bytes name.
std::u16string PercentDecode(std::u16string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == u'%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 3;
      continue;
    }
    size_t end = s.find(u'%', i + 1);
    if (end == std::u16string_view::npos) end = s.size();
    AppendPathBytes(bytes, s.substr(i, end - i));
    i = end;
  }
  return PathFromBytes(bytes);
}

// "C:", "C|" (the old bar form) or either after one leading separator.
bool IsDriveForm(std::u16string_view p) {
  if (!p.empty() && IsSeparator(p.front())) p.remove_prefix(1);
  return p.size() >= 2 && IsAsciiLetter(p[0]) && (p[1] == u':' || p[1] == u'|') &&
         (p.size() == 2 || IsSeparator(p[2]));
}

// Joins a relative entry to the base folder and makes the path lexically normal. separators:
// '\' counts as one too (else it is a letter of a name, as on this system).
std::u16string ResolvePath(std::u16string_view entry, std::u16string_view base, bool backslashes) {
  std::u16string p;
  const bool absolute = backslashes ? IsSeparator(entry.front()) : entry.front() == u'/';
  if (!absolute && !base.empty()) {
    p.reserve(base.size() + 1 + entry.size());
    p += base;
    p += u'/';
  }
  const size_t start = p.size();
  p += entry;
  if (backslashes)
    std::replace(p.begin() + static_cast<std::ptrdiff_t>(start), p.end(), u'\\', u'/');
  return LexicallyNormalPath(std::move(p));
}

// "\\server\share..." (or with '/'): a network share, which names no path on this system.
bool IsUncForm(std::u16string_view p) {
  return p.size() > 2 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]) &&
         p.find(u'\\') != std::u16string_view::npos;
}

ResolvedEntry Resolve(std::u16string_view line, std::u16string_view base) {
  ResolvedEntry r;
  std::u16string_view s = Trim(line);
  if (s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back())
    s = Trim(s.substr(1, s.size() - 2));
  if (s.empty()) return r;
  if (MayBeNetworkUrl(s) && MediaSource::NormalizeNetworkUrl(s, r.location)) {
    r.kind = EntryKind::Network;
    return r;
  }
  if (StartsWithNoCase(s, kFileScheme)) {
    r.location = FileUrlToPath(s);
    r.kind = EntryKind::Path;
    if (r.location.empty()) {
      r.location = s;
      r.kind = EntryKind::AsWritten;
    } else if (PathHasRawBytes(r.location)) {
      r.written = s;
    }
    return r;
  }
  if (ZipAudio::IsZipAudioUrl(s)) {
    r.location = s;
    r.kind = EntryKind::Zip;
    return r;
  }
  // Any other scheme ("ftp:", "smb:", "data:", "javascript:"...) never becomes a path.
  if (HasScheme(s)) return r;
  r.kind = EntryKind::Path;
  if (s.find(u'\\') == std::u16string_view::npos) {
    r.location = ResolvePath(s, base, false);
    return r;
  }
  // A list written here names a file by its bytes, '\' among them; one written elsewhere uses
  // '\' as a separator. A drive or a share is kept as the list names it: no path here.
  r.location = ResolvePath(s, base, false);
  if (IsDriveForm(s) || IsUncForm(s)) {
    r.slashed = s;
    r.slashedKind = EntryKind::AsWritten;
  } else {
    r.slashed = ResolvePath(s, base, true);
  }
  return r;
}

// The entry a line names: a line holding '\' names the file as written when there is one, else
// the one its reading with '\' as a separator names.
ResolvedEntry ResolveExisting(std::u16string_view line, std::u16string_view base) {
  ResolvedEntry r = Resolve(line, base);
  if (!r.slashed.empty() && !zfs::Exists(r.location)) {
    r.location = std::move(r.slashed);
    r.kind = r.slashedKind;
  }
  return r;
}

bool IsPlayableEntry(const ResolvedEntry& e) {
  switch (e.kind) {
    case EntryKind::Network:
      return true;
    case EntryKind::Zip:
      return IsAudioFile(e.location);
    case EntryKind::Path:
    case EntryKind::AsWritten:
      // Lists do not nest.
      return !IsM3uPath(e.location) && IsAudioExtension(MediaSource::PathExtension(e.location));
    case EntryKind::Dropped:
      break;
  }
  return false;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  return out;
}

// A list with a UTF-16 byte-order mark, decoded whole.
std::u16string DecodeUtf16List(std::string_view bytes) {
  return DecodeUtf16(bytes.substr(2), bytes[0] == '\xFE');
}

bool ReadListBytes(const std::u16string& path, std::u16string& error, std::string& bytes) {
  zfs::FileStatus status;
  if (path.empty() || !zfs::GetStatus(path, &status) || !status.isRegular) {
    error = u"missing";
    return false;
  }
  if (status.size < 1 || status.size > kMaxM3uBytes) {
    error = u"size";
    return false;
  }
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read)) {
    error = u"read";
    return false;
  }
  file.AdviseAccess(zfs::AccessPattern::Sequential);
  bytes.resize(status.size);
  size_t got = 0;
  while (got < bytes.size()) {
    const int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      error = u"read";
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

// Titles are one line of the list: line breaks inside them become spaces.
std::string TitleLine(const std::u16string& title) {
  std::string utf8 = WideToUtf8(title);
  std::replace(utf8.begin(), utf8.end(), '\r', ' ');
  std::replace(utf8.begin(), utf8.end(), '\n', ' ');
  return utf8;
}

// The absolute, lexically normal form of a local path ("\\" is a character of a name here).
std::u16string FullPath(std::u16string_view path) {
  std::u16string p(path);
  if (!p.empty() && p.front() != u'/') {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return p;
    p = zfs::JoinPath(PathFromBytes(cwd.native()), p);
  }
  return LexicallyNormalPath(p);
}

// Whether a path written as it stands would read back as another one: a "\\" (a separator to
// the reader), a line break (it would split the entry), blanks at either end (trimmed), or a
// start the reader takes for a comment, a quote or a URL.
bool NeedsFileUrl(std::u16string_view path) {
  if (path.empty()) return false;
  if (path.find_first_of(u"\\\r\n") != std::u16string_view::npos) return true;
  if (Trim(path).size() != path.size()) return true;
  return path.front() == u'#' || IsQuote(path.front()) ||
         path.find(u"://") != std::u16string_view::npos;
}

// "file://" and the path's bytes, with every byte outside the unreserved characters and "/"
// percent-escaped.
std::string FileUrlLine(std::u16string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : PathToBytes(path)) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string LocationLine(const std::u16string& location) {
  if (MediaSource::IsNetworkStream(location)) {
    std::string url = MediaSource::NetworkUrlUtf8(location);
    return url.empty() ? WideToUtf8(ToForwardSlashes(location)) : url;
  }
  // A zip member, or a "file:" URL that names no local path here, goes out as it came in.
  if (ZipAudio::IsZipAudioUrl(location) || StartsWithNoCase(location, kFileScheme))
    return PathToBytes(location);
  // A local path is written as its own bytes: the list names the file the system names.
  const std::u16string full = FullPath(location);
  return NeedsFileUrl(full) ? FileUrlLine(full) : PathToBytes(full);
}

}  // namespace

bool IsM3uPath(std::u16string_view path) {
  const std::u16string_view ext = MediaSource::PathExtension(path);
  return MediaSource::EqualsNoCase(ext, u".m3u") || MediaSource::EqualsNoCase(ext, u".m3u8");
}

bool IsM3uPath(const MediaSource::Location& path) {
  // The path rules apply to the whole text, whatever it names.
  if (!path.IsLocalFile()) return IsM3uPath(path.Text());
  return path.LowerExtension() == u".m3u" || path.LowerExtension() == u".m3u8";
}

std::u16string FileUrlToPath(std::u16string_view url) {
  if (url.size() <= kFileScheme.size() - 1 || !StartsWithNoCase(url, kFileScheme)) return {};
  std::u16string_view s = url.substr(kFileScheme.size());
  while (s.size() >= 2 && s[0] == u'/' && s[1] == u'/') s.remove_prefix(2);
  if (s.size() > kLocalhost.size() - 1 && StartsWithNoCase(s, kLocalhost))
    s.remove_prefix(kLocalhost.size());
  // Blanks around the URL and its literal "\" separators are the URL's text; escaped ones
  // ("%5C", "%20", "%0A") belong to the names and survive.
  std::u16string raw(Trim(s));
  std::replace(raw.begin(), raw.end(), u'\\', u'/');
  std::u16string p = PercentDecode(raw);
  // A Windows drive ("file:///C:/x") names no path on this system.
  if (p.empty() || IsDriveForm(p)) return {};
  std::u16string path;
  path.reserve(p.size() + 1);
  // The path of a file URL is always absolute, also after a dropped host.
  if (!IsSeparator(p.front())) path += u'/';
  path += p;
  return LexicallyNormalPath(path);
}

std::u16string ResolveM3uEntry(std::u16string_view line, std::u16string_view base) {
  return ResolveExisting(line, base).location;
}

namespace {

// Lines between two looks at the cancel flag.
constexpr size_t kCancelCheckLines = 4096;

// The next line of text from pos, trimmed; pos moves past it. Empty lines come back empty.
std::u16string_view NextLine(std::u16string_view text, size_t& pos) {
  size_t end = text.find_first_of(u"\r\n", pos);
  if (end == std::u16string_view::npos) end = text.size();
  const std::u16string_view line = Trim(text.substr(pos, end - pos));
  pos = end + 1;
  return line;
}

// Lines that may be entries (not empty, not a comment): room for the paths, reserved once.
size_t CountEntryLines(std::u16string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    const std::u16string_view line = NextLine(text, pos);
    count += !line.empty() && line.front() != u'#';
  }
  return count;
}

// The byte lines that may be entries (the same count as CountEntryLines of the decoded text but
// for lines of other white space alone, which only make the room reserved a little larger).
size_t CountEntryByteLines(std::string_view bytes) {
  size_t count = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    size_t first = pos;
    while (first < end && (bytes[first] == ' ' || bytes[first] == '\t')) ++first;
    count += first < end && bytes[first] != '#';
    pos = end + 1;
  }
  return count;
}

}  // namespace

namespace {

// How a list's lines are read: UTF-16 (a byte-order mark says so; decoded whole), UTF-8 (a UTF-8
// byte-order mark, the ".m3u8" extension, or bytes that are well-formed UTF-8 throughout), or the
// code page of the system (an ".m3u" of other bytes).
enum class ListForm { Utf16, Utf8, CodePage };

// A list's text as it is read line by line. A UTF-8 or code-page list is decoded a line at a time
// rather than whole: the wide text of a list of a million entries would be twice the file's size
// again while its paths are made. The lines are split where the wide text would split them (CR
// and LF are single bytes in UTF-8 and never part of a character of the code pages).
struct ListText {
  ListForm form = ListForm::Utf8;
  std::string bytes;
  size_t from = 0;          // past a UTF-8 byte-order mark
  bool wellFormed = false;  // a UTF-8 list's bytes are well-formed UTF-8 throughout
  std::u16string text;

  bool Wide() const { return form == ListForm::Utf16; }
  std::string_view Bytes() const {
    return Wide() ? std::string_view() : std::string_view(bytes).substr(from);
  }
  size_t Size() const { return Wide() ? text.size() : Bytes().size(); }
  // The line at pos, trimmed, as the list's form reads it; pos moves past it. decoded holds the
  // line of a list read line by line. A list here names files by their bytes: when the line is
  // not UTF-8 (or not ASCII in a code-page list), asBytes (when given) receives the line as those
  // bytes name a file, else it is emptied.
  std::u16string_view Line(size_t& pos, std::u16string& decoded,
                           std::u16string* asBytes = nullptr) const {
    if (asBytes) asBytes->clear();
    if (Wide()) return NextLine(text, pos);
    const std::string_view all = Bytes();
    size_t end = all.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    if (form == ListForm::Utf8) {
      Utf8ToWideInto(line, decoded);
      if (asBytes && !wellFormed && !IsWellFormedUtf8(line)) PathFromBytesInto(line, *asBytes);
      return Trim(decoded);
    }
    const bool ascii =
        std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
      Utf8ToWideInto(line, decoded);
      return Trim(decoded);
    }
    if (asBytes) PathFromBytesInto(line, *asBytes);
    // The code page's reading of the line; bytes it cannot read stay the bytes they are.
    if (!zicu::DecodeAnsiStrict(line, decoded)) PathFromBytesInto(line, decoded);
    return Trim(decoded);
  }
};

bool ReadListText(const std::u16string& path, ListText& list, std::u16string& error) {
  if (!ReadListBytes(path, error, list.bytes)) return false;
  const std::string_view bytes = list.bytes;
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    list.form = ListForm::Utf16;
    list.text = DecodeUtf16List(bytes);
    std::string().swap(list.bytes);
    return true;
  }
  const bool isM3u8 = MediaSource::EqualsNoCase(MediaSource::PathExtension(path), u".m3u8");
  list.from = bytes.starts_with(kUtf8Bom) ? 3 : 0;
  list.wellFormed = IsWellFormedUtf8(bytes.substr(list.from));
  list.form = list.from != 0 || isM3u8 || list.wellFormed ? ListForm::Utf8 : ListForm::CodePage;
  return true;
}

// Whether "#EXT-X-" (any letter case) appears anywhere in the units: a line can only begin with
// the tag when this holds, so most lists are spared decoding each line twice.
template <typename Char>
bool MayHoldHlsTag(std::basic_string_view<Char> units) {
  for (size_t at = units.find(Char('#')); at != std::basic_string_view<Char>::npos;
       at = units.find(Char('#'), at + 1)) {
    if (units.size() - at < kHlsTag.size()) return false;
    bool same = true;
    for (size_t i = 1; i < kHlsTag.size() && same; ++i) {
      const auto c = static_cast<char16_t>(units[at + i]);
      same = MediaSource::LowerChar(c) == MediaSource::LowerChar(kHlsTag[i]);
    }
    if (same) return true;
  }
  return false;
}

bool HasHlsLine(const ListText& list) {
  if (list.Wide() ? !MayHoldHlsTag(std::u16string_view(list.text)) : !MayHoldHlsTag(list.Bytes()))
    return false;
  std::u16string decoded;
  for (size_t pos = 0; pos < list.Size();) {
    if (StartsWithNoCase(list.Line(pos, decoded), kHlsTag)) return true;
  }
  return false;
}

enum class ReadEnd { Done, Hls, Cancelled };

// The list's entries in file order to onEntry(location, title), the lines dropped counted.
template <typename OnEntry>
ReadEnd ReadEntries(const ListText& list, std::u16string_view base, uint64_t& skipped,
                    const std::atomic<bool>* cancel, OnEntry&& onEntry) {
  std::u16string pendingTitle;
  std::u16string decoded;  // the line being read of a list read line by line
  std::u16string asBytes;  // the same line as the bytes it holds, when they are not UTF-8
  size_t lines = 0;
  const size_t size = list.Size();
  for (size_t pos = 0; pos < size;) {
    if (cancel && ++lines % kCancelCheckLines == 0 && cancel->load(std::memory_order_relaxed))
      return ReadEnd::Cancelled;
    const std::u16string_view line = list.Line(pos, decoded, &asBytes);
    if (line.empty()) continue;
    if (StartsWithNoCase(line, kHlsTag)) return ReadEnd::Hls;
    if (line.front() == u'#') {
      if (StartsWithNoCase(line, kExtInf)) {
        const size_t comma = line.find(u',');
        pendingTitle = comma == std::u16string_view::npos
                           ? std::u16string()
                           : std::u16string(Trim(line.substr(comma + 1)));
      }
      continue;
    }
    ResolvedEntry entry;
    if (!asBytes.empty()) {
      // A line that is not UTF-8 names the file its bytes name, when there is one; only then is
      // it read as the list's form reads it.
      const std::u16string_view bytesLine = Trim(asBytes);
      if (!bytesLine.empty() && bytesLine.size() <= kMaxM3uEntryUnits)
        entry = ResolveExisting(bytesLine, base);
      if (entry.kind != EntryKind::Path || !zfs::Exists(entry.location)) entry = ResolvedEntry();
    }
    if (entry.kind == EntryKind::Dropped && line.size() <= kMaxM3uEntryUnits)
      entry = ResolveExisting(line, base);
    if (!entry.written.empty() && !zfs::Exists(entry.location)) {
      entry.location = std::move(entry.written);
      entry.kind = EntryKind::AsWritten;
    }
    if (!IsPlayableEntry(entry)) {
      ++skipped;
      pendingTitle.clear();
      continue;
    }
    onEntry(entry.location, pendingTitle);
    pendingTitle.clear();
  }
  return ReadEnd::Done;
}

}  // namespace

M3uPathList ReadM3uPaths(const std::u16string& path, const std::atomic<bool>* cancel) {
  M3uPathList result;
  ListText list;
  if (!ReadListText(path, list, result.error)) return result;
  result.paths.reserve(list.Wide() ? CountEntryLines(list.text)
                                   : CountEntryByteLines(list.Bytes()));
  const ReadEnd end =
      ReadEntries(list, zfs::ParentPath(path), result.skipped, cancel,
                  [&](std::u16string& location, std::u16string& title) {
                    if (!title.empty())
                      result.titles.emplace_back(result.paths.size(), std::move(title));
                    result.paths.push_back(location);
                  });
  if (end == ReadEnd::Cancelled) return M3uPathList{};
  if (end == ReadEnd::Hls) {
    M3uPathList hls;
    hls.isHls = true;
    return hls;
  }
  return result;
}

bool ForEachM3uEntry(const std::u16string& path, const M3uEntryFn& onEntry, M3uReadSummary* summary,
                     const std::atomic<bool>* cancel) {
  M3uReadSummary own;
  M3uReadSummary& s = summary ? *summary : own;
  s = M3uReadSummary{};
  ListText list;
  if (!ReadListText(path, list, s.error)) return true;
  if (HasHlsLine(list)) {
    s.isHls = true;
    return true;
  }
  const ReadEnd end = ReadEntries(list, zfs::ParentPath(path), s.skipped, cancel,
                                  [&](std::u16string& location, std::u16string& title) {
                                    ++s.entries;
                                    onEntry(location, title);
                                  });
  return end != ReadEnd::Cancelled;
}

M3uParseResult ReadM3u(const std::u16string& path) {
  M3uPathList list = ReadM3uPaths(path);
  M3uParseResult result;
  result.isHls = list.isHls;
  result.skipped = list.skipped;
  result.error = std::move(list.error);
  result.items.reserve(list.paths.size());
  auto title = list.titles.begin();
  for (size_t i = 0; i < list.paths.size(); ++i) {
    M3uItem item{list.paths[i], {}, -1};
    if (title != list.titles.end() && title->first == i) item.title = std::move((title++)->second);
    result.items.push_back(std::move(item));
  }
  return result;
}

bool WriteM3u(const std::u16string& path, const std::vector<M3uItem>& items,
              std::u16string* error) {
  if (error) error->clear();
  if (path.empty()) {
    if (error) *error = u"path";
    return false;
  }
  std::string text = kUtf8Bom;
  text += kHeader;
  // Durations beyond any real track are written as this many seconds.
  constexpr double kMaxSeconds = 1e15;
  for (const M3uItem& item : items) {
    if (item.path.empty()) continue;
    int64_t seconds = -1;
    if (item.duration >= 0)
      seconds = static_cast<int64_t>(std::min(item.duration + 0.5, kMaxSeconds));
    text += "#EXTINF:";
    text += std::to_string(seconds);
    text += ',';
    text += TitleLine(item.title);
    text += kLineEnd;
    text += LocationLine(item.path);
    text += kLineEnd;
  }
  if (!zfs::WriteFileAtomic(path, text)) {
    if (error) *error = u"write";
    return false;
  }
  return true;
}
