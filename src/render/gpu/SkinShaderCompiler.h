#pragma once
// Compiles skin pixel shaders away from the drawing thread: one worker thread takes the sources in
// order and compiles each in a child process with a deadline and a memory limit
// (CompileSkinShaderIsolated); one that runs out of time is tried once more. The drawing thread
// submits, draws without the shader meanwhile and takes the results at its next frame; every window
// that drew while a shader was on its way is asked to repaint when a result arrives. Submit,
// TakeResults and AddWaitingWindow from the drawing thread; the worker runs on its own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/IsolatedShaderCompile.h"
#include "platform/gpu/RenderTargetHost.h"

class SkinShaderCompiler {
 public:
  struct Job {
    uint64_t id = 0;  // set by Submit
    std::string source;
    std::string sourceName;
  };
  struct Result {
    uint64_t id = 0;
    zgpu::IsolatedCompileResult status = zgpu::IsolatedCompileResult::Failed;
    std::vector<uint32_t> spirv;  // checked SPIR-V when status is Ok
    std::string error;
    int64_t compileNs = 0;  // wall time of the child
  };

  explicit SkinShaderCompiler(zgpu::ShaderCompileLimits limits = {});
  // Stops the worker; a compile under way ends by itself within its deadline.
  ~SkinShaderCompiler();
  SkinShaderCompiler(const SkinShaderCompiler&) = delete;
  SkinShaderCompiler& operator=(const SkinShaderCompiler&) = delete;

  // Queues a source; the id its result will carry.
  uint64_t Submit(std::string source, std::string sourceName);
  // The results that arrived since the last call.
  std::vector<Result> TakeResults();
  // The window is invalidated when the next result arrives.
  void AddWaitingWindow(const zgpu::RenderTargetRef& window);
  // Waits until every queued source has its result (ready to take), at most timeoutMs; true when
  // none is left. For console tools and tests, which have no message loop to repaint from.
  bool WaitIdle(int64_t timeoutMs);
  // Sources queued or compiling whose result has not arrived.
  size_t Pending();

 private:
  void Run();

  zgpu::ShaderCompileLimits limits_;
  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::vector<Result> results_;
  std::vector<std::weak_ptr<zgpu::RenderTargetHost>> waiting_;
  size_t busy_ = 0;  // queued plus compiling
  uint64_t nextId_ = 0;
  bool stop_ = false;
  std::thread worker_;  // last: started once the state above exists
};
