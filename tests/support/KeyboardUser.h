#pragma once
// A user at the keyboard of the X server of DISPLAY, on a connection of the test's own: keys go
// through the server's XTEST as the keyboard's own do, each once the window meant to take it
// holds the keyboard, and every wait ends on the server's events (a watched window's property or
// focus changing, a window appearing) or on the state it looks at, never after a set time. The
// chooser (the real zelvo-chooser, another process) tells what its location field holds in a
// property of its window when the environment asks it to; ChooserTyper types into that field one
// key at a time, each once the field holds what the keys before gave it. Xlib stays in the .cpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ztest {

// Set in the environment of a chooser, it keeps its location field's text (UTF-8) in the
// property below of its window (none while the field does not show), and how many files or
// folders its list has chosen (a decimal number) in the next one.
inline constexpr char kChooserShowFieldVariable[] = "ZELVO_CHOOSER_SHOW_FIELD";
inline constexpr char kChooserFieldProperty[] = "_ZELVO_CHOOSER_FIELD";
inline constexpr char kChooserSelectedProperty[] = "_ZELVO_CHOOSER_SELECTED";

class KeyboardUser {
 public:
  // Bounds against a hang only: a wait ends as soon as what it waits for is there.
  static constexpr int kBoundMs = 60000;
  // A wait looks at the state again at least this often (what no event tells: a file, a flag).
  static constexpr int kLookMs = 50;

  KeyboardUser();
  ~KeyboardUser();
  KeyboardUser(const KeyboardUser&) = delete;
  KeyboardUser& operator=(const KeyboardUser&) = delete;
  // False without a display or without the server's XTEST.
  bool Ok() const { return display_ != nullptr && xtest_; }

  // A change of the window's properties or of its keyboard focus ends a wait.
  void Watch(uint64_t window);

  // The viewable client window titled exactly title (0: none), at one look.
  uint64_t FindWindow(const std::string& title);
  // Waits for it until done is set or the bound passed (0 then).
  uint64_t WaitForWindow(const std::string& title, const std::atomic<bool>& done);
  // The window a window is transient for (WM_TRANSIENT_FOR; 0: none).
  uint64_t TransientFor(uint64_t window);
  // A viewable window transient for owner that the window manager manages (0: none).
  uint64_t MappedTransientFor(uint64_t owner);

  // Whether the server's keyboard focus is on the window or inside it (GTK under a window
  // manager takes it on a small window of its own inside its top-level window).
  bool HoldsKeyboard(uint64_t window);
  // Hands the window the keyboard, as a window manager would.
  void GiveKeyboard(uint64_t window);
  // Waits until the window holds the keyboard (handing it over when give, again while it does
  // not take it); false when done was set or the bound passed.
  bool WaitForKeyboard(uint64_t window, bool give, const std::atomic<bool>& done);

  // Presses and releases key chords such as xdotool names them ("ctrl+l", "Return",
  // "ctrl+a BackSpace"); false for a key the keymap lacks.
  bool Press(const std::string& chords);
  // Presses the key of a printable ASCII character (with Shift where the keymap wants it).
  bool TypeCharacter(char c);
  // Presses chords once the window holds the keyboard (handed to it when give).
  bool PressIn(uint64_t window, const std::string& chords, bool give,
               const std::atomic<bool>& done);

  // A window's UTF-8 property; false when the window has none.
  bool ReadText(uint64_t window, const char* property, std::string* text);
  // The chooser's location field; false while the field does not show.
  bool ChooserField(uint64_t window, std::string* text) {
    return ReadText(window, kChooserFieldProperty, text);
  }
  // How many files or folders the chooser's list has chosen (-1: not told).
  int ChooserSelected(uint64_t window);

  // Waits until there() holds (true), done is set or the bound passed (false), looking again on
  // each event of a watched window and at least every kLookMs.
  bool WaitFor(const std::function<bool()>& there, const std::atomic<bool>& done,
               int boundMs = kBoundMs);
  // Waits for the next event of a watched window, or at most ms; false when none came.
  bool WaitForEvent(int ms);

 private:
  void* display_ = nullptr;
  bool xtest_ = false;
  std::vector<uint64_t> watched_;
};

// Types text into the chooser window's location field and presses Return, as a user would:
// once the window holds the keyboard, the field opened with Ctrl+L when it does not show (when
// asked), cleared, then one key at a time, each once the field holds exactly what the keys
// before gave it; Return only once it holds the whole text. A completion GTK put past the typed
// text goes with the next key (it is selected: a key replaces it) or with Delete after the last.
// A field that holds anything else, or a window that lost the keyboard, is cleared and the text
// typed again from the start; so is one where nothing moved on for a long while (a key went
// astray). Step() looks once and presses at most one key, from a test's loop; Run() steps,
// waiting between steps on the chooser's events. An empty text with openField false is Return
// alone, once the window holds the keyboard. ASCII only (a keymap change for other characters
// can drop keys).
class ChooserTyper {
 public:
  struct Options {
    bool openField = true;  // Ctrl+L when the field does not show (a save chooser's shows)
    bool giveFocus = true;  // false: the chooser must take the keyboard itself
    bool pressReturn = true;
  };
  ChooserTyper(KeyboardUser& user, uint64_t window, std::string text, Options options);
  ChooserTyper(KeyboardUser& user, uint64_t window, std::string text)
      : ChooserTyper(user, window, std::move(text), Options{}) {}

  // One look at the chooser and at most one key; true once the field held the whole text and
  // Return went (from then on, true without a key).
  bool Step();
  // Steps until done (true), done is set or the bound passed (false).
  bool Run(const std::atomic<bool>& done);
  // How many times the text was typed again from a cleared field.
  int Restarts() const { return restarts_; }

 private:
  enum class Phase { Keyboard, Open, Clear, Type, Done };
  void Next(Phase phase);
  void Restart();
  // Presses chords, or the next character of the text; the key is then waited for until the
  // field moves on.
  bool Key(const std::string& chords, bool shown, const std::string& field);
  bool Character(const std::string& field);

  KeyboardUser& user_;
  uint64_t window_;
  std::string text_;
  Options options_;
  Phase phase_ = Phase::Keyboard;
  size_t typed_ = 0;                             // keys of text_ pressed
  bool pressed_ = false;                         // a key went since the field last changed
  bool pressedShown_ = false;                    // whether the field showed when it went
  std::string pressedField_;                     // what the field held then
  std::chrono::steady_clock::time_point moved_;  // the field last moved on
  std::chrono::steady_clock::time_point gave_;   // the keyboard last handed over
  int restarts_ = 0;
};

}  // namespace ztest
