// The real zelvo-chooser on the X display answers a file or folder picked in its list by the
// bytes of its name, UTF-8 or not, whether the list or the location field takes the Return (GTK
// puts the picked name into the field as it shows it). The keys wait for what the chooser shows
// in the properties it keeps on its window when asked by the environment (the field's text, how
// many it chose), never for a time. Skipped without a display, xdotool or a session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"

namespace {

namespace fs = std::filesystem;

// Bounds against a hang only: each wait ends as soon as what it waits for is there.
constexpr int kShowMs = 30000;  // GTK starts in the child and lists the folder
constexpr int kStepMs = 10000;  // a key's effect shows in the chooser's properties
constexpr int kRetryMs = 2000;  // a key the list took before it had its rows goes again

constexpr char kFieldProperty[] = "_ZELVO_CHOOSER_FIELD";
constexpr char kSelectedProperty[] = "_ZELVO_CHOOSER_SELECTED";

// What the location field holds; nullopt while it does not show.
std::optional<std::string> Field(uint64_t window) {
  std::string text;
  if (!ztest::ReadTextProperty(window, kFieldProperty, &text)) return std::nullopt;
  return text;
}

std::string Selected(uint64_t window) {
  std::string text;
  ztest::ReadTextProperty(window, kSelectedProperty, &text);
  return text;
}

bool Key(const std::string& keys) { return ztest::X11WindowHarness::Xdotool("key " + keys); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Where the answer is taken after the row is picked in the list.
enum class Road { List, Field };

struct Case {
  const char* name;
  bool folders;      // the folder chooser, else the audio files chooser
  const char* pick;  // the name picked
  Road road;
};

}  // namespace

TEST(ChooserNames, APickedNameComesBackByItsBytes) {
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) GTEST_SKIP() << why;
  if (!ztest::Have("xdotool")) GTEST_SKIP() << "xdotool missing";
  if (zsys::GetEnv("DBUS_SESSION_BUS_ADDRESS").empty())
    GTEST_SKIP() << "no session bus (run inside dbus-run-session)";
  const std::string program = WideToUtf8(zsys::ExecutableFolder()) + "/zelvo-chooser";
  // Each folder holds a name in Latin-1 and one in UTF-8, with no first letter in common.
  constexpr char kLatin1File[] = "caf\xE9.flac";
  constexpr char kUtf8File[] = "\xC3\xA9t\xC3\xA9.flac";
  constexpr char kLatin1Folder[] = "d\xE9j\xE0";
  constexpr char kUtf8Folder[] = "\xC3\xA9t\xC3\xA9";
  // A folder's list picks a folder with Return in the field only: Return in the list opens it.
  const Case cases[] = {
      {"a Latin-1 file, Return in the list", false, kLatin1File, Road::List},
      {"a Latin-1 file, Return in the field", false, kLatin1File, Road::Field},
      {"a UTF-8 file, Return in the list", false, kUtf8File, Road::List},
      {"a UTF-8 file, Return in the field", false, kUtf8File, Road::Field},
      {"a Latin-1 folder, Return in the field", true, kLatin1Folder, Road::Field},
      {"a UTF-8 folder, Return in the field", true, kUtf8Folder, Road::Field},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    const fs::path folder = dir / "pick";
    const std::vector<std::string> names =
        c.folders ? std::vector<std::string>{kLatin1Folder, kUtf8Folder}
                  : std::vector<std::string>{kLatin1File, kUtf8File};
    for (const std::string& name : names) {
      if (c.folders) {
        fs::create_directories(folder / name);
      } else {
        ztest::WriteFile(folder / name, name);
      }
    }
    const fs::path out = dir / "answer";
    const fs::path errors = dir / "errors";
    const pid_t chooser =
        ztest::Spawn(std::string("exec env ZELVO_CHOOSER_SHOW_FIELD=1 ") + Quoted(program) +
                     (c.folders ? " --pick-folder" : " --pick-audio-files") +
                     " --lang=en-US --folder=" + Quoted(folder.string()) +
                     " --out=" + Quoted(out.string()) + " 2>" + Quoted(errors.string()));
    ASSERT_GT(chooser, 0);
    const std::string id =
        ztest::ProcessWindow(chooser, c.folders ? "^Choose a folder$" : "^Open files$", kShowMs);
    const uint64_t window = id.empty() ? 0 : std::stoull(id);
    // The name the list shows for the row picked: U+FFFD for a byte that is not UTF-8.
    const std::string shown = WideToUtf8(PathForDisplay(PathFromBytes(c.pick)));
    std::optional<std::string> field;
    bool ready = window != 0;
    // The keyboard; the files chooser's list chooses its first row once it has loaded (the
    // folder chooser chooses the folder it shows from the start).
    ready = ready && ztest::X11WindowHarness::Xdotool("windowfocus --sync " + id) &&
            ztest::WaitUntil([&] { return ztest::FocusedWindow() == window; }, kStepMs) &&
            ztest::WaitUntil([&] { return Selected(window) == "1"; }, kShowMs);
    // The location field shows (the names share no first letter: it completes none).
    ready = ready && Key("ctrl+l") &&
            ztest::WaitUntil([&] { return (field = Field(window)).has_value(); }, kStepMs);
    // The list takes the keyboard; End and Home pick its last and its first row in turn, whose
    // name the field then holds, until the field has shown both names (the list has all its rows:
    // one that is still loading may show one or none) and holds the one to pick. A key whose
    // effect does not show goes on to the next one.
    std::string trace;
    ready = ready && Key("ctrl+Tab");
    std::set<std::string> seen;
    bool picked = false;
    bool end = true;
    for (int attempt = 0; ready && !picked && attempt < kShowMs / kRetryMs; ++attempt) {
      const std::string before = field.value_or("");
      if (!Key(end ? "End" : "Home")) break;
      trace += end ? " End" : " Home";
      end = !end;
      if (ztest::WaitUntil([&] { return (field = Field(window)).value_or(before) != before; },
                           kRetryMs)) {
        trace += " [" + *field + "]";
        seen.insert(*field);
      }
      picked = seen.size() == 2 && field.value_or("").starts_with(shown);
    }
    ready = ready && picked;
    EXPECT_TRUE(ready) << "field: " << field.value_or("(none)") << trace;
    // The field takes the keyboard (the name it holds stays) and its Return, or the list's.
    if (ready) Key(c.road == Road::Field ? "ctrl+l End Return" : "Return");
    const int code = ztest::WaitExit(chooser, kStepMs);
    if (code < 0) {
      ::kill(chooser, SIGKILL);
      ::waitpid(chooser, nullptr, 0);
    }
    EXPECT_EQ(code, 0) << ztest::ReadFile(errors) << trace;
    EXPECT_EQ(fs::exists(out) ? ztest::ReadFile(out) : "", (folder / c.pick).string() + "\n")
        << trace;
  }
}
