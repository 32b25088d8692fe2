#include "library/LibraryPaths.h"

#include <gtest/gtest.h>

#include "foundation/Failure.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"

namespace {

// A folder's tree is a range of bytes: its key with a separator, up to the separator raised by one.
TEST(LibraryPaths, AFolderTreeIsTheRangeOfItsKeyWithASeparator) {
  struct Case {
    std::string key, low, high;
  };
  const Case kCases[] = {
      {"c:\\music_50%", "c:\\music_50%\\", "c:\\music_50%]"},
      {"/m/rock_50%", "/m/rock_50%/", "/m/rock_50%0"},
      {"/m/rock/", "/m/rock/", "/m/rock0"},
      {"/m/AC\\DC", "/m/AC\\DC/", "/m/AC\\DC0"},
      {"/m/AC\\", "/m/AC\\/", "/m/AC\\0"},
      {"music", "music\\", "music]"},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    const KeyRange range = FolderKeyRange(c.key);
    EXPECT_EQ(range.low, c.low) << c.key;
    EXPECT_EQ(range.high, c.high) << c.key;
  }
}

// Letter case and bytes that are not UTF-8 tell two folders apart; a sibling whose name starts
// like the folder's is no part of its tree.
TEST(LibraryPaths, OnlyTheFolderAndItsTreeAreAtOrBelowIt) {
  struct Case {
    std::string key, folder;
    bool below;
  };
  const Case kCases[] = {
      {"/m/Live/l1.flac", "/m/Live", true},
      {"/m/Live", "/m/Live", true},
      {"/m/Live/deep/x.flac", "/m/Live/", true},
      {"/m/live/n1.flac", "/m/Live", false},
      {"/m/Live/l1.flac", "/m/live", false},
      {"/m/ROCK/a.flac", "/m/Rock", false},
      {"/m/caf\xE8/a.flac", "/m/caf\xE9", false},
      {"/m/caf\xE9/a.flac", "/m/caf\xE9", true},
      {"/m/caf\xE9\xE8/a.flac", "/m/caf\xE9", false},
      {"/m/Live 2/a.flac", "/m/Live", false},
      {"/m/Live0/a.flac", "/m/Live", false},
      {"/m/Live.2019/a.flac", "/m/Live", false},
      {"/m/Liv", "/m/Live", false},
      {"/m/Live/x.flac", "", false},
      {"c:\\music\\a.flac", "c:\\music", true},
      {"c:\\music2\\a.flac", "c:\\music", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsKeyAtOrBelow(c.key, c.folder), c.below) << c.key << " in " << c.folder;
    // The same on the keys the program holds, where each byte that is not UTF-8 is one unit.
    EXPECT_EQ(IsKeyAtOrBelow(PathFromBytes(c.key), PathFromBytes(c.folder)), c.below)
        << c.key << " in " << c.folder;
  }
}

// A backslash is a letter of a Linux name: the directory ends at the last '/'.
TEST(LibraryPaths, SplitsAtTheLastSlashOnly) {
  struct Case {
    std::string path, dir, name;
  };
  const Case kCases[] = {
      {"a/b\\c.mp3", "a/", "b\\c.mp3"},
      {"track.mp3", "", "track.mp3"},
      {"/m/AC\\DC.flac", "/m/", "AC\\DC.flac"},
      {"/m/a\\..\\b.flac", "/m/", "a\\..\\b.flac"},
      {"/m/\\\\server\\share.flac", "/m/", "\\\\server\\share.flac"},
      {"/m/AC\\DC/x.flac", "/m/AC\\DC/", "x.flac"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PathDirPart(std::string_view(c.path)), c.dir) << c.path;
    EXPECT_EQ(PathNamePart(std::string_view(c.path)), c.name) << c.path;
    EXPECT_EQ(PathDirPart(std::u16string_view(Utf8ToWide(c.path))), Utf8ToWide(c.dir)) << c.path;
  }
  // Linux names differ by letter case: the key is the path; names that are no paths fold.
  EXPECT_EQ(PathKey(u"/Music/ÄBC/Ω.MP3"), u"/Music/ÄBC/Ω.MP3");
  EXPECT_EQ(LibraryTextKey(u"/Music/ÄBC/Ω.MP3"), u"/music/äbc/ω.mp3");
}

TEST(LibraryPaths, PathInsideFolder) {
  struct Case {
    std::u16string path;
    std::u16string folder;
    bool inside;
  };
  const Case kCases[] = {
      {u"/m/a.mp3", u"/m", true},   {u"/m/s/a.mp3", u"/m/", true}, {u"/m", u"/m", false},
      {u"/m/", u"/m", false},       {u"/ma/a.mp3", u"/m", false},  {u"/m/../x/a.mp3", u"/m", false},
      {u"/m/..a.mp3", u"/m", true}, {u"", u"/m", false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(IsPathInsideFolder(c.path, c.folder), c.inside)
        << WideToUtf8(c.path) << " in " << WideToUtf8(c.folder);
}

TEST(LibraryPaths, MembershipOfTheLibraryFolders) {
  const std::vector<LibraryFolder> flat = {{u"/m", false}};
  const std::vector<LibraryFolder> deep = {{u"", true}, {u"/Music", true}};
  struct Case {
    std::u16string path;
    const std::vector<LibraryFolder>* folders;
    bool member;
  };
  const Case kCases[] = {
      {u"/m/a.mp3", &flat, true},
      {u"/m/s/a.mp3", &flat, false},
      {u"/m", &flat, true},   // the folder itself
      {u"/M", &flat, false},  // another folder on Linux
      {u"/M/a.mp3", &flat, false},
      {u"/Music/s/a.mp3", &deep, true},
      {u"/music2/a.mp3", &deep, false},
      {u"http://host/Music/a.mp3", &deep, false},
      {u"", &deep, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(MediaLibrary::IsInLibraryFolders(c.path, *c.folders), c.member) << WideToUtf8(c.path);
  EXPECT_FALSE(MediaLibrary::IsInLibraryFolders(u"/m/a.mp3", {}));
}

// A folder joins the list only named from the root, without a control character, and once.
TEST(LibraryPaths, AFolderIsRefusedWithTheReasonOrJoinsTheListOnce) {
  const std::vector<LibraryFolder> list = {{u"/music/", true}};
  struct Case {
    std::u16string path;
    const char* refusal;  // its key; null when none
    bool joins;
  };
  const Case cases[] = {
      {u"/other", nullptr, true},
      {u"/music", nullptr, false},  // the list holds it already
      {u"/caf\u00e9 \u97f3\u697d", nullptr, true},
      {u"/raw\xDCE9", nullptr, true},  // a byte that is no UTF-8
      {u"music", kFolderRelativeText, false},
      {u"", kFolderRelativeText, false},
      {std::u16string(u"/m\0x", 4), kFolderControlText, false},
      {u"/m\nx", kFolderControlText, false},
      {u"/m\x1Fx", kFolderControlText, false},
      {u"/m\x7Fx", kFolderControlText, false},
      {u"m\tx", kFolderControlText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    const std::string refusal = LibraryFolderRefusal(c.path);
    EXPECT_EQ(FailureKey(refusal), c.refusal ? c.refusal : "");
    EXPECT_EQ(AcceptsLibraryFolder(list, c.path), c.joins);
  }
  // The path is told as a terminal shows it.
  EXPECT_EQ(FailureArgs(LibraryFolderRefusal(u"/m\nx\x01")),
            std::vector<std::string>{"/m\\nx\\x01"});
}

TEST(LibraryPaths, FolderSignatureIsSortedByPathKeys) {
  EXPECT_EQ(FolderSignature({}), "");
  EXPECT_EQ(FolderSignature({{u"/Zed", true}, {u"/Abc", false}}), "/Abc|0\n/Zed|1");
}

}  // namespace
