/*
 * Runs the settings dialog: it builds the controls from a table of specs, lays out one page at a
 * time inside a scroll host, and carries values between AppSettings and the controls. OnInit
 * creates and fills everything; edits then stay in the controls and in fontSchemes_ until Ok
 * collects them and hands them to the host, while Cancel drops them. Rescanning the library and
 * the commands passed to RunCommand take effect at once. Spec rectangles are kept in saved_, so
 * each ShowPage computes its layout afresh from them. Choosing another language fills a preview
 * table that LookupText consults first, and closing the dialog ends that preview.
 */
#include "dialogs/SettingsDialog.h"

#include <algorithm>
#include <map>

#include "dialogs/ChooserParent.h"
#include "dialogs/DialogScript.h"
#include "dialogs/MessageBox.h"
#include "dialogs/PromptDialogs.h"
#include "foundation/Failure.h"
#include "foundation/PathText.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "platform/sys/Clock.h"
#include "platform/text/TextLayout.h"
#include "platform/window/WindowSystem.h"

namespace {

// The dialog's client area and the standard button, in dialog units.
constexpr int32_t kWidthDu = 460;
// Excludes the caption bar: positions in the window add kDialogCaptionHeight to it.
constexpr int32_t kHeightDu = 300;
constexpr int32_t kButtonWidthDu = 50;
constexpr int32_t kButtonHeightDu = 14;
constexpr int32_t kClearSessionWidthDu = 90;
// The page list, the footer and the sections of a page, as the layout rules give them.
constexpr int32_t kPageListWidthDu = 96;
// Constants without Du in their name are pixels and are not scaled by DuX or DuY.
constexpr int32_t kMinPageListWidth = 80;
// An OK button lower than this gets the fixed kSmallFooter; otherwise the footer is the button's
// height plus kFooterPad.
constexpr int32_t kSmallButtonHeight = 17;
constexpr int32_t kSmallFooter = 32;
constexpr int32_t kFooterPad = 16;
constexpr int32_t kCaptionGapDu = 12;
constexpr int32_t kMinCaptionGap = 13;
constexpr int32_t kBottomPadDu = 8;
constexpr int32_t kMinBottomPad = 9;
constexpr int32_t kFirstSectionTop = 8;
constexpr int32_t kSectionGap = 10;
constexpr int32_t kContentPad = 8;
constexpr int32_t kButtonTextPad = 28;
constexpr int32_t kFooterEdge = 10;
constexpr int32_t kFooterSpacing = 6;
constexpr int32_t kFooterBottom = 8;
constexpr int32_t kOkCancelGap = 16;
constexpr int32_t kClearSessionHalfMargin = 20;
constexpr int32_t kClearSessionExtra = 20;
constexpr int32_t kTabStopDu = 80;
// Least room between a shortcut's keys and its description.
constexpr int32_t kShortcutGapDu = 8;
constexpr uint32_t kDarkSeparator = 0x646464;   // RGB 100, 100, 100
constexpr uint32_t kLightSeparator = 0xA0A0A0;  // the desktop's button shadow
// The language list's entry that follows the system.
constexpr char kSystemLanguage[] = "system";

// The dialog now showing, or null. OnInit sets it, and OnDestroy and the destructor clear it, each
// only when it still points to that dialog.
SettingsDialog* g_open = nullptr;  // UI thread
std::function<std::unique_ptr<SettingsDialogHost>()> g_scriptHost;

int32_t ClientHeight() { return DialogWindow::DuY(kHeightDu); }

// Content pixels of a canvas rectangle in dialog units.
DialogRect CanvasRect(const SettingsControlSpec& s) {
  // Width and height are differences of converted edges, not converted lengths, so two controls
  // that share an edge in dialog units share it in pixels too, whatever the rounding.
  const int32_t x = DialogWindow::DuX(s.x);
  const int32_t y = DialogWindow::DuY(s.y);
  return {x, y, DialogWindow::DuX(s.x + s.w) - x, DialogWindow::DuY(s.y + s.h) - y};
}

// A row's text in the language now shown; the closed list's face follows when the row is chosen.
void RelabelRow(DialogDropDown& list, size_t row, std::u16string text) {
  // An empty or shorter list is left alone, since texts are applied before some lists are filled.
  if (row >= list.Count()) return;
  list.At(row).text = std::move(text);
  if (list.Selected() == static_cast<int32_t>(row)) list.Select(list.Selected());
}

// The host of zelvo --dialog when the application installed none: settings.json alone.
class SettingsFileHost final : public SettingsDialogHost {
 public:
  SettingsFileHost() { store_.Load(settings_); }
  const AppSettings& CurrentSettings() override { return settings_; }
  void ApplySettings(const AppSettings& settings) override {
    // The copy in memory changes even when saving fails, so CurrentSettings returns the new values
    // and SaveError tells of the last save only.
    settings_ = settings;
    saveError_ = store_.Save(settings_) ? std::u16string() : SettingsSaveErrorText(store_);
  }
  std::u16string SaveError() override { return saveError_; }
  bool RegisterDesktopEntry(std::string* error) override { return Unavailable(error); }
  bool RegisterFileTypes(std::string* error) override { return Unavailable(error); }

 private:
  // Both registrations fail here with a reason, so their commands show the failure box. A null
  // error pointer is allowed.
  static bool Unavailable(std::string* error) {
    if (error) *error = "not available here";
    return false;
  }
  SettingsStore store_;
  AppSettings settings_;
  std::u16string saveError_;
};

// Owns the host together with the dialog that refers to it. host_ is declared first and so
// destroyed last, which keeps the dialog's reference valid to its end.
class SettingsScript final : public ScriptedDialog {
 public:
  explicit SettingsScript(std::unique_ptr<SettingsDialogHost> host)
      : host_(std::move(host)), dialog_(std::make_unique<SettingsDialog>(*host_, 0)) {}
  DialogWindow& Dialog() override { return *dialog_; }
  // The start page is fixed at construction, so the dialog is replaced by a new one. A reference
  // taken from Dialog() before this call is no longer valid after it.
  void SetStartPage(int page) override { dialog_ = std::make_unique<SettingsDialog>(*host_, page); }

 private:
  std::unique_ptr<SettingsDialogHost> host_;
  std::unique_ptr<SettingsDialog> dialog_;
};

}  // namespace

// The page is only remembered here, because the controls don't exist until OnInit. A number out of
// range means the first page.
SettingsDialog::SettingsDialog(SettingsDialogHost& host, int page)
    : DialogWindow("settings", Localize("dlg.settings.title"), DuX(kWidthDu), ClientHeight(),
                   DialogStyleKind::Settings),
      app_(host),
      requestedPage_(page < 0 || page >= kSettingsPageCount ? 0 : page) {}

SettingsDialog::~SettingsDialog() {
  if (g_open == this) g_open = nullptr;
}

SettingsDialog* SettingsDialog::Open() { return g_open; }

// Only one dialog shows at a time. When one is open, this turns it to the wanted page, brings it
// forward and returns 0 at once instead of waiting for a result. A page past the last leaves the
// open dialog where it is, while a new dialog starts on its first page.
int SettingsDialog::Show(SettingsDialogHost& host, int page) {
  if (page < 0) page = 0;
  if (SettingsDialog* open = g_open) {
    if (page < kSettingsPageCount) open->ShowPage(page);
    if (zwin::WindowSystem* system = zwin::WindowSystem::Current(); system && open->Window()) {
      system->Show(open->Window(), zwin::ShowCommand::Show);
      system->SetFocus(open->Window());
    }
    return 0;
  }
  SettingsDialog dialog(host, page);
  const int result = dialog.RunModal(host.OwnerWindow());
  // BuildControls sets pageList_, so a null pointer after RunModal means OnInit never ran.
  if (!dialog.pageList_) {
    // The window could not be made.
    MessageBoxRequest box;
    box.text = Localize("dlg.settings.open_fail");
    box.caption = Localize("dlg.settings.title");
    box.icon = MessageBoxIcon::Error;
    ShowMessageBox(host.OwnerWindow(), box);
  }
  return result;
}

// ---- building

void SettingsDialog::OnInit() {
  // The order matters: the controls must exist before they are placed in the scroll host, the font
  // must be set before captions are measured, and the texts must be in place before the footer
  // buttons take their widths. LoadFromSettings comes after ApplyTexts because that call fills the
  // keyed lists without choosing a row for them.
  g_open = this;
  BuildControls();
  BuildScrollHost();
  ApplyUiFont();
  ApplyTexts();
  LayoutFooterButtons();
  LoadFromSettings(app_.CurrentSettings());
  FillLibraryFolders();
  RefreshLibraryStatus();
  // Scan progress changes while the dialog is open, so the status line is polled.
  SetTimer(kSetLibraryStatusTimer, kSetLibraryStatusMs);
  // The main window's settings toggle shows the dialog as open.
  if (zwin::WindowSystem* system = zwin::WindowSystem::Current(); system && app_.OwnerWindow())
    system->Invalidate(app_.OwnerWindow());
}

// Creates the controls with their spec rectangles. Those from the table are recorded in saved_ and
// later move into the scroll host; the footer buttons are not, so changing the page neither moves
// nor hides them.
void SettingsDialog::BuildControls() {
  pageList_ = Add(std::make_unique<DialogPageList>(kSetPageList, DialogRect{}));
  host_ = Add(std::make_unique<DialogScrollHost>(kSetScrollHost, DialogRect{}));
  bool firstRadio = true;
  for (const SettingsControlSpec& s : SettingsControlSpecs()) {
    const DialogRect r = CanvasRect(s);
    DialogControl* c = nullptr;
    switch (s.kind) {
      case SettingsControlKind::Group:
        c = Add(std::make_unique<DialogGroupBox>(s.id, r, s.caption));
        break;
      case SettingsControlKind::Label:
      case SettingsControlKind::WrappedLabel:
        c = Add(std::make_unique<DialogLabel>(s.id, r, s.caption, DialogLabel::Align::Left,
                                              s.kind == SettingsControlKind::WrappedLabel));
        break;
      case SettingsControlKind::Check:
        c = Add(std::make_unique<DialogCheck>(s.id, r, s.caption));
        break;
      case SettingsControlKind::Radio:
        c = Add(std::make_unique<DialogCheck>(s.id, r, s.caption, true));
        // Only the first radio button starts a group, which makes all of them one group.
        c->SetGroupStart(firstRadio);
        firstRadio = false;
        break;
      case SettingsControlKind::Button:
        c = Add(std::make_unique<DialogButton>(s.id, r, s.caption));
        break;
      case SettingsControlKind::List:
        c = Add(std::make_unique<DialogDropDown>(s.id, r));
        break;
      case SettingsControlKind::ListBox:
        c = Add(std::make_unique<DialogList>(s.id, r, false));
        break;
      case SettingsControlKind::Text: {
        // Long read-only text; the tab stop lines up the two columns of the shortcut list.
        DialogEdit::Options o;
        o.multiLine = true;
        o.readOnly = true;
        o.tabStop = DuX(kTabStopDu);
        c = Add(std::make_unique<DialogEdit>(s.id, r, s.caption, o));
        break;
      }
    }
    saved_.push_back({c, r});
  }
  // Position 0, 0 is provisional: LayoutFooterButtons places the buttons, taking OK's size as the
  // measure for the row.
  const DialogRect button{0, 0, DuX(kButtonWidthDu), DuY(kButtonHeightDu)};
  Add(std::make_unique<DialogButton>(
      kSetClearSession, DialogRect{0, 0, DuX(kClearSessionWidthDu), button.h}, u"清除会话并重启"));
  Add(std::make_unique<DialogButton>(kSetAbout, button, u"关于"));
  Add(std::make_unique<DialogButton>(
      kSetPackLogs, DialogRect{0, 0, button.w + kClearSessionExtra, button.h}, u"打包 log"));
  Add(std::make_unique<DialogButton>(kDialogOk, button, u"确定", true));
  Add(std::make_unique<DialogButton>(kDialogCancel, button, u"取消"));
}

// Splits the client area into page list, scroll host and footer, then shows the requested page. It
// reads OK's height, so BuildControls must have run.
void SettingsDialog::BuildScrollHost() {
  const int32_t okHeight = Find(kDialogOk)->Rect().h;
  footerHeight_ = okHeight < kSmallButtonHeight ? kSmallFooter : okHeight + kFooterPad;
  pageListWidth_ = std::max(DuX(kPageListWidthDu), kMinPageListWidth);
  // The 2 pixels are the separator lines above and below: starting one pixel under the caption,
  // this height ends exactly where the lower line of PaintBackground is drawn.
  const int32_t height = std::max(1, ClientHeight() - footerHeight_ - 2);
  const int32_t top = kDialogCaptionHeight + 1;
  // Inside the window's one-pixel border.
  pageList_->SetRect({1, top, std::max(1, pageListWidth_ - 2), height});
  host_->SetRect({pageListWidth_, top, std::max(1, WindowWidth() - pageListWidth_ - 1), height});
  // The controls must be inside the host before ShowPage gives them rectangles, which are relative
  // to the scrolled content.
  for (const Placed& p : saved_) PlaceInHost(p.control, host_);
  LayoutFooterButtons();
  FillPageList();
  ShowPage(requestedPage_);
}

void SettingsDialog::FillPageList() {
  std::vector<std::u16string> titles;
  for (const SettingsPageSpec& p : SettingsPageTable()) titles.push_back(LookupText(p.titleKey));
  pageList_->SetTitles(std::move(titles));
  // A row is chosen only when none is yet, so refilling the titles for another language doesn't
  // turn the page.
  if (pageList_->Selected() < 0) pageList_->Select(page_);
  Repaint();
}

// ---- pages

void SettingsDialog::ShowPage(int page) {
  // Lays out the page in steps: gather its controls into sections, make room for wrapped captions,
  // tighten the group boxes, stack the sections, fit the width, and only then move and show the
  // controls. The rectangles worked on are copies, so running it again starts from the spec
  // positions. It does nothing before the scroll host exists.
  if (page < 0 || page >= kSettingsPageCount || !host_) return;
  page_ = page;
  pageList_->Select(page);
  std::map<int32_t, const Placed*> byId;
  for (const Placed& p : saved_) byId[p.control->Id()] = &p;

  struct Item {
    DialogControl* control;
    DialogRect rect;
  };
  struct Section {
    std::vector<Item> items;
    int32_t top = 0;
    int32_t bottom = 0;
    // Needs at least one item. That holds because a section is only added right before its first
    // control is put in it.
    void Extent() {
      top = items.front().rect.y;
      bottom = items.front().rect.y + items.front().rect.h;
      for (const Item& i : items) {
        top = std::min(top, i.rect.y);
        bottom = std::max(bottom, i.rect.y + i.rect.h);
      }
    }
  };
  const auto isGroup = [](const DialogControl* c) { return c->Kind() == ControlKind::GroupBox; };
  std::vector<Section> sections;
  // The order of ids decides the sections: a group box opens a new one and the controls after it
  // belong to it until the next group box. Controls ahead of the first group box share a section
  // of their own. Ids without a control are passed over.
  for (const int32_t id : SettingsPageTable()[static_cast<size_t>(page)].ids) {
    const auto it = byId.find(id);
    if (it == byId.end()) continue;
    if (sections.empty() || isGroup(it->second->control)) sections.emplace_back();
    sections.back().items.push_back({it->second->control, it->second->rect});
  }

  // A caption that wraps to more lines than its place holds pushes down what follows it.
  for (Section& s : sections) {
    for (Item& label : s.items) {
      // Say a label at y 20 is 10 high and its caption needs 30: it grows by 20, a control at y 34
      // moves to 54, and one beside it at y 20 stays. Group boxes don't move, as their height is
      // computed again below.
      const int32_t grow = label.control->CaptionHeight() - label.rect.h;
      if (grow <= 0) continue;
      const int32_t below = label.rect.y + label.rect.h;
      for (Item& i : s.items) {
        if (&i != &label && !isGroup(i.control) && i.rect.y >= below) i.rect.y += grow;
      }
      label.rect.h += grow;
    }
  }

  int32_t captionGap = DuY(kCaptionGapDu);
  // A scaled gap under 13 pixels is replaced by 12 pixels, so a small font still leaves room for
  // the group's caption. The bottom pad follows the same pattern with 9 and 8.
  if (captionGap < kMinCaptionGap) captionGap = kCaptionGapDu;
  int32_t bottomPad = DuY(kBottomPadDu);
  if (bottomPad < kMinBottomPad) bottomPad = kBottomPadDu;
  for (Section& s : sections) {
    s.Extent();
    // A section without a group box, or a group box with nothing in it, keeps its spec size.
    if (!isGroup(s.items.front().control) || s.items.size() < 2) continue;
    // The first control sits a caption's height below the group's top; the group ends a pad
    // below its last control.
    DialogRect& group = s.items.front().rect;
    int32_t top = s.items[1].rect.y;
    int32_t bottom = 0;
    for (size_t i = 1; i < s.items.size(); ++i) top = std::min(top, s.items[i].rect.y);
    // With the group at y 40, a caption gap of 20 and the topmost control at y 66, shift is 6 and
    // the controls move up to 60. A difference of 1 or less is left, so controls are never moved
    // down here.
    const int32_t shift = top - (group.y + captionGap);
    for (size_t i = 1; i < s.items.size(); ++i) {
      if (shift > 1) s.items[i].rect.y -= shift;
      bottom = std::max(bottom, s.items[i].rect.y + s.items[i].rect.h);
    }
    // Continuing those numbers, a last control ending at 120 with a pad of 13 makes the group 93
    // high. The extent is then taken again, because stacking uses it.
    group.h = bottom + bottomPad - group.y;
    s.Extent();
  }

  // Everything is hidden first; only the controls of this page are shown again below.
  for (const Placed& p : saved_) p.control->SetVisible(false);
  int32_t y = kFirstSectionTop;
  int32_t contentHeight = 0;
  int32_t lastBottom = 0;
  std::vector<CaptionFitItem> placed;
  for (const Section& s : sections) {
    // Moves the section from its spec position to the running y. A first section spanning 30 to 90
    // gets a shift of -22 and ends at 68, and the next starts at 78, after the gap of 10.
    const int32_t shift = y - s.top;
    for (const Item& i : s.items) {
      DialogRect r = i.rect;
      r.y += shift;
      placed.push_back({i.control, r});
      contentHeight = std::max(contentHeight, r.y + r.h);
    }
    lastBottom = s.bottom + shift;
    y += s.bottom - s.top + kSectionGap;
  }
  // Must come before the rectangles are applied, because it can widen them, and the dialog with
  // them.
  FitPageWidth(placed);
  for (const CaptionFitItem& i : placed) {
    i.control->SetRect(i.rect);
    i.control->SetVisible(true);
  }
  host_->SetContentHeight(std::max(contentHeight, lastBottom) + kContentPad);
  host_->ScrollTo(0, *this);
  // The keyboard never stays on a control the page hides.
  if (Focused() && !Shown(*Focused())) SetFocusTo(pageList_);
  Repaint();
}

// Widens the controls whose captions need more room, then the group boxes to a common right edge,
// and finally the dialog when the page no longer fits. The rectangles in placed are changed in
// place; the caller applies them.
void SettingsDialog::FitPageWidth(std::vector<CaptionFitItem>& placed) {
  int32_t oldRight = 0;
  for (const CaptionFitItem& i : placed) oldRight = std::max(oldRight, i.rect.x + i.rect.w);
  FitCaptionRects(placed, Style());
  // The page's group boxes keep one right edge.
  int32_t right = 0;
  for (const CaptionFitItem& i : placed) right = std::max(right, i.rect.x + i.rect.w);
  for (CaptionFitItem& i : placed) {
    if (i.control->Kind() == ControlKind::GroupBox) i.rect.w = right - i.rect.x;
  }
  // A page wider than the scroll host's view widens the dialog, which stays so.
  const int32_t view = host_->Rect().w - kDialogScrollBarWidth;
  // Keeps the free space the page had at its right. With a view of 300, an old right edge of 290
  // and a new one of 320, the dialog grows by 30 and the 10 free pixels remain. Without free space
  // it grows just enough to fit.
  const int32_t grow = right + std::max(0, view - oldRight) - view;
  if (right <= oldRight || grow <= 0) return;
  SetClientSize(WindowWidth() + grow, ClientHeight());
  const DialogRect h = host_->Rect();
  host_->SetRect({h.x, h.y, h.w + grow, h.h});
  // OK and Cancel are placed from the right edge, and the cap on the clear button's width depends
  // on the window's width.
  LayoutFooterButtons();
}

void SettingsDialog::ScrollTo(int32_t position) {
  if (host_) host_->ScrollTo(position, *this);
}

bool SettingsDialog::OnWheel(DialogControl* under, const zwin::MouseEvent& event) {
  // The page list keeps its own wheel; over the dialog and its buttons the page scrolls.
  if (!host_ || (under && under == pageList_)) return false;
  host_->Wheel(event.wheelDelta, *this);
  return true;
}

// Draws the separators: one under the caption, one above the footer, and an upright one in the
// pixel column left free between page list and scroll host. Before the scroll host exists there
// are no measures to draw from.
void SettingsDialog::PaintBackground(DialogCanvas& canvas) const {
  if (!host_) return;
  const uint32_t colour = Style().dark() ? kDarkSeparator : kLightSeparator;
  const int32_t top = kDialogCaptionHeight;
  const int32_t footerTop = top + ClientHeight() - footerHeight_;
  canvas.Fill({0, top, WindowWidth(), 1}, colour);
  canvas.Fill({0, footerTop - 1, WindowWidth(), 1}, colour);
  canvas.Fill({pageListWidth_ - 1, top, 1, footerTop - top}, colour);
}

// ---- footer

int32_t SettingsDialog::MeasureButtonWidth(int32_t id, int32_t minimum, int32_t fallback) const {
  // Width of a footer button for its caption in the present font, never below minimum. fallback
  // counts only when the caption is empty.
  const DialogControl* c = Find(id);
  if (!c) return minimum;
  std::u16string caption;
  for (size_t i = 0; i < c->Text().size(); ++i) {
    // A single & marks the access key and takes no width, so it is dropped, while && stands for
    // one shown &. A lone & at the end is kept.
    if (c->Text()[i] == u'&' && i + 1 < c->Text().size()) ++i;
    caption.push_back(c->Text()[i]);
  }
  if (caption.empty()) return std::max(fallback, minimum);
  const int32_t text =
      ztext::MeasureTextExtent(ztext::TextEngine::Instance(), DialogFont(), caption);
  return std::max(text + kButtonTextPad, minimum);
}

// Places the footer from OK's size, so it has to run again after each change of texts, font or
// window width. Cancel and OK sit at the right; the other buttons follow one another from the
// left, each starting where the measured one before it ended.
void SettingsDialog::LayoutFooterButtons() {
  DialogControl* ok = Find(kDialogOk);
  DialogControl* cancel = Find(kDialogCancel);
  if (!ok || !cancel) return;
  const int32_t w = ok->Rect().w;
  const int32_t h = ok->Rect().h;
  const int32_t width = WindowWidth();
  const int32_t y = kDialogCaptionHeight + ClientHeight() - (h + kFooterBottom);
  cancel->SetRect({width - w - kFooterEdge, y, w, h});
  // Cancel starts at width - w - 10, so the 16 here leaves 6 pixels between the two buttons.
  ok->SetRect({width - 2 * w - kOkCancelGap, y, w, h});
  int32_t x = kFooterEdge;
  if (DialogControl* clear = Find(kSetClearSession)) {
    const int32_t measured = MeasureButtonWidth(kSetClearSession, w, clear->Rect().w);
    // Keeps a long translation from running into OK and Cancel. With w 75 and width 690 the cap is
    // 325, a measured 210 is used as it is, and the next button starts at 10 + 210 + 6 = 226.
    const int32_t widthCap = std::max(2 * w, width / 2 - kClearSessionHalfMargin);
    const int32_t clearWidth = std::min(widthCap, std::max(measured, w + kClearSessionExtra));
    clear->SetRect({x, y, clearWidth, h});
    x += clearWidth + kFooterSpacing;
  }
  if (DialogControl* about = Find(kSetAbout)) {
    const int32_t aboutWidth = MeasureButtonWidth(kSetAbout, w, w);
    about->SetRect({x, y, aboutWidth, h});
    x += aboutWidth + kFooterSpacing;
  }
  if (DialogControl* pack = Find(kSetPackLogs)) {
    pack->SetRect({x, y, MeasureButtonWidth(kSetPackLogs, w, w + kClearSessionExtra), h});
  }
  Repaint();
}

// ---- texts and the language preview

std::u16string SettingsDialog::LookupText(const char* key) const {
  // A null or empty key gives an empty text. A key the previewed language lacks falls back to the
  // active language.
  if (!key || !*key) return {};
  if (previewOn_) {
    const auto it = previewTable_.find(std::string_view(key));
    if (it != previewTable_.end()) return it->second;
  }
  return Localize(key);
}

std::string SettingsDialog::ShownLanguage() const {
  return previewOn_ && !previewCode_.empty() ? previewCode_ : ActiveLanguageCode();
}

void SettingsDialog::EndLanguagePreview() {
  previewOn_ = false;
  previewCode_.clear();
  previewTable_.clear();
}

// Puts every text into the language now shown, on opening and after each change of the preview.
// Choices not yet saved must survive this, so the keyed lists keep their selected row and the rate
// and language lists are only relabelled.
void SettingsDialog::ApplyTexts() {
  SetCaption(LookupText("dlg.settings.title"));
  for (const SettingsControlSpec& s : SettingsControlSpecs()) {
    // Controls without a text key keep what they hold.
    if (s.key) SetControlText(s.id, LookupText(s.key));
  }
  SetControlText(kSetClearSession, LookupText("dlg.settings.clear_session"));
  SetControlText(kSetAbout, LookupText("dlg.settings.about"));
  SetControlText(kSetPackLogs, LookupText("dlg.settings.pack_logs"));
  SetControlText(kDialogOk, LookupText("dlg.settings.ok"));
  SetControlText(kDialogCancel, LookupText("dlg.settings.cancel"));
  FillKeyedList(kSetCoverFormat, CoverFormatItems(), 0, true);
  FillKeyedList(kSetDockSide, DockSideItems(), 0, true);
  FillKeyedList(kSetCoverSize, ListCoverSizeItems(), 0, true);
  FillKeyedList(kSetReplayGainMode, ReplayGainModeItems(), 0, true);
  // The rate list keeps its rates; its first row is the one text it has.
  if (auto* rates = FindAs<DialogDropDown>(kSetDsdPcmRate))
    RelabelRow(*rates, 0, LookupText("dlg.settings.auto"));
  // The language list keeps its choice; only the system entry is named in the shown language.
  if (auto* languages = FindAs<DialogDropDown>(kSetLanguage)) {
    for (size_t i = 0; i < languageCodes_.size(); ++i) {
      if (languageCodes_[i] == kSystemLanguage)
        RelabelRow(*languages, i, LookupText("dlg.settings.language_system"));
    }
  }
  FillShortcutText();
  FillPageList();
  // The captions of the shown page in the new texts.
  if (host_) ShowPage(page_);
}

// Each row's data is its index in languageCodes_, so the list and that vector must be filled
// together. An empty code means the system entry, and a code not on offer selects the first row.
void SettingsDialog::FillLanguageCombo(const std::string& code) {
  auto* list = FindAs<DialogDropDown>(kSetLanguage);
  if (!list) return;
  const std::string wanted = code.empty() ? kSystemLanguage : code;
  list->Clear();
  languageCodes_.clear();
  int32_t select = 0;
  for (const auto& [entry, name] : GetUiLanguageChoices()) {
    if (entry == wanted) select = static_cast<int32_t>(languageCodes_.size());
    // "System default" in the language the dialog shows (the preview's too).
    list->Add(entry == kSystemLanguage ? LookupText("dlg.settings.language_system") : name,
              static_cast<int64_t>(languageCodes_.size()));
    languageCodes_.push_back(entry);
  }
  list->Select(list->Count() > 0 ? select : -1);
  Repaint();
}

// Previews the chosen language without saving it. The choice is compared with the saved setting,
// not with the preview, so going back to the saved language ends the preview.
void SettingsDialog::OnLanguageSelected() {
  int32_t index = 0;
  if (!SelectedValue(kSetLanguage, &index) || index < 0 ||
      static_cast<size_t>(index) >= languageCodes_.size())
    return;
  const std::string& code = languageCodes_[static_cast<size_t>(index)];
  std::string saved = app_.CurrentSettings().uiLanguage;
  if (saved.empty()) saved = kSystemLanguage;
  if (code != saved) {
    // The system entry is no language of its own, so it is resolved to a real code before loading.
    const std::string asked =
        code.empty() || code == kSystemLanguage ? ResolveSystemLanguage() : code;
    std::string resolved;
    // Entries of the language previewed before must not remain, or LookupText would mix the two.
    previewTable_.clear();
    LoadLocaleTables(asked, resolved, previewTable_);
    previewCode_ = resolved.empty() ? asked : resolved;
    previewOn_ = true;
  } else {
    EndLanguagePreview();
  }
  // The font comes first because ApplyTexts lays the page out again and measures captions with it.
  ApplyUiFont();
  ApplyTexts();
  LayoutFooterButtons();
  Repaint();
}

// ---- values

bool SettingsDialog::SelectedValue(int32_t id, int32_t* value) const {
  // The data of the selected row. On false, *value is untouched, and CollectSettings relies on the
  // false to keep the present setting.
  const auto* list = FindAs<DialogDropDown>(id);
  if (!list || list->Selected() < 0) return false;
  *value = static_cast<int32_t>(list->At(static_cast<size_t>(list->Selected())).data);
  return true;
}

// Fills a list with translated rows. With keepSelection the row index is kept and value is
// ignored, which suits a change of language, where the same items come back in the same order.
// Otherwise the row holding value is chosen, or the first when none does.
void SettingsDialog::FillKeyedList(int32_t id, const std::vector<SettingsListItem>& items,
                                   int32_t value, bool keepSelection) {
  auto* list = FindAs<DialogDropDown>(id);
  if (!list) return;
  const int32_t kept = list->Selected();
  list->Clear();
  for (const SettingsListItem& item : items) list->Add(LookupText(item.key), item.value);
  if (keepSelection) {
    list->Select(kept);
  } else {
    const int32_t at = list->FindData(value);
    list->Select(at >= 0 ? at : 0);
  }
  Repaint();
}

// As FillKeyedList, but the rows are numbers put into words by the text function. A value not in
// the list selects the first row.
void SettingsDialog::FillValueList(int32_t id, const std::vector<int32_t>& values,
                                   std::u16string (*text)(int32_t), int32_t selectValue) {
  auto* list = FindAs<DialogDropDown>(id);
  if (!list) return;
  list->Clear();
  for (const int32_t v : values) list->Add(text(v), v);
  const int32_t at = list->FindData(selectValue);
  list->Select(at >= 0 ? at : 0);
  Repaint();
}

// Offers automatic choice, stored as 0, followed by the rates on offer. A stored rate that is not
// offered shows as automatic.
void SettingsDialog::FillDsdPcmRateCombo(int32_t rate) {
  auto* list = FindAs<DialogDropDown>(kSetDsdPcmRate);
  if (!list) return;
  rate = StorablePcmRate(rate);
  // The device probe is handed over as a function, so OfferedPcmRates decides whether to run it,
  // knowing if playback is active.
  const std::vector<int32_t> rates = OfferedPcmRates(
      app_.PlaybackActive(), [this] { return ProbeRenderDeviceCaps(app_.OutputDeviceId()); });
  list->Clear();
  list->Add(LookupText("dlg.settings.auto"), 0);
  for (const int32_t r : rates) list->Add(SampleRateText(r), r);
  const int32_t at = list->FindData(rate);
  list->Select(at >= 0 ? at : 0);
  Repaint();
}

// The text is built through LookupText and therefore follows the language preview. The tab stop is
// fitted afterwards because the width of the first column changes with the language.
void SettingsDialog::FillShortcutText() {
  if (auto* edit = FindAs<DialogEdit>(kSetShortcutText)) {
    edit->SetText(BuildShortcutText([this](const char* key) { return LookupText(key); }));
    edit->FitTabStopToFirstColumn(DuX(kTabStopDu), DuX(kShortcutGapDu));
    Repaint();
  }
}

// Sets all three buttons explicitly, so exactly the named one ends up checked.
void SettingsDialog::SetDsdModeRadio(int32_t id) {
  for (const int32_t radio : {kSetDsdModePcm, kSetDsdModeDop, kSetDsdModeNative})
    SetCheckState(radio, radio == id ? 1 : 0);
}

// The seek time can be changed only while crossfade is on. A disabled list is still read on OK, so
// its value is not lost.
void SettingsDialog::UpdateSeekCrossfadeEnable() {
  EnableControl(kSetSeekCrossfade, IsChecked(kSetCrossfade));
}

// Fills the controls from s. Numbers out of range are brought to a valid row here, and
// UpdateSeekCrossfadeEnable runs only after the crossfade box has its state.
void SettingsDialog::LoadFromSettings(const AppSettings& s) {
  const std::pair<int32_t, bool> checks[] = {
      {kSetRememberPosition, s.rememberPosition},
      {kSetResumeOnStartup, s.resumeOnStartup},
      {kSetRememberExclusive, s.rememberWasapiExclusive},
      {kSetMinimizeToTray, s.minimizeToTray},
      {kSetWindowSnap, s.windowSnap},
      {kSetNetworkLyrics, s.networkLyrics},
      {kSetNetworkCover, s.networkCover},
      {kSetNetworkCdMeta, s.networkCdMeta},
  };
  for (const auto& [id, on] : checks) SetCheckState(id, on ? 1 : 0);
  FillKeyedList(kSetCoverFormat, CoverFormatItems(), s.coverDiskCacheFormat == 1 ? 1 : 0, false);
  FillKeyedList(kSetDockSide, DockSideItems(), s.playlistResetDockSide, false);
  FillKeyedList(kSetCoverSize, ListCoverSizeItems(), s.playlistLibraryCoverSize, false);
  FillLanguageCombo(s.uiLanguage);
  FillDsdPcmRateCombo(s.dsdPcmSampleRate);
  constexpr int32_t kDop = 1;
  constexpr int32_t kNativeLow = 2;
  constexpr int32_t kNative = 3;
  const int32_t mode = s.dsdBitPerfectMode;
  // Modes 2 and 3 share one button. CollectSettings writes 3 for it, so a stored 2 becomes 3 on
  // OK.
  SetDsdModeRadio(mode == kDop                            ? kSetDsdModeDop
                  : mode == kNativeLow || mode == kNative ? kSetDsdModeNative
                                                          : kSetDsdModePcm);
  SetCheckState(kSetGapless, s.gaplessEnabled ? 1 : 0);
  SetCheckState(kSetCrossfade, s.crossfadeEnabled ? 1 : 0);
  FillValueList(kSetSeekCrossfade, SeekCrossfadeValues(), &SeekCrossfadeText,
                SeekCrossfadeSelection(s.seekCrossfadeMs));
  FillValueList(kSetNativeSettle, DsdNativeSettleValues(), &DsdNativeSettleText,
                DsdNativeSettleSelection(s.dsdNativeSwitchSettleMs));
  FillValueList(kSetPcmSettle, DsdPcmSettleValues(), &DsdPcmSettleText,
                DsdPcmSettleSelection(s.dsdToPcmSwitchSettleMs));
  SetCheckState(kSetReplayGain, s.replayGainEnabled ? 1 : 0);
  FillKeyedList(kSetReplayGainMode, ReplayGainModeItems(), s.replayGainSourceMode == 1 ? 1 : 0,
                false);
  UpdateSeekCrossfadeEnable();
  // A working copy: the font scheme commands change only this, and it reaches the settings through
  // CollectSettings.
  fontSchemes_ = s.skinFontSchemes;
  NormalizeSkinFontSchemes(fontSchemes_);
  FillFontSchemes(0);
}

// Starts from the current settings, so fields that have no control here keep their values. A
// control that is missing, or a list with nothing selected, likewise leaves its field alone.
AppSettings SettingsDialog::CollectSettings() const {
  AppSettings s = app_.CurrentSettings();
  const auto check = [this](int32_t id, bool* field) {
    if (FindAs<DialogCheck>(id)) *field = IsChecked(id);
  };
  check(kSetRememberPosition, &s.rememberPosition);
  check(kSetResumeOnStartup, &s.resumeOnStartup);
  check(kSetRememberExclusive, &s.rememberWasapiExclusive);
  check(kSetMinimizeToTray, &s.minimizeToTray);
  check(kSetWindowSnap, &s.windowSnap);
  check(kSetNetworkLyrics, &s.networkLyrics);
  check(kSetNetworkCover, &s.networkCover);
  check(kSetNetworkCdMeta, &s.networkCdMeta);
  check(kSetCrossfade, &s.crossfadeEnabled);
  check(kSetGapless, &s.gaplessEnabled);
  check(kSetReplayGain, &s.replayGainEnabled);
  constexpr int32_t kDockSides = 5;
  constexpr int32_t kCoverSizes = 6;
  int32_t v = 0;
  if (SelectedValue(kSetCoverFormat, &v)) s.coverDiskCacheFormat = v == 1 ? 1 : 0;
  // A value outside the known range, 0 to 4 here and 0 to 5 for cover sizes, is stored as 0.
  if (SelectedValue(kSetDockSide, &v)) s.playlistResetDockSide = v >= 0 && v < kDockSides ? v : 0;
  if (SelectedValue(kSetCoverSize, &v))
    s.playlistLibraryCoverSize = v >= 0 && v < kCoverSizes ? v : 0;
  if (SelectedValue(kSetLanguage, &v) && v >= 0 && static_cast<size_t>(v) < languageCodes_.size())
    s.uiLanguage = languageCodes_[static_cast<size_t>(v)];
  if (SelectedValue(kSetDsdPcmRate, &v)) s.dsdPcmSampleRate = StorablePcmRate(v);
  constexpr int32_t kModePcm = 0;
  constexpr int32_t kModeDop = 1;
  constexpr int32_t kModeNative = 3;
  s.dsdBitPerfectMode = IsChecked(kSetDsdModeNative) ? kModeNative
                        : IsChecked(kSetDsdModeDop)  ? kModeDop
                                                     : kModePcm;
  // Derived, not asked: true for both DoP and native mode. It must be set after the mode.
  s.dsdPreferDop = s.dsdBitPerfectMode != kModePcm;
  if (SelectedValue(kSetReplayGainMode, &v)) s.replayGainSourceMode = v == 1 ? 1 : 0;
  if (SelectedValue(kSetSeekCrossfade, &v) && v > 0) s.seekCrossfadeMs = SnapSeekCrossfadeMs(v);
  // Zero is a valid settle time here, unlike in the seek crossfade and PCM settle lists, where
  // only values above 0 are taken.
  if (SelectedValue(kSetNativeSettle, &v) && v >= 0)
    s.dsdNativeSwitchSettleMs = SnapDsdNativeSwitchSettleMs(v);
  if (SelectedValue(kSetPcmSettle, &v) && v > 0)
    s.dsdToPcmSwitchSettleMs = SnapDsdToPcmSwitchSettleMs(v);
  s.skinFontSchemes = fontSchemes_;
  NormalizeSkinFontSchemes(s.skinFontSchemes);
  return s;
}

// ---- commands of the dialog itself

void SettingsDialog::OnCommand(int32_t id, DialogNotify code) {
  // Routes what the controls report. Selection changes matter for the page list and the language
  // list only; after those, only clicks count. Ids with no case here go on to RunCommand.
  if (id == kSetPageList && code == DialogNotify::SelChange) {
    ShowPage(pageList_->Selected());
    return;
  }
  if (id == kSetLanguage && code == DialogNotify::SelChange) {
    OnLanguageSelected();
    return;
  }
  if (code != DialogNotify::Clicked) return;
  switch (id) {
    case kDialogOk:
      Ok();
      return;
    case kDialogCancel:
      OnCancel();
      return;
    case kSetCrossfade:
      UpdateSeekCrossfadeEnable();
      return;
    case kSetDsdModePcm:
    case kSetDsdModeDop:
    case kSetDsdModeNative:
      SetDsdModeRadio(id);
      return;
    case kSetLibraryAdd:
      AddLibraryFolder();
      return;
    case kSetLibraryRemove:
      RemoveLibraryFolder();
      return;
    case kSetLibraryRescan:
      ApplyLibraryFolders(true);
      return;
    case kSetFontSchemeNew:
      NewFontScheme();
      return;
    case kSetFontSchemeRename:
      RenameFontScheme();
      return;
    case kSetFontSchemeDelete:
      DeleteFontScheme();
      return;
    default:
      RunCommand(id);
  }
}

void SettingsDialog::OnTimer(uint64_t id) {
  if (id == kSetLibraryStatusTimer) RefreshLibraryStatus();
}

// ---- the library's folders

void SettingsDialog::FillLibraryFolders() {
  auto* list = FindAs<DialogList>(kSetLibraryFolders);
  MediaLibrary* library = app_.Library(false);
  // Without a library the list is left as it is.
  if (!list || !library) return;
  list->Clear();
  for (const LibraryFolder& folder : library->Folders()) list->AddRow({folder.path});
  Repaint();
}

// Changes only the shown list; the library gets the folder on OK or Rescan.
void SettingsDialog::AddLibraryFolder() {
  auto* list = FindAs<DialogList>(kSetLibraryFolders);
  if (!list) return;
  std::u16string path;
  if (!PromptLibraryFolder(Window(), ShownLanguage(), &path)) return;
  // A folder whose name no list of folders keeps is refused with the reason.
  if (const std::string refusal = LibraryFolderRefusal(path); !refusal.empty()) {
    MessageBoxRequest box;
    box.text = FailureTextWide(refusal);
    box.caption = Localize("dlg.settings.title");
    box.icon = MessageBoxIcon::Error;
    ShowMessageBox(Window(), box);
    return;
  }
  // A folder already listed is selected instead of being added twice. SamePath decides, rather
  // than plain string equality.
  for (size_t i = 0; i < list->RowCount(); ++i) {
    if (SamePath(list->Cells(i).front(), path)) {
      list->Select(static_cast<int32_t>(i));
      Repaint();
      return;
    }
  }
  list->Select(static_cast<int32_t>(list->AddRow({path})));
  Repaint();
}

// Rebuilds the list without the selected row. As with adding, the library isn't touched yet.
void SettingsDialog::RemoveLibraryFolder() {
  auto* list = FindAs<DialogList>(kSetLibraryFolders);
  if (!list || list->Selected() < 0) return;
  std::vector<std::u16string> kept;
  for (size_t i = 0; i < list->RowCount(); ++i)
    if (static_cast<int32_t>(i) != list->Selected()) kept.push_back(list->Cells(i).front());
  const int32_t selected = list->Selected();
  list->Clear();
  for (std::u16string& path : kept) list->AddRow({std::move(path)});
  // The selection stays at the same index, or moves to the new last row: removing row 2 of rows 0
  // to 2 selects row 1. An emptied list has no selection.
  list->Select(kept.empty() ? -1 : std::min(selected, static_cast<int32_t>(kept.size()) - 1));
  Repaint();
}

// Hands the shown folders to the library when they differ from what it has. OK passes false, so an
// unchanged list starts no scan; the Rescan button passes true and scans even then, unless the
// list is empty.
void SettingsDialog::ApplyLibraryFolders(bool rescan) {
  const auto* list = FindAs<DialogList>(kSetLibraryFolders);
  if (!list) return;
  std::vector<LibraryFolder> wanted;
  for (size_t i = 0; i < list->RowCount(); ++i) wanted.push_back({list->Cells(i).front(), true});
  MediaLibrary* library = app_.Library(false);
  const std::vector<LibraryFolder> now =
      library ? library->Folders() : std::vector<LibraryFolder>{};
  // The order of folders counts as well. Rows are always recursive, so a folder stored as not
  // recursive makes the lists differ. The size test must come first, since std::equal walks the
  // second list by the length of the first.
  const bool same =
      now.size() == wanted.size() &&
      std::equal(now.begin(), now.end(), wanted.begin(), [](const auto& a, const auto& b) {
        return a.recursive == b.recursive && SamePath(a.path, b.path);
      });
  if (!same) {
    library = app_.Library(true);
    // The new folders are scanned only when the library accepted them.
    if (library && library->ReplaceFolders(wanted)) app_.RescanLibrary();
  } else if (rescan && !wanted.empty()) {
    app_.RescanLibrary();
  }
  RefreshLibraryStatus();
}

// Runs on the timer and after the folders are applied. Gathers the library's facts and shows them
// as text; without a library the facts keep their defaults.
void SettingsDialog::RefreshLibraryStatus() {
  if (!Find(kSetLibraryStatus)) return;
  LibraryStatusFacts facts;
  if (MediaLibrary* library = app_.Library(false)) {
    const LibraryProgress& p = library->Progress();
    const int64_t deadline = library->SettleDeadline();
    // The scan also counts as shown while a settle deadline lies ahead. A deadline of 0 means
    // there is none.
    facts.scanShown =
        library->IsBusy() || (deadline != 0 && zsys::Clock::Instance().NowNs() < deadline);
    facts.done = p.done.load();
    facts.total = p.total.load();
    facts.tracks = library->TrackCount();
    facts.hasFolders = library->HasFolders();
    facts.watchFailed = library->WatchFailed();
    const LibrarySkipped skipped = library->Skipped();
    for (const SkipReason reason : kSkipReasons)
      facts.skipped.emplace_back(SkipReasonCountKey(reason), skipped.Count(reason));
    facts.scanFailure = FailureTextWide(library->ScanFailure());
    if (const char* readOnly = library->ReadOnlyReason()) facts.readOnly = LookupText(readOnly);
  }
  const std::u16string text =
      LibraryStatusText(facts, [this](const char* key) { return LookupText(key); });
  DialogControl* status = Find(kSetLibraryStatus);
  // Most timer ticks change nothing, and leaving here spares them the repaint and the new layout.
  if (status->Text() == text) return;
  SetControlText(kSetLibraryStatus, text);
  // A status of more or fewer lines than its place holds (several reasons for skipped files)
  // lays the page out again, so that every line shows.
  const auto placed = std::find_if(saved_.begin(), saved_.end(),
                                   [status](const Placed& p) { return p.control == status; });
  // Compares the height the text needs, but at least the spec height, with the present one. Spec
  // 20 and caption 48 in a place of 20 lays out again; so does a later caption of 16 in a place of
  // 48, which shrinks back to 20.
  if (placed != saved_.end() && Shown(*status) &&
      std::max(placed->rect.h, status->CaptionHeight()) != status->Rect().h) {
    ShowPage(page_);
    return;
  }
  Repaint();
}

// ---- the skin font schemes

void SettingsDialog::FillFontSchemes(int32_t select) {
  // Rebuilds the list from fontSchemes_, so that a row's index is also the index of its scheme;
  // the rename and delete commands count on this. select is clamped, and Rename and Delete are
  // available only when a scheme exists.
  auto* list = FindAs<DialogDropDown>(kSetFontSchemes);
  if (!list) return;
  list->Clear();
  for (size_t i = 0; i < fontSchemes_.size(); ++i)
    list->Add(fontSchemes_[i].name, static_cast<int64_t>(i));
  const int32_t count = static_cast<int32_t>(fontSchemes_.size());
  list->Select(count == 0 ? -1 : std::clamp(select, 0, count - 1));
  EnableControl(kSetFontSchemeRename, count > 0);
  EnableControl(kSetFontSchemeDelete, count > 0);
  Repaint();
}

bool SettingsDialog::AskSchemeName(const char* titleKey, std::u16string* name) {
  // name carries the first text in and the typed text out. Callers pass a copy and drop it on
  // false.
  PromptDialogArgs args;
  args.title = LookupText(titleKey);
  args.label = LookupText("dlg.settings.skin_font_scheme_name");
  args.value = name;
  if (ShowNamePrompt(Window(), args) != kPromptOk) return false;
  // A name of blanks alone names nothing.
  return name->find_first_not_of(u" \t") != std::u16string::npos;
}

void SettingsDialog::NewFontScheme() {
  // The suggested name comes in the shown language, preview included.
  std::u16string name = LookupText("dlg.settings.skin_font_scheme_default");
  if (!AskSchemeName("dlg.settings.skin_font_scheme_new", &name)) return;
  // The id is the monotonic clock in milliseconds, moved on while another scheme has it.
  constexpr int64_t kNsPerMs = 1000000;
  int64_t stamp = zsys::Clock::Instance().NowNs() / kNsPerMs;
  const auto taken = [this](const std::string& id) {
    return std::any_of(fontSchemes_.begin(), fontSchemes_.end(),
                       [&id](const SkinFontScheme& s) { return s.id == id; });
  };
  while (taken("scheme-" + std::to_string(stamp))) ++stamp;
  SkinFontScheme scheme;
  scheme.id = "scheme-" + std::to_string(stamp);
  scheme.name = std::move(name);
  fontSchemes_.push_back(std::move(scheme));
  // The new scheme is the last one, and it becomes the selected one.
  FillFontSchemes(static_cast<int32_t>(fontSchemes_.size()) - 1);
}

void SettingsDialog::RenameFontScheme() {
  const auto* list = FindAs<DialogDropDown>(kSetFontSchemes);
  if (!list || list->Selected() < 0) return;
  const int32_t at = list->Selected();
  // Edited as a copy, so cancelling leaves the scheme's name as it was.
  std::u16string name = fontSchemes_[static_cast<size_t>(at)].name;
  if (!AskSchemeName("dlg.settings.skin_font_scheme_rename", &name)) return;
  fontSchemes_[static_cast<size_t>(at)].name = std::move(name);
  FillFontSchemes(at);
}

void SettingsDialog::DeleteFontScheme() {
  const auto* list = FindAs<DialogDropDown>(kSetFontSchemes);
  if (!list || list->Selected() < 0) return;
  const int32_t at = list->Selected();
  if (!Ask("dlg.settings.skin_font_scheme_del_q", false)) return;
  fontSchemes_.erase(fontSchemes_.begin() + at);
  // The old index now means the scheme that followed; when the last was deleted, the clamp in
  // FillFontSchemes picks the one before it.
  FillFontSchemes(at);
}

// Collects the controls first, then ends the preview, so that texts fetched from here on come from
// the active language. SaveError is asked only after ApplySettings, as it tells how that save
// went. The dialog closes even if saving failed.
void SettingsDialog::Ok() {
  const AppSettings copy = CollectSettings();
  EndLanguagePreview();
  ApplyLibraryFolders(false);
  app_.ApplySettings(copy);
  // Settings that could not be saved still apply for this run: the user is told over the dialog.
  if (const std::u16string error = app_.SaveError(); !error.empty()) {
    MessageBoxRequest box;
    box.text = error;
    box.caption = Localize("dlg.settings.title");
    box.icon = MessageBoxIcon::Error;
    ShowMessageBox(Window(), box);
  }
  End(kDialogOk);
}

// Drops edits to settings, schemes and the folder list. What a command or Rescan has already done
// stays done.
void SettingsDialog::OnCancel() {
  EndLanguagePreview();
  End(kDialogCancel);
}

// Undoes what OnInit set up. g_open is cleared before the owner is repainted, so its settings
// toggle no longer shows the dialog as open.
void SettingsDialog::OnDestroy() {
  KillTimer(kSetLibraryStatusTimer);
  EndLanguagePreview();
  if (g_open == this) g_open = nullptr;
  if (zwin::WindowSystem* system = zwin::WindowSystem::Current(); system && app_.OwnerWindow())
    system->Invalidate(app_.OwnerWindow());
}

// ---- zelvo --dialog settings

void SetSettingsDialogScriptHost(std::function<std::unique_ptr<SettingsDialogHost>()> make) {
  g_scriptHost = std::move(make);
}

// Uses the installed factory if there is one, otherwise the host that works on the settings file
// alone. A factory that returns null means no dialog, and the caller gets null.
std::unique_ptr<ScriptedDialog> MakeSettingsDialogScript() {
  std::unique_ptr<SettingsDialogHost> host =
      g_scriptHost ? g_scriptHost() : std::make_unique<SettingsFileHost>();
  if (!host) return nullptr;
  return std::make_unique<SettingsScript>(std::move(host));
}

// Names the settings file's path, so the user can see which file could not be written.
std::u16string SettingsSaveErrorText(const SettingsStore& store) {
  return LocalizeFormat1("msg.settings_save_fail", store.Path());
}
