#pragma once
// Whole-file and directory operations. Paths are wide text, '/' separated, and reach the system as
// the name's own bytes (lib/text/PathBytes.h); errors are Windows error numbers (WinError.h)
// written to an optional out-argument.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zfs {

// File times are 100 ns ticks since 1601-01-01 UTC, so stored values compare across platforms.
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kUnixEpochTicks = 116'444'736'000'000'000ULL;

struct DirEntry {
  std::u16string name;
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymlink = false;
  bool statOk = false;      // false when the entry's state could not be read
  uint64_t size = 0;        // 0 when unreadable
  uint64_t writeTicks = 0;  // last write time; 0 when unreadable
};

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  uint64_t size = 0;
  uint64_t writeTicks = 0;
  uint32_t permissions = 0;  // POSIX permission bits (07777)
};

// State of a path (symlinks followed). False when it cannot be read; a missing path gives true with
// exists false.
bool GetStatus(std::u16string_view path, FileStatus* out, uint32_t* winError = nullptr);
bool Exists(std::u16string_view path);
bool IsDirectory(std::u16string_view path);
bool IsRegularFile(std::u16string_view path);
// Last-write time of a path (symlinks followed) in 100 ns ticks since 1601; 0 when it cannot be
// read. Stored in databases and compared to tell whether a file changed.
int64_t FileLastWriteTime(std::u16string_view path);

bool ReadWholeFile(std::u16string_view path, std::string* out, uint32_t* winError = nullptr);

// Replaces path atomically: writes a temporary sibling, flushes it to disk and renames it over the
// target. The target is never deleted first; on failure the temporary is removed and the target is
// as it was.
bool WriteFileAtomic(std::u16string_view path, std::string_view bytes,
                     uint32_t* winError = nullptr);
// The same through a temporary of the caller's choosing (such as "session.json.tmp"), which a
// reader may fall back to when the target is missing. A failed write removes the temporary; a
// failed rename leaves it, complete, in place.
bool WriteFileAtomicVia(std::u16string_view path, std::u16string_view tempPath,
                        std::string_view bytes, uint32_t* winError = nullptr);
// Suffix of the temporary sibling that WriteFileAtomic uses.
inline constexpr char16_t kAtomicTempSuffix[] = u".zelvo-tmp";

// Makes a rename or creation inside the folder that holds path durable (fsync of the folder).
void SyncParentDirectory(std::u16string_view path);

// The folder for temporary files: $TMPDIR when set, else /tmp.
std::u16string TempDirectory();

// Appends bytes to a file (created when missing).
bool AppendToFile(std::u16string_view path, std::string_view bytes, uint32_t* winError = nullptr);

// Lists the entries directly in a folder ("." and ".." skipped), with sizes and write times, into
// out in place of what it held (its entries' room is reused).
bool ListDirectory(std::u16string_view path, std::vector<DirEntry>* out,
                   uint32_t* winError = nullptr);

// The names of the regular files directly in a folder (symlinks followed). Cheaper than
// ListDirectory: an entry is looked at only when the listing does not give its type.
bool ListRegularFileNames(std::u16string_view path, std::vector<std::u16string>* out,
                          uint32_t* winError = nullptr);

// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateDirectories(std::u16string_view path, uint32_t* winError = nullptr);
// Removes an empty folder (145 when not empty).
bool RemoveDirectory(std::u16string_view path, uint32_t* winError = nullptr);
// Removes a folder or file with all contents, never following symlinks out of the tree.
bool RemoveAll(std::u16string_view path, uint32_t* winError = nullptr);
// Deletes a file (not a folder).
bool DeleteFile(std::u16string_view path, uint32_t* winError = nullptr);
// Renames, replacing an existing file at the target.
bool Rename(std::u16string_view from, std::u16string_view to, uint32_t* winError = nullptr);
// Renames only when nothing exists at the target (183 when something does), in one step, so an
// entry that appears at the target meanwhile is never replaced.
bool RenameNoReplace(std::u16string_view from, std::u16string_view to,
                     uint32_t* winError = nullptr);
// Copies a regular file; with failIfExists an existing target gives 183 and stays untouched.
bool CopyFile(std::u16string_view from, std::u16string_view to, bool failIfExists,
              uint32_t* winError = nullptr);
// Absolute path with symlinks, "." and ".." resolved; the path must exist.
bool Canonical(std::u16string_view path, std::u16string* out, uint32_t* winError = nullptr);

// Path text helpers. '/' alone separates: a '\' is a letter of a name here ("AC\DC.flac" is one
// file); text written on Windows is read by the code that reads it, not here.
std::u16string JoinPath(std::u16string_view base, std::u16string_view name);
// Text after the last '/' (the whole path when there is none; "" when the path ends in one).
std::u16string LastComponent(std::u16string_view path);
// The most bytes a name in a folder may hold (NAME_MAX of the file systems the program writes).
inline constexpr size_t kMaxNameBytes = 255;
// The path of a temporary sibling of path: path with the suffix after it, its last name first cut
// on a character boundary when name and suffix would pass kMaxNameBytes, so that any file the
// system holds can be rewritten through one. Every temporary made beside a user's file is named so.
std::u16string TempSiblingPath(std::u16string_view path, std::u16string_view suffix);
// Text before the last '/' ("" when none; "/" for a child of the root).
std::u16string ParentPath(std::u16string_view path);

}  // namespace zfs
