/*
 * Runs one dialog from the command line by feeding it scripted steps and printing its state as
 * text records. RunDialogMode parses the arguments into Step values, picks a real or simulated
 * window system, makes the dialog and hands the steps to a StepRunner. A timer on a separate
 * driver window calls the runner inside the dialog's modal loop, at most one step a tick, until
 * the dialog closes or the steps run out and the runner ends it. The runner also answers message
 * boxes, while choose steps fill a global queue that TakeScriptedChoice empties.
 */
#include "dialogs/DialogScript.h"

#include "dialogs/DialogPageList.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

#include "dialogs/DialogAppearanceWatch.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace {

// OnTimer runs at most one step a tick, so 20 steps take about 200 ms or more on the window
// system's clock.
constexpr uint32_t kStepMs = 10;
constexpr uint64_t kStepTimer = 1;
// Real-time rounds a shown dialog gets to reach the screen before its capture.
constexpr int kSettleTicks = 5;
// The desktop's look comes from a thread that waits at most 10 s for the portal (which the bus
// may be starting); a little more than that.
constexpr int kAppearanceWaitMs = 12000;
constexpr char kDriverClass[] = "ZelvoDialogScript";

// Filled at the back by choose steps and taken from the front by TakeScriptedChoice, so paths are
// used in the order given.
std::deque<std::u16string> g_choices;  // UI thread

// ParseStep fills this for the built-in verbs, with the arguments already checked; ParseOwnStep
// gives exactly one argument, which Run reads as args[0].
struct Step {
  std::string verb;
  std::vector<std::string> args;
  std::string text;  // as given, for messages
  bool own = false;  // one of the dialog's own steps (VERB:ARGUMENT)
};

// A step the mode does not know, kept as VERB:ARGUMENT for the dialog to claim.
bool ParseOwnStep(const std::string& text, Step* step) {
  const size_t colon = text.find(':');
  // An empty verb is refused. "select-id:12" gives the verb select-id and the argument 12, and
  // later colons stay in the argument. The whole Step is then assigned anew, which drops the verb
  // and arguments a failed ParseStep left in it.
  if (colon == std::string::npos || colon == 0) return false;
  *step = Step{text.substr(0, colon), {text.substr(colon + 1)}, text, true};
  return true;
}

// Skips a leading plus, which from_chars does not accept, and succeeds only when the whole string
// is used up, so "12x", an empty string and a value outside 32 bits fail. *out may be written even
// on failure: "12x" leaves 12 there.
bool ParseInt(const std::string& s, int32_t* out) {
  const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(begin, end, *out);
  return ec == std::errc() && p == end;
}

// How many ':'-separated fields after the verb each step takes; type's text keeps its colons.
bool ParseStep(const std::string& text, Step* step) {
  step->text = text;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  step->verb = text.substr(0, colon);
  const std::string rest = text.substr(colon + 1);
  struct Shape {
    const char* verb;
    int fields;  // the last one takes the rest
  };
  static const Shape kShapes[] = {{"click", 1},  {"check", 1},  {"select", 2}, {"tick", 2},
                                  {"type", 2},   {"slider", 2}, {"key", 1},    {"wait", 1},
                                  {"answer", 1}, {"choose", 1}, {"theme", 1},  {"page", 1},
                                  {"wheel", 1}};
  // Stays 0 for a verb that is not in the table, which leaves the step for ParseOwnStep to try.
  int fields = 0;
  for (const Shape& s : kShapes) {
    if (step->verb == s.verb) fields = s.fields;
  }
  if (fields == 0) return false;
  size_t at = 0;
  for (int i = 0; i < fields; ++i) {
    // For "type:5:a:b" the first round takes "5" and moves at to 2; the second is the last field
    // and takes "a:b" whole. "select:3" fails below, as no colon ends its first field.
    if (i == fields - 1) {
      step->args.push_back(rest.substr(at));
      break;
    }
    const size_t next = rest.find(':', at);
    if (next == std::string::npos) return false;
    step->args.push_back(rest.substr(at, next - at));
    at = next + 1;
  }
  if (step->verb == "answer") return step->args[0] == "yes" || step->args[0] == "no";
  if (step->verb == "theme") return step->args[0] == "dark" || step->args[0] == "light";
  int32_t n = 0;
  if (step->verb == "wait" || step->verb == "page") return ParseInt(step->args[0], &n) && n >= 0;
  if (step->verb == "wheel") return ParseInt(step->args[0], &n);
  if (step->verb == "key" || step->verb == "choose") return !step->args[0].empty();
  // The verbs left here start with a control id. The second field of type is free text, so only
  // the three verbs below need a second number. Run relies on these checks and parses the numbers
  // again without testing the result.
  if (!ParseInt(step->args[0], &n)) return false;
  if (step->verb == "select" || step->verb == "tick" || step->verb == "slider")
    return ParseInt(step->args[1], &n);
  return true;
}

// "Shift+Tab", "Alt+Down", "Ctrl+A", "Enter"...
bool ParseKey(const std::string& name, zwin::KeyEvent* key) {
  std::string rest = name;
  key->modifiers = 0;
  for (;;) {
    const size_t plus = rest.find('+');
    // A plus at the very end is not a separator: "Ctrl+" leaves the loop unsplit and matches no
    // key below.
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    const std::string mod = rest.substr(0, plus);
    if (mod == "Shift") {
      key->modifiers |= zwin::kModShift;
    } else if (mod == "Ctrl") {
      key->modifiers |= zwin::kModControl;
    } else if (mod == "Alt") {
      key->modifiers |= zwin::kModAlt;
    } else {
      return false;
    }
    rest = rest.substr(plus + 1);
  }
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"Tab", zwin::kVkTab},     {"Enter", zwin::kVkReturn},  {"Esc", zwin::kVkEscape},
      {"Space", zwin::kVkSpace}, {"Up", zwin::kVkUp},         {"Down", zwin::kVkDown},
      {"Left", zwin::kVkLeft},   {"Right", zwin::kVkRight},   {"Home", zwin::kVkHome},
      {"End", zwin::kVkEnd},     {"PageUp", zwin::kVkPrior},  {"PageDown", zwin::kVkNext},
      {"Back", zwin::kVkBack},   {"Delete", zwin::kVkDelete}, {"F4", zwin::kVkF1 + 3}};
  for (const auto& [n, vk] : kNames) {
    if (rest == n) {
      key->virtualKey = vk;
      return true;
    }
  }
  if (rest.size() == 1) {
    char c = rest[0];
    // Letters are folded because the key code used is the upper-case ASCII value. "a" and "A"
    // therefore give the same key, and neither sets Shift.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      key->virtualKey = static_cast<uint32_t>(c);
      return true;
    }
  }
  return false;
}

// An empty set becomes "-" so that the field is still present in the record.
std::string Flags(const std::vector<const char*>& on) {
  std::string out;
  for (const char* f : on) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out.empty() ? "-" : out;
}

void PrintDialog(std::FILE* out, const DialogWindow& d) {
  std::fprintf(out, "W %s %s %dx%d %s\n", d.Name().c_str(), QuoteForPrint(d.Caption()).c_str(),
               d.WindowWidth(), d.WindowHeight(), d.Style().dark() ? "dark" : "light");
  // A scroll host's hidden controls belong to pages not shown.
  const auto printed = [](const DialogControl& c) { return !c.Container() || c.Visible(); };
  for (const auto& c : d.Controls()) {
    if (!printed(*c)) continue;
    std::vector<const char*> flags;
    if (!c->Enabled()) flags.push_back("disabled");
    if (!c->Visible()) flags.push_back("hidden");
    if (d.Focused() == c.get()) flags.push_back("focus");
    if (const auto* b = dynamic_cast<const DialogButton*>(c.get()); b && b->IsDefault())
      flags.push_back("default");
    if (const auto* dd = dynamic_cast<const DialogDropDown*>(c.get()); dd && dd->Open())
      flags.push_back("open");
    std::u16string text = c->Text();
    // For an editable drop-down the text printed is that of its edit field, the same field a type
    // step writes to.
    if (const auto* dd = dynamic_cast<const DialogDropDown*>(c.get())) {
      if (dd->GetMode() == DialogDropDown::Mode::Editable) text = dd->EditField().Text();
    }
    std::fprintf(out, "C %d %s %s %s %s\n", c->Id(), ControlKindName(c->Kind()),
                 Flags(flags).c_str(), QuoteForPrint(text).c_str(), c->ValueText().c_str());
  }
  for (const auto& c : d.Controls()) {
    if (!printed(*c)) continue;
    const std::vector<DialogControl::RowText> rows = c->RowsForPrint();
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<const char*> flags;
      if (rows[i].checked) flags.push_back("checked");
      if (rows[i].selected) flags.push_back("selected");
      std::fprintf(out, "I %d %zu %s %s\n", c->Id(), i, QuoteForPrint(rows[i].text).c_str(),
                   Flags(flags).c_str());
    }
  }
}

// Runs the steps from a timer of a hidden window, inside the dialog's modal loop.
class StepRunner final : public zwin::WindowHandler {
 public:
  // Holds references to the dialog and the window system, so both must outlive the last timer
  // tick. beforeEnd is called at most once, after the steps and the settling ticks, with a dialog
  // still open.
  StepRunner(std::vector<Step> steps, ScriptedDialog& scripted, zwin::WindowSystem& system,
             std::FILE* out, std::function<void()> beforeEnd)
      : steps_(std::move(steps)),
        scripted_(scripted),
        system_(system),
        out_(out),
        beforeEnd_(std::move(beforeEnd)) {}

  bool Failed() const { return failed_; }
  bool EndedByRunner() const { return endedByRunner_; }

  // Uses the oldest queued answer, or else No for a yes/no box and OK for other boxes. A box
  // without yes and no also takes an answer off the queue but still returns OK: with a single
  // "yes" queued, an OK box followed by a yes/no box gives ok, then no.
  std::optional<int> AnswerBox(const MessageBoxRequest& r) {
    int answer = r.buttons == MessageBoxButtons::YesNo ? kMessageBoxNo : kMessageBoxOk;
    if (!answers_.empty()) {
      if (r.buttons == MessageBoxButtons::YesNo)
        answer = answers_.front() ? kMessageBoxYes : kMessageBoxNo;
      answers_.pop_front();
    }
    const char* word = answer == kMessageBoxYes ? "yes" : answer == kMessageBoxNo ? "no" : "ok";
    std::fprintf(out_, "M %s %s %s %s\n", MessageBoxIconWord(r.icon),
                 QuoteForPrint(r.caption).c_str(), QuoteForPrint(r.text).c_str(), word);
    return answer;
  }

  // A tick that finds no active dialog, or comes before the end of a wait, passes without using up
  // a step.
  void OnTimer(zwin::WindowHandle window, uint64_t) override {
    DialogWindow* active = DialogWindow::Active();
    if (!active) return;
    if (system_.Clock().NowMs() < waitUntilMs_) return;
    if (next_ < steps_.size()) {
      // next_ moves on before the step runs, because a step can open an inner modal dialog whose
      // loop brings further ticks here; the same step would otherwise run again inside itself.
      Run(steps_[next_++], *active);
      return;
    }
    if (settle_ < kSettleTicks) {
      ++settle_;
      return;
    }
    // Stopped first, so that no later tick can capture or end the dialog a second time.
    system_.KillTimer(window, kStepTimer);
    if (beforeEnd_) beforeEnd_();
    // The steps left the dialog open: it ends here, and the records say so.
    DialogWindow& mine = scripted_.Dialog();
    if (!mine.Ended()) {
      endedByRunner_ = true;
      // Goes from the innermost dialog outwards and stops at the scripted one. If that one has
      // opened another, the inner dialog gets kDialogCancel first and the scripted one next;
      // dialogs further out are left alone.
      for (DialogWindow* d = DialogWindow::Active(); d; d = d->Outer()) {
        d->End(kDialogCancel);
        if (d == &mine) break;
      }
    }
  }

 private:
  // why: a failure (foundation/Failure.h), said in the interface language.
  void Error(const Step& step, const std::string& why) {
    std::fprintf(stderr, "zelvo: --dialog: %s (%s)\n", TerminalText(FailureText(why)).c_str(),
                 TerminalText(step.text).c_str());
    failed_ = true;
  }

  // d is the innermost active dialog, which need not be the scripted one, yet own steps go to
  // scripted_ whichever dialog is on top. Steps that name no control are dealt with first; the
  // rest share the lookup and the state check in the middle.
  void Run(const Step& s, DialogWindow& d) {
    if (s.own) {
      std::string why;
      if (!scripted_.RunStep(s.verb, s.args[0], &why)) Error(s, why);
      return;
    }
    if (s.verb == "wait") {
      int32_t ms = 0;
      ParseInt(s.args[0], &ms);
      // Only sets the time until which OnTimer ignores its ticks. Blocking here would hold up the
      // modal loop this call runs in.
      waitUntilMs_ = system_.Clock().NowMs() + ms;
      return;
    }
    if (s.verb == "answer") {
      answers_.push_back(s.args[0] == "yes");
      return;
    }
    if (s.verb == "choose") {
      // A path: its bytes, also those that are not UTF-8 (the real chooser keeps them).
      g_choices.push_back(PathFromBytes(s.args[0]));
      return;
    }
    if (s.verb == "theme") {
      SetDialogsDarkOverride(s.args[0] == "dark");
      return;
    }
    if (s.verb == "key") {
      zwin::KeyEvent key;
      if (!ParseKey(s.args[0], &key))
        return Error(s, MakeFailure("console.dialog.unknown_key", {s.args[0]}));
      key.down = true;
      d.HandleKey(key);
      key.down = false;
      // The key press may have closed d or opened another dialog over it, so the release is sent
      // only if d is still the active one. The pointers are merely compared, which does not touch
      // d.
      if (DialogWindow::Active() == &d) d.HandleKey(key);
      return;
    }
    if (s.verb == "page") return Page(s, d);
    if (s.verb == "wheel") return Wheel(s, d);
    int32_t id = 0;
    ParseInt(s.args[0], &id);
    DialogControl* c = d.Find(id);
    if (!c) return Error(s, MakeFailure("console.dialog.no_control", {s.args[0]}));
    // Several branches below act on the control directly, so a disabled or hidden one is refused
    // here for all of them.
    if (!c->Enabled() || !c->Visible())
      return Error(s, MakeFailure("console.dialog.disabled", {s.args[0]}));
    int32_t n = 0;
    // For type the second argument is text and n is not used.
    if (s.args.size() > 1) ParseInt(s.args[1], &n);
    if (s.verb == "click" || s.verb == "check") {
      if (s.verb == "check" && c->Kind() != ControlKind::CheckBox &&
          c->Kind() != ControlKind::Radio)
        return Error(s, MakeFailure("console.dialog.not_check_box", {s.args[0]}));
      d.ClickControl(id);
    } else if (s.verb == "select" || s.verb == "tick") {
      // On a drop-down, select and tick both come down to ClickRow. On a list they differ: tick
      // toggles the row, select moves the selection and sends SelChange.
      if (auto* dd = dynamic_cast<DialogDropDown*>(c)) {
        if (n < 0 || static_cast<size_t>(n) >= dd->Count())
          return Error(s, MakeFailure("console.dialog.no_row"));
        d.SetFocusTo(dd);
        dd->ClickRow(static_cast<size_t>(n), d);
      } else if (auto* list = dynamic_cast<DialogList*>(c)) {
        if (n < 0 || static_cast<size_t>(n) >= list->RowCount())
          return Error(s, MakeFailure("console.dialog.no_row"));
        d.SetFocusTo(list);
        if (s.verb == "tick") {
          list->ToggleRow(static_cast<size_t>(n), d);
        } else {
          list->Select(n);
          d.Notify(*list, DialogNotify::SelChange);
        }
      } else {
        return Error(s, MakeFailure("console.dialog.no_rows", {s.args[0]}));
      }
    } else if (s.verb == "type") {
      // HandleText is given to the window and names no control, so the target has to get the focus
      // first. Its content is selected so that the new text replaces it instead of being added.
      zwin::TextInputEvent input;
      input.text = Utf8ToWide(s.args[1]);
      if (auto* edit = dynamic_cast<DialogEdit*>(c)) {
        d.SetFocusTo(edit);
        edit->SelectAll();
      } else if (auto* dd = dynamic_cast<DialogDropDown*>(c);
                 dd && dd->GetMode() == DialogDropDown::Mode::Editable) {
        d.SetFocusTo(dd);
        dd->EditField().SelectAll();
      } else {
        return Error(s, MakeFailure("console.dialog.no_text", {s.args[0]}));
      }
      d.HandleText(input);
    } else if (s.verb == "slider") {
      auto* slider = dynamic_cast<DialogSlider*>(c);
      if (!slider) return Error(s, MakeFailure("console.dialog.not_slider", {s.args[0]}));
      DragSlider(d, *slider, n);
    }
  }

  // Uses the first page list it finds and reports an error when the dialog has none. The cast to
  // size_t relies on ParseStep having refused negative pages.
  void Page(const Step& s, DialogWindow& d) {
    int32_t page = 0;
    ParseInt(s.args[0], &page);
    for (const auto& c : d.Controls()) {
      auto* list = dynamic_cast<DialogPageList*>(c.get());
      if (!list) continue;
      if (static_cast<size_t>(page) >= list->Count())
        return Error(s, MakeFailure("console.dialog.no_page"));
      d.SetFocusTo(list);
      if (list->Selected() != page) {
        // DialogPageList::Select is silent, so SelChange is sent by hand, as SelectAndNotify does
        // for a click. Picking the page already selected sends nothing.
        list->Select(page);
        d.Notify(*list, DialogNotify::SelChange);
      }
      return;
    }
    Error(s, MakeFailure("console.dialog.no_pages"));
  }

  // The wheel at the middle of the dialog's scroll host (of the dialog when it has none).
  static void Wheel(const Step& s, DialogWindow& d) {
    zwin::MouseEvent e;
    e.kind = zwin::MouseKind::Wheel;
    ParseInt(s.args[0], &e.wheelDelta);
    e.client = {d.WindowWidth() / 2, d.WindowHeight() / 2};
    // The first scroll host found is used. A view at x = 20 that is 300 wide puts the event at x =
    // 170.
    for (const auto& c : d.Controls()) {
      if (const auto* host = dynamic_cast<const DialogScrollHost*>(c.get())) {
        const DialogRect v = host->ViewRect();
        e.client = {v.x + v.w / 2, v.y + v.h / 2};
        break;
      }
    }
    d.HandleMouse(e);
  }

  // A drag of the thumb from where it is to the position, one position a move.
  static void DragSlider(DialogWindow& d, DialogSlider& slider, int32_t to) {
    // A target out of range goes to the nearest end: on a slider from 0 to 10, 15 becomes 10.
    to = std::clamp(to, slider.Min(), slider.Max());
    zwin::MouseEvent e;
    e.button = zwin::MouseButton::Left;
    e.kind = zwin::MouseKind::Down;
    e.client = slider.PointOf(slider.Position());
    d.HandleMouse(e);
    e.kind = zwin::MouseKind::Move;
    const int32_t step = to >= slider.Position() ? 1 : -1;
    // p counts by itself and is not read back from the slider, so the loop ends even if the slider
    // does not follow each move. From 3 to 5 it sends moves for 4 and 5; if the thumb is already
    // there, only the press and the release are sent.
    for (int32_t p = slider.Position(); p != to;) {
      p += step;
      e.client = slider.PointOf(p);
      d.HandleMouse(e);
    }
    e.kind = zwin::MouseKind::Up;
    d.HandleMouse(e);
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  ScriptedDialog& scripted_;
  zwin::WindowSystem& system_;
  std::FILE* out_;
  std::function<void()> beforeEnd_;
  // Answers not used yet, oldest first; true stands for yes.
  std::deque<bool> answers_;
  int64_t waitUntilMs_ = 0;
  int settle_ = 0;
  bool failed_ = false;
  bool endedByRunner_ = false;
};

// One line of a complaint on stderr in the interface language.
void PrintError(const char* key, std::initializer_list<std::string_view> args = {}) {
  std::fprintf(stderr, "zelvo: --dialog: %s\n", LocalizeTerminal(key, args).c_str());
}

}  // namespace

int ScriptedDialog::Run() { return Dialog().RunModal(0); }

std::optional<std::u16string> TakeScriptedChoice() {
  if (g_choices.empty()) return std::nullopt;
  std::u16string path = std::move(g_choices.front());
  g_choices.pop_front();
  return path;
}

std::string QuoteForPrint(const std::u16string& text) {
  const std::string utf8 = WideToUtf8(text);
  std::string quoted;
  quoted.reserve(utf8.size());
  // Runs before TerminalText, so that backslashes added there are not doubled. Going byte by byte
  // works for UTF-8, where no byte of a multi-byte character equals a backslash or a quote. The
  // text a"b comes out as "a\"b".
  for (char c : utf8) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  // Line ends, tabs and whatever else would steer the terminal are escaped as names are.
  std::string out = "\"";
  out += TerminalText(quoted);
  out += '"';
  return out;
}

// Returns 2 for a wrong command line, unsuitable arguments or a display that cannot be used, 1
// when make gives no dialog, a step failed or a requested screenshot was not written, and 0
// otherwise. The dialog's own result appears only in the R record and does not affect the exit
// code.
int RunDialogMode(int argc, char** argv, const std::function<void()>& usage) {
  const auto usageLines = [&usage] {
    if (usage) usage();
  };
  if (argc < 3) {
    usageLines();
    return 2;
  }
  const std::string name = argv[2];
  std::vector<Step> steps;
  std::optional<int32_t> page;
  std::optional<bool> dark;
  std::string lang;
  std::string screenshot;
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but stands last matches none of the branches that test this and
    // ends in the usage branch.
    const bool hasValue = i + 1 < argc;
    if (a == "--do" && hasValue) {
      Step step;
      // Only the first call advances i; the second runs after it and reads the same word. A
      // built-in verb with bad fields, such as click:abc, passes ParseOwnStep too and is turned
      // down later, unless the dialog knows that verb itself.
      if (!ParseStep(argv[++i], &step) && !ParseOwnStep(argv[i], &step)) {
        PrintError("console.dialog.malformed_step", {argv[i]});
        return 2;
      }
      steps.push_back(std::move(step));
    } else if (a == "--dark" || a == "--light") {
      dark = a == "--dark";
    } else if (a == "--page" && hasValue) {
      int32_t n = 0;
      if (!ParseInt(argv[++i], &n)) {
        usageLines();
        return 2;
      }
      page = n;
    } else if (a == "--lang" && hasValue) {
      lang = argv[++i];
    } else if (a == "--screenshot" && hasValue) {
      screenshot = argv[++i];
    } else if (a == "--batch" || a.rfind("--", 0) != 0) {
      // A single dash does not make an option, so "-x" is kept as an argument as well.
      args.push_back(a);
    } else {
      usageLines();
      return 2;
    }
  }
  const DialogScriptEntry* entry = nullptr;
  for (const DialogScriptEntry& e : DialogScriptTable()) {
    if (name == e.name) entry = &e;
  }
  if (!entry) {
    PrintError("console.dialog.unknown", {name});
    usageLines();
    return 2;
  }
  if (!args.empty() && !entry->makeWithArgs) {
    usageLines();
    return 2;
  }
  // Set before the dialog is made, so that its factory already runs with the chosen language and
  // colours.
  if (!lang.empty()) SetUiLanguage(lang);
  if (dark) SetDialogsDarkOverride(*dark);

  // Declared before system and so destroyed after it, because the window system is built on this
  // clock and hands it out through Clock().
  std::unique_ptr<zsys::Clock> clock;
  std::unique_ptr<zwin::WindowSystem> system;
  // Borrowed from system, which owns it. It is set only in a screenshot run, and the null tests
  // further down tell the two kinds of run apart.
  zwin::X11WindowSystem* x11 = nullptr;
  if (!screenshot.empty()) {
    std::string why;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      PrintError("console.display_unset");
      return 2;
    }
    if (!zwin::X11WindowSystem::Available(&why)) {
      PrintError("console.display_unavailable", {display});
      return 2;
    }
    clock = std::make_unique<zsys::SteadyClock>();
    auto real = std::make_unique<zwin::X11WindowSystem>(*clock);
    if (!real->Started()) {
      PrintError("console.display_unavailable", {display});
      return 2;
    }
    x11 = real.get();
    system = std::move(real);
  } else {
    auto virtualClock = std::make_unique<zsys::VirtualClock>();
    system = std::make_unique<zwin::SimWindowSystem>(*virtualClock);
    // Moving the unique_ptr leaves the clock object where it is, so the one given to system stays
    // valid.
    clock = std::move(virtualClock);
  }
  // Made before the appearance watch and the dialog, so it outlives both: locals are destroyed in
  // reverse order.
  zwin::ScopedWindowSystem scope(*system);
  // Without --dark or --light the dialog takes the desktop's look: this one-shot run opens it once
  // the look is known (an interactive run never waits: it starts light).
  std::optional<DialogAppearanceWatch> appearance;
  if (!dark) {
    appearance.emplace(*system);
    appearance->WaitForFirstAnswer(kAppearanceWaitMs);
  }
  std::unique_ptr<ScriptedDialog> scripted;
  // Used even when no arguments were given, so such a factory must cope with an empty vector.
  if (entry->makeWithArgs) {
    scripted = entry->makeWithArgs(args);
    if (!scripted) return 2;
  } else {
    scripted = entry->make();
    if (!scripted) return 1;
  }
  if (page) scripted->SetStartPage(*page);
  // Only the finished dialog can say which verbs it knows, so this check has to wait until here;
  // it still comes before the first step runs.
  for (const Step& step : steps) {
    if (step.own && !scripted->KnowsStep(step.verb)) {
      PrintError("console.dialog.malformed_step", {step.text});
      return 2;
    }
  }

  bool captured = false;
  // The runner calls this while the dialog is open, because its window is what gets read. Rows are
  // w * 4 bytes apart, 1600 for a width of 400. If the dialog closes before the runner gets this
  // far, captured stays false and the run returns 1.
  const auto capture = [&] {
    if (!x11) return;
    DialogWindow& d = scripted->Dialog();
    x11->Sync();
    std::vector<uint8_t> bgra;
    int32_t w = 0;
    int32_t h = 0;
    std::string error;
    const bool read = x11->Capture(d.Window(), &bgra, &w, &h);
    captured = read && zpng::WritePremultipliedBgra(screenshot, bgra.data(), w, h, w * 4, &error);
    if (!captured)
      PrintError(read ? "console.screenshot_not_written" : "console.capture_failed", {screenshot});
  };
  // Shared by this function, the message box script and the driver window. steps is moved from
  // here and must not be read afterwards.
  auto runner = std::make_shared<StepRunner>(std::move(steps), *scripted, *system, stdout, capture);
  SetMessageBoxScript([runner](const MessageBoxRequest& r) { return runner->AnswerBox(r); });
  system->RegisterClass({kDriverClass, false});
  zwin::WindowParams params;
  params.className = kDriverClass;
  params.rect = {0, 0, 1, 1};
  const zwin::WindowHandle driver = system->Create(params, runner);
  // Has to be set before Run, which does not return until the dialog ends; from then on this timer
  // is what moves the script along.
  system->SetTimer(driver, kStepTimer, kStepMs);

  const int result = scripted->Run();
  // Ends the scripted answers and releases the script's share of the runner.
  SetMessageBoxScript({});
  system->Destroy(driver);
  // scripted keeps the dialog object after its modal loop has ended, so its final state can still
  // be read.
  PrintDialog(stdout, scripted->Dialog());
  if (runner->EndedByRunner()) {
    std::printf("R open\n");
  } else {
    std::printf("R %d\n", result);
  }
  scripted->PrintExtra(stdout);
  std::fflush(stdout);
  if (x11 && !captured) return 1;
  return runner->Failed() ? 1 : 0;
}
