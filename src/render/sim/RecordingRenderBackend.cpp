#include "render/sim/RecordingRenderBackend.h"

#include <chrono>

namespace {

class RecordingSurface final : public IWindowRenderSurface {
 public:
  RecordingSurface(const zgpu::RenderTargetHost* window,
                   std::shared_ptr<RecordingRenderBackend::Record> record)
      : window_(window), record_(std::move(record)) {}

  bool Present(const WindowRenderScene& scene, bool immediate, const SceneDamage& damage) override {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->presents.push_back({window_, scene, immediate, damage});
    if (record_->results.empty()) return true;
    const bool result = record_->results.front();
    record_->results.pop_front();
    return result;
  }

 private:
  const zgpu::RenderTargetHost* window_;
  std::shared_ptr<RecordingRenderBackend::Record> record_;
};

}  // namespace

RecordingRenderBackend::RecordingRenderBackend(std::shared_ptr<Record> record)
    : record_(std::move(record)) {}

std::unique_ptr<IWindowRenderSurface> RecordingRenderBackend::CreateWindowSurface(
    const zgpu::RenderTargetRef& window) {
  std::lock_guard<std::mutex> lock(record_->mutex);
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
  return [state = state_]() -> std::unique_ptr<IRenderBackend> {
    std::unique_lock<std::mutex> lock(state->mutex);
    ++state->starts;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->released; });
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

bool ControlledStart::WaitStarted(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->starts > 0; });
}
