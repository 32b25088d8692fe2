// The window layer's conformance suite on the headless simulator, and what only the simulator
// can script: monitors plugged in and out, double clicks, wheel, keys, drops, compositions,
// menus and the frame records.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WindowConformance.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "support/SimWindowHarness.h"

namespace ztest {

INSTANTIATE_TYPED_TEST_SUITE_P(Sim, WindowConformance, SimWindowHarness);

namespace {

class SimWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim().RegisterClass({"plain", false});
    sim().RegisterClass({"dbl", true});
  }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }

  zwin::WindowHandle Make(std::shared_ptr<RecordingHandler>* out, zwin::ScreenRect rect,
                          const char* cls = "plain") {
    auto handler = std::make_shared<RecordingHandler>();
    handler->clock = &harness_.Clock();
    zwin::WindowParams p;
    p.className = cls;
    p.rect = rect;
    const zwin::WindowHandle w = sim().Create(p, handler);
    sim().Show(w, zwin::ShowCommand::Show);
    sim().PumpOnce();
    *out = handler;
    return w;
  }

  SimWindowHarness harness_;
};

TEST_F(SimWindowTest, DoubleClicksOnlyForClassesThatAsk) {
  struct Case {
    const char* cls;
    zwin::MouseKind second;
  };
  const Case kCases[] = {{"plain", zwin::MouseKind::Down}, {"dbl", zwin::MouseKind::DoubleClick}};
  for (const Case& c : kCases) {
    std::shared_ptr<RecordingHandler> h;
    const zwin::WindowHandle w = Make(&h, {0, 0, 100, 100}, c.cls);
    sim().InjectClick({10, 10});
    harness_.Advance(100);
    sim().InjectClick({11, 10});
    sim().PumpOnce();
    ASSERT_EQ(h->mouse.size(), 4u) << c.cls;
    EXPECT_EQ(h->mouse[2].kind, c.second) << c.cls;
    sim().Destroy(w);
  }
}

TEST_F(SimWindowTest, WheelKeysAcceleratorsCompositionsAndDropsReachTheWindow) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = Make(&h, {100, 100, 400, 300});
  sim().SetAccelerators({{zwin::kVkF5, 0, 40210}}, w);
  sim().InjectWheel({150, 150}, -2, zwin::kModShift);
  sim().InjectKey(zwin::kVkF5, true);
  sim().InjectKey(zwin::VkLetter('A'), true, zwin::kModControl);
  sim().InjectComposition(u"ni", 2);
  sim().InjectCommit(u"你");
  sim().InjectDrop({110, 120}, {u"/music/b.flac", u"/music/a.flac"});
  sim().PumpOnce();
  ASSERT_EQ(h->mouse.size(), 1u);
  EXPECT_EQ(h->mouse[0].wheelDelta, -240);
  EXPECT_EQ(h->mouse[0].modifiers, zwin::kModShift);
  EXPECT_EQ(h->commands, std::vector<uint32_t>{40210});
  ASSERT_EQ(h->keys.size(), 1u);  // F5 became the command
  EXPECT_EQ(h->keys[0].virtualKey, zwin::VkLetter('A'));
  ASSERT_EQ(h->texts.size(), 2u);
  EXPECT_TRUE(h->texts[0].composing);
  EXPECT_EQ(h->texts[1].text, u"你");
  ASSERT_EQ(h->drops.size(), 1u);
  EXPECT_EQ(h->drops[0].paths, (std::vector<std::u16string>{u"/music/b.flac", u"/music/a.flac"}));
  EXPECT_EQ(h->drops[0].client, (zwin::Point{10, 20}));
}

TEST_F(SimWindowTest, KeysToADisabledWindowReachNeitherTheFilterNorTheWindowUntilItIsEnabled) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = Make(&h, {100, 100, 400, 300});
  sim().SetAccelerators({{zwin::kVkF5, 0, 40210}}, w);
  std::vector<uint32_t> filtered;
  sim().SetKeyFilter([&](const zwin::KeyEvent& key, zwin::WindowHandle) {
    filtered.push_back(key.virtualKey);
    return key.virtualKey == zwin::kVkReturn;
  });
  sim().Enable(w, false);
  for (const uint32_t key : {zwin::kVkDown, zwin::kVkUp, zwin::kVkReturn, zwin::kVkF5})
    sim().InjectKey(key, true);
  sim().PumpOnce();
  EXPECT_TRUE(filtered.empty());
  EXPECT_TRUE(h->keys.empty());
  EXPECT_TRUE(h->commands.empty());
  sim().Enable(w, true);
  sim().InjectKey(zwin::kVkReturn, true);
  sim().InjectKey(zwin::kVkDown, true);
  sim().PumpOnce();
  EXPECT_EQ(filtered, (std::vector<uint32_t>{zwin::kVkReturn, zwin::kVkDown}));
  ASSERT_EQ(h->keys.size(), 1u);  // the filter took Enter
  EXPECT_EQ(h->keys[0].virtualKey, zwin::kVkDown);
}

// While a menu holds the keyboard, a key (Space, which plays and pauses) reaches the menu only:
// neither the application's routing nor the accelerators nor the window below see it.
TEST_F(SimWindowTest, WhileAMenuHoldsTheKeyboardKeysReachOnlyTheMenu) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = Make(&h, {100, 100, 400, 300});
  sim().SetAccelerators({{zwin::kVkSpace, 0, 40046}}, w);
  std::vector<uint32_t> filtered;
  sim().SetKeyFilter([&](const zwin::KeyEvent& key, zwin::WindowHandle) {
    filtered.push_back(key.virtualKey);
    return sim().TranslateAccelerator(key);
  });
  auto menuHandler = std::make_shared<RecordingHandler>();
  zwin::WindowParams p;
  p.className = "plain";
  p.kind = zwin::WindowKind::Popup;
  p.owner = w;
  p.rect = {120, 120, 220, 200};
  const zwin::WindowHandle menu = sim().Create(p, menuHandler);
  sim().Show(menu, zwin::ShowCommand::ShowNoActivate);
  ASSERT_TRUE(sim().SetFocus(menu));
  sim().InjectKey(zwin::kVkSpace, true);
  sim().InjectKey(zwin::kVkDown, true);
  sim().PumpOnce();
  EXPECT_TRUE(filtered.empty());
  EXPECT_TRUE(h->commands.empty());
  EXPECT_TRUE(h->keys.empty());
  ASSERT_EQ(menuHandler->keys.size(), 2u);
  EXPECT_EQ(menuHandler->keys[0].virtualKey, zwin::kVkSpace);
  // The menu gone, Space plays and pauses again.
  sim().Destroy(menu);
  sim().SetFocus(w);
  sim().InjectKey(zwin::kVkSpace, true);
  sim().PumpOnce();
  EXPECT_EQ(filtered, std::vector<uint32_t>{zwin::kVkSpace});
  EXPECT_EQ(h->commands, std::vector<uint32_t>{40046});
}

// Hiding the window with the keyboard focus hands it on: to its nearest shown owner, else to
// the top shown window; with none left, to nothing.
TEST_F(SimWindowTest, HidingTheFocusedWindowHandsTheFocusToItsOwnerElseTheTopWindow) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle main = Make(&h, {0, 0, 100, 100});
  const zwin::WindowHandle other = Make(&h, {200, 0, 300, 100});
  zwin::WindowParams p;
  p.className = "plain";
  p.kind = zwin::WindowKind::Tool;
  p.owner = main;
  p.rect = {0, 100, 100, 200};
  const zwin::WindowHandle owned = sim().Create(p, std::make_shared<RecordingHandler>());
  sim().Show(owned, zwin::ShowCommand::Show);
  ASSERT_EQ(sim().Focus(), owned);
  sim().Show(owned, zwin::ShowCommand::Hide);
  EXPECT_EQ(sim().Focus(), main);  // its owner, though another window lies above it
  sim().Show(main, zwin::ShowCommand::Hide);
  EXPECT_EQ(sim().Focus(), other);
  sim().Show(other, zwin::ShowCommand::Hide);
  EXPECT_EQ(sim().Focus(), zwin::WindowHandle{0});
}

TEST_F(SimWindowTest, TipsLetClicksThroughAndNeverTakeFocus) {
  std::shared_ptr<RecordingHandler> under;
  const zwin::WindowHandle w = Make(&under, {0, 0, 200, 200});
  auto tipHandler = std::make_shared<RecordingHandler>();
  zwin::WindowParams p;
  p.className = "plain";
  p.kind = zwin::WindowKind::Tip;
  p.rect = {10, 10, 90, 40};
  p.owner = w;
  const zwin::WindowHandle tip = sim().Create(p, tipHandler);
  sim().Show(tip, zwin::ShowCommand::ShowNoActivate);
  sim().InjectClick({20, 20});
  sim().PumpOnce();
  EXPECT_TRUE(tipHandler->mouse.empty());
  EXPECT_EQ(under->mouse.size(), 2u);
  EXPECT_EQ(sim().Focus(), w);
  // The owner's destroy takes the tip along.
  sim().Destroy(w);
  EXPECT_FALSE(sim().IsWindow(tip));
  EXPECT_EQ(tipHandler->destroys, 1);
}

TEST_F(SimWindowTest, MonitorHotPlugTellsTheWindowsAndWorkAreasAreKept) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = Make(&h, {2000, 100, 2400, 300});
  const zwin::ScreenRect primary{0, 0, 1920, 1080};
  const zwin::ScreenRect second{1920, 0, 4480, 1440};
  sim().PlugMonitors({{primary, {0, 0, 1920, 1040}}, {second, second}});
  EXPECT_EQ(sim().MonitorOfWindow(w), 2u);
  zwin::ScreenRect work;
  ASSERT_TRUE(sim().MonitorWorkRect(1, &work));
  EXPECT_EQ(work.bottom, 1040);
  const int before = h->monitorChanges;
  sim().PlugMonitors({{primary, primary}});
  EXPECT_EQ(sim().MonitorOfWindow(w), 1u);  // the nearest that is left
  EXPECT_EQ(h->monitorChanges, before + 1);
  EXPECT_EQ(h->displayChanges, 2);
}

TEST_F(SimWindowTest, FramesShowsAndRectanglesAreRecorded) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = Make(&h, {0, 0, 2, 2});
  std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0};
  sim().Find(w)->TakeFrame({px.data(), 2, 2, 10, true});
  const auto frames = sim().Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].immediate);
  EXPECT_EQ(frames[0].bgra,
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // After the records are cleared a frame holds its own pixels only (buffers are reused).
  sim().ClearFrames();
  std::vector<uint8_t> next(20, 40);
  next[0] = 41;
  sim().Find(w)->TakeFrame({next.data(), 2, 2, 10, true});
  ASSERT_EQ(sim().FrameCount(), 1u);
  EXPECT_EQ(sim().Frames()[0].bgra,
            (std::vector<uint8_t>{41, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}));
  // A run that reads no frames keeps none; recording again records again.
  sim().RecordFrames(false);
  sim().Find(w)->TakeFrame({px.data(), 2, 2, 10, true});
  EXPECT_EQ(sim().FrameCount(), 1u);
  sim().RecordFrames(true);
  sim().Find(w)->TakeFrame({px.data(), 2, 2, 10, true});
  EXPECT_EQ(sim().FrameCount(), 2u);
  sim().SetRect(w, {5, 5, 9, 9});
  sim().Show(w, zwin::ShowCommand::Minimize);
  EXPECT_EQ(sim().RectChanges().back().second.right, 9);
  EXPECT_EQ(sim().Shows().back().second, zwin::ShowCommand::Minimize);
  EXPECT_TRUE(sim().IsMinimized(w));
}

// Map notices held back (a window manager that has not mapped the windows yet) come when let go;
// a window hidden meanwhile hears of none.
TEST_F(SimWindowTest, HeldMapNoticesComeWhenLetGoToTheWindowsStillShown) {
  sim().HoldMapNotices(true);
  std::shared_ptr<RecordingHandler> kept;
  std::shared_ptr<RecordingHandler> hidden;
  Make(&kept, {0, 0, 100, 100});
  const zwin::WindowHandle gone = Make(&hidden, {200, 0, 300, 100});
  harness_.Advance(100);
  EXPECT_EQ(kept->maps, 0);
  sim().Show(gone, zwin::ShowCommand::Hide);
  sim().HoldMapNotices(false);
  sim().PumpOnce();
  EXPECT_EQ(kept->maps, 1);
  EXPECT_EQ(hidden->maps, 0);
}

TEST_F(SimWindowTest, AWindowThatLostItsPixelsTakesItsNextFrameWhole) {
  std::shared_ptr<RecordingHandler> h;
  const zwin::WindowHandle w = Make(&h, {0, 0, 4, 4});
  const std::shared_ptr<zwin::Window> window = sim().Find(w);
  std::vector<uint8_t> px(4 * 4 * 4, 7);
  const zgpu::FrameRect cell{1, 1, 3, 2};
  const zgpu::RenderFrameView partial{px.data(), 4, 4, 16, false, &cell, 1};
  const zgpu::RenderFrameView whole{px.data(), 4, 4, 16, false};
  struct Step {
    const char* name;
    std::function<void()> before;
    bool wantWhole;  // the frame after the step reaches the screen whole
  } const kSteps[] = {
      {"a new window", [] {}, true},
      {"after a whole frame", [&] { window->TakeFrame(whole); }, false},
      {"exposed",
       [&] {
         sim().InjectExpose(w);
         sim().PumpOnce();
       },
       true},
      {"resized",
       [&] {
         window->TakeFrame(whole);
         sim().SetRect(w, {0, 0, 4, 5});
       },
       true},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.before();
    EXPECT_EQ(window->NeedsWholeFrame(), step.wantWhole);
    if (std::string(step.name) == "resized") continue;  // the frame no longer fits the client
    sim().ClearFrames();
    window->TakeFrame(partial);
    const auto frames = sim().Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].PresentedPixels(), step.wantWhole ? 16 : 2);
    EXPECT_FALSE(window->NeedsWholeFrame());
  }
  // A frame of the new size is whole; one refused for its size leaves the pixels lost.
  std::vector<uint8_t> taller(4 * 5 * 4, 7);
  window->TakeFrame({taller.data(), 4, 5, 16, false});
  EXPECT_FALSE(window->NeedsWholeFrame());
  window->TakeFrame({px.data(), 4, 4, 16, false});
  EXPECT_TRUE(window->NeedsWholeFrame());
}

TEST_F(SimWindowTest, MenusAreRecordedAndAnswerWithTheScriptedCommand) {
  zwin::SimMenuPresenter presenter;
  zwin::Menu sub;
  sub.Add(40110, u"sequential", true).Add(40111, u"repeat one");
  zwin::Menu menu;
  menu.Add(40103, u"stop").AddSeparator().AddSubmenu(u"mode", sub).Add(40004, u"exit", false, true);
  presenter.ScriptChoice(40111);
  presenter.ScriptChoice(40004);  // disabled: dismissed
  EXPECT_EQ(presenter.TrackPopup(7, menu, {5, 6}), 40111u);
  EXPECT_EQ(presenter.TrackPopup(7, menu, {5, 6}), 0u);
  EXPECT_EQ(presenter.TrackPopup(7, menu, {5, 6}), 0u);
  ASSERT_EQ(presenter.History().size(), 3u);
  EXPECT_EQ(presenter.History()[0].menu.items[2].submenu[0].id, 40110u);
  EXPECT_TRUE(presenter.History()[0].menu.items[2].submenu[0].checked);
}

TEST_F(SimWindowTest, AnotherProgramsClipboardIsReadWithinTheWait) {
  struct Case {
    int64_t answerMs;
    const char16_t* read;
    int64_t waitedMs;
  };
  const Case cases[] = {
      {0, u"http://radio.example/live", 0},
      {zwin::WindowSystem::kClipboardWaitMs, u"http://radio.example/live", 500},
      {zwin::WindowSystem::kClipboardWaitMs + 1, u"", 500},
      {-1, u"", 500},  // an owner that never answers
  };
  for (const Case& c : cases) {
    sim().ScriptClipboard(u"http://radio.example/live", c.answerMs);
    const int64_t before = harness_.Clock().NowMs();
    EXPECT_EQ(sim().ClipboardText(), c.read) << c.answerMs;
    EXPECT_EQ(harness_.Clock().NowMs() - before, c.waitedMs) << c.answerMs;
  }
  // Text set here takes the clipboard back and is read without a wait.
  sim().SetClipboardText(u"mine");
  const int64_t before = harness_.Clock().NowMs();
  EXPECT_EQ(sim().ClipboardText(), u"mine");
  EXPECT_EQ(harness_.Clock().NowMs(), before);
}

TEST_F(SimWindowTest, RegisteringAClassTwiceSucceedsAndUnknownClassesAreRefused) {
  EXPECT_TRUE(sim().RegisterClass({"plain", true}));
  zwin::WindowParams p;
  p.className = "nope";
  EXPECT_EQ(sim().Create(p, nullptr), 0u);
  p.className = "plain";
  p.rect = {10, 10, 5, 20};
  EXPECT_EQ(sim().Create(p, nullptr), 0u);  // negative rectangle
}

// A window system with no native side that counts the wakes of its loop's wait.
class WakeCountingSystem final : public zwin::WindowSystem {
 public:
  explicit WakeCountingSystem(zsys::VirtualClock& clock) : WindowSystem(clock), clock_(clock) {}
  zwin::Point CursorPos() const override { return {}; }
  std::atomic<int> wakes{0};
  int pumps = 0;  // reads of the native side
  std::function<void(WakeCountingSystem&)> onPump;
  void Expose(zwin::WindowHandle window) { NoteExpose(window); }
  // A shown 100x100 window of a plain class, handled by `handler`; 0 when it could not be made.
  zwin::WindowHandle ShowPlain(std::shared_ptr<zwin::WindowHandler> handler) {
    RegisterClass({"plain", false});
    zwin::WindowParams p;
    p.className = "plain";
    p.rect = {0, 0, 100, 100};
    const zwin::WindowHandle w = Create(p, std::move(handler));
    if (w != 0) Show(w, zwin::ShowCommand::Show);
    return w;
  }

 protected:
  bool NativeCreate(const WindowRecord&) override { return true; }
  void NativeDestroy(zwin::WindowHandle) override {}
  void NativeSetRect(zwin::WindowHandle, const zwin::ScreenRect&) override {}
  void NativeShow(zwin::WindowHandle, zwin::ShowCommand) override {}
  void NativeSetCapture(zwin::WindowHandle) override {}
  void NativeSetCursor(zwin::CursorShape) override {}
  void NativePresent(zwin::WindowHandle, const zgpu::RenderFrameView&) override {}
  void NativePump() override {
    ++pumps;
    if (onPump) onPump(*this);
  }
  void NativeWait(int64_t timeoutNs) override {
    if (timeoutNs > 0) clock_.AdvanceNs(timeoutNs);
  }
  void NativeWake() override { ++wakes; }

 private:
  zsys::VirtualClock& clock_;
};

TEST(WindowLoopWake, OnlyAnotherThreadWakesTheLoopForItsPostsAndInvalidations) {
  constexpr uint32_t kPing = 0x8001;
  struct Case {
    const char* name;
    bool fromLoop;    // else from another thread
    bool invalidate;  // else post
  };
  const Case kCases[] = {{"post from the loop", true, false},
                         {"invalidate from the loop", true, true},
                         {"post from a thread", false, false},
                         {"invalidate from a thread", false, true}};
  for (const Case& c : kCases) {
    zsys::VirtualClock clock;
    WakeCountingSystem system(clock);
    auto h = std::make_shared<RecordingHandler>();
    const zwin::WindowHandle w = system.ShowPlain(h);
    ASSERT_NE(w, 0u) << c.name;
    system.PumpOnce();
    const auto ask = [&] {
      if (c.invalidate) {
        system.Invalidate(w);
      } else {
        system.Post(w, kPing, 0, 0);
      }
    };
    h->onTimer = [&](zwin::WindowHandle, uint64_t) {
      system.KillTimer(w, 1);
      if (c.fromLoop) {
        ask();
      } else {
        std::thread(ask).join();
      }
    };
    system.SetTimer(w, 1, 10);
    const size_t paints = h->paints.size();
    const int wakes = system.wakes;
    // The loop's own run: the timer fires in it, and what it asked for arrives before it waits.
    system.RunNested([&] {
      return c.invalidate ? h->paints.size() > paints
                          : !h->messages.empty() && h->messages.back().message == kPing;
    });
    EXPECT_EQ(system.wakes - wakes, c.fromLoop ? 0 : 1) << c.name;
    system.Destroy(w);
    system.PumpOnce();
  }
}

// Windows whose paints or timers take long in one round (the first frames of four windows on a
// software renderer) have the native side read between them, so the windows keep answering the
// window system; quick ones leave the round as it was, one read.
TEST(WindowLoopWake, ARoundThatPaintsOrTicksForLongReadsTheNativeSideBetweenWindows) {
  struct Case {
    const char* name;
    bool timers;  // else invalidations
    int64_t eachMs;
    int reads;  // in the round
  };
  // Long ones: the round's read and one before each window after the first.
  const Case kCases[] = {{"long paints", false, 40, 3},
                         {"long timers", true, 40, 3},
                         {"quick paints", false, 2, 1},
                         {"quick timers", true, 2, 1}};
  for (const Case& c : kCases) {
    zsys::VirtualClock clock;
    WakeCountingSystem system(clock);
    std::vector<zwin::WindowHandle> windows;
    std::vector<std::shared_ptr<RecordingHandler>> handlers;
    for (int i = 0; i < 3; ++i) {
      auto h = std::make_shared<RecordingHandler>();
      const zwin::WindowHandle w = system.ShowPlain(h);
      ASSERT_NE(w, 0u) << c.name;
      h->onPaint = [&](zwin::WindowHandle, zwin::PaintCause) {
        clock.AdvanceNs(c.eachMs * 1'000'000);
      };
      h->onTimer = [&, w](zwin::WindowHandle, uint64_t) {
        system.KillTimer(w, 1);
        clock.AdvanceNs(c.eachMs * 1'000'000);
      };
      windows.push_back(w);
      handlers.push_back(h);
    }
    system.PumpOnce();
    for (zwin::WindowHandle w : windows) {
      if (c.timers) {
        system.SetTimer(w, 1, 10);
      } else {
        system.Invalidate(w);
      }
    }
    if (c.timers) clock.AdvanceNs(10'000'000);
    const int pumps = system.pumps;
    const size_t firstPaints = handlers[0]->paints.size();
    // The first window, painted already, is exposed at the first read between windows: it is
    // painted again by the next round, which the loop runs without waiting.
    system.onPump = [&](WakeCountingSystem& s) {
      if (s.pumps == pumps + 2) s.Expose(windows[0]);
    };
    system.PumpOnce();
    system.onPump = nullptr;
    EXPECT_EQ(system.pumps - pumps, c.reads) << c.name;
    if (c.reads > 1) {
      EXPECT_EQ(handlers[0]->paints.size(), firstPaints + (c.timers ? 0 : 1)) << c.name;
      system.PumpOnce();
      EXPECT_EQ(handlers[0]->paints.size(), firstPaints + (c.timers ? 1 : 2)) << c.name;
    }
    if (!c.timers) {
      for (const auto& h : handlers) EXPECT_FALSE(h->paints.empty()) << c.name;
    }
    for (zwin::WindowHandle w : windows) system.Destroy(w);
    system.PumpOnce();
  }
}

}  // namespace
}  // namespace ztest
