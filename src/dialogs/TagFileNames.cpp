/*
 * Turns a title into a usable file name and finds or takes a free name in a folder.
 * SanitizeFileName replaces what a name may not hold, FitFileStem cuts the stem to the byte limit,
 * and RenameToFreeFileName moves the file to the first free numbered candidate. Fitting has to
 * come before numbering, because it leaves room for the longest suffix. An empty string stands for
 * no usable name or a failed rename.
 */
#include "dialogs/TagFileNames.h"

#include <array>

#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace {

using zfs::kMaxNameBytes;
constexpr int kFirstNumber = 2;
constexpr int kLastNumber = 999;
constexpr char16_t kWidestSuffix[] = u" (999)";

constexpr std::array<const char16_t*, 22> kReservedNames = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3", u"COM4",
    u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3",
    u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9"};

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

size_t Utf8Bytes(std::u16string_view text) { return WideToUtf8(text).size(); }

std::u16string Candidate(std::u16string_view folder, std::u16string_view stem,
                         std::u16string_view extension, int n) {
  // 1 is the plain name; the numbers start at 2.
  std::u16string name(stem);
  if (n >= kFirstNumber) name += u" (" + Utf8ToWide(std::to_string(n)) + u")";
  name += extension;
  return zfs::JoinPath(folder, name);
}

// Nothing there, or its state cannot be had: the name counts as free (the rename decides).
bool Free(const std::u16string& path) {
  zfs::FileStatus status;
  return !zfs::GetStatus(path, &status) || !status.exists;
}

// The last changes to a name: trimmed of dots and spaces, then a reserved device name gets '_'
// (a trim may have made one, as in "CON ." or a cut after "CON").
std::u16string FinishFileStem(std::u16string name) {
  name = TrimDotsAndSpaces(std::move(name));
  if (!name.empty() && IsReservedDeviceName(name)) name.push_back(u'_');
  return name;
}

}  // namespace

// Matches the whole name without regard to ASCII case: con is reserved, CON1 is not. The table
// must stay in upper case, as only the name is raised.
bool IsReservedDeviceName(std::u16string_view name) {
  for (const char16_t* reserved : kReservedNames) {
    const std::u16string_view r(reserved);
    if (r.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < r.size() && same; ++i) same = AsciiUpper(name[i]) == r[i];
    if (same) return true;
  }
  return false;
}

std::u16string TrimDotsAndSpaces(std::u16string name) {
  while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
  size_t lead = 0;
  while (lead < name.size() && (name[lead] == u' ' || name[lead] == u'.')) ++lead;
  return name.substr(lead);
}

// Replaces one for one: "Live/Studio: Part 1?" becomes "Live_Studio_ Part 1_". Surrogate pairs are
// copied whole, while half a pair alone becomes an underscore. A name of only dots and spaces
// comes back empty.
std::u16string SanitizeFileName(std::u16string_view name) {
  static constexpr std::u16string_view kForbidden = u"<>:\"/\\|?*";
  std::u16string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsHigh(c) && i + 1 < name.size() && IsLow(name[i + 1])) {
      out.push_back(c);
      out.push_back(name[++i]);
    } else if (c < 0x20 || kForbidden.find(c) != std::u16string_view::npos || IsHigh(c) ||
               IsLow(c)) {
      out.push_back(u'_');
    } else {
      out.push_back(c);
    }
  }
  return FinishFileStem(std::move(out));
}

std::u16string FitFileStem(std::u16string_view stem, std::u16string_view extension) {
  const size_t fixed = Utf8Bytes(kWidestSuffix) + Utf8Bytes(extension);
  if (fixed >= kMaxNameBytes) return {};
  // Counted in UTF-8 bytes: with .flac the suffix takes 6 and the extension 5, leaving
  // kMaxNameBytes less 11 for the stem.
  const size_t room = kMaxNameBytes - fixed;
  size_t bytes = 0;
  size_t keep = 0;
  while (keep < stem.size()) {
    // A surrogate pair is measured and kept as one, so the cut never splits it.
    const size_t units = IsHigh(stem[keep]) && keep + 1 < stem.size() ? 2 : 1;
    const size_t b = Utf8Bytes(stem.substr(keep, units));
    if (bytes + b > room) break;
    bytes += b;
    keep += units;
  }
  return FinishFileStem(std::u16string(stem.substr(0, keep)));
}

// Only looks: the name can still be taken before the caller uses it. Empty when all the numbers up
// to 999 are in use.
std::u16string MakeFreeFileName(std::u16string_view folder, std::u16string_view stem,
                                std::u16string_view extension) {
  for (int n = 1; n <= kLastNumber; ++n) {
    std::u16string path = Candidate(folder, stem, extension, n);
    if (Free(path)) return path;
  }
  return {};
}

std::u16string RenameToFreeFileName(std::u16string_view from, std::u16string_view folder,
                                    std::u16string_view stem, std::u16string_view extension) {
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::u16string path = Candidate(folder, stem, extension, n);
    if (!Free(path)) continue;
    uint32_t error = 0;
    // The rename itself refuses to replace, so a file that appears after the check is not
    // overwritten. An error other than a taken name ends the search.
    if (zfs::RenameNoReplace(from, path, &error)) return path;
    // Taken since the check: the next name.
    if (error != zfs::kErrorAlreadyExists) return {};
  }
  return {};
}
