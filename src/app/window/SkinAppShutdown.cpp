// SkinApp::Shutdown: the shut-down steps over the application object's own members.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/playback/SkinPlayback.h"
#include "app/session/SessionWiring.h"
#include "app/session/ShutdownSequence.h"
#include "app/shell/SmtcController.h"
#include "app/shell/SmtcOverlayUpdates.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "foundation/AppCommands.h"
#include "foundation/DataFile.h"
#include "foundation/MemPool.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SettingsStore.h"
#include "foundation/ThreadPool.h"
#include "foundation/WebHandleRegistry.h"
#include "library/MediaLibrary.h"
#include "platform/sys/Clock.h"
#include "platform/sys/TerminationSignals.h"
#include "platform/window/WindowSystem.h"
#include "scripting/LuaUiScriptHost.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr char kPoolCaller[] = "SkinApp::Shutdown";

void ReportPoolLeaks() {
  MemPool& pool = MemPool::Instance();
  pool.LogSnapshot("DumpLeaks");
  std::vector<MemPoolLiveBlock> live;
  pool.ListLive(live);
  pool.WriteLog(fmt::format("[MemPool] leaks={}", live.size()).c_str());
  for (const MemPoolLiveBlock& b : live) {
    pool.WriteLog(fmt::format("[MemPool] LEAK id={} cat={} req={} class={} ptr={} tag={}", b.id,
                              MemPool::CategoryName(b.category), b.size, b.capacity,
                              fmt::ptr(b.address), b.tag ? b.tag : "")
                      .c_str());
  }
  pool.LogSnapshot("exit");
  pool.ReleaseIdle();
}

}  // namespace

class SkinApp::Shutdowner final : public ShutdownTarget {
 public:
  explicit Shutdowner(SkinApp& app) : app_(app) {}

  bool HasMainWindow() override { return app_.mainWindow_ && app_.mainWindow_->Hwnd() != 0; }
  bool SessionClearPending() override { return app_.sessionClearPending_; }
  bool PanesEmbeddedInMain() override { return false; }
  // Changes not saved yet, or a background save still writing them: either is disk work that
  // must end before the budget starts, not inside the pool's stop.
  bool TrackStatsDirty() override {
    if (app_.playback_ && app_.playback_->Listening().SaveRunning()) return true;
    std::lock_guard lock(app_.trackStats_.mutex);
    return app_.trackStats_.dirty;
  }

  void RunStep(ShutdownStep step) override {
    switch (step) {
      case ShutdownStep::LogBegin:
        RuntimeLog::Instance().WriteLine("SkinApp::Shutdown begin");
        break;
      case ShutdownStep::EndModelessDialogs:
        app_.dialogs_->EndModelessDialogs();
        break;
      case ShutdownStep::KillMainTimers:
        if (app_.system_) {
          const zwin::WindowHandle w = app_.mainWindow_->Hwnd();
          app_.system_->KillTimer(w, kTimerOpenHandedPaths);
        }
        // The skip walk's slices end too: what it found missing leaves the lists before the
        // session is saved, and its removal pass does not eat the stops' budget below. The
        // saves these ask for are left to the shut-down's own, which follows.
        if (app_.session_) app_.session_->finalSaveAhead = true;
        if (app_.playback_) app_.playback_->Controller().EndSkipWalkNow();
        // Shifted lyrics still waiting for timer 9 are written now, before the stops.
        app_.WritePendingLyricsEmbedAtExit();
        break;
      case ShutdownStep::SaveSession:
        if (app_.session_) app_.session_->finalSaveAhead = false;
        app_.SaveSession();  // the session work captures and writes the record
        break;
      case ShutdownStep::SaveTrackStats:
        // A background save of the same file finishes first: the two share its ".tmp".
        if (app_.playback_) app_.playback_->Listening().WaitForSaves();
        {
          std::unique_lock lock(app_.trackStats_.mutex);
          const bool dirty = app_.trackStats_.dirty;
          lock.unlock();
          // (A background save may have written every change meanwhile.)
          if (dirty) app_.trackStats_.Save();
        }
        break;
      case ShutdownStep::SaveSettings: {
        if (app_.player_)
          app_.settings_.dsdPcmAutoDeviceRates = app_.player_->DsdToPcmDeviceRates();
        // Settings the file holds as they are are not written again: the write's flush waits on
        // the disk, which a long session record left being written keeps busy.
        std::string held;
        if (DataFile::Read(app_.settingsStore_.Path(), &held) &&
            held == SettingsStore::BuildText(app_.settings_))
          break;
        if (!app_.settingsStore_.Save(app_.settings_)) {
          RuntimeLog::Instance().Printf("SkinApp::Shutdown settings not saved: %s",
                                        app_.settingsStore_.LastError().c_str());
        }
        break;
      }
      case ShutdownStep::CloseWebHandles:
        CloseAllWinHttpHandles();
        break;
      case ShutdownStep::DetachOverlay:
        if (app_.system_ && app_.smtcFdWatch_ != 0) app_.system_->UnwatchFd(app_.smtcFdWatch_);
        app_.smtcFdWatch_ = 0;
        if (app_.system_ && app_.smtcAttachWatch_ != 0)
          app_.system_->UnwatchFd(app_.smtcAttachWatch_);
        app_.smtcAttachWatch_ = 0;
        if (app_.smtc_) app_.smtc_->Detach();
        break;
      case ShutdownStep::UnloadUiScript:
        app_.uiScript_->Unload();
        break;
      case ShutdownStep::InvalidateMain:
        if (app_.system_) app_.system_->Invalidate(app_.mainWindow_->Hwnd());
        break;
      case ShutdownStep::ClearNowPlaying:
        CloseAllWinHttpHandles();
        break;
      case ShutdownStep::ForgetMainWindow:
        app_.mainWindow_ = nullptr;
        break;
      case ShutdownStep::ClearActions:
        app_.actions_.Clear();
        break;
      case ShutdownStep::DestroySatellites:  // satellites (their tip goes with their group)
        app_.ShutdownSatellites();
        break;
      case ShutdownStep::ReleaseSkin:
        app_.skin_.Release();
        break;
      case ShutdownStep::ReportLeaks:
        ReportPoolLeaks();
        break;
      case ShutdownStep::StopLog:
        RuntimeLog::Instance().Stop();
        std::fflush(stdout);
        std::fflush(stderr);
        break;
      // Work of subsystems that are not part of this program yet keeps its place in the order:
      // the dock capture and detach tip and pending opens.
      case ShutdownStep::CancelProducers:
        app_.ReleaseContent();     // --- input: cover and lyrics lookups end before the pool stops
        app_.StopSessionIntake();  // --- session: the deep scan ends
        break;
      case ShutdownStep::ReleaseInstanceLock:
        app_.ReleaseInstanceLock();  // --- session: the lock goes with the listener
        break;
      case ShutdownStep::ClearPendingOpen:
        if (app_.playback_) app_.playback_->Controller().CancelPendingOpen();
        break;
      case ShutdownStep::CaptureDock:
      case ShutdownStep::HideDetachTip:
        break;
    }
  }

  // The library's worker and its folder watch end for good (a scan keeps its checkpoint unless
  // the session is being cleared).
  bool StopLibrary(bool keepScanState, uint32_t timeoutMs) override {
    MediaLibrary* library = app_.TrackLibrary();
    return !library || library->StopWorker(keepScanState, timeoutMs);
  }
  bool StopPlayer(uint32_t timeoutMs) override {
    return !app_.player_ || app_.player_->Shutdown(static_cast<int32_t>(timeoutMs));
  }
  bool WaitPoolIdle(uint32_t timeoutMs) override {
    ThreadPool& pool = ThreadPool::Instance();
    pool.DropPending(kPoolCaller);
    return pool.WaitIdle(kPoolCaller, timeoutMs);
  }
  // The shut-down's lines are for developers: the run log only.
  void Log(const std::string& line) override { RuntimeLog::Instance().WriteLine(line); }
  int StopSignal() override { return zsys::TerminationRequestSignal(); }
  bool WriteLeftRunning() override { return app_.session_ && app_.session_->EndLeftWrite(); }
  void ExitProcessNow(int code) override { app_.services_.exitProcess(code); }

 private:
  SkinApp& app_;
};

void SkinApp::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // A session record still being written is in the file before the shut-down goes on (its own
  // save, made with a main window, waits for its write as well).
  if (session_) session_->FinishWritesForShutdown();
  Shutdowner target(*this);
  // The budget is measured on the clock the stops wait on (the process clock), not on the
  // windows' clock, which a driver without a user runs virtual: there every stop took "0 ms".
  RunShutdown(target, zsys::Clock::Instance());
}
