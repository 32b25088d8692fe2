#pragma once
// The process-wide owner of the GPU backend and of one presentation surface per window. The
// backend starts on a thread of its own at the first present or EnsureBackend (the program calls
// it early in its start, so the start overlaps the skin's load); until it is ready every present
// reports false (the window paints another way) and each window that asked is repainted as soon
// as the backend is there. A failed start is not tried again in this process; a window whose
// surface cannot be made is not tried again until it is dropped. Each surface keeps the footprint
// of the frame it presented, so a present draws and shows only the rectangles that changed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/RenderTargetHost.h"
#include "render/IRenderBackend.h"

class WindowRenderScene;

class RenderBackendManager {
 public:
  // Makes and initialises a backend on the start thread; null when the start failed.
  using BackendFactory = std::function<std::unique_ptr<IRenderBackend>()>;
  // Runs the body on a new detached thread; throws std::system_error when it cannot.
  using ThreadStarter = std::function<void(std::function<void()>)>;

  // The OpenGL backend on a std::thread.
  RenderBackendManager();
  RenderBackendManager(BackendFactory factory, ThreadStarter starter = {});
  ~RenderBackendManager();
  RenderBackendManager(const RenderBackendManager&) = delete;
  RenderBackendManager& operator=(const RenderBackendManager&) = delete;

  static RenderBackendManager& Instance();
  // Waits for the backend starts still running. The program calls it before returning from main,
  // so no start runs while the exit handlers unload the GL libraries.
  static void WaitForStarts();

  // True when the window shows the scene: its surface presented what changed since the frame it
  // presented before (nothing when the scene is the same). UI thread.
  bool Present(const zgpu::RenderTargetRef& window, WindowRenderScene& scene, bool immediate);
  // Forgets a window (its destroy path). UI thread.
  void DropSurface(const zgpu::RenderTargetHost* window);
  // Keeps the picture of one window's first scene (the main window's) in a file for the next
  // start. At that start, while the backend loads, the window shows the kept picture when its
  // first scene is the one pictured (the same WindowRenderScene::ContentKey and client size), so it
  // appears without waiting for the GPU and never with a picture other than its scene's. When the
  // first scene differs from the kept one, the backend pictures it off the screen once it is ready
  // and the file is replaced. Shipped pictures (of the built-in skin's first scene, made with the
  // program) are tried after the file when it does not picture the scene: the same keys decide, and
  // they are only read. UI thread, before the window's first present.
  void KeepFirstFrame(const zgpu::RenderTargetHost* window, std::u16string path,
                      std::vector<std::u16string> shipped = {});
  // True when the backend is adopted; starts it on first use. UI thread.
  bool EnsureBackend();
  // Purges the adopted backend's textures and skin shaders; nothing without one. UI thread.
  void PurgeTextureCaches();

  // The adopted backend, or null.
  IRenderBackend* Backend() const;
  // True once the start thread has finished (with or without a backend) and before adoption.
  bool StartFinished() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  BackendFactory factory_;
  ThreadStarter starter_;
};
