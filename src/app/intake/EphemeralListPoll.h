#pragma once
// The 2000 ms check that the audio CD and the ZIP archives of the shown lists are still there.
// Both probes run on pool tasks and post their answer, so a missing disc or an archive on a dead
// network share never holds up the UI thread; at most one probe of each kind is in flight.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The archive probe SkinApp passes as archivePresent: reachable within the access probe's limit
// and a regular file.
bool ArchivePresentWithin(const std::u16string& archive);

class EphemeralListPoll {
 public:
  static constexpr int64_t kPollIntervalMs = 2000;

  struct Hooks {
    // Runs a task on a pool thread; false when refused.
    std::function<bool(std::function<void()>)> submit;
    // SkinApp::IsCdPlaylistDriveReady (pool thread).
    std::function<bool()> cdDriveReady;
    // Whether an archive is an existing regular file, probed within a time limit (pool thread).
    std::function<bool(const std::u16string&)> archivePresent;
    // Posts WM_APP_CD_PROBE_DONE (wParam: ready) to the main window; false without one.
    std::function<bool(bool ready)> postCdResult;
    // Posts the archives found gone to the main window; false without one.
    std::function<bool(std::vector<std::u16string> gone)> postZipResult;
  };

  struct State {
    bool cdListShown = false;  // a CD list exists or the queue plays the CD
    std::vector<std::u16string> zipListArchives;
    std::u16string playingZipArchive;  // empty when the queue plays no ZIP archive
  };

  explicit EphemeralListPoll(Hooks hooks) : hooks_(std::move(hooks)) {}

  // UI thread, every kPollIntervalMs.
  void Poll(const State& state);
  // UI thread, on the CD probe's message: clears the running flag; true when the CD list must be
  // dropped (not ready).
  bool OnCdProbeDone(bool ready);
  // UI thread, on the ZIP probe's message.
  void OnZipProbeDone() { zipProbeRunning_ = false; }

  bool CdProbeRunning() const { return cdProbeRunning_; }
  bool ZipProbeRunning() const { return zipProbeRunning_; }

  // The archives whose lists go: an empty path or a missing file, and the playing archive when it
  // is not one of the lists' (SamePath) and missing. present runs for each candidate.
  static std::vector<std::u16string> GoneArchives(
      const State& state, const std::function<bool(const std::u16string&)>& present);

 private:
  Hooks hooks_;
  std::atomic<bool> cdProbeRunning_{false};
  std::atomic<bool> zipProbeRunning_{false};
};
