// The running program's list panes on the headless window system: files dropped on the track list
// of a saved playlist that plays reach the playlist's file, not only the play queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "library/PlaylistStore.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "windows/LibraryViewMode.h"
#include "windows/LibraryViews.h"
#include "windows/ListScrollGeometry.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace fs = std::filesystem;

namespace {

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

std::u16string WriteFlac(const fs::path& file) {
  ztest::WriteFile(file, "fLaC" + std::string(252, '\0'));
  return file.u16string();
}

TEST(SkinAppPanes, AFileDroppedOnAPlayingSavedPlaylistIsWrittenToIt) {
  ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  const std::vector<std::u16string> tracks = {WriteFlac(dir / "m" / "a.flac"),
                                              WriteFlac(dir / "m" / "b.flac")};
  const std::u16string dropped = WriteFlac(dir / "new" / "c.flac");
  std::string id;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Create(u"Road", tracks, &id)) << store.LastError();
  }

  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  SilentDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.exitProcess = [](int) {};
  SkinApp app(services);
  MainSkinWindow window(system, app);
  int exitCode = 0;
  ASSERT_TRUE(StartSkinApplication(system, app, {}, window, &exitCode));
  app.StartSession(nullptr, {});
  ASSERT_TRUE(app.ShowSatellites("playlist"));
  PaneHost& panes = *app.Panes();
  const std::vector<LibraryPaneRow>& rows = *panes.LibraryRows();
  const auto road = std::find_if(rows.begin(), rows.end(),
                                 [](const LibraryPaneRow& r) { return r.displayName == u"Road"; });
  ASSERT_NE(road, rows.end());
  panes.OnLibraryRowDoubleClick(static_cast<int32_t>(road - rows.begin()));
  ASSERT_EQ(app.Queue().sourceId, id);

  // The drop lands on the track list of the playlist window.
  PlaylistWindow& playlist = app.Satellites()->Playlist();
  ListArea area;
  const RectMapFn map = [&](const SkinRoleVisual& v) { return playlist.MapRoleRect(v); };
  ASSERT_TRUE(
      panes.View().Main().ListAreaOf(false, app.Skin()->runtime, map, panes.TrackCount(), &area));
  zwin::ScreenRect r;
  ASSERT_TRUE(system.GetRect(playlist.Hwnd(), &r));
  system.InjectDrop({r.left + (area.rows.left + area.rows.right) / 2,
                     r.top + (area.rows.top + area.rows.bottom) / 2},
                    {dropped});
  system.Advance(100);

  std::vector<std::u16string> want = tracks;
  want.push_back(dropped);
  EXPECT_EQ(app.Queue().items, want);
  PlaylistStore reread;
  reread.Load();
  SavedPlaylist saved;
  ASSERT_TRUE(reread.ReadPlaylist(id, saved)) << reread.LastError();
  EXPECT_EQ(saved.items, want);
  system.Post(window.Hwnd(), WM_APP_EXIT, 0, 0);
  system.Run();
}

TEST(SkinAppPanes, TheViewListReachesEveryViewAndItsChipFoldsIt) {
  ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  SilentDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.exitProcess = [](int) {};
  SkinApp app(services);
  MainSkinWindow window(system, app);
  int exitCode = 0;
  ASSERT_TRUE(StartSkinApplication(system, app, {}, window, &exitCode));
  app.StartSession(nullptr, {});
  ASSERT_TRUE(app.ShowSatellites("playlist"));
  system.Advance(100);
  PaneHost& panes = *app.Panes();
  PlaylistWindow& playlist = app.Satellites()->Playlist();
  SkinSet& skin = *app.Skin();
  const RectMapFn map = [&](const SkinRoleVisual& v) { return playlist.MapRoleRect(v); };
  zwin::ScreenRect frame;
  ASSERT_TRUE(system.GetRect(playlist.Hwnd(), &frame));
  const auto click = [&](const RenderRect& r) {
    system.InjectClick({frame.left + (r.left + r.right) / 2, frame.top + (r.top + r.bottom) / 2});
    system.Advance(100);
  };
  const SkinRoleVisual* viewList = skin.package.FindVisual("playlist.view_list");
  ASSERT_NE(viewList, nullptr);
  const auto entryRect = [&](std::string_view key) {
    const ScopedLayoutPass pass(skin.layout);
    int32_t offset = 0;
    const IconListScroll layout = IconListScrollLayout(map(*viewList), *viewList, &offset);
    const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      RenderRect e;
      if (entries[i].key == key &&
          IconListEntryRect(layout.content, *viewList, offset, static_cast<int32_t>(i), &e))
        return e;
    }
    return RenderRect{};
  };
  const auto chipRect = [&] {
    const ScopedLayoutPass pass(skin.layout);
    ListArea area;
    EXPECT_TRUE(panes.View().Main().ListAreaOf(true, skin.runtime, map, 0, &area));
    return panes.View().Main().ViewListChipRect(area.bar, *area.visual);
  };

  // From the playlists view a click on an entry reaches its category view.
  ASSERT_EQ(app.Browser().ViewMode(), kViewPlaylists);
  const RenderRect artists = entryRect("artists");
  ASSERT_FALSE(artists.IsEmpty());
  click(artists);
  EXPECT_EQ(app.Browser().ViewMode(), kViewArtists);
  click(entryRect("playlists"));
  EXPECT_EQ(app.Browser().ViewMode(), kViewPlaylists);

  // The bar's chip folds the view list away and brings it back.
  const RenderRect chip = chipRect();
  ASSERT_FALSE(chip.IsEmpty());
  click(chip);
  EXPECT_TRUE(skin.layout.libraryNavigationCollapsed);
  {
    const ScopedLayoutPass pass(skin.layout);
    EXPECT_TRUE(map(*viewList).IsEmpty());
  }
  click(chipRect());
  EXPECT_FALSE(skin.layout.libraryNavigationCollapsed);
  EXPECT_FALSE(entryRect("albums").IsEmpty());
  system.Post(window.Hwnd(), WM_APP_EXIT, 0, 0);
  system.Run();
}

}  // namespace
