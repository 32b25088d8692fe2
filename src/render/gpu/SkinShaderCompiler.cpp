#include "render/gpu/SkinShaderCompiler.h"

#include <chrono>

#include "platform/sys/Clock.h"

SkinShaderCompiler::SkinShaderCompiler(zgpu::ShaderCompileLimits limits)
    : limits_(limits), worker_([this] { Run(); }) {}

SkinShaderCompiler::~SkinShaderCompiler() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

uint64_t SkinShaderCompiler::Submit(std::string source, std::string sourceName) {
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = ++nextId_;
    queue_.push_back(Job{id, std::move(source), std::move(sourceName)});
    ++busy_;
  }
  wake_.notify_one();
  return id;
}

std::vector<SkinShaderCompiler::Result> SkinShaderCompiler::TakeResults() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Result> out = std::move(results_);
  results_.clear();
  return out;
}

void SkinShaderCompiler::AddWaitingWindow(const zgpu::RenderTargetRef& window) {
  if (!window) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A result that arrived after the frame looked is not announced again: repaint now.
    if (results_.empty()) {
      for (const auto& w : waiting_) {
        if (w.lock() == window) return;
      }
      waiting_.push_back(window);
      return;
    }
  }
  window->Invalidate();
}

bool SkinShaderCompiler::WaitIdle(int64_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return idle_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return busy_ == 0; });
}

size_t SkinShaderCompiler::Pending() {
  std::lock_guard<std::mutex> hold(lock_);
  return busy_;
}

void SkinShaderCompiler::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Result result;
    result.id = job.id;
    const int64_t start = zsys::Clock::Instance().NowNs();
    result.status = zgpu::CompileSkinShaderIsolated(job.source, job.sourceName, limits_,
                                                    &result.spirv, &result.error);
    // A child forked while another thread of this process held a lock the compiler needs would
    // wait for it until the deadline: a second try tells such bad luck from a source that is
    // too slow to compile, before the failure is kept for good.
    if (result.status == zgpu::IsolatedCompileResult::TimedOut) {
      result.status = zgpu::CompileSkinShaderIsolated(job.source, job.sourceName, limits_,
                                                      &result.spirv, &result.error);
    }
    result.compileNs = zsys::Clock::Instance().NowNs() - start;
    std::vector<std::weak_ptr<zgpu::RenderTargetHost>> waiting;
    {
      std::lock_guard<std::mutex> hold(lock_);
      results_.push_back(std::move(result));
      waiting.swap(waiting_);
    }
    // The windows hear of the result before anyone waiting for idleness does.
    for (const auto& w : waiting) {
      if (const zgpu::RenderTargetRef window = w.lock()) window->Invalidate();
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      --busy_;
    }
    idle_.notify_all();
  }
}
