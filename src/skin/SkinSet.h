#pragma once
// The loaded skin and everything that lives beside it: the package, its run-time state, the
// window layout state, the main window's split drag, the image pack and the sprite atlas. The
// application object owns one; Load drives a skin load in the program's order. UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/SessionSkinLayout.h"
#include "foundation/Settings.h"
#include "library/PlayQueue.h"
#include "skin/MainSplitDrag.h"
#include "skin/PhotoSkin.h"
#include "skin/SkinAtlas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"

class SkinSet {
 public:
  SkinPackage package;  // loaded flag set while a stylesheet skin is in use
  SkinRuntime runtime;
  WindowLayoutState layout;
  MainSplitDrag splitDrag;
  PhotoSkin photo;
  SkinAtlas atlas;
  std::u16string displayName;  // the skin's title, "Zelvo" when it has none
  std::u16string loadError;    // the reason of the last failed load; empty after a success

  SkinSet() = default;
  SkinSet(const SkinSet&) = delete;
  SkinSet& operator=(const SkinSet&) = delete;

  // Drops the current skin completely, then loads the folder or ZIP archive at path: a stylesheet
  // skin, or for a folder without one an image pack and/or a sprite atlas. False with loadError.
  bool Load(std::u16string_view path);
  // Loads as Load does into this second set while another one is in use: the drawing state they
  // share (the GPU's textures, the reference short edge) stays as the skin in use left it. For
  // checking that a skin on disk still loads before replacing the one in use.
  bool LoadAside(std::u16string_view path);
  // The user's font scheme for the skin id onto the loaded package; true when a visual changed.
  bool ApplyFontOverrides(const AppSettings& settings, std::u16string_view skinId);
  // Shut-down: releases the image pack, the atlas and the package with its fonts.
  void Release();

  // The UI timer's tick while a skin is loaded: the run-time state's tick count from the clock,
  // and its play clock advanced by the time since the previous tick when the player plays.
  void Tick(bool playing);
  // The play-mode bridge: the controller calls it with the queue's mode before a switch and with
  // the new mode after it, so each play-mode visual keeps the last mode it could show.
  void RememberQueuePlayMode(PlayMode mode);

  // The windows' pixel sizes move from one monitor UI factor to another: every stored pane size,
  // split size and the north top follow (at least 1 each). Nothing when the old factor is below
  // 0.001 or the two are within 0.001 of each other; true when something was rescaled.
  bool ApplyLayoutScale(float oldScale, float newScale);
  // The main window's DPI changed: the split sizes and the north top follow newDpi / oldDpi (at
  // least 1 each).
  void ApplyDpiChange(int32_t oldDpi, int32_t newDpi);
  // The pane sizes, the library pane's width (kept when the skin has no library separator or no
  // size for it), the lyrics split width and the north top into a session layout record.
  void CaptureSessionLayout(SkinWindowLayout& out);
  // The same from a session layout record; sizes below 1 are dropped. The library pane's width
  // restored (0 for none) comes back.
  int32_t RestoreSessionLayout(const SkinWindowLayout& in);
  // Both, with the folded library navigation, on a session record's top-level fields.
  void CaptureSessionLayout(SessionState& session);
  int32_t RestoreSessionLayout(const SessionState& session);

 private:
  bool LoadContent(std::u16string_view path);
  bool LoadStylesheetSkin(std::u16string_view path, bool zip);
  void OnStylesheetLoaded();
  // Empties the package after a failure, keeping its reason.
  void DropPackage();
  void DetachRuntime();
  bool LoadFolderPacks(std::u16string_view path);

  int64_t lastTickMs_ = -1;  // clock time of the previous tick; -1 before the first
};

// The play queue's mode (0 sequential, 1 repeat one, 2 shuffle, 3 repeat all) as the mode a skin
// visual shows; any other value is sequential.
PlayModeVisual VisualPlayMode(PlayMode mode);
