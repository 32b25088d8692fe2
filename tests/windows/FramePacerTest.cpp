#include "windows/FramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/AppMessages.h"
#include "platform/sys/Clock.h"
#include "support/SimWindowHarness.h"

namespace {

// A paced window: paints render only when the pacer says so; the pacer's timer goes to it.
class PacedHandler : public zwin::WindowHandler {
 public:
  void OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) override {
    ++paints;
    if (FramePacer::Instance().ShouldRender(w, cause)) ++rendered;
  }
  void OnTimer(zwin::WindowHandle w, uint64_t id) override {
    if (id != TIMER_FRAME_PACER) return;
    ticks.push_back(zsys::Clock::Instance().NowMs());
    FramePacer::Instance().OnTimer(w);
  }
  void OnDestroy(zwin::WindowHandle w) override { FramePacer::Instance().Stop(w, true); }
  int paints = 0;
  int rendered = 0;
  std::vector<int64_t> ticks;  // clock times of the pacer's ticks
};

class FramePacerTest : public ::testing::Test {
 protected:
  FramePacerTest() : clockScope_(harness_.Clock()), systemScope_(harness_.Sim()) {
    sim().RegisterClass({"paced", false});
  }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }
  FramePacer& pacer() { return FramePacer::Instance(); }

  // A shown, settled window, registered with the pacer when asked.
  zwin::WindowHandle Make(bool registered) {
    handler_ = std::make_shared<PacedHandler>();
    zwin::WindowParams p;
    p.className = "paced";
    p.rect = {0, 0, 64, 48};
    const zwin::WindowHandle w = sim().Create(p, handler_);
    if (registered) pacer().Register(w);
    sim().Show(w, zwin::ShowCommand::Show);
    sim().PumpOnce();  // the first paint is the window system's: one frame, no animation
    handler_->paints = 0;
    handler_->rendered = 0;
    return w;
  }
  bool TimerRuns(zwin::WindowHandle w) { return sim().HasTimer(w, TIMER_FRAME_PACER); }

  ztest::SimWindowHarness harness_;
  zsys::ScopedClock clockScope_;
  zwin::ScopedWindowSystem systemScope_;
  std::shared_ptr<PacedHandler> handler_;
};

TEST_F(FramePacerTest, AnUnregisteredWindowPaintsNormally) {
  const zwin::WindowHandle w = Make(false);
  pacer().RequestFrames(w);
  sim().PumpOnce();
  EXPECT_FALSE(TimerRuns(w));
  EXPECT_EQ(handler_->paints, 0);  // no invalidation
  pacer().RepaintNow(w);
  sim().PumpOnce();
  EXPECT_EQ(handler_->rendered, 1);
  EXPECT_FALSE(TimerRuns(w));
  EXPECT_TRUE(pacer().ShouldRender(w));
}

TEST_F(FramePacerTest, AnAnimationDrawsEveryTickAndFallsSilent2000MsAfterTheLastRequest) {
  const zwin::WindowHandle w = Make(true);
  pacer().RequestFrames(w);
  EXPECT_TRUE(TimerRuns(w));
  harness_.Advance(1000);
  pacer().RequestFrames(w);  // extends: no new invalidation, no restart
  FramePacerEntry e;
  ASSERT_TRUE(pacer().Entry(w, &e));
  EXPECT_EQ(e.deadline, static_cast<uint64_t>(harness_.Clock().NowMs()) + 2000);
  EXPECT_FALSE(e.repaintPending);
  harness_.Advance(2100);
  EXPECT_FALSE(TimerRuns(w));
  ASSERT_TRUE(pacer().Entry(w, &e));
  EXPECT_FALSE(e.active);
  EXPECT_EQ(e.deadline, 0u);
  // About 30 frames a second for 3000 ms (the first request's own paint included).
  EXPECT_GE(handler_->rendered, 89);
  EXPECT_LE(handler_->rendered, 92);
  const int silent = handler_->rendered;
  harness_.Advance(5000);
  EXPECT_EQ(handler_->rendered, silent);
}

TEST_F(FramePacerTest, WindowsPacedFromDifferentMomentsTickInTheSameRounds) {
  const zwin::WindowHandle first = Make(true);
  const std::shared_ptr<PacedHandler> firstHandler = handler_;
  const zwin::WindowHandle second = Make(true);
  pacer().RequestFrames(first);
  harness_.Advance(10);
  pacer().RequestFrames(second);
  harness_.Advance(500);
  ASSERT_GE(handler_->ticks.size(), 14u);
  for (const int64_t at : handler_->ticks) {
    EXPECT_NE(std::find(firstHandler->ticks.begin(), firstHandler->ticks.end(), at),
              firstHandler->ticks.end())
        << at;
  }
}

TEST_F(FramePacerTest, APaintDuringAnAnimationIsSwallowedUnlessARepaintIsPending) {
  const zwin::WindowHandle w = Make(true);
  pacer().RequestFrames(w);
  sim().PumpOnce();  // the request's own paint renders
  EXPECT_EQ(handler_->rendered, 1);
  sim().Invalidate(w);
  sim().PumpOnce();
  EXPECT_EQ(handler_->paints, 2);
  EXPECT_EQ(handler_->rendered, 1);  // swallowed
  pacer().RepaintNow(w);
  sim().PumpOnce();
  EXPECT_EQ(handler_->rendered, 2);
}

TEST_F(FramePacerTest, AHiddenOrMinimisedWindowStopsAtItsNextTick) {
  for (zwin::ShowCommand hide : {zwin::ShowCommand::Hide, zwin::ShowCommand::Minimize}) {
    const zwin::WindowHandle w = Make(true);
    pacer().RequestFrames(w);
    harness_.Advance(100);
    sim().Show(w, hide);
    harness_.Advance(kFramePacerPeriodMs);
    EXPECT_FALSE(TimerRuns(w));
    FramePacerEntry e;
    ASSERT_TRUE(pacer().Entry(w, &e));
    EXPECT_FALSE(e.active);
    EXPECT_EQ(e.deadline, 0u);
    sim().Destroy(w);
    EXPECT_FALSE(pacer().Entry(w, nullptr));  // destroy erases the entry
  }
}

TEST_F(FramePacerTest, AnExposeOfAnIdleWindowGivesOneFrameAndNoAnimation) {
  const zwin::WindowHandle w = Make(true);
  sim().InjectExpose(w);
  harness_.Advance(3000);
  EXPECT_EQ(handler_->rendered, 1);
  EXPECT_FALSE(TimerRuns(w));
  // A paint the code asked for still starts one.
  sim().Invalidate(w);
  sim().PumpOnce();
  EXPECT_TRUE(TimerRuns(w));
}

TEST_F(FramePacerTest, ATickForADestroyedWindowErasesItsEntry) {
  const zwin::WindowHandle w = Make(true);
  pacer().RequestFrames(w);
  handler_.reset();
  // The window goes; an entry left behind for it (its destroy path never reached the pacer).
  sim().Destroy(w);
  pacer().Register(w);
  pacer().OnTimer(w);
  EXPECT_FALSE(pacer().Entry(w, nullptr));
}

}  // namespace
