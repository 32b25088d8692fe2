// The dialog kit on the headless window system: styles, keyboard, edits, drop-downs, lists,
// sliders, re-theming and the message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ProgressTestScene.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/window/VirtualKeys.h"
#include "support/TempDir.h"

namespace {

struct Command {
  int32_t id;
  DialogNotify code;
};

// A dialog whose controls a test adds; it records what the controls tell it.
class TestDialog final : public DialogWindow {
 public:
  explicit TestDialog(std::function<void(TestDialog&)> init,
                      DialogStyleKind kind = DialogStyleKind::Plain)
      : DialogWindow("test", u"Test", 400, 300, kind), init_(std::move(init)) {}
  std::vector<Command> commands;
  int themeChanges = 0;

 protected:
  void OnInit() override { init_(*this); }
  void OnCommand(int32_t id, DialogNotify code) override {
    commands.push_back({id, code});
    if (code == DialogNotify::Clicked && (id == kDialogOk || id == kDialogCancel)) End(id);
  }
  void OnThemeChanged() override { ++themeChanges; }

 private:
  std::function<void(TestDialog&)> init_;
};

void Key(zwin::SimWindowSystem& s, uint32_t vk, uint32_t modifiers = 0) {
  s.InjectKey(vk, true, modifiers);
  s.InjectKey(vk, false, modifiers);
}

DialogRect R(int32_t y, int32_t h = 24) { return {20, y, 200, h}; }

}  // namespace

TEST(DialogKit, StylesFollowTheTableOfEachDialog) {
  struct Case {
    DialogStyleKind kind;
    uint32_t dpi;
    int32_t box, inset, pen, gap;
    bool indeterminateFill, roundRadio;
  };
  const Case cases[] = {
      {DialogStyleKind::TagEditor, 192, 34, 6, 4, 16, true, false},
      {DialogStyleKind::TagEditor, 96, 17, 3, 2, 8, true, false},
      {DialogStyleKind::Settings, 144, 26, 5, 3, 12, false, true},
      {DialogStyleKind::Equalizer, 192, 13, 3, 2, 6, true, false},
  };
  for (const Case& c : cases) {
    const DialogStyle s = MakeDialogStyle(c.kind, true, c.dpi);
    EXPECT_EQ(s.box, c.box);
    EXPECT_EQ(s.markInset, c.inset);
    EXPECT_EQ(s.markPen, c.pen);
    EXPECT_EQ(s.captionGap, c.gap);
    EXPECT_EQ(s.indeterminateFill, c.indeterminateFill);
    EXPECT_EQ(s.roundRadio, c.roundRadio);
  }
  // The scaled box stays inside a low control; the fixed one does not shrink.
  EXPECT_EQ(MakeDialogStyle(DialogStyleKind::TagEditor, true, 192).BoxSide(20), 18);
  EXPECT_EQ(MakeDialogStyle(DialogStyleKind::TagEditor, true, 192).BoxSide(2), 34);
  EXPECT_EQ(MakeDialogStyle(DialogStyleKind::Equalizer, true, 96).BoxSide(10), 13);

  const DialogPalette dark = MakeDialogStyle(DialogStyleKind::Plain, true, 96).palette;
  EXPECT_EQ(dark.background, 0x202020u);
  EXPECT_EQ(dark.editBackground, 0x2D2D2Du);
  EXPECT_EQ(dark.text, 0xF0F0F0u);
  EXPECT_EQ(dark.button, 0x3E3E3Eu);
  EXPECT_EQ(dark.buttonHot, 0x4E4E4Eu);
  EXPECT_EQ(dark.buttonPressed, 0x303030u);
  EXPECT_EQ(dark.buttonBorder, 0x646464u);
  EXPECT_EQ(dark.disabledText, 0x8C8C8Cu);
  EXPECT_EQ(MakeDialogStyle(DialogStyleKind::Plain, false, 96).palette.disabledText, 0x8C8C8Cu);
}

TEST(DialogKit, ADisabledDarkButtonHasTheDialogFaceAndTheGreyCaption) {
  ztest::ModalScene scene;
  SetDialogsDarkOverride(true);
  const DialogRect r{40, 80, 120, 40};
  TestDialog d(
      [&](TestDialog& t) { t.Add(std::make_unique<DialogButton>(7, r, u"M"))->SetEnabled(false); });
  std::vector<uint8_t> bgra;
  scene.At(20, [&] {
    int32_t w = 0;
    int32_t h = 0;
    d.Render(&bgra, &w, &h);
    d.End(kDialogCancel);
  });
  d.RunModal(scene.Main());
  SetDialogsDarkOverride(std::nullopt);
  const auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * 400 + x) * 4];
    return static_cast<uint32_t>(p[2]) | (p[1] << 8) | (p[0] << 16);
  };
  EXPECT_EQ(pixel(r.x + 3, r.y + 3), 0x202020u);  // face: the dialog colour
  EXPECT_EQ(pixel(r.x, r.y + 5), 0x646464u);      // border
  bool greyCaption = false;
  for (int32_t y = r.y; y < r.y + r.h; ++y) {
    for (int32_t x = r.x + 1; x < r.x + r.w - 1; ++x) greyCaption |= pixel(x, y) == 0x8C8C8Cu;
  }
  EXPECT_TRUE(greyCaption);
}

TEST(DialogKit, TheKeyboardWalksAndActsOnTheControls) {
  ztest::ModalScene scene;
  TestDialog d([](TestDialog& t) {
    t.Add(std::make_unique<DialogLabel>(1, R(40), u"&Name"));
    t.Add(std::make_unique<DialogEdit>(10, R(70), u""));
    auto* a = t.Add(std::make_unique<DialogCheck>(20, R(100), u"A", true));
    a->SetGroupStart(true);
    a->SetState(1);
    t.Add(std::make_unique<DialogCheck>(21, R(130), u"B", true));
    t.Add(std::make_unique<DialogCheck>(22, R(160), u"C", true));
    t.Add(std::make_unique<DialogCheck>(30, R(190), u"&Loud"));
    t.Add(std::make_unique<DialogButton>(kDialogOk, DialogRect{20, 260, 80, 28}, u"OK", true));
    t.Add(std::make_unique<DialogButton>(kDialogCancel, DialogRect{120, 260, 80, 28}, u"Cancel"));
  });
  auto& s = scene.System();
  std::vector<int32_t> focusWalk;
  scene.At(10, [&] {
    focusWalk.push_back(d.Focused()->Id());  // the first control that takes Tab
    Key(s, zwin::kVkTab);
  });
  scene.At(20, [&] {
    focusWalk.push_back(d.Focused()->Id());  // the radio group's checked button
    Key(s, zwin::kVkDown);                   // the arrows move and check within the group
    Key(s, zwin::kVkDown);
  });
  scene.At(30, [&] {
    focusWalk.push_back(d.Focused()->Id());
    Key(s, zwin::kVkTab);
    Key(s, zwin::kVkSpace);                      // toggles the check box
    Key(s, zwin::VkLetter('N'), zwin::kModAlt);  // the label hands focus to the edit
  });
  scene.At(40, [&] {
    focusWalk.push_back(d.Focused()->Id());
    Key(s, zwin::kVkTab);  // on to the radio group, at its checked button
  });
  scene.At(50, [&] {
    focusWalk.push_back(d.Focused()->Id());
    Key(s, zwin::VkLetter('L'), zwin::kModAlt);  // Alt+letter clicks a check box
    Key(s, zwin::kVkReturn);                     // Enter presses the default button
  });
  EXPECT_EQ(d.RunModal(scene.Main()), kDialogOk);
  EXPECT_EQ(focusWalk, (std::vector<int32_t>{10, 20, 22, 10, 22}));
  EXPECT_EQ(d.CheckState(20), 0);
  EXPECT_EQ(d.CheckState(21), 0);
  EXPECT_EQ(d.CheckState(22), 1);
  EXPECT_EQ(d.CheckState(30), 0);  // Space, then Alt+L

  TestDialog esc([](TestDialog& t) {
    DialogEdit::Options multi;
    multi.multiLine = true;
    t.Add(std::make_unique<DialogEdit>(10, R(40, 80), u"", multi));
    t.Add(std::make_unique<DialogButton>(kDialogOk, DialogRect{20, 260, 80, 28}, u"OK", true));
  });
  scene.At(10, [&] {
    s.InjectCommit(u"one");
    Key(s, zwin::kVkReturn);  // a multi-line edit keeps Enter
    s.InjectCommit(u"two");
    Key(s, zwin::kVkEscape);
  });
  EXPECT_EQ(esc.RunModal(scene.Main()), kDialogCancel);
  EXPECT_EQ(esc.Find(10)->Text(), u"one\r\ntwo");
}

TEST(DialogKit, EditsFilterCopyPasteAndCommitCompositions) {
  ztest::ModalScene scene;
  auto& s = scene.System();
  TestDialog d([](TestDialog& t) {
    DialogEdit::Options digits;
    digits.digitsOnly = true;
    digits.maxChars = 4;
    t.Add(std::make_unique<DialogEdit>(10, R(40), u"", digits));
    t.Add(std::make_unique<DialogEdit>(11, R(70), u"héllo wörld"));
    DialogEdit::Options readOnly;
    readOnly.readOnly = true;
    t.Add(std::make_unique<DialogEdit>(12, R(100), u"fixed", readOnly));
  });
  scene.At(10, [&] {
    s.InjectCommit(u"1a2b3c4d5");  // digits only, at most four
    Key(s, zwin::kVkTab);          // into the second edit, all selected
    Key(s, zwin::VkLetter('C'), zwin::kModControl);
    Key(s, zwin::kVkEnd);
    Key(s, zwin::VkLetter('V'), zwin::kModControl);
    s.InjectComposition(u"にほん", 3);  // an open composition...
    Key(s, zwin::kVkTab);               // ...is taken as typed when Tab leaves the edit
    s.InjectCommit(u"x");               // the read-only edit takes nothing
    Key(s, zwin::kVkBack);
  });
  scene.At(20, [&] { d.End(kDialogOk); });
  d.RunModal(scene.Main());
  EXPECT_EQ(d.Find(10)->Text(), u"1234");
  EXPECT_EQ(d.Find(11)->Text(), u"héllo wörldhéllo wörldにほん");
  EXPECT_EQ(d.Find(12)->Text(), u"fixed");
  EXPECT_EQ(s.ClipboardText(), u"héllo wörld");
}

// On a line holding Hebrew the caret stands where the logical offset is drawn: the Hebrew run
// reads from its right edge, so the caret after its first letter is left of the caret before it,
// the caret after the run is at the field's left edge, and a click there puts the caret back at
// that offset. Selection spans follow the runs.
TEST(DialogKit, TheCaretOfAnEditStandsWhereRightToLeftTextIsRead) {
  ztest::ModalScene scene;
  // "אבג def" reads from the right (its first letter is Hebrew): "def" is drawn at the left end,
  // the Hebrew run with its space right of it, read from its right edge.
  const std::u16string line = u"\u05D0\u05D1\u05D2 def";
  TestDialog d([&](TestDialog& t) { t.Add(std::make_unique<DialogEdit>(10, R(40), line)); });
  std::vector<int32_t> x;
  std::vector<size_t> clicked;
  scene.At(10, [&] {
    auto* edit = d.FindAs<DialogEdit>(10);
    d.SetFocusTo(edit);
    for (size_t i = 0; i <= line.size(); ++i) x.push_back(edit->OffsetX(i));
    const DialogRect area = edit->TextArea();
    // Clicks where the carets of these offsets stand, then one at the text's left edge: before
    // "d".
    std::vector<int32_t> at;
    for (const size_t i : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{6}})
      at.push_back(x[i]);
    at.push_back(0);
    for (const int32_t atX : at) {
      zwin::MouseEvent press;
      press.kind = zwin::MouseKind::Down;
      press.button = zwin::MouseButton::Left;
      press.client = {d.WindowRectOf(*edit).x + (area.x - edit->Rect().x) + atX,
                      d.WindowRectOf(*edit).y + edit->Rect().h / 2};
      d.HandleMouse(press);
      press.kind = zwin::MouseKind::Up;
      d.HandleMouse(press);
      clicked.push_back(edit->Caret());
    }
  });
  scene.At(20, [&] { d.End(kDialogOk); });
  d.RunModal(scene.Main());
  ASSERT_EQ(x.size(), line.size() + 1);
  EXPECT_GT(x[0], x[1]);  // before the first letter: the run's right end
  EXPECT_GT(x[1], x[2]);
  EXPECT_GT(x[2], x[3]);
  EXPECT_GT(x[3], x[4]);  // after the space: the Hebrew part's left end
  EXPECT_EQ(x[4], x[7]);  // which is where "def" ends
  EXPECT_GT(x[6], x[5]);  // the Latin part reads to the right
  EXPECT_EQ(clicked, (std::vector<size_t>{0, 1, 3, 5, 6, 4}));
}

TEST(DialogKit, DropDownsListsAndSlidersNotifyTheirDialog) {
  ztest::ModalScene scene;
  auto& s = scene.System();
  TestDialog d([](TestDialog& t) {
    auto* dd = t.Add(std::make_unique<DialogDropDown>(10, R(40)));
    for (const char16_t* item : {u"zero", u"one", u"two"}) dd->Add(item);
    dd->Select(0);
    auto* list = t.Add(std::make_unique<DialogList>(11, DialogRect{20, 80, 300, 120}, true, true));
    list->SetColumns({{u"Name", 150}, {u"Size", 100}});
    list->AddRow({u"a.flac", u"1 MB"});
    list->AddRow({u"b.flac", u"2 MB"});
    auto* slider = t.Add(std::make_unique<DialogSlider>(12, DialogRect{340, 40, 30, 200}, true));
    slider->SetRange(0, 240);
    slider->SetPosition(120);
  });
  scene.At(10, [&] {
    d.SetFocusTo(d.Find(10));
    Key(s, zwin::kVkDown, zwin::kModAlt);  // Alt+Down opens the list
  });
  bool opened = false;
  scene.At(20, [&] {
    opened = d.FindAs<DialogDropDown>(10)->Open();
    Key(s, zwin::kVkDown);
    Key(s, zwin::kVkDown);
    Key(s, zwin::kVkReturn);  // picks the row under the keyboard; Enter stays in the list
  });
  scene.At(30, [&] {
    d.SetFocusTo(d.Find(11));
    Key(s, zwin::kVkDown);
    Key(s, zwin::kVkSpace);  // ticks the selected row
  });
  scene.At(40, [&] {
    d.SetFocusTo(d.Find(12));
    Key(s, zwin::kVkNext);  // a page down the slider
  });
  scene.At(50, [&] { d.End(kDialogOk); });
  EXPECT_EQ(d.RunModal(scene.Main()), kDialogOk);
  EXPECT_TRUE(opened);
  EXPECT_EQ(d.FindAs<DialogDropDown>(10)->Selected(), 2);
  EXPECT_FALSE(d.FindAs<DialogDropDown>(10)->Open());
  EXPECT_EQ(d.FindAs<DialogList>(11)->Selected(), 0);
  EXPECT_TRUE(d.FindAs<DialogList>(11)->RowChecked(0));
  EXPECT_EQ(d.FindAs<DialogSlider>(12)->Position(), 130);
  const auto saw = [&](int32_t id, DialogNotify code) {
    for (const Command& c : d.commands) {
      if (c.id == id && c.code == code) return true;
    }
    return false;
  };
  EXPECT_TRUE(saw(10, DialogNotify::DropDown));
  EXPECT_TRUE(saw(10, DialogNotify::SelChange));
  EXPECT_TRUE(saw(10, DialogNotify::CloseUp));
  EXPECT_TRUE(saw(11, DialogNotify::RowToggled));
  EXPECT_TRUE(saw(12, DialogNotify::Scroll));
  EXPECT_TRUE(saw(12, DialogNotify::ScrollEnd));
}

// An editable drop-down moved to another place takes its edit along: a click there and the
// typing reach it, and its text shows there. Its selection shows only while it has the focus,
// and an empty field shows its grey hint.
// Fitted columns fill the row as it is drawn: the whole width without a scroll bar, the width
// beside it with one, whether the texts fit or are shared out.
TEST(DialogKit, FittedColumnsFillTheRowWithOrWithoutAScrollBar) {
  struct Case {
    const char* name;
    size_t rows;
    std::u16string cell;
  };
  const Case cases[] = {
      {"texts fit, no scroll bar", 2, u"a"},
      {"texts fit, a scroll bar", 40, u"a"},
      {"texts shared out, no scroll bar", 2, std::u16string(80, u'w')},
      {"texts shared out, a scroll bar", 40, std::u16string(80, u'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogList list(11, DialogRect{20, 80, 301, 120}, true, false);
    list.SetColumns({{u"Name", 0}, {u"Author", 0}, {u"Size", 0}});
    for (size_t i = 0; i < c.rows; ++i) list.AddRow({c.cell, c.cell + u"x", c.cell + u"yz"});
    list.FitColumns();
    int32_t total = 0;
    for (const DialogList::Column& column : list.Columns()) total += column.width;
    EXPECT_EQ(total, list.RowRect(0).w);
    EXPECT_EQ(list.RowRect(0).w, c.rows > 10 ? 301 - 2 - kDialogScrollBarWidth : 301 - 2);
  }
}

TEST(DialogKit, AnEditableDropDownMovesWithItsEditAndHidesItsSelectionWithoutTheFocus) {
  ztest::ModalScene scene;
  SetDialogsDarkOverride(false);
  constexpr int32_t kWidth = 400;
  const DialogRect moved{20, 200, 200, 24};
  TestDialog d([](TestDialog& t) {
    auto* dd = t.Add(std::make_unique<DialogDropDown>(10, R(40), DialogDropDown::Mode::Editable));
    dd->Add(u"Rock");
    t.Add(std::make_unique<DialogButton>(11, R(100), u"OK"));
  });
  std::vector<uint8_t> focused;
  std::vector<uint8_t> unfocused;
  std::vector<uint8_t> blank;
  std::vector<uint8_t> hinted;
  const auto render = [&](std::vector<uint8_t>* out) {
    int32_t w = 0;
    int32_t h = 0;
    d.Render(out, &w, &h);
  };
  DialogRect editRect;
  scene.At(10, [&] {
    auto* dd = d.FindAs<DialogDropDown>(10);
    dd->SetRect(moved);
    editRect = dd->EditField().Rect();
    dd->SetText(u"Rock");  // selected whole, as a pick leaves it
    d.SetFocusTo(dd);
    render(&focused);
    d.SetFocusTo(d.Find(11));
    render(&unfocused);
    dd->SetText(u"");
    render(&blank);
    dd->EditField().SetCue(u"(keep)");
    render(&hinted);
    // A click on the moved face gives it the focus and the typing goes into its edit.
    d.SetFocusTo(d.Find(11));
    zwin::MouseEvent press;
    press.kind = zwin::MouseKind::Down;
    press.button = zwin::MouseButton::Left;
    press.client = {moved.x + 20, d.WindowRectOf(*dd).y + moved.h / 2};
    d.HandleMouse(press);
    press.kind = zwin::MouseKind::Up;
    d.HandleMouse(press);
    zwin::TextInputEvent typed;
    typed.text = u"Jazz";
    d.HandleText(typed);
  });
  scene.At(20, [&] { d.End(kDialogOk); });
  d.RunModal(scene.Main());
  SetDialogsDarkOverride(std::nullopt);
  const DialogRect face = d.WindowRectOf(*d.Find(10));
  EXPECT_GE(editRect.x, moved.x);
  EXPECT_GE(editRect.y, moved.y);
  EXPECT_LE(editRect.x + editRect.w, moved.x + moved.w);
  EXPECT_LE(editRect.y + editRect.h, moved.y + moved.h);
  EXPECT_EQ(d.FindAs<DialogDropDown>(10)->EditField().Text(), u"Jazz");
  // Inside the face, away from its frame and arrow.
  const auto count = [&](const std::vector<uint8_t>& bgra,
                         const std::function<bool(uint32_t)>& is) {
    int n = 0;
    for (int32_t y = face.y + 3; y < face.y + face.h - 3; ++y) {
      for (int32_t x = face.x + 3; x < face.x + face.w / 2; ++x) {
        const uint8_t* p = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
        n += is(static_cast<uint32_t>(p[2]) | (p[1] << 8) | (p[0] << 16)) ? 1 : 0;
      }
    }
    return n;
  };
  const auto accent = [](uint32_t c) { return c == kDialogAccent; };
  const auto ink = [](uint32_t c) { return c != 0xFFFFFFu; };  // not the light field's white
  EXPECT_GT(count(focused, accent), 0);
  EXPECT_EQ(count(unfocused, accent), 0);
  EXPECT_GT(count(unfocused, ink), 0);  // the text itself shows
  EXPECT_EQ(count(blank, ink), 0);
  EXPECT_GT(count(hinted, ink), 0);
}

TEST(DialogKit, AnOpenDialogFollowsTheDesktopLook) {
  ztest::ModalScene scene;
  bool desktopDark = false;
  SetDesktopDarkReader([&] { return desktopDark; });
  TestDialog eq([](TestDialog&) {}, DialogStyleKind::Equalizer);
  bool darkAfterChange = true;
  int buildsBefore = 0;
  int buildsAfterSameMode = 0;
  scene.At(10, [&] {
    darkAfterChange = eq.Style().dark();
    desktopDark = true;
    NotifyDialogAppearanceChanged();  // the portal's signal
  });
  scene.At(20, [&] {
    darkAfterChange = eq.Style().dark();
    buildsBefore = eq.ThemeBuilds();
    eq.ApplyTheme(false);  // shown again, same mode: the colours stay
    buildsAfterSameMode = eq.ThemeBuilds();
    eq.End(kDialogCancel);
  });
  eq.RunModal(scene.Main());
  SetDesktopDarkReader({});
  EXPECT_TRUE(darkAfterChange);
  EXPECT_EQ(eq.themeChanges, 2);  // opening, then the change
  EXPECT_EQ(buildsAfterSameMode, buildsBefore);
}

TEST(DialogKit, TheMessageBoxAsksAndDisablesTheApplication) {
  ztest::ModalScene scene;
  auto& s = scene.System();
  KitDialogs dialogs([&] { return scene.Main(); });
  struct Case {
    const char* name;
    std::function<void()> user;
    bool yes;
  };
  bool disabled = false;
  const auto button = [&](int32_t id) {
    DialogWindow* box = DialogWindow::Active();
    zwin::ScreenRect w;
    s.GetRect(box->Window(), &w);
    const DialogRect& r = box->Find(id)->Rect();
    return zwin::Point{w.left + r.x + r.w / 2, w.top + r.y + r.h / 2};
  };
  const Case cases[] = {
      {"yes button", [&] { s.InjectClick(button(kMessageBoxYes)); }, true},
      {"enter on the default", [&] { Key(s, zwin::kVkReturn); }, true},
      {"no button", [&] { s.InjectClick(button(kMessageBoxNo)); }, false},
      {"escape", [&] { Key(s, zwin::kVkEscape); }, false},
      {"close box", [&] { s.InjectCloseRequest(DialogWindow::Active()->Window()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.At(10, [&] {
      disabled = !s.IsEnabled(scene.Main()) && !s.IsEnabled(scene.Satellite());
      c.user();
    });
    EXPECT_EQ(dialogs.AskYesNo(u"Remove the three selected tracks from the list?", u"Zelvo"),
              c.yes);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(s.IsEnabled(scene.Main()));
    EXPECT_EQ(DialogWindow::Active(), nullptr);
  }
  // A notice ends with OK; a script may answer instead of the user.
  int scripted = 0;
  SetMessageBoxScript([&](const MessageBoxRequest& r) -> std::optional<int> {
    ++scripted;
    EXPECT_EQ(r.icon, MessageBoxIcon::Error);
    return kMessageBoxOk;
  });
  dialogs.ShowMessage(u"The file could not be read.", u"Zelvo", MessageBoxIcon::Error);
  SetMessageBoxScript({});
  EXPECT_EQ(scripted, 1);
}

namespace {

std::u16string Words(size_t characters) {
  std::u16string text;
  while (text.size() < characters) text += u"word ";
  return text.substr(0, characters);
}

std::u16string ShortLines(size_t lines) {
  std::u16string text;
  for (size_t i = 0; i < lines; ++i) text += u"line " + Utf8ToWide(std::to_string(i)) + u"\n";
  return text;
}

bool Inside(const zwin::ScreenRect& outer, int32_t left, int32_t top, int32_t right,
            int32_t bottom) {
  return left >= outer.left && top >= outer.top && right <= outer.right && bottom <= outer.bottom;
}

}  // namespace

// A box of any text fits the work area with its buttons on it: a text that would not fit is cut
// where its lines stop fitting, with an ellipsis; one that fits is shown whole.
TEST(DialogKit, AMessageBoxFitsTheWorkAreaWithItsButtons) {
  ztest::ModalScene scene;
  auto& s = scene.System();
  const zwin::ScreenRect work{0, 0, 1920, 1040};  // a 1080-pixel screen less its panel
  s.PlugMonitors({{{0, 0, 1920, 1080}, work}});
  KitDialogs dialogs([&] { return scene.Main(); });
  ztest::TempDir base;
  ztest::ScopedEnv data("LOCALAPPDATA", base.Str().c_str());
  ResetAppDataStateForTesting();
  RuntimeLog& log = RuntimeLog::Instance();
  log.Stop();
  ASSERT_TRUE(log.Start());
  struct Case {
    const char* name;
    std::u16string text;
    bool cut;
  };
  std::u16string megabyte = Words(1 << 20);
  megabyte[300] = u'\0';  // a script's error may hold one
  const Case cases[] = {
      {"a sentence", u"The file could not be read.", false},
      {"a few lines", u"One.\nTwo.\nThree.", false},
      {"3,000 characters of words", Words(3000), true},
      {"3,000 characters without a blank", std::u16string(3000, u'x'), true},
      {"2,000 short lines", ShortLines(2000), true},
      {"a megabyte", megabyte, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool checked = false;
    scene.At(10, [&] {
      DialogWindow* box = DialogWindow::Active();
      ASSERT_NE(box, nullptr);
      zwin::ScreenRect w;
      ASSERT_TRUE(s.GetRect(box->Window(), &w));
      EXPECT_TRUE(Inside(work, w.left, w.top, w.right, w.bottom))
          << w.left << "," << w.top << " " << w.right << "," << w.bottom;
      const DialogRect& ok = box->Find(kMessageBoxOk)->Rect();
      EXPECT_TRUE(
          Inside(work, w.left + ok.x, w.top + ok.y, w.left + ok.x + ok.w, w.top + ok.y + ok.h));
      // The text is the start of the message, whole or cut with an ellipsis.
      const DialogControl* label = nullptr;
      for (const auto& control : box->Controls())
        if (control->Kind() == ControlKind::Label && control->Text().size() > 1)
          label = control.get();
      ASSERT_NE(label, nullptr);
      const std::u16string shown = label->Text();
      const DialogRect& r = label->Rect();
      EXPECT_LE(r.y + r.h, ok.y);
      if (c.cut) {
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), u'\u2026');
        const std::u16string start = shown.substr(0, shown.size() - 1);
        EXPECT_EQ(c.text.compare(0, start.size(), start), 0);
        EXPECT_GT(start.size(), 20u);  // the box shows what it can, not a stub
      } else {
        EXPECT_EQ(shown, c.text);
      }
      checked = true;
      Key(s, zwin::kVkReturn);
    });
    testing::internal::CaptureStderr();
    dialogs.ShowMessage(c.text, u"Zelvo", MessageBoxIcon::Error);
    const std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(checked);
    // The terminal is told the text, a NUL in it escaped rather than ending it, and of a long one
    // the start.
    EXPECT_EQ(echoed.rfind("Zelvo: ", 0), 0u) << echoed.substr(0, 100);
    EXPECT_EQ(echoed.find('\0'), std::string::npos);
    EXPECT_GE(echoed.size(), std::min<size_t>(c.text.size(), 8192));
    EXPECT_LE(echoed.size(), 4 * 8192 + 16);
  }
  // The run log keeps each text whole (its control characters as blanks).
  log.Stop();
  const std::string text = ztest::ReadFile(WideToUtf8(log.LogPath()));
  std::string whole = WideToUtf8(megabyte);
  whole[300] = ' ';
  EXPECT_NE(text.find("MessageBox error Zelvo: " + whole + "\r\n"), std::string::npos);
  EXPECT_NE(text.find(WideToUtf8(Words(3000)) + "\r\n"), std::string::npos);
}

// The fitted text never splits a letter written with two units, and the lines it keeps fit.
TEST(DialogKit, AFittedMessageKeepsWholeLettersWithinItsHeight) {
  for (const int32_t height : {40, 100, 400}) {
    SCOPED_TRACE(height);
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += u"\U0001F3B5 ";
    const MessageBoxText fitted = FitMessageBoxText(text, height);
    EXPECT_TRUE(fitted.cut);
    EXPECT_LE(fitted.height, std::max(height, 1));
    ASSERT_GE(fitted.text.size(), 2u);
    const char16_t last = fitted.text[fitted.text.size() - 2];
    EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF);
    EXPECT_EQ(FitMessageBoxText(u"Short.", height).text, u"Short.");
    EXPECT_FALSE(FitMessageBoxText(u"Short.", height).cut);
  }
}
