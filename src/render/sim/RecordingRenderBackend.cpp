/*
 * Stands in for a real renderer by storing presented scenes in a shared record instead of drawing
 * them. The backend and its surfaces hold the same record and change it under its mutex, so a
 * caller can script answers and read results from another thread. ControlledStart does the same
 * for the start of a backend: its factory blocks on a condition variable until Release sets the
 * flag.
 */
#include "render/sim/RecordingRenderBackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

class RecordingSurface final : public IWindowRenderSurface {
 public:
  RecordingSurface(zgpu::RenderTargetHost* window,
                   std::shared_ptr<RecordingRenderBackend::Record> record)
      : window_(window), record_(std::move(record)) {}

  // The present is recorded before its answer is looked up, so refused presents show up in the
  // record too. With results {false, true} the first present fails, the second succeeds, and later
  // ones succeed because the script is used up.
  bool Present(const WindowRenderScene& scene, bool immediate, const SceneDamage& damage) override {
    bool result = true;
    bool takeFrame = false;
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->presents.push_back({window_, scene, immediate, damage});
      takeFrame = record_->takeFrames;
      if (!record_->results.empty()) {
        result = record_->results.front();
        record_->results.pop_front();
      }
    }
    // Runs after the lock is released: TakeFrame calls into the window, and the mutex is not
    // recursive should that lead back to the record.
    if (result && takeFrame) TakeFrame(scene, immediate);
    return result;
  }

 private:
  void TakeFrame(const WindowRenderScene& scene, bool immediate) {
    int32_t width = 0;
    int32_t height = 0;
    if (!window_->ClientSize(&width, &height) || width < 1 || height < 1) return;
    uint8_t pixel[4] = {0, 0, 0, 0};
    if (!scene.items.empty()) {
      const RenderColorF& c = scene.items.front().color;
      const auto byte = [](float v) {
        // Clamped first, then truncated: 0.5 becomes 127.
        return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255);
      };
      pixel[0] = byte(c.b);
      pixel[1] = byte(c.g);
      pixel[2] = byte(c.r);
      pixel[3] = byte(c.a);
    }
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) std::memcpy(bgra.data() + i, pixel, 4);
    zgpu::RenderFrameView frame;
    frame.pixels = bgra.data();
    frame.width = width;
    frame.height = height;
    frame.stride = width * 4;
    frame.immediate = immediate;
    // The view points into bgra, which is freed when this method returns.
    window_->TakeFrame(frame);
  }

  // Not owned; the window must outlive the surface.
  zgpu::RenderTargetHost* window_;
  std::shared_ptr<RecordingRenderBackend::Record> record_;
};

}  // namespace

RecordingRenderBackend::RecordingRenderBackend(std::shared_ptr<Record> record)
    : record_(std::move(record)) {}

std::unique_ptr<IWindowRenderSurface> RecordingRenderBackend::CreateWindowSurface(
    const zgpu::RenderTargetRef& window) {
  std::lock_guard<std::mutex> lock(record_->mutex);
  // A refused, missing or dead window gets null and does not raise surfacesMade.
  if (!window || !window->Alive() || record_->refuseSurface.count(window.get())) return nullptr;
  ++record_->surfacesMade;
  return std::make_unique<RecordingSurface>(window.get(), record_);
}

void RecordingRenderBackend::PurgeTextureCaches() {
  std::lock_guard<std::mutex> lock(record_->mutex);
  ++record_->purges;
}

void RecordingRenderBackend::Adopt() {
  std::lock_guard<std::mutex> lock(record_->mutex);
  ++record_->adoptions;
}

RenderBackendManager::BackendFactory ControlledStart::Factory() {
  // The lambda shares the state, so a start still waiting keeps it alive after the ControlledStart
  // is gone.
  return [state = state_]() -> std::unique_ptr<IRenderBackend> {
    std::unique_lock<std::mutex> lock(state->mutex);
    ++state->starts;
    state->changed.notify_all();
    // The predicate lets a start pass straight through when Release came first, and sends it back
    // to waiting when only the start count changed.
    state->changed.wait(lock, [&] { return state->released; });
    // Moves the backend out, so a further start after one Release returns null at once.
    return std::move(state->backend);
  };
}

void ControlledStart::Release(std::unique_ptr<IRenderBackend> backend) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->backend = std::move(backend);
  state_->released = true;
  state_->changed.notify_all();
}

int ControlledStart::Starts() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->starts;
}

// False when the time runs out before a start began.
bool ControlledStart::WaitStarted(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->starts > 0; });
}
