#include "render/RenderBackendManager.h"

#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/RuntimeLog.h"
#include "foundation/StartupTrace.h"
#include "render/KeptFrame.h"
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

  // The window whose first scene is kept between runs (KeepFirstFrame).
  struct KeptFirst {
    const zgpu::RenderTargetHost* window = nullptr;
    std::u16string path;
    std::vector<std::u16string> shipped;           // read only, after path
    bool keyed = false;                            // its first scene was met
    std::unique_ptr<WindowRenderScene> toPicture;  // that scene, when the file shows another
    uint64_t toPictureKey = 0;                     // its content key, taken before any upload

    // Keys the window's first scene against the file; true when the window took the kept
    // picture, which is that scene's. The backend is not ready.
    bool MeetFirstScene(zgpu::RenderTargetHost& target, const WindowRenderScene& scene,
                        bool showKept);
    // Pictures the first scene with the ready backend and keeps it in the file.
    void Picture(IRenderBackend& backend, zgpu::RenderTargetHost& target);
  };

  // Members in teardown order, last first: pending start, failed set, surfaces, backend.
  std::unique_ptr<IRenderBackend> backend;
  std::unordered_map<HostKey, Surface> surfaces;
  WindowSet failed;
  std::shared_ptr<AsyncInit> pending;
  bool startRequested = false;
  KeptFirst kept;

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
  // A whole frame takes it too: the surface may keep what its backgrounds drew.
  damage.footprint = &next;
  if (!damage.whole && damage.rects.empty()) return true;
  if (!surface->Present(scene, immediate, damage)) {
    shown.valid = false;
    return false;
  }
  std::swap(shown, next);
  return true;
}

bool RenderBackendManager::Impl::KeptFirst::MeetFirstScene(zgpu::RenderTargetHost& target,
                                                           const WindowRenderScene& scene,
                                                           bool showKept) {
  keyed = true;
  const uint64_t key = scene.ContentKey();
  int32_t width = 0;
  int32_t height = 0;
  if (key == 0 || !target.ClientSize(&width, &height)) return false;
  KeptFrame file;
  KeptFrame* const out = showKept ? &file : nullptr;
  bool found = ReadKeptFrame(path, key, width, height, out);
  for (size_t i = 0; !found && i < shipped.size(); ++i)
    found = ReadKeptFrame(shipped[i], key, width, height, out);
  if (!found) {
    toPicture = std::make_unique<WindowRenderScene>(scene);
    toPictureKey = key;
    return false;
  }
  if (!showKept) return false;
  zgpu::RenderFrameView view;
  view.pixels = file.pixels.get();
  view.width = file.width;
  view.height = file.height;
  view.stride = file.width * 4;
  view.immediate = true;
  target.TakeFrame(view);
  return true;
}

void RenderBackendManager::Impl::KeptFirst::Picture(IRenderBackend& backend,
                                                    zgpu::RenderTargetHost& target) {
  const std::unique_ptr<WindowRenderScene> scene = std::move(toPicture);
  int32_t width = 0;
  int32_t height = 0;
  if (!target.ClientSize(&width, &height) || width < 1 || height < 1) return;
  auto keeper = std::make_shared<KeptFrameTarget>(width, height);
  std::unique_ptr<IWindowRenderSurface> surface = backend.CreateWindowSurface(keeper);
  if (!surface || !surface->Present(*scene, true)) return;
  KeptFrame& frame = keeper->Frame();
  frame.key = toPictureKey;
  if (!frame.pixels || frame.width != width || frame.height != height) return;
  if (!WriteKeptFrame(path, frame)) {
    RuntimeLog::Instance().Printf("[render] the first frame could not be kept");
  }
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
  // The kept window meets its first scene before the backend's start is asked for: while the
  // driver loads, every library load, thread start and first use of a thread's own object on this
  // thread would wait for it.
  if (impl_ && impl_->kept.window == window.get() && !impl_->kept.keyed && !impl_->backend &&
      impl_->kept.MeetFirstScene(*window, scene, true)) {
    EnsureBackend();
    return true;
  }
  if (EnsureBackend()) {
    Impl& m = *impl_;
    if (m.failed.Contains(window)) return false;
    const bool kept = m.kept.window == window.get();
    if (kept && !m.kept.keyed) m.kept.MeetFirstScene(*window, scene, false);
    bool shown = false;
    auto it = m.surfaces.find(window.get());
    if (it != m.surfaces.end()) {
      shown = it->second.Show(scene, immediate);
    } else {
      std::unique_ptr<IWindowRenderSurface> surface = m.backend->CreateWindowSurface(window);
      if (!surface) {
        m.failed.Insert(window);
        return false;
      }
      Impl::Surface& made = m.surfaces[window.get()];
      made.window = window;
      made.surface = std::move(surface);
      shown = made.Show(scene, immediate);
    }
    // The window's own frame first, then the picture of its first scene for the next start.
    if (kept && m.kept.toPicture) m.kept.Picture(*m.backend, *window);
    return shown;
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
  if (m.kept.window == window) m.kept = Impl::KeptFirst{};
}

void RenderBackendManager::KeepFirstFrame(const zgpu::RenderTargetHost* window, std::u16string path,
                                          std::vector<std::u16string> shipped) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  impl_->kept = Impl::KeptFirst{};
  if (path.empty()) return;
  impl_->kept.window = window;
  impl_->kept.path = std::move(path);
  impl_->kept.shipped = std::move(shipped);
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
