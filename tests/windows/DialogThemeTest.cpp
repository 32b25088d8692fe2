#include "windows/DialogTheme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sdbus-c++/sdbus-c++.h>
#include <string>

namespace {

TEST(DialogThemeTest, AppearanceRules) {
  struct Case {
    bool highContrast;
    std::optional<uint32_t> scheme;
    const char* gtk;
    bool dark;
  };
  const Case cases[] = {
      {false, 1u, "", true},           {false, 2u, "", false},
      {false, std::nullopt, "", false}, {true, 1u, "", false},
      {false, std::nullopt, "Adwaita-dark", true}, {false, std::nullopt, "Breeze-DARK", true},
      {false, std::nullopt, "darkness", false},    {false, 0u, "Adwaita-dark", true},
      {false, 2u, "Adwaita-dark", false},          {true, std::nullopt, "Adwaita-dark", false},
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

// A desktop portal on the test's private session bus answering the appearance settings.
class FakePortal {
 public:
  FakePortal(uint32_t scheme, uint32_t contrast) {
    connection_ = sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop");
    object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
    object_->registerMethod("Read")
        .onInterface("org.freedesktop.portal.Settings")
        .implementedAs([scheme, contrast](const std::string& ns, const std::string& key) {
          if (ns != "org.freedesktop.appearance") {
            throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such namespace");
          }
          // The portal wraps the value in a second variant.
          if (key == "color-scheme") return sdbus::Variant(sdbus::Variant(scheme));
          if (key == "contrast") return sdbus::Variant(sdbus::Variant(contrast));
          throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such key");
        });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakePortal() {
    object_.reset();
    connection_->leaveEventLoop();
    connection_->releaseName("org.freedesktop.portal.Desktop");
  }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
};

bool HaveSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(DialogThemeTest, SystemDarkModeFromThePortal) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  // No portal, no GTK hint: light.
  setenv("GTK_THEME", "Adwaita", 1);
  EXPECT_FALSE(IsSystemDarkMode());
  struct Case {
    uint32_t scheme;
    uint32_t contrast;
    bool dark;
  };
  const Case cases[] = {{1, 0, true}, {2, 0, false}, {1, 1, false}, {0, 0, false}};
  for (const Case& c : cases) {
    FakePortal portal(c.scheme, c.contrast);
    EXPECT_EQ(IsSystemDarkMode(), c.dark) << c.scheme << "/" << c.contrast;
  }
  unsetenv("GTK_THEME");
}

}  // namespace
