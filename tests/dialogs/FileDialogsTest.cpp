/*
 * Checks the helpers behind the file and folder choosers without opening one: texts per mode,
 * filter rows, the export extension, name matching and the check of a chosen folder. Most tests
 * walk a table of inputs and expected answers, so a new rule usually means a new row. The folder
 * check alone works on real files, in a temporary folder, because it weighs a folder's birth time
 * against the time the chooser opened.
 */
#include "dialogs/FileDialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/Localization.h"
#include "support/TempDir.h"

TEST(FileDialogs, PickerModeTextsIgnoreCaseAndUnknownModesOpen) {
  struct Case {
    const char* mode;
    const char* titleKey;
    const char* okKey;  // null: the chooser's own label
  };
  const Case cases[] = {
      {"add", "msg.add_files_title", "dlg.btn.add"},
      {"ADD", "msg.add_files_title", "dlg.btn.add"},
      {"Insert", "msg.insert_files_title", "dlg.btn.insert"},
      {"open", "msg.open_files_title", nullptr},
      {"", "msg.open_files_title", nullptr},
      {"append", "msg.open_files_title", nullptr},
  };
  for (const Case& c : cases) {
    AudioFileDialogRequest request;
    // The leftover label shows that a mode without its own button text clears okLabel: "open" has
    // to end with an empty string, not with "stale".
    request.okLabel = u"stale";
    ApplyPickerModeTexts(c.mode, request);
    EXPECT_EQ(request.title, Localize(c.titleKey)) << c.mode;
    EXPECT_EQ(request.okLabel, c.okKey ? std::u16string(Localize(c.okKey)) : std::u16string())
        << c.mode;
  }
}

// Every chooser's title: a folder is chosen (to open, to add to a list, to rip into) unless it is
// one of the library's folders.
TEST(FileDialogs, EachChooserIsTitledForWhatItChooses) {
  // The titles below are literal English, so the language is fixed first and an earlier test's
  // choice cannot change the outcome.
  SetUiLanguage("en-US");
  struct Case {
    ChooserKind kind;
    std::string_view mode;
    const char16_t* title;
  };
  const Case cases[] = {
      {ChooserKind::Folder, "", u"Choose a folder"},
      {ChooserKind::Folder, "open", u"Choose a folder"},
      {ChooserKind::Folder, kLibraryFolderMode, u"Add folder…"},
      {ChooserKind::AudioFiles, "add", u"Add files to the list"},
      {ChooserKind::AudioFiles, "open", u"Open files"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooserTitle(c.kind, c.mode), c.title) << static_cast<int>(c.kind) << c.mode;
  }
}

TEST(FileDialogs, AudioChooserHasNineteenRowsWithEveryExtensionFirst) {
  const std::vector<FileTypeFilter> rows = AudioFileFilters();
  // An assertion that stops the test, because the checks below index up to rows[18].
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[0].name, Localize("dlg.filter.all_audio"));
  EXPECT_TRUE(rows[0].patterns.starts_with(u"*.mp3;*.mp2;*.mp1;"));
  EXPECT_TRUE(rows[0].patterns.ends_with(u";*.mts;*.m3u;*.m3u8"));
  EXPECT_EQ(rows[7].name, u"FLAC (*.flac)");
  EXPECT_EQ(rows[16].patterns, u"*.ts;*.m2ts;*.mts");
  EXPECT_EQ(rows[17].patterns, u"*.m3u;*.m3u8");
  EXPECT_EQ(rows[18].patterns, u"*.*");
}

TEST(FileDialogs, BareSaveNamesGetTheListExtension) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // Only the last path component decides. The dot in "u.d" is no extension, nor is the leading dot
  // of ".hidden"; a trailing dot is reused instead of doubled, and a path ending in a slash has no
  // name to extend.
  const Case cases[] = {
      {u"/home/u/mix", u"/home/u/mix.m3u8"},
      {u"/home/u/mix.", u"/home/u/mix.m3u8"},
      {u"/home/u/mix.m3u", u"/home/u/mix.m3u"},
      {u"/home/u/混合 1.m3u8", u"/home/u/混合 1.m3u8"},
      {u"/home/u.d/.hidden", u"/home/u.d/.hidden.m3u8"},
      {u"/home/u/", u"/home/u/"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExportExtension(c.in), c.out);
}

// A filter row matches a name by its bytes: a name that is not UTF-8 is listed by its extension.
TEST(FileDialogs, FilterPatternsMatchTheNamesBytesInAnyCase) {
  struct Case {
    std::string name;
    std::u16string patterns;
    bool match;
  };
  // A pattern has to cover the whole name, so "*.m3u" misses "a.m3u8", while "?" takes one
  // character. "*.*" matches even a name without a dot, and an empty pattern list matches nothing.
  const Case cases[] = {
      {"caf\xE9.flac", u"*.flac", true},
      {"caf\xE9.FLAC", u"*.mp3;*.flac", true},
      {"\xFF\xFE", u"*.*", true},
      {"noext", u"*.*", true},
      {"song.flac.part", u"*.flac", false},
      {"a.mp3", u"*.m?3", true},
      {"a.m3u8", u"*.m3u", false},
      {"cover.JPEG", u"*.png;*.jpeg", true},
      {"x.flac", u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameMatchesPatterns(c.name, c.patterns), c.match) << c.name;
}

// A chosen folder is taken only when it is a folder and was there before the chooser opened.
TEST(FileDialogs, AChosenFolderMustBeAFolderThatWasThereBefore) {
  ztest::TempDir dir;
  // The byte E9 alone is not valid UTF-8, so the check has to work with the path's raw bytes.
  const std::filesystem::path old = dir / "old \xE9";
  std::filesystem::create_directories(old);
  ztest::WriteFile(dir / "file", "x");
  const std::filesystem::path made = dir / "made";
  std::filesystem::create_directories(made);
  // Its birth, where the file system keeps one: the chooser opened just before or at it.
  struct statx st {};
  // statx can succeed on a file system that keeps no birth time; the returned mask tells whether
  // stx_btime was filled in.
  const bool births =
      ::statx(AT_FDCWD, made.c_str(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME);
  const int64_t born = st.stx_btime.tv_sec * 1000000000ll + st.stx_btime.tv_nsec;
  const int64_t opened = births ? born : FileClockNowNs();
  struct Case {
    std::filesystem::path path;
    int64_t since;
    FolderRefusal why;
  };
  // A birth equal to the opening time is still accepted; an opening one nanosecond earlier makes
  // the folder too new. A since of 0 accepts the new folder, yet an empty path stays missing.
  // Where no birth time is kept, the last row expects acceptance.
  const Case cases[] = {
      {old, FileClockNowNs(), FolderRefusal::kNone},
      {dir / "missing", opened, FolderRefusal::kMissing},
      {dir / "file", opened, FolderRefusal::kMissing},
      {"", 0, FolderRefusal::kMissing},
      {made, 0, FolderRefusal::kNone},
      {made, opened, FolderRefusal::kNone},
      {made, opened - 1, births ? FolderRefusal::kMadeLater : FolderRefusal::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckChosenFolder(c.path.string(), c.since), c.why) << c.path;
}
