#pragma once
// A user typing into the location field of a chooser (the real zelvo-chooser, another process)
// with xdotool, each key once the field shows what the keys before gave it. The chooser tells
// its field's text in a property of its window when the environment asks it to.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace ztest {

// Set in the environment of a chooser, it keeps its location field's text (UTF-8) in the
// property below of its window (none while the field does not show), and how many files or
// folders its list has chosen in the next one.
inline constexpr char kChooserShowFieldVariable[] = "ZELVO_CHOOSER_SHOW_FIELD";
inline constexpr char kChooserFieldProperty[] = "_ZELVO_CHOOSER_FIELD";

inline constexpr char kChooserSelectedProperty[] = "_ZELVO_CHOOSER_SELECTED";

// The location field's text of a chooser window; false while the field does not show.
bool ReadChooserField(uint64_t window, std::string* text);
// How many files or folders are chosen in a chooser window's list (-1: not told).
int ChooserSelected(uint64_t window);

// Types text into the chooser window's location field and presses Return, as a user would:
// once the window holds the keyboard, the field opened with Ctrl+L when it does not show (when
// asked), cleared, then one key at a time, each once the field holds exactly what the keys
// before gave it; Return only once it holds the whole text. A field that holds anything else (a
// completion slipped in, a key gone astray) is cleared and the text typed again from the start;
// so is one where nothing moved on for a long while (the keyboard went elsewhere). It never
// waits itself: Step() looks once and presses at most one key, from a test's loop or thread.
// An empty text with openField false is Return alone, once the window holds the keyboard. ASCII
// only (a keymap change for other characters can drop keys).
class ChooserTyper {
 public:
  struct Options {
    bool openField = true;  // Ctrl+L when the field does not show (a save chooser's shows)
    bool giveFocus = true;  // false: the chooser must take the keyboard itself
    bool pressReturn = true;
    // The whole text at once with Ctrl+V (a ClipboardText must hold it); Return once the field
    // holds it, or it with the slash GTK adds to a folder's name.
    bool paste = false;
  };
  ChooserTyper(uint64_t window, std::string text, Options options);
  ChooserTyper(uint64_t window, std::string text) : ChooserTyper(window, std::move(text), {}) {}

  // One look at the chooser and at most one key; true once the field held the whole text and
  // Return went (from then on, true without a key).
  bool Step();
  // How many times the text was typed again from a cleared field.
  int Restarts() const { return restarts_; }

 private:
  enum class Phase { Keyboard, Open, Clear, Type, Done };
  void Restart();

  uint64_t window_;
  std::string text_;
  Options options_;
  Phase phase_ = Phase::Keyboard;
  size_t typed_ = 0;      // keys of text_ pressed
  bool pressed_ = false;  // the phase's key (Ctrl+L, the clearing) went
  int idle_ = 0;          // steps since the field last moved on
  int restarts_ = 0;
};

// Holds a text on the server's clipboard (another client asks for it, as a desktop's clipboard
// answers a paste) while it lives.
class ClipboardText {
 public:
  explicit ClipboardText(std::string text);
  ~ClipboardText();
  ClipboardText(const ClipboardText&) = delete;
  ClipboardText& operator=(const ClipboardText&) = delete;
  // False when it could not take the clipboard.
  bool Ok() const { return ok_; }

 private:
  void Serve();
  std::string text_;
  bool ok_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

// Whether the server's keyboard focus is on the window or inside it (GTK under a window manager
// takes it on a small window of its own inside its top-level window).
bool HoldsKeyboard(uint64_t window);

// Steps a typer a poll apart until it is done (true), done is set or the bound passed (false):
// for a test's own thread while the chooser runs.
bool TypeIntoChooser(ChooserTyper& typer, const std::atomic<bool>& done);

// Waits a poll apart until the window holds the server's keyboard (true) or done is set or the
// bound passed (false).
bool WaitForKeyboard(uint64_t window, const std::atomic<bool>& done);

}  // namespace ztest
