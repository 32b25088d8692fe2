/*
 * Connects the play queue to the Player for the skinned window. Play and PlayAtIndex both end in
 * StartFrom, which moves queue_.index and opens entries until one plays; the window reads the
 * outcome through Playback. When a track breaks off, OnPlaybackAborted advances the queue and
 * plays on, or stops. Without a Player the playback calls do nothing or return defaults.
 */
#include "app/SkinApp.h"

#include <unistd.h>

#include <cstdio>

#include "app/SessionWiring.h"  // --- session: the member's type for the destructor
#include "app/SmtcController.h"
#include "app/SmtcOverlayUpdates.h"
#include "app/SkinAppParts.h"
#include "browser/LibraryBrowsing.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/window/WindowSystem.h"
#include "scripting/LuaUiScriptHost.h"
#include "windows/MainSkinWindow.h"

namespace {

SkinApp* g_instance = nullptr;

}  // namespace

SkinApp::SkinApp() : SkinApp(SkinAppServices{}) {}

SkinApp::SkinApp(SkinAppServices services)
    : services_(std::move(services)), settingsStore_(services_.settingsPath) {
  // The newest object becomes the instance, which is why the destructor clears the pointer only if
  // it still refers to itself.
  g_instance = this;
  clock_ = services_.clock ? services_.clock : &zsys::Clock::Instance();
  if (services_.dialogs) {
    dialogs_ = services_.dialogs;
  } else {
    ownDialogs_ = std::make_unique<ConsoleDialogs>();
    dialogs_ = ownDialogs_.get();
  }
  if (services_.browsing) {
    browsing_ = services_.browsing;
  } else {
    ownBrowsing_ = std::make_unique<NoLibraryBrowsing>();
    browsing_ = ownBrowsing_.get();
  }
  // _exit ends the process at once, without running atexit handlers or static destructors.
  if (!services_.exitProcess) services_.exitProcess = [](int code) { ::_exit(code); };
  uiScript_ = std::make_unique<LuaUiScriptHost>();
  smtc_ = std::make_unique<SmtcController>();
}

SkinApp::~SkinApp() {
  if (system_ && smtcFdWatch_ != 0) system_->UnwatchFd(smtcFdWatch_);
  smtcUpdates_.reset();
  if (smtc_) smtc_->Detach();
  if (g_instance == this) g_instance = nullptr;
}

SkinApp* SkinApp::Instance() { return g_instance; }

// For an executable in "/opt/app" this gives "/opt/app/skins/" plus the skin's folder name. An
// empty executable folder gives a path relative to the working directory.
std::u16string SkinApp::BuiltInSkinPath() {
  std::u16string dir = ExecutableDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir + u"skins/" + kBuiltInSkin;
}

void SkinApp::SetPlayer(Player* player) {
  player_ = player;
  // The window shows the position; the engine's console line would only clutter the terminal.
  if (player_) player_->Engine()->consoleQuiet.store(true);
}

int32_t SkinApp::OpenFiles(const std::vector<std::u16string>& paths) {
  if (paths.empty()) return -1;
  // Taken before the append, so it is the index of the first new entry: 3 when the queue held
  // three. No file is opened here; an unplayable one is noticed in StartFrom.
  const int32_t first = static_cast<int32_t>(queue_.items.size());
  queue_.Append(paths);
  failed_.resize(queue_.items.size(), false);
  return first;
}

MainWindowPlayback SkinApp::Playback() {
  MainWindowPlayback pb;
  if (!player_) return pb;
  Player::Impl& e = *player_->Engine();
  pb.state = player_->GetState();
  pb.open = e.open.load();
  const bool running = e.running.load();
  // ended and aborted need an open track that is neither running nor paused. They are never both
  // true: finished wins.
  pb.ended = pb.open && !running && pb.state == 0 && e.finished.load();
  pb.aborted = pb.open && !running && pb.state == 0 && !pb.ended && e.aborted.load();
  pb.position = player_->Position();
  pb.duration = e.duration.load();
  pb.path = player_->CurrentPath();
  return pb;
}

bool SkinApp::TakeUiRefresh() {
  // Reading and clearing in one atomic step means that a request raised in between is not lost,
  // and each one is reported once.
  return player_ && player_->Engine()->repaintRequested.exchange(false);
}

// Only goes forward. From index 2 of 5, if entry 2 fails and 3 plays, queue_.index ends at 3 and
// entry 2 is marked failed. If none plays, the index stays on the last entry tried. An index out
// of range returns false and leaves the queue alone.
bool SkinApp::StartFrom(int32_t index) {
  if (!player_) return false;
  const int32_t count = static_cast<int32_t>(queue_.items.size());
  for (int32_t i = index; i >= 0 && i < count; ++i) {
    const std::u16string& path = queue_.items[static_cast<size_t>(i)];
    queue_.index = i;
    if (player_->Open(path) && player_->Play()) return true;
    // A track that cannot be opened is skipped with a log line.
    failed_.resize(queue_.items.size(), false);
    // The resize above keeps this index valid even when the queue grew through Queue() and not
    // through OpenFiles.
    failed_[static_cast<size_t>(i)] = true;
    std::fprintf(stderr, "zelvo: %s: %s\n", WideToUtf8(path).c_str(),
                 player_->LastError().c_str());
  }
  return false;
}

// Resumes when paused (2) and does nothing when already playing (1). When stopped it starts at the
// current entry, or at the first if none was chosen yet (negative index).
void SkinApp::Play() {
  if (!player_) return;
  if (player_->GetState() == 2) {
    player_->Resume();
    return;
  }
  if (player_->GetState() == 1) return;
  if (queue_.items.empty()) return;
  StartFrom(queue_.index < 0 ? 0 : queue_.index);
}

void SkinApp::Pause() {
  if (player_ && player_->GetState() == 1) player_->Pause();
}

void SkinApp::StopPlayback() {
  if (player_) player_->Close();
}

void SkinApp::PlayAtIndex(int32_t index, int32_t /*reason*/) {
  // If nothing from index onwards can be played, the Player is closed, so the previous track does
  // not play on.
  if (!StartFrom(index)) StopPlayback();
}

void SkinApp::PlayPrevious() {
  // On the first entry, or with none chosen, nothing happens; there is no wrap to the end.
  if (queue_.index > 0) PlayAtIndex(queue_.index - 1, 1);
}

bool SkinApp::Seek(double seconds) { return player_ && player_->Seek(seconds); }

// Moves the queue but starts nothing; on true the caller plays queue_.index, as OnPlaybackAborted
// does.
bool SkinApp::AdvanceAtTrackEnd() {
  if (queue_.items.empty()) return false;
  return queue_.AdvanceAtTrackEnd();
}

void SkinApp::OnPlaybackAborted() {
  // Logged first, while the Player still holds the track that broke off.
  if (player_) {
    std::fprintf(stderr, "zelvo: %s: %s\n", WideToUtf8(player_->CurrentPath()).c_str(),
                 player_->LastError().c_str());
  }
  if (AdvanceAtTrackEnd()) {
    PlayAtIndex(queue_.index, 1);
  } else {
    StopPlayback();
  }
}

// Shows the last part of the path, "a.flac" for "/music/a.flac", or the skin's name while no track
// is open.
std::u16string SkinApp::NowPlayingTitleText() {
  if (!player_ || !player_->Engine()->open.load()) return skin_.displayName;
  const std::u16string path = player_->CurrentPath();
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
