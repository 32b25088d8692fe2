// What the UI thread does the first time while the GPU driver loads on the backend's start thread.
// A thread's own object with a destructor is registered, at its first use on each thread, under
// the dynamic loader's lock, which the driver's load holds for hundreds of milliseconds: the first
// dialog the UI thread drew waited that long. The steps below register none. The registrations
// are counted by standing in for the C library's registration function (and passing each on).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "lib/icu/Graphemes.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/SimWindowHarness.h"

namespace first_use_on_a_thread_test {

thread_local int tRegistered = 0;  // trivially destroyed: registers nothing itself

}  // namespace first_use_on_a_thread_test

extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
  ++first_use_on_a_thread_test::tRegistered;
  return next ? next(destructor, object, dso) : 0;
}

namespace first_use_on_a_thread_test {

// Runs the step on a new thread; the registrations it made there.
template <typename Step>
int RegisteredBy(const Step& step) {
  int registered = -1;
  std::thread([&] {
    const int before = tRegistered;
    step();
    registered = tRegistered - before;
  }).join();
  return registered;
}

TEST(FirstUseOnAThread, TheWatchSeesAThreadsOwnObject) {
  EXPECT_EQ(RegisteredBy([] {
              thread_local std::vector<int> own;
              own.push_back(1);
            }),
            1);
}

TEST(FirstUseOnAThread, MeasuringGraphemesRegistersNothing) {
  std::vector<uint32_t> bounds;
  EXPECT_EQ(RegisteredBy([&] { zicu::GraphemeBoundaries(u"e\u0301a", bounds); }), 0);
  EXPECT_EQ(bounds, (std::vector<uint32_t>{0, 2, 3}));
}

TEST(FirstUseOnAThread, PresentingAFrameWithDamageRegistersNothing) {
  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  sim.RegisterClass({"plain", false});
  zwin::WindowParams params;
  params.className = "plain";
  params.rect = {0, 0, 4, 4};
  const zwin::WindowHandle w = sim.Create(params, std::make_shared<zwin::WindowHandler>());
  sim.Show(w, zwin::ShowCommand::Show);
  sim.PumpOnce();
  const std::shared_ptr<zwin::Window> window = sim.Find(w);
  ASSERT_TRUE(window);
  std::vector<uint8_t> px(4 * 4 * 4, 7);
  window->TakeFrame({px.data(), 4, 4, 16, false});  // whole: the next may be partial
  const zgpu::FrameRect cells[] = {{1, 1, 3, 2}, {0, 3, 9, 9}};
  sim.ClearFrames();
  EXPECT_EQ(RegisteredBy([&] { window->TakeFrame({px.data(), 4, 4, 16, false, cells, 2}); }), 0);
  const auto frames = sim.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].PresentedPixels(), 2 + 4);  // the second rectangle kept inside the frame
}

}  // namespace first_use_on_a_thread_test
