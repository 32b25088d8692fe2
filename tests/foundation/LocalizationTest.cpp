#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lib/text/Utf.h"
#include "support/CjkText.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

// A fake executable folder <tmp>/app/bin with locale files in <tmp>/app/bin/locales.
class LocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exeDir_ = tmp_.Path() / "app" / "bin";
    std::filesystem::create_directories(exeDir_);
    SetExecutableDir(Utf8ToWide(exeDir_.string()));
  }
  void TearDown() override { SetUiLanguage("zh-CN"); }

  void WriteLocale(const std::string& code, const std::string& json) {
    ztest::WriteFile(exeDir_ / "locales" / (code + ".json"), json);
  }

  ztest::TempDir tmp_;
  std::filesystem::path exeDir_;
};

TEST_F(LocalizationTest, ChosenLanguageFallsBackToEnglishThenSimplifiedChinese) {
  WriteLocale("zh-CN", R"({"k.zh": "中文", "k.en": "中文2", "k.fr": "中文3"})");
  WriteLocale("en-US", R"({"k.en": "English", "k.fr": "English2"})");
  WriteLocale("fr-FR", R"({"k.fr": "Français"})");

  SetUiLanguage("fr-FR");
  EXPECT_EQ(CurrentUiLanguageCode(), "fr-FR");
  EXPECT_EQ(std::u16string(Localize("k.zh")), u"中文");
  EXPECT_EQ(std::u16string(Localize("k.en")), u"English");
  EXPECT_EQ(std::u16string(Localize("k.fr")), u"Français");

  EXPECT_EQ(ActiveLanguageCode(), "fr-FR");

  // An unsupported code falls back to English.
  SetUiLanguage("fr-CA");
  EXPECT_EQ(CurrentUiLanguageCode(), "en-US");
  EXPECT_EQ(ActiveLanguageCode(), "en-US");
  EXPECT_EQ(std::u16string(Localize("k.fr")), u"English2");

  // Simplified Chinese itself keeps its own texts and takes English only where it has none.
  WriteLocale("en-US", R"({"k.en": "English", "k.only": "Only English"})");
  SetExecutableDir(Utf8ToWide(exeDir_.string()));
  SetUiLanguage("zh-CN");
  EXPECT_EQ(std::u16string(Localize("k.en")), u"中文2");
  EXPECT_EQ(std::u16string(Localize("k.only")), u"Only English");
}

TEST_F(LocalizationTest, MissingKeyShowsItselfAndIsConvertedOnce) {
  SetUiLanguage("de-DE");  // no files at all
  const char16_t* first = Localize("menu.nothing_here");
  EXPECT_EQ(std::u16string(first), u"menu.nothing_here");
  EXPECT_EQ(Localize("menu.nothing_here"), first);
  EXPECT_EQ(std::u16string(Localize(nullptr)), u"");
  EXPECT_EQ(std::u16string(Localize("")), u"");
}

TEST_F(LocalizationTest, LocaleFileIsFoundTwoOrThreeLevelsUp) {
  ztest::WriteFile(tmp_.Path() / "locales" / "ja-JP.json", R"({"k": "日本"})");
  EXPECT_EQ(FindLocaleFile("ja-JP"), Utf8ToWide(exeDir_.string()) + u"/../../locales/ja-JP.json");
  WriteLocale("ja-JP", R"({"k": "near"})");
  EXPECT_EQ(FindLocaleFile("ja-JP"), Utf8ToWide(exeDir_.string()) + u"/locales/ja-JP.json");
  EXPECT_EQ(FindLocaleFile("zh-TW"), u"");
}

TEST_F(LocalizationTest, LoadLocaleTablesLeavesActiveTableAlone) {
  WriteLocale("de-DE", R"({"k": "Deutsch"})");
  SetUiLanguage("zh-CN");
  LocaleTable other;
  std::string resolved;
  LoadLocaleTables("de-DE", resolved, other);
  EXPECT_EQ(resolved, "de-DE");
  EXPECT_EQ(other.at("k"), u"Deutsch");
  EXPECT_EQ(std::u16string(Localize("k")), u"k");
  EXPECT_EQ(CurrentUiLanguageCode(), "zh-CN");
}

// Failure texts are made on worker threads (the library's, tag readers, file writers) and the
// browse sort reads the language's code on a worker while the UI thread may switch the language:
// every lookup gives a whole text of one language or the other, and a text handed out before a
// switch still reads as it was.
TEST_F(LocalizationTest, LookupsOnAWorkerAreSafeAgainstLanguageSwitches) {
  WriteLocale("en-US", R"({"t.fail": "failed: {0}", "t.plain": "plain"})");
  WriteLocale("de-DE", R"({"t.fail": "Fehler: {0}", "t.plain": "schlicht"})");
  SetUiLanguage("en-US");
  const char16_t* handedOut = Localize("t.plain");
  const char16_t* missing = Localize("t.none");
  const std::string& codeHandedOut = CurrentUiLanguageCode();

  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> lookups{0};
  std::thread worker([&] {
    started.store(true);
    while (!done.load()) {
      const std::string utf8 = LocalizeUtf8("t.fail", {"a.flac"});
      const std::u16string wide = LocalizeFormat1("t.fail", u"b.flac");
      const std::u16string plain = Localize("t.plain");
      const std::u16string none = Localize("t.none");
      const std::string code = CurrentUiLanguageCode();
      const bool ok = (code == "en-US" || code == "de-DE") &&
                      (utf8 == "failed: a.flac" || utf8 == "Fehler: a.flac") &&
                      (wide == u"failed: b.flac" || wide == u"Fehler: b.flac") &&
                      (plain == u"plain" || plain == u"schlicht") && none == u"t.none";
      if (!ok) wrong.fetch_add(1);
      lookups.fetch_add(1);
    }
  });
  while (!started.load()) std::this_thread::yield();
  constexpr int kSwitches = 1000;
  for (int i = 0; i < kSwitches; ++i) SetUiLanguage(i % 2 == 0 ? "de-DE" : "en-US");
  done.store(true);
  worker.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(CurrentUiLanguageCode(), "en-US");
  EXPECT_EQ(std::u16string(Localize("t.plain")), u"plain");
  EXPECT_EQ(std::u16string(handedOut), u"plain");
  EXPECT_EQ(std::u16string(missing), u"t.none");
  EXPECT_EQ(codeHandedOut, "en-US");
}

TEST(LocaleSystemLanguage, LocaleNamesMapToSupportedCodes) {
  struct Case {
    const char* name;
    const char* code;
  };
  const Case kCases[] = {
      {"zh-HK", "zh-TW"},      {"zh_TW", "zh-TW"}, {"zh-MO", "zh-TW"}, {"zh-Hant", "zh-TW"},
      {"zh-Hans-SG", "zh-CN"}, {"zh_CN", "zh-CN"}, {"ZH", "zh-CN"},    {"pt-BR", "en-US"},
      {"fr-CA", "fr-FR"},      {"de-AT", "de-DE"}, {"ja", "ja-JP"},    {"C", "en-US"},
      {"", "en-US"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ResolveSystemLanguageFromName(c.name), c.code) << c.name;
}

TEST(LocaleSystemLanguage, UserLocaleComesFromFirstNonEmptyVariable) {
  {
    ztest::ScopedEnv all("LC_ALL", "");
    ztest::ScopedEnv messages("LC_MESSAGES", "zh_HK.UTF-8@stroke");
    ztest::ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(ResolveSystemLanguage(), "zh-TW");
  }
  {
    ztest::ScopedEnv all(("LC_ALL"), nullptr);
    ztest::ScopedEnv messages("LC_MESSAGES", nullptr);
    ztest::ScopedEnv lang("LANG", "fr_FR.ISO-8859-1");
    EXPECT_EQ(ResolveSystemLanguage(), "fr-FR");
  }
  {
    ztest::ScopedEnv all(("LC_ALL"), nullptr);
    ztest::ScopedEnv messages("LC_MESSAGES", nullptr);
    ztest::ScopedEnv lang("LANG", nullptr);
    EXPECT_EQ(ResolveSystemLanguage(), "en-US");
  }
}

TEST(LocaleJson, BomCrlfAndTrailingCommaLoadCompletely) {
  LocaleTable t;
  EXPECT_TRUE(
      ParseLocaleJson("\xEF\xBB\xBF\r\n{\r\n  \"a\": \"1\",\r\n  \"b\": \"2\",\r\n}\r\n", t));
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.at("b"), u"2");
}

TEST(LocaleJson, ParseFaultsKeepEarlierPairs) {
  struct Case {
    const char* text;
    bool ok;
    size_t pairs;
  };
  const Case kCases[] = {
      {"", false, 0},
      {"[]", false, 0},
      {R"({"a": "1", "n": 5, "c": "3"})", false, 1},
      {R"({"a": "1" "b": "2"})", false, 1},
      {R"({"a": "1", "b": "unterminated)", false, 1},
      {R"({})", true, 0},
      {R"({"a": "1", "a": "2"} trailing junk)", true, 1},
  };
  for (const auto& c : kCases) {
    LocaleTable t;
    EXPECT_EQ(ParseLocaleJson(c.text, t), c.ok) << c.text;
    EXPECT_EQ(t.size(), c.pairs) << c.text;
  }
  LocaleTable dup;
  ParseLocaleJson(R"({"a": "1", "a": "2"})", dup);
  EXPECT_EQ(dup.at("a"), u"2");
}

TEST(LocaleJson, EscapesDecode) {
  struct Case {
    const char* value;
    std::u16string text;
  };
  const Case kCases[] = {
      {R"(\ud83c\udfb5)", u"\U0001F3B5"},
      {R"(\u4E2D\U6587)", u"中文"},
      {R"(\u12G)", u"\\u12G"},
      {R"(\u123)", u"\\u123"},
      {R"(a\"b\\c\/d)", u"a\"b\\c/d"},
      {R"(l\nm\rn\to)", u"l\nm\rn\to"},
      {R"(\b\x)", u"bx"},
      {R"(\u00e9)", u"é"},
      {R"(\ud83cX)", u"\uFFFDX"},
  };
  for (const auto& c : kCases) {
    LocaleTable t;
    const std::string json = std::string("{\"k\": \"") + c.value + "\"}";
    ASSERT_TRUE(ParseLocaleJson(json, t)) << c.value;
    EXPECT_EQ(t.at("k"), c.text) << c.value;
  }
  LocaleTable keys;
  ASSERT_TRUE(ParseLocaleJson(R"({"k\u002ex": "v"})", keys));
  EXPECT_EQ(keys.count("k.x"), 1u);
}

TEST_F(LocalizationTest, FormatReplacesEveryPlaceholderAndTerminates) {
  WriteLocale("zh-CN", R"({"f.two": "{0}-{1}-{0}", "f.one": "<{0}>"})");
  SetUiLanguage("zh-CN");
  EXPECT_EQ(LocalizeFormat2("f.two", u"a", u"b"), u"a-b-a");
  EXPECT_EQ(LocalizeFormat1("f.two", u"a"), u"a-{1}-a");
  // An argument holding its own placeholder is inserted once, not expanded again.
  EXPECT_EQ(LocalizeFormat1("f.one", u"x{0}y"), u"<x{0}y>");
  EXPECT_EQ(LocalizeFormat2("f.one", u"{0}{0}", u"z"), u"<{0}{0}>");
  // A placeholder brought in by an argument is never filled: a track named "song {1}.flac"
  // stays its name.
  EXPECT_EQ(LocalizeFormat2("f.one", u"{1}", u"z"), u"<{1}>");
  EXPECT_EQ(LocalizeFormat2("f.two", u"song {1}.flac", u"2928890.lrc"),
            u"song {1}.flac-2928890.lrc-song {1}.flac");
  // Braces that are no placeholder with an argument stay as written.
  EXPECT_EQ(FillPlaceholders(u"{}{x}{2}{0", {u"a"}), u"{}{x}{2}{0");
  EXPECT_EQ(FillPlaceholders(u"{{0}}", {u"a"}), u"{a}");
  // Words made of outside text never carry the failure channel's marks.
  EXPECT_EQ(FillPlaceholders(u"{0}", {u"\x1e"
                                      u"f.one\x1f"
                                      u"x\x1d"}),
            u"\xFFFD"
            u"f.one\xFFFDx\xFFFD");
  // Outside text holding marks that override, embed or isolate a direction is isolated, its
  // marks balanced and stray closers left out: it reorders neither the words after it nor the
  // message's own.
  const std::pair<std::u16string, std::u16string> kBidi[] = {
      {u"song\u202Ecalf.mp3", u"<\u2068song\u202Ecalf.mp3\u202C\u2069>"},
      {u"a\u2067b", u"<\u2068a\u2067b\u2069\u2069>"},
      {u"a\u202C\u2069b", u"<\u2068ab\u2069>"},
      {u"\u202Bx\u202C", u"<\u2068\u202Bx\u202C\u2069>"},
      {u"plain \u05E9\u05DC\u05D5\u05DD", u"<plain \u05E9\u05DC\u05D5\u05DD>"},
  };
  for (const auto& [arg, shown] : kBidi) EXPECT_EQ(LocalizeFormat1("f.one", arg), shown);
  // A key without a text is no template: it is shown with its arguments after it.
  EXPECT_EQ(LocalizeFormat("f.missing {0}", {u"q"}), u"f.missing {0}: q");
  EXPECT_EQ(LocalizeFormat("f.missing", {u"q", u"r"}), u"f.missing: q, r");
  EXPECT_EQ(LocalizeRipPartial(2, 3, u"", u"/music"), u"msg.rip_partial: 2, 3, , /music");
}

TEST(LocaleChoices, SystemFirstThenSixLanguages) {
  const auto choices = GetUiLanguageChoices();
  ASSERT_EQ(choices.size(), 7u);
  EXPECT_EQ(choices[0].first, "system");
  EXPECT_EQ(choices[0].second, Localize("dlg.settings.language_system"));
  for (size_t i = 1; i < choices.size(); ++i) EXPECT_TRUE(IsSupportedUiLanguage(choices[i].first));
  EXPECT_FALSE(IsSupportedUiLanguage("zh-cn"));
}

}  // namespace

namespace {

// The shipped locale files: every one parses completely and holds the same keys as zh-CN.json.
TEST(ShippedLocales, AllSixParseAndShareOneKeySet) {
  const char* sourceDir = std::getenv("ZELVO_SOURCE_DIR");
  const std::filesystem::path root =
      sourceDir ? std::filesystem::path(sourceDir)
                : std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "..";
  const std::filesystem::path folder = root / "data" / "locales";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "source tree not found";
  LocaleTable reference;
  ASSERT_TRUE(ParseLocaleJson(ztest::ReadFile(folder / "zh-CN.json"), reference));
  ASSERT_FALSE(reference.empty());
  for (const auto& [code, name] : GetUiLanguageChoices()) {
    if (code == "system") continue;
    LocaleTable table;
    ASSERT_TRUE(ParseLocaleJson(ztest::ReadFile(folder / (code + ".json")), table)) << code;
    EXPECT_EQ(table.size(), reference.size()) << code;
    for (const auto& [key, text] : reference) {
      ASSERT_EQ(table.count(key), 1u) << code << " lacks " << key;
      EXPECT_FALSE(table.at(key).empty()) << code << " " << key;
    }
    for (const char16_t* placeholder : {u"{0}", u"{1}", u"{2}", u"{3}"}) {
      EXPECT_NE(table.at("msg.rip_partial").find(placeholder), std::u16string::npos) << code;
    }
  }
}

// Every text the code asks for by a literal key, and every failure it makes with one, is in the
// shipped locales (which share one key set), so no message box or menu shows a bare key.
TEST(ShippedLocales, EveryKeyTheCodeAsksForIsThere) {
  const char* sourceDir = std::getenv("ZELVO_SOURCE_DIR");
  if (!sourceDir) GTEST_SKIP() << "source tree not given";
  const std::filesystem::path root(sourceDir);
  LocaleTable table;
  ASSERT_TRUE(ParseLocaleJson(ztest::ReadFile(root / "data" / "locales" / "en-US.json"), table));
  const std::regex call(
      R"re(\b(?:Localize(?:Format[12]?|Utf8|Terminal)?|MakeFailure)\("([a-z_]+\.[a-z0-9_.]+)")re");
  std::set<std::string> missing;
  size_t asked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = ztest::ReadFile(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      ++asked;
      if (!table.count((*it)[1].str())) missing.insert((*it)[1].str());
    }
  }
  EXPECT_GT(asked, 100u);
  for (const std::string& key : missing) ADD_FAILURE() << "no text for " << key;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The quote at text[quote] opens a raw string: R, with an encoding prefix or none, as a token.
bool OpensRawString(const std::string& text, size_t quote) {
  if (quote == 0 || text[quote - 1] != 'R') return false;
  const size_t r = quote - 1;
  for (const std::string_view prefix : {"u8", "u", "U", "L", ""}) {
    if (r < prefix.size() || text.compare(r - prefix.size(), prefix.size(), prefix) != 0) continue;
    const size_t start = r - prefix.size();
    if (start == 0 || !IsWordChar(text[start - 1])) return true;
  }
  return false;
}

// The string literals of a C++ source text as written between their quotes (escapes kept, raw
// strings included); comments and character literals are passed over.
std::vector<std::string> StringLiterals(const std::string& text) {
  std::vector<std::string> found;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else if (c == '\'') {
      // A character literal ends on its line; a digit separator (1'000) has no end there.
      size_t end = i + 1;
      while (end < text.size() && text[end] != '\'' && text[end] != '\n')
        end += text[end] == '\\' ? 2 : 1;
      i = end < text.size() && text[end] == '\'' ? end + 1 : i + 1;
    } else if (c == '"' && OpensRawString(text, i)) {
      const size_t open = text.find('(', i);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
      const size_t end = text.find(close, open);
      found.push_back(text.substr(open + 1, end - open - 1));
      i = end == std::string::npos ? end : end + close.size();
    } else if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      found.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      ++i;
    }
  }
  return found;
}

TEST(SourceLiterals, ScannerFindsStringsAndPassesOverCommentsAndCharacters) {
  const std::string source =
      "a = \"x\\\"y\"; // \"not\"\n/* \"nor\" */ c = '\"'; n = 1'000;\n"
      "r = u8R\"d(q\"u)d\"; s = R\"(p)\"; t = LR\"(w)\";";
  const std::vector<std::string> want = {"x\\\"y", "q\"u", "p", "w"};
  EXPECT_EQ(StringLiterals(source), want);
}

// No text the user reads is written into the code in one language: a string literal in src/
// that holds CJK characters is a value a stored file format or a peer relies on, a data table
// (names matched in tags, file names, script detection), or a text listed as not yet moved into
// the locale files, each named in tests/data/cjk-literals.txt; a new one fails here and belongs
// in data/locales with a key.
TEST(ShippedLocales, NoUnlistedCjkTextInTheCode) {
  const std::filesystem::path root = ztest::SourceDirectory();
  std::set<std::string> allowed;
  {
    const std::string list = ztest::ReadFile(root / "tests" / "data" / "cjk-literals.txt");
    ASSERT_FALSE(list.empty());
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find('\n', start);
      if (end == std::string::npos) end = list.size();
      const std::string line = list.substr(start, end - start);
      if (!line.empty() && line[0] != '#') allowed.insert(line);
      start = end + 1;
    }
  }
  size_t listed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string path = entry.path().lexically_relative(root).generic_string();
    for (const std::string& literal : StringLiterals(ztest::ReadFile(entry.path()))) {
      if (!ztest::HasCjk(literal)) continue;
      if (allowed.count(path + "\t" + literal)) {
        ++listed;
      } else {
        ADD_FAILURE() << path << ": \"" << literal << "\" is a text for the user in one language; "
                      << "look it up by a key of data/locales";
      }
    }
  }
  EXPECT_GT(listed, 0u);
}

}  // namespace

namespace {

TEST_F(LocalizationTest, CountsOfOneTakeTheirOwnFormWhereTheLanguageHasOne) {
  WriteLocale("en-US",
              R"({"format.plural_one": "1", "n.files": "{0} files", "n.files.one": "{0} file",
                          "n.plain": "{0} x"})");
  WriteLocale("fr-FR", R"({"format.plural_one": "0 1", "n.files": "{0} fichiers",
                          "n.files.one": "{0} fichier"})");
  WriteLocale("zh-CN", R"({"format.plural_one": "none", "n.files": "{0} 个文件",
                          "n.files.one": "{0} 个文件"})");
  struct Case {
    const char* language;
    uint64_t count;
    const char* key;
  };
  const Case cases[] = {
      {"en-US", 0, "n.files"},  {"en-US", 1, "n.files.one"}, {"en-US", 2, "n.files"},
      {"en-US", 11, "n.files"}, {"fr-FR", 0, "n.files.one"}, {"fr-FR", 1, "n.files.one"},
      {"fr-FR", 2, "n.files"},  {"zh-CN", 1, "n.files"},     {"en-US", 1, "n.plain"},
  };
  for (const Case& c : cases) {
    SetUiLanguage(c.language);
    const std::string key = c.key == std::string("n.plain") ? "n.plain" : "n.files";
    EXPECT_EQ(CountKey(key, c.count), c.key) << c.language << " " << c.count;
  }
}

// The small words a user reads, in the shipped locale files: each in its own language, with the
// language's own decimal comma and singular, and the separators the Chinese texts were missing.
TEST(ShippedLocales, SmallWordsReadRightInEachLanguage) {
  const char* sourceDir = std::getenv("ZELVO_SOURCE_DIR");
  const std::filesystem::path root =
      sourceDir ? std::filesystem::path(sourceDir)
                : std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "..";
  if (!std::filesystem::exists(root / "data" / "locales")) GTEST_SKIP() << "source tree not found";
  const std::u16string exeDir = ExecutableDir();
  SetExecutableDir(Utf8ToWide((root / "data").string()));
  struct Case {
    const char* language;
    const char* decimal;      // 0.69 as the language writes it
    const char* oneSkipped;   // one file skipped for being small
    const char* twoSkipped;   // two of them
    const char* noDisc;       // no audio disc in any drive
    const char* nullDevice;   // the silent null device
    const char* systemError;  // a drive that cannot be opened, with system error 23
  };
  const Case cases[] = {
      {"en-US", "0.69", "1 file skipped: smaller than 4 KB", "2 files skipped: smaller than 4 KB",
       "There is no audio disc in any drive", "Null device (silent)",
       "Cannot open the CD drive: system error 23"},
      {"de-DE", "0,69", "1 Datei übersprungen: kleiner als 4 KB",
       "2 Dateien übersprungen: kleiner als 4 KB", "In keinem Laufwerk liegt eine Audio-CD",
       "Nullgerät (stumm)", "Das CD-Laufwerk kann nicht geöffnet werden: Systemfehler 23"},
      {"fr-FR", "0,69", "1 fichier ignoré : moins de 4 Ko", "2 fichiers ignorés : moins de 4 Ko",
       "Aucun lecteur ne contient de disque audio", "Périphérique nul (silencieux)",
       "Impossible d’ouvrir le lecteur de CD : erreur système 23"},
      {"zh-CN", "0.69", "已跳过 1 个文件：小于 4 KB", "已跳过 2 个文件：小于 4 KB",
       "所有光驱中都没有音频光盘", "空设备（无声）", "无法打开光驱: 系统错误 23"},
      {"zh-TW", "0.69", "已略過 1 個檔案：小於 4 KB", "已略過 2 個檔案：小於 4 KB",
       "所有光碟機中都沒有音訊光碟", "空裝置（無聲）", "無法開啟光碟機: 系統錯誤 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    EXPECT_EQ(LocalizeDecimal(0.6912, 2), c.decimal);
    const auto skipped = [](uint64_t n) {
      return LocalizeUtf8(CountKey("library.scan_skipped_small", n).c_str(),
                          {std::to_string(n), "4"});
    };
    EXPECT_EQ(skipped(1), c.oneSkipped);
    EXPECT_EQ(skipped(2), c.twoSkipped);
    EXPECT_EQ(LocalizeUtf8("console.no_audio_disc"), c.noDisc);
    EXPECT_EQ(LocalizeUtf8("menu.audio_null_device"), c.nullDevice);
    const std::string drive =
        LocalizeUtf8("error.cd.open_drive_code", {LocalizeUtf8("error.cd.system_error", {"23"})});
    EXPECT_EQ(drive, c.systemError);
  }
  // Counts printed by the console's watch and the tag editor's batch take the singular where the
  // language says one (French for 0 too).
  struct CountCase {
    const char* language;
    const char* key;
    uint64_t count;
    const char* text;
  };
  const CountCase counts[] = {
      {"en-US", "console.track_count", 1, "1 track"},
      {"en-US", "console.track_count", 2, "2 tracks"},
      {"fr-FR", "console.track_count", 0, "0 piste"},
      {"fr-FR", "dlg.id3.batch_files", 1, "1 fichier sélectionné"},
      {"fr-FR", "dlg.id3.batch_files", 3, "3 fichiers sélectionnés"},
      {"de-DE", "dlg.id3.batch_files", 1, "1 Datei ausgewählt"},
  };
  for (const CountCase& c : counts) {
    SetUiLanguage(c.language);
    EXPECT_EQ(LocalizeUtf8(CountKey(c.key, c.count).c_str(), {std::to_string(c.count)}), c.text)
        << c.language << " " << c.key << " " << c.count;
  }
  SetExecutableDir(exeDir);
  SetUiLanguage("zh-CN");
}

}  // namespace

namespace {

// Every text about a count has the forms its language needs: a language that names the counts it
// treats as one ("format.plural_one" other than "none") has its own ".one" text beside each such
// key (else the English one would be shown), and the code reaches each such key through CountKey.
TEST(ShippedLocales, EveryCountTextHasTheFormsOfItsLanguage) {
  const std::filesystem::path root = ztest::SourceDirectory();
  const std::filesystem::path folder = root / "data" / "locales";
  LocaleTable english;
  ASSERT_TRUE(ParseLocaleJson(ztest::ReadFile(folder / "en-US.json"), english));
  std::set<std::string> countKeys;
  for (const auto& [key, text] : english) {
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".one") == 0)
      countKeys.insert(key.substr(0, key.size() - 4));
  }
  ASSERT_GE(countKeys.size(), 30u);
  for (const auto& [code, name] : GetUiLanguageChoices()) {
    if (code == "system") continue;
    LocaleTable table;
    ASSERT_TRUE(ParseLocaleJson(ztest::ReadFile(folder / (code + ".json")), table)) << code;
    ASSERT_EQ(table.count("format.plural_one"), 1u) << code;
    if (table.at("format.plural_one") == u"none") continue;
    for (const std::string& key : countKeys) {
      ASSERT_EQ(table.count(key), 1u) << code << " lacks " << key;
      ASSERT_EQ(table.count(key + ".one"), 1u) << code << " lacks " << key << ".one";
      // The form of one says the same thing: the same placeholders.
      for (const char16_t* p : {u"{0}", u"{1}", u"{2}", u"{3}"}) {
        EXPECT_EQ(table.at(key).find(p) == std::u16string::npos,
                  table.at(key + ".one").find(p) == std::u16string::npos)
            << code << " " << key << " " << WideToUtf8(p);
      }
    }
  }
  // A count key handed straight to a text lookup would never take its form of one, and a key
  // handed to CountKey without a form of one would never take it either.
  const std::regex direct(R"re((Localize(?!Count)\w*|Text|format)\(\s*"([a-z0-9_.]+)")re");
  const std::regex counted(R"re((CountKey|LocalizeCountUtf8)\(\s*"([a-z0-9_.]+)")re");
  size_t calls = 0;
  size_t countCalls = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string source = ztest::ReadFile(entry.path());
    for (std::sregex_iterator m(source.begin(), source.end(), direct), end; m != end; ++m) {
      ++calls;
      EXPECT_EQ(countKeys.count((*m)[2].str()), 0u)
          << entry.path().filename() << ": " << (*m)[0].str() << " bypasses CountKey";
    }
    for (std::sregex_iterator m(source.begin(), source.end(), counted), end; m != end; ++m) {
      ++countCalls;
      EXPECT_EQ(countKeys.count((*m)[2].str()), 1u)
          << entry.path().filename() << ": " << (*m)[0].str() << " has no form of one";
    }
  }
  EXPECT_GT(calls, 100u);
  EXPECT_GT(countCalls, 10u);
}

// Lines said with counts of 0, 1 and 2 in the shipped English, German and French.
TEST(ShippedLocales, CountedLinesTakeTheFormOfTheirCount) {
  const std::filesystem::path root = ztest::SourceDirectory();
  const std::u16string exeDir = ExecutableDir();
  SetExecutableDir(Utf8ToWide((root / "data").string()));
  struct Case {
    const char* language;
    const char* key;
    const char* zero;
    const char* one;
    const char* two;
  };
  const Case cases[] = {
      {"en-US", "console.track_count", "0 tracks", "1 track", "2 tracks"},
      {"de-DE", "console.track_count", "0 Titel", "1 Titel", "2 Titel"},
      {"fr-FR", "console.track_count", "0 piste", "1 piste", "2 pistes"},
      {"en-US", "msg.import_scanning", "0 audio files found…", "1 audio file found…",
       "2 audio files found…"},
      {"de-DE", "msg.import_scanning", "0 Audiodateien gefunden…", "1 Audiodatei gefunden…",
       "2 Audiodateien gefunden…"},
      {"fr-FR", "msg.import_scanning", "0 fichier audio trouvé…", "1 fichier audio trouvé…",
       "2 fichiers audio trouvés…"},
      {"en-US", "console.rg_cached", "ReplayGain values of 0 untagged files cached",
       "ReplayGain values of 1 untagged file cached",
       "ReplayGain values of 2 untagged files cached"},
      {"de-DE", "dlg.id3.batch_cancelled", "Abgebrochen; 0 Dateien wurden gespeichert.",
       "Abgebrochen; 1 Datei wurde gespeichert.", "Abgebrochen; 2 Dateien wurden gespeichert."},
      {"fr-FR", "dlg.id3.batch_cancelled", "Annulé ; 0 fichier a été enregistré.",
       "Annulé ; 1 fichier a été enregistré.", "Annulé ; 2 fichiers ont été enregistrés."},
      {"en-US", "msg.import_adding", "Adding 0 of 0 files…", "Adding 1 of 1 file…",
       "Adding 2 of 2 files…"},
      {"fr-FR", "msg.import_adding", "Ajout de 0 fichier sur 0…", "Ajout de 1 fichier sur 1…",
       "Ajout de 2 fichiers sur 2…"},
      {"en-US", "console.more_unplayable", "0 more tracks cannot be played",
       "1 more track cannot be played", "2 more tracks cannot be played"},
      {"de-DE", "console.more_unplayable", "0 weitere Titel können nicht abgespielt werden",
       "1 weiterer Titel kann nicht abgespielt werden",
       "2 weitere Titel können nicht abgespielt werden"},
      {"fr-FR", "console.more_unplayable", "0 autre piste ne peut pas être lue",
       "1 autre piste ne peut pas être lue", "2 autres pistes ne peuvent pas être lues"},
  };
  for (const Case& c : cases) {
    SetUiLanguage(c.language);
    const char* want[] = {c.zero, c.one, c.two};
    for (uint64_t n = 0; n < 3; ++n) {
      const std::string count = std::to_string(n);
      EXPECT_EQ(LocalizeUtf8(CountKey(c.key, n).c_str(), {count, count}), want[n])
          << c.language << " " << c.key << " " << n;
    }
  }
  // Lines made of several counts take each count's own form.
  struct Total {
    const char* language;
    uint64_t files, tracks, skipped;
    const char* text;
  };
  const Total totals[] = {
      {"en-US", 1, 0, 1, "1 audio file: 0 tracks, 1 skipped"},
      {"en-US", 2, 1, 1, "2 audio files: 1 track, 1 skipped"},
      {"de-DE", 1, 1, 0, "1 Audiodatei: 1 Titel, 0 übersprungen"},
      {"fr-FR", 1, 0, 1, "1 fichier audio : 0 piste, 1 ignoré"},
      {"fr-FR", 2, 2, 0, "2 fichiers audio : 2 pistes, 0 ignoré"},
  };
  for (const Total& t : totals) {
    SetUiLanguage(t.language);
    EXPECT_EQ(LocalizeUtf8("console.scan_files_total",
                           {LocalizeCountUtf8("console.audio_files", t.files),
                            LocalizeCountUtf8("console.track_count", t.tracks),
                            LocalizeCountUtf8("console.skipped_count", t.skipped)}),
              t.text);
  }
  SetUiLanguage("en-US");
  EXPECT_EQ(WideToUtf8(LocalizeRipPartial(0, 1, u"e", u"/m")),
            "Ripped 0 of 1 track.\ne\nOutput folder: /m");
  SetUiLanguage("fr-FR");
  EXPECT_EQ(WideToUtf8(LocalizeRipPartial(1, 3, u"e", u"/m")),
            "Pistes extraites : 1 sur 3.\ne\nDossier de sortie : /m");
  SetExecutableDir(exeDir);
  SetUiLanguage("zh-CN");
}

// A count is written as its language writes numbers, in every text that says one.
TEST(ShippedLocales, CountsAreGroupedAsTheLanguageWritesNumbers) {
  const std::filesystem::path root = ztest::SourceDirectory();
  const std::u16string exeDir = ExecutableDir();
  SetExecutableDir(Utf8ToWide((root / "data").string()));
  struct Case {
    const char* language;
    const char* million;  // 1234567
    const char* line;     // console.more_unplayable of 999979
  };
  const Case cases[] = {
      {"en-US", "1,234,567", "999,979 more tracks cannot be played"},
      {"de-DE", "1.234.567", "999.979 weitere Titel können nicht abgespielt werden"},
      {"fr-FR", "1\u202F234\u202F567", "999\u202F979 autres pistes ne peuvent pas être lues"},
      {"ja-JP", "1,234,567", nullptr},
      {"zh-CN", "1,234,567", nullptr},
      {"zh-TW", "1,234,567", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    EXPECT_EQ(LocalizeNumber(1234567), c.million);
    EXPECT_EQ(LocalizeNumber(999), "999");
    EXPECT_EQ(LocalizeNumber(0), "0");
    EXPECT_EQ(WideToUtf8(LocalizeNumberWide(1234567)), c.million);
    // The count's form is chosen by the count, its digits are grouped.
    const std::string line =
        LocalizeUtf8(CountKey("console.more_unplayable", 999979).c_str(), {LocalizeNumber(999979)});
    if (c.line) {
      EXPECT_EQ(line, c.line);
    }
    EXPECT_EQ(line.find("999979"), std::string::npos) << line;
    EXPECT_NE(LocalizeCountUtf8("console.track_count", 1234567).find(c.million), std::string::npos);
  }
  SetUiLanguage("en-US");
  EXPECT_EQ(WideToUtf8(LocalizeRipPartial(1000, 1200, u"e", u"/m")),
            "Ripped 1,000 of 1,200 tracks.\ne\nOutput folder: /m");
  EXPECT_EQ(WideToUtf8(GroupDigits(18446744073709551615ull, u"'")), "18'446'744'073'709'551'615");
  EXPECT_EQ(WideToUtf8(GroupDigits(1234, u"")), "1234");
  SetExecutableDir(exeDir);
  SetUiLanguage("zh-CN");
}

// Words for a terminal: the arguments (outside text) come escaped, whole past a NUL; the key's
// own line breaks stay.
TEST(ShippedLocales, TerminalWordsEscapeTheirArguments) {
  const std::filesystem::path root = ztest::SourceDirectory();
  const std::u16string exeDir = ExecutableDir();
  SetExecutableDir(Utf8ToWide((root / "data").string()));
  SetUiLanguage("en-US");
  const std::string script(std::string("bad \x1B[2J\0after\x1B]0;t\x07", 20));
  EXPECT_EQ(LocalizeTerminal("console.lua_failed", {script}),
            LocalizeUtf8("console.lua_failed", {"bad \\x1B[2J\\x00after\\x1B]0;t\\x07"}));
  EXPECT_EQ(LocalizeTerminal("console.rg_track", {"a\nb", "+1.00", "0.5"}),
            LocalizeUtf8("console.rg_track", {"a\\nb", "+1.00", "0.5"}));
  SetExecutableDir(exeDir);
  SetUiLanguage("zh-CN");
}

}  // namespace
