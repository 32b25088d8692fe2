#pragma once
// Ties the program into the XDG desktop: the application entry with its icon (so desktops list it
// and offer "Open with" for its audio types), a shared-mime-info package for the audio types the
// system's database lacks, and the per-user file associations in mimeapps.list. UI thread.

#include <array>
#include <string>
#include <string_view>

namespace shell {

// The desktop entry's id: the file "zelvo.desktop", the icon "zelvo", the window class.
inline constexpr char kDesktopId[] = "zelvo";
inline constexpr char kDesktopFile[] = "zelvo.desktop";
inline constexpr char kComment[] = "Zelvo Music Suite";

struct AudioFileType {
  const char* extension;  // with its dot
  const char* mimeType;
  bool ownType;           // defined by our package: shared-mime-info has no type for it
};
// The 26 audio types offered for "Open with", in registration order.
const std::array<AudioFileType, 26>& AudioFileTypes();

struct XdgFolders {
  std::string dataHome;    // $XDG_DATA_HOME, else ~/.local/share
  std::string configHome;  // $XDG_CONFIG_HOME, else ~/.config
};
XdgFolders UserXdgFolders();

// One argument of an Exec line as the Desktop Entry rules require: in double quotes with ", `, $
// and \ escaped, then % doubled and backslashes escaped for the string value. Empty for a text
// that cannot stand in an entry (control characters).
std::string QuoteExecArgument(std::string_view argument);

std::string DesktopEntryText(std::string_view executable);
std::string MimePackageText();

// How a changed type package's update-mime-database run is awaited: Wait tells its failure;
// Background leaves the wait to a thread of its own, which logs a failure (the start, which must
// not hold its first window for another process).
enum class MimeRefresh { Wait, Background };

// Written at every start of the instance that goes on running: the entry, the icon and the type
// package, each only when its content changed; update-mime-database runs after a changed package.
// False with a reason in error when a file could not be written.
bool EnsureShellIntegration(const XdgFolders& folders, std::string_view executable,
                            std::string* error, MimeRefresh refresh = MimeRefresh::Wait);
// The same for the running program in the user's folders.
bool EnsureShellIntegration(std::string* error, MimeRefresh refresh = MimeRefresh::Wait);

// mimeapps.list with the entry added first to [Added Associations] for each type, and made the
// default in [Default Applications] where the user has none; every other line stays as it was
// (line ends, comments, other groups and other programs' associations).
std::string MergeMimeApps(std::string_view existing);

// Writes $XDG_CONFIG_HOME/mimeapps.list with MergeMimeApps, replacing it atomically.
bool RegisterFileAssociations(const XdgFolders& folders, std::string* error);
bool RegisterFileAssociations(std::string* error);

}  // namespace shell
