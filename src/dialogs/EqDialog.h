#pragma once
// The equalizer dialog: the plain control panel of the Player's equalizer and crossfeed for
// skins without an equalizer window of their own. It edits them live: on/off, preamp and ten
// bands (sliders from +12 dB at the top to -12 dB, 0.1 dB a step), the 21 presets, reset,
// crossfeed and its level, automatic headroom, the limiter and two A/B snapshots; a status line
// shows the equalizer's meters every 250 ms. Changes are saved to the session: a slider drag at
// most every 250 ms and always at its end. One dialog at a time; UI thread.

#include <memory>
#include <string>
#include <string_view>

#include "dialogs/DialogWindow.h"

class Crossfeed;
class Equalizer;
class ScriptedDialog;

// What the dialog edits and how it saves.
class EqDialogHost {
 public:
  virtual ~EqDialogHost() = default;
  virtual Equalizer& Eq() = 0;
  virtual Crossfeed& CrossfeedStage() = 0;
  virtual void SaveSession() = 0;
};

inline constexpr int32_t kEqSliderMax = 240;
inline constexpr int32_t kEqPreampSliderId = 5710;
inline constexpr int32_t kEqFirstBandSliderId = 5711;
inline constexpr int32_t kEqValueLabelOffset = 40;
inline constexpr uint32_t kEqStatusMs = 250;
inline constexpr uint32_t kEqDragSaveMs = 250;

// The slider scale: position 0 is +12 dB, 240 is -12 dB; a gain that is not a number shows 0 dB.
int32_t EqGainToPosition(double dB);
double EqPositionToGain(int32_t position);
// The value label of a gain ("%+.1f").
std::u16string EqGainText(double dB);
// The status line from a locale's format. Only "%%" and exactly three floating conversions
// (flags, width and precision allowed) are accepted; any other format gives the built-in English
// line, and the first such format is logged once.
std::u16string FormatEqStatus(std::u16string_view format, double headroomDb, double reductionDb,
                              double peakDbfs);
// The peak in dBFS: 20 log10(peak), -180 without signal.
double EqPeakDbfs(float linearPeak);

class EqDialog final : public DialogWindow {
 public:
  explicit EqDialog(EqDialogHost& host);
  ~EqDialog() override;

  // The open dialog (null while none is open).
  static EqDialog* Instance();
  // Every control from the equalizer and the crossfeed.
  void SyncFromEqualizer();
  void UpdateStatus();
  // A UI-language change: texts, the lists, then sync and theme.
  void ApplyTexts();
  void FillPresetCombo();
  void FillCrossfeedLevelCombo();

 protected:
  void OnInit() override;
  void OnCommand(int32_t id, DialogNotify code) override;
  void OnTimer(uint64_t id) override;
  void OnEnter() override {}  // Enter does nothing here
  void OnDestroy() override;

 private:
  void Save();
  void SliderMoved(int32_t id, bool ended);
  void SetSliderGain(int32_t id, double dB);
  void UpdateLevelEnable();

  EqDialogHost& host_;
  bool updating_ = false;
  int64_t lastDragSaveMs_ = -1;  // the last save of a slider move; -1 when none moves
};

// Shows the dialog modally over owner (the application's windows disabled); a second call while it
// is open brings it to the front, syncs it and applies the theme without force. Returns 2.
int ShowEqDialog(zwin::WindowHandle owner, EqDialogHost& host);
// The open dialog's window, 0 when none.
zwin::WindowHandle EqDialogWindowHandle();
// The open dialog follows a change made elsewhere.
void SyncEqDialog();

std::unique_ptr<ScriptedDialog> MakeEqDialogScript();
