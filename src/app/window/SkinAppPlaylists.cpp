// The playlist commands of the playlists view as the menus, keys and list buttons reach them, the
// in-place rename of a left-pane row and the find box over the left pane, and the left pane's keys.

#include <algorithm>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowSystem.h"
#include "skin/SkinFonts.h"
#include "windows/ListPaneMetrics.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowCommands.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

// The pane's own font and text colour, with the fallbacks of the lists.
constexpr int32_t kDefaultEditFontSize = 13;
// The lowest byte is red, so this value is RGB(180, 210, 195).
constexpr uint32_t kDefaultListText = 0xC3D2B4;  // 0x00BBGGRR
constexpr uint32_t kDefaultFindText = 0x3A4A2A;  // RGB(42, 74, 58)
constexpr uint32_t kDefaultFindBack = 0xF8F4F0;  // RGB(240, 244, 248)
constexpr uint32_t kFindBackShade = 220;         // of 255, per channel
constexpr int kFindBoxTag = kInlineEditCancelOnFocusLossTag;

// Darkens each channel by 220/255, multiplying before the integer division so that the fraction is
// not lost. kDefaultFindBack, RGB(240, 244, 248), becomes RGB(207, 210, 213). Bits above the three
// channels are dropped.
uint32_t Shade(uint32_t color) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t channel = (color >> shift) & 0xFF;
    out |= (channel * kFindBackShade / 255) << shift;
  }
  return out;
}

// A light text colour asks for the dark palette behind it.
bool IsLight(uint32_t color) {
  const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  // The weights add up to 1000, so the limit is a brightness of 128 out of 255. kDefaultListText
  // gives 199320 and counts as light; kDefaultFindText gives 62608 and counts as dark.
  return r * 299 + g * 587 + b * 114 > 128000;
}

// The first library pane's visual; null without a skin or the visual.
const SkinRoleVisual* MainLibraryVisual(const SkinSet& skin) {
  const SkinPackage& package = skin.package;
  return package.loaded ? package.FindVisual(std::string(ListPaneState::kMainLibraryId)) : nullptr;
}

// The editor's look over the first library pane: the pane visual's font (the lists' size when
// it gives none) and its text colour, else the skin's list text colour, else fallbackText. The
// font is scaled as the pane scales its rows, so the text fits the row it is put over.
InlineEditColors SetLibraryPaneEditLook(InlineEditHost& edit, const SkinSet& skin,
                                        uint32_t fallbackText) {
  const SkinPackage& package = skin.package;
  const SkinRoleVisual* visual = MainLibraryVisual(skin);
  ztext::FontSpec font = CreateVisualFont(visual);
  // Replaces the height CreateVisualFont chose. A visual with a font size below 1 is treated as
  // giving none.
  font.pixelHeight =
      PaneScaled(visual && visual->fontSize >= 1 ? visual->fontSize : kDefaultEditFontSize);
  uint32_t text = fallbackText;
  if (visual && visual->hasColor) {
    text = visual->color;
  } else if (package.loaded) {
    package.RootColor("color-list-text", &text);
  }
  // The palette follows the text colour finally chosen, so this comes after the fallbacks. The
  // caller may still set a background in the returned colours.
  edit.SetLook(IsLight(text), font);
  InlineEditColors colors;
  colors.text = text;
  return colors;
}

// A client rectangle of the pane host on the screen, its top left corner at topLeft.
zwin::ScreenRect OnScreen(zwin::Point topLeft, const RenderRect& rect) {
  // Only the origin is converted. Width and height carry over unchanged, so client and screen
  // units must be the same size.
  return {topLeft.x, topLeft.y, topLeft.x + rect.Width(), topLeft.y + rect.Height()};
}

// The second loop stops at first, so text made only of spaces gives an empty string and the length
// cannot wrap below zero.
std::u16string TrimSpaces(const std::u16string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsSpaceUnit(text[first])) ++first;
  while (last > first && IsSpaceUnit(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

// Finds the window that holds the panes, either the main window or the playlist satellite, and the
// function that maps a visual to its rectangle there. *window is written before the host is known,
// so both outputs count only when the result is true.
bool SkinApp::PaneHostWindow(zwin::WindowHandle* window, RectMapFn* map) {
  if (!panes_ || !system_) return false;
  const zwin::WindowHandle w = panes_->View().Window();
  if (!w || !system_->IsWindow(w)) return false;
  *window = w;
  if (mainWindow_ && w == mainWindow_->Hwnd()) {
    *map = mainWindow_->EmbeddedMapFn();
    return true;
  }
  SatelliteWindows* satellites = Satellites();
  if (!satellites || satellites->Playlist().Hwnd() != w) return false;
  // The map keeps a raw pointer to the playlist window and must not be used after that window is
  // gone.
  PlaylistWindow* playlist = &satellites->Playlist();
  *map = [playlist](const SkinRoleVisual& v) { return playlist->MapRoleRect(v); };
  return true;
}

// Takes the client area to begin at the window's top left corner. If the rectangle cannot be read,
// the point comes back unshifted.
zwin::Point SkinApp::PaneClientToScreen(zwin::WindowHandle window, int32_t x, int32_t y) {
  zwin::ScreenRect r;
  if (!system_ || !system_->GetRect(window, &r)) return {x, y};
  return {r.left + x, r.top + y};
}

void SkinApp::RepaintPaneWindows() {
  if (!system_) return;
  if (mainWindow_ && mainWindow_->Hwnd()) system_->Invalidate(mainWindow_->Hwnd());
  if (panes_ && panes_->View().Window()) system_->Invalidate(panes_->View().Window());
}

// Returns true for each command listed here, whatever the browser made of it, and repaints
// afterwards. An unknown command returns false without a repaint, so the caller can offer it
// elsewhere.
bool SkinApp::RunPlaylistCommand(uint32_t command, int64_t argument) {
  LibraryBrowser& b = Browser();
  switch (command) {
    case kCmdPlaylistRename:
      b.RenameSelectedPlaylist();
      break;
    case kCmdPlaylistDelete:
      b.DeleteSelectedPlaylist();
      break;
    case kCmdPlaylistCreate:
    case kCmdPlaylistAddEnd:
      b.CreatePlaylist(-1);
      break;
    case kCmdPlaylistInsert:
      // -1 stands for the end of the list, as in the create command above; any other argument is
      // passed on as the position.
      b.CreatePlaylist(argument == kOperationAtEnd ? -1 : static_cast<int32_t>(argument));
      break;
    case kCmdPlaylistSaveAs:
      b.SavePlaylistAs();
      break;
    case kCmdPlaylistClear:
      b.ClearSelectedPlaylist();
      break;
    case kCmdPlaylistImportM3u:
      ImportM3uCommand();
      break;
    case kCmdPlaylistSaveAsM3u8:
      ExportM3u8Command();
      break;
    case kCmdLibraryFind:
      PromptLocateInLibrary();
      break;
    case kCmdLocatePlaying:
      b.LocateNowPlaying();
      break;
    default:
      return false;
  }
  RepaintPaneWindows();
  return true;
}

// The hooks capture this, so they must not be called once the SkinApp is gone.
void SkinApp::BindListActionHooks() {
  SkinActionHooks& h = skins_.hooks;
  // The inner function copies id, because the outer parameter no longer exists when the hook runs.
  // The argument 0 is not read by the commands bound this way.
  const auto command = [this](uint32_t id) { return [this, id] { RunPlaylistCommand(id, 0); }; };
  h.showAddMenu = [this] { ShowPlaylistAddMenu(); };
  h.createPlaylist = command(kCmdPlaylistCreate);  // only the playlists view makes one
  h.deletePlaylist = command(kCmdPlaylistDelete);
  h.renamePlaylist = command(kCmdPlaylistRename);
  h.savePlaylistAs = command(kCmdPlaylistSaveAs);
  h.clearPlaylist = command(kCmdPlaylistClear);
  h.locateInLibrary = [this] { PromptLocateInLibrary(); };
  // This hook and the row hooks below call the browser directly, so they repaint for themselves;
  // those made by command get their repaint from RunPlaylistCommand.
  h.selectPlayingRow = [this] {
    Browser().SelectPlayingListRow();
    RepaintPaneWindows();
  };
  h.showLibraryPaneMenu = [this] { ShowLibraryPaneMenu({0, 0}); };
  h.selectTrackRow = [this](int32_t row) {
    Browser().OnTrackRowClick(row, 0);
    RepaintPaneWindows();
  };
  h.selectLibraryRow = [this](int32_t row) {
    Browser().SelectLibraryRow(row);
    RepaintPaneWindows();
  };
  h.activateLibraryRow = [this](int32_t row) {
    Browser().HandleLibraryRowDoubleClick(row);
    RepaintPaneWindows();
  };
}

// ---- The in-place editor ----

bool SkinApp::BeginLibraryInlineRenameAt(int32_t row) {
  // The rename and the find box share inlineEdit_, so whichever is open is ended before the row is
  // looked up.
  EndLibraryInlineEdit();
  LibraryBrowser& b = Browser();
  LibraryBrowser::RenameTarget target;
  if (!b.RenameTargetOf(row, &target)) return false;
  // Scrolls before the rectangle is asked for, since the editor must lie over the row's final
  // position.
  b.EnsureLibraryRowVisible(row);
  zwin::WindowHandle host = 0;
  RectMapFn map;
  if (!PaneHostWindow(&host, &map)) return false;
  ListPaneState& pane = panes_->View().Main();
  RenderRect rect;
  if (!pane.LibraryRowRect(row, skin_.runtime, map, static_cast<int32_t>(b.Rows().size()), &rect))
    return false;
  const zwin::ScreenRect screen = OnScreen(PaneClientToScreen(host, rect.left, rect.top), rect);
  const InlineEditColors colors = SetLibraryPaneEditLook(inlineEdit_, skin_, kDefaultListText);
  // The mark changes how the pane is painted, so the cached picture is dropped with it. Without
  // that, the repaint could show the old one.
  if (pane.renameRow != row) {
    pane.renameRow = row;
    pane.InvalidatePaintCache(nullptr);
  }
  RepaintPaneWindows();
  // target is copied because the commit runs after this method has returned. The new name goes to
  // that target, not to whatever row then has the number.
  const auto commit = [this, target](const std::u16string& name) {
    return Browser().CommitLibraryRename(target, name);
  };
  // panes_ is tested again because this may run much later. It also serves below to take the mark
  // back when the editor cannot open.
  const auto cancel = [this] {
    if (!panes_) return;
    ListPaneState& p = panes_->View().Main();
    if (p.renameRow != -1) {
      p.renameRow = -1;
      p.InvalidatePaintCache(nullptr);
    }
    RepaintPaneWindows();
  };
  if (!inlineEdit_.Begin(host, screen, target.initial, row, commit, cancel, {}, colors)) {
    cancel();
    return false;
  }
  return true;
}

// Returns without a repaint when no editor is open and neither mark is set. A mark left behind
// without an editor is still cleared.
void SkinApp::EndLibraryInlineEdit() {
  if (!panes_) return;
  ListPaneState& pane = panes_->View().Main();
  if (!inlineEdit_.Editing() && pane.renameRow < 0 && !pane.findBoxOpen) return;
  // Ending the editor may run its callbacks, which clear these same marks. The tests below
  // therefore look at the state afterwards and drop the cache only for a mark still set.
  if (inlineEdit_.Editing()) inlineEdit_.End(true);
  if (pane.renameRow != -1) {
    pane.renameRow = -1;
    pane.InvalidatePaintCache(nullptr);
  }
  if (pane.findBoxOpen) {
    pane.findBoxOpen = false;
    pane.InvalidatePaintCache(nullptr);
  }
  RepaintPaneWindows();
}

// Hands the window that now has the focus to the editor, which decides what to do with it.
void SkinApp::InlineEditFocusMoved() {
  if (!inlineEdit_.Editing() || !system_) return;
  inlineEdit_.OnFocusMoved(system_->Focus());
  RepaintPaneWindows();
}

// Clears only the pane's side and does not end the editor, because it is called from the editor's
// own commit and cancel callbacks, and after a failed Begin.
void SkinApp::EndFindBox() {
  if (!panes_) return;
  ListPaneState& pane = panes_->View().Main();
  if (pane.findBoxOpen) {
    pane.findBoxOpen = false;
    pane.InvalidatePaintCache(nullptr);
  }
  RepaintPaneWindows();
}

void SkinApp::PromptLocateInLibrary() {
  EndLibraryInlineEdit();
  zwin::WindowHandle host = 0;
  RectMapFn map;
  // The order matters: panes_ is known to be set only after PaneHostWindow has returned true.
  if (!PaneHostWindow(&host, &map) || !panes_->ListPanesShown()) return;
  ListPaneState& pane = panes_->View().Main();
  RenderRect rect;
  if (!pane.FindBoxRect(skin_.runtime, map, &rect)) return;
  const zwin::ScreenRect screen = OnScreen(PaneClientToScreen(host, rect.left, rect.top), rect);
  InlineEditColors colors = SetLibraryPaneEditLook(inlineEdit_, skin_, kDefaultFindText);
  // The pane's own background, shaded, so the pane's text colour reads on it.
  const SkinRoleVisual* visual = MainLibraryVisual(skin_);
  colors.background = Shade(visual && visual->hasListBg ? visual->listBg : kDefaultFindBack);
  // The pane is marked before the editor opens, so the failure path below has to undo it through
  // EndFindBox.
  if (!pane.findBoxOpen) {
    pane.findBoxOpen = true;
    pane.InvalidatePaintCache(nullptr);
  }
  RepaintPaneWindows();
  // Accepts the text even when nothing matched: CommitFindText has then already told the user, and
  // the box closes either way.
  const auto commit = [this](const std::u16string& typed) {
    CommitFindText(typed);
    EndFindBox();
    return true;
  };
  const auto cancel = [this] { EndFindBox(); };
  // The box opens with the last searched text in it. The fixed tag takes the place of the row
  // number that a rename passes.
  if (!inlineEdit_.Begin(host, screen, Browser().LastFindText(), kFindBoxTag, commit, cancel,
                         Localize("library.find"), colors)) {
    EndFindBox();
  }
}

// Text that is blank after trimming starts no search and shows no message. The false asks for a
// new search, where FindNextInLibrary passes true to go on from the last one.
void SkinApp::CommitFindText(const std::u16string& typed) {
  const std::u16string text = TrimSpaces(typed);
  if (!text.empty() && !Browser().FindInLibrary(text, false)) {
    dialogs_->ShowMessage(Localize("library.find_not_found"), Localize("library.find_title"),
                          MessageBoxIcon::Information);
  }
  RepaintPaneWindows();
}

// Repeats the last search. When there is none yet, it opens the find box instead.
void SkinApp::FindNextInLibrary() {
  const std::u16string text = Browser().LastFindText();
  if (text.empty()) {
    PromptLocateInLibrary();
  } else if (!Browser().FindInLibrary(text, true)) {
    dialogs_->ShowMessage(Localize("library.find_not_found"), Localize("library.find_title"),
                          MessageBoxIcon::Information);
  }
  RepaintPaneWindows();
}

// ---- Keys ----

void SkinApp::HandleDeleteKey() {
  LibraryBrowser& b = Browser();
  // The browser gets the key first; the selected playlist is deleted only when the browser did not
  // use it.
  if (!b.HandleDeleteKey()) b.DeleteSelectedPlaylist();
  RepaintPaneWindows();
}

// False leaves the key to the caller. Shift is let through because capitals need it, while Ctrl
// and Alt belong to shortcuts.
bool SkinApp::HandleLibraryTypeAhead(std::u16string_view typed, uint32_t modifiers) {
  if (typed.empty() || (modifiers & (zwin::kModControl | zwin::kModAlt)) != 0) return false;
  if (!panes_ || !panes_->ListPanesShown()) return false;
  // While the in-place editor has the focus, typed characters are its own text and must not move
  // the selection.
  if (inlineEdit_.Editing() && system_ && system_->Focus() == inlineEdit_.Window()) return false;
  // Without a clock each call passes the same time, 0.
  const uint64_t now = clock_ ? static_cast<uint64_t>(clock_->NowMs()) : 0;
  if (!Browser().TypeAheadLibraryRow(typed, now)) return false;
  // The typed text and its badge go once no key followed for the type-ahead window.
  if (system_ && panes_->View().Window())
    system_->SetTimer(panes_->View().Window(), kTimerTypeAhead,
                      static_cast<uint32_t>(LibraryBrowser::kTypeAheadWindowMs));
  RepaintPaneWindows();
  return true;
}

// Ctrl with Up or Down steps through the view tabs, and Alt with Up or Down moves the library
// selection. The result tells the caller whether the key was used.
bool SkinApp::HandleLibraryArrowKey(uint32_t virtualKey, uint32_t modifiers) {
  if (virtualKey != zwin::kVkUp && virtualKey != zwin::kVkDown) return false;
  const bool ctrl = (modifiers & zwin::kModControl) != 0;
  const bool alt = (modifiers & zwin::kModAlt) != 0;
  // ctrl == alt holds when neither or both are down, so exactly one of them is required. Ctrl+Down
  // passes; a plain Down, Ctrl+Alt+Down and Ctrl+Shift+Down do not.
  if ((modifiers & zwin::kModShift) != 0 || ctrl == alt) return false;
  if (!panes_ || !panes_->ListPanesShown()) return false;
  if (inlineEdit_.Editing() && system_ && system_->Focus() == inlineEdit_.Window()) return false;
  const int32_t delta = virtualKey == zwin::kVkUp ? -1 : 1;
  bool used = false;
  if (ctrl) {
    // A skin without the view list has no tabs to show, so the key is left unused.
    if (!skin_.package.loaded || !skin_.package.FindVisual("playlist.view_list")) return false;
    used = Browser().StepViewTab(delta);
  } else {
    used = Browser().StepLibrarySelection(delta);
  }
  if (used) RepaintPaneWindows();
  return used;
}
