#pragma once
// The interaction state of one visual in one frame, as a window's state callback gives it to the
// scene builder. The main window fills every field; the other windows fill only checked.

#include <cstdint>

struct GpuRoleState {
  uint8_t hover = 0;      // the pointer is over the visual
  uint8_t pressed = 0;    // the mouse button is held on it
  uint8_t checked = 0;    // its action is active (an LED: lit)
  uint8_t playState = 0;  // PlayState visuals: 0 stopped, 1 playing, 2 paused
  uint8_t playMode = 0;   // PlayMode visuals: 0 sequential, 1 loop all, 2 shuffle, 3 loop one
};
