/*
 * Each poll hands the slow checks to pool tasks, and a probe's running flag stays set until its
 * posted answer is handled, or is cleared at once when the submit or the post fails.
 */
#include "app/intake/EphemeralListPoll.h"

#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "media/LocalPaths.h"
#include "platform/fs/FileSystem.h"

bool ArchivePresentWithin(const std::u16string& archive) {
  // The time-limited probe goes first, so an archive that does not answer in time never reaches
  // the file check.
  return MediaSource::IsAccessibleWithin(archive, MediaSource::kAccessProbeLimitMs) &&
         zfs::IsRegularFile(archive);
}

std::vector<std::u16string> EphemeralListPoll::GoneArchives(
    const State& state, const std::function<bool(const std::u16string&)>& present) {
  std::vector<std::u16string> gone;
  for (const std::u16string& archive : state.zipListArchives) {
    if (archive.empty() || !present(archive)) gone.push_back(archive);
  }
  const std::u16string& playing = state.playingZipArchive;
  if (!playing.empty()) {
    bool listed = false;
    for (const std::u16string& archive : state.zipListArchives) {
      if (SamePath(archive, playing)) listed = true;
    }
    // With lists A and B, a playing A was already probed above; only a playing C is probed here.
    if (!listed && !present(playing)) gone.push_back(playing);
  }
  return gone;
}

void EphemeralListPoll::Poll(const State& state) {
  // The shown test comes first, so the flag is not taken when no probe follows.
  if (state.cdListShown && !cdProbeRunning_.exchange(true)) {
    const bool submitted = hooks_.submit([this] {
      const bool ready = hooks_.cdDriveReady();
      if (!hooks_.postCdResult(ready)) cdProbeRunning_ = false;
    });
    if (!submitted) cdProbeRunning_ = false;
  }
  const bool zipShown = !state.zipListArchives.empty() || !state.playingZipArchive.empty();
  if (zipShown && !zipProbeRunning_.exchange(true)) {
    // The state is copied because the task may outlive the caller's reference.
    const bool submitted = hooks_.submit([this, state] {
      std::vector<std::u16string> gone = GoneArchives(state, hooks_.archivePresent);
      if (!hooks_.postZipResult(std::move(gone))) zipProbeRunning_ = false;
    });
    if (!submitted) zipProbeRunning_ = false;
  }
}

bool EphemeralListPoll::OnCdProbeDone(bool ready) {
  cdProbeRunning_ = false;
  return !ready;
}
