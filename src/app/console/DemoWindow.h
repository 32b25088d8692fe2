#pragma once
// scripts/run --demo-window [SKIN] [--screenshot OUT.png]: one borderless, movable window on the
// desktop showing SKIN's main window (the demo scene when no skin is given or it does not load),
// through the X11 window system and the GPU backend. Esc closes it; with a screenshot path the
// window's pixels are written as a PNG after the first frame and it closes by itself.

#include <string>

// The exit code: 0 after Esc or a written screenshot, 1 without a display or on a failure.
int RunDemoWindow(const std::string& skinPath, const std::string& screenshot);
