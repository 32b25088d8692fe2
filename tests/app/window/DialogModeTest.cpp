// zelvo --dialog: a dialog with its steps on the virtual clock, printed as W, C, I, M, R and the
// dialog's own records.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/SessionState.h"
#include "media/SessionStore.h"
#include "support/ConsoleRun.h"
#include "support/FakePortal.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace {

struct ModeRun {
  int rc = -1;
  std::string out;
  bool Has(const std::string& line) const {
    return out.find("\n" + line + "\n") != std::string::npos || out.rfind(line + "\n", 0) == 0;
  }
};

// Runs the dialog mode with a private data folder; stderr is kept apart when asked.
ModeRun Dialog(const ztest::TempDir& data, const std::string& args, bool dropStderr = true) {
  ModeRun r;
  r.rc = ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(data.Path()) + " " +
                               ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --dialog " + args +
                               (dropStderr ? " 2>/dev/null" : ""),
                           r.out);
  return r;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Without --dark or --light the dialog takes the desktop's look, as the portal on the session bus
// (a fake on the test's own bus) says it, and the GTK theme when the portal has no preference.
TEST(DialogMode, WithoutAModeTheDialogTakesTheDesktopsLook) {
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  ztest::TempDir data;
  struct Case {
    uint32_t scheme;
    const char* gtkTheme;
    const char* look;
  };
  const Case cases[] = {{1, "Adwaita", "dark"},
                        {2, "Adwaita-dark", "light"},
                        {0, "Adwaita-dark", "dark"},
                        {0, "Adwaita", "light"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    const ztest::ScopedEnv theme("GTK_THEME", c.gtkTheme);
    ztest::FakePortal portal(c.scheme, 0);
    const ModeRun r = Dialog(data, "about --lang en-US");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(r.Has(std::string("W about \"About Zelvo\" 735x630 ") + c.look)) << r.out;
  }
}

TEST(DialogMode, TheAboutBoxEndsOnOkEscapeAndTheCloseBox) {
  ztest::TempDir data;
  struct Case {
    const char* steps;
    const char* result;
  };
  const Case cases[] = {
      {"--do click:1", "R 1"},
      {"--do key:Esc", "R 2"},
      {"--do key:Enter", "R 1"},
      {"", "R open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const ModeRun r = Dialog(data, std::string("about --light --lang en-US ") + c.steps);
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(r.Has("W about \"About Zelvo\" 735x630 light")) << r.out;
    EXPECT_TRUE(r.Has("C 1 button focus,default \"OK\" -")) << r.out;
    EXPECT_TRUE(r.Has(c.result)) << r.out;
    EXPECT_NE(r.out.find("1) FFmpeg "), std::string::npos);
    EXPECT_NE(r.out.find("4) libzip "), std::string::npos);
  }
}

TEST(DialogMode, BadStepsAndNamesAreRefused) {
  ztest::TempDir data;
  // A step naming no control: one error line, the run goes on and ends with 1.
  ModeRun r = Dialog(data, "about --light --do click:9999 --do click:1", false);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Count(r.out, "zelvo: --dialog:"), 1) << r.out;
  EXPECT_TRUE(r.Has("R 1")) << r.out;
  for (const char* args : {"nosuch", "about --do click", "about --do slider:5:x",
                           "about --do answer:maybe", "about --bogus"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Dialog(data, args).rc, 2);
  }
}

TEST(DialogMode, TheEqualizerDialogSavesTheDraggedValueAndClampsStoredGains) {
  ztest::TempDir data;
  const std::filesystem::path folder = data.Path() / "Zelvo Music Suite";
  std::filesystem::create_directories(folder);
  SessionState stored;
  stored.eqBands[1] = 1e9f;
  stored.eqBands[2] = -1e9f;
  ASSERT_TRUE(SessionStore((folder / "session.json").u16string()).Save(stored));

  const ModeRun r = Dialog(data, "eq --dark --lang en-US --do slider:5711:85 --do key:Esc");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("W eq \"Equalizer\" 763x570 dark")) << r.out;  // wide enough for its captions
  EXPECT_TRUE(r.Has("C 5711 slider focus \"\" 85")) << r.out;
  EXPECT_TRUE(r.Has("C 5751 label - \"+3.5\" -")) << r.out;
  EXPECT_TRUE(r.Has("C 5712 slider - \"\" 0")) << r.out;    // +12 at most
  EXPECT_TRUE(r.Has("C 5713 slider - \"\" 240")) << r.out;  // -12 at least
  EXPECT_TRUE(r.Has("C 5777 button disabled \"Apply snapshot A\" -")) << r.out;
  EXPECT_NE(r.out.find("Peak -180.0 dBFS"), std::string::npos) << r.out;
  EXPECT_TRUE(r.Has("R 2")) << r.out;
  SessionState saved;
  ASSERT_TRUE(SessionStore((folder / "session.json").u16string()).Load(saved));
  EXPECT_FLOAT_EQ(saved.eqBands[0], 3.5f);
  EXPECT_FLOAT_EQ(saved.eqBands[1], 12.0f);
}

TEST(DialogMode, TheFilterDialogPrintsItsListsInTableOrder) {
  ztest::TempDir data;
  ModeRun r = Dialog(data,
                     "filter --light --lang ja-JP --do tick:5905:2 --do tick:5905:1 "
                     "--do tick:5909:0 --do key:Esc --do click:1");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("C 5905 dropdown - \"ポップ、ロック\" 0")) << r.out;
  EXPECT_TRUE(r.Has("I 5905 1 \"ポップ\" checked")) << r.out;
  EXPECT_TRUE(r.Has("I 5909 0 \"すべて\" checked,selected")) << r.out;
  EXPECT_TRUE(r.Has("R 1")) << r.out;
  EXPECT_TRUE(r.Has("F genre pop,rock")) << r.out;
  EXPECT_TRUE(r.Has("F rating -")) << r.out;

  r = Dialog(data, "filter --lang en-US --do tick:5905:2 --do click:5916 --do click:2");
  EXPECT_TRUE(r.Has("C 5905 dropdown - \"All\" 0")) << r.out;
  EXPECT_TRUE(r.Has("R 2")) << r.out;
  EXPECT_TRUE(r.Has("F genre -")) << r.out;
}

TEST(DialogMode, TheSettingsDialogPrintsItsShownPageAndSavesThroughTheApplication) {
  ztest::TempDir data;
  const std::filesystem::path settings = data.Path() / "Zelvo Music Suite" / "settings.json";
  // Values out of range in the file: the dialog shows the tables' selections.
  ztest::WriteFile(settings,
                   "{\"version\": 1, \"playlistResetDockSide\": 9, \"playlistLibraryCoverSize\": "
                   "-1, \"dsdPcmSampleRate\": 5000, \"dsdToPcmSwitchSettleMs\": 99999, "
                   "\"recentOpenUrls\": [\"http://127.0.0.1/a\"]}");
  ModeRun r = Dialog(data, "settings --lang en-US --light --page 2");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("W settings \"Settings\" 805x593 light")) << r.out;
  EXPECT_TRUE(r.Has("I 5540 2 \"Skin\" selected")) << r.out;
  EXPECT_TRUE(r.Has("C 5585 dropdown - \"As the skin says\" 0")) << r.out;
  EXPECT_TRUE(r.Has("C 5587 dropdown - \"Skin default\" 0")) << r.out;
  EXPECT_EQ(r.out.find("C 5501 "), std::string::npos) << r.out;  // page 0 is not shown
  EXPECT_TRUE(r.Has("R open")) << r.out;

  // Page 4 or more opens page 0; the wheel scrolls whole notches; OK writes the settings.
  r = Dialog(data,
             "settings --lang en-US --page 4 --do wheel:-60 --do page:1 --do check:5562 "
             "--do page:3 --do wheel:-120 --do click:1");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("I 5540 3 \"Shortcuts\" selected")) << r.out;
  EXPECT_NE(r.out.find("C 5528 scrollhost - \"\" 48/"), std::string::npos) << r.out;
  EXPECT_TRUE(r.Has("R 1")) << r.out;
  const std::string saved = ztest::ReadFile(settings);
  EXPECT_NE(saved.find("\"gaplessEnabled\": true"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"playlistResetDockSide\": 0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"playlistLibraryCoverSize\": 0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"dsdPcmSampleRate\": 0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"dsdToPcmSwitchSettleMs\": 2000"), std::string::npos) << saved;
  EXPECT_NE(saved.find("http://127.0.0.1/a"), std::string::npos) << saved;

  // A page the dialog does not have is an error of the step.
  r = Dialog(data, "settings --lang en-US --do page:7 --do key:Esc");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.Has("R 2")) << r.out;
}
