#pragma once
// What the player asks the user for with a chooser: the request records, the texts of a picker
// mode and the file-type filters. The choosers themselves run in the zelvo-chooser child process
// (ChooserParent.h); these pieces are shared by both sides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The chooser a child shows.
enum class ChooserKind {
  AudioFiles,  // multi-select open of audio files and lists (the open, add and insert commands)
  M3uImport,   // one ".m3u"/".m3u8" list to import
  M3u8Export,  // a save name for an exported list (".m3u8" appended, overwrite confirmed)
  Folder,      // one folder
  Image,       // one picture
  SkinZip,     // one skin package (".zip") to install
  LogArchive,  // a save name for the packed logs (".zip" appended, overwrite confirmed)
};

// An audio-file request: the title and the OK label (empty: the chooser's own) and whether
// several files may be chosen.
struct AudioFileDialogRequest {
  std::u16string title;
  std::u16string okLabel;
  bool multiSelect = true;
};

// Sets the title and OK label for a picker mode, compared ignoring case: "add" and "insert" have
// their own texts, anything else (normally "open") the open title and the chooser's own label.
void ApplyPickerModeTexts(std::string_view mode, AudioFileDialogRequest& request);

// One file-type row: its shown name and its patterns ("*.mp3;*.mp2").
struct FileTypeFilter {
  std::u16string name;
  std::u16string patterns;
};

// The 19 rows of the audio chooser, the first selected. The localised names (rows 0, 17, 18) are
// looked up on each call.
std::vector<FileTypeFilter> AudioFileFilters();
// The import chooser's rows (lists, all files) and the export chooser's (".m3u8", all files).
std::vector<FileTypeFilter> M3uImportFilters();
std::vector<FileTypeFilter> M3u8ExportFilters();
// The picture chooser's rows (pictures, all files).
std::vector<FileTypeFilter> ImageFileFilters();
// The skin package chooser's rows (ZIP archives, all files).
std::vector<FileTypeFilter> SkinZipFilters();

// The log archive chooser's rows ("ZIP (*.zip)", "All Files (*.*)").
std::vector<FileTypeFilter> LogArchiveFilters();

// The extension a save name gets when it has none.
inline constexpr char16_t kExportDefaultExtension[] = u".m3u8";
// The name with ".m3u8" appended when its last part has no extension.
std::u16string WithDefaultExportExtension(std::u16string_view name);
// The name with extension (".zip") appended when its last part has none.
std::u16string WithDefaultExtension(std::u16string_view name, std::u16string_view extension);
inline constexpr char16_t kLogArchiveExtension[] = u".zip";

// The folder chooser's mode for a library folder (its title is the settings' add text).
inline constexpr std::string_view kLibraryFolderMode = "library";
// The title a chooser kind shows (the audio kind: the mode's title, see ApplyPickerModeTexts).
std::u16string ChooserTitle(ChooserKind kind, std::string_view mode);

// Whether a name (the file system's bytes, UTF-8 or not) matches one of the patterns
// ("*.mp3;*.mp2"; "*" any run, "?" one byte, ASCII letters in any case; "*.*" every name).
bool NameMatchesPatterns(std::string_view name, std::u16string_view patterns);

// Why a folder chooser's answer is not taken.
enum class FolderRefusal {
  kNone,
  kMissing,    // nothing there, or no folder
  kMadeLater,  // made after the chooser opened
};
// Checks a chosen folder (the file system's bytes). sinceNs is when the chooser opened
// (FileClockNowNs; 0: not checked); a folder born later (where the file system keeps birth
// times) was not there to be chosen.
FolderRefusal CheckChosenFolder(const std::string& path, int64_t sinceNs);
// The real-time clock in ns. A file made before it was read is never stamped later (file
// times lag it by at most a clock tick).
int64_t FileClockNowNs();
