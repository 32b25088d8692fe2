/*
 * Looks up programs by walking PATH without running them, and turns a miss into a gtest failure
 * that takes the package to install from a fixed table.
 */
#include "support/RequiredTools.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace ztest {

const std::vector<RequiredTool>& RequiredTools() {
  static const std::vector<RequiredTool> tools = {
      {"ffmpeg", "ffmpeg"},
      {"flac", "flac"},
      {"xdotool", "xdotool"},
      {"xwd", "x11-apps"},
      {"xprop", "x11-utils"},
      {"xdpyinfo", "x11-utils"},
      {"xcompmgr", "xcompmgr"},
      {"Xvfb", "xvfb"},
      {"openbox", "openbox"},
      {"xfwm4", "xfwm4"},
      {"dbus-run-session", "dbus-daemon"},
      {"playerctl", "playerctl"},
      {"gdbus", "libglib2.0-bin"},
      {"gio", "libglib2.0-bin"},
      {"dbus-daemon", "dbus-daemon"},
      {"desktop-file-validate", "desktop-file-utils"},
      {"update-mime-database", "shared-mime-info"},
      {"pulseaudio", "pulseaudio"},
      {"pactl", "pulseaudio-utils"},
      {"rsvg-convert", "librsvg2-bin"},
      {"flock", "util-linux"},
      {"timeout", "coreutils"},
  };
  return tools;
}

bool ToolOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to these two folders; one that is set but empty gives a single empty
  // entry, tried as the current folder.
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current folder, as in a shell: with /usr/bin::/bin, flac is tried
    // as /usr/bin/flac, ./flac and /bin/flac.
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    // The last entry has no colon after it. Leaving here also keeps npos + 1, which wraps to 0,
    // from removing nothing and looping forever.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

::testing::AssertionResult HaveTool(const std::string& name) {
  if (ToolOnPath(name)) return ::testing::AssertionSuccess();
  std::string package = "(not in the table of tests/support/RequiredTools.cpp)";
  for (const RequiredTool& t : RequiredTools()) {
    if (name == t.name) package = std::string("from the package ") + t.package;
  }
  return ::testing::AssertionFailure()
         << name << " is missing: the tests start it; scripts/setup installs it " << package;
}

}  // namespace ztest
