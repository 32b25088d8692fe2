#pragma once
// The command line between the player and its chooser child (zelvo-chooser):
//
//   zelvo-chooser --pick-audio-files --owner=0x<X11 window id> --out=<result file> --mode=<mode>
//
// Other kinds use --pick-m3u, --save-m3u8 (with --name=<suggested name>), --pick-folder,
// --pick-image, --pick-skin-zip or --save-log-zip (with --name) in place of --pick-audio-files;
// --lang=<code> gives the interface language, --folder=<path> the folder to open on (the
// home folder when none is given or it is no folder) and --parent=<process id> the player, whose
// end ends the chooser too. Switch names are compared ignoring case, a
// repeated switch keeps its last value and anything else is ignored. The child answers through the
// result file and its exit code only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/FileDialogs.h"

// The child's exit codes.
inline constexpr int kChooserExitChosen = 0;     // at least one path chosen and all written
inline constexpr int kChooserExitCancelled = 1;  // cancelled, or nothing chosen
inline constexpr int kChooserExitFailed = 2;     // no result file named, not writable, no display

inline constexpr char kChooserProgram[] = "zelvo-chooser";
inline constexpr char kDefaultPickerMode[] = "open";

struct ChooserRequest {
  bool picker = false;  // a kind switch was given: this process is a chooser
  bool help = false;    // --help or -h: the usage is printed, no chooser shown
  ChooserKind kind = ChooserKind::AudioFiles;
  uint64_t owner = 0;                     // X11 window id the chooser is transient for; 0: none
  std::string out;                        // the result file; empty: none named
  std::string mode = kDefaultPickerMode;  // audio kind: "open", "add", "insert"
  std::string suggestedName;              // save kind: the name field's first text
  std::string language;                   // interface language code; empty: the system's
  std::string folder;                     // the folder to open on; empty: the home folder
  uint64_t parent = 0;                    // the process the chooser ends with; 0: none
};

// Reads the arguments after the program path.
ChooserRequest ParseChooserArgs(const std::vector<std::string>& args);
// The child's usage text: every switch, the lead and the placeholders in the interface language;
// ends with a line end.
std::string ChooserUsage();
// The arguments (after the program path) that ask a child for the request; the owner is written
// "0x" and upper-case hexadecimal without leading zeros.
std::vector<std::string> BuildChooserArgs(const ChooserRequest& request);
// The gettext language list (LANGUAGE) that gives GTK's own texts in an interface language:
// "de_DE:de" for "de-DE", "zh_TW" for "zh-TW"; empty for an empty code.
std::string GettextLanguages(std::string_view code);
// "0x1A2B3C" for 0x1a2b3c.
std::string OwnerSwitchValue(uint64_t owner);
// An unsigned number with automatic base ("0x" hexadecimal, a leading "0" octal); 0 when the
// text is not one.
uint64_t ParseAutoBase(std::string_view text);
