#pragma once
// The vocabulary of the settings dialog: its control ids, where each control sits on the tall
// canvas that holds every page, its text key, the page table, the items of its drop-down lists
// and the texts the lists and the shortcut list show. SettingsDialog moves values between these
// controls and AppSettings.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/RenderDevices.h"

// Control ids.
inline constexpr int32_t kSetGroupUi = 5520;
inline constexpr int32_t kSetLanguageLabel = 5515;
inline constexpr int32_t kSetLanguage = 5516;
inline constexpr int32_t kSetGroupStartup = 5521;
inline constexpr int32_t kSetRememberPosition = 5501;
inline constexpr int32_t kSetResumeOnStartup = 5502;
inline constexpr int32_t kSetRememberExclusive = 5514;
inline constexpr int32_t kSetGroupWindow = 5522;
inline constexpr int32_t kSetMinimizeToTray = 5504;
inline constexpr int32_t kSetWindowSnap = 5505;
inline constexpr int32_t kSetRegisterShortcut = 5537;
inline constexpr int32_t kSetAssociateFiles = 5539;
inline constexpr int32_t kSetGroupNetwork = 5523;
inline constexpr int32_t kSetNetworkLyrics = 5506;
inline constexpr int32_t kSetNetworkCover = 5507;
inline constexpr int32_t kSetNetworkCdMeta = 5544;
inline constexpr int32_t kSetCoverFormatLabel = 5588;
inline constexpr int32_t kSetCoverFormat = 5589;
inline constexpr int32_t kSetCoverFormatHint = 5590;
inline constexpr int32_t kSetClearCoverDds = 5591;
inline constexpr int32_t kSetClearCoverJpg = 5592;
inline constexpr int32_t kSetClearCoverAll = 5510;
inline constexpr int32_t kSetClearLyrics = 5511;
inline constexpr int32_t kSetOpenDataFolder = 5512;
inline constexpr int32_t kSetGroupAudio = 5525;
inline constexpr int32_t kSetGapless = 5562;
inline constexpr int32_t kSetCrossfade = 5536;
inline constexpr int32_t kSetSeekCrossfadeLabel = 5542;
inline constexpr int32_t kSetSeekCrossfade = 5543;
inline constexpr int32_t kSetReplayGain = 5563;
inline constexpr int32_t kSetReplayGainModeLabel = 5568;
inline constexpr int32_t kSetReplayGainMode = 5569;
inline constexpr int32_t kSetReplayGainHint = 5570;
inline constexpr int32_t kSetGroupDsd = 5575;
inline constexpr int32_t kSetDsdModeHint = 5576;
inline constexpr int32_t kSetDsdModePcm = 5577;
inline constexpr int32_t kSetDsdModeDop = 5578;
inline constexpr int32_t kSetDsdModeNative = 5579;
inline constexpr int32_t kSetDsdPcmRateLabel = 5526;
inline constexpr int32_t kSetDsdPcmRate = 5527;
inline constexpr int32_t kSetNativeSettleLabel = 5571;
inline constexpr int32_t kSetNativeSettle = 5572;
inline constexpr int32_t kSetPcmSettleLabel = 5573;
inline constexpr int32_t kSetPcmSettle = 5574;
inline constexpr int32_t kSetGroupSkin = 5583;
inline constexpr int32_t kSetDockSideLabel = 5584;
inline constexpr int32_t kSetDockSide = 5585;
inline constexpr int32_t kSetCoverSizeLabel = 5586;
inline constexpr int32_t kSetCoverSize = 5587;
// The skin font schemes, on the skin page: the scheme list and new, rename, delete.
inline constexpr int32_t kSetGroupSkinFont = 5545;
inline constexpr int32_t kSetFontSchemesLabel = 5546;
inline constexpr int32_t kSetFontSchemes = 5547;
inline constexpr int32_t kSetFontSchemeNew = 5548;
inline constexpr int32_t kSetFontSchemeRename = 5549;
inline constexpr int32_t kSetFontSchemeDelete = 5550;
inline constexpr int32_t kSetGroupShortcuts = 5580;
inline constexpr int32_t kSetShortcutsHint = 5581;
inline constexpr int32_t kSetShortcutText = 5582;
// The library's folders, on a page of their own.
inline constexpr int32_t kSetGroupLibrary = 5530;
inline constexpr int32_t kSetLibraryFolders = 5531;
inline constexpr int32_t kSetLibraryAdd = 5532;
inline constexpr int32_t kSetLibraryRemove = 5533;
inline constexpr int32_t kSetLibraryRescan = 5534;
inline constexpr int32_t kSetLibraryStatus = 5535;
// The status line of the library's folders is refreshed by this timer of the dialog.
inline constexpr uint64_t kSetLibraryStatusTimer = 5901;
inline constexpr uint32_t kSetLibraryStatusMs = 500;
// The footer, on no page.
inline constexpr int32_t kSetClearSession = 5513;
inline constexpr int32_t kSetAbout = 5541;
inline constexpr int32_t kSetPackLogs = 5565;
// The page list and the scroll host.
inline constexpr int32_t kSetScrollHost = 5528;
inline constexpr int32_t kSetPageList = 5540;

inline constexpr int32_t kSettingsPageCount = 5;
inline constexpr int kSettingsLibraryPage = 4;

enum class SettingsControlKind {
  Group,
  Label,
  WrappedLabel,
  Check,
  Radio,
  Button,
  List,
  Text,
  ListBox
};

// One control as the tall canvas places it: dialog units in content coordinates.
struct SettingsControlSpec {
  int32_t id;
  SettingsControlKind kind;
  int32_t x, y, w, h;
  const char16_t* caption;  // the built-in caption before the texts are applied
  const char* key;          // its text key; null for lists and the shortcut text
};
const std::vector<SettingsControlSpec>& SettingsControlSpecs();

struct SettingsPageSpec {
  const char* titleKey;
  int32_t firstGroup;
  std::vector<int32_t> ids;  // in layout order
};
const std::array<SettingsPageSpec, kSettingsPageCount>& SettingsPageTable();

// A drop-down row: its text key (or fixed text) and the stored value.
struct SettingsListItem {
  const char* key;
  int32_t value;
};
const std::vector<SettingsListItem>& CoverFormatItems();     // 5589
const std::vector<SettingsListItem>& DockSideItems();        // 5585
const std::vector<SettingsListItem>& ListCoverSizeItems();   // 5587
const std::vector<SettingsListItem>& ReplayGainModeItems();  // 5569
const std::vector<int32_t>& SeekCrossfadeValues();           // 5543
const std::vector<int32_t>& DsdNativeSettleValues();         // 5572
const std::vector<int32_t>& DsdPcmSettleValues();            // 5574

// "0.3 s" for 300 (the seek cross-fade list).
std::u16string SeekCrossfadeText(int32_t ms);
// "0 s", "0.5 s", "0.15 s", "1.0 s" (the DSD native settle list).
std::u16string DsdNativeSettleText(int32_t ms);
// "0.1 s" ... "2.0 s" (the DSD-to-PCM settle list).
std::u16string DsdPcmSettleText(int32_t ms);
// "48 kHz", "44.1 kHz", "11.025 kHz".
std::u16string SampleRateText(int32_t rate);

// The selection rules of the lists when loading.
int32_t SeekCrossfadeSelection(int32_t ms);  // 200, 300, 400 or 500
int32_t DsdNativeSettleSelection(int32_t ms);
int32_t DsdPcmSettleSelection(int32_t ms);  // nearest 100 (halves up) within 100..2000

// The rates the DSD-to-PCM list offers: while playback runs the standard rates, otherwise the
// device's exclusive rates (its shared ones when it has none, the standard ones when neither);
// ascending, each once. probe is called only when no playback runs.
std::vector<int32_t> OfferedPcmRates(bool playbackActive,
                                     const std::function<AudioDeviceCaps()>& probe);
// A rate the list can store: 0, or 8000 to 1536000 Hz; anything else is 0.
int32_t StorablePcmRate(int32_t rate);

// What the status line of the library's folders is made from (MediaLibrary's progress and state).
struct LibraryStatusFacts {
  bool scanShown = false;  // a library task runs, or its time to show a scan has not passed
  uint64_t done = 0;       // files found while walking (total 0), else tags read
  uint64_t total = 0;      // tags to read; 0 while the folders are walked
  int64_t tracks = 0;
  bool hasFolders = false;
  bool watchFailed = false;
  // What the last scan set aside, by reason: the locale key of the reason's line
  // (SkipReasonCountKey) and its count.
  std::vector<std::pair<const char*, uint64_t>> skipped;
  std::u16string scanFailure;  // why the last scan could not be saved; empty when it was
  std::u16string readOnly;     // why the library is read as it is; empty when it can be written
};
// The line the dialog shows: the scan's counters while one shows, else the library's state, each
// with the track count, followed by what the last scan set aside and why.
std::u16string LibraryStatusText(const LibraryStatusFacts& facts,
                                 const std::function<std::u16string(const char*)>& lookup);

// The text of the shortcut list: three sections (11, 10 and 3 shortcuts), each a heading and one
// "key<TAB>label" line per shortcut, lines ending in CR LF, an empty line after the first two.
std::u16string BuildShortcutText(const std::function<std::u16string(const char*)>& lookup);
// A key combination ("Ctrl+Left / Ctrl+Right") with its key names in the interface language.
std::u16string LocalizeKeyNames(std::u16string_view keys,
                                const std::function<std::u16string(const char*)>& lookup);
