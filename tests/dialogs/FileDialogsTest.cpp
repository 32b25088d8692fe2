#include "dialogs/FileDialogs.h"

#include <gtest/gtest.h>

#include "foundation/Localization.h"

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
