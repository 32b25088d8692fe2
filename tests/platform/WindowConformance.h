#pragma once
// The conformance suite of the window layer, written against the interface alone. Each backend
// instantiates it with a harness type H that has a default constructor and
// `static bool Available(std::string* why)`.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/WindowSystem.h"
#include "support/WindowHarness.h"

namespace ztest {

inline constexpr zwin::ScreenRect kConformanceRect{120, 100, 320, 250};

template <class H>
class WindowConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!H::Available(&why)) {
      static bool said = false;
      if (!said) std::printf("window conformance skipped: %s\n", why.c_str());
      said = true;
      GTEST_SKIP();
    }
    harness_ = std::make_unique<H>();
    System().RegisterClass({"conformance", false});
    System().RegisterClass({"conformance-dbl", true});
  }

  zwin::WindowSystem& System() { return harness_->System(); }
  WindowHarness& Harness() { return *harness_; }

  // A shown window with a recording handler.
  zwin::WindowHandle Make(std::shared_ptr<RecordingHandler>* out,
                          zwin::ScreenRect rect = kConformanceRect,
                          const char* className = "conformance") {
    auto handler = std::make_shared<RecordingHandler>();
    handler->clock = &harness_->Clock();
    zwin::WindowParams params;
    params.className = className;
    params.rect = rect;
    const zwin::WindowHandle w = System().Create(params, handler);
    EXPECT_NE(w, 0u);
    System().Show(w, zwin::ShowCommand::Show);
    harness_->RunUntil([&] { return !handler->paints.empty(); });
    *out = handler;
    return w;
  }

  zwin::Point Screen(zwin::WindowHandle w, zwin::Point client) {
    zwin::ScreenRect r;
    System().GetRect(w, &r);
    return {r.left + client.x, r.top + client.y};
  }

  std::unique_ptr<H> harness_;
};

TYPED_TEST_SUITE_P(WindowConformance);

TYPED_TEST_P(WindowConformance, TimersFireInDeadlineOrder) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  const int64_t start = this->Harness().Clock().NowMs();
  ASSERT_TRUE(this->System().SetTimer(w, 1, 50));
  ASSERT_TRUE(this->System().SetTimer(w, 2, 20));
  ASSERT_TRUE(this->System().SetTimer(w, 3, 30));
  this->Harness().Advance(100);
  const std::vector<std::pair<uint64_t, int64_t>> expected = {
      {2, 20}, {3, 30}, {2, 40}, {1, 50}, {2, 60}, {3, 60}, {2, 80}, {3, 90}, {1, 100}, {2, 100}};
  ASSERT_EQ(h->timers.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(h->timers[i].id, expected[i].first) << i;
    EXPECT_EQ(h->timers[i].atMs - start, expected[i].second) << i;
  }
}

TYPED_TEST_P(WindowConformance, ATimerSetInSharedPhaseFiresWithTheRunningTimerOfItsRate) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  using Phase = zwin::WindowSystem::TimerPhase;
  const int64_t start = this->Harness().Clock().NowMs();
  ASSERT_TRUE(s.SetTimer(w, 1, 30));
  this->Harness().Advance(10);
  ASSERT_TRUE(s.SetTimer(w, 2, 30, Phase::Shared));  // 1 is due in 20 ms: at least half a period
  ASSERT_TRUE(s.SetTimer(w, 3, 30));                  // its own phase
  ASSERT_TRUE(s.SetTimer(w, 4, 50, Phase::Shared));   // no other timer of its rate
  this->Harness().Advance(15);
  ASSERT_TRUE(s.SetTimer(w, 5, 30, Phase::Shared));  // 1 is due in 5 ms: the deadline after
  this->Harness().Advance(75);
  std::map<uint64_t, std::vector<int64_t>> got;
  for (const auto& t : h->timers) got[t.id].push_back(t.atMs - start);
  const std::map<uint64_t, std::vector<int64_t>> expected = {
      {1, {30, 60, 90}}, {2, {30, 60, 90}}, {3, {40, 70, 100}}, {4, {60}}, {5, {60, 90}}};
  EXPECT_EQ(got, expected);
}

TYPED_TEST_P(WindowConformance, TimerKillAndResetRules) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  // Killed in its own handler: one shot. Re-set in its handler: the new period holds.
  h->onTimer = [&](zwin::WindowHandle win, uint64_t id) {
    if (id == 1) s.KillTimer(win, 1);
    if (id == 2 && h->timers.size() == 2) s.SetTimer(win, 2, 100);
  };
  const int64_t start = this->Harness().Clock().NowMs();
  s.SetTimer(w, 1, 10);
  s.SetTimer(w, 2, 15);
  EXPECT_FALSE(s.KillTimer(w, 99));  // unknown id: harmless
  this->Harness().Advance(300);
  std::vector<std::pair<uint64_t, int64_t>> got;
  for (const auto& t : h->timers) got.emplace_back(t.id, t.atMs - start);
  const std::vector<std::pair<uint64_t, int64_t>> expected = {{1, 10}, {2, 15}, {2, 115}, {2, 215}};
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(s.HasTimer(w, 1));
}

TYPED_TEST_P(WindowConformance, PostsFromEightThreadsArriveOnceInThreadOrder) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::shared_ptr<zwin::Window> target = this->System().Find(w);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([target, t] {
      for (int i = 0; i < kEach; ++i) target->Post(0x8001, static_cast<uint64_t>(t), i);
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(this->Harness().RunUntil(
      [&] { return h->messages.size() >= static_cast<size_t>(kThreads * kEach); }));
  EXPECT_EQ(h->messages.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int64_t> next(kThreads, 0);
  for (const auto& m : h->messages) {
    ASSERT_LT(m.wParam, static_cast<uint64_t>(kThreads));
    EXPECT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
    next[m.wParam] = m.lParam + 1;
  }
}

TYPED_TEST_P(WindowConformance, DeadWindowsRefusePostsTimersFramesAndBadRectangles) {
  WindowLogCapture log;
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  std::shared_ptr<zwin::Window> object = s.Find(w);

  // A frame of the wrong size is refused with a log line.
  std::vector<uint8_t> pixels(10 * 10 * 4, 0x7F);
  object->TakeFrame({pixels.data(), 10, 10, 40, false});
  EXPECT_EQ(log.Count("frame refused"), 1);
  EXPECT_FALSE(s.SetRect(w, {50, 50, 40, 80}));
  EXPECT_EQ(log.Count("rectangle refused"), 1);

  ASSERT_TRUE(s.Destroy(w));
  EXPECT_EQ(h->destroys, 1);
  EXPECT_FALSE(s.IsWindow(w));
  EXPECT_FALSE(object->Alive());
  EXPECT_FALSE(s.Post(w, 0x8001, 0, 0));
  EXPECT_FALSE(s.SetTimer(w, 1, 10));
  EXPECT_EQ(log.Count("timer refused"), 1);
  object->TakeFrame({pixels.data(), 10, 10, 40, false});
  EXPECT_EQ(log.Count("frame refused"), 2);
  this->Harness().Advance(50);
  EXPECT_TRUE(h->messages.empty());
  EXPECT_TRUE(h->timers.empty());
}

TYPED_TEST_P(WindowConformance, NestedLoopRunsOtherWindowsTimersAndPostsTheQuitAgain) {
  std::shared_ptr<RecordingHandler> a;
  std::shared_ptr<RecordingHandler> b;
  const zwin::WindowHandle wa = this->Make(&a);
  const zwin::WindowHandle wb = this->Make(&b, {400, 100, 500, 200});
  zwin::WindowSystem& s = this->System();
  zsys::VirtualClock& clock = this->Harness().Clock();
  bool nestedResult = true;
  a->onMessage = [&](zwin::WindowHandle, uint32_t m, uint64_t, int64_t) {
    if (m != 0x8002) return;
    s.SetTimer(wb, 7, 10);
    nestedResult = s.RunNested([&] {
      if (b->timers.size() >= 3) s.Quit(5);
      clock.AdvanceMs(10);
      return false;
    });
  };
  s.Post(wa, 0x8002, 0, 0);
  EXPECT_EQ(s.Run(), 5);  // the quit the nested loop took reaches the outer loop
  EXPECT_FALSE(nestedResult);
  EXPECT_GE(b->timers.size(), 3u);
}

TYPED_TEST_P(WindowConformance, DisabledWindowsGetNoInputCaptureFollowsAndLeaveComesOnce) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  WindowHarness& x = this->Harness();

  s.Enable(w, false);
  x.Button(this->Screen(w, {20, 30}), zwin::MouseButton::Left, true, 0);
  x.Button(this->Screen(w, {20, 30}), zwin::MouseButton::Left, false, 0);
  x.Settle();
  EXPECT_TRUE(h->mouse.empty());
  s.Enable(w, true);

  x.Move(this->Screen(w, {30, 40}));
  ASSERT_TRUE(x.RunUntil([&] { return !h->mouse.empty(); }));
  s.SetCapture(w);
  x.Move(this->Screen(w, {-40, 500}));  // outside, captured
  ASSERT_TRUE(x.RunUntil([&] {
    return !h->mouse.empty() && h->mouse.back().client == zwin::Point{-40, 500};
  }));
  EXPECT_EQ(h->mouse.back().kind, zwin::MouseKind::Move);
  s.ReleaseCapture();
  h->mouse.clear();
  x.Move(this->Screen(w, {-45, 510}));
  x.Move(this->Screen(w, {-50, 520}));
  x.Settle();
  int leaves = 0;
  for (const auto& e : h->mouse) leaves += e.kind == zwin::MouseKind::Leave ? 1 : 0;
  EXPECT_EQ(leaves, 1);
}

TYPED_TEST_P(WindowConformance, ClicksArriveAtTheirClientPointWithModifiers) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h, kConformanceRect, "conformance");
  WindowHarness& x = this->Harness();
  x.Button(this->Screen(w, {25, 35}), zwin::MouseButton::Left, true, zwin::kModControl);
  x.Button(this->Screen(w, {25, 35}), zwin::MouseButton::Left, false, zwin::kModControl);
  auto count = [&](zwin::MouseKind k) {
    int n = 0;
    for (const auto& e : h->mouse) n += e.kind == k ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(x.RunUntil([&] { return count(zwin::MouseKind::Up) >= 1; }));
  for (const auto& e : h->mouse) {
    if (e.kind != zwin::MouseKind::Down && e.kind != zwin::MouseKind::Up) continue;
    EXPECT_EQ(e.client, (zwin::Point{25, 35}));
    EXPECT_EQ(e.button, zwin::MouseButton::Left);
    EXPECT_EQ(e.modifiers & zwin::kModControl, zwin::kModControl);
  }
  EXPECT_EQ(count(zwin::MouseKind::Down), 1);
}

TYPED_TEST_P(WindowConformance, RedrawNowInsideATimerPaintsInsideTheCall) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  size_t paintsInCall = 0;
  h->onTimer = [&](zwin::WindowHandle win, uint64_t) {
    const size_t before = h->paints.size();
    s.RedrawNow(win);
    paintsInCall = h->paints.size() - before;
    s.KillTimer(win, 1);
  };
  s.SetTimer(w, 1, 10);
  this->Harness().Advance(10);
  EXPECT_EQ(paintsInCall, 1u);
  EXPECT_EQ(h->paints.back(), zwin::PaintCause::RedrawNow);
}

TYPED_TEST_P(WindowConformance, CloseInsideTheHandlerDestroysAfterItReturnsOnce) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  bool aliveAfterClose = false;
  h->onMessage = [&](zwin::WindowHandle win, uint32_t, uint64_t, int64_t) {
    s.Destroy(win);
    s.Destroy(win);
    s.RequestClose(win);
    aliveAfterClose = s.IsWindow(win) && h->destroys == 0;
  };
  s.Post(w, 0x8003, 0, 0);
  s.Post(w, 0x8003, 0, 0);
  this->Harness().RunUntil([&] { return !s.IsWindow(w); });
  this->Harness().Advance(10);
  EXPECT_TRUE(aliveAfterClose);
  EXPECT_FALSE(s.IsWindow(w));
  EXPECT_EQ(h->destroys, 1);
  EXPECT_EQ(h->messages.size(), 1u);  // the second post found the window gone
}

// A modal step disables its windows: the desktop's close of such a window is not lost but waits
// for the window's enable and then comes once, however often it was asked; a window destroyed
// meanwhile gets none.
TYPED_TEST_P(WindowConformance, ACloseOfADisabledWindowWaitsForItsEnableAndComesOnce) {
  WindowLogCapture log;
  std::shared_ptr<RecordingHandler> a;
  std::shared_ptr<RecordingHandler> b;
  const zwin::WindowHandle wa = this->Make(&a);
  const zwin::WindowHandle wb = this->Make(&b, {400, 100, 600, 250});
  zwin::WindowSystem& s = this->System();
  WindowHarness& x = this->Harness();
  s.Enable(wa, false);
  s.Enable(wb, false);
  x.DesktopClose(wa);
  x.DesktopClose(wa);
  x.DesktopClose(wb);
  ASSERT_TRUE(x.RunUntil([&] { return log.Count("close request of a disabled window") >= 2; }));
  x.Settle();
  EXPECT_EQ(a->closeRequests, 0);
  EXPECT_TRUE(s.IsWindow(wa));
  s.Destroy(wb);
  s.Enable(wa, true);
  ASSERT_TRUE(x.RunUntil([&] { return !s.IsWindow(wa); }));
  x.Settle();
  EXPECT_EQ(a->closeRequests, 1);
  EXPECT_EQ(a->destroys, 1);
  EXPECT_EQ(b->closeRequests, 0);
}

TYPED_TEST_P(WindowConformance, AThrowingHandlerIsLoggedOnceAndTheLoopGoesOn) {
  WindowLogCapture log;
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  h->onMessage = [](zwin::WindowHandle, uint32_t m, uint64_t, int64_t) {
    if (m == 0x8004) throw std::runtime_error("broken handler");
  };
  s.Post(w, 0x8004, 0, 0);
  s.Post(w, 0x8004, 0, 0);
  s.Post(w, 0x8005, 0, 0);
  ASSERT_TRUE(this->Harness().RunUntil([&] { return h->messages.size() == 3; }));
  EXPECT_EQ(log.Count("broken handler"), 1);
  EXPECT_TRUE(s.IsWindow(w));
}

TYPED_TEST_P(WindowConformance, AMovedWindowReportsItsRectangle) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  const zwin::ScreenRect target{200, 150, 440, 330};
  ASSERT_TRUE(s.SetRect(w, target));
  this->Harness().Settle();
  zwin::ScreenRect got;
  ASSERT_TRUE(s.GetRect(w, &got));
  EXPECT_EQ(got.left, target.left);
  EXPECT_EQ(got.top, target.top);
  EXPECT_EQ(got.right, target.right);
  EXPECT_EQ(got.bottom, target.bottom);
  int32_t cw = 0;
  int32_t ch = 0;
  ASSERT_TRUE(s.Find(w)->ClientSize(&cw, &ch));
  EXPECT_EQ(cw, 240);
  EXPECT_EQ(ch, 180);
}

TYPED_TEST_P(WindowConformance, AWatchedDescriptorWakesTheIdleWaitAndCallsBackOnTheLoop) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  const uint64_t id = this->System().WatchFd(fds[0], [&] {
    char c;
    if (read(fds[0], &c, 1) == 1) ++calls;
  });
  ASSERT_NE(id, 0u);
  // Written from another thread while the loop waits with no timer and no message.
  std::thread writer([&] { EXPECT_EQ(write(fds[1], "x", 1), 1); });
  EXPECT_TRUE(this->System().RunNested([&] { return calls == 1; }));
  writer.join();
  this->System().UnwatchFd(id);
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  this->System().PumpOnce();
  EXPECT_EQ(calls, 1);
  close(fds[0]);
  close(fds[1]);
}

TYPED_TEST_P(WindowConformance, BatchedMovesReportEveryRectangle) {
  std::shared_ptr<RecordingHandler> a;
  std::shared_ptr<RecordingHandler> b;
  std::shared_ptr<RecordingHandler> c;
  const zwin::WindowHandle wa = this->Make(&a, {100, 100, 300, 200});
  const zwin::WindowHandle wb = this->Make(&b, {300, 100, 400, 200});
  const zwin::WindowHandle wc = this->Make(&c, {100, 200, 300, 260});
  zwin::WindowSystem& s = this->System();
  const std::vector<std::pair<zwin::WindowHandle, zwin::ScreenRect>> moves{
      {wa, {150, 130, 350, 230}},  // moved
      {wb, {350, 130, 480, 250}},  // moved and re-sized
      {wc, {90, 90, 80, 80}},      // negative: refused
      {0xDEAD, {0, 0, 10, 10}},    // no such window
  };
  EXPECT_EQ(s.SetRects(moves), 2u);
  const auto settled = [&] {
    zwin::ScreenRect ra;
    zwin::ScreenRect rb;
    return s.GetRect(wa, &ra) && s.GetRect(wb, &rb) && ra.left == 150 && ra.top == 130 &&
           rb.left == 350 && rb.bottom == 250;
  };
  this->Harness().Settle();
  ASSERT_TRUE(this->Harness().RunUntil(settled));
  for (const auto& [window, rect] : {std::pair{wa, moves[0].second}, std::pair{wb, moves[1].second},
                                     std::pair{wc, zwin::ScreenRect{100, 200, 300, 260}}}) {
    zwin::ScreenRect got;
    ASSERT_TRUE(s.GetRect(window, &got));
    EXPECT_EQ(got.left, rect.left);
    EXPECT_EQ(got.top, rect.top);
    EXPECT_EQ(got.right, rect.right);
    EXPECT_EQ(got.bottom, rect.bottom);
  }
}

TYPED_TEST_P(WindowConformance, OwnersAreSetAndRemovedAndNeverMakeACycle) {
  std::shared_ptr<RecordingHandler> a;
  std::shared_ptr<RecordingHandler> b;
  std::shared_ptr<RecordingHandler> c;
  const zwin::WindowHandle wa = this->Make(&a, {100, 100, 300, 200});
  const zwin::WindowHandle wb = this->Make(&b, {300, 100, 400, 200});
  const zwin::WindowHandle wc = this->Make(&c, {100, 200, 300, 260});
  zwin::WindowSystem& s = this->System();
  struct Step {
    zwin::WindowHandle window;
    zwin::WindowHandle owner;
    bool ok;
  };
  const Step steps[] = {
      {wb, wa, true},       // a owns b
      {wc, wb, true},       // b owns c
      {wa, wc, false},      // c owns a: a cycle through b
      {wa, wa, false},      // itself
      {wb, 0xDEAD, false},  // no such owner
      {0xDEAD, wa, false},  // no such window
      {wb, wa, true},       // unchanged
  };
  for (const Step& step : steps) EXPECT_EQ(s.SetOwner(step.window, step.owner), step.ok);
  EXPECT_EQ(s.Owner(wa), 0u);
  EXPECT_EQ(s.Owner(wb), wa);
  EXPECT_EQ(s.Owner(wc), wb);
  // Removed: a's destroy no longer takes b (and c) along.
  EXPECT_TRUE(s.SetOwner(wb, 0));
  EXPECT_EQ(s.Owner(wb), 0u);
  s.Destroy(wa);
  EXPECT_FALSE(s.IsWindow(wa));
  EXPECT_TRUE(s.IsWindow(wb));
  EXPECT_TRUE(s.IsWindow(wc));
  s.Destroy(wb);
  EXPECT_FALSE(s.IsWindow(wc));
}

// The desktop's minimise and restore (no request of ours) and our own both reach the handler as
// a size change, with the state already changed; a restore paints the window again.
TYPED_TEST_P(WindowConformance, MinimiseAndRestoreFromEitherSideReachTheHandler) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  std::vector<bool> seen;  // IsMinimized at each report
  h->onRect = [&](zwin::WindowHandle window, const zwin::ScreenRect&) {
    seen.push_back(s.IsMinimized(window));
  };
  this->Harness().DesktopMinimize(w, true);
  ASSERT_TRUE(this->Harness().RunUntil([&] { return s.IsMinimized(w); }));
  EXPECT_TRUE(s.IsVisible(w));
  const size_t paints = h->paints.size();
  this->Harness().DesktopMinimize(w, false);
  ASSERT_TRUE(this->Harness().RunUntil([&] { return !s.IsMinimized(w); }));
  EXPECT_TRUE(this->Harness().RunUntil([&] { return h->paints.size() > paints; }));
  s.Show(w, zwin::ShowCommand::Minimize);
  s.Show(w, zwin::ShowCommand::Minimize);  // no change: no report
  s.Show(w, zwin::ShowCommand::Restore);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
}

// A shown window hears of its map once the window system put it on the screen, and again when it
// is shown after a hide; a hidden window hears of none.
TYPED_TEST_P(WindowConformance, AShownWindowHearsOfItsMapEachTimeItAppears) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = this->Make(&h);
  zwin::WindowSystem& s = this->System();
  ASSERT_TRUE(this->Harness().RunUntil([&] { return h->maps == 1; }));
  s.Show(w, zwin::ShowCommand::Hide);
  this->Harness().Settle();
  EXPECT_EQ(h->maps, 1);
  s.Show(w, zwin::ShowCommand::Show);
  EXPECT_TRUE(this->Harness().RunUntil([&] { return h->maps == 2; }));
}

// Raising restacks a window and leaves the active one as it is; becoming active, by the desktop's
// choice or a press, reaches the window's handler once, and another program's focus leaves none
// of ours active.
TYPED_TEST_P(WindowConformance, RaisingKeepsTheActiveWindowAndActivationReachesTheHandler) {
  std::shared_ptr<RecordingHandler> a;
  std::shared_ptr<RecordingHandler> b;
  const zwin::WindowHandle wa = this->Make(&a, {100, 100, 300, 200});
  const zwin::WindowHandle wb = this->Make(&b, {200, 150, 400, 250});
  zwin::WindowSystem& s = this->System();
  WindowHarness& x = this->Harness();
  ASSERT_TRUE(x.RunUntil([&] { return s.Active() == wb; }));
  EXPECT_EQ(x.Stacking({wa, wb}), (std::vector<zwin::WindowHandle>{wa, wb}));
  const int aBefore = a->activations;
  const int bBefore = b->activations;

  EXPECT_TRUE(s.Raise(wa));
  EXPECT_FALSE(s.Raise(0xDEAD));
  EXPECT_EQ(x.Stacking({wa, wb}), (std::vector<zwin::WindowHandle>{wb, wa}));
  EXPECT_EQ(s.Active(), wb);
  EXPECT_EQ(a->activations, aBefore);

  x.DesktopActivate(wa);
  ASSERT_TRUE(x.RunUntil([&] { return s.Active() == wa; }));
  EXPECT_EQ(a->activations, aBefore + 1);

  x.DesktopActivate(0);
  ASSERT_TRUE(x.RunUntil([&] { return s.Active() == 0; }));
  // A press where only b lies (a is on top where they overlap).
  x.Button(this->Screen(wb, {150, 80}), zwin::MouseButton::Left, true, 0);
  x.Button(this->Screen(wb, {150, 80}), zwin::MouseButton::Left, false, 0);
  ASSERT_TRUE(x.RunUntil([&] { return s.Active() == wb; }));
  EXPECT_EQ(b->activations, bBefore + 1);
  EXPECT_EQ(a->activations, aBefore + 1);
}

// A modal box (a shown window that takes input while its owner does not) stays above the windows
// it blocks: after a raise of its owner or of another blocked window, an activating show and a
// window shown meanwhile; a box the box opens goes above both, its own owner between.
TYPED_TEST_P(WindowConformance, AModalBoxStaysAboveTheWindowsItBlocks) {
  std::shared_ptr<RecordingHandler> mainH, satelliteH, boxH, innerH;
  const zwin::WindowHandle main = this->Make(&mainH, {100, 100, 400, 300});
  const zwin::WindowHandle satellite = this->Make(&satelliteH, {400, 100, 600, 300});
  const zwin::WindowHandle box = this->Make(&boxH, {150, 120, 350, 280});
  zwin::WindowSystem& s = this->System();
  WindowHarness& x = this->Harness();
  ASSERT_TRUE(s.SetOwner(satellite, main));
  ASSERT_TRUE(s.SetOwner(box, main));
  s.Enable(main, false);
  s.Enable(satellite, false);
  const auto stacking = [&] { return x.Stacking({main, satellite, box}); };
  using Order = std::vector<zwin::WindowHandle>;
  ASSERT_EQ(stacking(), (Order{main, satellite, box}));

  EXPECT_TRUE(s.Raise(main));
  EXPECT_EQ(stacking(), (Order{satellite, main, box}));
  EXPECT_TRUE(s.Raise(satellite));
  EXPECT_EQ(stacking(), (Order{main, satellite, box}));
  s.Show(main, zwin::ShowCommand::Show);
  x.Settle();
  EXPECT_EQ(stacking(), (Order{satellite, main, box}));
  s.Show(satellite, zwin::ShowCommand::Hide);
  s.Show(satellite, zwin::ShowCommand::ShowNoActivate);
  x.Settle();
  EXPECT_EQ(stacking().back(), box);

  // The box opens a box of its own and takes no input meanwhile.
  const zwin::WindowHandle inner = this->Make(&innerH, {200, 150, 300, 250});
  ASSERT_TRUE(s.SetOwner(inner, box));
  s.Enable(box, false);
  EXPECT_TRUE(s.Raise(main));
  EXPECT_EQ(x.Stacking({main, satellite, box, inner}), (Order{satellite, main, box, inner}));
  // Closed: the outer box takes input again and stays on top.
  s.Destroy(inner);
  s.Enable(box, true);
  EXPECT_TRUE(s.Raise(satellite));
  EXPECT_EQ(stacking(), (Order{main, satellite, box}));

  // The box waits for another program's modal window (a chooser): disabled, it stays a box.
  s.Enable(box, false);
  ASSERT_TRUE(s.BeginForeignModal(box));
  EXPECT_FALSE(s.BeginForeignModal(0xDEAD));
  EXPECT_TRUE(s.Raise(main));
  EXPECT_EQ(stacking(), (Order{satellite, main, box}));
  // A press on the blocked owner brings the box up as well.
  x.Button(this->Screen(main, {10, 10}), zwin::MouseButton::Left, true, 0);
  x.Button(this->Screen(main, {10, 10}), zwin::MouseButton::Left, false, 0);
  x.Settle();
  EXPECT_EQ(stacking().back(), box);
  s.EndForeignModal(box);
  s.Enable(box, true);
}

REGISTER_TYPED_TEST_SUITE_P(
    WindowConformance, TimersFireInDeadlineOrder,
    ATimerSetInSharedPhaseFiresWithTheRunningTimerOfItsRate, TimerKillAndResetRules,
    PostsFromEightThreadsArriveOnceInThreadOrder,
    DeadWindowsRefusePostsTimersFramesAndBadRectangles,
    NestedLoopRunsOtherWindowsTimersAndPostsTheQuitAgain,
    DisabledWindowsGetNoInputCaptureFollowsAndLeaveComesOnce,
    ClicksArriveAtTheirClientPointWithModifiers, RedrawNowInsideATimerPaintsInsideTheCall,
    CloseInsideTheHandlerDestroysAfterItReturnsOnce,
    ACloseOfADisabledWindowWaitsForItsEnableAndComesOnce,
    AThrowingHandlerIsLoggedOnceAndTheLoopGoesOn, AMovedWindowReportsItsRectangle,
    AWatchedDescriptorWakesTheIdleWaitAndCallsBackOnTheLoop, BatchedMovesReportEveryRectangle,
    OwnersAreSetAndRemovedAndNeverMakeACycle, MinimiseAndRestoreFromEitherSideReachTheHandler,
    AShownWindowHearsOfItsMapEachTimeItAppears,
    RaisingKeepsTheActiveWindowAndActivationReachesTheHandler,
    AModalBoxStaysAboveTheWindowsItBlocks);

}  // namespace ztest
