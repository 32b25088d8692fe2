#pragma once
// The application data directory, its "logs" folder, log pruning, the data wipe and the
// process-wide switch that stops file logging.
//
// The base folder is LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share; the data
// directory is "Zelvo Music Suite" inside it, taking over the folder of an older installation once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kProductFolderName[] = u"Zelvo Music Suite";
inline constexpr char16_t kLegacyFolderName1[] = u"Zelvo Audio Player";
inline constexpr char16_t kLegacyFolderName2[] = u"zlvPlayer";

// The base folder the data directory lives in ("" when no base can be found).
std::u16string GetLocalAppDataEnv();
// The data directory; with create true it is created with its parents (errors ignored).
std::u16string GetAppDataDir(bool create = true);
// "logs" inside the data directory; with create true it is created (errors ignored).
std::u16string GetLogsDir(bool create = true);

// Moves a legacy data folder (a name inside the base folder) to the product folder when the product
// folder is missing or empty. True when it moved.
bool MigrateLegacyDataDir(std::u16string_view legacyName);
// Removes the ".wipe-" leftovers of interrupted wipes directly inside folder (errors ignored).
void RemoveWipeLeftovers(const std::u16string& folder);
// Once per process: moves the files of the old "logs" folder beside the executable into the logs
// folder. A caller that comes while the move runs returns once it is done.
void MigrateLegacyLogsOnce();
// Deletes unkept log files larger than 16 MiB, then the oldest unkept files beyond 64 MiB in total.
// Files equal to one of the first count entries of keep are never deleted.
void PruneLogs(const std::vector<std::u16string>& keep, size_t count);

// Deletes the whole data directory and the legacy folders. False with a reason in error (when
// given) on failure; refuses any folder that is not a data folder.
bool WipeDataDirectory(std::string* error = nullptr);
// Deletes one data folder with its contents; true when it no longer exists. error receives the
// Windows error number of the failure.
bool DeleteDataDirectory(const std::u16string& folder, uint32_t& error);

void DisableFileLogging();
bool IsFileLoggingDisabled();

// Tests only: clears the file-logging switch, the once-per-process guards and the folder below.
void ResetAppDataStateForTesting();
// Tests only: the legacy logs folder to move instead of the one beside the executable.
void SetLegacyLogsFolderForTesting(std::u16string folder);
