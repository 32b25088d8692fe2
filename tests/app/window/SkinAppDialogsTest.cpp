// The commands that ask the user: what the chooser answers is opened in the play queue; a
// cancel leaves the queue alone. The chooser is the dialogs' scripted stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/PromptDialogs.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/PlaylistStore.h"
#include "platform/fs/FaultInjector.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/CatalogFixture.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_app_dialogs_test {

namespace {

namespace fs = std::filesystem;

class ScriptedChooser final : public ChooserService {
 public:
  struct Answer {
    bool chosen = false;
    std::vector<std::u16string> paths;
  };
  std::deque<Answer> answers;
  std::vector<ChooserRequest> asked;

  bool Choose(zwin::WindowHandle, const ChooserRequest& request,
              std::vector<std::u16string>* paths) override {
    asked.push_back(request);
    Answer a = answers.empty() ? Answer{} : answers.front();
    if (!answers.empty()) answers.pop_front();
    *paths = a.chosen ? a.paths : std::vector<std::u16string>{};
    return a.chosen;
  }
};

class SkinAppDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ChooserService::SetInstance(&chooser_); }
  void TearDown() override { ChooserService::SetInstance(nullptr); }
  ScriptedChooser chooser_;
};

}  // namespace

TEST_F(SkinAppDialogsTest, ChosenFilesAreOpenedAndACancelOpensNothing) {
  SkinApp app;
  chooser_.answers = {{true, {u"/m/歌 a'b.flac", u"/m/b.mp3"}}, {false, {}}};
  EXPECT_TRUE(app.OpenFilesCommand());
  EXPECT_EQ(app.Queue().items, (std::vector<std::u16string>{u"/m/歌 a'b.flac", u"/m/b.mp3"}));
  EXPECT_FALSE(app.OpenFilesCommand());
  EXPECT_EQ(app.Queue().items.size(), 2u);
  ASSERT_EQ(chooser_.asked.size(), 2u);
  EXPECT_EQ(chooser_.asked[0].kind, ChooserKind::AudioFiles);
  EXPECT_EQ(chooser_.asked[0].mode, "open");
}

TEST_F(SkinAppDialogsTest, FilesChosenWhileAZipListPlaysBringTheTemporaryListBack) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::WriteFile(dir / "a.flac", flac);
  ztest::WriteFile(dir / "b.flac", flac);
  const fs::path zip = dir / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac}}));
  const std::u16string a = Utf8ToWide((dir / "a.flac").string());
  const std::u16string b = Utf8ToWide((dir / "b.flac").string());
  SkinApp app;
  app.SetSessionPath(Utf8ToWide((dir / "session.json").string()));
  app.StartSession(nullptr, {});
  chooser_.answers = {{true, {a}}, {true, {Utf8ToWide(zip.string())}}, {true, {b}}};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(app.OpenFilesCommand());
  EXPECT_EQ(app.Queue().sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(app.Queue().items, (std::vector<std::u16string>{b, a}));
}

TEST_F(SkinAppDialogsTest, AChosenFolderIsScannedForAudioFiles) {
  ztest::TempDir dir;
  // The scan keeps files that hold audio.
  const fs::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  const fs::path mp3 = ztest::FixturePath(ztest::AudioFixture::Mp3);
  ASSERT_FALSE(flac.empty() || mp3.empty()) << ztest::FixtureError();
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::copy_file(flac, dir / "b" / "2.flac");
  fs::copy_file(mp3, dir / "a" / "1.mp3");
  ztest::WriteFile(dir / "notes.txt", "");
  SkinApp app;
  chooser_.answers = {{true, {Utf8ToWide(dir.Str())}}};
  EXPECT_TRUE(app.OpenFolderCommand());
  EXPECT_EQ(app.Queue().items,
            (std::vector<std::u16string>{Utf8ToWide((dir / "a" / "1.mp3").string()),
                                         Utf8ToWide((dir / "b" / "2.flac").string())}));
  EXPECT_EQ(chooser_.asked[0].kind, ChooserKind::Folder);
}

TEST_F(SkinAppDialogsTest, ATypedUrlJoinsTheUrlListAndIsOfferedNextTime) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  struct User : zwin::WindowHandler {
    std::function<void()> act;
    void OnTimer(zwin::WindowHandle w, uint64_t) override {
      if (!ActivePrompt()) return;
      zwin::WindowSystem::Current()->KillTimer(w, 1);
      act();
    }
  };
  system.RegisterClass({"user", false});
  auto user = std::make_shared<User>();
  zwin::WindowParams params;
  params.className = "user";
  params.rect = {0, 0, 10, 10};
  const zwin::WindowHandle driver = system.Create(params, user);
  std::u16string offered;
  const auto typeAndAccept = [&](std::u16string text) {
    return [&system, &offered, text] {
      offered = ActivePrompt()->Text();
      if (!text.empty()) system.InjectCommit(text);
      system.InjectKey(zwin::kVkReturn, true);
      system.InjectKey(zwin::kVkReturn, false);
    };
  };
  ztest::TempDir dir;
  SkinAppServices services;
  services.settingsPath = Utf8ToWide((dir / "settings.json").string());
  services.mediaOverlay = false;
  SkinApp app(services);
  user->act = typeAndAccept(u"http://电台.example/live");
  system.SetTimer(driver, 1, 20);
  EXPECT_TRUE(app.PromptOpenUrl(true));
  EXPECT_EQ(app.Queue().sourceKind, PlaylistSource::Url);
  EXPECT_EQ(app.Queue().items, (std::vector<std::u16string>{u"http://电台.example/live"}));
  // The next prompt starts empty (the clipboard holds no address) and offers the typed one; the
  // same address again adds nothing.
  user->act = typeAndAccept(u"http://电台.example/live");
  system.SetTimer(driver, 1, 20);
  EXPECT_TRUE(app.PromptOpenUrl(true));
  EXPECT_EQ(offered, u"");
  EXPECT_EQ(app.Queue().items.size(), 1u);
  EXPECT_EQ(app.Settings().recentOpenUrls,
            (std::vector<std::u16string>{u"http://电台.example/live"}));
}

TEST_F(SkinAppDialogsTest, AListIsImportedAsAPlaylistAndThePlaylistExportedWhereTheUserChose) {
  ztest::TempDir dir;
  const std::string a = (dir / "歌 a.flac").string();
  const std::string b = (dir / "b.mp3").string();
  ztest::WriteFile(dir / "in.m3u8", "#EXTM3U\n" + a + "\n" + b + "\n");
  const std::u16string out = Utf8ToWide((dir / "out.txt").string());
  SkinApp app;
  chooser_.answers = {{true, {Utf8ToWide((dir / "in.m3u8").string())}}, {true, {out}}};
  // The list becomes a saved playlist, shown and selected; the queue and playback stay.
  EXPECT_TRUE(app.ImportM3uCommand());
  EXPECT_TRUE(app.Queue().items.empty());
  const LibraryBrowser& browser = app.Browser();
  ASSERT_GE(browser.SelectedRow(), 0);
  EXPECT_EQ(browser.Rows()[static_cast<size_t>(browser.SelectedRow())].displayName, u"in");
  EXPECT_EQ(browser.Browse().rows, (std::vector<std::u16string>{Utf8ToWide(a), Utf8ToWide(b)}));
  // The selected playlist is written (".m3u8" added to another extension), not the queue.
  EXPECT_TRUE(app.ExportM3u8Command());
  EXPECT_EQ(chooser_.asked[0].kind, ChooserKind::M3uImport);
  EXPECT_EQ(chooser_.asked[1].kind, ChooserKind::M3u8Export);
  const std::string written = ztest::ReadFile(dir / "out.txt.m3u8");
  EXPECT_NE(written.find(a), std::string::npos);
  EXPECT_NE(written.find(b), std::string::npos);
}

// A list whose name and entries are not UTF-8 is imported by their bytes and exported as them.
TEST_F(SkinAppDialogsTest, AListOfNamesThatAreNotUtf8IsImportedAndExportedByTheirBytes) {
  ztest::TempDir dir;
  const std::string a = (dir / "caf\xE9.flac").string();
  const std::string b = (dir / "\xFF\xFE.flac").string();
  for (const std::string& track : {a, b}) ztest::WriteFile(track, "x");
  ztest::WriteFile(dir / "l\xE9.m3u", a + "\n" + b + "\n");
  SkinApp app;
  chooser_.answers = {{true, {PathFromBytes((dir / "l\xE9.m3u").native())}},
                      {true, {PathFromBytes((dir / "out.m3u8").native())}}};
  EXPECT_TRUE(app.ImportM3uCommand());
  const LibraryBrowser& browser = app.Browser();
  ASSERT_GE(browser.SelectedRow(), 0);
  EXPECT_EQ(browser.Rows()[static_cast<size_t>(browser.SelectedRow())].displayName, u"l\xDCE9");
  EXPECT_EQ(browser.Browse().rows,
            (std::vector<std::u16string>{PathFromBytes(a), PathFromBytes(b)}));
  EXPECT_TRUE(app.ExportM3u8Command());
  const std::string written = ztest::ReadFile(dir / "out.m3u8");
  EXPECT_NE(written.find("\r\n" + a + "\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\r\n" + b + "\r\n"), std::string::npos) << written;
}

// A large list is read, resolved and stored by the background job behind the progress window:
// neither the list's reading nor the playlist file's writing happens on the UI thread, and a
// Cancel while the list is being read leaves no playlist and no file behind. The artist
// catalogue, which the new list's rows are named through, loads on the pool meanwhile, not in
// the frame that shows the list.
TEST_F(SkinAppDialogsTest, ALargeListIsReadAndStoredOffTheUiThreadAndACancelLeavesNothing) {
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").c_str());
  std::string text = "#EXTM3U\n";
  size_t entries = 0;
  for (; text.size() < 40000; ++entries) text += "track " + std::to_string(entries) + ".mp3\n";
  ztest::WriteFile(dir / "large.m3u8", text);
  const std::u16string list = Utf8ToWide((dir / "large.m3u8").string());

  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  SkinAppServices services;
  services.settingsPath = Utf8ToWide((dir / "settings.json").string());
  services.mediaOverlay = false;
  SkinApp app(services);
  ztest::TestCatalog catalog(R"({"artists":[{"name":"Known Artist"}]})");

  const std::thread::id ui = std::this_thread::get_id();
  std::mutex lock;
  std::vector<std::thread::id> readers;           // threads that opened the list
  std::vector<std::thread::id> writers;           // threads that wrote a playlist file
  std::vector<std::thread::id> catalogueReaders;  // threads that opened the catalogue
  std::atomic<bool> catalogueOpened{false};
  std::atomic<bool> holdRead{false};
  std::atomic<bool> reading{false};
  zfs::ScopedFaultInjector watch([&](zfs::FsOp op, std::u16string_view path) {
    const std::string p = WideToUtf8(path);
    if (op == zfs::FsOp::Open && path == list) {
      std::lock_guard guard(lock);
      readers.push_back(std::this_thread::get_id());
    }
    if (op == zfs::FsOp::Open && p.ends_with("catalog.dat")) {
      std::lock_guard guard(lock);
      catalogueReaders.push_back(std::this_thread::get_id());
      catalogueOpened = true;
    }
    // The list's reading ends only once the catalogue is being loaded (or after a long while,
    // for the test to fail rather than hang).
    if (op == zfs::FsOp::Read && path == list) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!catalogueOpened && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    }
    if (op == zfs::FsOp::OpenForWrite && p.find("/playlists/pl_") != std::string::npos) {
      std::lock_guard guard(lock);
      writers.push_back(std::this_thread::get_id());
    }
    if (op == zfs::FsOp::Read && path == list && holdRead) {
      reading = true;
      while (holdRead) std::this_thread::yield();  // until the user's Cancel is in
    }
    return 0;
  });

  chooser_.answers = {{true, {list}}};
  ASSERT_TRUE(app.ImportM3uCommand());
  {
    std::lock_guard guard(lock);
    ASSERT_FALSE(readers.empty());
    ASSERT_EQ(writers.size(), 1u);
    for (const std::thread::id& t : readers) EXPECT_NE(t, ui);
    EXPECT_NE(writers[0], ui);
    ASSERT_EQ(catalogueReaders.size(), 1u);
    EXPECT_NE(catalogueReaders[0], ui);
  }
  EXPECT_TRUE(catalog->IsLoaded());
  const PlaylistStore& store = *app.Browser().Playlists();
  ASSERT_EQ(store.Summaries().size(), 1u);
  EXPECT_EQ(store.Summaries()[0].name, u"large");
  EXPECT_EQ(app.Browser().Browse().rows.size(), entries);

  // The user presses Cancel while the list is being read.
  system.RegisterClass({"user", false});
  struct User final : zwin::WindowHandler {
    std::atomic<bool>* reading;
    std::atomic<bool>* hold;
    void OnTimer(zwin::WindowHandle, uint64_t) override {
      ProgressWindow* window = ProgressWindow::Active();
      if (!reading->load() || !window || !hold->load()) return;
      window->Cancel();
      hold->store(false);
    }
  };
  auto user = std::make_shared<User>();
  user->reading = &reading;
  user->hold = &holdRead;
  zwin::WindowParams params;
  params.className = "user";
  params.rect = {0, 0, 10, 10};
  const zwin::WindowHandle driver = system.Create(params, user);
  system.SetTimer(driver, 1, 10);
  holdRead = true;
  chooser_.answers = {{true, {list}}};
  EXPECT_FALSE(app.ImportM3uCommand());
  system.Destroy(driver);
  EXPECT_TRUE(reading);
  EXPECT_EQ(store.Summaries().size(), 1u);
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "data"))
    files += e.path().filename().string().starts_with("pl_");
  EXPECT_EQ(files, 1u);  // the first import's playlist only
}

}  // namespace skin_app_dialogs_test
