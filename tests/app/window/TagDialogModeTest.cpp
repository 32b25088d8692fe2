// zelvo --dialog tags|properties: the tag editor and the track properties window opened on files,
// with their steps on the virtual clock, the online lookup served from loopback and its pick list
// answered by a step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TagEditorDialog.h"
#include "foundation/AppCommands.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace tag_dialog_mode_test {

namespace {

struct ModeRun {
  int rc = -1;
  std::string out;
  bool Has(const std::string& line) const {
    return out.find("\n" + line + "\n") != std::string::npos || out.rfind(line + "\n", 0) == 0;
  }
};

ModeRun Dialog(const ztest::TempDir& data, const std::string& args) {
  ModeRun r;
  r.rc = ztest::RunCommand(
      "env -u DISPLAY no_proxy=127.0.0.1 LOCALAPPDATA=" + ztest::Quoted(data.Path()) + " " +
          ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --dialog " + args + " 2>/dev/null",
      r.out);
  return r;
}

std::string Mp3(const std::string& title) {
  return tagtest::Id3Tag(tagtest::Frame("TIT2", tagtest::Latin1Text(title))) + tagtest::Mp3Audio(4);
}

// Notes the dialog that shows and closes it.
struct DialogPeek : zwin::WindowHandler {
  std::string name;
  std::u16string text;                      // the tag editor's title field, or the report
  std::function<void(DialogWindow&)> step;  // run on the dialog first
  void OnTimer(zwin::WindowHandle w, uint64_t id) override {
    zwin::WindowSystem::Current()->KillTimer(w, id);
    DialogWindow* d = DialogWindow::Active();
    if (!d) return;
    name = d->Name();
    if (step) step(*d);
    for (int32_t id : {5320, 5810}) {
      if (const DialogControl* c = d->Find(id)) text = c->Text();
    }
    d->End(2);
  }
};

}  // namespace

TEST(TagDialogCommands, EditTagsAndPropertiesOpenOnTheCurrentTrack) {
  ztest::TempDir music;
  ztest::WriteFile(music / "a.mp3", Mp3("Current"));
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"peek", false});
  SkinApp app;
  app.Queue().items = {tagtest::W(music / "a.mp3")};
  app.Queue().index = 0;
  struct Case {
    uint32_t command;
    const char* dialog;
    const char16_t* shows;
  };
  for (const Case& c : {Case{kCmdEditTags, "tags", u"Current"},
                        Case{kCmdTrackProperties, "properties", u"a.mp3"}}) {
    auto peek = std::make_shared<DialogPeek>();
    zwin::WindowParams params;
    params.className = "peek";
    params.rect = {0, 0, 1, 1};
    const zwin::WindowHandle driver = system.Create(params, peek);
    system.SetTimer(driver, 1, 10);
    EXPECT_TRUE(app.HandleAppCommand(c.command));
    system.Destroy(driver);
    EXPECT_EQ(peek->name, c.dialog);
    EXPECT_NE(peek->text.find(c.shows), std::u16string::npos);
  }
}

// An M4A opened from the command line, no library database yet: its tags live only in the
// library, which the first save makes; the title shows again when the editor opens once more, in
// this run and in the next.
TEST(TagDialogCommands, AnM4aTitleSavesToALibraryMadeForItAndShowsOnReopening) {
  const std::filesystem::path fixture = ztest::FixturePath(ztest::AudioFixture::M4a);
  ASSERT_FALSE(fixture.empty()) << ztest::FixtureError();
  ztest::TempDir data;
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Path().string().c_str());
  ztest::TempDir music;
  const std::filesystem::path file = music / "song.m4a";
  std::filesystem::copy_file(fixture, file);
  const std::string before = ztest::ReadFile(file);
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"peek", false});
  // Opens the editor on the current track, runs the step on it, and closes it.
  const auto edit = [&](SkinApp& app, const std::function<void(DialogWindow&)>& step) {
    auto peek = std::make_shared<DialogPeek>();
    peek->step = step;
    zwin::WindowParams params;
    params.className = "peek";
    params.rect = {0, 0, 1, 1};
    const zwin::WindowHandle driver = system.Create(params, peek);
    system.SetTimer(driver, 1, 10);
    EXPECT_TRUE(app.HandleAppCommand(kCmdEditTags));
    system.Destroy(driver);
    EXPECT_EQ(peek->name, "tags");
    return peek->text;
  };
  std::vector<std::string> boxes;
  SetMessageBoxScript([&](const MessageBoxRequest& r) -> std::optional<int> {
    boxes.push_back(WideToUtf8(r.text));
    return kMessageBoxOk;
  });
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    SkinApp app;
    app.Browser();
    app.Panes()->OpenUserData();  // as the window's panes do at start
    EXPECT_EQ(app.Panes()->Library() != nullptr, run == 1);
    app.Queue().items = {tagtest::W(file)};
    app.Queue().index = 0;
    if (run == 0) {
      edit(app, [](DialogWindow& d) {
        d.SetControlText(5320, u"Named Here");
        EXPECT_TRUE(static_cast<TagEditorDialog&>(d).Save());
      });
    }
    EXPECT_EQ(edit(app, {}), u"Named Here");
  }
  SetMessageBoxScript({});
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(ztest::ReadFile(file), before);  // the file itself is not touched
}

TEST(TagDialogMode, TheEditorSavesAndRenamesAndTheReportShowsTheFile) {
  ztest::TempDir data;
  ztest::TempDir music;
  ztest::WriteFile(music / "x.mp3", Mp3("Old"));
  const std::string file = ztest::Quoted(music / "x.mp3");
  ModeRun r = Dialog(
      data, "tags " + file + " --lang en-US --do type:5320:New --do check:5340 --do click:5335");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("C 5320 edit - \"New\" 3:3")) << r.out;
  EXPECT_TRUE(r.Has("C 5300 label - \"" + (music / "New.mp3").string() + "\" -")) << r.out;
  EXPECT_TRUE(std::filesystem::exists(music / "New.mp3"));

  r = Dialog(data, "properties " + ztest::Quoted(music / "New.mp3") + " --lang en-US --do key:Esc");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("Kind: Local file"), std::string::npos) << r.out;
  EXPECT_TRUE(r.Has("R 2")) << r.out;

  // Several files open the batch form; a dialog without arguments refuses them.
  ztest::WriteFile(music / "y.mp3", Mp3("Y"));
  r = Dialog(data, "tags --batch " + ztest::Quoted(music / "New.mp3") + " " +
                       ztest::Quoted(music / "y.mp3") + " --lang en-US");
  EXPECT_TRUE(r.Has("C 5320 edit hidden \"\" 0:0")) << r.out;
  EXPECT_TRUE(r.Has("C 5335 button default \"Save\" -")) << r.out;
  EXPECT_EQ(Dialog(data, "about " + file).rc, 2);
  EXPECT_EQ(Dialog(data, "properties").rc, 2);
}

// The mode saves as the window does: an M4A's title, which no file writer takes, goes to the
// media library (made for it), the file stays as it was, and the next run shows the title.
TEST(TagDialogMode, AnM4aTitleSavesToTheLibraryAsTheWindowSavesIt) {
  const std::filesystem::path fixture = ztest::FixturePath(ztest::AudioFixture::M4a);
  ASSERT_FALSE(fixture.empty()) << ztest::FixtureError();
  ztest::TempDir data;
  ztest::TempDir music;
  const std::filesystem::path file = music / "song.m4a";
  std::filesystem::copy_file(fixture, file);
  const std::string before = ztest::ReadFile(file);
  ModeRun r = Dialog(
      data, "tags " + ztest::Quoted(file) + " --lang en-US --do type:5320:Named --do click:5335");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out.find("The tags cannot be saved."), std::string::npos) << r.out;
  r = Dialog(data, "tags " + ztest::Quoted(file) + " --lang en-US");
  EXPECT_NE(r.out.find("\nC 5320 edit focus \"Named\""), std::string::npos) << r.out;
  EXPECT_EQ(ztest::ReadFile(file), before);
}

TEST(TagDialogMode, APickStepAnswersTheLookupsList) {
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Route("/ws/2/recording/", [](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.body = R"({"recordings": [{"title": "Song", "artist-credit": [{"name": "Band"}],)"
             R"( "releases": [{"title": "Album", "date": "2003"}]}]})";
    return r;
  });
  server.Route("/search", [](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.body = R"({"results": [{"trackName": "Song", "artistName": "Other", "trackNumber": 7}]})";
    return r;
  });
  ztest::TempDir data;
  ztest::WriteFile(data / "Zelvo Music Suite" / "settings.json",
                   "{\n  \"version\": 1,\n  \"webServices\": {\n    \"musicStore\": \"" +
                       server.Url("") + "\",\n    \"musicBrainz\": \"" + server.Url("") +
                       "\"\n  }\n}\n");
  ztest::TempDir music;
  ztest::WriteFile(music / "a.mp3", Mp3("Song"));
  const ModeRun r = Dialog(data, "tags " + ztest::Quoted(music / "a.mp3") +
                                     " --lang en-US --do type:5322:Mine --do click:5343"
                                     " --do pick:1:fill");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("P 0 \"Band \xE2\x80\x94 Song \xC2\xB7 Album (2003)  [MusicBrainz]\""))
      << r.out;
  EXPECT_TRUE(r.Has("P chosen 1 fill")) << r.out;
  EXPECT_TRUE(r.Has("C 5321 edit - \"Other\" 0:0")) << r.out;  // empty: filled
  EXPECT_TRUE(r.Has("C 5322 edit - \"Mine\" 4:4")) << r.out;   // typed: kept
  EXPECT_TRUE(r.Has("C 5324 edit - \"7\" 0:0")) << r.out;
}

}  // namespace tag_dialog_mode_test
