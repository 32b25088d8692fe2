#pragma once
// scripts/run [--skin PATH] [--screenshot OUT.png [--after 2s]] [--show playlist,eq,lyrics]
// [tracks...]: the skinned main
// window on the desktop, playing the tracks. With a screenshot path the window's pixels are
// written as a PNG once the delay has passed and the window closes by itself.

#include <cstdint>
#include <string>
#include <vector>

struct SkinWindowOptions {
  std::string skin;        // empty: the built-in skin
  std::string screenshot;  // empty: none
  int64_t afterMs = 0;     // delay before the screenshot
  std::string show;        // satellites: the satellite windows to show ("playlist,eq,lyrics")
  std::vector<std::string> files;
};

// Parses the arguments after the program name; false when they are no window start: an option
// only the console takes (refusal left empty), or a window option whose value is missing or cannot
// be read (*refusal names it, a failure for the console's complaint line).
bool ParseSkinWindowArgs(int argc, char** argv, SkinWindowOptions& options,
                         std::string* refusal = nullptr);
// "2s", "500ms" or a plain number of seconds; false otherwise.
bool ParseDelay(const std::string& text, int64_t* ms);

// The exit code: 0 after the window closed or a written screenshot, 1 on a failure.
int RunSkinWindow(const SkinWindowOptions& options);

class SkinApp;
class MainSkinWindow;
struct SkinAppStart;
namespace zwin {
class WindowSystem;
}

// The entry's steps from the application's start-up to the loop: SkinApp::Initialize, the main
// window, the media overlay, the accelerator table and the key routing. False with *exitCode set
// when the start ends: 1 when no skin loaded, or when the main window could not be made (after
// "msg.main_window_fail" and the orderly shut-down).
bool StartSkinApplication(zwin::WindowSystem& system, SkinApp& app, const SkinAppStart& start,
                          MainSkinWindow& window, int* exitCode);
