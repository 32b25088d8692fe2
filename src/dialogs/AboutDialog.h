#pragma once
// The About box: the product line and a scrollable, read-only credits text naming the libraries
// the program is linked with (their versions as the libraries report them at run time) and the
// platform notes. OK, Escape and the close box end it alike. UI thread.

#include <memory>
#include <string>

#include "platform/window/WindowTypes.h"

class ScriptedDialog;

inline constexpr char16_t kProductWord[] = u"Zelvo";
inline constexpr char16_t kProductName[] = u"Zelvo Music Suite";
inline constexpr char16_t kProductVersion[] = u"1.0.0";

// The linked libraries as the credits name them.
struct AboutLibraries {
  std::u16string ffmpegVersion;
  std::u16string ffmpegLicense;  // as the FFmpeg libraries report it; empty: "(unknown)"
  std::u16string luaRelease;     // "Lua 5.4.6"
  std::u16string luaNotice;
  std::u16string sqliteVersion;
  std::u16string libzipVersion;
};
AboutLibraries LinkedLibraries();

std::u16string BuildCreditsText(const AboutLibraries& libraries);

// Runs the box modally over owner with the application's windows disabled; returns 1 or 2.
int ShowAboutDialog(zwin::WindowHandle owner);

std::unique_ptr<ScriptedDialog> MakeAboutDialogScript();
