/*
 * Holds measured gains in memory as a list of entries and mirrors them to a text file with one
 * JSON object per line. Lookup and Store first make sure the file has been read, then ask the file
 * system for the audio file's write time and size, and only then lock the list to walk it. Store
 * changes memory alone; Flush writes the whole list out. The readers search a line for a quoted
 * key instead of parsing JSON, so they rely on the form FormatLine writes.
 */
#include "engine/ReplayGainCache.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/JsonEscape.h"
#include "foundation/JsonEscapeUtf8.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"

namespace {

// The field's value starts after "key": (numbers) or "key":" (strings); npos when absent.
size_t FindField(std::string_view line, std::string_view key, bool string) {
  // The opening quote is part of the pattern so that a short key does not match the tail of a
  // longer one, as "p" would inside "ap".
  std::string pattern = "\"";
  pattern += key;
  pattern += string ? "\":\"" : "\":";
  const size_t at = line.find(pattern);
  return at == std::string_view::npos ? at : at + pattern.size();
}

// Up to the next unescaped quote or the end of the line, escapes decoded ("\u00XX", the writer's
// form of a control byte, gives the byte back).
bool ReadString(std::string_view line, std::string_view key, std::string& out) {
  size_t p = FindField(line, key, true);
  if (p == std::string_view::npos) return false;
  out.clear();
  while (p < line.size() && line[p] != '"') {
    // A backslash that ends the line has nothing to escape and is kept as plain text.
    if (line[p] != '\\' || p + 1 >= line.size()) {
      out += line[p++];
      continue;
    }
    p = AppendJsonUnescaped(out, line, p);
  }
  return true;
}

// Parsing stops at the first character that is no digit, so the comma or brace after the number
// ends it. An absent field, other text or an overflowing number gives 0.
uint64_t ReadUnsigned(std::string_view line, std::string_view key) {
  const size_t p = FindField(line, key, false);
  uint64_t v = 0;
  if (p == std::string_view::npos ||
      std::from_chars(line.data() + p, line.data() + line.size(), v).ec != std::errc())
    return 0;
  return v;
}

// A present number field sets flag and value (text that is no number reads as 0).
void ReadNumber(std::string_view line, std::string_view key, bool& flag, float& value) {
  const size_t p = FindField(line, key, false);
  if (p == std::string_view::npos) return;
  double v = 0.0;
  if (std::from_chars(line.data() + p, line.data() + line.size(), v).ec != std::errc()) v = 0.0;
  // from_chars also accepts the words inf and nan; such a field counts as absent and its flag
  // stays unset.
  if (!std::isfinite(v)) return;
  flag = true;
  value = static_cast<float>(v);
}

// Starts with a comma, so another field must already stand in the line. The g format keeps six
// significant digits: -7.123456 is written as -7.12346.
void AppendNumber(std::string& out, const char* key, float value) {
  out += fmt::format(",\"{}\":{:g}", key, static_cast<double>(value));
}

// The outputs are set only on success.
bool FileState(const std::u16string& path, uint64_t& modified, uint64_t& size) {
  zfs::FileStatus st;
  if (!zfs::GetStatus(path, &st) || !st.exists) return false;
  modified = st.writeTicks;
  size = st.size;
  return true;
}

}  // namespace

ReplayGainCache& ReplayGainCache::Instance() {
  static ReplayGainCache cache;
  return cache;
}

ReplayGainCache::ReplayGainCache(std::u16string file) : file_(std::move(file)) {}

std::u16string ReplayGainCache::FilePath() const {
  return file_.empty() ? zfs::JoinPath(GetAppDataDir(false), kFileName) : file_;
}

// A value is written only when its flag is set, so an entry with just a track gain reads
// {"p":"a.flac","m":5,"s":9,"v":2,"tg":-6.5}. Control characters in the path or album key are
// escaped, which keeps a line feed from splitting the entry.
std::string ReplayGainCache::FormatLine(const Entry& e) {
  std::string line = "{\"p\":\"";
  AppendJsonEscapedPath(line, e.path, JsonControlEscape::UnicodeAll);
  line += fmt::format("\",\"m\":{},\"s\":{},\"v\":{}", e.modified, e.size, e.version);
  const ReplayGainValues& v = e.values;
  if (v.hasTrackGain) AppendNumber(line, "tg", v.trackGain);
  if (v.hasTrackPeak) AppendNumber(line, "tp", v.trackPeak);
  if (v.hasAlbumGain) AppendNumber(line, "ag", v.albumGain);
  if (v.hasAlbumPeak) AppendNumber(line, "ap", v.albumPeak);
  if (!v.albumKey.empty()) {
    line += ",\"ak\":\"";
    AppendJsonEscaped(line, v.albumKey, JsonControlEscape::UnicodeAll);
    line += '"';
  }
  line += '}';
  return line;
}

bool ReplayGainCache::ParseLine(std::string_view line, Entry& e) {
  if (line.empty() || line[0] != '{') return false;
  std::string path;
  if (!ReadString(line, "p", path)) return false;
  // Cleared only once a path was found, so a rejected line leaves the caller's entry as it was.
  e = Entry{};
  e.path = PathFromJsonString(path);
  e.modified = ReadUnsigned(line, "m");
  e.size = ReadUnsigned(line, "s");
  e.version = static_cast<uint32_t>(ReadUnsigned(line, "v"));  // absent: 0, an older rule
  ReplayGainValues& v = e.values;
  ReadNumber(line, "tg", v.hasTrackGain, v.trackGain);
  ReadNumber(line, "tp", v.hasTrackPeak, v.trackPeak);
  ReadNumber(line, "ag", v.hasAlbumGain, v.albumGain);
  ReadNumber(line, "ap", v.hasAlbumPeak, v.albumPeak);
  ReadString(line, "ak", v.albumKey);
  return true;
}

// Takes the lock itself, and the mutex is not recursive: Lookup and Store must call this before
// they lock.
void ReplayGainCache::Load() {
  std::lock_guard<std::mutex> g(lock_);
  LoadLocked();
}

void ReplayGainCache::LoadLocked() {
  if (loaded_) return;
  // Set before the read, so a missing file is not tried again and the cache starts empty.
  loaded_ = true;
  entries_.clear();
  std::string text;
  if (!DataFile::Read(FilePath(), &text)) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // Without a line feed end is npos and substr takes the rest, so an unterminated last line is
    // read too.
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    Entry e;
    if (ParseLine(line, e)) entries_.push_back(std::move(e));
  }
}

bool ReplayGainCache::Lookup(const std::u16string& path, ReplayGainValues& out) {
  Load();
  uint64_t modified = 0, size = 0;
  if (!FileState(path, modified, size)) return false;
  std::lock_guard<std::mutex> g(lock_);
  for (const Entry& e : entries_) {
    if (e.path != path || e.modified != modified || e.size != size) continue;
    if (e.version < kRuleVersion) return false;  // measured by an older rule
    out = e.values;
    // The values are copied out even when the answer is false, as for an entry that holds only
    // peaks.
    return e.values.hasTrackGain || e.values.hasAlbumGain;
  }
  return false;
}

void ReplayGainCache::Store(const std::u16string& path, const ReplayGainValues& values) {
  Load();
  uint64_t modified = 0, size = 0;
  // With 0 and 0 stored, a later Lookup that finds real times and sizes does not match, and the
  // file counts as unmeasured.
  if (!FileState(path, modified, size)) modified = size = 0;
  std::lock_guard<std::mutex> g(lock_);
  for (Entry& e : entries_) {
    if (e.path != path) continue;
    e.modified = modified;
    e.size = size;
    e.version = kRuleVersion;
    e.values = values;
    return;
  }
  entries_.push_back(Entry{path, modified, size, values, kRuleVersion});
}

// Writes what memory holds without reading the file first, so the entries must have been loaded
// before, as Store does.
bool ReplayGainCache::Flush() {
  std::lock_guard<std::mutex> g(lock_);
  std::string text;
  for (const Entry& e : entries_) {
    text += FormatLine(e);
    text += '\n';
  }
  std::string error;
  return DataFile::Save(FilePath(), text, DataFile::SaveErrorTexts{}, error);
}
