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
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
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

}  // namespace
