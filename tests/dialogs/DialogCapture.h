#pragma once
// Kit dialogs on the X display, light and dark: what xwd reads back from the server must equal
// the dialog's own render within 2 per channel. The captures are left in
// build/test-output/dialogs for a look.

#include <functional>
#include <vector>

#include "platform/window/linux/X11WindowSystem.h"

namespace dialogtest {

struct CaptureCase {
  const char* name;            // the captures' file name, "-light" or "-dark" added
  std::function<void()> open;  // opens one modal dialog; the check ends it
};

// Runs every case in the light and then the dark theme and checks each dialog's pixels.
void ExpectDialogsShowWhatTheyRender(zwin::X11WindowSystem& system,
                                     const std::vector<CaptureCase>& cases);

}  // namespace dialogtest
