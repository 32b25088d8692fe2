#pragma once
// The two small modal prompts, dialogs of the kit (DialogWindow.h): the name prompt (a one-line
// edit) and the URL prompt (an editable drop-down with the recently opened URLs). Both
// are centred on the owner's monitor work area, disable the application's windows while they
// show and answer 1 for OK (Enter) and 2 for Cancel (Escape, the close box, a close request or a
// quit, which is posted again). UI thread only.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/window/WindowTypes.h"

inline constexpr int kPromptOk = 1;
inline constexpr int kPromptCancel = 2;
inline constexpr size_t kNamePromptMaxChars = 2048;
inline constexpr size_t kUrlPromptMaxChars = 4096;

struct PromptDialogArgs {
  std::u16string title;             // empty: "dlg.name_prompt.title"
  std::u16string label;             // empty: "dlg.name_prompt.label"
  std::u16string* value = nullptr;  // the first text on entry, the typed text on OK
};

struct UrlPromptDialogArgs {
  std::u16string title;  // empty: "dlg.open_url.title"
  std::u16string label;  // empty: "dlg.open_url.label"
  std::u16string* value = nullptr;
  const std::vector<std::u16string>* history = nullptr;  // empty entries are left out
};

int ShowNamePrompt(zwin::WindowHandle owner, const PromptDialogArgs& args);
int ShowUrlPrompt(zwin::WindowHandle owner, const UrlPromptDialogArgs& args);

// The prompt showing now (the innermost), for tests and screenshots; null when none.
class PromptWindow;
PromptWindow* ActivePrompt();

// What a showing prompt holds and draws.
class PromptWindow {
 public:
  virtual ~PromptWindow() = default;
  virtual zwin::WindowHandle Window() const = 0;
  virtual const std::u16string& Text() const = 0;
  virtual size_t SelectionStart() const = 0;
  virtual size_t SelectionEnd() const = 0;
  virtual bool ListOpen() const = 0;
  // The window drawn as it is now (top-down BGRA) and its size.
  virtual void Render(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) const = 0;
  // Parts in window pixels, for input in tests: the edit field, OK, Cancel, a history row.
  virtual zwin::ScreenRect EditRect() const = 0;
  virtual zwin::ScreenRect OkRect() const = 0;
  virtual zwin::ScreenRect CancelRect() const = 0;
  virtual zwin::ScreenRect ArrowRect() const = 0;
  virtual zwin::ScreenRect HistoryRowRect(size_t row) const = 0;
};
