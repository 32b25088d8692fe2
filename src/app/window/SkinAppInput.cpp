// The application's side of the main window's input: the volume handed to the Player, the play
// mode the controls show, and files dropped on the window.
#include <algorithm>
#include <cmath>

#include "app/window/SkinApp.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/PlayableAudio.h"
#include "platform/fs/FileSystem.h"

namespace {

// The audio files directly in a folder, by name.
std::vector<std::u16string> AudioFilesIn(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::vector<std::u16string> out;
  // A folder that cannot be listed gives the same empty result as one without audio, so the drop
  // code counts both as empty.
  if (!zfs::ListRegularFileNames(folder, &names)) return out;
  // Names compare by UTF-16 code unit, so "10.mp3" comes before "2.mp3" and "B.mp3" before
  // "a.mp3".
  std::sort(names.begin(), names.end());
  std::u16string base = folder;
  // "/music" and "/music/" both give "/music/a.mp3".
  if (!base.empty() && base.back() != u'/') base += u'/';
  for (const std::u16string& name : names) {
    std::u16string path = base + name;
    if (MediaSource::IsPlayableAudio(path)) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

void SkinApp::SetVolume(float volume) {
  // NaN and infinities become silence; finite values pass on without a range check here.
  if (player_) player_->SetVolume(std::isfinite(volume) ? volume : 0.0f);
}

float SkinApp::Volume() const { return player_ ? player_->Volume() : 1.0f; }

// The queue numbers its modes as the window does; any other value counts as sequential.
int32_t SkinApp::PlayMode() const {
  const int32_t mode = static_cast<int32_t>(queue_.mode);
  return mode >= 0 && mode <= 3 ? mode : 0;
}

bool SkinApp::PlayerHoldsSeek() {
  if (!player_) return false;
  const Player::Impl& e = *player_->Engine();
  return e.seekPending.load() || e.seekTargetShown.load();
}

// The hold is 800 ms unless a seek crossfade longer than 100 ms applies, which adds 700 ms to its
// length: a fade of 100 gives 800, 101 gives 801 and 500 gives 1200.
int64_t SkinApp::SeekHoldMs() {
  constexpr int64_t kPlainHoldMs = 800;
  constexpr int64_t kFadeExtraMs = 700;
  constexpr int32_t kShortFadeMs = 100;
  if (!player_) return kPlainHoldMs;
  const Player::Impl& e = *player_->Engine();
  if (!e.trackCrossfadeEnabled.load() || e.IsBitPerfectDsdActive()) return kPlainHoldMs;
  const int32_t fade = e.SeekCrossfadeFadeMs();
  return fade <= kShortFadeMs ? kPlainHoldMs : fade + kFadeExtraMs;
}

std::vector<std::u16string> SkinApp::AcceptDroppedPaths(const std::vector<std::u16string>& paths,
                                                        std::FILE* err) {
  std::vector<std::u16string> out;
  // An oversized drop is refused whole, before the disk is touched; the empty result leaves the
  // queue alone.
  if (paths.size() > kMaxDropPaths) {
    std::fprintf(err, "zelvo: %s\n",
                 LocalizeUtf8("console.drop_too_many",
                              {LocalizeNumber(paths.size()), LocalizeNumber(kMaxDropPaths)})
                     .c_str());
    return out;
  }
  size_t missing = 0;
  size_t emptyFolders = 0;
  for (const std::u16string& path : paths) {
    if (zfs::IsDirectory(path)) {
      std::vector<std::u16string> files = AudioFilesIn(path);
      if (files.empty()) ++emptyFolders;
      for (std::u16string& f : files) {
        // The limit holds for the expanded list too, since one dropped folder can bring in many
        // files.
        if (out.size() >= kMaxDropPaths) break;
        out.push_back(std::move(f));
      }
    } else if (zfs::IsRegularFile(path)) {
      // A file dropped by itself is taken whatever its type; only folder contents pass the
      // playable-audio test.
      out.push_back(path);
    } else {
      ++missing;
    }
    // Paths after a full list are not looked at, so the two counts cover only those reached.
    if (out.size() >= kMaxDropPaths) break;
  }
  if (missing > 0 || emptyFolders > 0) {
    std::fprintf(err, "zelvo: %s\n",
                 LocalizeUtf8("console.drop_left_out",
                              {LocalizeNumber(missing), LocalizeNumber(emptyFolders)})
                     .c_str());
  }
  return out;
}

void SkinApp::HandleMainWindowDrop(const std::vector<std::u16string>& paths) {
  // True also covers a drop refused or queued there, so the code below runs only without a session
  // intake.
  if (IntakeMainWindowDrop(paths)) return;  // --- session: the media intake of the running program
  const std::vector<std::u16string> accepted = AcceptDroppedPaths(paths, stderr);
  if (accepted.empty()) return;  // the queue keeps what it had
  const int32_t first = OpenFiles(accepted);
  if (first >= 0) PlayAtIndex(first, 1);
}
