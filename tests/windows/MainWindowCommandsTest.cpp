/*
 * Checks how RouteMainCommand turns a numeric command id into calls on a MainCommandTarget. A fake
 * target answers queries from plain fields and writes the actions asked of it to a log; Route
 * sends one command and joins that log into a single string. The table tests compare the whole
 * string, so a missing, extra or reordered call fails a row just as a wrong argument does. Each
 * row builds its own target, because the log is not cleared between commands.
 */
#include "windows/MainWindowCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AppCommands.h"
#include "lib/text/Utf.h"

namespace {

// Records every call as one line; answers from its fields.
class FakeTarget : public MainCommandTarget {
 public:
  std::vector<std::string> calls;
  // These counts bound the index ranges: with three skins, 40302 selects index 2, the last one,
  // and 40303 must reach nothing.
  size_t skins = 3, dsp = 2, ui = 1;
  bool deviceOk = true;
  std::u16string find;
  bool found = true;
  bool player = true, playing = false, queueNext = false, currentItem = false;
  // -1 stands for no selected row; the insert command is then expected to carry 1 instead of a row
  // number.
  int leftRow = -1;
  int backend = 0;
  bool exclusive = false;
  int choice = 0;
  bool switchOk = true;
  // Two separate failure texts: the shared and exclusive rows expect this one inside an ordinary
  // box, while the native DSD row expects failureText in the audio box.
  std::u16string error;
  std::u16string failureText;

  void Log(std::string s) { calls.push_back(std::move(s)); }
  size_t SkinCount() override { return skins; }
  size_t DspScriptCount() override { return dsp; }
  size_t UiScriptCount() override { return ui; }
  void ApplySkin(size_t i) override { Log("skin " + std::to_string(i)); }
  void LoadDspScript(size_t i) override { Log("dsp " + std::to_string(i)); }
  void LoadUiScript(size_t i) override { Log("ui " + std::to_string(i)); }
  // Logs before answering, so a refused switch still leaves its "device" entry ahead of the
  // warning box.
  bool SwitchKsDevice(size_t i) override {
    Log("device " + std::to_string(i));
    return deviceOk;
  }
  void PostExit() override { Log("exit"); }
  void ReleaseSeekPreview() override { Log("seek"); }
  void InvalidateMain() override { Log("paint"); }
  void InvalidateLyricsWindow() override { Log("paintLyrics"); }
  void RestoreFromTray() override { Log("restore"); }
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override {
    // The caption comes before the text, and the suffix records the icon: " !" for a warning, " i"
    // for any other.
    Log("box " + WideToUtf8(caption) + ": " + WideToUtf8(text) +
        (icon == MessageIcon::Warning ? " !" : " i"));
  }
  void RunOperation(uint32_t command, int64_t arg) override {
    // A zero argument is left out, so "op 40102" means argument 0, while -1 still shows, as in "op
    // 40030 -1".
    Log("op " + std::to_string(command) + (arg ? " " + std::to_string(arg) : ""));
  }
  std::u16string FindText() override { return find; }
  bool FindInLibrary(const std::u16string& text) override {
    Log("find " + WideToUtf8(text));
    return found;
  }
  // State queries such as this one log nothing, so the expected strings hold actions only.
  bool HasPlayer() override { return player; }
  bool IsPlaying() override { return playing; }
  // The index is written even when the answer is false; the row for the end of the queue thus
  // proves that the router obeys the return value and not the index. Being nonzero, 7 also stays
  // visible in the "op" entry.
  bool QueueNext(size_t* index) override {
    *index = 7;
    return queueNext;
  }
  bool HasCurrentQueueItem() override { return currentItem; }
  int SelectedLeftRow() override { return leftRow; }
  void SetChannelMode(int mode) override { Log("channel " + std::to_string(mode)); }
  int OutputBackend() override { return backend; }
  bool OutputExclusive() override { return exclusive; }
  int OutputChoice() override { return choice; }
  bool SetOutputMode(int mode) override {
    Log("mode " + std::to_string(mode));
    // Mode 0 succeeds whatever switchOk says, which lets the failing shared and exclusive rows get
    // past "mode 0" to the step under test. Mode 1 does follow switchOk, so the DoP row fails
    // right here.
    return mode == 0 || switchOk;
  }
  bool SetExclusive(bool on) override {
    Log(on ? "exclusive" : "shared");
    return switchOk;
  }
  bool ReopenOutputAtPosition() override {
    Log("reopen");
    return switchOk;
  }
  bool SwitchToDsdNativeBackend() override {
    Log("native");
    return switchOk;
  }
  void SetPlayerOutputModeValue(int v) override { Log("value " + std::to_string(v)); }
  std::u16string PlayerLastError() override { return error; }
  std::u16string PlayerOutputFailureText() override { return failureText; }
  void AfterOutputSwitch() override { Log("after"); }
  void RefreshPlaybackUi() override { Log("refresh"); }
  void ShowAudioOutputMessage(const std::u16string& text, const std::u16string& caption) override {
    // The "audiobox" prefix keeps this apart from ShowMessage, so a row also pins which of the two
    // message paths was taken.
    Log("audiobox " + WideToUtf8(caption) + ": " + WideToUtf8(text));
  }
  void ResetLyricsOffset() override { Log("offset0"); }
  void ResetLyricsScroll() override { Log("scroll"); }
  void DismissLyrics() override { Log("dismiss"); }
};

// Returns an empty string when the command caused no logged call, which is how ignored commands
// are expected. A target used before would bring its earlier calls along.
std::string Route(FakeTarget& t, uint32_t command) {
  RouteMainCommand(t, command);
  std::string out;
  for (const std::string& c : t.calls) out += (out.empty() ? "" : "; ") + c;
  return out;
}

TEST(MainWindowCommandsTest, RangesSingleIdsAndGuards) {
  struct Case {
    const char* name;
    uint32_t command;
    // A plain function pointer, so the setup lambdas cannot capture; null keeps the fake's
    // defaults.
    void (*setup)(FakeTarget&);
    const char* calls;
  };
  const Case cases[] = {
      {"skin 2", 40302, nullptr, "skin 2"},
      {"skin beyond the list", 40303, nullptr, ""},
      {"dsp beyond", 40602, nullptr, ""},
      {"ui 0", 40700, nullptr, "ui 0"},
      {"device fails", 40805, [](FakeTarget& t) { t.deviceOk = false; },
       "device 5; box msg.output_mode: msg.switch_fail !"},
      {"exit only posts", kCmdExit, nullptr, "exit"},
      {"find next, empty text: the find box", kCmdFindNext, nullptr, "op 40080"},
      {"find next, not found", kCmdFindNext,
       [](FakeTarget& t) {
         // Both fields matter: with the text left empty the router opens the find box (op 40080)
         // and never searches.
         t.find = u"abc";
         t.found = false;
       },
       "find abc; box library.find_title: library.find_not_found i"},
      {"pause while stopped", kCmdPause, nullptr, ""},
      {"pause while playing", kCmdPause, [](FakeTarget& t) { t.playing = true; }, "op 40102"},
      {"stop releases the seek slider", kCmdStop, nullptr, "seek; op 40103; paint"},
      {"next at the end", kCmdNext, nullptr, ""},
      {"next", kCmdNext, [](FakeTarget& t) { t.queueNext = true; }, "op 40105 7"},
      {"insert playlist without a row", kCmdPlaylistInsert, nullptr, "op 40025 1"},
      {"insert playlist at row 4", kCmdPlaylistInsert, [](FakeTarget& t) { t.leftRow = 4; },
       "op 40025 4"},
      {"add files at the end", kCmdTrackAdd, nullptr, "op 40030 -1"},
      {"repeat all", kCmdModeRepeatAll, nullptr, "op 40113 3"},
      {"channel right", 40122, nullptr, "channel 2"},
      {"channel without player", 40122, [](FakeTarget& t) { t.player = false; }, ""},
      {"dismiss lyrics without a current item", kCmdLyricsDismiss, nullptr, ""},
      {"dismiss lyrics", kCmdLyricsDismiss, [](FakeTarget& t) { t.currentItem = true; },
       "dismiss; scroll; paint; paintLyrics"},
      {"reset offset", kCmdLyricsOffsetReset, nullptr, "offset0; scroll; paint; paintLyrics"},
      {"tray show", kCmdTrayShow, nullptr, "restore"},
      {"unknown", 41234, nullptr, ""},
  };
  for (const Case& c : cases) {
    FakeTarget t;
    if (c.setup) c.setup(t);
    // The row's name is printed on a mismatch, and the remaining rows still run.
    EXPECT_EQ(Route(t, c.command), c.calls) << c.name;
  }
}

TEST(MainWindowCommandsTest, OutputSwitchesAndTheirFailureTexts) {
  struct Case {
    const char* name;
    uint32_t command;
    void (*setup)(FakeTarget&);
    const char* calls;
  };
  // A successful change to shared ends in "after", whereas the reopening rows end in "refresh". A
  // failed switch puts a message box at the end instead, and native DSD refreshes before showing
  // its box.
  const Case cases[] = {
      {"shared from exclusive", kCmdOutputShared, [](FakeTarget& t) { t.exclusive = true; },
       "mode 0; shared; after"},
      {"shared fails with error", kCmdOutputShared,
       [](FakeTarget& t) {
         // Starting from exclusive makes the router call SetExclusive(false), the step that then
         // fails.
         t.exclusive = true;
         t.switchOk = false;
         t.error = u"busy";
       },
       "mode 0; shared; box msg.output_mode: busy !"},
      {"exclusive again with a DSD choice reopens", kCmdOutputExclusive,
       [](FakeTarget& t) {
         // Already exclusive with a nonzero choice: mode 0 is set and the output reopened, with no
         // second "exclusive" call.
         t.exclusive = true;
         t.choice = 1;
       },
       "mode 0; reopen; refresh"},
      {"exclusive fails without error", kCmdOutputExclusive,
       [](FakeTarget& t) { t.switchOk = false; },
       "mode 0; exclusive; box msg.audio_format: msg.exclusive_hint !"},
      {"exclusive fails with error", kCmdOutputExclusive,
       [](FakeTarget& t) {
         // With an error text the box shows msg.exclusive_fail followed by ": busy"; the row
         // above, without one, gets msg.exclusive_hint alone.
         t.switchOk = false;
         t.error = u"busy";
       },
       "mode 0; exclusive; box msg.audio_format: msg.exclusive_fail: busy !"},
      {"DoP fails", kCmdOutputDop, [](FakeTarget& t) { t.switchOk = false; },
       "mode 1; box msg.output_mode: msg.switch_fail !"},
      {"native DSD fails", kCmdOutputKs,
       [](FakeTarget& t) {
         t.switchOk = false;
         t.failureText = u"no device";
       },
       "value 0; native; refresh; audiobox msg.output_mode: no device"},
      {"native DSD already native reopens", kCmdOutputKs, [](FakeTarget& t) { t.backend = 2; },
       "value 0; reopen; refresh"},
  };
  for (const Case& c : cases) {
    FakeTarget t;
    if (c.setup) c.setup(t);
    EXPECT_EQ(Route(t, c.command), c.calls) << c.name;
  }
}

}  // namespace
