/*
 * Builds the file-type rows and titles a chooser shows, and checks names and folders against them
 * or against the clock. Rows are put together on each call from fixed pattern strings and
 * localised names, so no state is kept between calls. A pattern string is a list separated by ';',
 * which NameMatchesPatterns splits and hands piece by piece to GlobMatches. For folders, a time
 * from FileClockNowNs is what CheckChosenFolder later compares with the folder's birth.
 */
#include "dialogs/FileDialogs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "foundation/AsciiText.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/AudioFileTypes.h"

namespace {

struct FixedRow {
  const char16_t* name;
  const char16_t* patterns;
};

// Rows 1 to 16 of the audio chooser; rows 0, 17 and 18 have localised names.
constexpr std::array<FixedRow, 16> kAudioRows = {{
    {u"MP3 / MP2 / MP1", u"*.mp3;*.mp2;*.mp1"},
    {u"M4A / MP4 / AAC", u"*.m4a;*.m4b;*.mp4;*.aac"},
    {u"Ogg / Opus / Speex", u"*.ogg;*.oga;*.opus;*.spx"},
    {u"Musepack (*.mpc)", u"*.mpc"},
    {u"AC3 / DTS", u"*.ac3;*.dts"},
    {u"WMA (*.wma)", u"*.wma"},
    {u"FLAC (*.flac)", u"*.flac"},
    {u"WavPack (*.wv)", u"*.wv"},
    {u"Monkey's Audio (*.ape)", u"*.ape"},
    {u"TAK (*.tak)", u"*.tak"},
    {u"WAV / Wave64 / RF64", u"*.wav;*.w64;*.rf64"},
    {u"AIFF (*.aiff;*.aif;*.aifc)", u"*.aiff;*.aif;*.aifc"},
    {u"AU / SND", u"*.au;*.snd"},
    {u"DSD (*.dsf;*.dff)", u"*.dsf;*.dff"},
    {u"Matroska / WebM", u"*.mka;*.mkv;*.webm;*.weba"},
    {u"MPEG-TS (*.ts;*.m2ts;*.mts)", u"*.ts;*.m2ts;*.mts"},
}};

constexpr char16_t kM3uPatterns[] = u"*.m3u;*.m3u8";
constexpr char16_t kM3u8Patterns[] = u"*.m3u8";
constexpr char16_t kAllFilesPattern[] = u"*.*";
constexpr char16_t kImagePatterns[] = u"*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp";
// Shared by the skin package rows and the log archive rows, so a change here reaches both
// choosers.
constexpr char16_t kSkinZipPatterns[] = u"*.zip";

constexpr int64_t kNsPerSecond = 1000000000;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// A glob over bytes: '*' any run, '?' one byte, letters compared ignoring ASCII case.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  // On a mismatch only the latest '*' is retried, taking one byte more; the part before it already
  // matched at its earliest place. For "*.mp3" and "a.mp3.mp3" the first ".mp3" matches bytes 1 to
  // 4, the pattern runs out at byte 5, and the star grows until the second ".mp3" ends the name.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, since a name may itself hold '*': taken as a literal,
    // "*.mp3" would fail on "*a.mp3".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

FileTypeFilter AllFiles() { return {Localize("dlg.filter.all_files"), kAllFilesPattern}; }

}  // namespace

void ApplyPickerModeTexts(std::string_view mode, AudioFileDialogRequest& request) {
  if (EqualsNoCaseAscii(mode, "add")) {
    request.title = Localize("msg.add_files_title");
    request.okLabel = Localize("dlg.btn.add");
  } else if (EqualsNoCaseAscii(mode, "insert")) {
    request.title = Localize("msg.insert_files_title");
    request.okLabel = Localize("dlg.btn.insert");
  } else {
    request.title = Localize("msg.open_files_title");
    // Clears a label left by an earlier mode when the same request is used again.
    request.okLabel.clear();
  }
}

std::vector<FileTypeFilter> AudioFileFilters() {
  std::vector<FileTypeFilter> rows;
  rows.reserve(kAudioRows.size() + 3);
  rows.push_back({Localize("dlg.filter.all_audio"), M3uFileDialogFilter()});
  for (const FixedRow& row : kAudioRows) rows.push_back({row.name, row.patterns});
  rows.push_back({Localize("dlg.filter.m3u"), kM3uPatterns});
  rows.push_back(AllFiles());
  return rows;
}

std::vector<FileTypeFilter> M3uImportFilters() {
  return {{Localize("dlg.filter.m3u"), kM3uPatterns}, AllFiles()};
}

std::vector<FileTypeFilter> M3u8ExportFilters() {
  return {{Localize("dlg.filter.m3u8"), kM3u8Patterns}, AllFiles()};
}

std::vector<FileTypeFilter> ImageFileFilters() {
  return {{Localize("dlg.filter.images"), kImagePatterns}, AllFiles()};
}

std::vector<FileTypeFilter> SkinZipFilters() {
  return {{Localize("dlg.skin_manager.filter_zip"), kSkinZipPatterns}, AllFiles()};
}

std::vector<FileTypeFilter> LogArchiveFilters() {
  return {{u"ZIP (*.zip)", kSkinZipPatterns}, {u"All Files (*.*)", kAllFilesPattern}};
}

std::u16string WithDefaultExportExtension(std::u16string_view name) {
  return WithDefaultExtension(name, kExportDefaultExtension);
}

std::u16string WithDefaultExtension(std::u16string_view name, std::u16string_view extension) {
  std::u16string out(name);
  const size_t slash = out.rfind(u'/');
  const size_t base = slash == std::u16string::npos ? 0 : slash + 1;
  // Only the last part is searched, so the dot in "my.dir/list" is not taken for an extension and
  // ".m3u8" is still appended. A name ending in '/' has an empty last part and comes back
  // unchanged.
  const std::u16string_view leaf = std::u16string_view(out).substr(base);
  if (leaf.empty()) return out;
  const size_t dot = leaf.rfind(u'.');
  // A leading dot (".hidden") starts no extension.
  const bool hasDot = dot != std::u16string_view::npos && dot > 0;
  // An extension other than the default is kept too: "mix.txt" stays as it is.
  if (hasDot && dot + 1 < leaf.size()) return out;
  if (hasDot) out.pop_back();  // "name." becomes "name.m3u8"
  out += extension;
  return out;
}

std::u16string ChooserTitle(ChooserKind kind, std::string_view mode) {
  switch (kind) {
    case ChooserKind::AudioFiles: {
      AudioFileDialogRequest request;
      ApplyPickerModeTexts(mode, request);
      return request.title;
    }
    case ChooserKind::M3uImport:
      return Localize("dlg.m3u_import_title");
    case ChooserKind::M3u8Export:
      return Localize("dlg.m3u_export_title");
    case ChooserKind::Folder:
      // The settings' library folders name what the folder is for; every other folder (to open,
      // to add to a list, to rip into) is simply chosen.
      return Localize(mode == kLibraryFolderMode ? "dlg.settings.library_add" : "msg.pick_folder");
    case ChooserKind::Image:
      return Localize("dlg.image_title");
    case ChooserKind::SkinZip:
      return Localize("dlg.skin_manager.install_local_title");
    case ChooserKind::LogArchive:
      return Localize("dlg.settings.pack_logs_title");
  }
  return {};
}

bool NameMatchesPatterns(std::string_view name, std::u16string_view patterns) {
  const std::string all = WideToUtf8(patterns);
  size_t start = 0;
  while (start <= all.size()) {
    // Without the min, a last piece with no ';' after it would end at npos, and npos + 1 wraps to
    // 0 and restarts the loop. For "*.m3u;*.m3u8" (12 bytes) the pieces end at 5 and 12; start
    // then becomes 13 and the loop stops. An empty piece matches nothing.
    const size_t end = std::min(all.find(';', start), all.size());
    const std::string_view one = std::string_view(all).substr(start, end - start);
    // "*.*" means every file here, names without a dot included.
    if (one == "*.*" || (!one.empty() && GlobMatches(one, name))) return true;
    start = end + 1;
  }
  return false;
}

int64_t FileClockNowNs() {
  // Zeroed first, so a failed clock read returns 0, which CheckChosenFolder takes as no time to
  // check.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

FolderRefusal CheckChosenFolder(const std::string& path, int64_t sinceNs) {
  // Flags of 0 follow symbolic links, so a link to a folder is accepted and the birth time is its
  // target's. Any statx failure, a refused permission included, counts as missing.
  struct statx st {};
  if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_BTIME, &st) != 0 ||
      !S_ISDIR(st.stx_mode))
    return FolderRefusal::kMissing;
  // stx_mask tells whether the file system really supplied a birth time; without one the age test
  // is skipped.
  if (sinceNs > 0 && (st.stx_mask & STATX_BTIME) != 0) {
    const int64_t born = static_cast<int64_t>(st.stx_btime.tv_sec) * kNsPerSecond +
                         static_cast<int64_t>(st.stx_btime.tv_nsec);
    if (born > sinceNs) return FolderRefusal::kMadeLater;
  }
  return FolderRefusal::kNone;
}
