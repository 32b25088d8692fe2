// Every dialog in the six interface languages at the default font: each caption of a shown
// label, button, check box, radio button and group box, and each title and cell of a list view,
// measured with the font in use, fits its control (nothing ends in an ellipsis); under English
// and German no Chinese shows. The renders are left in build/test-output/dialogs/captions for a
// look. The layout rule itself is checked on a small dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProgressTestScene.h"
#include "dialogs/CaptionFit.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogScript.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/SettingsPages.h"
#include "dialogs/TagLookupPickDialog.h"
#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/audio/sim/SimEndpoint.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLanguages[] = {"en-US", "de-DE", "fr-FR", "ja-JP", "zh-CN", "zh-TW"};

fs::path OutputFolder() {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "dialogs" / "captions";
}

bool HasChinese(std::u16string_view text) {
  for (const char16_t c : text) {
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x3000 && c <= 0x303F))
      return true;
  }
  return false;
}

// What a dialog shows that does not fit or is not in the language, one line each.
std::vector<std::string> Faults(const DialogWindow& d, const std::string& language) {
  std::vector<std::string> faults;
  const bool latin = language == "en-US" || language == "de-DE";
  const auto note = [&](const DialogControl& c, const std::string& what) {
    faults.push_back(d.Name() + " " + language + " " + std::to_string(c.Id()) + " \"" +
                     WideToUtf8(c.Text()) + "\": " + what);
  };
  if (latin && HasChinese(d.Caption())) faults.push_back(d.Name() + " " + language + " caption");
  for (const auto& c : d.Controls()) {
    if (!DialogWindow::Shown(*c)) continue;
    if (!CaptionFits(*c, d.Style())) {
      note(*c, std::to_string(c->CaptionWidth(d.Style())) + "x" +
                   std::to_string(c->CaptionHeight()) + " > " + std::to_string(c->Rect().w) + "x" +
                   std::to_string(c->Rect().h));
    }
    if (const auto* list = dynamic_cast<const DialogList*>(c.get())) {
      const std::vector<int32_t> needs = list->ColumnNeeds();
      for (size_t i = 0; i < needs.size(); ++i) {
        if (needs[i] > list->Columns()[i].width) note(*c, "column " + std::to_string(i));
      }
    }
    if (!latin) continue;
    std::u16string shown = c->Text();
    for (const DialogControl::RowText& row : c->RowsForPrint()) shown += row.text;
    if (const auto* dd = dynamic_cast<const DialogDropDown*>(c.get())) {
      // The language box names each language as it writes itself.
      if (dd->Count() > 0 && dd->At(0).text == Localize("dlg.settings.language_system")) continue;
    }
    if (HasChinese(shown)) note(*c, "Chinese text");
  }
  return faults;
}

void SaveRender(const DialogWindow& d, const std::string& name) {
  std::vector<uint8_t> bgra;
  int32_t w = 0;
  int32_t h = 0;
  d.Render(&bgra, &w, &h);
  std::error_code ec;
  fs::create_directories(OutputFolder(), ec);
  std::string error;
  zpng::WritePremultipliedBgra((OutputFolder() / (name + ".png")).string(), bgra.data(), w, h,
                               w * 4, &error);
}

struct Opened {
  std::string name;
  std::function<void()> open;  // runs one modal dialog
};

std::unique_ptr<ScriptedDialog> Script(const char* name, const std::vector<std::string>& args = {},
                                       int page = -1) {
  for (const DialogScriptEntry& e : DialogScriptTable()) {
    if (std::string(e.name) != name) continue;
    std::unique_ptr<ScriptedDialog> d = args.empty() ? e.make() : e.makeWithArgs(args);
    if (d && page >= 0) d->SetStartPage(page);
    return d;
  }
  return nullptr;
}

}  // namespace

TEST(CaptionFit, EveryCaptionOfEveryDialogFitsInEveryLanguage) {
  ztest::TempDir data;
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Path().string().c_str());
  // An offline skin catalogue: the copy shipped beside the executable.
  ztest::WriteFile(data / "Zelvo Music Suite" / "settings.json",
                   "{\n  \"version\": 1,\n  \"webServices\": {\n    \"skinCatalog\": "
                   "\"http://127.0.0.1:9/\"\n  }\n}\n");
  ztest::TempDir music;
  const fs::path mp3 = music / "Ein ziemlich langer Titel.mp3";
  ztest::WriteFile(mp3, tagtest::Id3Tag(tagtest::Frame("TIT2", tagtest::Latin1Text("Titel"))) +
                            tagtest::Mp3Audio(4));
  ztest::WriteFile(
      music / "b.mp3",
      tagtest::Id3Tag(tagtest::Frame("TALB", tagtest::Latin1Text("B"))) + tagtest::Mp3Audio(4));
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator devicesScope(devices);
  zaudio::SimEndpointConfig speakers;
  speakers.id = u"hw:CARD=PCH,DEV=0";
  speakers.name = u"HDA Intel PCH, ALC892 Analog";
  devices.Add(zaudio::SimEndpoint::Create(speakers));

  std::vector<Opened> dialogs = {
      {"eq", [] { Script("eq")->Run(); }},
      {"filter", [] { Script("filter")->Run(); }},
      {"about", [] { Script("about")->Run(); }},
      {"skins", [] { Script("skins")->Run(); }},
      {"devices", [] { Script("devices")->Run(); }},
      {"properties", [&] { Script("properties", {mp3.string()})->Run(); }},
      {"tags", [&] { Script("tags", {mp3.string()})->Run(); }},
      {"tags-batch",
       [&] {
         Script("tags", {"--batch", mp3.string(), (music / "b.mp3").string()})->Run();
       }},
      {"message",
       [] {
         ShowMessageBox(0, {Localize("msg.m3u_export_fail"), Localize("menu.pl_save_as_m3u8"),
                            MessageBoxIcon::Question, MessageBoxButtons::YesNo});
       }},
      {"name-prompt",
       [] {
         std::u16string value = u"Liste";
         PromptDialogArgs args;
         args.value = &value;
         ShowNamePrompt(0, args);
       }},
      {"url-prompt",
       [] {
         std::u16string value;
         UrlPromptDialogArgs args;
         args.value = &value;
         ShowUrlPrompt(0, args);
       }},
      {"pick",
       [] {
         TagLookupResult r;
         r.title = u"Titel";
         r.artist = u"Band";
         r.source = u"MusicBrainz";
         TagLookupResult out;
         bool all = false;
         PickTagLookupResult(0, {r}, out, all);
       }},
  };
  for (int page = 0; page < kSettingsPageCount; ++page) {
    dialogs.push_back(
        {"settings-" + std::to_string(page), [page] { Script("settings", {}, page)->Run(); }});
  }
  std::vector<std::string> faults;
  for (const char* language : kLanguages) {
    SetUiLanguage(language);
    for (const Opened& o : dialogs) {
      ztest::ModalScene scene;
      bool seen = false;
      scene.At(50, [&] {
        DialogWindow* d = DialogWindow::Active();
        if (!d) return;
        seen = true;
        for (std::string& f : Faults(*d, language)) faults.push_back(std::move(f));
        SaveRender(*d, o.name + "-" + language);
        for (; d; d = d->Outer()) d->End(kDialogCancel);
      });
      o.open();
      EXPECT_TRUE(seen) << o.name << " " << language;
    }
  }
  SetUiLanguage("en-US");
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " captions do not fit:\n" << all;
}

namespace {

class FormDialog final : public DialogWindow {
 public:
  FormDialog() : DialogWindow("form", u"Form", 400, 120) {}

 protected:
  void OnInit() override {
    // A column of labels before two edits, and a row of buttons: two at the left, two at the
    // right margin.
    Add(std::make_unique<DialogLabel>(1, DialogRect{10, 40, 40, 20}, u"A rather long label"));
    Add(std::make_unique<DialogEdit>(2, DialogRect{60, 40, 330, 20}, u""));
    Add(std::make_unique<DialogLabel>(3, DialogRect{10, 70, 40, 20}, u"B"));
    Add(std::make_unique<DialogEdit>(4, DialogRect{60, 70, 330, 20}, u""));
    Add(std::make_unique<DialogButton>(5, DialogRect{10, 110, 60, 24}, u"Go"));
    Add(std::make_unique<DialogButton>(6, DialogRect{80, 110, 60, 24}, u"Stop"));
    Add(std::make_unique<DialogButton>(7, DialogRect{250, 110, 60, 24},
                                       u"A button with a long caption"));
    Add(std::make_unique<DialogButton>(8, DialogRect{320, 110, 70, 24}, u"Close"));
  }
};

}  // namespace

TEST(CaptionFit, ColumnsGrowTogetherFieldsGiveWayAndTheRightButtonsKeepToTheMargin) {
  ztest::ModalScene scene;
  FormDialog d;
  std::map<int32_t, DialogRect> at;
  int32_t width = 0;
  scene.At(20, [&] {
    for (const auto& c : d.Controls()) at[c->Id()] = c->Rect();
    width = d.WindowWidth();
    d.End(kDialogCancel);
  });
  d.RunModal(scene.Main());
  for (const auto& c : d.Controls()) EXPECT_TRUE(CaptionFits(*c, d.Style())) << c->Id();
  // The labels' column widened as one; the edits start after it and keep their right edge
  // (moved along with the dialog's growth).
  EXPECT_EQ(at[1].w, at[3].w);
  EXPECT_GT(at[1].w, 40);
  EXPECT_EQ(at[2].x, at[1].x + at[1].w + 10);
  EXPECT_EQ(at[4].x, at[2].x);
  EXPECT_EQ(at[2].x + at[2].w, at[4].x + at[4].w);
  // The dialog grew for the long button; the two at the right keep the margin and their gap,
  // the two at the left stay.
  EXPECT_GT(width, 400);
  EXPECT_EQ(at[8].x + at[8].w, width - 10);
  EXPECT_EQ(at[8].x - (at[7].x + at[7].w), 10);
  EXPECT_EQ(at[5].x, 10);
  EXPECT_EQ(at[6].x, 80);
  EXPECT_EQ(at[2].x + at[2].w, width - 10);
}
