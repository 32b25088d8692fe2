#pragma once
// Where skins are found and how a skin id becomes a path. Skins live in two folders: the user's
// "skins" folder in the data directory (where the skin manager installs them) and the "skins"
// folder beside the executable (shipped skins). A skin is a folder or a ".zip" archive; its id is
// the folder's name or the archive's name without ".zip". A user skin shadows a shipped skin of the
// same name, and a folder an archive of the same name.
//
// Skin ids come from the session file and the skin menu, so they are outside text: an id holding a
// separator, "..", a NUL or an absolute path names nothing, and no resolved path leaves the two
// folders (links are followed, then checked). File-system errors never escape: an entry that cannot
// be read is skipped. UI thread (no shared state).

#include <string>
#include <string_view>
#include <vector>

// The two skins folders, user first.
struct SkinFolders {
  std::u16string user;
  std::u16string builtIn;
};

// "skins" in the application data directory, created with its parents (errors ignored).
std::u16string UserSkinsFolder();
// "skins" beside the executable, canonical when that resolves to an existing folder.
std::u16string BuiltInSkinsFolder();
// Both, as the program uses them.
SkinFolders DefaultSkinFolders();

// True only for a folder holding a stylesheet skin: skin.json is a regular file with the quoted
// format tag, and the stylesheet it names ("stylesheet", else theme.css) is a regular file inside
// the folder.
bool ValidateSkinFolder(std::u16string_view folder);

// An id that may name a skin: not empty, no '/', '\\', NUL or other control character (C0, DEL,
// C1), no "..", not "." .
bool IsSafeSkinId(std::u16string_view id);

// The path of the skin named id: user folder, user archive, shipped folder, shipped archive (each
// by its exact name first, then by a name equal ignoring case); otherwise the shipped folder's path
// anyway, so the load fails with its own message. Empty for an empty or unsafe id, and when the
// only path left would lead outside the two folders.
std::u16string ResolveSkinPath(const SkinFolders& folders, std::u16string_view id);

// The ids that can be chosen: the user folder's skins, then the shipped folder's (sub-folders that
// ValidateSkinFolder accepts, then archives that hold a skin), a name equal ignoring case to one
// already listed left out, sorted by UTF-16 code units. The user folder is created when missing.
std::vector<std::u16string> ListAvailableSkins(const SkinFolders& folders);
