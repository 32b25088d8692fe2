/*
 * Feeds hand-made change events to directory watchers through one shared state. The hub's
 * constructor installs a factory whose watchers register in that state; AddRoot fills a watcher's
 * root list, the Push methods queue batches for matching roots, and Wait hands those batches over.
 * A single mutex guards hub and watchers alike, and a single condition variable serves both Wait
 * and the hub's own blocking queries, so changes they depend on end in notify_all. Each watcher
 * shares ownership of the state, which therefore outlives the hub while a watcher remains.
 */
#include "platform/fs/sim/SimDirectoryWatcher.h"

#include <chrono>

namespace zfs {

namespace {

// "/a//" becomes "/a"; a lone "/" stays, since the loop stops at one character.
std::u16string Trimmed(std::u16string_view folder) {
  std::u16string f(folder);
  while (f.size() > 1 && f.back() == u'/') f.pop_back();
  return f;
}

struct SimRoot {
  std::u16string folder;
  bool recursive = false;
  // Cleared when the root is lost; the entry itself stays, because batches name roots by index.
  bool watched = false;
};

}  // namespace

struct SimWatcherState {
  std::vector<SimRoot> roots;
  std::vector<ChangeBatch> pending;
  bool woken = false;
  bool alive = true;
};

struct SimWatchHub::State {
  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable changed;
  bool installed = true;
  std::vector<std::pair<std::u16string, WatchStatus>> failures;
  std::vector<std::shared_ptr<SimWatcherState>> watchers;
  int created = 0;

  // Finds or appends the one pending batch of this root, so events between two Waits merge. The
  // caller holds the mutex; the reference lasts only until pending changes again.
  ChangeBatch& BatchOf(SimWatcherState& w, size_t root) {
    for (ChangeBatch& b : w.pending)
      if (b.root == root) return b;
    w.pending.push_back(ChangeBatch{});
    w.pending.back().root = root;
    return w.pending.back();
  }
};

namespace {

class SimDirectoryWatcher final : public DirectoryWatcher {
 public:
  explicit SimDirectoryWatcher(std::shared_ptr<SimWatchHub::State> hub)
      : hub_(std::move(hub)), me_(std::make_shared<SimWatcherState>()) {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    hub_->watchers.push_back(me_);
    ++hub_->created;
  }

  ~SimDirectoryWatcher() override {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    me_->alive = false;
    // Pending batches go with the watcher, which can satisfy WaitUntilCollected as well as change
    // the watched count.
    std::erase(hub_->watchers, me_);
    hub_->changed.notify_all();
  }

  bool AddRoot(std::u16string_view folder, bool recursive, WatchStatus* status) override {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    WatchStatus s;
    // No break: when several prefixes match, the one registered last decides.
    for (const auto& [prefix, failure] : hub_->failures)
      if (folder.starts_with(prefix)) s = failure;
    const bool ok = s.winError == 0 && !s.limitReached;
    // A status with only limitReached set makes AddRoot return false, yet the root is still
    // watched and receives changes. A non-zero winError records it unwatched, keeping its index.
    me_->roots.push_back(SimRoot{Trimmed(folder), recursive, ok || s.winError == 0});
    if (status) *status = s;
    hub_->changed.notify_all();
    return ok;
  }

  bool Wait(std::vector<ChangeBatch>* out) override {
    std::unique_lock<std::mutex> lock(hub_->mutex);
    // A Wake before this call is remembered in woken and ends the wait at once. After the hub is
    // gone the condition stays true, so Wait returns immediately, possibly adding nothing.
    hub_->changed.wait(lock,
                       [&] { return !me_->pending.empty() || me_->woken || !hub_->installed; });
    me_->woken = false;
    for (ChangeBatch& b : me_->pending) out->push_back(std::move(b));
    me_->pending.clear();
    hub_->changed.notify_all();
    return true;
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    me_->woken = true;
    hub_->changed.notify_all();
  }

 private:
  std::shared_ptr<SimWatchHub::State> hub_;
  std::shared_ptr<SimWatcherState> me_;
};

}  // namespace

SimWatchHub::SimWatchHub() : state_(std::make_shared<State>()) {
  // A weak pointer keeps the installed factory from extending the state's life.
  std::weak_ptr<State> weak = state_;
  DirectoryWatcher::SetFactory([weak]() -> std::unique_ptr<DirectoryWatcher> {
    auto state = weak.lock();
    if (!state) return nullptr;
    return std::make_unique<SimDirectoryWatcher>(state);
  });
}

SimWatchHub::~SimWatchHub() {
  DirectoryWatcher::SetFactory(nullptr);
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->installed = false;
  state_->changed.notify_all();
}

void SimWatchHub::FailRoots(std::u16string prefix, WatchStatus status) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->failures.emplace_back(std::move(prefix), status);
}

bool SimWatchHub::PushChange(ChangeAction action, std::u16string_view path, bool isDirectory) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  bool taken = false;
  for (auto& w : state_->watchers) {
    for (size_t r = 0; r < w->roots.size(); ++r) {
      const SimRoot& root = w->roots[r];
      // The separator test stops "/mu" from claiming "/music/a": the character at index 3 is "s".
      // "/mu/" is refused too, as it names nothing below the root.
      if (!root.watched || path.size() <= root.folder.size() + 1 ||
          !path.starts_with(root.folder) || path[root.folder.size()] != u'/')
        continue;
      const std::u16string_view rest = path.substr(root.folder.size() + 1);
      if (!root.recursive && rest.find(u'/') != std::u16string_view::npos) continue;
      state_->BatchOf(*w, r).records.push_back(
          ChangeRecord{action, std::u16string(path), isDirectory});
      taken = true;
    }
  }
  state_->changed.notify_all();
  return taken;
}

namespace {

// Applies mark to every watched root equal to the trimmed folder, creating its batch if needed. It
// takes no lock, so callers must already hold the mutex.
template <typename Mark>
bool MarkRoot(SimWatchHub::State& state, std::u16string_view root, Mark mark) {
  const std::u16string folder = Trimmed(root);
  bool taken = false;
  for (auto& w : state.watchers) {
    for (size_t r = 0; r < w->roots.size(); ++r) {
      if (!w->roots[r].watched || w->roots[r].folder != folder) continue;
      mark(w->roots[r], state.BatchOf(*w, r));
      taken = true;
    }
  }
  state.changed.notify_all();
  return taken;
}

}  // namespace

bool SimWatchHub::PushOverflow(std::u16string_view root) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return MarkRoot(*state_, root, [](SimRoot&, ChangeBatch& b) { b.overflow = true; });
}

bool SimWatchHub::PushLost(std::u16string_view root) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return MarkRoot(*state_, root, [](SimRoot& r, ChangeBatch& b) {
    b.lost = true;
    // Later pushes skip this root, but the batch already queued still reaches Wait.
    r.watched = false;
  });
}

std::vector<std::u16string> SimWatchHub::WatchedRoots() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::u16string> roots;
  for (const auto& w : state_->watchers)
    for (const SimRoot& r : w->roots)
      if (r.watched) roots.push_back(r.folder);
  return roots;
}

bool SimWatchHub::WaitForWatchedRoots(size_t n, int realTimeoutMs) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    size_t count = 0;
    for (const auto& w : state_->watchers)
      for (const SimRoot& r : w->roots) count += r.watched ? 1 : 0;
    // Exact match: with three roots watched, waiting for two lasts until one goes or time runs
    // out.
    return count == n;
  });
}

// True at once when nothing is pending. Collected means moved out by Wait, not yet processed by
// its caller.
bool SimWatchHub::WaitUntilCollected(int realTimeoutMs) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    for (const auto& w : state_->watchers)
      if (!w->pending.empty()) return false;
    return true;
  });
}

int SimWatchHub::WatchersCreated() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->created;
}

}  // namespace zfs
