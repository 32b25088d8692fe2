// The application object's session without a window: what the start-up restores (the stored queue,
// or nothing when the command line brought paths, which wait for the open timer instead), what a
// save writes (the library-view keys and other skins' places as read) and that nothing is written
// while a session clear waits for the relaunch.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "foundation/Localization.h"
#include "foundation/SessionState.h"
#include "foundation/SessionStore.h"
#include "lib/text/Utf.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

class SilentDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

struct App {
  explicit App(const ztest::TempDir& dir) {
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();
    services.exitProcess = [](int) {};
  }
  zsys::VirtualClock clock;
  SilentDialogs dialogs;
  SkinAppServices services;
};

SessionState StoredSession(const ztest::TempDir& dir) {
  SessionState s;
  for (const char* name : {"a.flac", "b.flac", "c.flac"})
    s.items.push_back((dir / name).u16string());
  s.index = 2;
  s.position = 7.5;
  s.volume = 0.25f;
  s.libraryViewMode = 3;
  s.libraryBrowseCategoryKey = "Some Artist";
  SkinWindowLayout other;
  other.hasWindow = true;
  other.windowLeft = 10;
  other.windowTop = 20;
  other.windowRight = 410;
  other.windowBottom = 320;
  s.skinLayouts["Broken Glass"] = other;
  return s;
}

TEST(SkinAppSession, TheStoredQueueComesBackUnlessTheCommandLineBroughtPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    size_t queued;
    int32_t index;
    size_t pending;
  };
  const Case cases[] = {
      {"no arguments", {}, 3, 2, 0},
      {"a file", {"/music/new.flac"}, 0, -1, 1},
      {"only a switch", {"-x"}, 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    const std::u16string path = (dir / "session.json").u16string();
    SessionStore store(path);
    ASSERT_TRUE(store.Save(StoredSession(dir)));
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(path);
    app.StartSession(nullptr, c.args);
    EXPECT_EQ(app.Queue().items.size(), c.queued);
    EXPECT_EQ(app.Queue().index, c.index);
    // The stored and the new queue's temporary list read in the interface's language.
    EXPECT_EQ(app.Queue().sourceName, std::u16string(Localize("name.temp_playlist")));
    app.SaveSession();
    SessionState saved;
    ASSERT_TRUE(store.Load(saved));
    EXPECT_FLOAT_EQ(saved.volume, 0.25f);  // restored with command-line paths too
  }
}

TEST(SkinAppSession, ASaveKeepsTheLibraryKeysAndOtherSkinsPlacesAsRead) {
  ztest::TempDir dir;
  const std::u16string path = (dir / "session.json").u16string();
  SessionStore store(path);
  const SessionState stored = StoredSession(dir);
  ASSERT_TRUE(store.Save(stored));
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  app.StartSession(nullptr, {});
  app.SaveSession();
  SessionState saved;
  ASSERT_TRUE(store.Load(saved));
  EXPECT_EQ(saved.items, stored.items);
  EXPECT_EQ(saved.index, 2);
  EXPECT_EQ(saved.libraryViewMode, 3);
  EXPECT_EQ(saved.libraryBrowseCategoryKey, "Some Artist");
  ASSERT_EQ(saved.skinLayouts.count("Broken Glass"), 1u);
  EXPECT_EQ(saved.skinLayouts.at("Broken Glass"), stored.skinLayouts.at("Broken Glass"));
}

TEST(SkinAppSession, NothingIsWrittenWhileASessionClearIsPending) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    ztest::TempDir dir;
    const std::filesystem::path file = dir / "session.json";
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(file.u16string());
    app.StartSession(nullptr, {});
    app.SetSessionClearPending(pending);
    app.SaveSession();
    app.Shutdown();
    EXPECT_EQ(std::filesystem::exists(file), !pending);
  }
}

// Files handed over (the command line's road), then an M3U list, then a ZIP archive that takes
// the queue: after a restart the temporary list holds every file added before the archive.
TEST(SkinAppSession, AddedFilesOutliveAZipListAndARestart) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  for (const char* name : {"a.flac", "b.flac", "c.flac", "d.flac"})
    ztest::WriteFile(dir.Path() / name, flac);
  std::ofstream((dir.Path() / "list.m3u").string()) << "c.flac\nd.flac\n";
  const std::filesystem::path zip = dir.Path() / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac}, {"02.flac", flac}}));
  const std::u16string path = (dir / "session.json").u16string();
  auto wide = [&](const char* name) { return (dir.Path() / name).u16string(); };

  {
    App fixture(dir);
    SkinApp app(fixture.services);
    app.SetSessionPath(path);
    app.StartSession(nullptr, {(dir.Path() / "a.flac").string(), (dir.Path() / "b.flac").string()});
    app.TakeHandedPaths();
    ASSERT_TRUE(app.IntakeMainWindowDrop({wide("list.m3u")}));
    ASSERT_EQ(app.Queue().items.size(), 4u);
    ASSERT_TRUE(app.IntakeMainWindowDrop({zip.u16string()}));
    ASSERT_EQ(app.Queue().sourceKind, PlaylistSource::Zip);
    app.Shutdown();
  }
  App fixture(dir);
  SkinApp app(fixture.services);
  app.SetSessionPath(path);
  app.StartSession(nullptr, {});
  EXPECT_EQ(app.Queue().sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(app.Queue().items, (std::vector<std::u16string>{wide("c.flac"), wide("d.flac"),
                                                            wide("a.flac"), wide("b.flac")}));
}

}  // namespace
