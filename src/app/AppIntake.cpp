/*
 * Collects paths to open and passes the media intake's requests on to optional hooks. The instance
 * listener puts each list into a locked inbox and wakes the UI; DrainHandOffs moves the lists on
 * to the pending paths and arms the open timer, and TakePendingOpenPaths expands them. The pending
 * list has no lock of its own, so queueing and taking belong on one thread.
 */
#include "app/AppIntake.h"

#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"

AppIntake::AppIntake(PlayQueue& queue, Hooks hooks, ListSnapshots* lists)
    : hooks_(std::move(hooks)), media_(*this, queue, lists) {}

// The listener's callback captures this, so listening has to end before the members go.
AppIntake::~AppIntake() { StopListening(); }

bool AppIntake::Listen(std::unique_ptr<instance::SingleInstance> instance) {
  // The earlier listener is stopped first, even when the new instance is then refused for not
  // holding the lock.
  StopListening();
  if (!instance || !instance->HoldsLock()) return false;
  instance_ = std::move(instance);
  return instance_->Listen([this](std::vector<std::u16string> paths) {
    {
      std::lock_guard lock(inboxMutex_);
      inbox_.push_back(std::move(paths));
    }
    // Called after the lock is released, so a hook that drains at once does not deadlock on the
    // inbox.
    if (hooks_.wakeUi) hooks_.wakeUi();
  });
}

void AppIntake::StopListening() {
  if (instance_) instance_->Release();
  instance_.reset();
}

void AppIntake::DrainHandOffs() {
  std::vector<std::vector<std::u16string>> taken;
  {
    std::lock_guard lock(inboxMutex_);
    // Swapping keeps the lock short: the hooks run without it, and a list that arrives meanwhile
    // waits for the next drain.
    taken.swap(inbox_);
  }
  for (const std::vector<std::u16string>& paths : taken) {
    // An empty list carries no paths and is a request to raise the window.
    if (paths.empty()) {
      if (hooks_.raiseWindow) hooks_.raiseWindow();
      continue;
    }
    RuntimeLog::Instance().Printf("instance: %zu path(s) handed over", paths.size());
    QueuePendingOpenPaths(paths);
  }
}

void AppIntake::QueuePendingOpenPaths(const std::vector<std::u16string>& paths) {
  if (paths.empty()) return;
  instance::QueuePendingPaths(pending_, paths);
  if (hooks_.armOpenTimer) hooks_.armOpenTimer();
}

std::vector<std::u16string> AppIntake::TakePendingOpenPaths() {
  std::vector<std::u16string> raw;
  raw.swap(pending_);
  std::vector<std::u16string> expanded;
  for (const std::u16string& path : raw) ExpandOpenPath(path, expanded);
  return expanded;
}

std::u16string AppIntake::Text(const char* key, const std::vector<std::u16string>& args) {
  // Without arguments the text skips the formatter and comes back as stored.
  return args.empty() ? std::u16string(Localize(key)) : LocalizeFormat(key, args);
}

void AppIntake::ShowMessage(const char* captionKey, const std::u16string& text, bool warning) {
  if (hooks_.message) hooks_.message(captionKey, text, warning);
}

void AppIntake::ProgressOpen(const std::u16string& title, const std::u16string& text) {
  if (hooks_.progressOpen) hooks_.progressOpen(title, text);
}

void AppIntake::ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) {
  if (hooks_.progressUpdate) hooks_.progressUpdate(done, total, text);
}

bool AppIntake::ProgressPump() { return hooks_.progressPump ? hooks_.progressPump() : true; }

void AppIntake::ProgressClose() {
  if (hooks_.progressClose) hooks_.progressClose();
}

bool AppIntake::RunBackgroundJob(const std::u16string& title, const std::u16string& firstText,
                                 const IntakeJob& job) {
  // With no hook the job runs right here on the calling thread, with a cancel flag that stays
  // false and an empty progress function, which the job must test before calling.
  if (hooks_.runJob) return hooks_.runJob(title, firstText, job);
  const std::atomic<bool> never{false};
  job(never, IntakeProgressFn());
  return true;
}

void AppIntake::SaveSession() {
  if (hooks_.saveSession) hooks_.saveSession();
}

void AppIntake::NotifyPlaylistChanged() {
  if (hooks_.playlistChanged) hooks_.playlistChanged();
}

void AppIntake::PlayAtIndex(int32_t index) {
  if (hooks_.playAtIndex) hooks_.playAtIndex(index);
}
