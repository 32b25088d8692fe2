// The prompts on the X display: what the server shows equals the prompt's own render, CJK text
// included. The captures are left in build/test-output/dialogs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dialogs/PromptDialogs.h"
#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "support/KeyboardUser.h"

namespace prompt_dialogs_x11_test {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannelDifference = 2;

fs::path OutputFolder() {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "dialogs";
}

// Captures the active prompt, writes it as name.png and compares it with the render.
bool CaptureMatches(zwin::X11WindowSystem& system, const std::string& name) {
  PromptWindow* prompt = ActivePrompt();
  if (!prompt) return false;
  system.Sync();
  std::vector<uint8_t> shown;
  int32_t w = 0;
  int32_t h = 0;
  if (!system.Capture(prompt->Window(), &shown, &w, &h)) return false;
  fs::create_directories(OutputFolder());
  std::string error;
  zpng::WritePremultipliedBgra((OutputFolder() / (name + ".png")).string(), shown.data(), w, h,
                               w * 4, &error);
  std::vector<uint8_t> rendered;
  int32_t rw = 0;
  int32_t rh = 0;
  prompt->Render(&rendered, &rw, &rh);
  if (rw != w || rh != h) return false;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i % 4 != 3 && std::abs(shown[i] - rendered[i]) > kMaxChannelDifference) return false;
  }
  return true;
}

struct Steps : zwin::WindowHandler {
  std::vector<std::function<bool()>> steps;  // each returns true when done
  void OnTimer(zwin::WindowHandle w, uint64_t) override {
    if (steps.empty()) {
      zwin::WindowSystem::Current()->KillTimer(w, 1);
      return;
    }
    if (steps.front()()) steps.erase(steps.begin());
  }
};

}  // namespace

TEST(PromptDialogsX11, PromptsShowWhatTheyRender) {
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) GTEST_SKIP() << why;
  SetUiLanguage("zh-CN");
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_TRUE(system.Started()) << system.LastError();
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"steps", false});
  auto steps = std::make_shared<Steps>();
  zwin::WindowParams params;
  params.className = "steps";
  params.rect = {0, 0, 1, 1};
  const zwin::WindowHandle driver = system.Create(params, steps);

  bool nameMatches = false;
  bool urlMatches = false;
  bool listOpened = false;
  int waited = 0;
  // Waits a few ticks for the prompt's first frame, then runs fn.
  const auto settleThen = [&waited](std::function<void()> fn) -> std::function<bool()> {
    return [&waited, fn] {
      if (!ActivePrompt() || ++waited < 4) return false;
      waited = 0;
      fn();
      return true;
    };
  };

  steps->steps.push_back(settleThen([&] {
    nameMatches = CaptureMatches(system, "name-prompt");
    system.RequestClose(ActivePrompt()->Window());
  }));
  system.SetTimer(driver, 1, 50);
  std::u16string name = u"我的播放列表 2024";
  PromptDialogArgs nameArgs;
  nameArgs.value = &name;
  EXPECT_EQ(ShowNamePrompt(0, nameArgs), kPromptCancel);
  EXPECT_EQ(name, u"我的播放列表 2024");

  const std::vector<std::u16string> history = {u"https://radio.example/live.m3u8",
                                               u"http://电台.example/流/频道1",
                                               u"https://stream.example:8443/jazz"};
  std::u16string url = u"https://radio.example/live.m3u8";
  UrlPromptDialogArgs urlArgs;
  urlArgs.value = &url;
  urlArgs.history = &history;
  // The list opens from the keyboard, as a user opens it: Down once the prompt holds the
  // keyboard, and the capture once the list shows (each wait bounded against a hang only).
  ztest::KeyboardUser keyboard;
  ASSERT_TRUE(keyboard.Ok());
  constexpr int kBoundTicks = 400;
  int ticks = 0;
  steps->steps.push_back(
      settleThen([&] { keyboard.GiveKeyboard(system.NativeId(ActivePrompt()->Window())); }));
  steps->steps.push_back([&] {
    const bool holds = keyboard.HoldsKeyboard(system.NativeId(ActivePrompt()->Window()));
    if (!holds && ++ticks < kBoundTicks) return false;
    ticks = 0;
    EXPECT_TRUE(holds);
    keyboard.Press("Down");
    return true;
  });
  steps->steps.push_back([&] {
    if (!ActivePrompt()->ListOpen() && ++ticks < kBoundTicks) return false;
    listOpened = ActivePrompt()->ListOpen();
    urlMatches = CaptureMatches(system, "url-prompt");
    system.RequestClose(ActivePrompt()->Window());
    return true;
  });
  system.SetTimer(driver, 1, 50);
  EXPECT_EQ(ShowUrlPrompt(0, urlArgs), kPromptCancel);
  EXPECT_TRUE(listOpened);
  EXPECT_TRUE(nameMatches);
  EXPECT_TRUE(urlMatches);
  system.Destroy(driver);
}

}  // namespace prompt_dialogs_x11_test
