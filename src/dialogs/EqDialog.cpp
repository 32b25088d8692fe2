/*
 * Runs the equalizer dialog and keeps its controls in step with the equalizer and crossfeed stage
 * that its host supplies. OnInit builds the controls, fills the two lists, reads the engine state
 * into them and starts the status timer. A change by the user goes from OnCommand to an engine
 * setter, then to the host's session save, and comes back through SyncFromEqualizer, so the
 * controls show what the engine holds. While code sets the controls, updating_ is raised. One
 * UI-thread pointer lets the free functions reach the open dialog, and a scripted host at the end
 * runs the same dialog on an equalizer of its own.
 */
#include "dialogs/EqDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dialogs/DialogScript.h"
#include "engine/Crossfeed.h"
#include "engine/EqPresets.h"
#include "engine/Equalizer.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "media/SessionStore.h"
#include "lib/text/Utf.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int32_t kEnableId = 5700;
constexpr int32_t kPresetLabelId = 5701;
constexpr int32_t kPresetId = 5702;
constexpr int32_t kResetId = 5703;
constexpr int32_t kCloseId = 5704;
constexpr int32_t kPreampLabelId = 5730;
constexpr int32_t kFirstBandLabelId = 5731;
constexpr int32_t kLastSliderId = 5720;
constexpr int32_t kCrossfeedId = 5770;
constexpr int32_t kLevelLabelId = 5771;
constexpr int32_t kLevelId = 5772;
constexpr int32_t kAutoHeadroomId = 5773;
constexpr int32_t kLimiterId = 5774;
constexpr int32_t kStatusId = 5775;
constexpr int32_t kSaveAId = 5776;
constexpr int32_t kApplyAId = 5777;
constexpr int32_t kSaveBId = 5778;
constexpr int32_t kApplyBId = 5779;
constexpr uint64_t kStatusTimer = 1;
// A slider step is a tenth of a dB, so 40 steps put a tick every 4 dB and a page of 10 steps moves
// the gain by 1 dB.
constexpr int32_t kTickEvery = 40;
constexpr int32_t kPageSize = 10;
constexpr double kGainMax = 12.0;
constexpr double kStepsPerDb = 10.0;
constexpr double kSilentPeak = 1e-9;
constexpr double kSilenceDbfs = -180.0;
constexpr size_t kStatusMaxChars = 160;
constexpr size_t kPresetCount = 21;
constexpr int32_t kComboHeightDu = 14;
// The argument order is fixed as headroom, limiter reduction, peak; a translated format has to
// keep that order, since only the number and kind of conversions are checked.
constexpr char kBuiltInStatus[] = "Headroom %.1f dB  Limiter %.1f dB  Peak %.1f dBFS";
constexpr const char16_t* kBandTexts[kEqBandCount] = {u"31", u"62", u"125", u"250", u"500",
                                                      u"1k", u"2k", u"4k",  u"8k",  u"16k"};
// The index into this array is also the preset index passed to ApplyPreset, so the order has to
// match EqPresetTable().
constexpr const char* kPresetKeys[kPresetCount] = {
    "eq.preset.flat",      "eq.preset.classical",   "eq.preset.club",        "eq.preset.dance",
    "eq.preset.full_bass", "eq.preset.bass_treble", "eq.preset.full_treble", "eq.preset.headphones",
    "eq.preset.hall",      "eq.preset.live",        "eq.preset.party",       "eq.preset.pop",
    "eq.preset.reggae",    "eq.preset.rock",        "eq.preset.soft",        "eq.preset.soft_rock",
    "eq.preset.ska",       "eq.preset.electronic",  "eq.preset.jazz",        "eq.preset.vocal",
    "eq.preset.bass_boost"};
// FillCrossfeedLevelCombo indexes this with each level from 0 to Crossfeed::kMaxLevel, so a higher
// maximum needs another key here.
constexpr const char* kLevelKeys[] = {"dlg.eq.crossfeed_weak", "dlg.eq.crossfeed_medium",
                                      "dlg.eq.crossfeed_strong"};

// Set in OnInit and cleared in OnDestroy or the destructor, so a dialog that was constructed but
// not yet run is not found through it.
EqDialog* g_instance = nullptr;  // UI thread

int64_t NowMs() {
  const zwin::WindowSystem* system = zwin::WindowSystem::Current();
  // Without a window system the time stays 0; a drag then saves on its first move and at its end,
  // as no interval ever passes.
  return system ? system->Clock().NowMs() : 0;
}

// True when the format holds "%%" and exactly three floating conversions, nothing else.
bool IsSafeStatusFormat(std::string_view f) {
  // The digit loops read one digit past this limit so that the check after them can refuse it:
  // "%99.1f" passes, "%100.1f" does not.
  constexpr int kMaxDigits = 2;
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    // A lone "%" at the end of the text has no conversion to read.
    if (++i >= f.size()) return false;
    if (f[i] == '%') continue;
    while (i < f.size() &&
           (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0'))
      ++i;
    int digits = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9' && digits <= kMaxDigits) ++i, ++digits;
    if (digits > kMaxDigits) return false;
    if (i < f.size() && f[i] == '.') {
      ++i;
      digits = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9' && digits <= kMaxDigits) ++i, ++digits;
      if (digits > kMaxDigits) return false;
    }
    if (i < f.size() && f[i] == 'l') ++i;  // no effect on a double
    if (i >= f.size()) return false;
    // The arguments are three doubles, so a conversion of another type, such as "%d" or "%s", or a
    // "*" width would make snprintf read arguments that were not passed.
    switch (f[i]) {
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        ++conversions;
        break;
      default:
        return false;
    }
  }
  return conversions == 3;
}

}  // namespace

// The scale is inverted, with the highest gain at position 0: +12 dB gives 0, 0 dB gives 120 and
// -12 dB gives 240. Adding 0.5 before truncation rounds to the nearest step, which works because
// the clamped value is not negative.
int32_t EqGainToPosition(double dB) {
  // NaN would pass through both comparisons below unchanged, and converting it to an integer is
  // undefined.
  if (std::isnan(dB)) dB = 0.0;
  const double g = std::min(std::max(dB, -kGainMax), kGainMax);
  return static_cast<int32_t>(std::trunc((kGainMax - g) * kStepsPerDb + 0.5));
}

// Inverse of EqGainToPosition for whole steps: position 90 gives 12 - 90 / 10 = 3 dB. A position
// outside the range counts as the nearest end.
double EqPositionToGain(int32_t position) {
  return kGainMax - std::clamp(position, 0, kEqSliderMax) / kStepsPerDb;
}

// The sign is printed for gains above zero too, so 3 dB reads "+3.0" and zero reads "+0.0".
std::u16string EqGainText(double dB) {
  char text[16];
  std::snprintf(text, sizeof text, "%+.1f", dB);
  return Utf8ToWide(text);
}

// A peak of 1.0 gives 0 dBFS and 0.5 gives about -6.0. The floor avoids the logarithm of zero and
// joins the curve without a jump, as 20 * log10(1e-9) is -180.
double EqPeakDbfs(float linearPeak) {
  return linearPeak > kSilentPeak ? 20.0 * std::log10(static_cast<double>(linearPeak))
                                  : kSilenceDbfs;
}

// The format comes from the translations and is handed to snprintf as it is, so it is checked
// first and replaced by the built-in one when it does not fit the three doubles.
std::u16string FormatEqStatus(std::u16string_view format, double headroomDb, double reductionDb,
                              double peakDbfs) {
  std::string f = WideToUtf8(std::u16string(format));
  if (!IsSafeStatusFormat(f)) {
    // The status timer calls this again and again, so a refused format is logged only once per
    // process.
    static bool logged = false;
    if (!logged) {
      logged = true;
      RuntimeLog::Instance().Printf(
          "EqDialog: status format \"%s\" refused, using the built-in one", f.c_str());
    }
    f = kBuiltInStatus;
  }
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, f.c_str(), headroomDb, reductionDb, peakDbfs);
  std::u16string out = Utf8ToWide(buffer);
  if (out.size() > kStatusMaxChars) {
    size_t n = kStatusMaxChars;
    // When the last unit kept is a high surrogate, its partner lies beyond the cut; dropping it
    // too leaves 159 units instead of half a character.
    if (out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;
    out.resize(n);
  }
  return out;
}

EqDialog::EqDialog(EqDialogHost& host)
    : DialogWindow("eq", Localize("dlg.eq.title"), DuX(420), DuY(288), DialogStyleKind::Equalizer),
      host_(host) {}

EqDialog::~EqDialog() {
  // Covers a dialog destroyed without OnDestroy; the comparison keeps it from clearing a pointer
  // to another instance.
  if (g_instance == this) g_instance = nullptr;
}

EqDialog* EqDialog::Instance() { return g_instance; }

// The controls have to exist before the calls at the end, which find them by id. The texts given
// here are placeholders: ApplyTexts, SyncFromEqualizer and UpdateStatus replace them before the
// dialog shows.
void EqDialog::OnInit() {
  g_instance = this;
  using Label = DialogLabel;
  Add(std::make_unique<DialogCheck>(kEnableId, Du(10, 8, 90, 12), u"启用均衡器"));
  Add(std::make_unique<Label>(kPresetLabelId, Du(110, 10, 28, 10), u"预设"));
  Add(std::make_unique<DialogDropDown>(kPresetId, Du(140, 8, 160, kComboHeightDu)));
  Add(std::make_unique<DialogButton>(kResetId, Du(310, 7, 46, 14), u"重置"));
  Add(std::make_unique<DialogButton>(kCloseId, Du(364, 7, 46, 14), u"关闭"));
  Add(std::make_unique<Label>(kPreampLabelId, Du(14, 30, 28, 10), u"Pre", Label::Align::Center));
  for (int32_t n = 0; n < kEqBandCount; ++n) {
    Add(std::make_unique<Label>(kFirstBandLabelId + n, Du(50 + 36 * n, 30, 28, 10), kBandTexts[n],
                                Label::Align::Center));
  }
  for (int32_t id = kEqPreampSliderId; id <= kLastSliderId; ++id) {
    // Columns are 36 units apart, the preamp at 12 and the bands from 48: the band at index 2
    // stands at 48 + 72 = 120, the same x as the value label with k = 3 below.
    const int32_t x = id == kEqPreampSliderId ? 12 : 48 + 36 * (id - kEqFirstBandSliderId);
    auto* slider = Add(std::make_unique<DialogSlider>(id, Du(x, 42, 30, 150), true));
    slider->SetRange(0, kEqSliderMax);
    slider->SetTickFrequency(kTickEvery);
    slider->SetPageSize(kPageSize);
  }
  for (int32_t k = 0; k <= kLastSliderId - kEqPreampSliderId; ++k) {
    // A value label's id is its slider's id plus kEqValueLabelOffset; SetSliderGain and
    // SliderMoved find the label by that sum.
    Add(std::make_unique<Label>(kEqPreampSliderId + kEqValueLabelOffset + k,
                                Du(12 + 36 * k, 196, 30, 10), u"0.0", Label::Align::Center));
  }
  Add(std::make_unique<DialogCheck>(kCrossfeedId, Du(10, 216, 150, 12), u"交叉馈送（模拟音箱）"));
  Add(std::make_unique<Label>(kLevelLabelId, Du(168, 218, 28, 10), u"强度"));
  Add(std::make_unique<DialogDropDown>(kLevelId, Du(200, 216, 90, kComboHeightDu)));
  Add(std::make_unique<DialogCheck>(kAutoHeadroomId, Du(10, 236, 105, 12), u"自动余量"));
  Add(std::make_unique<DialogCheck>(kLimiterId, Du(125, 236, 90, 12), u"透明限幅"));
  Add(std::make_unique<Label>(kStatusId, Du(220, 237, 190, 10),
                              u"余量 0.0 dB  限幅 0.0 dB  峰值 -∞ dBFS"));
  Add(std::make_unique<DialogButton>(kSaveAId, Du(10, 258, 60, 16), u"保存 A"));
  Add(std::make_unique<DialogButton>(kApplyAId, Du(78, 258, 60, 16), u"应用 A"));
  Add(std::make_unique<DialogButton>(kSaveBId, Du(148, 258, 60, 16), u"保存 B"));
  Add(std::make_unique<DialogButton>(kApplyBId, Du(216, 258, 60, 16), u"应用 B"));
  ApplyTexts();
  FillPresetCombo();
  FillCrossfeedLevelCombo();
  SyncFromEqualizer();
  SetTimer(kStatusTimer, kEqStatusMs);
}

// Leaves out the status line, which UpdateStatus writes, and the list entries, which the two Fill
// methods translate.
void EqDialog::ApplyTexts() {
  struct Text {
    int32_t id;
    const char* key;
  };
  static const Text kTexts[] = {{kEnableId, "dlg.eq.enable"},
                                {kPresetLabelId, "dlg.eq.preset"},
                                {kResetId, "dlg.eq.reset"},
                                {kCloseId, "dlg.eq.close"},
                                {kPreampLabelId, "dlg.eq.preamp"},
                                {kCrossfeedId, "dlg.eq.crossfeed"},
                                {kLevelLabelId, "dlg.eq.crossfeed_level"},
                                {kAutoHeadroomId, "dlg.eq.auto_headroom"},
                                {kLimiterId, "dlg.eq.limiter"},
                                {kSaveAId, "dlg.eq.snapshot_save_a"},
                                {kApplyAId, "dlg.eq.snapshot_apply_a"},
                                {kSaveBId, "dlg.eq.snapshot_save_b"},
                                {kApplyBId, "dlg.eq.snapshot_apply_b"}};
  SetCaption(Localize("dlg.eq.title"));
  for (const Text& t : kTexts) SetControlText(t.id, Localize(t.key));
  for (int32_t n = 0; n < kEqBandCount; ++n) SetControlText(kFirstBandLabelId + n, kBandTexts[n]);
}

void EqDialog::FillPresetCombo() {
  auto* combo = FindAs<DialogDropDown>(kPresetId);
  if (!combo) return;
  updating_ = true;
  combo->Clear();
  // Keeps the loop inside kPresetKeys should the engine's table be longer, and inside the table
  // should it be shorter.
  const size_t n = std::min(EqPresetTable().size(), kPresetCount);
  const int32_t current = host_.Eq().PresetIndex();
  for (size_t i = 0; i < n; ++i) combo->Add(Localize(kPresetKeys[i]), static_cast<int64_t>(i));
  // Selects by the stored preset index rather than by row, as the data of each entry is its index.
  combo->Select(combo->FindData(current));
  updating_ = false;
  Repaint();
}

void EqDialog::FillCrossfeedLevelCombo() {
  auto* combo = FindAs<DialogDropDown>(kLevelId);
  if (!combo) return;
  updating_ = true;
  combo->Clear();
  for (int64_t level = 0; level <= Crossfeed::kMaxLevel; ++level)
    combo->Add(Localize(kLevelKeys[level]), level);
  const int32_t item = combo->FindData(host_.CrossfeedStage().Level());
  // A level with no entry of its own falls back to the first one.
  combo->Select(item >= 0 ? item : 0);
  updating_ = false;
  Repaint();
}

// The slider stops at its ends but the label shows the gain itself: 15 dB puts the slider at the
// top and reads "+15.0". NaN shows as zero in both.
void EqDialog::SetSliderGain(int32_t id, double dB) {
  if (auto* slider = FindAs<DialogSlider>(id)) slider->SetPosition(EqGainToPosition(dB));
  SetControlText(id + kEqValueLabelOffset, EqGainText(std::isnan(dB) ? 0.0 : dB));
}

// Copies the whole engine state into the controls. It does nothing without a window, so callers
// need not check for one.
void EqDialog::SyncFromEqualizer() {
  if (!Window()) return;
  // While this is set, OnCommand ignores notifications from the sliders and the crossfeed level,
  // so setting them here does not write rounded or clamped values back to the engine.
  updating_ = true;
  Equalizer& eq = host_.Eq();
  Crossfeed& cf = host_.CrossfeedStage();
  SetCheckState(kEnableId, eq.IsEnabled() ? 1 : 0);
  SetCheckState(kCrossfeedId, cf.IsEnabled() ? 1 : 0);
  SetCheckState(kAutoHeadroomId, eq.AutoHeadroom() ? 1 : 0);
  SetCheckState(kLimiterId, eq.Limiter() ? 1 : 0);
  const EqState state = eq.GetState();
  SetSliderGain(kEqPreampSliderId, state.preamp);
  for (int32_t n = 0; n < kEqBandCount; ++n)
    SetSliderGain(kEqFirstBandSliderId + n, state.bands[n]);
  if (auto* preset = FindAs<DialogDropDown>(kPresetId))
    preset->Select(preset->FindData(state.presetIndex));
  if (auto* level = FindAs<DialogDropDown>(kLevelId)) {
    const int32_t item = level->FindData(cf.Level());
    level->Select(item >= 0 ? item : 0);
  }
  updating_ = false;
  // Has to follow the setting of the crossfeed box, whose check state it reads.
  UpdateLevelEnable();
  // A snapshot can be applied only once it has been saved, so its button follows the valid flag.
  EnableControl(kApplyAId, state.snapshots[0].valid);
  EnableControl(kApplyBId, state.snapshots[1].valid);
  UpdateStatus();
}

void EqDialog::UpdateLevelEnable() { EnableControl(kLevelId, CheckState(kCrossfeedId) == 1); }

void EqDialog::UpdateStatus() {
  const EqStatus s = host_.Eq().Status();
  SetControlText(kStatusId, FormatEqStatus(Localize("dlg.eq.status_format"), s.headroomDb,
                                           s.reductionDb, EqPeakDbfs(s.outputPeak)));
}

void EqDialog::Save() { host_.SaveSession(); }

// Each move sets the gain and its label; the end of a drag sets no gain, as the moves before it
// did, and only saves and syncs.
void EqDialog::SliderMoved(int32_t id, bool ended) {
  auto* slider = FindAs<DialogSlider>(id);
  if (!slider) return;
  const double gain = EqPositionToGain(slider->Position());
  if (!ended) {
    if (id == kEqPreampSliderId) {
      host_.Eq().SetPreamp(static_cast<float>(gain));
    } else {
      host_.Eq().SetBandGain(id - kEqFirstBandSliderId, static_cast<float>(gain));
    }
    SetControlText(id + kEqValueLabelOffset, EqGainText(gain));
  }
  // The session is written at most every 250 ms while a slider moves, and always when it stops.
  const int64_t now = NowMs();
  if (ended) {
    Save();
    // -1 means no save in the current drag, so the first move of the next one saves at once.
    lastDragSaveMs_ = -1;
  } else if (lastDragSaveMs_ < 0 || now - lastDragSaveMs_ >= kEqDragSaveMs) {
    Save();
    lastDragSaveMs_ = now;
  }
  if (Window()) SyncFromEqualizer();
}

// A case that leaves by break has changed the engine and goes on to the save and sync at the end;
// one that returns skips both.
void EqDialog::OnCommand(int32_t id, DialogNotify code) {
  if (id >= kEqPreampSliderId && id <= kLastSliderId) {
    if (!updating_ && (code == DialogNotify::Scroll || code == DialogNotify::ScrollEnd))
      SliderMoved(id, code == DialogNotify::ScrollEnd);
    return;
  }
  // The lists also notify when they open and close; only a new selection may reach the engine.
  if ((id == kPresetId || id == kLevelId) && code != DialogNotify::SelChange) return;
  if (code == DialogNotify::DropDown || code == DialogNotify::CloseUp) return;
  Equalizer& eq = host_.Eq();
  const auto checked = [this](int32_t c) { return CheckState(c) == 1; };
  switch (id) {
    case kCloseId:
      // Nothing is saved here, since each change was saved when it was made.
      End(kDialogCancel);
      return;
    case kEnableId:
      eq.SetEnabled(checked(kEnableId));
      break;
    case kPresetId: {
      const auto* combo = FindAs<DialogDropDown>(kPresetId);
      if (!combo || combo->Selected() < 0) return;
      eq.ApplyPreset(static_cast<int32_t>(combo->At(static_cast<size_t>(combo->Selected())).data));
      break;
    }
    case kResetId:
      eq.ResetToFlat();
      break;
    case kCrossfeedId:
      host_.CrossfeedStage().SetEnabled(checked(kCrossfeedId));
      UpdateLevelEnable();
      break;
    case kLevelId: {
      const auto* combo = FindAs<DialogDropDown>(kLevelId);
      if (updating_ || !combo || combo->Selected() < 0) return;
      // Clamped while still 64 bits wide, so the narrowing cannot change the value.
      host_.CrossfeedStage().SetLevel(static_cast<int32_t>(std::clamp<int64_t>(
          combo->At(static_cast<size_t>(combo->Selected())).data, 0, Crossfeed::kMaxLevel)));
      break;
    }
    case kAutoHeadroomId:
      eq.SetAutoHeadroom(checked(kAutoHeadroomId));
      break;
    case kLimiterId:
      eq.SetLimiter(checked(kLimiterId));
      break;
    case kSaveAId:
    case kSaveBId:
      // The sync after the switch then enables the matching Apply button.
      eq.SaveSnapshot(id == kSaveAId ? 0 : 1);
      break;
    case kApplyAId:
    case kApplyBId:
      // With no snapshot applied there is no change to save or show.
      if (!eq.ApplySnapshot(id == kApplyAId ? 0 : 1)) return;
      break;
    default:
      return;
  }
  Save();
  SyncFromEqualizer();
}

void EqDialog::OnTimer(uint64_t id) {
  if (id == kStatusTimer) UpdateStatus();
}

// Clears the pointer before the window goes, so SyncEqDialog and ShowEqDialog no longer find this
// dialog.
void EqDialog::OnDestroy() {
  KillTimer(kStatusTimer);
  if (g_instance == this) g_instance = nullptr;
}

// Keeps to one dialog at a time. A first call blocks until the dialog ends; a call while it is
// open brings it forward, refreshes its values and theme, and returns kDialogCancel at once
// without waiting for it.
int ShowEqDialog(zwin::WindowHandle owner, EqDialogHost& host) {
  if (EqDialog* open = EqDialog::Instance()) {
    zwin::WindowSystem* system = zwin::WindowSystem::Current();
    if (system && open->Window()) {
      system->Show(open->Window(), zwin::ShowCommand::Show);
      system->SetFocus(open->Window());
    }
    open->SyncFromEqualizer();
    open->ApplyTheme(false);
    return kDialogCancel;
  }
  EqDialog dialog(host);
  return dialog.RunModal(owner);
}

zwin::WindowHandle EqDialogWindowHandle() {
  return EqDialog::Instance() ? EqDialog::Instance()->Window() : 0;
}

// For changes made to the equalizer outside the dialog; does nothing when none is open.
void SyncEqDialog() {
  if (EqDialog* open = EqDialog::Instance()) open->SyncFromEqualizer();
}

namespace {

// The dialog on an equalizer of its own, loaded from and saved to the session file.
class EqScript final : public ScriptedDialog, public EqDialogHost {
 public:
  // The state is loaded here, before the dialog runs, because OnInit reads it from eq_ and
  // crossfeed_. When the load fails, both keep the state they were constructed with.
  EqScript() : dialog_(*this) {
    SessionState s;
    if (store_.Load(s)) {
      // Bands missing from a shorter stored list stay at 0 dB.
      float bands[kEqBandCount] = {};
      for (int i = 0; i < kEqBandCount && static_cast<size_t>(i) < s.eqBands.size(); ++i)
        bands[i] = s.eqBands[static_cast<size_t>(i)];
      eq_.SetState(s.eqEnabled, s.eqPreamp, bands, s.eqPreset);
      EqSnapshot snapshots[2];
      for (size_t k = 0; k < 2 && k < s.eqSnapshotValid.size(); ++k) {
        snapshots[k].valid = s.eqSnapshotValid[k];
        snapshots[k].preamp = s.eqSnapshotPreamp[k];
        for (int i = 0; i < kEqBandCount; ++i) snapshots[k].bands[i] = s.eqSnapshotBands[k][i];
      }
      eq_.SetSnapshots(snapshots);
      eq_.SetAutoHeadroom(s.eqAutoHeadroom);
      eq_.SetLimiter(s.eqLimiter);
      crossfeed_.Restore(s.crossfeedEnabled, s.crossfeedStrength);
    }
  }
  DialogWindow& Dialog() override { return dialog_; }
  Equalizer& Eq() override { return eq_; }
  Crossfeed& CrossfeedStage() override { return crossfeed_; }
  void SaveSession() override {
    SessionState s;
    // Loads the stored session first because Save writes the whole record; the fields not set
    // below keep their stored values.
    store_.Load(s);
    const EqState e = eq_.GetState();
    s.eqEnabled = e.enabled;
    s.eqPreamp = e.preamp;
    for (int i = 0; i < kEqBandCount; ++i) s.eqBands[static_cast<size_t>(i)] = e.bands[i];
    s.eqPreset = e.presetIndex;
    s.eqAutoHeadroom = eq_.AutoHeadroom();
    s.eqLimiter = eq_.Limiter();
    for (size_t k = 0; k < 2; ++k) {
      s.eqSnapshotValid[k] = e.snapshots[k].valid;
      s.eqSnapshotPreamp[k] = e.snapshots[k].preamp;
      for (int i = 0; i < kEqBandCount; ++i)
        s.eqSnapshotBands[k][static_cast<size_t>(i)] = e.snapshots[k].bands[i];
    }
    s.crossfeedEnabled = crossfeed_.IsEnabled();
    s.crossfeedStrength = crossfeed_.Level();
    store_.Save(s);
    ++saves_;
  }

 private:
  SessionStore store_;
  Equalizer eq_;
  Crossfeed crossfeed_;
  // Declared last so that it is destroyed first, while the equalizer, crossfeed stage and store it
  // reaches through the host still exist.
  EqDialog dialog_;
  int saves_ = 0;
};

}  // namespace

std::unique_ptr<ScriptedDialog> MakeEqDialogScript() { return std::make_unique<EqScript>(); }
