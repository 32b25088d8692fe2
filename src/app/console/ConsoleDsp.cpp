/*
 * Turns the sound options into a record, applies that record to an engine, and runs the gain scan.
 * Parsing only checks and stores: a refused value clears ok but is still kept in the record, so a
 * record may be applied only if ok stayed true for each option. ApplyConsoleDsp then looks the
 * preset up a second time and switches on just the stages that were asked for. The scan needs no
 * engine; it measures all files in one call, reports them one by one, and shares only the
 * ReplayGain cache with playback.
 */
#include "app/console/ConsoleDsp.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/console/ConsoleError.h"
#include "engine/EqPresets.h"
#include "engine/PlayerImpl.h"
#include "engine/ReplayGainCache.h"
#include "engine/ReplayGainScale.h"
#include "engine/ReplayGainScan.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"

namespace {

// FindPreset cuts this off each table key, so "eq.preset.rock" answers to "rock". A key shorter
// than the prefix would make substr throw.
constexpr std::string_view kPresetKeyPrefix = "eq.preset.";

// A gain in dB with its sign, in the language's decimal form ("+1,25" in German).
std::string SignedDecimal(double value) {
  // Appended piece by piece: GCC 12 at -O3 takes "+" + std::string for an overlapping copy.
  std::string text = value >= 0 ? "+" : "";
  // Zero gets a plus; a negative value's sign is left to LocalizeDecimal.
  text += LocalizeDecimal(value, 2);
  return text;
}

// Resolves against the working directory. The error_code overload does not report a failure by
// exception; the name is then used as typed.
std::u16string AbsolutePath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(file, ec);
  return PathFromBytes(ec ? file : abs.native());
}

// The preset by index, key suffix ("rock") or name; -1 when none matches.
int FindPreset(const std::string& text) {
  const auto& table = EqPresetTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string_view key(table[i].menuKey);
    // Matches are exact, case included: "3" finds the fourth preset, "03" does not. The first
    // entry that fits wins.
    if (text == std::to_string(i) || text == key.substr(kPresetKeyPrefix.size()) ||
        Utf8ToWide(text) == table[i].name)
      return static_cast<int>(i);
  }
  return -1;
}

// Returns false in every case, so a caller can report and set ok, or leave, in one statement.
bool Fail(const char* key, std::initializer_list<std::string_view> args) {
  PrintConsoleError(key, args);
  return false;
}

}  // namespace

bool ParseConsoleDspOption(int argc, char** argv, int& i, ConsoleDspOptions& o, bool& ok) {
  ok = true;
  const std::string a = argv[i];
  if (a == "--rg-scan") {
    o.replayGainScan = true;
    return true;
  }
  if (a == "--write-tags") {
    o.writeTags = true;
    return true;
  }
  // An option that is not ours leaves i where it was and ok true, so the caller can offer it
  // elsewhere.
  if (a != "--eq" && a != "--crossfeed" && a != "--lua" && a != "--replaygain") return false;
  if (i + 1 >= argc) {
    // Still returns true: the option was recognised, and only ok tells that its value is missing.
    ok = Fail("console.arg.value", {a});
    return true;
  }
  const std::string v = argv[++i];
  if (a == "--eq") {
    if (FindPreset(v) < 0) ok = Fail("console.arg.eq_preset", {TerminalText(v)});
    o.eqPreset = v;
  } else if (a == "--crossfeed") {
    if (v != "0" && v != "1" && v != "2") ok = Fail("console.arg.crossfeed", {a, TerminalText(v)});
    // The digit's distance from '0' is the level: '2' gives 2.
    o.crossfeedLevel = v[0] - '0';
  } else if (a == "--lua") {
    o.luaScript = v;
  } else {
    if (v != "off" && v != "track" && v != "album")
      ok = Fail("console.arg.replaygain", {a, TerminalText(v)});
    o.replayGain = v;
  }
  return true;
}

bool ApplyConsoleDsp(Player::Impl& e, const ConsoleDspOptions& o) {
  if (!o.eqPreset.empty()) {
    e.equalizer.ApplyPreset(FindPreset(o.eqPreset));
    e.equalizer.SetEnabled(true);
  }
  // Level 0 also switches crossfeed on; only the default -1 leaves it alone.
  if (o.crossfeedLevel >= 0) {
    e.crossfeed.SetLevel(o.crossfeedLevel);
    e.crossfeed.SetEnabled(true);
  }
  // A script that fails to load ends the setup here, with equalizer and crossfeed already set and
  // the gain mode untouched.
  if (!o.luaScript.empty() && !e.pcmEffect.Load(AbsolutePath(o.luaScript)))
    return Fail("console.lua_failed", {FailureText(e.pcmEffect.LastError())});
  const int32_t mode = o.replayGain == "track"   ? kReplayGainTrack
                       : o.replayGain == "album" ? kReplayGainAlbum
                                                 : kReplayGainOff;
  e.replayGainMode.store(mode);
  if (mode != kReplayGainOff) ReplayGainCache::Instance().Load();
  return true;
}

int RunReplayGainScan(const std::vector<std::string>& files, bool writeTags) {
  std::vector<std::u16string> paths;
  for (const std::string& f : files) paths.push_back(AbsolutePath(f));
  const std::vector<ReplayGainScanResult> results = ScanReplayGain(paths);
  bool allMeasured = true;
  for (size_t i = 0; i < results.size(); ++i) {
    // Results are paired with the names by position, so the scan has to answer in the order of the
    // paths.
    const ReplayGainScanResult& r = results[i];
    const std::string name = TerminalText(files[i]);
    if (!r.ok) {
      std::printf(
          "%s\n",
          LocalizeUtf8("console.rg_failed", {name, TerminalText(FailureText(r.error))}).c_str());
      allMeasured = false;
      continue;
    }
    // No line break yet: the album part and the tagged note, when present, follow on the same
    // line, and the printf after them ends it.
    std::printf("%s", LocalizeUtf8("console.rg_track", {name, SignedDecimal(r.values.trackGain),
                                                        LocalizeDecimal(r.values.trackPeak, 6)})
                          .c_str());
    if (r.values.hasAlbumGain) {
      std::printf("%s", LocalizeUtf8("console.rg_album", {SignedDecimal(r.values.albumGain),
                                                          LocalizeDecimal(r.values.albumPeak, 6)})
                            .c_str());
    }
    std::printf("%s\n", r.tagged ? LocalizeUtf8("console.rg_tagged").c_str() : "");
    if (!writeTags) continue;
    std::string error;
    switch (WriteFileReplayGain(r.path, TagValuesOf(r.values), &error)) {
      case kReplayGainWritten:
        std::printf("%s\n", LocalizeUtf8("console.rg_written", {name}).c_str());
        break;
      // A format that takes no such tags is reported but does not change the exit code.
      case kReplayGainSkipped:
        std::printf("%s\n", LocalizeUtf8("console.rg_not_for_format", {name}).c_str());
        break;
      default:
        std::printf("%s\n",
                    LocalizeUtf8("console.rg_write_failed", {name, TerminalText(error)}).c_str());
        allMeasured = false;
        break;
    }
  }
  int stored = 0;
  // Runs after the loop whatever single files did; a cache that cannot be stored makes the exit
  // code 1 even if every file was measured.
  if (!CacheUntaggedResults(results, ReplayGainCache::Instance(), &stored)) {
    std::fprintf(stderr, "zelvo: %s\n", LocalizeUtf8("console.rg_cache_failed").c_str());
    return 1;
  }
  if (stored > 0)
    std::printf("%s\n",
                LocalizeCountUtf8("console.rg_cached", static_cast<uint64_t>(stored)).c_str());
  return allMeasured ? 0 : 1;
}
