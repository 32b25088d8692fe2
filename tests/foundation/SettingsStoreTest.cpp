/*
 * Checks how settings move between an AppSettings record, its JSON text and the file on disk.
 * Tests of the text alone go through ParseText and BuildText; tests of the file run Load and Save
 * in a temporary folder, with injected file-system errors where one step has to fail. A Load that
 * meets a bad file leaves a note, which the tests take from DataFile by folder and not from the
 * store, so a test that reuses a folder has to take old notes first. Records are mostly preset to
 * values other than the defaults, so that a field left untouched shows up as a failure.
 */
#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DataFile.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace {

// Compared byte for byte with what Save writes for a default record, so key order, indentation, an
// empty array spread over two lines and the final newline all count. A new setting or a changed
// default has to be entered here too.
constexpr char kDefaultsGolden[] =
    "{\n"
    "  \"version\": 1,\n"
    "  \"rememberPosition\": true,\n"
    "  \"resumeOnStartup\": true,\n"
    "  \"rememberWasapiExclusive\": false,\n"
    "  \"minimizeToTray\": false,\n"
    "  \"windowSnap\": true,\n"
    "  \"networkLyrics\": true,\n"
    "  \"networkCover\": true,\n"
    "  \"networkLyricsConsentAsked\": false,\n"
    "  \"networkCoverConsentAsked\": false,\n"
    "  \"coverDiskCacheFormat\": 0,\n"
    "  \"networkCdMeta\": true,\n"
    "  \"networkCdMetaConsentAsked\": false,\n"
    "  \"id3RenameCdTrack\": false,\n"
    "  \"id3WriteV1\": true,\n"
    "  \"playlistResetDockSide\": 0,\n"
    "  \"playlistLibraryCoverSize\": 0,\n"
    "  \"uiLanguage\": \"system\",\n"
    "  \"dsdPcmSampleRate\": 0,\n"
    "  \"dsdPcmAutoDeviceRates\": [\n"
    "  ],\n"
    "  \"dsdBitPerfectMode\": 1,\n"
    "  \"dsdPreferDop\": true,\n"
    "  \"crossfadeEnabled\": true,\n"
    "  \"gaplessEnabled\": false,\n"
    "  \"replayGainEnabled\": false,\n"
    "  \"replayGainSourceMode\": 0,\n"
    "  \"seekCrossfadeMs\": 300,\n"
    "  \"dsdNativeSwitchSettleMs\": 1000,\n"
    "  \"dsdToPcmSwitchSettleMs\": 500,\n"
    "  \"recentOpenUrls\": [\n"
    "  ],\n"
    "  \"webServices\": {\n"
    "    \"musicStore\": \"https://itunes.apple.com\",\n"
    "    \"musicBrainz\": \"https://musicbrainz.org\",\n"
    "    \"cddb\": \"https://gnudb.gnudb.org\",\n"
    "    \"lyricsDatabase\": \"https://lrclib.net\",\n"
    "    \"lyricsMusicSite\": \"https://music.163.com\",\n"
    "    \"lyricsSearch\": \"https://lyrics.kugou.com\",\n"
    "    \"lyricsFreeApi\": \"https://api.lyrics.ovh\",\n"
    "    \"contactUrl\": \"\",\n"
    "    \"skinCatalog\": \"https://skins.zelvo.app/\"\n"
    "  },\n"
    "  \"skinFontSchemes\": [\n"
    "  ]\n"
    "}\n";

// Goes through the narrow path string and takes it as UTF-8, since the store wants its path as
// UTF-16.
std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

TEST(SettingsStore, MissingFileGivesDefaultsAndSaveWritesGoldenText) {
  ztest::TempDir tmp;
  // Neither "nested" nor "dir" exists yet, so Save has to create the folders itself.
  SettingsStore store(W(tmp / "nested" / "dir" / "settings.json"));
  AppSettings s;
  // Set away from the default to show that Load resets the record even when there is no file; a
  // missing file still counts as a successful Load.
  s.minimizeToTray = true;
  EXPECT_TRUE(store.Load(s));
  EXPECT_FALSE(s.minimizeToTray);
  ASSERT_TRUE(store.Save(s)) << store.LastError();
  EXPECT_EQ(ztest::ReadFile(tmp / "nested" / "dir" / "settings.json"), kDefaultsGolden);
  // The text is written to the .tmp name first and then renamed, so nothing may be left under that
  // name after a good save.
  EXPECT_FALSE(std::filesystem::exists(tmp / "nested" / "dir" / "settings.json.tmp"));
}

TEST(SettingsStore, DefaultPathIsInDataDirectory) {
  SettingsStore store;
  AppSettings s;
  // The result is not checked, because it depends on what the data directory holds on the machine
  // running the test.
  store.Load(s);
  EXPECT_TRUE(store.Path().ends_with(u"/settings.json"));
}

TEST(SettingsStore, ReadRules) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const AppSettings&)> check;
  };
  // Starts with an empty string and ends with a comma after the last entry. The empty one does not
  // count towards the 32 kept, so the result runs from /0 to /31 and /32 to /39 are dropped.
  std::string fortyUrls = "{\"recentOpenUrls\": [\"\", ";
  for (int i = 0; i < 40; ++i) fortyUrls += "\"http://h/" + std::to_string(i) + "\",";
  fortyUrls += "]}";
  const Case kCases[] = {
      {"mode 2 means native", R"({"dsdBitPerfectMode": 2})",
       [](const AppSettings& s) {
         // A stored 2 is read as 3. The mode also decides dsdPreferDop: 3 gives true, and 0 gives
         // false in the cases below.
         EXPECT_EQ(s.dsdBitPerfectMode, 3);
         EXPECT_TRUE(s.dsdPreferDop);
       }},
      {"preferDop alone decides the mode", R"({"dsdPreferDop": false})",
       [](const AppSettings& s) {
         // Without a mode key the flag picks the mode: false gives 0 and, in the next case, true
         // gives 3. Neither leaves the default mode, which is 1.
         EXPECT_EQ(s.dsdBitPerfectMode, 0);
         EXPECT_FALSE(s.dsdPreferDop);
       }},
      {"preferDop true alone gives native", R"({"dsdPreferDop": true})",
       [](const AppSettings& s) { EXPECT_EQ(s.dsdBitPerfectMode, 3); }},
      {"unknown mode wins over preferDop", R"({"dsdBitPerfectMode": 7, "dsdPreferDop": true})",
       [](const AppSettings& s) {
         // 7 is not a known mode and becomes 0, not the default 1. Because the mode key is
         // present, the flag in the text is overruled and comes out false.
         EXPECT_EQ(s.dsdBitPerfectMode, 0);
         EXPECT_FALSE(s.dsdPreferDop);
       }},
      {"legacy replayGainMode alone switches gain on", R"({"replayGainMode": 2})",
       [](const AppSettings& s) {
         // With no replayGainEnabled key the old key acts as the switch; its 2 leaves the source
         // mode at 0.
         EXPECT_TRUE(s.replayGainEnabled);
         EXPECT_EQ(s.replayGainSourceMode, 0);
       }},
      {"legacy replayGainMode with switch sets source",
       R"({"replayGainEnabled": false, "replayGainMode": 1})",
       [](const AppSettings& s) {
         // Once the switch has its own key, the old key no longer turns gain on and only supplies
         // the source mode.
         EXPECT_FALSE(s.replayGainEnabled);
         EXPECT_EQ(s.replayGainSourceMode, 1);
       }},
      {"source mode wins over legacy", R"({"replayGainSourceMode": 0, "replayGainMode": 1})",
       [](const AppSettings& s) {
         // With the newer source key present, the old key neither sets the source nor switches
         // gain on.
         EXPECT_FALSE(s.replayGainEnabled);
         EXPECT_EQ(s.replayGainSourceMode, 0);
       }},
      {"legacy cover size key", R"({"playlistListCoverSize": 3})",
       [](const AppSettings& s) { EXPECT_EQ(s.playlistLibraryCoverSize, 3); }},
      {"dock side out of range", R"({"playlistResetDockSide": -1, "coverDiskCacheFormat": 5})",
       [](const AppSettings& s) {
         // Values out of range fall back to 0 and are not moved to the nearest valid one: -1 and 5
         // both give 0.
         EXPECT_EQ(s.playlistResetDockSide, 0);
         EXPECT_EQ(s.coverDiskCacheFormat, 0);
       }},
      {"dock side 5", R"({"playlistResetDockSide": 5, "playlistLibraryCoverSize": 6})",
       [](const AppSettings& s) {
         EXPECT_EQ(s.playlistResetDockSide, 0);
         EXPECT_EQ(s.playlistLibraryCoverSize, 0);
       }},
      {"dsd pcm rate below range", R"({"dsdPcmSampleRate": 7999})",
       [](const AppSettings& s) { EXPECT_EQ(s.dsdPcmSampleRate, 0); }},
      {"dsd pcm rate above range", R"({"dsdPcmSampleRate": 1536001})",
       [](const AppSettings& s) { EXPECT_EQ(s.dsdPcmSampleRate, 0); }},
      {"dsd pcm rate at top", R"({"dsdPcmSampleRate": 1536000})",
       [](const AppSettings& s) { EXPECT_EQ(s.dsdPcmSampleRate, 1536000); }},
      {"empty language is system", R"({"uiLanguage": ""})",
       [](const AppSettings& s) { EXPECT_EQ(s.uiLanguage, "system"); }},
      {"40 urls give the first 32 non-empty", fortyUrls,
       [](const AppSettings& s) {
         // An ASSERT, since the lines below index into the list and must not run on a shorter one.
         ASSERT_EQ(s.recentOpenUrls.size(), 32u);
         EXPECT_EQ(s.recentOpenUrls[0], u"http://h/0");
         EXPECT_EQ(s.recentOpenUrls[31], u"http://h/31");
       }},
      {"device rates: duplicate id keeps later rate, bad entries dropped",
       R"({"dsdPcmAutoDeviceRates": [
            {"deviceId": "dev-a", "sampleRate": 88200},
            {"deviceId": "dev-b", "sampleRate": 0},
            {"sampleRate": 96000},
            {"deviceId": "", "sampleRate": 96000},
            {"deviceId": "DEV-A", "sampleRate": 44100},
            {"deviceId": "dev-a", "sampleRate": 176400}]})",
       [](const AppSettings& s) {
         // Of six entries two remain. The first dev-a enters with 88200; the zero rate, the
         // missing id and the empty id are dropped; DEV-A differs in case and so is a device of
         // its own; the last dev-a changes the rate of the first to 176400 and keeps its place at
         // index 0.
         ASSERT_EQ(s.dsdPcmAutoDeviceRates.size(), 2u);
         EXPECT_EQ(s.dsdPcmAutoDeviceRates[0].deviceId, u"dev-a");
         EXPECT_EQ(s.dsdPcmAutoDeviceRates[0].sampleRate, 176400);
         EXPECT_EQ(s.dsdPcmAutoDeviceRates[1].deviceId, u"DEV-A");
       }},
      {"web services: empty turns one off, trailing slashes go, missing keys keep defaults",
       R"({"musicStore": "https://outside.example", "webServices": {
            "musicStore": "http://127.0.0.1:8080/", "cddb": "", "contactUrl": "https://z.example/p"}})",
       [](const AppSettings& s) {
         // The musicStore outside webServices is ignored; the nested one applies, without its
         // trailing slash.
         EXPECT_EQ(s.webServices.musicStore, "http://127.0.0.1:8080");
         EXPECT_EQ(s.webServices.skinCatalog, WebServiceUrls{}.skinCatalog);
         // The catalogue address is the exception to the slash rule: it keeps one at its end.
         EXPECT_EQ(s.webServices.skinCatalog.back(), '/');
         // An empty string is a value of its own and stays empty, while a missing key, as for
         // musicBrainz below, gives the default.
         EXPECT_EQ(s.webServices.cddb, "");
         EXPECT_EQ(s.webServices.contactUrl, "https://z.example/p");
         EXPECT_EQ(s.webServices.musicBrainz, WebServiceUrls{}.musicBrainz);
       }},
      {"skin catalogue base: one trailing slash kept or added, empty stays off",
       R"({"webServices": {"skinCatalog": "http://127.0.0.1:9/cat//"}})",
       [](const AppSettings& s) {
         // Two slashes shrink to one here, and the address without any gains one below.
         EXPECT_EQ(s.webServices.skinCatalog, "http://127.0.0.1:9/cat/");
         EXPECT_EQ(SettingsStore::ParseText(R"({"webServices": {"skinCatalog": "http://h/c"}})")
                       .webServices.skinCatalog,
                   "http://h/c/");
         // Adding the slash must skip an empty address; otherwise a service turned off would come
         // back as "/".
         EXPECT_EQ(SettingsStore::ParseText(R"({"webServices": {"skinCatalog": ""}})")
                       .webServices.skinCatalog,
                   "");
       }},
      {"garbage gives defaults", "not json at all",
       [](const AppSettings& s) {
         EXPECT_TRUE(s.rememberPosition);
         EXPECT_EQ(s.seekCrossfadeMs, 300);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.check(SettingsStore::ParseText(c.text));
  }
}

TEST(SettingsStore, SnapRules) {
  struct Case {
    int32_t (*snap)(int32_t);
    int32_t in;
    int32_t out;
  };
  // The inputs sit at the midpoints between allowed values, where the functions differ. For the
  // seek fade 250 goes down to 200, and for the native switch 75 goes down to 0, but for the
  // switch to PCM 150 goes up to 200. Far outside the range the result need not be the nearest
  // value: -200000 gives 500 for the seek fade, though 200 is closer.
  const Case kCases[] = {
      {SnapSeekCrossfadeMs, 250, 200},
      {SnapSeekCrossfadeMs, 251, 300},
      {SnapSeekCrossfadeMs, 900, 500},
      {SnapSeekCrossfadeMs, -200000, 500},
      {SnapDsdNativeSwitchSettleMs, 75, 0},
      {SnapDsdNativeSwitchSettleMs, 76, 150},
      {SnapDsdNativeSwitchSettleMs, 999999, 1000},
      {SnapDsdToPcmSwitchSettleMs, 149, 100},
      {SnapDsdToPcmSwitchSettleMs, 150, 200},
      {SnapDsdToPcmSwitchSettleMs, 1999, 2000},
      {SnapDsdToPcmSwitchSettleMs, 50, 100},
      {SnapDsdToPcmSwitchSettleMs, 99999, 2000},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.snap(c.in), c.out) << c.in;
  // Reading applies the same rounding, so a value edited by hand in the file also ends up on an
  // allowed step.
  const AppSettings s = SettingsStore::ParseText(
      R"({"seekCrossfadeMs": 250, "dsdNativeSwitchSettleMs": 75, "dsdToPcmSwitchSettleMs": 149})");
  EXPECT_EQ(s.seekCrossfadeMs, 200);
  EXPECT_EQ(s.dsdNativeSwitchSettleMs, 0);
  EXPECT_EQ(s.dsdToPcmSwitchSettleMs, 100);
}

TEST(SettingsStore, FullRecordRoundTripsAndWriterBringsValuesIntoRange) {
  AppSettings s;
  s.rememberPosition = false;
  s.coverDiskCacheFormat = 1;
  s.playlistLibraryCoverSize = 3;
  // Written without escaping, the quote in this text would end the string early and add a member
  // called "injected" to the file.
  s.uiLanguage = "de-DE\",\"injected\": \"x\\";
  s.dsdPcmSampleRate = 352800;
  // Eight more than the 32 entries that survive the round trip in each list.
  for (int i = 0; i < 40; ++i) {
    s.dsdPcmAutoDeviceRates.push_back({u"dev\\" + Utf8ToWide(std::to_string(i)), 88200});
    s.recentOpenUrls.push_back(u"http://host/\"" + Utf8ToWide(std::to_string(i)));
  }
  // Not expected back as it is: 2 returns as 3, and the 420 set below returns as 400.
  s.dsdBitPerfectMode = 2;
  s.replayGainSourceMode = 1;
  s.seekCrossfadeMs = 420;
  s.webServices.lyricsSearch = "";
  s.webServices.skinCatalog = "http://127.0.0.1:1/c/";
  s.webServices.musicStore = "https://store.example/\"x";
  SkinFontScheme scheme;
  scheme.id = "scheme-7";
  scheme.name = u"夜间 \"mode\"";
  scheme.skinIds = {u"Dark", u"Classic"};
  scheme.Override(FontRoleGroup::Title) = {true, u"Noto Sans", u"fonts\\x.ttf",
                                           true, 0x00FF8040,   128};
  scheme.Override(FontRoleGroup::Lcd) = {false, u"", u"", true, 0x00102030, 255};
  s.skinFontSchemes = {scheme, SkinFontScheme{"scheme-8", u"Second", {u"Other"}, {}}};

  // TAB, LF and CR are written escaped and come back as they were.
  s.dsdPcmAutoDeviceRates[0].deviceId = u"hw:CARD=\tDAC\n";
  s.recentOpenUrls[0] = u"http://host/a\tb\r\nc";
  scheme.name = u"Line\none\ttwo\r";
  scheme.skinIds = {u"Dark\tBlue", u"Classic\nOld"};
  scheme.Override(FontRoleGroup::List) = {true,  u"Noto\tSans", u"fonts\\\r.ttf",
                                          false, 0xFFFFFF,      255};
  // The list holds its own copy of the scheme, so the changes made to the local one since then
  // have to be stored again. The Title and Lcd overrides set earlier are still in it.
  s.skinFontSchemes[0] = scheme;

  // The text is kept as well as the record read back, since some checks below look at the written
  // form itself.
  const std::string text = SettingsStore::BuildText(s);
  const AppSettings back = SettingsStore::ParseText(text);
  EXPECT_EQ(back.dsdPcmAutoDeviceRates[0].deviceId, s.dsdPcmAutoDeviceRates[0].deviceId);
  EXPECT_EQ(back.recentOpenUrls[0], s.recentOpenUrls[0]);
  EXPECT_FALSE(back.rememberPosition);
  EXPECT_EQ(back.coverDiskCacheFormat, 1);
  EXPECT_EQ(back.playlistLibraryCoverSize, 3);
  EXPECT_EQ(back.uiLanguage, s.uiLanguage);
  // In the escaped text a backslash stands before each inner quote, so this plain sequence can
  // only appear if the value broke out of its string.
  EXPECT_EQ(text.find("\"injected\": \"x"), std::string::npos);
  EXPECT_EQ(back.dsdPcmSampleRate, 352800);
  ASSERT_EQ(back.dsdPcmAutoDeviceRates.size(), 32u);
  // The last index kept holds the entry numbered 31, so the first 32 survive in order and the
  // later ones are cut.
  EXPECT_EQ(back.dsdPcmAutoDeviceRates[31].deviceId, u"dev\\31");
  ASSERT_EQ(back.recentOpenUrls.size(), 32u);
  EXPECT_EQ(back.recentOpenUrls[5], u"http://host/\"5");
  EXPECT_EQ(back.dsdBitPerfectMode, 3);
  EXPECT_TRUE(back.dsdPreferDop);
  EXPECT_EQ(back.replayGainSourceMode, 1);
  EXPECT_EQ(back.seekCrossfadeMs, 400);
  EXPECT_EQ(back.webServices, s.webServices);
  EXPECT_TRUE(SkinFontSchemesEqual(back.skinFontSchemes, s.skinFontSchemes));
  // The colour number holds red in its lowest byte: 0x00FF8040 is red 40, green 80, blue ff. The
  // alpha of 128 follows as 80.
  EXPECT_NE(text.find("\"titleColor\": \"#4080ff80\""), std::string::npos);
  // 0x00102030 is turned round in the same way to 302010; an alpha of 255 is left out of the text.
  EXPECT_NE(text.find("\"lcdColor\": \"#302010\""), std::string::npos);
  // The old cover size key is still accepted when reading but is not written.
  EXPECT_EQ(text.find("playlistListCoverSize"), std::string::npos);
}

// Every save failure names its step and leaves the previous settings.json readable.
TEST(SettingsStore, FailedSaveKeepsOldFile) {
  struct Case {
    zfs::FsOp op;
    const char* error;
  };
  const Case kCases[] = {
      {zfs::FsOp::Open, "error.settings.temp_create"},
      {zfs::FsOp::Write, "error.settings.write"},
      {zfs::FsOp::Rename, "error.settings.replace"},
  };
  for (const auto& c : kCases) {
    ztest::TempDir tmp;
    const std::u16string path = W(tmp / "settings.json");
    SettingsStore store(path);
    AppSettings old;
    // The default is true, so reading false afterwards proves that the old file was read and not
    // replaced by defaults.
    old.windowSnap = false;
    ASSERT_TRUE(store.Save(old));
    AppSettings changed;
    changed.minimizeToTray = true;
    {
      zfs::ScopedFaultInjector inject([&](zfs::FsOp op, std::u16string_view p) {
        // Open and Write fail only on the temporary file, so that other file access goes on
        // working. Rename fails whichever path is passed in. The whole condition is evaluated
        // before the ?:, giving EACCES or 0 for no fault.
        return op == c.op && (p.ends_with(u".tmp") || op == zfs::FsOp::Rename) ? EACCES : 0;
      });
      EXPECT_FALSE(store.Save(changed));
      EXPECT_EQ(store.LastError(), c.error);
    }
    AppSettings back;
    // A new store, created after the injector has gone, so the values come from the disk and
    // without faults.
    SettingsStore(path).Load(back);
    EXPECT_FALSE(back.windowSnap) << c.error;
    EXPECT_FALSE(back.minimizeToTray) << c.error;
  }
}

TEST(SettingsStore, LeftoverTemporaryIsReadWhenFileIsMissing) {
  ztest::TempDir tmp;
  AppSettings s;
  s.gaplessEnabled = true;
  // Only the temporary exists, as it would if a save had stopped between writing and renaming.
  ztest::WriteFile(tmp / "settings.json.tmp", SettingsStore::BuildText(s));
  AppSettings back;
  SettingsStore(W(tmp / "settings.json")).Load(back);
  EXPECT_TRUE(back.gaplessEnabled);
  // With the file present, the temporary is ignored.
  ztest::WriteFile(tmp / "settings.json", "{}");
  // The record still holds true from the load before and the temporary says true as well, so false
  // can only come from the "{}" in the real file.
  SettingsStore(W(tmp / "settings.json")).Load(back);
  EXPECT_FALSE(back.gaplessEnabled);
}

}  // namespace

namespace {

// A folder that cannot exist (its parent is a file) stands for one that cannot be written.
TEST(SettingsStore, UnwritableFolderReportsTemporaryFileError) {
  // A file used as a folder fails for every user, whereas permission bits would not stop a test
  // run as root.
  ztest::TempDir tmp;
  ztest::WriteFile(tmp / "blocker", "a file, not a folder");
  SettingsStore store(Utf8ToWide((tmp / "blocker" / "settings.json").string()));
  EXPECT_FALSE(store.Save(AppSettings{}));
  EXPECT_EQ(store.LastError(), "error.settings.temp_create");
  AppSettings s;
  // For reading, a path below a plain file counts as a missing file, so Load succeeds with the
  // defaults.
  EXPECT_TRUE(store.Load(s));
  EXPECT_TRUE(s.windowSnap);
}

}  // namespace

// Each key is read from its own top-level member: a key nested in another member is not a
// setting, the first of two members wins, and cut-off text keeps the members before the cut.
TEST(SettingsStore, KeysAreReadFromTheirOwnTopLevelMembers) {
  struct Case {
    const char* name;
    const char* text;
    bool gapless;
    const char* language;
  };
  // A row that expects false and "system" expects the defaults, which shows that the misplaced key
  // was not picked up. The last text breaks off inside a string of the third member, and the two
  // members before it still apply.
  const Case kCases[] = {
      {"nested key is no setting", R"({"x": {"gaplessEnabled": true, "uiLanguage": "de"}})", false,
       "system"},
      {"key inside a string is no setting", R"({"x": "\"gaplessEnabled\": true"})", false,
       "system"},
      {"first member wins", R"({"gaplessEnabled": true, "gaplessEnabled": false})", true, "system"},
      {"cut-off text keeps the members before it",
       R"({"uiLanguage": "fr-FR", "gaplessEnabled": true, "skinFontSchemes": [{"id": "a)", true,
       "fr-FR"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const AppSettings s = SettingsStore::ParseText(c.text);
    EXPECT_EQ(s.gaplessEnabled, c.gapless);
    EXPECT_EQ(s.uiLanguage, c.language);
  }
}

// A settings file that cannot be read or is above the cap: the defaults, a false Load, one note
// for the start-up message; a too large file is kept aside whole, one that cannot be read is never
// written over.
TEST(SettingsStore, UnreadableOrTooLargeFileGivesDefaultsAndIsNeverWrittenOver) {
  ztest::TempDir tmp;
  const std::filesystem::path file = tmp / "settings.json";
  // The padding alone is as long as the cap, so the whole text is above it. The true at the front
  // must not get through: the file is refused as a whole and not read up to the cap.
  const std::string big = "{\"gaplessEnabled\": true, \"pad\": \"" +
                          std::string(SettingsStore::kMaxFileBytes, 'x') + "\"}";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool keptAside;
    bool saves;  // a save afterwards writes a new file
  };
  const Case kCases[] = {
      {"above the cap", [&] { ztest::WriteFile(file, big); }, true, true},
      {"a folder in its place", [&] { std::filesystem::create_directories(file / "x"); }, false,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both rows use the same folder, so the file, its .bad copy and any note from the row before
    // are cleared first.
    std::filesystem::remove_all(file);
    std::filesystem::remove_all(tmp / "settings.json.bad");
    DataFile::TakeUnreadable(W(tmp.Path()));
    c.make();
    SettingsStore store(W(file));
    AppSettings s;
    s.gaplessEnabled = true;
    EXPECT_FALSE(store.Load(s));
    EXPECT_FALSE(s.gaplessEnabled);
    EXPECT_FALSE(store.LastError().empty());
    // Exactly one note, naming the settings file itself and not the copy kept aside.
    EXPECT_EQ(DataFile::TakeUnreadable(W(tmp.Path())), std::vector<std::u16string>{W(file)});
    if (c.keptAside) {
      EXPECT_EQ(ztest::ReadFile(tmp / "settings.json.bad"), big);
    }
    // The too large file was moved away by Load, which frees the name for a new one. The folder
    // stays where it is, so Save refuses.
    EXPECT_EQ(store.Save(s), c.saves) << store.LastError();
    if (!c.saves) {
      EXPECT_TRUE(std::filesystem::is_directory(file / "x"));
    }
  }
}

// Text that does not parse whole: the keys still found apply and one note names the file; it is
// kept aside before anything is written and what was read takes its place, or, where it cannot be
// kept aside, it is never written over.
TEST(SettingsStore, DamagedTextIsKeptAsideBeforeAnythingWritesOverIt) {
  // Breaks off inside the third key, so the two members before it are whole and can still be used.
  const std::string cut = R"({"gaplessEnabled": true, "uiLanguage": "de-DE", "seekCrossf)";
  for (const bool movable : {true, false}) {
    SCOPED_TRACE(movable);
    ztest::TempDir tmp;
    const std::filesystem::path file = tmp / "settings.json";
    ztest::WriteFile(file, cut);
    SettingsStore store(W(file));
    AppSettings s;
    {
      // The fault covers Load only. By the time Save is called below renaming works again, yet
      // Save must still refuse, because the damaged file was not kept aside when it was read.
      zfs::ScopedFaultInjector inject([&](zfs::FsOp op, std::u16string_view) {
        return !movable && op == zfs::FsOp::Rename ? EROFS : 0;
      });
      // True even for damaged text, unlike the file above the cap, because the settings found in
      // it are in use.
      EXPECT_TRUE(store.Load(s));
    }
    EXPECT_TRUE(s.gaplessEnabled);
    EXPECT_EQ(s.uiLanguage, "de-DE");
    EXPECT_EQ(DataFile::TakeUnreadable(W(tmp.Path())), std::vector<std::u16string>{W(file)});
    // Nothing has called Save yet: Load itself has already put the repaired text in place, or left
    // the damaged file as it was.
    EXPECT_EQ(ztest::ReadFile(file), movable ? SettingsStore::BuildText(s) : cut);
    EXPECT_EQ(std::filesystem::exists(tmp / "settings.json.bad"), movable);
    EXPECT_EQ(store.Save(s), movable) << store.LastError();
    // Checked after Save as well: the damaged bytes still exist in one of the two places.
    EXPECT_EQ(ztest::ReadFile(movable ? tmp / "settings.json.bad" : file), cut);
  }
}

// Control bytes inside strings (a zeroed stretch after a lost write): the damaged file is kept
// aside once, and what is written in its place escapes them, so the next start reads it whole.
TEST(SettingsStore, ControlBytesInStringsAreKeptAsideOnceAndWrittenEscaped) {
  ztest::TempDir tmp;
  const std::filesystem::path file = tmp / "settings.json";
  // Built with a length, because a NUL inside a plain literal would end the string there.
  const std::string zero(1, '\0');
  const std::string text = "{\"uiLanguage\": \"de" + zero +
                           "DE\", \"recentOpenUrls\": [\"http://a/\x01\", \"http://b/\x1f\"], "
                           "\"gaplessEnabled\": true}";
  ztest::WriteFile(file, text);
  // Counts by the start of the name, so a further copy with something added after ".bad" would be
  // noticed too.
  const auto badCopies = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
      n += e.path().filename().string().starts_with("settings.json.bad") ? 1 : 0;
    return n;
  };
  // The first round meets the damaged text; the later two read what the round before wrote. Only
  // the first may leave a note, and the number of copies stays at one.
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    SettingsStore store(W(file));
    AppSettings s;
    EXPECT_TRUE(store.Load(s));
    EXPECT_TRUE(s.gaplessEnabled);
    EXPECT_EQ(s.uiLanguage, "de" + zero + "DE");
    EXPECT_EQ(s.recentOpenUrls, (std::vector<std::u16string>{u"http://a/\x01", u"http://b/\x1f"}));
    EXPECT_EQ(DataFile::TakeUnreadable(W(tmp.Path())).size(), start == 0 ? 1u : 0u);
    EXPECT_EQ(badCopies(), 1u);
    // Writes the control characters out again, so the next round tests the text that Save
    // produced.
    ASSERT_TRUE(store.Save(s)) << store.LastError();
  }
}

// A byte-order mark, as some editors save one, is no damage: the file is read whole and nothing is
// kept aside.
TEST(SettingsStore, ByteOrderMarkIsPassedOver) {
  ztest::TempDir tmp;
  const std::filesystem::path file = tmp / "settings.json";
  // The brace ends the last hex escape; a hex digit in its place would be taken as part of it.
  const std::string text = "\xEF\xBB\xBF{\"gaplessEnabled\": true, \"uiLanguage\": \"de-DE\"}\n";
  ztest::WriteFile(file, text);
  SettingsStore store(W(file));
  AppSettings s;
  EXPECT_TRUE(store.Load(s));
  EXPECT_TRUE(s.gaplessEnabled);
  EXPECT_EQ(s.uiLanguage, "de-DE");
  EXPECT_TRUE(DataFile::TakeUnreadable(W(tmp.Path())).empty());
  EXPECT_FALSE(std::filesystem::exists(tmp / "settings.json.bad"));
  // The mark is still there, so Load did not write the file again as it does for damaged text.
  EXPECT_EQ(ztest::ReadFile(file), text);
}
