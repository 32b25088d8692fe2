/*
 * Checks the command line that carries a request to the chooser's child process: BuildChooserArgs
 * writes a ChooserRequest as switches and ParseChooserArgs reads them back, so the two must agree
 * on names and formats. Further tests cover the gettext language list made from an interface
 * language, the GTK catalogues found through it, and the usage text. The catalogue test changes
 * the locale and the LANGUAGE variable, and the usage test the interface language; these belong to
 * the whole process, so each test puts them back at its end.
 */
#include "dialogs/ChooserArgs.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"

TEST(ChooserArgs, SwitchesIgnoreCaseAndTheLastValueWins) {
  struct Case {
    std::vector<std::string> args;
    bool picker;
    ChooserKind kind;
    uint64_t owner;
    std::string out;
    std::string mode;
  };
  // The owner's prefix sets its base: 0x2a is 42 and 017 is octal 15, while the unreadable zz
  // gives 0. Switch names ignore case, but values keep theirs, as "Insert" shows. An empty or
  // absent mode becomes "open". Of several kinds the last wins, and an unknown switch is passed
  // over. Without an exact kind switch picker stays false, though the other values are still read.
  const Case cases[] = {
      {{"--pick-audio-files", "--owner=0x1A2B3C", "--out=/r/zlv1", "--mode=add"},
       true,
       ChooserKind::AudioFiles,
       0x1A2B3C,
       "/r/zlv1",
       "add"},
      {{"--PICK-Audio-Files", "--OWNER=0x10", "--Out=/a", "--out=/b", "--MODE=Insert"},
       true,
       ChooserKind::AudioFiles,
       0x10,
       "/b",
       "Insert"},
      {{"--owner=42", "--owner=0x2a", "--pick-folder"}, true, ChooserKind::Folder, 42, "", "open"},
      {{"--owner=017", "--save-m3u8", "--mode="}, true, ChooserKind::M3u8Export, 15, "", "open"},
      {{"--owner=zz", "--pick-m3u", "--pick-image", "--verbose"},
       true,
       ChooserKind::Image,
       0,
       "",
       "open"},
      {{"--out=/x", "file.flac"}, false, ChooserKind::AudioFiles, 0, "/x", "open"},
      {{"--pick-audio-files-now"}, false, ChooserKind::AudioFiles, 0, "", "open"},
  };
  for (const Case& c : cases) {
    const ChooserRequest r = ParseChooserArgs(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.picker, c.picker);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.owner, c.owner);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.mode, c.mode);
  }
}

TEST(ChooserArgs, BuiltLineReadsBackAndWritesTheOwnerInUpperCaseHex) {
  ChooserRequest request;
  request.kind = ChooserKind::M3u8Export;
  request.owner = 0x1a2b3c;
  // The space and the apostrophe must come through unquoted, because each argument is a string of
  // its own and no shell splits the line.
  request.out = "/run/user/0/zelvo-dialogs-0/zlv a'b";
  request.mode = "add";
  request.suggestedName = "列表 1";
  request.language = "zh-CN";
  request.parent = 4242;
  const std::vector<std::string> args = BuildChooserArgs(request);
  // Stops the test here if the list is too short, since the lines below index it up to 3.
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "--save-m3u8");
  EXPECT_EQ(args[1], "--owner=0x1A2B3C");
  EXPECT_EQ(args[2], "--out=/run/user/0/zelvo-dialogs-0/zlv a'b");
  EXPECT_EQ(args[3], "--mode=add");
  const ChooserRequest back = ParseChooserArgs(args);
  EXPECT_TRUE(back.picker);
  EXPECT_EQ(back.kind, request.kind);
  EXPECT_EQ(back.owner, request.owner);
  EXPECT_EQ(back.out, request.out);
  EXPECT_EQ(back.suggestedName, request.suggestedName);
  EXPECT_EQ(back.language, request.language);
  EXPECT_EQ(back.parent, 4242u);
  EXPECT_EQ(OwnerSwitchValue(0), "0x0");
  // The largest owner needs all 16 hex digits, which shows that the value is not cut to 32 bits.
  EXPECT_EQ(OwnerSwitchValue(0xFFFFFFFFFFFFFFFFull), "0xFFFFFFFFFFFFFFFF");
}

TEST(ChooserArgs, TheFolderAndBothSaveNamesReachTheChild) {
  for (const ChooserKind kind : {ChooserKind::M3u8Export, ChooserKind::LogArchive}) {
    ChooserRequest request;
    request.kind = kind;
    request.suggestedName = "Zelvo-logs 1.zip";
    request.folder = "/home/u/Musik 歌";
    const ChooserRequest back = ParseChooserArgs(BuildChooserArgs(request));
    EXPECT_EQ(back.kind, kind);
    EXPECT_EQ(back.suggestedName, request.suggestedName);
    EXPECT_EQ(back.folder, request.folder);
  }
  // A default request has no folder and no suggested name; their switches must then be left out
  // altogether, not sent with empty values.
  ChooserRequest none;
  for (const std::string& arg : BuildChooserArgs(none))
    EXPECT_FALSE(arg.starts_with("--folder") || arg.starts_with("--name")) << arg;
}

TEST(ChooserArgs, EachLanguageNamesItsGettextCatalogues) {
  // German, French, Japanese and English add the bare language as a second choice after the
  // regional one. The two Chinese variants get no such fallback, and an empty code gives an empty
  // list.
  const std::pair<const char*, const char*> cases[] = {
      {"de-DE", "de_DE:de"},
      {"fr-FR", "fr_FR:fr"},
      {"ja-JP", "ja_JP:ja"},
      {"en-US", "en_US:en"},
      {"zh-CN", "zh_CN"},
      {"zh-TW", "zh_TW"},
      {"", ""},
  };
  for (const auto& [code, languages] : cases) EXPECT_EQ(GettextLanguages(code), languages) << code;
}

// The chooser's GTK texts come from Debian's GTK catalogues: each of the program's languages but
// English has one, found through the language list the chooser sets, under C.UTF-8 (the locale
// the chooser falls back to when the user's is "C").
TEST(ChooserArgs, GtksCataloguesAreThereForEachLanguage) {
  // Passing nullptr only asks for the current locale. The answer is copied because a later
  // setlocale call may overwrite the string it points to.
  const std::string savedLocale = std::setlocale(LC_MESSAGES, nullptr);
  const char* saved = std::getenv("LANGUAGE");
  // Copied before setenv replaces the variable; afterwards the pointer serves only to tell an
  // unset variable from an empty one.
  const std::string savedLanguage = saved ? saved : "";
  constexpr const char* kEnglish = "Other Locations";
  for (const char* code : {"de-DE", "fr-FR", "ja-JP", "zh-CN", "zh-TW"}) {
    ::setenv("LANGUAGE", GettextLanguages(code).c_str(), 1);
    // gettext ignores LANGUAGE while the messages locale is "C", so a different locale has to be
    // in force before the lookup.
    ASSERT_NE(std::setlocale(LC_MESSAGES, "C.UTF-8"), nullptr);
    // dgettext hands back the text it was given when it finds no translation, so a result that
    // differs from the English proves that a catalogue was found.
    const std::string text = ::dgettext("gtk30", kEnglish);
    EXPECT_NE(text, kEnglish) << code << ": no GTK catalogue (the libgtk-3-common package)";
  }
  if (saved) {
    ::setenv("LANGUAGE", savedLanguage.c_str(), 1);
  } else {
    ::unsetenv("LANGUAGE");
  }
  std::setlocale(LC_MESSAGES, savedLocale.c_str());
}

// --help asks for the usage, which names every switch the child reads, with the lead and the
// placeholders in the interface language.
TEST(ChooserArgs, TheUsageNamesEverySwitchInTheInterfaceLanguage) {
  EXPECT_TRUE(ParseChooserArgs({"--help"}).help);
  EXPECT_TRUE(ParseChooserArgs({"--pick-folder", "-h"}).help);
  // Only the exact switch counts: a longer word that begins with --help does not ask for the
  // usage.
  EXPECT_FALSE(ParseChooserArgs({"--pick-folder", "--helpful"}).help);
  struct Case {
    const char* language;
    const char* lead;
    const char* path;
  };
  // The German lead is left empty, so for that language only the comparison with the localized
  // text applies; the placeholder PFAD shows that the switches' descriptions are translated too.
  const Case cases[] = {{"en-US", "usage:", "--folder=PATH"}, {"de-DE", "", "--folder=PFAD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    const std::string usage = ChooserUsage();
    EXPECT_TRUE(usage.starts_with(WideToUtf8(Localize("console.usage.lead")) + " zelvo-chooser "));
    if (*c.lead) {
      EXPECT_TRUE(usage.starts_with(c.lead)) << usage;
    }
    EXPECT_NE(usage.find(c.path), std::string::npos) << usage;
    for (const char* name :
         {"--pick-audio-files", "--pick-m3u", "--save-m3u8", "--pick-folder", "--pick-image",
          "--pick-skin-zip", "--save-log-zip", "--owner=0x", "--out=",
          "--mode=open|add|insert|library", "--name=", "--lang=", "--parent=", "--help"}) {
      EXPECT_NE(usage.find(name), std::string::npos) << name << "\n" << usage;
    }
    // Every switch the child takes is in it: a switch the parser knows reads back from it.
    for (const std::string& arg : BuildChooserArgs(ChooserRequest{})) {
      // Cuts the argument behind its equals sign, so "--owner=0x0" is looked up as "--owner=". A
      // switch without a value yields an empty string here, which any text contains; the kind
      // switches are checked by the list above.
      EXPECT_NE(usage.find(arg.substr(0, arg.find('=') + 1)), std::string::npos) << arg;
    }
  }
  SetUiLanguage("en-US");
}
