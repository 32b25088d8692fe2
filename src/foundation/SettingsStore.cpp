/*
 * Turns the settings record into JSON text and back, and keeps that text on disk. ParseText starts
 * from the defaults and lets the keys it finds replace them; BuildText passes most values through
 * the same rules, so odd values are corrected in both directions. Load chooses the file, parses it
 * and moves a damaged one aside. Load and Save share unreadable_: once Load could neither read the
 * file nor keep it aside, Save refuses to write until a later Load clears the flag.
 */
#include "foundation/SettingsStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/JsonScan.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SessionJson.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char16_t kSettingsFileName[] = u"settings.json";
constexpr char kSystemLanguage[] = "system";
constexpr int32_t kSettingsVersion = 1;

// Locale keys of the failure texts.
constexpr char kErrTempCreate[] = "error.settings.temp_create";
constexpr char kErrWrite[] = "error.settings.write";
constexpr char kErrReplace[] = "error.settings.replace";
constexpr char kErrRead[] = "error.settings.read";
constexpr char kErrTooLarge[] = "error.settings.too_large";
constexpr DataFile::SaveErrorTexts kSaveErrors{kErrTempCreate, kErrWrite, kErrReplace};

constexpr int32_t kMaxDockSide = 4;
constexpr int32_t kMaxCoverSize = 5;
constexpr int32_t kMinDsdPcmRate = 8000;
constexpr int32_t kMaxDsdPcmRate = 1536000;
constexpr size_t kMaxDeviceRates = 32;
constexpr size_t kMaxRecentUrls = 32;
constexpr int32_t kModeConvertToPcm = 0;
constexpr int32_t kModeDop = 1;
constexpr int32_t kModeLegacyNative = 2;
constexpr int32_t kModeNative = 3;

// An entry must be nearer than this to be chosen at all. With the native settle table 101999 still
// snaps to 2000, but 102000 is exactly 100000 away and gives the fallback, 1000.
constexpr int32_t kSnapStartDistance = 100000;
constexpr std::array<int32_t, 4> kSeekCrossfadeTable = {200, 300, 400, 500};
constexpr int32_t kSeekCrossfadeFallback = 500;
constexpr std::array<int32_t, 8> kNativeSettleTable = {0, 150, 350, 500, 700, 1000, 1500, 2000};
constexpr int32_t kNativeSettleFallback = 1000;
constexpr int32_t kPcmSettleMin = 100;
constexpr int32_t kPcmSettleMax = 2000;
constexpr int32_t kPcmSettleStep = 100;

template <size_t N>
int32_t SnapToTable(int32_t ms, const std::array<int32_t, N>& table, int32_t fallback) {
  int64_t best = kSnapStartDistance;
  int32_t result = fallback;
  for (const int32_t entry : table) {
    // The subtraction is done in 64 bits because ms comes from the file and may be near the ends
    // of the int32_t range.
    const int64_t distance = std::llabs(static_cast<int64_t>(ms) - entry);
    // The strict comparison settles ties for the earlier entry: 250 is 50 away from both 200 and
    // 300 and gives 200.
    if (distance < best) {
      best = distance;
      result = entry;
    }
  }
  return result;
}

int32_t CoverFormatRule(int32_t v) { return v == 1 ? 1 : 0; }
// A value out of range falls back to 0 and is not clamped to the nearest end: 5 gives 0, not 4.
// CoverSizeRule does the same.
int32_t DockSideRule(int32_t v) { return v >= 0 && v <= kMaxDockSide ? v : 0; }
int32_t CoverSizeRule(int32_t v) { return v >= 0 && v <= kMaxCoverSize ? v : 0; }
// 0 is a valid value of its own outside the range; 7999 and 1536001 both become 0.
int32_t DsdPcmRateRule(int32_t v) {
  return v == 0 || (v >= kMinDsdPcmRate && v <= kMaxDsdPcmRate) ? v : 0;
}
// The older value 2 is turned into 3, so 2 is never written again. Unknown values such as 7 become
// 0, conversion to PCM.
int32_t BitPerfectModeRule(int32_t v) {
  if (v == kModeLegacyNative) return kModeNative;
  return v == kModeConvertToPcm || v == kModeDop || v == kModeNative ? v : kModeConvertToPcm;
}

// The bool keys that are read and written as they are, in the order written after "version".
struct BoolKey {
  const char* key;
  // The member pointer lets one row serve ParseText and BuildText alike, so a plain bool added to
  // a table is both read and written.
  bool AppSettings::*field;
};
constexpr BoolKey kLeadingBools[] = {
    {"rememberPosition", &AppSettings::rememberPosition},
    {"resumeOnStartup", &AppSettings::resumeOnStartup},
    {"rememberWasapiExclusive", &AppSettings::rememberWasapiExclusive},
    {"minimizeToTray", &AppSettings::minimizeToTray},
    {"windowSnap", &AppSettings::windowSnap},
    {"networkLyrics", &AppSettings::networkLyrics},
    {"networkCover", &AppSettings::networkCover},
    {"networkLyricsConsentAsked", &AppSettings::networkLyricsConsentAsked},
    {"networkCoverConsentAsked", &AppSettings::networkCoverConsentAsked},
};
constexpr BoolKey kMiddleBools[] = {
    {"networkCdMeta", &AppSettings::networkCdMeta},
    {"networkCdMetaConsentAsked", &AppSettings::networkCdMetaConsentAsked},
    {"id3RenameCdTrack", &AppSettings::id3RenameCdTrack},
    {"id3WriteV1", &AppSettings::id3WriteV1},
};
constexpr BoolKey kPlaybackBools[] = {
    {"crossfadeEnabled", &AppSettings::crossfadeEnabled},
    {"gaplessEnabled", &AppSettings::gaplessEnabled},
    {"replayGainEnabled", &AppSettings::replayGainEnabled},
};

// The keys of the "webServices" object, in the order written.
struct UrlKey {
  const char* key;
  std::string WebServiceUrls::*field;
  bool folder = false;  // a base the service appends relative names to: keeps one trailing "/"
};
constexpr UrlKey kWebServiceKeys[] = {
    {"musicStore", &WebServiceUrls::musicStore},
    {"musicBrainz", &WebServiceUrls::musicBrainz},
    {"cddb", &WebServiceUrls::cddb},
    {"lyricsDatabase", &WebServiceUrls::lyricsDatabase},
    {"lyricsMusicSite", &WebServiceUrls::lyricsMusicSite},
    {"lyricsSearch", &WebServiceUrls::lyricsSearch},
    {"lyricsFreeApi", &WebServiceUrls::lyricsFreeApi},
    {"contactUrl", &WebServiceUrls::contactUrl},
    {"skinCatalog", &WebServiceUrls::skinCatalog, true},
};

// A base address as the services join it: without trailing slashes, or with exactly one for a
// folder base.
std::string BaseUrlRule(std::string url, bool folder = false) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  // An address that is empty after the stripping stays empty even for a folder base, because empty
  // is what turns a service off. "base//" becomes "base", or "base/" for a folder.
  if (folder && !url.empty()) url += '/';
  return url;
}

// Addresses that are not found keep the defaults already in out. One that is present but empty
// replaces its default and so turns the service off.
void ReadWebServices(std::string_view text, WebServiceUrls& out) {
  const size_t keyEnd = SessionJson::FindKeyEnd(text, "webServices");
  size_t open = 0;
  size_t close = 0;
  if (keyEnd == std::string_view::npos || !SessionJson::FindObjectSpan(text, keyEnd, open, close)) {
    return;
  }
  // The span includes both braces, so the string scans below see a complete object and nothing
  // around it.
  const std::string_view object = text.substr(open, close - open + 1);
  for (const auto& k : kWebServiceKeys) {
    std::string url;
    if (JsonFindString(object, k.key, url)) out.*k.field = BaseUrlRule(std::move(url), k.folder);
  }
}

// The keys of a settings text read from its top-level members, each scan over its own member.
class Members {
 public:
  explicit Members(std::string_view text) : members_(text) {}
  bool Bool(const char* key, bool& out) const { return JsonFindBool(Raw(key), key, out); }
  bool Int(const char* key, int32_t& out) const { return JsonFindInt(Raw(key), key, out); }
  bool String(const char* key, std::string& out) const {
    return JsonFindString(Raw(key), key, out);
  }
  bool StringArray(const char* key, std::vector<std::string>& out) const {
    return JsonFindStringArray(Raw(key), key, out);
  }
  bool ObjectArray(const char* key, std::vector<std::string>& out) const {
    return JsonFindObjectArray(Raw(key), key, out);
  }
  // The member's text still contains its key, which is why the scanners above are given the key
  // again.
  std::string_view Raw(const char* key) const { return members_.Find(key); }

 private:
  JsonMembers members_;
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // The value is inserted as it is and must already be valid JSON; String quotes and escapes
  // before it calls this. Unless last is set a comma follows, so another member has to come after.
  void Line(std::string_view key, std::string_view value, bool last = false) {
    out_ += "  \"";
    out_ += key;
    out_ += "\": ";
    out_ += value;
    out_ += last ? "\n" : ",\n";
  }
  void Bool(std::string_view key, bool v) { Line(key, v ? "true" : "false"); }
  void Int(std::string_view key, int32_t v) { Line(key, std::to_string(v)); }
  void String(std::string_view key, std::string_view utf8) {
    std::string quoted(1, '"');
    quoted += JsonEscapeBasic(utf8);
    quoted += '"';
    Line(key, quoted);
  }
  std::string& Out() { return out_; }

 private:
  std::string& out_;
};

}  // namespace

int32_t SnapSeekCrossfadeMs(int32_t ms) {
  return SnapToTable(ms, kSeekCrossfadeTable, kSeekCrossfadeFallback);
}

int32_t SnapDsdNativeSwitchSettleMs(int32_t ms) {
  return SnapToTable(ms, kNativeSettleTable, kNativeSettleFallback);
}

int32_t SnapDsdToPcmSwitchSettleMs(int32_t ms) {
  // The two ends return first, which also keeps the addition below from overflowing on a huge
  // input.
  if (ms <= kPcmSettleMin) return kPcmSettleMin;
  if (ms >= kPcmSettleMax) return kPcmSettleMax;
  // Adding half a step before the integer division rounds to the nearest hundred: 149 gives 199 /
  // 100 * 100 = 100, and 150 gives 200 / 100 * 100 = 200.
  return (ms + kPcmSettleStep / 2) / kPcmSettleStep * kPcmSettleStep;
}

void SettingsStore::EnsurePath() {
  if (path_.empty()) path_ = zfs::JoinPath(GetAppDataDir(true), kSettingsFileName);
}

// Has no failure result: whatever cannot be read keeps its default, so Load can use it on a
// damaged text too. Load checks separately whether the text is well formed.
AppSettings SettingsStore::ParseText(std::string_view text) {
  AppSettings s;
  // The file is read once into its members; each key then reads its own member alone.
  const Members m(text);
  for (const auto& b : kLeadingBools) m.Bool(b.key, s.*b.field);
  // Shared by the integer keys below. Each use follows a successful read, so a value left from an
  // earlier key is never applied.
  int32_t v = 0;
  if (m.Int("coverDiskCacheFormat", v)) s.coverDiskCacheFormat = CoverFormatRule(v);
  for (const auto& b : kMiddleBools) m.Bool(b.key, s.*b.field);
  if (m.Int("playlistResetDockSide", v)) s.playlistResetDockSide = DockSideRule(v);
  // The second name is tried only when the first gives no integer. BuildText writes the first name
  // alone, so a file with the other one is converted by the next save.
  if (m.Int("playlistLibraryCoverSize", v) || m.Int("playlistListCoverSize", v)) {
    s.playlistLibraryCoverSize = CoverSizeRule(v);
  }
  std::string language;
  if (m.String("uiLanguage", language)) {
    s.uiLanguage = language.empty() ? kSystemLanguage : language;
  }
  if (m.Int("dsdPcmSampleRate", v)) s.dsdPcmSampleRate = DsdPcmRateRule(v);

  std::vector<std::string> objects;
  if (m.ObjectArray("dsdPcmAutoDeviceRates", objects)) {
    for (const auto& object : objects) {
      // The limit counts the rates kept, not the objects seen, so skipped objects use up no place.
      if (s.dsdPcmAutoDeviceRates.size() >= kMaxDeviceRates) break;
      std::string id;
      int32_t rate = 0;
      if (!JsonFindString(object, "deviceId", id) || !JsonFindInt(object, "sampleRate", rate)) {
        continue;
      }
      rate = DsdPcmRateRule(rate);
      // The rule has already turned an out-of-range rate into 0, so such an entry is dropped here
      // together with one without a device.
      if (id.empty() || rate == 0) continue;
      std::u16string wideId = Utf8ToWide(id);
      auto& list = s.dsdPcmAutoDeviceRates;
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const DsdPcmDeviceRate& r) { return r.deviceId == wideId; });
      // A device listed again keeps its first place and takes the later rate: A 44100, B 48000, A
      // 96000 ends as A 96000, B 48000.
      if (it != list.end()) {
        it->sampleRate = rate;
      } else {
        list.push_back({std::move(wideId), rate});
      }
    }
  }

  const bool modeFound = m.Int("dsdBitPerfectMode", v);
  if (modeFound) s.dsdBitPerfectMode = BitPerfectModeRule(v);
  bool preferDop = false;
  const bool preferFound = m.Bool("dsdPreferDop", preferDop);
  if (preferFound) s.dsdPreferDop = preferDop;
  // The mode wins when both keys are present, and the bool is derived from it: mode 0 with
  // dsdPreferDop true gives false. With the bool alone, true selects mode 3 and false mode 0.
  // Either way dsdPreferDop ends up true exactly when the mode is not 0.
  if (modeFound) {
    s.dsdPreferDop = s.dsdBitPerfectMode != kModeConvertToPcm;
  } else if (preferFound) {
    s.dsdBitPerfectMode = preferDop ? kModeNative : kModeConvertToPcm;
  }

  for (const auto& b : kPlaybackBools) m.Bool(b.key, s.*b.field);
  if (m.Int("replayGainSourceMode", v)) {
    s.replayGainSourceMode = v == 1 ? 1 : 0;
  } else if (m.Int("replayGainMode", v)) {
    // Older files had one integer for both the switch and the source.
    bool enabled = false;
    // With the switch present, which the loop above has already applied, the old integer tells
    // only the source. Without it the integer acts as the switch: 2 turns replay gain on and
    // leaves the source at its default, track gain.
    if (m.Bool("replayGainEnabled", enabled)) {
      s.replayGainSourceMode = v == 1 ? 1 : 0;
    } else {
      s.replayGainEnabled = v != 0;
    }
  }
  if (m.Int("seekCrossfadeMs", v)) s.seekCrossfadeMs = SnapSeekCrossfadeMs(v);
  if (m.Int("dsdNativeSwitchSettleMs", v)) {
    s.dsdNativeSwitchSettleMs = SnapDsdNativeSwitchSettleMs(v);
  }
  if (m.Int("dsdToPcmSwitchSettleMs", v)) {
    s.dsdToPcmSwitchSettleMs = SnapDsdToPcmSwitchSettleMs(v);
  }

  std::vector<std::string> urls;
  if (m.StringArray("recentOpenUrls", urls)) {
    for (const auto& url : urls) {
      // The list is newest first, so stopping at the limit loses the oldest addresses. Empty ones
      // are skipped and do not count.
      if (s.recentOpenUrls.size() >= kMaxRecentUrls) break;
      if (!url.empty()) s.recentOpenUrls.push_back(Utf8ToWide(url));
    }
  }

  ReadWebServices(m.Raw("webServices"), s.webServices);
  ReadSkinFontSchemes(m.Raw("skinFontSchemes"), s.skinFontSchemes);
  return s;
}

// Corrects values only in the text; the record passed in stays unchanged. The Writer appends to
// the same string as the direct appends below, so the order of the statements is the order in the
// file.
std::string SettingsStore::BuildText(const AppSettings& s) {
  std::string out = "{\n";
  Writer w(out);
  w.Int("version", kSettingsVersion);
  for (const auto& b : kLeadingBools) w.Bool(b.key, s.*b.field);
  w.Int("coverDiskCacheFormat", CoverFormatRule(s.coverDiskCacheFormat));
  for (const auto& b : kMiddleBools) w.Bool(b.key, s.*b.field);
  w.Int("playlistResetDockSide", DockSideRule(s.playlistResetDockSide));
  w.Int("playlistLibraryCoverSize", CoverSizeRule(s.playlistLibraryCoverSize));
  w.String("uiLanguage", s.uiLanguage.empty() ? kSystemLanguage : s.uiLanguage);
  w.Int("dsdPcmSampleRate", DsdPcmRateRule(s.dsdPcmSampleRate));

  out += "  \"dsdPcmAutoDeviceRates\": [\n";
  // The comma test below uses this capped count. With the full size, a list of 40 would leave a
  // comma behind its 32nd and last written entry.
  const size_t rates = std::min(s.dsdPcmAutoDeviceRates.size(), kMaxDeviceRates);
  for (size_t i = 0; i < rates; ++i) {
    const auto& r = s.dsdPcmAutoDeviceRates[i];
    // Doubled braces are fmt's escape for literal ones. A rate out of range is written as 0, and
    // ParseText drops that entry when it reads the file.
    fmt::format_to(std::back_inserter(out), "    {{\"deviceId\": \"{}\", \"sampleRate\": {}}}{}\n",
                   JsonEscapeBasic(WideToUtf8(r.deviceId)), DsdPcmRateRule(r.sampleRate),
                   i + 1 < rates ? "," : "");
  }
  out += "  ],\n";

  const int32_t mode = BitPerfectModeRule(s.dsdBitPerfectMode);
  w.Int("dsdBitPerfectMode", mode);
  // Derived from the corrected mode and not from the record's own dsdPreferDop, so the two keys in
  // the file cannot contradict each other.
  w.Bool("dsdPreferDop", mode != kModeConvertToPcm);
  for (const auto& b : kPlaybackBools) w.Bool(b.key, s.*b.field);
  w.Int("replayGainSourceMode", s.replayGainSourceMode);
  w.Int("seekCrossfadeMs", SnapSeekCrossfadeMs(s.seekCrossfadeMs));
  w.Int("dsdNativeSwitchSettleMs", SnapDsdNativeSwitchSettleMs(s.dsdNativeSwitchSettleMs));
  w.Int("dsdToPcmSwitchSettleMs", SnapDsdToPcmSwitchSettleMs(s.dsdToPcmSwitchSettleMs));

  out += "  \"recentOpenUrls\": [\n";
  const size_t urls = std::min(s.recentOpenUrls.size(), kMaxRecentUrls);
  for (size_t i = 0; i < urls; ++i) {
    out += "    \"" + JsonEscapeBasic(WideToUtf8(s.recentOpenUrls[i])) + '"';
    out += i + 1 < urls ? ",\n" : "\n";
  }
  out += "  ],\n";

  out += "  \"webServices\": {\n";
  // Empty addresses are written too. If they were left out, the next load would put the default
  // back and turn the service on again.
  for (size_t i = 0; i < std::size(kWebServiceKeys); ++i) {
    const auto& k = kWebServiceKeys[i];
    fmt::format_to(std::back_inserter(out), "    \"{}\": \"{}\"{}\n", k.key,
                   JsonEscapeBasic(BaseUrlRule(s.webServices.*k.field, k.folder)),
                   i + 1 < std::size(kWebServiceKeys) ? "," : "");
  }
  out += "  },\n";

  out += "  \"skinFontSchemes\": [\n";
  for (size_t i = 0; i < s.skinFontSchemes.size(); ++i) {
    WriteSkinFontScheme(out, s.skinFontSchemes[i], i + 1 < s.skinFontSchemes.size());
  }
  // This array closes the object, so no comma follows it; a new member has to be written before
  // it.
  out += "  ]\n}\n";
  return out;
}

// True also covers a missing file, which gives the defaults, and a malformed one, of which the
// readable part is used. False means the file was too large or could not be read, and out then
// holds the defaults.
bool SettingsStore::Load(AppSettings& out) {
  lastError_.clear();
  unreadable_ = false;
  EnsurePath();
  out = AppSettings{};
  // A replacement that never completed leaves the only copy in the temporary sibling.
  const std::u16string temp = DataFile::TempPath(path_);
  const std::u16string& file = zfs::Exists(path_) || !zfs::Exists(temp) ? path_ : temp;
  zfs::FileStatus status;
  // Only a file known to be missing leaves here. If the status query itself fails, the checks
  // below decide, so a failed query is not mistaken for an absent file.
  if (zfs::GetStatus(file, &status) && !status.exists) return true;
  if (status.isRegular && status.size > kMaxFileBytes) {
    // Far beyond what the program writes: not read at all, kept aside, and the defaults used.
    lastError_ = LocalizeUtf8(kErrTooLarge);
    KeepDamagedAside(file, out);
    return false;
  }
  std::string text;
  if (!status.isRegular || !zfs::ReadWholeFile(file, &text)) {
    // Never written over while it cannot be read.
    lastError_ = LocalizeUtf8(kErrRead);
    unreadable_ = true;
    DataFile::NoteUnreadable(file);
    return false;
  }
  // Parsing comes before the check of the form, so the values recovered from a damaged text can be
  // handed on and written back.
  out = ParseText(text);
  if (!JsonIsWellFormedObject(text)) KeepDamagedAside(file, out);
  return true;
}

// The damaged file may be the temporary sibling, but the recovered settings always go to path_.
// Keeping it aside has to come first, since the save would otherwise replace the only copy.
void SettingsStore::KeepDamagedAside(const std::u16string& file, const AppSettings& read) {
  DataFile::NoteUnreadable(file);
  // Never written over while it could not be kept aside.
  if (!DataFile::KeepAside(file, "settings")) {
    unreadable_ = true;
    return;
  }
  // What could still be read (the defaults at least) takes the damaged file's place, so that every
  // later load, of this run or the next, finds it.
  std::string error;
  // A failure here is only logged: lastError_ and the result of Load stay as they are, and a later
  // Save may try again.
  if (!DataFile::Save(path_, BuildText(read), kSaveErrors, error)) {
    RuntimeLog::Instance().Printf("settings: what could be read was not saved: %s", error.c_str());
  }
}

bool SettingsStore::Save(const AppSettings& settings) {
  lastError_.clear();
  EnsurePath();
  // The file may still hold settings that could not be read, so it is not replaced by a record
  // built from defaults.
  if (unreadable_) {
    lastError_ = LocalizeUtf8(kErrRead);
    return false;
  }
  // The old file stays whole until the rename puts the new one in its place.
  return DataFile::Save(path_, BuildText(settings), kSaveErrors, lastError_);
}
