/*
 * Checks how playlist text becomes entries and how entries become text again. A test typically
 * writes the bytes of a list into a temporary folder, reads them back through the library and
 * compares paths, titles and the count of dropped entries; others call the line and URL resolvers
 * directly. What lies on disk is part of the input: a line that is not UTF-8 or holds a backslash
 * is read differently when a file of exactly that name exists, so such files are made before the
 * read. The ANSI code page is state outside the list, set before the reads that depend on it and
 * put back to 0 afterwards.
 */
#include "library/M3u.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/icu/CodePage.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace m3u_test {

namespace {

// Goes through the native bytes because a file name here need not be valid UTF-8. A byte that does
// not decode is carried as a lone low surrogate, as 0xFF is by U+DCFF in the cases below, so the
// name can be turned back into the same bytes.
std::u16string W(const std::filesystem::path& p) { return PathFromBytes(p.native()); }

// Puts the byte-order mark first, then splits each UTF-16 unit by hand, so the result does not
// depend on the byte order of the machine. 歌 is U+6B4C: 4C 6B in little-endian order, 6B 4C in
// big-endian.
std::string Utf16Bytes(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : Utf8ToWide(utf8)) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// The list is written into dir itself, so its relative entries resolve against dir. A second call
// with the same name reads the new bytes.
M3uParseResult ReadText(const ztest::TempDir& dir, const std::string& name,
                        const std::string& bytes) {
  ztest::WriteFile(dir / name, bytes);
  return ReadM3u(W(dir / name));
}

TEST(M3u, ByteOrderMarksAndPlainUtf8ReadAlike) {
  ztest::TempDir dir;
  // Mixes both line endings, an empty line and an entry with spaces around it. Two entries must
  // come out, and the empty line must not count as skipped.
  const std::string list = "#EXTM3U\r\n#EXTINF:61,歌手 - 歌\r\n歌.flac\n\n  b.mp3  \r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"plain.m3u", list},
      {"plain.m3u8", list},
      {"bom.m3u", "\xEF\xBB\xBF" + list},
      {"bom.m3u8", "\xEF\xBB\xBF" + list},
      {"le.m3u", Utf16Bytes(list, false) + "\x01"},  // a trailing odd byte is ignored
      {"be.m3u8", Utf16Bytes(list, true)},
  };
  for (const Case& c : kCases) {
    const M3uParseResult r = ReadText(dir, c.name, c.bytes);
    ASSERT_EQ(r.items.size(), 2u) << c.name;
    EXPECT_EQ(r.items[0].path, W(dir / "歌.flac")) << c.name;
    EXPECT_EQ(r.items[0].title, u"歌手 - 歌") << c.name;
    // The length in #EXTINF, 61 here, is not handed on: a read entry has the duration -1.
    EXPECT_EQ(r.items[0].duration, -1);
    EXPECT_EQ(r.items[1].path, W(dir / "b.mp3")) << c.name;
    EXPECT_EQ(r.items[1].title, u"") << c.name;
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_TRUE(r.error.empty());
  }
}

TEST(M3u, LegacyBytesDecodeThroughTheAnsiCodePageOnlyInM3u) {
  // Must come before the read, since the code page decides what the two bytes mean in an ".m3u".
  zicu::SetAnsiCodePage(zicu::kCodePageGbk);
  ztest::TempDir dir;
  const std::string gbk = "\xB8\xE8.mp3\n";  // "歌.mp3" in GBK, not valid UTF-8
  const M3uParseResult legacy = ReadText(dir, "a.m3u", gbk);
  ASSERT_EQ(legacy.items.size(), 1u);
  EXPECT_EQ(legacy.items[0].path, W(dir / "歌.mp3"));
  // The same bytes in an ".m3u8" are never read through the code page. B8 cannot begin a UTF-8
  // character, so the path holds the replacement character instead of 歌.
  const M3uParseResult utf8 = ReadText(dir, "a.m3u8", gbk);
  ASSERT_EQ(utf8.items.size(), 1u);
  EXPECT_NE(utf8.items[0].path.find(u'\uFFFD'), std::u16string::npos);
  zicu::SetAnsiCodePage(0);
}

// A line that is not UTF-8 names the file its bytes name when there is one, and only else is read
// as the list's form reads it (the code page in an ".m3u", UTF-8 in an ".m3u8").
TEST(M3u, ALineThatIsNotUtf8IsFirstTheFileItsBytesName) {
  // In the Western code page the byte E9 is é, which UTF-8 writes as C3 A9; this is how latin1
  // turns into utf8 when no file settles the reading.
  zicu::SetAnsiCodePage(zicu::kCodePageWestern);
  const std::string latin1 = "caf\xE9.flac";
  const std::string utf8 = "caf\xC3\xA9.flac";
  struct Case {
    const char* list;
    std::string line;  // the list's one entry; "<dir>" is the list's folder
    bool exists;       // a file by the line's bytes is there
    std::string expected;
  };
  // Lines that differ only in the exists flag show that the disk decides: the raw bytes win if the
  // file is there, the list's own form otherwise. E6 AD are the first two bytes of a three-byte
  // character such as 歌 (E6 AD 8C), so that name is cut in the middle of a character.
  const Case kCases[] = {
      {"a.m3u", latin1, true, latin1},
      {"a.m3u", latin1, false, utf8},  // the code page's reading
      {"a.m3u8", latin1, true, latin1},
      {"a.m3u8", latin1, false, "caf\xEF\xBF\xBD.flac"},  // UTF-8's reading, as ever
      {"bom.m3u", "\xEF\xBB\xBF" + latin1, true, latin1},
      {"a.m3u", "d/\xFF\xFE.flac", true, "d/\xFF\xFE.flac"},  // no byte-order mark
      {"a.m3u", "cut\xE6\xAD.flac", true, "cut\xE6\xAD.flac"},
      {"a.m3u", "sub/caf\xE9.flac", true, "sub/" + latin1},
      {"a.m3u", "file://<dir>/caf%E9.flac", true, latin1},
      {"a.m3u", "file://<dir>/caf%E9.flac", false, "file://<dir>/caf%E9.flac"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.line) + (c.exists ? " present" : " missing"));
    // A new folder for each case, since a file left by a case with exists set would change the
    // reading of the next one.
    ztest::TempDir dir;
    std::string line = c.line;
    std::string expected = c.expected;
    // The folder's name is known only at run time, so the placeholder is filled in both in the
    // line and in the result; 5 is the length of "<dir>".
    for (std::string* text : {&line, &expected}) {
      const size_t at = text->find("<dir>");
      if (at != std::string::npos) text->replace(at, 5, dir.Str());
    }
    if (c.exists) {
      // Works out the name on disk from the line: a byte-order mark belongs to the list and not to
      // the name, so its three bytes come off, and the URL's caf%E9.flac stands for the file with
      // the byte E9.
      std::string name = c.line.starts_with("\xEF\xBB\xBF") ? c.line.substr(3) : c.line;
      if (name.starts_with("file:")) name = latin1;
      ztest::WriteFile(dir / name, "x");
    }
    const M3uParseResult r = ReadText(dir, c.list, line + "\r\n");
    ASSERT_EQ(r.items.size(), 1u);
    const std::string got = PathToBytes(r.items[0].path);
    // A URL whose file is missing comes back as written and is compared whole; other results are
    // paths below the list's folder.
    EXPECT_EQ(got, expected.starts_with("file:") ? expected : (dir / expected).native());
  }
  zicu::SetAnsiCodePage(0);
}

// Paths are written as their own bytes and read back the same.
TEST(M3u, PathsAreWrittenAsTheirBytesAndReadBack) {
  ztest::TempDir dir;
  std::vector<M3uItem> items;
  for (const std::string name :
       {"caf\xE9.flac", "\xFF\xFE.flac", "cut\xE6\xAD.flac", "caf\xC3\xA9.flac", "a\\b\xE9.flac"}) {
    // The files have to exist for the way back. Without them the line with the lone E9 would be
    // read through the code page in "out.m3u" and with a replacement character in "out.m3u8", and
    // neither gives the original bytes.
    ztest::WriteFile(dir / name, "x");
    items.push_back({PathFromBytes((dir / name).native()), u"t\xDCE9", -1});
  }
  for (const char* list : {"out.m3u8", "out.m3u"}) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(WriteM3u(W(dir / list), items));
    const std::string text = ztest::ReadFile(dir / list);
    // Looks for the raw byte between two line ends, which shows that the path stands alone on its
    // line, neither converted nor percent-encoded.
    EXPECT_NE(text.find("\r\n" + (dir / "caf\xE9.flac").native() + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("file://"), std::string::npos);  // the backslash one
    const M3uParseResult back = ReadM3u(W(dir / list));
    ASSERT_EQ(back.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(PathToBytes(back.items[i].path), PathToBytes(items[i].path)) << i;
  }
}

TEST(M3u, ExtinfTitlesTheNextKeptEntry) {
  ztest::TempDir dir;
  // A title waits for the next entry line. "first" is replaced by "second" before b.mp3 comes, and
  // the spaces around it are trimmed. The title before cover.jpg goes with that dropped entry, so
  // c.mp3 has none. "#EXTINF:4" has no comma and so no title for d.mp3.
  const M3uParseResult r = ReadText(dir, "t.m3u",
                                    "#EXTINF:123,Artist - Title\n"
                                    "a.mp3\n"
                                    "#EXTINF:1,first\n"
                                    "#EXTINF:2, second \n"
                                    "b.mp3\n"
                                    "#EXTINF:3,dropped with its entry\n"
                                    "cover.jpg\n"
                                    "c.mp3\n"
                                    "#EXTINF:4\n"
                                    "# a comment\n"
                                    "d.mp3\n");
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_EQ(r.items[0].title, u"Artist - Title");
  EXPECT_EQ(r.items[1].title, u"second");
  EXPECT_EQ(r.items[2].title, u"");
  EXPECT_EQ(r.items[3].title, u"");
  // Only cover.jpg counts; the plain comment line is no entry.
  EXPECT_EQ(r.skipped, 1u);
}

TEST(M3u, AnHlsTagAnywhereMakesAnHlsListWithoutItems) {
  ztest::TempDir dir;
  // The tag is in lower case and follows two entry lines, so what was met before it has to be
  // discarded too. That includes the count: nested.m3u would be a skipped entry in an ordinary
  // list, yet skipped is 0.
  const M3uParseResult r =
      ReadText(dir, "live.m3u8", "a.mp3\nnested.m3u\n#ext-x-targetduration:10\nseg1.ts\n");
  EXPECT_TRUE(r.isHls);
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_TRUE(r.error.empty());
}

TEST(M3u, EntriesResolveAgainstTheListsFolder) {
  const std::u16string base = u"/d/lists";
  struct Case {
    std::u16string line;
    std::u16string expected;  // "" : dropped
  };
  // With the base /d/lists, "..\b.mp3" has its backslash read as a separator and becomes
  // /d/lists/../b.mp3, which is /d/b.mp3. Outer quotes come off, then the spaces inside them.
  // Steps above the root are dropped: six ".." against two folders still give /x.mp3.
  const Case kCases[] = {
      {u"../b.mp3", u"/d/b.mp3"},
      {u"..\\b.mp3", u"/d/b.mp3"},
      {u"sub\\./c.flac", u"/d/lists/sub/c.flac"},
      {u"\"quoted name.mp3\"", u"/d/lists/quoted name.mp3"},
      {u"' apostrophes.mp3 '", u"/d/lists/apostrophes.mp3"},
      {u"/abs//x.mp3", u"/abs/x.mp3"},
      // A share or a drive is no path here: kept as the list names it.
      {u"\\\\server\\share\\y.mp3", u"\\\\server\\share\\y.mp3"},
      {u"C:\\Music\\x.flac", u"C:\\Music\\x.flac"},
      {u"http:\\\\radio.example\\live", u"http://radio.example/live"},
      {u"HTTPS://radio.example/list.m3u", u"HTTPS://radio.example/list.m3u"},
      {u"zip-audio://%2Fm%2Fa.zip*01.flac", u"zip-audio://%2Fm%2Fa.zip*01.flac"},
      {u"file:///home/u/a%20b.flac", u"/home/u/a b.flac"},
      // A file URL that names no local path here stays as written.
      {u"file:///C:/x/z.mp3", u"file:///C:/x/z.mp3"},
      {u" \"file:///C|/x/z.mp3\" ", u"file:///C|/x/z.mp3"},
      {u"file:///%FF.mp3", u"/\xDCFF.mp3"},  // the bytes' path (kept as written when missing)
      // Hostile lines: no climbing above the root, no other schemes.
      {u"/../../x.mp3", u"/x.mp3"},
      {u"../../../../../../x.mp3", u"/x.mp3"},
      {u"ftp://h/a.mp3", u""},
      {u"smb://h/share/a.mp3", u""},
      {u"rtsp://h/a.mp3", u""},
      {u"data:audio/mpeg;base64,AAAA.mp3", u""},
      {u"javascript:alert(1)//.mp3", u""},
      {u"\"\"", u""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ResolveM3uEntry(c.line, base), c.expected) << WideToUtf8(c.line);
  }
}

TEST(M3u, ABackslashIsFirstALetterOfTheNameAndASeparatorOnlyWhenNoSuchFileIsThere) {
  struct Case {
    std::string line;
    std::vector<std::string> files;  // made in the list's folder
    std::string expected;            // "<dir>/" stands for the list's folder
  };
  // The whole line is tried as a file name first, even when it looks like a climb, a share or a
  // drive. With both sub/x.flac and the single name "sub\x.flac" present, the single name wins.
  const Case kCases[] = {
      {"AC\\DC.flac", {"AC\\DC.flac"}, "<dir>/AC\\DC.flac"},
      {"a\\..\\b.flac", {"a\\..\\b.flac"}, "<dir>/a\\..\\b.flac"},
      {"\\\\server\\share.flac", {"\\\\server\\share.flac"}, "<dir>/\\\\server\\share.flac"},
      {"sub\\x.flac", {"sub/x.flac"}, "<dir>/sub/x.flac"},
      {"sub\\x.flac", {"sub\\x.flac"}, "<dir>/sub\\x.flac"},
      {"sub\\x.flac", {"sub/x.flac", "sub\\x.flac"}, "<dir>/sub\\x.flac"},
      {"sub\\x.flac", {}, "<dir>/sub/x.flac"},  // neither: the separator reading, missing
      {"AC\\DC/hit.flac", {"AC\\DC/hit.flac"}, "<dir>/AC\\DC/hit.flac"},
      {"C:\\Music\\x.flac", {}, "C:\\Music\\x.flac"},
      {"\\\\server\\share\\x.flac", {}, "\\\\server\\share\\x.flac"},
      {"C:\\Music\\x.flac", {"C:\\Music\\x.flac"}, "<dir>/C:\\Music\\x.flac"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line + " with " + testing::PrintToString(c.files));
    ztest::TempDir dir;
    for (const std::string& name : c.files) {
      // Some names lie in a subfolder, which has to exist before the file is written. A backslash
      // is an ordinary letter to this file system, so "a\..\b.flac" makes one file and no folders.
      std::filesystem::create_directories((dir / name).parent_path());
      ztest::WriteFile(dir / name, "x");
    }
    std::string expected = c.expected;
    // Cuts the six characters of "<dir>/" and joins the rest to the real folder. The drive and
    // share results have no such prefix and are compared as they stand.
    if (expected.starts_with("<dir>/")) expected = (dir / expected.substr(6)).native();
    const M3uParseResult r = ReadText(dir, "list.m3u", c.line + "\n");
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(PathToBytes(r.items[0].path), expected);
    // The resolver called directly must agree with the reader, and has to be asked while the files
    // still exist, because it looks at the disk as well.
    EXPECT_EQ(ResolveM3uEntry(Utf8ToWide(c.line), W(dir.Path())), Utf8ToWide(expected));
  }
}

TEST(M3u, FileUrlsGiveLocalPathsAndNoneForWindowsDrives) {
  struct Case {
    std::u16string url;
    std::u16string expected;
  };
  // An empty result means that the URL names no local path; resolving a list entry keeps such a
  // drive URL as text instead. Escapes are decoded byte by byte, so %E6%AD%8C joins into 歌, while
  // %zz is not hexadecimal and stays as it is.
  const Case kCases[] = {
      {u"file:///home/u/a%20b.flac", u"/home/u/a b.flac"},
      {u"file://localhost/home/u/x.mp3", u"/home/u/x.mp3"},
      {u"FILE:///%E6%AD%8C.mp3", u"/歌.mp3"},
      {u"file:///../../etc/x.mp3", u"/etc/x.mp3"},
      {u"file:///%zz.mp3", u"/%zz.mp3"},
      // A drive names no path on this system.
      {u"file:///C:/Music/a%20b.flac", u""},
      {u"file://localhost/C:/Music/a%20b.flac", u""},
      {u"file:///C|/Music/a.flac", u""},
      {u"file:C:/Music/a.flac", u""},
      {u"file:", u""},
      {u"file:///%FF.mp3", u"/\xDCFF.mp3"},  // not UTF-8: the path of its bytes
      {u"http://h/a.mp3", u""},
  };
  for (const Case& c : kCases) EXPECT_EQ(FileUrlToPath(c.url), c.expected) << WideToUtf8(c.url);
}

TEST(M3u, DroppedEntriesAreCountedAndBlankLinesAreNot) {
  ztest::TempDir dir;
  // The line is 40005 characters long and has a playable extension, so its length alone is the
  // reason it is dropped.
  const std::string longLine = "/" + std::string(40000, 'a') + ".mp3";
  const M3uParseResult r = ReadText(dir, "mix.m3u",
                                    "a.mp3\n\n\r\n   \nother.m3u\nOTHER.M3U8\ncover.jpg\nnoext\n"
                                    "ftp://h/a.mp3\n" +
                                        longLine + "\nzip-audio://%2Fa.zip*x.txt\n" +
                                        "http://h/stream\nzip-audio://%2Fa.zip*x.ogg\n");
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].path, W(dir / "a.mp3"));
  // A web address needs no extension, whereas the local "noext" is dropped for lacking one.
  EXPECT_EQ(r.items[1].path, u"http://h/stream");
  EXPECT_EQ(r.items[2].path, u"zip-audio://%2Fa.zip*x.ogg");
  // The seven are other.m3u, OTHER.M3U8, cover.jpg, noext, the ftp address, the overlong line and
  // the text file inside the archive.
  EXPECT_EQ(r.skipped, 7u);
}

TEST(M3u, UnreadableFilesReportAWord) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "empty.m3u", "");
  // One byte over the limit, the smallest file that must be refused for its size.
  ztest::WriteFile(dir / "huge.m3u", std::string(kMaxM3uBytes + 1, '\n'));
  std::filesystem::create_directories(dir / "folder.m3u");
  struct Case {
    std::u16string path;
    std::u16string error;
  };
  // An empty file gives the same word as one that is too large, and a folder the same word as a
  // path where nothing is.
  const Case kCases[] = {
      {W(dir / "empty.m3u"), u"size"},
      {W(dir / "huge.m3u"), u"size"},
      {W(dir / "missing.m3u"), u"missing"},
      {W(dir / "folder.m3u"), u"missing"},
      {u"", u"missing"},
  };
  for (const Case& c : kCases) {
    const M3uParseResult r = ReadM3u(c.path);
    EXPECT_EQ(r.error, c.error) << WideToUtf8(c.path);
    EXPECT_TRUE(r.items.empty());
  }
}

TEST(M3u, WriterMatchesTheGoldenFileAndReadsBack) {
  ztest::TempDir dir;
  // The writer turns the relative path among the items into an absolute one by the current folder,
  // so the expected text has to contain that folder.
  const std::string cwd = std::filesystem::current_path().string();
  const std::vector<M3uItem> items = {
      {u"/m/a.flac", u"Artist - A", 187.5},
      {u"", u"left out", 3},
      {u"http:\\\\radio.example\\live", u"", -1},
      {u"zip-audio://%2Fm%2Fb.zip*01.ogg", u"Two\r\nlines", 0.4},
      {u"rel/../c.mp3", u"歌", 2},
  };
  const auto path = dir / "out.m3u8";
  // Starts with a leftover word to show that a successful write clears it.
  std::u16string error = u"stale";
  ASSERT_TRUE(WriteM3u(W(path), items, &error));
  EXPECT_TRUE(error.empty());
  // Durations are rounded to whole seconds, 187.5 to 188 and 0.4 to 0, and an unknown one stays
  // -1. The line break inside a title would split the #EXTINF line, so CR and LF each become a
  // space. The item without a path leaves no line at all.
  const std::string golden =
      "\xEF\xBB\xBF#EXTM3U\r\n"
      "#EXTINF:188,Artist - A\r\n/m/a.flac\r\n"
      "#EXTINF:-1,\r\nhttp://radio.example/live\r\n"
      "#EXTINF:0,Two  lines\r\nzip-audio://%2Fm%2Fb.zip*01.ogg\r\n"
      "#EXTINF:2,歌\r\n" +
      cwd + "/c.mp3\r\n";
  EXPECT_EQ(ztest::ReadFile(path), golden);

  const M3uParseResult back = ReadM3u(W(path));
  ASSERT_EQ(back.items.size(), 4u);
  EXPECT_EQ(back.items[0].path, u"/m/a.flac");
  EXPECT_EQ(back.items[0].title, u"Artist - A");
  // The indices differ by one because the item without a path was not written: entry 2 of the file
  // is item 3 of the source.
  EXPECT_EQ(back.items[2].path, items[3].path);

  EXPECT_FALSE(WriteM3u(u"", items, &error));
  EXPECT_EQ(error, u"path");
  EXPECT_FALSE(WriteM3u(W(dir / "no/such/folder/x.m3u"), items, &error));
  EXPECT_EQ(error, u"write");
  // A failed write must not leave folders behind that it made on the way.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

// Names a plain line cannot carry go out as file URLs and come back exactly.
TEST(M3u, OddLinuxNamesRoundTrip) {
  ztest::TempDir dir;
  const std::vector<M3uItem> items = {
      {u"/m/a\\b.flac", u"", -1},           {u"/m/line\nbreak.flac", u"", -1},
      {u"/m/cr\rhere.flac", u"", -1},       {u"/m/50%\\x y.flac", u"", -1},
      {u"/m/#not a comment.flac", u"", -1}, {u"/m/\"quoted\".flac", u"", -1},
      {u"/m/plain 100%.flac", u"", -1},
  };
  const auto path = dir / "odd.m3u8";
  ASSERT_TRUE(WriteM3u(W(path), items));
  const std::string text = ztest::ReadFile(path);
  // Nothing exists under /m that could settle the reading, so a plain line with this backslash
  // would come back as /m/a/b.flac. The URL form with %5C leaves no doubt.
  EXPECT_NE(text.find("\r\nfile:///m/a%5Cb.flac\r\n"), std::string::npos) << text;
  // A percent sign alone needs no URL, since escapes are decoded only in URLs and not in plain
  // lines.
  EXPECT_NE(text.find("\r\n/m/plain 100%.flac\r\n"), std::string::npos) << text;
  const M3uParseResult back = ReadM3u(W(path));
  ASSERT_EQ(back.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(WideToUtf8(back.items[i].path), WideToUtf8(items[i].path)) << i;
}

// Export then import gives the same entries: local paths, and file URLs that name no local path
// here, which go out as they came in.
TEST(M3u, FileUrlEntriesSurviveAnExportAndAnImport) {
  ztest::TempDir dir;
  const M3uParseResult read = ReadText(dir, "in.m3u8",
                                       "file:///C:/x/z.mp3\r\n"
                                       "file://localhost/C|/Music/a%20b.flac\r\n"
                                       "file:///%FF.mp3\r\n"
                                       "file:///m/a%20b.flac\r\n"
                                       "file:///C:/x/list.m3u\r\n");
  // The first two name drives and stay as written, host and escapes included. The third could be a
  // path, but no such file exists, so the reader keeps the URL, although resolving that line alone
  // gives the path. The last one is an ordinary local path.
  const std::vector<std::u16string> expected = {u"file:///C:/x/z.mp3",
                                                u"file://localhost/C|/Music/a%20b.flac",
                                                u"file:///%FF.mp3", u"/m/a b.flac"};
  ASSERT_EQ(read.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read.items[i].path, expected[i]) << i;
  EXPECT_EQ(read.skipped, 1u);  // lists do not nest

  ASSERT_TRUE(WriteM3u(W(dir / "out.m3u8"), read.items));
  const std::string text = ztest::ReadFile(dir / "out.m3u8");
  EXPECT_NE(text.find("\r\nfile:///C:/x/z.mp3\r\n"), std::string::npos) << text;
  const M3uParseResult back = ReadM3u(W(dir / "out.m3u8"));
  ASSERT_EQ(back.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back.items[i].path, expected[i]) << i;
}

// The path list holds one path per entry and only the titles there are; a set cancel flag ends
// the read with nothing.
TEST(M3u, APathListKeepsTitlesApartAndACancelEndsTheRead) {
  ztest::TempDir dir;
  std::string text =
      "#EXTM3U\n#EXTINF:1,First\na.mp3\nb.mp3\n#EXTINF:2,\nc.mp3\n#EXTINF:3,Dropped\nx.txt\n";
  // Each round adds one titled entry, so with a, b and c there are 10003 paths.
  for (int i = 0; i < 10000; ++i) text += "#EXTINF:4,Last\nd.mp3\n";
  ztest::WriteFile(dir / "list.m3u8", text);
  const M3uPathList read = ReadM3uPaths(W(dir / "list.m3u8"));
  ASSERT_EQ(read.paths.size(), 10003u);
  EXPECT_EQ(read.paths[1], W(dir / "b.mp3"));
  // Titles are stored with the index of their path. Only "First" and the 10000 times "Last"
  // remain: the empty title of c.mp3 is not stored, and "Dropped" goes with x.txt. The first
  // "Last" therefore carries index 3, after a, b and c.
  ASSERT_EQ(read.titles.size(), 10001u);
  EXPECT_EQ(read.titles[0], (std::pair<size_t, std::u16string>{0, u"First"}));
  EXPECT_EQ(read.titles[1], (std::pair<size_t, std::u16string>{3, u"Last"}));
  EXPECT_EQ(read.skipped, 1u);
  const M3uParseResult items = ReadM3u(W(dir / "list.m3u8"));
  ASSERT_EQ(items.items.size(), 10003u);
  EXPECT_EQ(items.items[0].title, u"First");
  EXPECT_EQ(items.items[1].title, u"");
  EXPECT_EQ(items.items[3].title, u"Last");

  // The flag is set before the read begins, so not even the first entries may come back.
  std::atomic<bool> cancel{true};
  const M3uPathList cancelled = ReadM3uPaths(W(dir / "list.m3u8"), &cancel);
  EXPECT_TRUE(cancelled.paths.empty());
  EXPECT_TRUE(cancelled.titles.empty());
}

// Entry by entry, a list gives what its path list holds, with each entry's title beside it; an
// HLS playlist gives no entry even where its tag comes after entries, in any of the texts' forms;
// a set cancel flag ends the read.
TEST(M3u, EntriesOneByOneAreThePathListsAndAnHlsListGivesNone) {
  ztest::TempDir dir;
  std::string text = "#EXTM3U\n#EXTINF:1,First\na.mp3\n  \nb.mp3\n#EXTINF:2,Dropped\nx.txt\n";
  for (int i = 0; i < 5000; ++i) text += "#EXTINF:4,Radio\nhttp://radio.example/s\nc.mp3\n";
  ztest::WriteFile(dir / "list.m3u8", text);
  const M3uPathList whole = ReadM3uPaths(W(dir / "list.m3u8"));
  struct {
    std::vector<std::u16string> paths;
    std::vector<std::pair<size_t, std::u16string>> titles;
  } met;
  M3uReadSummary summary;
  ASSERT_TRUE(ForEachM3uEntry(
      W(dir / "list.m3u8"),
      [&](std::u16string& path, std::u16string& title) {
        // The index is taken before the path is added, so it is the place this path is about to
        // get, the same numbering the path list uses.
        if (!title.empty()) met.titles.emplace_back(met.paths.size(), title);
        met.paths.push_back(path);
      },
      &summary));
  EXPECT_EQ(met.paths, whole.paths);
  EXPECT_EQ(met.titles, whole.titles);
  EXPECT_EQ(summary.entries, whole.paths.size());
  EXPECT_EQ(summary.skipped, whole.skipped);
  EXPECT_FALSE(summary.isHls);

  // "a.mp3" and "#ext-x-a" in UTF-16 (little-endian).
  const std::string wideEntry("a\0.\0m\0p\0\x33\0\n\0", 12);
  // Both texts are full of zero bytes, so their lengths are given; otherwise the string would end
  // at the first one. Nine characters make 18 bytes here, six make 12 above. The 3 above is
  // written \x33 because \03 would be read as one octal escape.
  const std::string wideTag("#\0e\0x\0t\0-\0x\0-\0a\0\n\0", 18);
  // The mark in the second list is a literal of its own, since the "a" after it is a hexadecimal
  // digit and would be taken into the \xBF escape. The first list's tag is indented and still
  // counts.
  const std::pair<const char*, std::string> hlsLists[] = {
      {"late.m3u8", "#EXTM3U\na.mp3\nb.mp3\n  #ext-x-endlist\n"},
      {"bom.m3u",
       "\xEF\xBB\xBF"
       "a.mp3\n#EXT-X-TARGETDURATION:10\n"},
      {"wide.m3u", "\xFF\xFE" + wideEntry + wideTag},
  };
  for (const auto& [name, bytes] : hlsLists) {
    SCOPED_TRACE(name);
    ztest::WriteFile(dir / name, bytes);
    EXPECT_TRUE(ReadM3uPaths(W(dir / name)).isHls);
    size_t handed = 0;
    // The call succeeds and hands over nothing, though entries stand before the tag. The tag
    // therefore has to be found before the first entry goes out, as an entry handed over cannot be
    // taken back.
    ASSERT_TRUE(ForEachM3uEntry(
        W(dir / name), [&](std::u16string&, std::u16string&) { ++handed; }, &summary));
    EXPECT_TRUE(summary.isHls);
    EXPECT_EQ(handed, 0u);
  }
  // A tag's letters inside an entry are no tag.
  ztest::WriteFile(dir / "named.m3u8", "a#EXT-X-b.mp3\n");
  ASSERT_TRUE(ForEachM3uEntry(
      W(dir / "named.m3u8"), [](std::u16string&, std::u16string&) {}, &summary));
  // The summary still says HLS from the loop above, so this also shows that a call starts it
  // afresh.
  EXPECT_FALSE(summary.isHls);
  EXPECT_EQ(summary.entries, 1u);

  // A missing file is no false result: the error is in the summary, and false, as the last call
  // shows, tells of the cancel.
  ASSERT_TRUE(ForEachM3uEntry(
      W(dir / "none.m3u8"), [](std::u16string&, std::u16string&) {}, &summary));
  EXPECT_EQ(summary.error, u"missing");
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(ForEachM3uEntry(
      W(dir / "list.m3u8"), [](std::u16string&, std::u16string&) {}, &summary, &cancel));
}

TEST(M3u, ListExtensionsAreRecognisedInAnyCase) {
  struct Case {
    std::u16string path;
    bool expected;
  };
  // Only the end of the last path component counts, so a folder named a.m3u makes no list. A name
  // that is nothing but ".m3u" is a hidden file without an extension.
  const Case kCases[] = {
      {u"/a/b.m3u", true},   {u"B.M3U8", true},        {u"/a/.m3u", false},
      {u"a.m3u.bak", false}, {u"/a.m3u/x.mp3", false}, {u"x.m3u8x", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(IsM3uPath(c.path), c.expected) << WideToUtf8(c.path);
}

}  // namespace

}  // namespace m3u_test
