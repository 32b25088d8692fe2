/*
 * Builds the About box and the credits text it shows. When the dialog initialises, it gathers the
 * library versions and licence texts into a plain record, turns that record into one long string
 * and puts it into a read-only edit. Gathering and formatting are separate functions, so the
 * credits can be built from any record without opening a window. The box can be run modally over
 * an owner or handed out wrapped as a scripted dialog.
 */
#include "dialogs/AboutDialog.h"

extern "C" {
#include <lua.h>
#include <sqlite3.h>
}

#include "dialogs/DialogScript.h"
#include "dialogs/DialogWindow.h"
#include "foundation/Localization.h"
#include "lib/ffmpeg/FFmpeg.h"
#include "lib/text/Utf.h"
#include "lib/zip/Zip.h"

namespace {

constexpr int32_t kProductLineId = 5800;
constexpr int32_t kCreditsId = 5801;
constexpr int32_t kOkId = 1;
// Room in characters set aside before the many appends; a longer text still fits, at the cost of a
// reallocation.
constexpr size_t kCreditsReserve = 3500;
constexpr char16_t kNewLine[] = u"\r\n";
constexpr char16_t kIndent[] = u"   ";
constexpr char16_t kUnknownLicense[] = u"(unknown)";
constexpr char16_t kLuaHome[] = u"https://www.lua.org/";
constexpr char16_t kSqliteHome[] = u"https://www.sqlite.org/";
constexpr char16_t kLibzipHome[] = u"https://libzip.org/";

class AboutDialog final : public DialogWindow {
 public:
  AboutDialog()
      : DialogWindow("about", LocalizeFormat("about.title", {kProductWord}), DuX(420), DuY(320)) {}

 protected:
  void OnInit() override {
    Add(std::make_unique<DialogLabel>(
        kProductLineId, Du(12, 8, 396, 54),
        LocalizeFormat("about.body", {kProductName, kProductWord, kProductVersion}),
        DialogLabel::Align::Left, true));
    DialogEdit::Options o;
    o.multiLine = true;
    o.readOnly = true;
    o.maxChars = 65535;
    auto* credits = Add(std::make_unique<DialogEdit>(kCreditsId, Du(12, 66, 396, 224),
                                                     BuildCreditsText(LinkedLibraries()), o));
    // Nothing selected, so the text is not highlighted.
    credits->SetSelection(0, 0);
    SetFocusTo(Add(std::make_unique<DialogButton>(kOkId, Du(358, 298, 50, 16),
                                                  Localize("dlg.settings.ok"), true)));
  }
  void OnCommand(int32_t id, DialogNotify code) override {
    if (id == kOkId && code == DialogNotify::Clicked) End(kDialogOk);
  }
};

class AboutScript final : public ScriptedDialog {
 public:
  DialogWindow& Dialog() override { return dialog_; }

 private:
  AboutDialog dialog_;
};

// A null pointer becomes an empty string, which the credits print as nothing or, for the FFmpeg
// licence, as "(unknown)".
std::u16string Ascii(const char* s) { return s ? Utf8ToWide(s) : std::u16string(); }

}  // namespace

AboutLibraries LinkedLibraries() {
  AboutLibraries l;
  l.ffmpegVersion = Ascii(av_version_info());
  l.ffmpegLicense = Ascii(avutil_license());
  // The Lua strings are macros of lua.h, fixed when this file is compiled; the other values come
  // from calls into the linked libraries.
  l.luaRelease = Ascii(LUA_RELEASE);
  l.luaNotice = Ascii(LUA_COPYRIGHT);
  l.sqliteVersion = Ascii(sqlite3_libversion());
  l.libzipVersion = Ascii(zip_libzip_version());
  return l;
}

std::u16string BuildCreditsText(const AboutLibraries& lib) {
  // Makes an owning string of a localized text, so that + can join it with the char16_t arrays.
  // Two bare arrays cannot be added, which is why some lines below wrap kNewLine first.
  const auto T = [](const char* key) { return std::u16string(Localize(key)); };
  std::u16string t;
  t.reserve(kCreditsReserve);
  t += T("about.credits.header") + kNewLine + std::u16string(20, u'=') + kNewLine + kNewLine;
  t += u"1) FFmpeg " + lib.ffmpegVersion;
  t += kNewLine + T("about.credits.ffmpeg.use");
  t += kNewLine + T("about.credits.ffmpeg.license_of") +
       (lib.ffmpegLicense.empty() ? std::u16string(kUnknownLicense) : lib.ffmpegLicense);
  t += kNewLine + T("about.credits.ffmpeg.note");
  t += kNewLine + T("about.credits.ffmpeg.home");
  t += kNewLine + T("about.credits.ffmpeg.legal");
  t += kNewLine + T("about.credits.ffmpeg.source");
  t += std::u16string(kNewLine) + kNewLine;
  // luaRelease already begins with the name, as in "Lua 5.4.6", so only the number is put before
  // it.
  t += u"2) " + lib.luaRelease;
  t += kNewLine + T("about.credits.lua.use");
  t += kNewLine + T("about.credits.lua.license");
  t += std::u16string(kNewLine) + kIndent + lib.luaNotice + kNewLine;
  t += std::u16string(kIndent) + kLuaHome + kNewLine + kNewLine;
  t += u"3) SQLite " + lib.sqliteVersion;
  t += kNewLine + T("about.credits.sqlite.use");
  t += kNewLine + T("about.credits.sqlite.license");
  t += std::u16string(kNewLine) + kIndent + kSqliteHome + kNewLine + kNewLine;
  t += u"4) libzip " + lib.libzipVersion;
  t += kNewLine + T("about.credits.libzip.use");
  t += kNewLine + T("about.credits.libzip.license");
  t += std::u16string(kNewLine) + kIndent + kLibzipHome + kNewLine + kNewLine;
  t += T("about.credits.platform.header") + kNewLine + std::u16string(14, u'=') + kNewLine +
       T("about.credits.platform.system");
  t += kNewLine + T("about.credits.platform.copyright");
  // The two trademark texts are joined with nothing between them, so a space or line break there
  // has to come from the texts themselves.
  t += std::u16string(kNewLine) + kNewLine + T("about.credits.trademarks") +
       T("about.credits.trademark.rest");
  t += kNewLine;
  return t;
}

int ShowAboutDialog(zwin::WindowHandle owner) {
  AboutDialog dialog;
  return dialog.RunModal(owner);
}

std::unique_ptr<ScriptedDialog> MakeAboutDialogScript() { return std::make_unique<AboutScript>(); }
