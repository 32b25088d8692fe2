// The menus of the list panes in the started program: what a right click on a left-pane row or a
// track row offers and what its choice does, the plus menu and the category sort menu by view,
// with a scripted menu presenter answering in the user's place; where the menus and the in-place
// editors open, and the editors' look.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SettingsDialogUser.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/SettingsDialog.h"
#include "foundation/ActionRegistry.h"
#include "foundation/AppCommands.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "library/LibraryFixture.h"
#include "library/PlaylistStore.h"
#include "media/SessionStore.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "services/CoverArtService.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "windows/DockGroup.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListPaneHit.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListPaneState.h"
#include "windows/MainSkinWindow.h"
#include "windows/SatelliteWindow.h"
#include "windows/SatelliteWindows.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSettleMs = 500;
constexpr uint32_t kPoolWaitMs = 30000;  // real time
constexpr uint32_t kViewPlaylistsCommand = 40040;
constexpr uint32_t kViewArtistsCommand = 40041;
constexpr uint32_t kCategorySortFirst = 40102;  // name ascending; 40103..40105 after it
constexpr int32_t kRowHit = static_cast<int32_t>(ListPaneHit::Row);

class AnsweringDialogs final : public AppDialogs {
 public:
  std::vector<std::u16string> questions;
  std::vector<std::u16string> messages;
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    messages.push_back(text);
  }
  bool AskYesNo(const std::u16string& text, const std::u16string&) override {
    questions.push_back(text);
    return true;
  }
  zwin::WindowHandle SettingsWindow() const override {
    const SettingsDialog* open = SettingsDialog::Open();
    return open ? open->Window() : 0;
  }
};

// The program started headless on the fixture's library and playlists; shut down at the end.
class RunningApp {
 public:
  RunningApp() : system_(clock_), scope_(system_), app_(Services()), window_(system_, app_) {
    SkinAppStart start;
    int exitCode = 0;
    started_ = StartSkinApplication(system_, app_, start, window_, &exitCode);
    if (!started_) return;
    app_.StartSession(nullptr, {});
    if (!app_.Skin()->package.embeddedPanes) app_.ShowSatellites("playlist");
    Settle();
  }
  ~RunningApp() {
    if (!started_) return;
    // What the steps left on the pool (row texts, covers) ends before the shut-down's budget.
    EXPECT_TRUE(ThreadPool::Instance().WaitIdle("SkinAppPaneMenusTest", kPoolWaitMs));
    system_.Post(window_.Hwnd(), WM_APP_EXIT, 0, 0);
    system_.Run();
  }
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  bool Started() const { return started_; }
  SkinApp& App() { return app_; }
  MainSkinWindow& MainWindow() { return window_; }
  LibraryBrowser& Browser() { return app_.Browser(); }
  zwin::SimMenuPresenter& Menus() { return menus_; }
  zwin::SimWindowSystem& System() { return system_; }
  AnsweringDialogs& Dialogs() { return dialogs_; }
  void Settle() { system_.Advance(kSettleMs); }
  // The menu shown last (after the scripted choice was taken).
  const zwin::Menu& LastMenu() const { return menus_.History().back().menu; }
  // A right click on a row of the left pane (library) or of the track list, answered with id.
  void RightClickRow(bool library, int32_t row, uint32_t id) {
    menus_.ScriptChoice(id);
    app_.OnListContextMenu(library, kRowHit, row, {10, 10});
    Settle();
  }
  std::vector<std::u16string> RowNames() {
    std::vector<std::u16string> names;
    for (const LibraryPaneRow& r : Browser().Rows()) names.push_back(r.displayName);
    return names;
  }

 private:
  SkinAppServices Services() {
    SkinAppServices s;
    s.clock = &clock_;
    s.dialogs = &dialogs_;
    s.mediaOverlay = false;
    s.menus = &menus_;
    // A stop that misses the shut-down's real-time budget (a busy machine) ends the process; the
    // shut-down's own tests check that. Here, as in the other running programs, it ends nothing.
    s.exitProcess = [](int) {};
    return s;
  }

  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_;
  zwin::ScopedWindowSystem scope_;
  AnsweringDialogs dialogs_;
  zwin::SimMenuPresenter menus_;
  SkinApp app_;
  MainSkinWindow window_;
  bool started_ = false;
};

class SkinAppPaneMenusTest : public libtest::LibraryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
        << "the built-in skin is not built";
    ASSERT_TRUE(OpenLibrary());
    std::vector<MediaLibrary::TrackRecord> records;
    for (const char* artist : {"Adams", "Baker"}) {
      for (const char* track : {"01", "02"}) {
        const fs::path file = Base().Path() / "music" / artist / (std::string(track) + ".flac");
        ztest::WriteFile(file, "fLaC" + std::string(252, '\0'));
        files_.push_back(file.u16string());
        records.push_back(libtest::Record(file.u16string(), Utf8ToWide(track), Utf8ToWide(artist)));
      }
    }
    Store(records);
    Restart();  // the program opens the library itself
    PlaylistStore store;
    ASSERT_TRUE(store.Create(u"Mix", files_)) << store.LastError();
  }

  std::vector<std::u16string> files_;
};

TEST_F(SkinAppPaneMenusTest, ThePlaylistsViewOffersOnePlusItemAndNoCategorySortMenu) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  run.Menus().ScriptChoice(kCmdPlaylistCreate);
  run.App().ShowLibraryPaneMenu({0, 0});
  ASSERT_EQ(run.LastMenu().items.size(), 1u);
  EXPECT_EQ(run.LastMenu().items[0].id, kCmdPlaylistCreate);
  EXPECT_EQ(run.RowNames().back(), Localize("name.new_playlist"));
  const size_t shown = run.Menus().History().size();
  run.App().ShowLibraryCategorySortMenuFromHeader({});
  EXPECT_EQ(run.Menus().History().size(), shown);
}

TEST_F(SkinAppPaneMenusTest, ASavedPlaylistsRowMenuDeletesItAfterTheQuestion) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  ASSERT_EQ(run.RowNames().size(), 2u);
  run.RightClickRow(true, 1, kCmdPlaylistDelete);
  const zwin::MenuItem* del = run.LastMenu().Find(kCmdPlaylistDelete);
  ASSERT_NE(del, nullptr);
  EXPECT_FALSE(del->disabled);
  EXPECT_EQ(run.Dialogs().questions.size(), 1u);
  EXPECT_EQ(run.RowNames(), std::vector<std::u16string>{Localize("name.temp_playlist")});
}

TEST_F(SkinAppPaneMenusTest, TheTrackMenuQueuesAndRemovesItsRows) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  LibraryBrowser& b = run.Browser();
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  // The temporary list plays Adams' two tracks; the track list shows "Mix".
  ASSERT_TRUE(b.AddPathsToTemporaryList({files_[0], files_[1]}));
  ASSERT_EQ(run.App().Queue().items.size(), 2u);
  b.SelectLibraryRow(1);
  ASSERT_EQ(b.Browse().RowCount(), 4);
  const int32_t index = run.App().Queue().index;
  ASSERT_EQ(index, 0);

  struct Step {
    int32_t row;
    uint32_t id;
    std::vector<std::u16string> queue;
  };
  const Step steps[] = {
      {3, kCmdQueueEnd, {files_[0], files_[1], files_[3]}},
      {2, kCmdQueueNext, {files_[0], files_[2], files_[1], files_[3]}},
  };
  for (const Step& s : steps) {
    run.RightClickRow(false, s.row, s.id);
    EXPECT_EQ(run.App().Queue().items, s.queue) << s.id;
    EXPECT_EQ(run.App().Queue().index, index);
  }
  // Remove takes the row from the shown playlist and its file.
  run.RightClickRow(false, 0, kCmdTrackRemove);
  EXPECT_EQ(b.Browse().RowCount(), 3);
  PlaylistStore store;
  store.Load();
  ASSERT_FALSE(store.Summaries().empty());
  SavedPlaylist saved;
  ASSERT_TRUE(store.ReadPlaylist(store.Summaries()[0].id, saved));
  EXPECT_EQ(saved.items, (std::vector<std::u16string>{files_[1], files_[2], files_[3]}));
}

TEST_F(SkinAppPaneMenusTest, CategorySortChoicesNeverReachPlayback) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  LibraryBrowser& b = run.Browser();
  ASSERT_TRUE(b.AddPathsToTemporaryList({files_[0], files_[1], files_[2]}));
  const int32_t index = run.App().Queue().index;
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewArtistsCommand));
  const int32_t state = run.App().Playback().state;
  // Their ids are those of Stop, Previous and Next.
  for (const uint32_t id : {kCmdStop, kCmdPrev, kCmdNext}) {
    run.Menus().ScriptChoice(id);
    run.App().ShowLibraryCategorySortMenuFromHeader({});
    run.Settle();
    EXPECT_EQ(b.CategorySortMode(), static_cast<int32_t>(id - kCategorySortFirst)) << id;
    EXPECT_EQ(run.App().Queue().index, index) << id;
    EXPECT_EQ(run.App().Queue().items.size(), 3u) << id;
    EXPECT_EQ(run.App().Playback().state, state) << id;
  }
}

// The category sort the pane already has changes nothing and writes no session; another one
// resets the type-ahead and saves.
TEST_F(SkinAppPaneMenusTest, ChoosingTheCurrentCategorySortSavesNothing) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  LibraryBrowser& b = run.Browser();
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewArtistsCommand));
  ASSERT_TRUE(b.TypeAheadLibraryRow(u"B", 1'000'000));
  ASSERT_EQ(b.Pane().jumpText, u"B");
  const fs::path session(DefaultSessionPath());
  run.App().FlushSessionWrites();  // the saves so far are in the file before it goes
  fs::remove(session);
  const int32_t current = b.CategorySortMode();
  run.Menus().ScriptChoice(kCategorySortFirst + static_cast<uint32_t>(current));
  run.App().ShowLibraryCategorySortMenuFromHeader({});
  run.Settle();
  run.App().FlushSessionWrites();
  EXPECT_EQ(b.CategorySortMode(), current);
  EXPECT_EQ(b.Pane().jumpText, u"B");
  EXPECT_FALSE(fs::exists(session));
  run.Menus().ScriptChoice(kCategorySortFirst + static_cast<uint32_t>(current == 0 ? 1 : 0));
  run.App().ShowLibraryCategorySortMenuFromHeader({});
  run.Settle();
  run.App().FlushSessionWrites();
  EXPECT_NE(b.CategorySortMode(), current);
  EXPECT_TRUE(b.Pane().jumpText.empty());
  EXPECT_TRUE(fs::exists(session));
}

// The find box's text: blank does nothing, a match selects its track, a text without one (found
// again by F3 or not) tells the user so.
TEST_F(SkinAppPaneMenusTest, AFindWithoutAMatchSaysSoAndABlankOneDoesNothing) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  LibraryBrowser& b = run.Browser();
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewArtistsCommand));
  b.SelectLibraryRow(0);
  ASSERT_EQ(b.Browse().RowCount(), 2);
  std::vector<std::u16string>& messages = run.Dialogs().messages;
  run.App().CommitFindText(u"  \t");
  EXPECT_TRUE(messages.empty());
  run.App().CommitFindText(u" 02 ");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(b.Browse().selectedRows.size(), 1u);
  run.App().CommitFindText(u"Zither");
  run.App().FindNextInLibrary();
  EXPECT_EQ(messages, std::vector<std::u16string>(2, Localize("library.find_not_found")));
}

// The header, category sort, locate and sort menus open at their own places inside the window
// that hosts the panes, never at the cursor.
TEST_F(SkinAppPaneMenusTest, PaneMenusOpenAtTheirAnchorsInTheHostWindow) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewArtistsCommand));
  run.Browser().SelectLibraryRow(0);
  zwin::ScreenRect host;
  ASSERT_NE(run.App().Panes(), nullptr);
  ASSERT_TRUE(run.System().GetRect(run.App().Panes()->View().Window(), &host));
  const auto shownAt = [&run](const std::function<void()>& open) {
    const size_t before = run.Menus().History().size();
    open();
    EXPECT_EQ(run.Menus().History().size(), before + 1);
    return run.Menus().History().back().screen;
  };
  SkinApp& app = run.App();
  const zwin::Point header = shownAt([&app] { app.ShowMediaLibraryMenuFromHeader({}); });
  const zwin::Point categorySort =
      shownAt([&app] { app.ShowLibraryCategorySortMenuFromHeader({}); });
  const zwin::Point locate = shownAt([&app] { app.ShowTrackListLocateMenuFromFooter(); });
  const zwin::Point sort = shownAt([&app] { app.ShowBrowseSortMenuFromFooter(); });
  for (const zwin::Point& p : {header, categorySort, locate, sort}) {
    EXPECT_GE(p.x, host.left);
    EXPECT_LT(p.x, host.right);
    EXPECT_GE(p.y, host.top);
    EXPECT_LT(p.y, host.bottom);
  }
  EXPECT_EQ(categorySort, header);
  EXPECT_NE(locate, sort);
  EXPECT_NE(locate, header);
  EXPECT_NE(sort, header);
}

// The rename editor and the find box take the pane's text colour and lie inside the host window;
// only the find box has its own background: the pane's, shaded.
TEST_F(SkinAppPaneMenusTest, TheRenameEditorAndTheFindBoxShareThePanesLook) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  SkinApp& app = run.App();
  const InlineEditHost& edit = app.InlineEdit();
  zwin::ScreenRect host;
  ASSERT_TRUE(run.System().GetRect(app.Panes()->View().Window(), &host));
  const auto inHost = [&](zwin::WindowHandle window) {
    zwin::ScreenRect r;
    return run.System().GetRect(window, &r) && r.left >= host.left && r.right <= host.right &&
           r.top >= host.top && r.bottom <= host.bottom;
  };
  ASSERT_TRUE(app.BeginLibraryInlineRenameAt(1));
  const InlineEditColors rename = edit.Colors();
  EXPECT_GE(rename.text, 0);
  EXPECT_EQ(rename.background, -1);
  EXPECT_TRUE(inHost(edit.Window()));
  app.EndLibraryInlineEdit();
  app.PromptLocateInLibrary();
  ASSERT_TRUE(edit.Editing());
  EXPECT_EQ(edit.Colors().text, rename.text);
  const SkinRoleVisual* visual =
      app.Skin()->package.FindVisual(std::string(ListPaneState::kMainLibraryId));
  ASSERT_TRUE(visual && visual->hasListBg);
  uint32_t shaded = 0;  // each channel at 220/255
  for (int shift = 0; shift <= 16; shift += 8)
    shaded |= (((visual->listBg >> shift) & 0xFF) * 220 / 255) << shift;
  EXPECT_EQ(edit.Colors().background, shaded);
  EXPECT_TRUE(inHost(edit.Window()));
  app.EndLibraryInlineEdit();
}

// The list window's buttons and chips raise skin actions: each reaches its menu or command.
TEST_F(SkinAppPaneMenusTest, TheListButtonsReachTheirMenusAndCommands) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  SkinApp& app = run.App();
  const InlineEditHost& edit = app.InlineEdit();
  const auto dispatch = [&](const char* action, int32_t row = -1) {
    ActionContext context;
    context.action = action;
    context.row = row;
    EXPECT_TRUE(app.DispatchAction(context)) << action;
    run.Settle();
  };
  const auto menuIds = [&] {
    std::vector<uint32_t> ids;
    if (run.Menus().History().empty()) return ids;
    for (const zwin::MenuItem& item : run.LastMenu().items) ids.push_back(item.id);
    return ids;
  };

  // The add button: files or a folder into the shown list.
  run.Menus().ScriptChoice(0);
  dispatch("playlist.add");
  EXPECT_EQ(menuIds(), (std::vector<uint32_t>{kCmdTrackAdd, kCmdTrackAddFolder}));
  // The options button: the plus menu.
  run.Menus().ScriptChoice(0);
  dispatch("playlist.opts");
  EXPECT_EQ(menuIds(), std::vector<uint32_t>{kCmdPlaylistCreate});
  // The new-list button: a new playlist, its name open for editing.
  dispatch("playlist.lib_new");
  EXPECT_EQ(run.RowNames().back(), Localize("name.new_playlist"));
  EXPECT_TRUE(edit.Editing());
  EXPECT_EQ(edit.Text(), Localize("name.new_playlist"));
  // The find chip: the find box.
  dispatch("playlist.find");
  EXPECT_TRUE(edit.Editing());
  EXPECT_EQ(edit.Tag(), kInlineEditCancelOnFocusLossTag);
  app.EndLibraryInlineEdit();
  // A row raised by the skin selects it.
  dispatch("playlist.browse", 1);
  EXPECT_EQ(run.Browser().SelectedRow(), 1);

  // A library view has no add menu and makes no playlist.
  ASSERT_TRUE(app.HandleLibraryViewCommand(kViewArtistsCommand));
  const size_t shown = run.Menus().History().size();
  const size_t playlists = run.Browser().Playlists()->Summaries().size();
  dispatch("playlist.add");
  dispatch("playlist.lib_new");
  EXPECT_EQ(run.Menus().History().size(), shown);
  EXPECT_EQ(run.Browser().Playlists()->Summaries().size(), playlists);
}

// The skin's buttons for the favourite, the settings and the satellites reach what serves them, and
// their checked look (in the main window and in the list panes) follows what they change.
TEST_F(SkinAppPaneMenusTest, TheFavouriteSettingsAndWindowButtonsReachWhatServesThem) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  SkinApp& app = run.App();
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  ASSERT_TRUE(run.Browser().AddPathsToTemporaryList(files_));
  ASSERT_EQ(app.Queue().index, 0);
  ASSERT_TRUE(app.HasSeparateLyricsWindow());
  SatelliteWindows& satellites = *app.Satellites();
  SettingsDialogUser user(run.System());
  // Read inside the open settings dialog: its page and the button's checked look.
  int settingsPage = -1;
  bool settingsChecked = false;
  int mainFrames = 0;
  int framesWhileOpen = 0;

  struct Case {
    const char* action;
    std::function<void()> before;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"track.favorite", [] {},
       [&] {
         EXPECT_TRUE(app.IsFavoriteTrack(files_[0]));
         EXPECT_TRUE(app.IsActionChecked("track.favorite"));
         EXPECT_TRUE(app.Panes()->IsActionChecked("track.favorite"));
       }},
      {"track.favorite", [] {},
       [&] {
         EXPECT_FALSE(app.IsFavoriteTrack(files_[0]));
         EXPECT_FALSE(app.IsActionChecked("track.favorite"));
       }},
      {"window.toggle_settings",
       [&] {
         run.MainWindow().SetFramePresented([&] { ++mainFrames; });
         user.When([&](SettingsDialog& d) {
           settingsPage = d.CurrentPage();
           settingsChecked = app.IsActionChecked("window.toggle_settings");
           framesWhileOpen = mainFrames;
         });
       },
       [&] {
         EXPECT_EQ(settingsPage, 0);
         EXPECT_TRUE(settingsChecked);
         EXPECT_GT(framesWhileOpen, 0);  // the button painted checked while the dialog shows
         run.MainWindow().SetFramePresented(nullptr);
         EXPECT_EQ(SettingsDialog::Open(), nullptr);
         EXPECT_FALSE(app.IsActionChecked("window.toggle_settings"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    c.before();
    ActionContext context;
    context.action = c.action;
    EXPECT_TRUE(app.DispatchAction(context));
    run.Settle();
    c.check();
  }

  // The window toggles are checked exactly while their windows show.
  const std::pair<const char*, int> toggles[] = {{"window.toggle_playlist", DockGroup::kPlaylist},
                                                 {"window.toggle_eq", DockGroup::kEqualizer},
                                                 {"window.toggle_lyrics", DockGroup::kLyrics}};
  for (const auto& [action, index] : toggles) {
    SCOPED_TRACE(action);
    for (int round = 0; round < 2; ++round) {
      ActionContext context;
      context.action = action;
      EXPECT_TRUE(app.DispatchAction(context));
      run.Settle();
      const zwin::WindowHandle w = satellites.Window(index)->Hwnd();
      const bool shown = w != 0 && run.System().IsVisible(w);
      EXPECT_EQ(app.IsActionChecked(action), shown);
      EXPECT_EQ(app.Panes()->IsActionChecked(action), shown);
      if (round == 0) {
        EXPECT_NE(shown, index == DockGroup::kPlaylist);  // the playlist showed at the start
      }
    }
  }
}

// A click on the list window takes the focus from the editor over it: a typed name is kept, the
// find box closes without a search.
TEST_F(SkinAppPaneMenusTest, AClickElsewhereKeepsATypedNameAndClosesTheFindBox) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  SkinApp& app = run.App();
  const InlineEditHost& edit = app.InlineEdit();
  zwin::ScreenRect host;
  ASSERT_TRUE(run.System().GetRect(app.Panes()->View().Window(), &host));
  // The empty track list, right of the left pane.
  const zwin::Point elsewhere{host.right - 40, (host.top + host.bottom) / 2};
  ASSERT_EQ(run.System().WindowAt(elsewhere), app.Panes()->View().Window());

  ASSERT_TRUE(app.BeginLibraryInlineRenameAt(1));
  run.System().InjectCommit(u"Gym");
  run.Settle();
  ASSERT_EQ(edit.Text(), u"Gym");
  run.System().InjectClick(elsewhere);
  run.Settle();
  EXPECT_FALSE(edit.Editing());
  EXPECT_EQ(run.RowNames().at(1), u"Gym");

  app.PromptLocateInLibrary();
  run.System().InjectCommit(u"02");
  run.Settle();
  ASSERT_EQ(edit.Text(), u"02");
  run.System().InjectClick(elsewhere);
  run.Settle();
  EXPECT_FALSE(edit.Editing());
  EXPECT_EQ(run.Browser().LastFindText(), u"");
}

// The editor's text is as large as the row's name it is put over, at the window's scale.
TEST_F(SkinAppPaneMenusTest, TheRenameEditorsTextIsScaledAsTheRowsNames) {
  RunningApp run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.App().HandleLibraryViewCommand(kViewPlaylistsCommand));
  SkinApp& app = run.App();
  const SkinRoleVisual* visual =
      app.Skin()->package.FindVisual(std::string(ListPaneState::kMainLibraryId));
  ASSERT_NE(visual, nullptr);
  ASSERT_NE(ListFontPixels(visual->fontSize), visual->fontSize) << "the window is not scaled";
  ASSERT_TRUE(app.BeginLibraryInlineRenameAt(1));
  EXPECT_EQ(app.InlineEdit().Font().pixelHeight, ListFontPixels(visual->fontSize));
  app.EndLibraryInlineEdit();
}

}  // namespace
