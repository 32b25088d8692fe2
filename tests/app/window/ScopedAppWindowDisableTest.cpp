// The modal guard: disables each live, enabled window once, re-enables exactly those, skips a
// window destroyed meanwhile and leaves an already disabled one disabled.

#include "app/window/ScopedAppWindowDisable.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/window/sim/SimWindowSystem.h"

namespace {

class Quiet : public zwin::WindowHandler {};

TEST(ScopedAppWindowDisable, DisablesOnceAndRestoresOnlyWhatItDisabled) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  system.RegisterClass({"t", false});
  const auto make = [&] {
    zwin::WindowParams p;
    p.className = "t";
    p.rect = {0, 0, 100, 100};
    return system.Create(p, std::make_shared<Quiet>());
  };
  const zwin::WindowHandle main = make();
  const zwin::WindowHandle eqDialog = make();
  const zwin::WindowHandle lyrics = make();
  const zwin::WindowHandle settings = make();
  system.Enable(settings, false);  // already disabled by someone else
  {
    // The equalizer dialog is listed twice, as the application lists it while it is open.
    ScopedAppWindowDisable guard(system, {main, 0, eqDialog, lyrics, 0, settings, eqDialog});
    EXPECT_EQ(guard.Disabled(), (std::vector<zwin::WindowHandle>{main, eqDialog, lyrics}));
    for (zwin::WindowHandle w : {main, eqDialog, lyrics}) EXPECT_FALSE(system.IsEnabled(w));
    system.Destroy(lyrics);  // closed during the modal step
    system.Advance(1);
  }
  EXPECT_TRUE(system.IsEnabled(main));
  EXPECT_TRUE(system.IsEnabled(eqDialog));
  EXPECT_FALSE(system.IsWindow(lyrics));
  EXPECT_FALSE(system.IsEnabled(settings));
}

}  // namespace
