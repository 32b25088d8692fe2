#include "windows/SatelliteWindows.h"

#include "foundation/RuntimeLog.h"
#include "skin/SkinSet.h"
#include "windows/EqWindow.h"
#include "windows/LyricsWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteHost.h"

namespace {

constexpr const char* kNames[] = {"playlist", "eq", "lyrics"};

}  // namespace

SatelliteWindows::SatelliteWindows(zwin::WindowSystem& system, SatelliteHost& host)
    : system_(system),
      host_(host),
      dock_(system),
      playlist_(std::make_unique<PlaylistWindow>(system, host, *this)),
      equalizer_(std::make_unique<EqWindow>(system, host, *this)),
      lyrics_(std::make_unique<LyricsWindow>(system, host, *this)) {}

SatelliteWindows::~SatelliteWindows() { DestroyAll(); }

SatelliteWindow* SatelliteWindows::Window(int index) {
  switch (index) {
    case DockGroup::kPlaylist:
      return playlist_.get();
    case DockGroup::kEqualizer:
      return equalizer_.get();
    case DockGroup::kLyrics:
      return lyrics_.get();
    default:
      return nullptr;
  }
}

int SatelliteWindows::IndexOfName(std::string_view name) {
  for (int i = 0; i < kCount; ++i) {
    if (name == kNames[i]) return i;
  }
  return -1;
}

bool SatelliteWindows::Available(int index) {
  SkinSet* skin = host_.Skin();
  // Image packs and atlas skins draw nothing in these windows: they get none.
  if (!skin || !skin->package.loaded || index < 0 || index >= kCount) return false;
  SkinPackage& package = skin->package;
  switch (index) {
    case DockGroup::kPlaylist:
      return !package.embeddedPanes && !package.VisualsOfRole("playlist").empty();
    case DockGroup::kEqualizer:
      return !package.VisualsOfRole("eq").empty();
    default:
      return package.lyricsLayout != 1 && package.FindVisual("lyrics.window") != nullptr;
  }
}

bool SatelliteWindows::Ensure(int index) {
  SatelliteWindow* window = Window(index);
  if (!window) return false;
  if (window->Hwnd() && system_.IsWindow(window->Hwnd())) return true;
  if (!Available(index)) return false;
  if (!window->Create(main_)) {
    RuntimeLog::Instance().WriteLine(std::string("[satellites] the ") + kNames[index] +
                                     " window could not be made");
    return false;
  }
  RefreshInsets();
  return true;
}

void SatelliteWindows::Show(int index, bool show) {
  SatelliteWindow* window = Window(index);
  if (!window) return;
  if (!show) {
    window->Show(false);
    return;
  }
  if (!Ensure(index)) return;
  window->Show(true);
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (h[0]) dock_.Capture(h[0], h[1], h[2], h[3]);
}

void SatelliteWindows::Toggle(int index) { Show(index, !Shown(index)); }

bool SatelliteWindows::Shown(int index) const {
  SatelliteWindow* window = const_cast<SatelliteWindows*>(this)->Window(index);
  return window && window->Visible();
}

std::array<zwin::WindowHandle, 4> SatelliteWindows::Handles() const {
  const auto live = [this](zwin::WindowHandle w) { return system_.IsWindow(w) ? w : 0; };
  return {live(main_), live(playlist_->Hwnd()), live(equalizer_->Hwnd()), live(lyrics_->Hwnd())};
}

void SatelliteWindows::RefreshInsets() {
  for (int i = 0; i < kCount; ++i) {
    DockInsets in;
    Window(i)->FrameInsets(&in.left, &in.top, &in.right, &in.bottom);
    dock_.SetFrameInsets(1 + i, in);
  }
}

void SatelliteWindows::MoveMain(int32_t x, int32_t y) {
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (!h[0]) return;
  dock_.MoveMainWindow(h[0], h[1], h[2], h[3], x, y);
}

void SatelliteWindows::OnMainResized() {
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (h[0]) dock_.ReattachAfterResize(h[0], h[1], h[2], h[3]);
}

void SatelliteWindows::OnSatelliteDragged(int index) {
  SatelliteWindow* window = Window(index);
  const std::array<zwin::WindowHandle, 4> h = Handles();
  if (!window || !h[0]) return;
  dock_.OnSatelliteMoving(index, window->Hwnd(), h[0], h[1], h[2], h[3]);
}

void SatelliteWindows::OnSkinChanged() {
  for (int i = 0; i < kCount; ++i) {
    SatelliteWindow* window = Window(i);
    if (!window->Hwnd()) continue;
    if (!Available(i)) {
      // The new skin has no such window: it goes; the old places are kept by the others.
      system_.Destroy(window->Hwnd());
      continue;
    }
    window->ApplySkinSize();
  }
  RefreshInsets();
}

void SatelliteWindows::DestroyAll() {
  for (int i = 0; i < kCount; ++i) {
    SatelliteWindow* window = Window(i);
    if (window && window->Hwnd() && system_.IsWindow(window->Hwnd()))
      system_.Destroy(window->Hwnd());
  }
}

void SatelliteWindows::SetPresentFn(
    std::function<bool(zwin::WindowHandle, WindowRenderScene&, bool)> present) {
  for (int i = 0; i < kCount; ++i) Window(i)->SetPresentFn(present);
}

void SatelliteWindows::SetFramePresented(std::function<void(int index)> fn) {
  for (int i = 0; i < kCount; ++i) {
    if (fn) {
      Window(i)->SetFramePresented([fn, i] { fn(i); });
    } else {
      Window(i)->SetFramePresented(nullptr);
    }
  }
}
