/*
 * Holds the fixed content of the settings dialog and the texts computed for it: where each control
 * sits, which page it belongs to, the rows of the drop-downs, the library status line and the
 * shortcut list. The tables are function statics, built on the first call and handed out by
 * reference, and they store text keys next to the built-in captions. Functions that need words in
 * the shown language take a lookup from the caller, so a language preview can supply its own
 * table. For the timing lists, a stored number first goes through the matching selection function
 * to become a value of the list, and the text function then writes each value for display.
 */
#include "dialogs/SettingsPages.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "lib/text/Utf.h"
#include "library/AudioCollection.h"

namespace {

using K = SettingsControlKind;

// Bounds of a rate that may be stored, both ends included; 0 lies outside them and is let through
// separately by StorablePcmRate.
constexpr int32_t kMinPcmRate = 8000;
constexpr int32_t kMaxPcmRate = 1536000;
// First value, last value and step of the DSD to PCM wait list: 100, 200 and so on up to 2000,
// which makes 20 rows.
constexpr int32_t kPcmSettleMin = 100;
constexpr int32_t kPcmSettleMax = 2000;
constexpr int32_t kPcmSettleStep = 100;
constexpr int32_t kOneSecond = 1000;
constexpr int32_t kKilo = 1000;
constexpr int32_t kHecto = 100;
// The fallback selections must themselves be values of their lists, or the selection functions
// would return a value that has no row.
constexpr int32_t kDefaultSeekCrossfade = 300;
constexpr int32_t kDefaultNativeSettle = 1000;
constexpr char16_t kNewLine[] = u"\r\n";
constexpr char16_t kStatusJoin[] = u" · ";
constexpr uint64_t kKilobyte = 1024;

std::u16string U(const std::string& s) { return Utf8ToWide(s); }

}  // namespace

// Every page on one tall canvas, group by group; the dialog compacts each page's groups when it
// shows the page.
const std::vector<SettingsControlSpec>& SettingsControlSpecs() {
  // Each row gives id, kind, left, top, width, height, built-in caption and text key; a null key
  // marks a control without a fixed caption. Groups must not overlap: the first ends at 0 + 36 =
  // 36 and the next starts at 40. A control belongs inside the vertical span of its group, so
  // making a group taller means moving everything below it. The two groups of page 2 lie apart, at
  // 550 and 1120, so position on the canvas does not tell the page; SettingsPageTable does.
  static const std::vector<SettingsControlSpec> specs = {
      // page 0: general
      {kSetGroupUi, K::Group, 6, 0, 344, 36, u"界面", "dlg.settings.ui"},
      {kSetLanguageLabel, K::Label, 14, 16, 80, 10, u"语言", "dlg.settings.language"},
      {kSetLanguage, K::List, 98, 14, 160, 14, u"", nullptr},
      {kSetGroupStartup, K::Group, 6, 40, 344, 56, u"启动与会话", "dlg.settings.startup"},
      {kSetRememberPosition, K::Check, 14, 54, 320, 12, u"记住播放进度",
       "dlg.settings.remember_pos"},
      {kSetResumeOnStartup, K::Check, 14, 66, 320, 12, u"启动时自动续播",
       "dlg.settings.resume_startup"},
      {kSetRememberExclusive, K::Check, 14, 78, 320, 12, u"记住 WASAPI 独占模式",
       "dlg.settings.remember_excl"},
      {kSetGroupWindow, K::Group, 6, 100, 344, 62, u"窗口与托盘", "dlg.settings.window"},
      {kSetMinimizeToTray, K::Check, 14, 114, 320, 12, u"点击最小化按钮时最小化到托盘",
       "dlg.settings.min_tray"},
      {kSetWindowSnap, K::Check, 14, 126, 320, 12, u"启用窗口吸附", "dlg.settings.window_snap"},
      {kSetRegisterShortcut, K::Button, 14, 142, 170, 14, u"注册系统媒体控件快捷方式",
       "dlg.settings.register_smtc"},
      {kSetAssociateFiles, K::Button, 190, 142, 120, 14, u"关联播放文件",
       "dlg.settings.associate_files"},
      {kSetGroupNetwork, K::Group, 6, 166, 344, 132, u"网络与缓存", "dlg.settings.network"},
      {kSetNetworkLyrics, K::Check, 14, 180, 320, 12, u"允许网络歌词", "dlg.settings.net_lyrics"},
      {kSetNetworkCover, K::Check, 14, 192, 320, 12, u"允许网络封面", "dlg.settings.net_cover"},
      {kSetNetworkCdMeta, K::Check, 14, 204, 320, 12, u"允许网络查询 CD 信息",
       "dlg.settings.net_cd_meta"},
      {kSetCoverFormatLabel, K::Label, 14, 222, 100, 10, u"封面缓存格式",
       "dlg.settings.cover_cache_format"},
      {kSetCoverFormat, K::List, 118, 220, 100, 14, u"", nullptr},
      {kSetCoverFormatHint, K::WrappedLabel, 14, 238, 326, 20,
       u"DDS：加载快、显存直传、文件较大；JPG：文件较小、加载时需要解码。仅影响新下载封面。",
       "dlg.settings.cover_cache_hint"},
      {kSetClearCoverDds, K::Button, 14, 262, 96, 14, u"清空 DDS 缓存",
       "dlg.settings.clear_cover_dds"},
      {kSetClearCoverJpg, K::Button, 114, 262, 96, 14, u"清空 JPG 缓存",
       "dlg.settings.clear_cover_jpg"},
      {kSetClearCoverAll, K::Button, 214, 262, 110, 14, u"清空所有封面缓存",
       "dlg.settings.clear_cover_all"},
      {kSetClearLyrics, K::Button, 14, 280, 96, 14, u"清除歌词缓存", "dlg.settings.clear_lyrics"},
      {kSetOpenDataFolder, K::Button, 114, 280, 96, 14, u"打开数据目录", "dlg.settings.open_data"},
      // page 1: audio
      {kSetGroupAudio, K::Group, 6, 310, 344, 110, u"音频", "dlg.settings.audio"},
      {kSetGapless, K::Check, 14, 324, 320, 12, u"启用无缝播放", "dlg.settings.gapless"},
      {kSetCrossfade, K::Check, 14, 336, 320, 12, u"启用交叉淡化", "dlg.settings.crossfade"},
      {kSetSeekCrossfadeLabel, K::Label, 26, 352, 120, 10, u"Seek 交叉淡化时长",
       "dlg.settings.seek_crossfade"},
      {kSetSeekCrossfade, K::List, 150, 350, 80, 14, u"", nullptr},
      {kSetReplayGain, K::Check, 14, 368, 320, 12, u"启用 ReplayGain", "dlg.settings.replaygain"},
      {kSetReplayGainModeLabel, K::Label, 26, 384, 120, 10, u"源模式",
       "dlg.settings.replaygain_mode"},
      {kSetReplayGainMode, K::List, 150, 382, 110, 14, u"", nullptr},
      {kSetReplayGainHint, K::Label, 26, 400, 310, 10, u"扫描请在曲目右键 → ReplayGain",
       "dlg.settings.replaygain_hint"},
      {kSetGroupDsd, K::Group, 6, 424, 344, 120, u"DSD 设置", "dlg.settings.dsd"},
      {kSetDsdModeHint, K::Label, 14, 438, 320, 10, u"DSD 默认播放方式",
       "dlg.settings.dsd_default_mode_hint"},
      {kSetDsdModePcm, K::Radio, 14, 452, 90, 12, u"转 PCM", "dlg.settings.dsd_mode_pcm"},
      {kSetDsdModeDop, K::Radio, 108, 452, 110, 12, u"WASAPI DoP",
       "dlg.settings.dsd_mode_wasapi_dop"},
      {kSetDsdModeNative, K::Radio, 222, 452, 90, 12, u"Native", "dlg.settings.dsd_mode_native"},
      {kSetDsdPcmRateLabel, K::Label, 14, 470, 190, 10, u"DSD 转 PCM（WASAPI 独占）采样率",
       "dlg.settings.dsd_pcm_rate"},
      {kSetDsdPcmRate, K::List, 208, 468, 100, 14, u"", nullptr},
      {kSetNativeSettleLabel, K::Label, 14, 488, 190, 10, u"DSD Native 切换等待",
       "dlg.settings.dsd_native_settle"},
      {kSetNativeSettle, K::List, 208, 486, 100, 14, u"", nullptr},
      {kSetPcmSettleLabel, K::Label, 14, 506, 190, 10, u"DSD 切非 DSD 等待",
       "dlg.settings.dsd_to_pcm_settle"},
      {kSetPcmSettle, K::List, 208, 504, 100, 14, u"", nullptr},
      // page 2: skin
      {kSetGroupSkin, K::Group, 6, 550, 344, 56, u"皮肤", "dlg.settings.skin"},
      {kSetDockSideLabel, K::Label, 14, 566, 150, 10, u"媒体库窗体默认位置",
       "dlg.settings.playlist_reset_side"},
      {kSetDockSide, K::List, 168, 564, 130, 14, u"", nullptr},
      {kSetCoverSizeLabel, K::Label, 14, 584, 150, 10, u"列表中封面的大小",
       "dlg.settings.list_cover_size"},
      {kSetCoverSize, K::List, 168, 582, 130, 14, u"", nullptr},
      // page 3: shortcuts; the text shows every line without scrolling of its own
      {kSetGroupShortcuts, K::Group, 6, 612, 344, 336, u"快捷键", "dlg.settings.shortcuts"},
      {kSetShortcutsHint, K::WrappedLabel, 14, 626, 326, 20,
       u"以下快捷键在主窗口、播放列表窗口和歌词窗口中可用。", "dlg.settings.shortcuts_hint"},
      {kSetShortcutText, K::Text, 14, 648, 326, 292, u"", nullptr},
      // page 4: the library's folders
      {kSetGroupLibrary, K::Group, 6, 960, 344, 150, u"媒体库", "dlg.settings.library"},
      {kSetLibraryFolders, K::ListBox, 14, 974, 326, 80, u"", nullptr},
      {kSetLibraryAdd, K::Button, 14, 1058, 96, 14, u"添加文件夹", "dlg.settings.library_add"},
      {kSetLibraryRemove, K::Button, 114, 1058, 96, 14, u"移除", "dlg.settings.library_remove"},
      {kSetLibraryRescan, K::Button, 214, 1058, 96, 14, u"重新扫描", "dlg.settings.library_rescan"},
      {kSetLibraryStatus, K::WrappedLabel, 14, 1076, 326, 20, u"", nullptr},
      // page 2 again: the skin font schemes
      {kSetGroupSkinFont, K::Group, 6, 1120, 344, 60, u"皮肤字体", "dlg.settings.skin_font"},
      {kSetFontSchemesLabel, K::Label, 14, 1136, 80, 10, u"字体方案",
       "dlg.settings.skin_font_schemes"},
      {kSetFontSchemes, K::List, 98, 1134, 160, 14, u"", nullptr},
      {kSetFontSchemeNew, K::Button, 14, 1154, 80, 14, u"新建方案",
       "dlg.settings.skin_font_scheme_new"},
      {kSetFontSchemeRename, K::Button, 98, 1154, 80, 14, u"重命名方案",
       "dlg.settings.skin_font_scheme_rename"},
      {kSetFontSchemeDelete, K::Button, 182, 1154, 80, 14, u"删除方案",
       "dlg.settings.skin_font_scheme_del"},
  };
  return specs;
}

// The index in this array is the page number that the dialog uses, so reordering entries renumbers
// the pages. Each entry holds the title key, the page's first group and all the ids of the page,
// with that first group leading the list. Every id of the canvas table appears in exactly one page
// here; a new control needs a row in both tables.
const std::array<SettingsPageSpec, kSettingsPageCount>& SettingsPageTable() {
  static const std::array<SettingsPageSpec, kSettingsPageCount> pages = {{
      {"dlg.settings.general",
       kSetGroupUi,
       {kSetGroupUi,          kSetLanguageLabel,   kSetLanguage,          kSetGroupStartup,
        kSetRememberPosition, kSetResumeOnStartup, kSetRememberExclusive, kSetGroupWindow,
        kSetMinimizeToTray,   kSetWindowSnap,      kSetRegisterShortcut,  kSetAssociateFiles,
        kSetGroupNetwork,     kSetNetworkLyrics,   kSetNetworkCover,      kSetNetworkCdMeta,
        kSetCoverFormatLabel, kSetCoverFormat,     kSetCoverFormatHint,   kSetClearCoverDds,
        kSetClearCoverJpg,    kSetClearCoverAll,   kSetClearLyrics,       kSetOpenDataFolder}},
      {"dlg.settings.audio",
       kSetGroupAudio,
       {kSetGroupAudio,        kSetGapless,       kSetCrossfade,           kSetSeekCrossfadeLabel,
        kSetSeekCrossfade,     kSetReplayGain,    kSetReplayGainModeLabel, kSetReplayGainMode,
        kSetReplayGainHint,    kSetGroupDsd,      kSetDsdModeHint,         kSetDsdModePcm,
        kSetDsdModeDop,        kSetDsdModeNative, kSetDsdPcmRateLabel,     kSetDsdPcmRate,
        kSetNativeSettleLabel, kSetNativeSettle,  kSetPcmSettleLabel,      kSetPcmSettle}},
      {"dlg.settings.skin",
       kSetGroupSkin,
       {kSetGroupSkin, kSetDockSideLabel, kSetDockSide, kSetCoverSizeLabel, kSetCoverSize,
        kSetGroupSkinFont, kSetFontSchemesLabel, kSetFontSchemes, kSetFontSchemeNew,
        kSetFontSchemeRename, kSetFontSchemeDelete}},
      {"dlg.settings.shortcuts",
       kSetGroupShortcuts,
       {kSetGroupShortcuts, kSetShortcutsHint, kSetShortcutText}},
      {"dlg.settings.library",
       kSetGroupLibrary,
       {kSetGroupLibrary, kSetLibraryFolders, kSetLibraryAdd, kSetLibraryRemove, kSetLibraryRescan,
        kSetLibraryStatus}},
  }};
  return pages;
}

// Chooses one main sentence and, when no scan is shown, puts a read-only reason before it and the
// skipped files after it. A shown scan returns early, so failures, missing folders and skipped
// files do not appear while it runs.
std::u16string LibraryStatusText(const LibraryStatusFacts& f,
                                 const std::function<std::u16string(const char*)>& lookup) {
  // One pass over the text: a placeholder inside an argument (a reason's words) stays as written.
  const auto format = [&lookup](const std::string& key, const std::vector<std::u16string>& args) {
    return FillPlaceholders(lookup(key.c_str()), args);
  };
  // Counts are written as the language shown writes numbers.
  const std::u16string separator = lookup("format.group_separator");
  // Generic because the counts come in different integer types; all are widened to unsigned 64
  // bits before the digits are grouped.
  const auto number = [&separator](auto n) {
    return GroupDigits(static_cast<uint64_t>(n), separator);
  };
  // A negative track count is shown as 0. Cast to unsigned without the clamp, -1 would come out as
  // a number of twenty digits.
  const uint64_t trackCount = static_cast<uint64_t>(std::max<int64_t>(0, f.tracks));
  const std::u16string tracks = number(trackCount);
  // Each text about a count takes the form its language gives that count.
  const auto counted = [&format](const char* key, uint64_t count,
                                 const std::vector<std::u16string>& args) {
    // The raw count picks the plural form while the arguments are already formatted text, so both
    // have to be passed; the form cannot be read back from a grouped string.
    return format(CountKey(key, count), args);
  };
  if (f.scanShown) {
    // A total above 1 gives real progress, for example 3 of 12. A total of exactly 1 falls through
    // to the indeterminate text below, as does a scan with neither a total nor any finished file.
    if (f.total > 1)
      return counted("dlg.settings.library_status_scan", trackCount,
                     {number(f.done), number(f.total), tracks});
    // No total yet but files already handled: the text reports how many were found so far instead
    // of a fraction.
    if (f.total == 0 && f.done > 0) {
      // Two counts in one sentence may need different plural forms, for example 1 file and 5
      // tracks. Each part is therefore built with its own count and then placed in the outer text,
      // which has no plural form of its own.
      return format("dlg.settings.library_status_scan_open",
                    {counted("dlg.settings.library_files_found", f.done, {number(f.done)}),
                     counted("dlg.settings.library_tracks", trackCount, {tracks})});
    }
    return counted("dlg.settings.library_status_scan_indeterminate", trackCount, {tracks});
  }
  // The order of the tests is the priority: a failed scan hides the rest, then having no folders,
  // then a failed watch, and the idle text remains when none applies. All four carry the track
  // count, and the failure text also takes the reason.
  std::u16string text =
      !f.scanFailure.empty()
          ? counted("dlg.settings.library_status_save_fail", trackCount, {tracks, f.scanFailure})
          : counted(!f.hasFolders   ? "dlg.settings.library_status_no_folder"
                    : f.watchFailed ? "dlg.settings.library_status_watch_fail"
                                    : "dlg.settings.library_status_idle",
                    trackCount, {tracks});
  // A library that cannot be written says why first.
  if (!f.readOnly.empty())
    text = format("library.read_only_line", {f.readOnly}) + kStatusJoin + text;
  // What was kept is not all there was: the files set aside, and why.
  for (const auto& [key, count] : f.skipped) {
    // Skipped before the separator is added, so a reason without files leaves no dangling dot in
    // the line.
    if (count == 0) continue;
    text += kStatusJoin;
    // The second argument is the minimum audio file size in whole kilobytes; the integer division
    // drops any remainder. It is passed for every reason alike, so the arguments need no
    // distinction by key.
    text += format(CountKey(key, count), {number(count), number(kMinAudioFileBytes / kKilobyte)});
  }
  return text;
}

// The rows appear in this order, and each carries its own value next to its text key. The value
// identifies the choice, so a row can be moved without renumbering, but changing a number changes
// what a saved choice means.
const std::vector<SettingsListItem>& CoverFormatItems() {
  static const std::vector<SettingsListItem> items = {{"dlg.settings.cover_cache_dds", 0},
                                                      {"dlg.settings.cover_cache_jpg", 1}};
  return items;
}

const std::vector<SettingsListItem>& DockSideItems() {
  static const std::vector<SettingsListItem> items = {
      {"dlg.settings.skin_side_follow", 0}, {"dlg.settings.skin_side_bottom", 1},
      {"dlg.settings.skin_side_top", 2},    {"dlg.settings.skin_side_left", 3},
      {"dlg.settings.skin_side_right", 4},
  };
  return items;
}

// Value 0 leaves the size to the skin; from 1 to 4 the covers get smaller, and 5 shows none.
const std::vector<SettingsListItem>& ListCoverSizeItems() {
  static const std::vector<SettingsListItem> items = {
      {"dlg.settings.list_cover_skin_default", 0}, {"dlg.settings.list_cover_extra_large", 1},
      {"dlg.settings.list_cover_large", 2},        {"dlg.settings.list_cover_medium", 3},
      {"dlg.settings.list_cover_small", 4},        {"dlg.settings.list_cover_none", 5},
  };
  return items;
}

const std::vector<SettingsListItem>& ReplayGainModeItems() {
  static const std::vector<SettingsListItem> items = {{"dlg.settings.replaygain_track", 0},
                                                      {"dlg.settings.replaygain_album", 1}};
  return items;
}

// SeekCrossfadeSelection checks against this list and falls back to 300, which therefore has to
// stay in it.
const std::vector<int32_t>& SeekCrossfadeValues() {
  static const std::vector<int32_t> values = {200, 300, 400, 500};
  return values;
}

// The steps are uneven: 150 and 350 are the entries that need two decimals in DsdNativeSettleText.
// The fallback of 1000 has to stay in the list.
const std::vector<int32_t>& DsdNativeSettleValues() {
  static const std::vector<int32_t> values = {0, 150, 350, 500, 700, 1000, 1500, 2000};
  return values;
}

const std::vector<int32_t>& DsdPcmSettleValues() {
  // The lambda runs once, when the static is first initialized, and lets the filled vector be
  // const afterwards.
  static const std::vector<int32_t> values = [] {
    std::vector<int32_t> v;
    for (int32_t ms = kPcmSettleMin; ms <= kPcmSettleMax; ms += kPcmSettleStep) v.push_back(ms);
    return v;
  }();
  return values;
}

// Numbers are written with the language's decimal separator ("0,5 s" in German and French).
std::u16string SeekCrossfadeText(int32_t ms) {
  // The division is done in floating point; in integers 300 / 1000 would be 0. With one decimal,
  // 300 gives 0.3 s, written with the language's separator.
  return U(LocalizeDecimal(ms / static_cast<double>(kOneSecond), 1) + " s");
}

// Zero is written without decimals. Below one second a value that is not a multiple of 100 gets
// two decimals, so 150 becomes 0.15 s where one decimal would lose a digit; 500 becomes 0.5 s and
// 1500 becomes 1.5 s. From one second up there is always one decimal, which is exact for the
// listed values because they are multiples of 100.
std::u16string DsdNativeSettleText(int32_t ms) {
  if (ms == 0) return u"0 s";
  const double seconds = ms / static_cast<double>(kOneSecond);
  if (ms < kOneSecond && ms % kHecto != 0) return U(LocalizeDecimal(seconds, 2) + " s");
  return U(LocalizeDecimal(seconds, 1) + " s");
}

std::u16string DsdPcmSettleText(int32_t ms) {
  // One decimal is exact here because every value of the list is a multiple of 100.
  return U(LocalizeDecimal(ms / static_cast<double>(kOneSecond), 1) + " s");
}

// Uses as few decimals as the rate needs: 48000 is 48 kHz, 44100 leaves 100 after whole kilohertz
// and gets one decimal, 44.1 kHz, and 11025 is no multiple of 100 and gets three, 11.025 kHz.
std::u16string SampleRateText(int32_t rate) {
  if (rate % kKilo == 0) return U(fmt::format("{} kHz", rate / kKilo));
  return U(LocalizeDecimal(rate / static_cast<double>(kKilo), rate % kHecto == 0 ? 1 : 3) + " kHz");
}

// Turns any stored number into a value that has a row. The snap comes first; should its result
// still not be in the list, 300 is taken, so the drop-down never ends up without a selection
// because of the stored value.
int32_t SeekCrossfadeSelection(int32_t ms) {
  const int32_t snapped = SnapSeekCrossfadeMs(ms);
  const std::vector<int32_t>& v = SeekCrossfadeValues();
  return std::find(v.begin(), v.end(), snapped) != v.end() ? snapped : kDefaultSeekCrossfade;
}

// Works like SeekCrossfadeSelection, with 1000 as the fallback.
int32_t DsdNativeSettleSelection(int32_t ms) {
  const int32_t snapped = SnapDsdNativeSwitchSettleMs(ms);
  const std::vector<int32_t>& v = DsdNativeSettleValues();
  return std::find(v.begin(), v.end(), snapped) != v.end() ? snapped : kDefaultNativeSettle;
}

// The snapped value is returned without a check against the list, so the range and step of
// DsdPcmSettleValues have to agree with the snap.
int32_t DsdPcmSettleSelection(int32_t ms) { return SnapDsdToPcmSwitchSettleMs(ms); }

// Keeps 0 and any rate from 8000 to 1536000, and turns everything else into 0. For example 44100
// stays, while 7999 and 2822400 both become 0.
int32_t StorablePcmRate(int32_t rate) {
  return rate == 0 || (rate >= kMinPcmRate && rate <= kMaxPcmRate) ? rate : 0;
}

// Rates come from the first source that has any: the device's exclusive rates, its shared rates,
// then the standard ones. The result is sorted and free of duplicates.
std::vector<int32_t> OfferedPcmRates(bool playbackActive,
                                     const std::function<AudioDeviceCaps()>& probe) {
  std::vector<int32_t> rates;
  // The device is not probed while playback is active. The second test covers an empty function,
  // which would throw when called.
  if (!playbackActive && probe) {
    const AudioDeviceCaps caps = probe();
    rates = caps.exclusiveRates.empty() ? caps.sharedRates : caps.exclusiveRates;
  }
  if (rates.empty()) rates = StandardPcmRates();
  // The sort has to come first, because unique removes only neighbouring duplicates: 48000, 44100,
  // 48000 becomes 44100, 48000.
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  return rates;
}

// Splits the text into runs of letters and looks up each run as a whole; everything else is copied
// one character at a time. In "Ctrl+F" the first run is replaced, the plus sign is copied, and "F"
// matches no name and stays.
std::u16string LocalizeKeyNames(std::u16string_view keys,
                                const std::function<std::u16string(const char*)>& lookup) {
  // Key names as the keyboard of the interface language calls them; single letters, digits and
  // function keys stay as written.
  struct KeyName {
    std::u16string_view name;
    const char* key;
  };
  // Names are compared whole and with case, so they must be spelled exactly as in
  // BuildShortcutText. A name may contain letters only; one with a digit or space would never
  // equal a run.
  static constexpr KeyName kKeyNames[] = {
      {u"Ctrl", "dlg.settings.key_ctrl"},     {u"Alt", "dlg.settings.key_alt"},
      {u"Space", "dlg.settings.key_space"},   {u"Enter", "dlg.settings.key_enter"},
      {u"Delete", "dlg.settings.key_delete"}, {u"Esc", "dlg.settings.key_esc"},
      {u"Up", "dlg.settings.key_up"},         {u"Down", "dlg.settings.key_down"},
      {u"Left", "dlg.settings.key_left"},     {u"Right", "dlg.settings.key_right"}};
  // Tests ASCII letters only, which covers the key names in the table.
  const auto isLetter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  std::u16string out;
  size_t i = 0;
  while (i < keys.size()) {
    size_t end = i;
    while (end < keys.size() && isLetter(keys[end])) ++end;
    // An empty run means the current character is not a letter. It is copied and i moves on here,
    // as otherwise the loop would stay at the same place forever.
    if (end == i) {
      out += keys[i++];
      continue;
    }
    const std::u16string_view word = keys.substr(i, end - i);
    const KeyName* found = nullptr;
    for (const KeyName& k : kKeyNames)
      if (k.name == word) found = &k;
    // A word without an entry is written unchanged, so "F5" passes through as the run "F" followed
    // by the copied digit.
    out += found ? lookup(found->key) : std::u16string(word);
    i = end;
  }
  return out;
}

// Builds the whole text of the shortcuts page: per section a heading line, then one line per
// shortcut with the keys, a tab and the description. "Ctrl+O" has its "Ctrl" translated and keeps
// "+O".
std::u16string BuildShortcutText(const std::function<std::u16string(const char*)>& lookup) {
  struct Shortcut {
    const char16_t* keys;
    const char* label;
  };
  struct Section {
    const char* heading;
    std::vector<Shortcut> shortcuts;
  };
  // The static table holds text keys and untranslated key names, never translated words, so a
  // later call with another lookup gives the text in that language. The entries are for display
  // and bind no keys. They now make 29 lines with headings and blank lines; the text control has a
  // fixed height, so adding entries may mean enlarging its row and its group in the canvas table.
  static const std::vector<Section> sections = {
      {"dlg.settings.shortcuts_global",
       {{u"F3", "dlg.settings.shortcut_find_next"},
        {u"Ctrl+O", "dlg.settings.shortcut_open_files"},
        {u"Ctrl+U", "dlg.settings.shortcut_open_url"},
        {u"Ctrl+E", "dlg.settings.shortcut_toggle_equalizer"},
        {u"Ctrl+L", "dlg.settings.shortcut_toggle_playlist"},
        {u"F7", "dlg.settings.shortcut_locate_playing"},
        {u"Space", "dlg.settings.shortcut_play_pause"},
        {u"Ctrl+Left", "dlg.settings.shortcut_previous_track"},
        {u"Ctrl+Right", "dlg.settings.shortcut_next_track"},
        {u"Ctrl+C", "dlg.settings.shortcut_stop"},
        {u"F5", "dlg.settings.shortcut_reset_skin"}}},
      {"dlg.settings.shortcuts_playlist",
       {{u"Ctrl+F", "dlg.settings.shortcut_find"},
        {u"Ctrl+A", "dlg.settings.shortcut_select_all"},
        {u"Alt+Up / Alt+Down", "dlg.settings.shortcut_library_prev_next"},
        {u"Ctrl+Up / Ctrl+Down", "dlg.settings.shortcut_view_prev_next"},
        {u"Up / Down", "dlg.settings.shortcut_track_prev_next"},
        {u"Enter", "dlg.settings.shortcut_play_selected"},
        {u"Delete", "dlg.settings.shortcut_delete_selected"},
        {u"F2", "dlg.settings.shortcut_rename_playlist"},
        {u"Esc", "dlg.settings.shortcut_clear_filter"},
        {u"A-Z / 0-9", "dlg.settings.shortcut_letter_jump"}}},
      {"dlg.settings.shortcuts_editing",
       {{u"Enter", "dlg.settings.shortcut_confirm_edit"},
        {u"Esc", "dlg.settings.shortcut_cancel_edit"},
        {u"Space", "dlg.settings.shortcut_toggle_filter_option"}}},
  };
  std::u16string text;
  for (size_t i = 0; i < sections.size(); ++i) {
    text += lookup(sections[i].heading) + kNewLine;
    for (const Shortcut& s : sections[i].shortcuts)
      text += LocalizeKeyNames(s.keys, lookup) + u'\t' + lookup(s.label) + kNewLine;
    // A blank line separates sections but does not follow the last one; the final shortcut line
    // still ends with its own line break.
    if (i + 1 < sections.size()) text += kNewLine;
  }
  return text;
}
