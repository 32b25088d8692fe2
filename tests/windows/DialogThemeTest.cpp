#include "windows/DialogTheme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/FakePortal.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace {

TEST(DialogThemeTest, AppearanceRules) {
  struct Case {
    bool highContrast;
    std::optional<uint32_t> scheme;
    const char* gtk;
    bool dark;
  };
  const Case cases[] = {
      {false, 1u, "", true},
      {false, 2u, "", false},
      {false, std::nullopt, "", false},
      {true, 1u, "", false},
      {false, std::nullopt, "Adwaita-dark", true},
      {false, std::nullopt, "Breeze-DARK", true},
      {false, std::nullopt, "darkness", false},
      {false, 0u, "Adwaita-dark", true},
      {false, 2u, "Adwaita-dark", false},
      {true, std::nullopt, "Adwaita-dark", false},
  };
  for (const Case& c : cases) {
    DesktopAppearance a;
    a.highContrast = c.highContrast;
    a.colorScheme = c.scheme;
    a.gtkTheme = c.gtk;
    EXPECT_EQ(IsDarkAppearance(a), c.dark) << c.gtk << " " << c.scheme.value_or(99);
  }
}

TEST(DialogThemeTest, DarkPaletteValues) {
  const DialogPalette d = DialogPaletteFor(true);
  EXPECT_EQ(d.background, 0x202020u);
  EXPECT_EQ(d.editBackground, 0x2D2D2Du);
  EXPECT_EQ(d.text, 0xF0F0F0u);
  EXPECT_EQ(d.buttonBorder, 0x646464u);
  EXPECT_FALSE(DialogPaletteFor(false).dark);
}

constexpr int kReadWaitMs =
    20000;  // an upper bound for a loaded machine; the wait ends on the event

// Waits for the follower's answers: each kept answer is an event.
class KeptAnswers {
 public:
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // True once n answers were kept (kAnswerWaitMs bounds a loaded machine).
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kAnswerWaitMs),
                             [&] { return count_ >= n; });
  }

 private:
  static constexpr int kAnswerWaitMs = 20000;
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(DialogThemeTest, TheDesktopLookIsKeptFromThePortalOffTheCallersThread) {
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  // The portal decides; without one (or with no preference) the GTK theme does.
  struct Case {
    const char* name;
    bool portal;
    uint32_t scheme;
    uint32_t contrast;
    const char* gtkTheme;  // GTK_THEME; nullptr: the settings file names the theme
    bool dark;
  };
  const Case cases[] = {
      {"portal dark", true, 1, 0, "Adwaita", true},
      {"portal light", true, 2, 0, "Adwaita-dark", false},
      {"high contrast", true, 1, 1, "Adwaita", false},
      {"no preference, light theme", true, 0, 0, "Adwaita", false},
      {"no preference, dark variant", true, 0, 0, "Adwaita:dark", true},
      {"no portal, dark theme", false, 0, 0, "Adwaita-dark", true},
      {"no portal, light theme", false, 0, 0, "Adwaita", false},
      {"no portal, the settings file's dark theme", false, 0, 0, nullptr, true},
      {"no preference, the settings file's dark theme", true, 0, 0, nullptr, true},
  };
  ztest::TempDir config;
  ztest::WriteFile(config / "gtk-3.0/settings.ini",
                   "[Other]\ngtk-theme-name=Light\n[Settings]\ngtk-theme-name = Breeze-Dark\n");
  const ztest::ScopedEnv configHome("XDG_CONFIG_HOME", config.Str().c_str());
  for (const Case& c : cases) {
    const ztest::ScopedEnv theme("GTK_THEME", c.gtkTheme);
    std::unique_ptr<ztest::FakePortal> portal;
    if (c.portal) portal = std::make_unique<ztest::FakePortal>(c.scheme, c.contrast);
    ForgetDesktopAppearance();
    KeptAnswers answers;
    {
      DesktopAppearanceFollower follower(answers.Callback());
      ASSERT_TRUE(answers.WaitFor(1)) << c.name;
      EXPECT_EQ(IsSystemDarkMode(), c.dark) << c.name;
    }
    // Nothing is kept once the follower is gone.
    ForgetDesktopAppearance();
  }
}

TEST(DialogThemeTest, APortalChangeIsKeptAsItComes) {
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  const ztest::ScopedEnv theme("GTK_THEME", "Adwaita");
  ztest::FakePortal portal(2, 0);
  ForgetDesktopAppearance();
  KeptAnswers answers;
  DesktopAppearanceFollower follower(answers.Callback());
  ASSERT_TRUE(answers.WaitFor(1));
  EXPECT_FALSE(IsSystemDarkMode());
  // Another namespace's or key's change is not the look's.
  portal.Change("accent-color", 3);
  portal.Change("color-scheme", 1);
  ASSERT_TRUE(answers.WaitFor(2));
  EXPECT_TRUE(IsSystemDarkMode());
  portal.Change("contrast", 1);
  ASSERT_TRUE(answers.WaitFor(3));
  EXPECT_FALSE(IsSystemDarkMode());
  ForgetDesktopAppearance();
}

TEST(DialogThemeTest, AHeldAnswerKeepsTheLookLightAndNobodyWaits) {
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  const ztest::ScopedEnv theme("GTK_THEME", "Adwaita");
  ForgetDesktopAppearance();
  KeptAnswers answers;
  {
    ztest::FakePortal portal(1, 0, /*holdAnswers=*/true);
    DesktopAppearanceFollower follower(answers.Callback());
    ASSERT_TRUE(portal.WaitForReads(2, kReadWaitMs));
    // Both reads wait on the portal: the look is light meanwhile.
    EXPECT_FALSE(IsSystemDarkMode());
    portal.Release();
    ASSERT_TRUE(answers.WaitFor(1));
    EXPECT_TRUE(IsSystemDarkMode());
  }
  ForgetDesktopAppearance();
  // A follower whose reads are held goes at once, and keeps nothing.
  ztest::FakePortal held(1, 0, /*holdAnswers=*/true);
  {
    DesktopAppearanceFollower follower(answers.Callback());
    ASSERT_TRUE(held.WaitForReads(2, kReadWaitMs));
  }
  held.Release();
  EXPECT_FALSE(IsSystemDarkMode());
}

}  // namespace
