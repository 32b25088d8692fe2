// The media overlay's wiring: the controller attached once the main window exists, its bus
// connection served by the UI loop, the now-playing state pushed on changes and on the tick.

#include "app/playback/NowPlayingTexts.h"
#include "app/shell/SmtcController.h"
#include "app/shell/SmtcOverlayUpdates.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppContent.h"
#include "app/window/SkinAppParts.h"
#include "dialogs/ProgressWindow.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/RuntimeLog.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

SmtcNowPlayingSource::Track SkinApp::OverlaySource::CurrentTrack() {
  Track t = CurrentTimeline();
  if (!t.open) return t;
  t.entry = app_.queue_.items[static_cast<size_t>(app_.queue_.index)];
  // The texts of the main window's title line, made by the same function from the same state.
  NowPlayingFields shown;
  // The texts for the status read above: a track that starts meanwhile is read again next tick.
  if (app_.ShownNowPlaying(shown, t.playerState)) {
    t.title = std::move(shown.title);
    t.artist = std::move(shown.artist);
    t.album = std::move(shown.album);
  }
  return t;
}

NowPlayingFields SkinApp::OverlayTexts() {
  if (!overlaySource_) return {};
  SmtcNowPlayingSource::Track track = overlaySource_->CurrentTrack();
  return {std::move(track.title), std::move(track.artist), std::move(track.album)};
}

SmtcNowPlayingSource::Track SkinApp::OverlaySource::CurrentTimeline() {
  Track t;
  Player* player = app_.player_;
  const PlayQueue& queue = app_.queue_;
  if (!player || !player->Engine()->open.load()) return t;
  if (queue.index < 0 || queue.index >= static_cast<int32_t>(queue.items.size())) return t;
  t.open = true;
  t.playerState = player->GetState();
  t.positionSeconds = player->Position();
  t.durationSeconds = player->Engine()->duration.load();
  return t;
}

bool SkinApp::OverlaySource::TextInputsChanged() {
  Player* player = app_.player_;
  const PlayQueue& queue = app_.queue_;
  const bool open = player && player->Engine()->open.load() && queue.index >= 0 &&
                    queue.index < static_cast<int32_t>(queue.items.size());
  bool changed = !inputsKnown_ || open != open_;
  inputsKnown_ = true;
  open_ = open;
  if (!open) return changed;
  const int32_t state = player->GetState();
  changed = changed || state != state_;
  state_ = state;
  const std::u16string& entry = queue.items[static_cast<size_t>(queue.index)];
  if (entry != entry_) {
    entry_ = entry;
    changed = true;
  }
  std::u16string playerPath = player->CurrentPath();
  if (playerPath != playerPath_) {
    playerPath_ = std::move(playerPath);
    changed = true;
  }
  // The tags come from the info the text source keeps; reading it here also keeps it, as the
  // texts would.
  Content* content = app_.EnsureContent();
  const uint64_t tagsRead =
      content && content->textSource.Kept() ? content->textSource.ReadNumber() : 0;
  changed = changed || tagsRead != tagsRead_;
  tagsRead_ = tagsRead;
  return changed;
}

void SkinApp::OnMainWindowCreated(zwin::WindowSystem& system) {
  system_ = &system;
  // Every modal dialog and message box leaves all of the application's windows without input.
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  if (!overlaySource_) overlaySource_ = std::make_unique<OverlaySource>(*this);
  if (!mainWindow_) return;
  const zwin::WindowHandle w = mainWindow_->Hwnd();
  const MessageTargetRef window = system.Find(w);
  smtcUpdates_ = std::make_unique<SmtcOverlayUpdates>(*smtc_, *overlaySource_, window);
  if (!services_.mediaOverlay) return;
  BindSmtcHandlers(*smtc_, window);
  smtc_->SetRaiseHandler([this] {
    if (!system_ || !mainWindow_ || !mainWindow_->Hwnd()) return;
    system_->Show(mainWindow_->Hwnd(), zwin::ShowCommand::Restore);
    system_->SetFocus(mainWindow_->Hwnd());
  });
  smtc_->SetVolumeHandler([this](double volume) {
    SetVolume(static_cast<float>(volume));
    if (mainWindow_) mainWindow_->RefreshVolume();
  });
  // The connection is made off the UI thread; the loop takes it over once it is.
  if (!smtc_->Attach(window) || smtc_->AttachFd() < 0) {
    RuntimeLog::Instance().WriteLine("SkinApp media overlay not attached (no session bus)");
    return;
  }
  smtcAttachWatch_ = system.WatchFd(smtc_->AttachFd(), [this] { FinishSmtcAttach(); });
}

void SkinApp::FinishSmtcAttach() {
  if (!system_) return;
  const bool attached = smtc_->FinishAttach();
  if (!attached && smtc_->Attaching()) return;
  system_->UnwatchFd(smtcAttachWatch_);
  smtcAttachWatch_ = 0;
  if (!attached) {
    RuntimeLog::Instance().WriteLine("SkinApp media overlay not attached (no session bus)");
    return;
  }
  const int fd = smtc_->PollFd();
  if (fd >= 0) smtcFdWatch_ = system_->WatchFd(fd, [this] { smtc_->ProcessPending(); });
  // What came with the answers to the attach's own calls waits in the connection, not the socket.
  smtc_->ProcessPending();
  UpdateSmtc(true);
}

void SkinApp::UpdateSmtc(bool force) {
  if (!smtcUpdates_) return;
  overlaySource_->ForgetTextInputs();
  smtcUpdates_->Update(force);
}

void SkinApp::RefreshSmtcTimeline() {
  if (!smtcUpdates_ || !smtc_->IsAttached()) return;
  // Calls the connection read while it waited for an answer wait in its queue, with nothing on
  // the socket to wake the loop: the connection then asks for no wait.
  if (smtc_->PollTimeoutMs() == 0) smtc_->ProcessPending();
  // A track change, a new status or tags read after the switch (the file name gives way to the
  // title, the artist and album arrive) show at once. The texts are made only when what they are
  // made from changed.
  if (overlaySource_->TextInputsChanged() &&
      smtcUpdates_->ShowsOtherThan(overlaySource_->CurrentTrack())) {
    UpdateSmtc(false);
    return;
  }
  smtcUpdates_->RefreshTimeline();
}
