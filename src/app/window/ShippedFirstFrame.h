#pragma once
// Pictures of the main window's first scene in a never-used home (the built-in skin, no settings,
// nothing played), made when the program is built (tools/first-frame) and shipped beside it, for
// each language and monitor size. A new user's window shows one for its monitor while the GPU
// driver loads and its shader cache is cold, but only when it pictures that very scene: the kept
// picture's keys decide (RenderBackendManager::KeepFirstFrame).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zwin {
class WindowSystem;
}

// The n-th (from 1) distinct picture for monitors with this shorter side, in data/first-frames/
// beside the executable. Languages whose first scenes look the same share one; the numbers run
// without a gap.
std::u16string ShippedFirstFramePath(int32_t monitorShortSide, int n);

// The shipped pictures for the system's primary monitor (the window opens there).
std::vector<std::u16string> ShippedFirstFrames(const zwin::WindowSystem& system);

// Makes the picture of a language's first scene for a monitor of that size into the file: the
// program's start-up in the data folder in use (the caller's new, empty one), on a window system
// without a display, its main window's first scene drawn off the screen by the render backend.
// False with a reason in *error.
bool MakeShippedFirstFrame(const std::string& language, int32_t monitorWidth, int32_t monitorHeight,
                           const std::u16string& out, std::string* error);
