#pragma once
// zelvo --dialog NAME [ARG]… [--page N] [--do STEP]… [--dark|--light] [--lang CODE]
//                [--screenshot OUT.png]
//
// ARG: what a dialog that takes arguments is opened on (a file, "--batch"); the other dialogs take
// none.
// Opens one dialog, runs the steps on it and prints what it shows. Without --screenshot the
// dialog runs on the headless window system with a virtual clock; with it (and a display) it
// shows on the X display and its capture is written as a PNG. --page opens a paged dialog on
// that page.
//
// Steps (ID a control id, ROW from 0):
//   click:ID  check:ID  select:ID:ROW  tick:ID:ROW  type:ID:TEXT  slider:ID:POS
//   key:NAME (Tab, Shift+Tab, Enter, Esc, Space, Up, Down, Left, Right, Home, End, PageUp,
//             PageDown, Back, Delete, F4, Alt+Down, Alt+X, Ctrl+X; X a letter or digit)
//   wait:MS  answer:yes|no (the next message box)  choose:PATH (the next chooser)
//   theme:dark|light (the desktop switches)
//   page:N (a paged dialog's page list picks page N)  wheel:DELTA (the wheel over the dialog's
//   scroll host, 120 a notch, positive away from the user)
//   and a dialog's own steps, VERB:ARGUMENT (ScriptedDialog::KnowsStep)
// Steps act on the innermost dialog showing.
//
// Output, one record a line; texts in double quotes with \\ \" \n \r \t escaped:
//   M <icon> "<caption>" "<text>" <answer>        each message box, as it comes
//   W <name> "<caption>" <width>x<height> <dark|light>
//   C <id> <kind> <flags> "<text>" <value>        each control; flags: "-" or a comma list of
//                                                 disabled, hidden, focus, default, open; the
//                                                 controls of a scroll host only when shown
//   I <id> <row> "<text>" <flags>                 each row of a list; flags: "-" or checked,
//                                                 selected; cells joined by a tab
//   R <result>                                    the end result, or "open"
//   and the dialog's own records after R (the advanced filter's "F <dimension> <values>").
// A step that names no control prints one error line on stderr and the run goes on; the exit
// code is then 1. An unknown dialog or a malformed argument exits with 2.
//
// A dialog joins the mode with one line in the table of DialogScriptTable.cpp: its name and a
// factory that makes it ready to run.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Failure.h"

class DialogWindow;

// A dialog as the mode runs it.
class ScriptedDialog {
 public:
  virtual ~ScriptedDialog() = default;
  virtual DialogWindow& Dialog() = 0;
  // Runs the dialog modally; the default runs Dialog().RunModal without owner.
  virtual int Run();
  // Records printed after R.
  virtual void PrintExtra(std::FILE* /*out*/) {}
  // --page N; dialogs without pages ignore it.
  virtual void SetStartPage(int /*page*/) {}
  // The dialog's own steps, VERB:ARGUMENT (the skin manager's "select-id:ID"): whether it has
  // the verb, and running one (false with the reason, a failure, when it could not).
  virtual bool KnowsStep(const std::string& /*verb*/) const { return false; }
  virtual bool RunStep(const std::string& /*verb*/, const std::string& /*argument*/,
                       std::string* why) {
    *why = MakeFailure("console.dialog.no_step");
    return false;
  }
};

struct DialogScriptEntry {
  const char* name;
  std::unique_ptr<ScriptedDialog> (*make)();
  // A dialog that takes arguments (zelvo --dialog tags FILE…): the words after the name that are
  // none of the mode's own options, in order; null when the arguments do not suit it (exit 2).
  std::unique_ptr<ScriptedDialog> (*makeWithArgs)(const std::vector<std::string>& args) = nullptr;
  // Those arguments as --help shows them after the name; null for none.
  const char* argsForm = nullptr;
};

// The table of dialogs the mode knows.
const std::vector<DialogScriptEntry>& DialogScriptTable();

// argv[1] is "--dialog"; the process's exit code. usage prints the program's usage for a wrong
// command line.
int RunDialogMode(int argc, char** argv, const std::function<void()>& usage);

// The path of the next chooser a scripted run answers ("choose:PATH"); nullopt when none is
// queued (a dialog then opens its chooser as usual).
std::optional<std::u16string> TakeScriptedChoice();

// The quoted form of a text in the printed records: a backslash or a quote after a backslash, and
// what would steer the terminal escaped as TerminalText escapes it.
std::string QuoteForPrint(const std::u16string& text);
