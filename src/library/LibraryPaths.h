#pragma once
// How the media library names paths: the split of a path into directory and file name (at the
// last "/"), the key range of a folder's tree, the signature of a folder list and the test
// whether a path lies inside a folder. Every cache, set and database key of the library's paths
// is PathKey (foundation/PathText.h). Pure apart from IsPathInsideFolder, which asks the file
// system for canonical forms.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Fnv1a.h"
#include "foundation/PathText.h"
#include "library/LibraryFolder.h"

// Sets and maps keyed by path keys.
using PathKeySet = std::unordered_set<std::u16string, Fnv1aWideKeyHash>;
template <typename T>
using PathKeyMap = std::unordered_map<std::u16string, T, Fnv1aWideKeyHash>;

// The key of a name that is no path (artists, albums, genres): every UTF-16 code unit lower-cased.
std::u16string LibraryTextKey(std::u16string_view text);

// Everything up to and including the last "/" (empty when there is none), and everything after it
// (the whole text when there is none): a "\" is a letter of a name. Byte-wise on UTF-8, unit-wise
// on UTF-16.
std::string_view PathDirPart(std::string_view path);
std::string_view PathNamePart(std::string_view path);
std::u16string_view PathDirPart(std::u16string_view path);

// False for the keys of locations that no folder scan produces ("cd-disc://", "zip-audio://"):
// scans never delete their rows.
bool IsScannedKey(std::u16string_view key);

// The keys below a folder key as a half-open range of bytes [low, high), the one rule of "in
// this folder's tree" for SQL and C++ alike: low is the key with a separator appended when it
// does not end in one ("/" when the key holds one, else "\"), high is low with its last byte
// raised by one ("/m/Live" gives ["/m/Live/", "/m/Live0")). Stored keys are TEXT compared by
// memcmp (the BINARY collation), so a query "path_key >= low AND path_key < high" is exact for
// every byte, letter case and bytes that are not UTF-8 included, and walks the key's index. An
// empty key gives an empty range.
struct KeyRange {
  std::string low;
  std::string high;
  bool Contains(std::string_view key) const { return key >= low && key < high; }
};
KeyRange FolderKeyRange(std::string_view folderKey);
// Whether a key is the folder's key itself or lies in its tree (the range's keys are exactly those
// that start with its low end). The same on UTF-16 keys, where a raw byte is one unit.
bool IsKeyAtOrBelow(std::string_view key, std::string_view folderKey);
bool IsKeyAtOrBelow(std::u16string_view key, std::u16string_view folderKey);

// Each folder's path key in UTF-8 followed by "|1" (recursive) or "|0", sorted bytewise
// and joined by line feeds. '' for an empty list.
std::string FolderSignature(const std::vector<LibraryFolder>& folders);

// Why a path can be no library folder, as a failure (foundation/Failure.h) naming it as a
// terminal shows it: one not named from the root ("/" first), or one whose name holds a control
// character (NUL, a line feed, any other C0 character or DEL), which no list, copy or row of the
// library keeps. Empty when it can be one. Every road a folder takes into the list asks this.
std::string LibraryFolderRefusal(std::u16string_view path);
// The keys of its refusals.
inline constexpr const char* kFolderControlText = "error.library.folder_control";
inline constexpr const char* kFolderRelativeText = "error.library.folder_relative";

// Whether a folder may join the list, as the user's own choice of one does: a path that
// LibraryFolderRefusal lets pass and that the list does not hold already (by path key, a trailing
// separator aside).
bool AcceptsLibraryFolder(const std::vector<LibraryFolder>& list, std::u16string_view path);

// True when the path lies strictly inside the folder (not equal to it), after both are made
// absolute and weakly canonical; false when either cannot be.
bool IsPathInsideFolder(std::u16string_view path, std::u16string_view folder);
