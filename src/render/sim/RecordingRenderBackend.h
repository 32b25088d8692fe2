#pragma once
// A render backend that draws nothing: it records every scene presented with its window,
// immediate flag and damage, answers presents from a script, and can refuse chosen windows a
// surface. ControlledStart makes the manager's start wait until the caller releases or fails it.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "render/IRenderBackend.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"

class RecordingRenderBackend final : public IRenderBackend {
 public:
  struct Present {
    const zgpu::RenderTargetHost* window = nullptr;
    WindowRenderScene scene;
    bool immediate = false;
    SceneDamage damage;
  };

  // What the backend and its surfaces share with the caller; guarded by mutex.
  struct Record {
    std::mutex mutex;
    std::vector<Present> presents;
    int surfacesMade = 0;
    int purges = 0;
    int adoptions = 0;
    std::unordered_set<const zgpu::RenderTargetHost*> refuseSurface;
    std::deque<bool> results;  // answers of the next presents; true when empty
    // Presents hand their window a whole frame of the client size, every pixel the colour of
    // the scene's first item (BGRA bytes of its premultiplied colour; clear without items).
    bool takeFrames = false;
  };

  explicit RecordingRenderBackend(std::shared_ptr<Record> record = std::make_shared<Record>());

  std::u16string Name() const override { return u"Recording"; }
  std::unique_ptr<IWindowRenderSurface> CreateWindowSurface(
      const zgpu::RenderTargetRef& window) override;
  void PurgeTextureCaches() override;
  void Adopt() override;

  const std::shared_ptr<Record>& Shared() const { return record_; }

 private:
  std::shared_ptr<Record> record_;
};

// A backend start that waits on the start thread until Release or Fail.
class ControlledStart {
 public:
  ControlledStart() : state_(std::make_shared<State>()) {}

  // The factory to give the manager; it counts its calls.
  RenderBackendManager::BackendFactory Factory();
  // Lets the waiting start finish with this backend (null: the start fails).
  void Release(std::unique_ptr<IRenderBackend> backend);
  void Fail() { Release(nullptr); }
  // Number of starts that began.
  int Starts() const;
  // Waits (bounded, real time) until a start began.
  bool WaitStarted(int timeoutMs = 5000) const;

 private:
  struct State {
    mutable std::mutex mutex;  // guards the fields below
    mutable std::condition_variable changed;
    int starts = 0;
    bool released = false;
    std::unique_ptr<IRenderBackend> backend;
  };
  std::shared_ptr<State> state_;
};
