// The main window's two hover tips in one shared tip window: the play mode's name after a 2 s
// rest on a play-mode visual (timer 5), and what a lyrics timing button does after 400 ms on it
// (timer 6). A tip stays armed while the cursor rests within 6 px of where it was armed.
#include <cstdlib>

#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

// Localisation keys by the play queue's mode (0 sequential, 1 repeat one, 2 shuffle, 3 all).
constexpr const char* kModeKeys[] = {"menu.mode_seq", "menu.mode_loop", "menu.mode_shuffle",
                                     "menu.mode_loop_all"};

bool Near(zwin::Point a, zwin::Point b, int32_t radius) {
  return std::abs(a.x - b.x) <= radius && std::abs(a.y - b.y) <= radius;
}

// 0x00BBGGRR skin colour as 0xRRGGBB.
uint32_t ToRgb(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace

void MainSkinWindow::UpdatePlayModeTip(bool over) {
  if (!hwnd_ || !over) {
    HidePlayModeTip();
    return;
  }
  const zwin::Point cursor = system_.CursorPos();
  if (playModeTipArmed_) {
    if (Near(cursor, playModeTipPoint_, kTipRestPx)) {
      if (playModeTipShown_) tip_.Follow(cursor);
      return;
    }
    playModeTipPoint_ = cursor;
    if (playModeTipShown_ && !lyricsTipShown_) tip_.Hide();
    playModeTipShown_ = false;
    system_.KillTimer(hwnd_, kTimerPlayModeTip);
  } else {
    system_.KillTimer(hwnd_, kTimerPlayModeTip);
    if (playModeTipShown_ && !lyricsTipShown_) tip_.Hide();
    playModeTipPoint_ = cursor;
    playModeTipArmed_ = true;
    playModeTipShown_ = false;
  }
  system_.SetTimer(hwnd_, kTimerPlayModeTip, kPlayModeTipMs);
}

void MainSkinWindow::HidePlayModeTip() {
  if (hwnd_) system_.KillTimer(hwnd_, kTimerPlayModeTip);
  playModeTipArmed_ = false;
  if (playModeTipShown_ && !lyricsTipShown_) tip_.Hide();
  playModeTipShown_ = false;
}

void MainSkinWindow::UpdateLyricsOffsetTip(int32_t button) {
  if (!hwnd_ || button < 0) {
    HideLyricsOffsetTip();
    return;
  }
  const zwin::Point cursor = system_.CursorPos();
  if (lyricsTipArmed_ && lyricsTipIndex_ == button) {
    if (Near(cursor, lyricsTipPoint_, kTipRestPx)) {
      if (lyricsTipShown_) tip_.Follow(cursor);
      return;
    }
    lyricsTipPoint_ = cursor;
    if (lyricsTipShown_ && !playModeTipShown_) tip_.Hide();
    lyricsTipShown_ = false;
    system_.KillTimer(hwnd_, kTimerLyricsOffsetTip);
  } else {
    system_.KillTimer(hwnd_, kTimerLyricsOffsetTip);
    if (lyricsTipShown_ && !playModeTipShown_) tip_.Hide();
    lyricsTipPoint_ = cursor;
    lyricsTipArmed_ = true;
    lyricsTipShown_ = false;
    lyricsTipIndex_ = button;
  }
  system_.SetTimer(hwnd_, kTimerLyricsOffsetTip, kLyricsTipMs);
}

void MainSkinWindow::HideLyricsOffsetTip() {
  if (hwnd_) system_.KillTimer(hwnd_, kTimerLyricsOffsetTip);
  lyricsTipArmed_ = false;
  lyricsTipIndex_ = -1;
  if (lyricsTipShown_ && !playModeTipShown_) tip_.Hide();
  lyricsTipShown_ = false;
}

// The tip takes the skin's info colours when its palette has them.
static void ApplyTipColors(TipWindow& tip, const SkinSet* skin) {
  uint32_t background = 0;
  uint32_t text = 0;
  if (!skin || !skin->package.loaded) return;
  const bool hasBackground = skin->package.RootColor("color-tip-bg", &background) ||
                             skin->package.RootColor("menu-bg", &background);
  const bool hasText =
      skin->package.RootColor("color-tip-text", &text) || skin->package.RootColor("menu-fg", &text);
  if (hasBackground && hasText) tip.SetColors(ToRgb(background), ToRgb(text));
}

void MainSkinWindow::ShowPlayModeTip() {
  const int32_t mode = host_.PlayMode();
  const char* key = kModeKeys[mode >= 0 && mode <= 3 ? mode : 0];
  ApplyTipColors(tip_, host_.Skin());
  tip_.Show(std::u16string(Localize(key)), system_.CursorPos());
}

void MainSkinWindow::ShowLyricsOffsetTip() {
  const char* key = lyricsTipIndex_ == 0 ? "menu.lyrics_later" : "menu.lyrics_earlier";
  ApplyTipColors(tip_, host_.Skin());
  tip_.Show(std::u16string(Localize(key)), system_.CursorPos());
}
