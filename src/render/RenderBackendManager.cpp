#include "render/RenderBackendManager.h"

#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/RuntimeLog.h"
#include "foundation/StartupTrace.h"
#include "render/WindowRenderScene.h"
#include "render/gpu/GlRenderBackend.h"
#include "skin/SkinDropped.h"

namespace {

using HostKey = const zgpu::RenderTargetHost*;

// A set of windows that does not keep them alive; a dead entry never answers for a new window
// that happens to reuse its address.
class WindowSet {
 public:
  void Insert(const zgpu::RenderTargetRef& window) { map_[window.get()] = window; }
  void Erase(HostKey key) { map_.erase(key); }
  bool Contains(const zgpu::RenderTargetRef& window) {
    auto it = map_.find(window.get());
    if (it == map_.end()) return false;
    if (it->second.lock() == window) return true;
    map_.erase(it);
    return false;
  }
  template <typename F>
  void ForEachLive(F&& f) const {
    for (const auto& [key, weak] : map_) {
      if (auto window = weak.lock()) f(*window);
    }
  }
  void Clear() { map_.clear(); }

 private:
  std::unordered_map<HostKey, std::weak_ptr<zgpu::RenderTargetHost>> map_;
};

std::unique_ptr<IRenderBackend> StartGlBackend() {
  auto backend = std::make_unique<GlRenderBackend>();
  if (!backend->Initialize()) return nullptr;
  return backend;
}

// The start threads. The program joins them before it returns from main (WaitForStarts): a start
// still running then (a window closed during its first frame) must finish before the exit
// handlers tear down the GL libraries under it. One still unjoined at exit is let go.
struct StartThreads {
  std::mutex mutex;
  std::vector<std::thread> threads;  // guarded by mutex
  ~StartThreads() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.detach();
    }
  }
};

StartThreads& Starts() {
  static StartThreads starts;
  return starts;
}

void StartStdThread(std::function<void()> body) {
  StartThreads& starts = Starts();
  std::lock_guard<std::mutex> lock(starts.mutex);
  starts.threads.emplace_back(std::move(body));
}

}  // namespace

struct RenderBackendManager::Impl {
  // Shared by the UI thread and the start thread.
  struct AsyncInit {
    mutable std::mutex mutex;                 // guards backend, waiting, done
    std::unique_ptr<IRenderBackend> backend;  // null when the start failed
    WindowSet waiting;                        // windows that presented before the backend was ready
    bool done = false;

    void Run(const BackendFactory& factory);
  };

  struct Surface {
    zgpu::RenderTargetRef window;  // keeps the host (and so the key) alive with the surface
    std::unique_ptr<IWindowRenderSurface> surface;
    SceneFootprint shown;  // of the last frame the surface presented
    SceneFootprint next;   // the frame being presented (kept for its storage)
    SceneDamage damage;

    bool Show(WindowRenderScene& scene, bool immediate);
  };

  // Members in teardown order, last first: pending start, failed set, surfaces, backend.
  std::unique_ptr<IRenderBackend> backend;
  std::unordered_map<HostKey, Surface> surfaces;
  WindowSet failed;
  std::shared_ptr<AsyncInit> pending;
  bool startRequested = false;

  ~Impl() {
    pending.reset();
    failed.Clear();
    surfaces.clear();
    backend.reset();
  }
};

// Presents only what changed since the frame the window shows: nothing at all when the scene
// equals it, the whole frame when the window lost its pixels or the surface has no frame yet.
bool RenderBackendManager::Impl::Surface::Show(WindowRenderScene& scene, bool immediate) {
  scene.TakeFootprint(&next);
  damage.whole =
      window->NeedsWholeFrame() || DiffSceneFootprints(shown, next, &damage.rects, &damage.settled);
  damage.footprint = damage.whole ? nullptr : &next;
  if (!damage.whole && damage.rects.empty()) return true;
  if (!surface->Present(scene, immediate, damage)) {
    shown.valid = false;
    return false;
  }
  std::swap(shown, next);
  return true;
}

void RenderBackendManager::Impl::AsyncInit::Run(const BackendFactory& factory) {
  std::unique_ptr<IRenderBackend> made;
  try {
    made = factory();
  } catch (const std::exception& e) {
    RuntimeLog::Instance().Printf("[render] backend start failed: %s", e.what());
    made.reset();
  }
  MarkStartupStep("gpu");
  std::lock_guard<std::mutex> lock(mutex);
  backend = std::move(made);
  done = true;
  waiting.ForEachLive([](zgpu::RenderTargetHost& window) {
    if (window.Alive()) window.Invalidate();
  });
  waiting.Clear();
}

RenderBackendManager::RenderBackendManager() : RenderBackendManager(StartGlBackend) {}

RenderBackendManager::RenderBackendManager(BackendFactory factory, ThreadStarter starter)
    : factory_(std::move(factory)), starter_(starter ? std::move(starter) : StartStdThread) {}

RenderBackendManager::~RenderBackendManager() = default;

RenderBackendManager& RenderBackendManager::Instance() {
  static RenderBackendManager manager;
  // The textures of a skin that is dropped go with it.
  static const bool subscribed = [] {
    SubscribeSkinDropped([] { manager.PurgeTextureCaches(); });
    return true;
  }();
  (void)subscribed;
  return manager;
}

bool RenderBackendManager::EnsureBackend() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Impl& m = *impl_;
  if (m.backend) return true;
  if (m.pending) {
    {
      std::lock_guard<std::mutex> lock(m.pending->mutex);
      if (!m.pending->done) return false;
      m.backend = std::move(m.pending->backend);
    }
    m.pending.reset();
    if (m.backend) m.backend->Adopt();
    return m.backend != nullptr;
  }
  if (m.startRequested) return false;
  m.startRequested = true;
  auto start = std::make_shared<Impl::AsyncInit>();
  m.pending = start;
  try {
    starter_([start, factory = factory_] { start->Run(factory); });
  } catch (const std::exception& e) {
    // A thread that cannot start counts as a failed start; it never escapes a paint handler.
    RuntimeLog::Instance().Printf("[render] backend start thread failed: %s", e.what());
    m.pending.reset();
  }
  return false;
}

bool RenderBackendManager::Present(const zgpu::RenderTargetRef& window, WindowRenderScene& scene,
                                   bool immediate) {
  if (!window || scene.width <= 0 || scene.height <= 0) return false;
  if (EnsureBackend()) {
    Impl& m = *impl_;
    if (m.failed.Contains(window)) return false;
    auto it = m.surfaces.find(window.get());
    if (it != m.surfaces.end()) return it->second.Show(scene, immediate);
    std::unique_ptr<IWindowRenderSurface> surface = m.backend->CreateWindowSurface(window);
    if (!surface) {
      m.failed.Insert(window);
      return false;
    }
    Impl::Surface& made = m.surfaces[window.get()];
    made.window = window;
    made.surface = std::move(surface);
    return made.Show(scene, immediate);
  }
  if (impl_ && impl_->pending) {
    std::lock_guard<std::mutex> lock(impl_->pending->mutex);
    if (impl_->pending->done) {
      window->Invalidate();
    } else {
      impl_->pending->waiting.Insert(window);
    }
  }
  return false;
}

void RenderBackendManager::DropSurface(const zgpu::RenderTargetHost* window) {
  if (!window || !impl_) return;
  Impl& m = *impl_;
  if (m.pending) {
    std::lock_guard<std::mutex> lock(m.pending->mutex);
    m.pending->waiting.Erase(window);
  }
  m.surfaces.erase(window);
  m.failed.Erase(window);
}

void RenderBackendManager::PurgeTextureCaches() {
  if (impl_ && impl_->backend) impl_->backend->PurgeTextureCaches();
}

IRenderBackend* RenderBackendManager::Backend() const {
  return impl_ ? impl_->backend.get() : nullptr;
}

bool RenderBackendManager::StartFinished() const {
  if (!impl_ || !impl_->pending) return false;
  std::lock_guard<std::mutex> lock(impl_->pending->mutex);
  return impl_->pending->done;
}

void RenderBackendManager::WaitForStarts() {
  std::vector<std::thread> taken;
  {
    StartThreads& starts = Starts();
    std::lock_guard<std::mutex> lock(starts.mutex);
    taken.swap(starts.threads);
  }
  for (std::thread& t : taken) {
    if (t.joinable()) t.join();
  }
}
