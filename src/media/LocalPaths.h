#pragma once
// Local and remote paths: whether a location lives on another machine, whether its storage is slow
// to seek, whether it is there (optionally within a time limit, so a hung share cannot stall the
// caller), and opening a local file for reading. Any thread; nothing here throws.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/File.h"

namespace MediaSource {

// Time limit the system passes to IsAccessibleWithin.
inline constexpr uint32_t kAccessProbeLimitMs = 500;

bool IsRemotePath(std::u16string_view location);
// Upper-case drive letter of a Windows-form path ("C:\...", "\\?\C:\..."; a ZIP location by its
// archive path), or 0.
char16_t DriveLetterOf(std::u16string_view location);
bool HasSeekPenalty(std::u16string_view location);
// Quick presence probe; may block for as long as the device or share takes to answer.
bool IsAccessible(std::u16string_view location);
// IsAccessible with a time limit for CD tracks and remote locations: the probe runs on a helper
// thread and a late answer is dropped. At most one probe per volume is in flight; while it hangs,
// later callers wait on it (up to their own limit) instead of starting another.
bool IsAccessibleWithin(std::u16string_view location, uint32_t limitMs);
// Whether a plain folder path is there as a folder, with the same time limit and sharing of
// probes as IsAccessibleWithin (remote folders on a helper thread, local ones directly).
bool IsFolderAccessibleWithin(std::u16string_view folder, uint32_t limitMs);
// Opens a local file for reading. On failure the file is closed and *winError (when given) holds
// the Windows error number (3 for an empty location). The open file carries the access hint:
// sequential (one pass from start to end) or else random.
zfs::File OpenForRead(std::u16string_view location, uint32_t* winError = nullptr,
                      bool sequential = false);

// Why a local file cannot be read before any of its bytes are.
enum class LocalOpenProblem : uint8_t {
  None,          // it opens
  Missing,       // nothing there
  Folder,        // a folder, not a file
  AccessDenied,  // no permission to read it
  Other,         // it cannot be opened for another reason
};
LocalOpenProblem LocalOpenProblemOf(std::u16string_view path);
// The same as a failure (packed) that it does not exist, is a folder, cannot be opened for lack of
// permission or cannot be opened; empty when it opens.
std::string LocalOpenFailure(std::u16string_view path);
// Why a local file that does not play as audio is refused (packed): it cannot be opened (as
// LocalOpenFailure tells), else what it holds: a web page, tags and no audio, or no audio data.
std::string NotAudioFailure(std::u16string_view path);

// The Windows long-path form of a path ("\\?\UNC\server\share" for UNC, "\\?\" + the path for an
// absolute drive path), or the path itself when it has none. Pure text; Linux paths have no
// length limit that would need it.
std::u16string LongPathForm(std::u16string_view path);

// Probes in flight now (tests).
int AccessProbesInFlight();

}  // namespace MediaSource
