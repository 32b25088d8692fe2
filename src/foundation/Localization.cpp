#include "foundation/Localization.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/Fnv1a.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"

namespace {

constexpr std::string_view kDefaultCode = "zh-CN";
constexpr std::string_view kEnglishCode = "en-US";
constexpr std::string_view kSystemSetting = "system";
constexpr std::array<std::string_view, 6> kSupportedCodes = {"zh-CN", "zh-TW", "en-US",
                                                             "ja-JP", "de-DE", "fr-FR"};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct LocaleState {
  std::string setting{kSystemSetting};
  // The active code, read by any thread without a lock (a worker's sort) while the UI thread
  // switches: one string for each code ever active, never changed nor freed; null until the first
  // switch.
  std::atomic<const std::string*> currentCode{nullptr};
  std::vector<std::unique_ptr<const std::string>> codes;  // guarded by tablesMutex
  // The language is switched on the UI thread, yet texts are looked up on any thread (failure
  // texts are made on workers), also while a switch runs. The active table, read by any thread
  // without a lock. A table is never changed once active and
  // never freed: a switch puts another in its place, so that a text handed out on any thread stays
  // valid. A switch back to a language whose texts did not change takes its earlier table again,
  // so the tables kept are at most one for each text set ever loaded.
  std::atomic<const LocaleTable*> active{nullptr};
  std::mutex tablesMutex;  // guards tables and the switch as a whole
  std::vector<std::unique_ptr<const LocaleTable>> tables;
  // Each language's table once loaded, by its code: the files beside the program stay as they are,
  // and the start sets the language twice (the system's, then the settings').
  std::vector<std::pair<std::string, const LocaleTable*>> byCode;
  // Keys found in no file, each with its own text (the key itself, the same in every language).
  // Node-based and never cleared, so handed-out pointers survive later insertions and switches.
  std::mutex missingMutex;  // guards missing
  LocaleTable missing;
  bool exeDirSet = false;
  std::u16string exeDir;
};

LocaleState& State() {
  static LocaleState state;
  return state;
}

// The active table's text of key; null when it has none.
const std::u16string* ActiveText(std::string_view key) {
  const LocaleTable* active = State().active.load(std::memory_order_acquire);
  if (!active) return nullptr;
  const auto found = active->find(key);
  return found == active->end() ? nullptr : &found->second;
}

// The active code as other threads read it (the lyrics lookups copy it when they start).
std::mutex& ActiveCodeMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& ActiveCode() {  // guarded by ActiveCodeMutex()
  static std::string code{kDefaultCode};
  return code;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at raw[pos..pos+3]; -1 when there are not four.
int ReadHex4(std::string_view raw, size_t pos) {
  if (pos + 4 > raw.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int d = HexDigit(raw[pos + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// "\uXXXX" (or "\UXXXX") at raw[pos]; -1 when not there.
int ReadUnicodeEscape(std::string_view raw, size_t pos) {
  if (pos + 1 >= raw.size() || raw[pos] != '\\') return -1;
  if (raw[pos + 1] != 'u' && raw[pos + 1] != 'U') return -1;
  return ReadHex4(raw, pos + 2);
}

// Decodes the escapes of a raw string body.
std::string DecodeEscapes(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    const char e = raw[i + 1];
    switch (e) {
      case 'n':
        out += '\n';
        ++i;
        continue;
      case 'r':
        out += '\r';
        ++i;
        continue;
      case 't':
        out += '\t';
        ++i;
        continue;
      case 'u':
      case 'U': {
        const int unit = ReadHex4(raw, i + 2);
        if (unit < 0) {  // not an escape: the backslash and the letter stay
          out += '\\';
          out += e;
          ++i;
          continue;
        }
        uint32_t cp = static_cast<uint32_t>(unit);
        size_t consumed = 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const int low = ReadUnicodeEscape(raw, i + 6);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
            consumed = 12;
          }
        }
        AppendUtf8CodePoint(out, cp);
        i += consumed - 1;
        continue;
      }
      default:  // quote, backslash, slash and any other character stand for themselves
        out += e;
        ++i;
    }
  }
  return out;
}

class LocaleParser {
 public:
  explicit LocaleParser(std::string_view text) : text_(text) {}

  bool Parse(LocaleTable& table) {
    if (text_.empty()) return false;
    if (text_.starts_with(kUtf8Bom)) pos_ = kUtf8Bom.size();
    SkipSpace();
    if (!Consume('{')) return false;
    for (;;) {
      SkipSpace();
      if (Peek() == '}') return true;
      std::string key;
      if (!ReadString(key)) return false;
      SkipSpace();
      if (!Consume(':')) return false;
      std::string value;
      if (!ReadString(value)) return false;
      table.insert_or_assign(std::move(key), Utf8ToWide(value));
      SkipSpace();
      if (Consume(',')) continue;
      SkipSpace();
      return Peek() == '}';
    }
  }

 private:
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && IsJsonSpace(text_[pos_])) ++pos_;
  }
  bool ReadString(std::string& out) {
    SkipSpace();
    if (!Consume('"')) return false;
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\\') {
        pos_ += 2;  // the escaped character stays raw
        continue;
      }
      if (c == '"') {
        out = DecodeEscapes(text_.substr(start, pos_ - start));
        ++pos_;
        return true;
      }
      ++pos_;
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::u16string ExecutableDirFromProcess() {
  std::u16string dir = zsys::ExecutableFolder();
  return dir.empty() ? u"." : dir;
}

}  // namespace

const char16_t* Localize(const char* key) {
  if (!key || !*key) return u"";
  LocaleState& s = State();
  const std::string_view k(key);
  if (const LocaleTable* active = s.active.load(std::memory_order_acquire)) {
    if (const auto it = active->find(k); it != active->end()) return it->second.c_str();
  }
  std::lock_guard lock(s.missingMutex);
  auto it = s.missing.find(k);
  if (it == s.missing.end()) it = s.missing.emplace(std::string(k), Utf8ToWide(k)).first;
  return it->second.c_str();
}

namespace {

// Appends an argument; the failure channel's mark characters become U+FFFD, so words made of
// outside text can never be read as a packed failure (foundation/Failure.h).
//
// An argument holding marks that embed, override or isolate a writing direction is isolated
// (U+2068 ... U+2069) and its marks balanced: a name with a right-to-left override reorders
// neither the words after it nor the message around it, and closes nothing of the message's own.
void AppendArgument(std::u16string& out, std::u16string_view arg) {
  const auto embedding = [](char16_t c) { return c >= 0x202A && c <= 0x202E; };
  const auto isolate = [](char16_t c) { return c >= 0x2066 && c <= 0x2069; };
  const bool bidi =
      std::any_of(arg.begin(), arg.end(), [&](char16_t c) { return embedding(c) || isolate(c); });
  if (bidi) out += u'\x2068';
  size_t openEmbeddings = 0, openIsolates = 0;
  for (const char16_t c : arg) {
    if (c >= u'\x1d' && c <= u'\x1f') {
      out += u'\xFFFD';
      continue;
    }
    if (c == 0x202C) {  // a pop with nothing of the argument's own to close is left out
      if (openEmbeddings == 0) continue;
      --openEmbeddings;
    } else if (embedding(c)) {
      ++openEmbeddings;
    } else if (c == 0x2069) {
      if (openIsolates == 0) continue;
      --openIsolates;
      openEmbeddings = 0;  // an isolate's end closes what was opened inside it
    } else if (isolate(c)) {
      ++openIsolates;
    }
    out += c;
  }
  if (!bidi) return;
  out.append(openEmbeddings, u'\x202C');
  out.append(openIsolates + 1, u'\x2069');
}

}  // namespace

std::u16string FillPlaceholders(std::u16string_view text, const std::vector<std::u16string>& args) {
  constexpr size_t kMaxIndexDigits = 9;
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find(u'{', i);
    if (open == std::u16string_view::npos) break;
    size_t j = open + 1;
    size_t index = 0;
    while (j < text.size() && j - open - 1 < kMaxIndexDigits && text[j] >= u'0' && text[j] <= u'9')
      index = index * 10 + static_cast<size_t>(text[j++] - u'0');
    if (j == open + 1 || j >= text.size() || text[j] != u'}' || index >= args.size()) {
      out.append(text.substr(i, open + 1 - i));  // not a placeholder with an argument: as written
      i = open + 1;
      continue;
    }
    out.append(text.substr(i, open - i));
    AppendArgument(out, args[index]);
    i = j + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::u16string LocalizeFormat(const char* key, const std::vector<std::u16string>& args) {
  const std::string_view k(key ? key : "");
  if (const std::u16string* text = ActiveText(k)) return FillPlaceholders(*text, args);
  // A key without a text is shown as itself with its arguments after it; it is no template, and
  // it is not kept (a key may be long or made of outside text).
  std::u16string out;
  AppendArgument(out, Utf8ToWide(k));
  for (size_t i = 0; i < args.size(); ++i) {
    out += i == 0 ? u": " : u", ";
    AppendArgument(out, args[i]);
  }
  return out;
}

std::string LocalizeUtf8(const char* key, std::initializer_list<std::string_view> args) {
  std::vector<std::u16string> wide;
  wide.reserve(args.size());
  for (std::string_view a : args) wide.push_back(Utf8ToWide(a));
  return WideToUtf8(LocalizeFormat(key, wide));
}

std::string CountKey(std::string_view key, uint64_t count) {
  std::string one = std::string(key) + ".one";
  const std::u16string* counts = ActiveText("format.plural_one");
  if (!counts || !ActiveText(one)) return std::string(key);
  const std::u16string number = Utf8ToWide(std::to_string(count));
  for (size_t at = 0; at <= counts->size();) {
    size_t end = counts->find(u' ', at);
    if (end == std::u16string::npos) end = counts->size();
    if (std::u16string_view(*counts).substr(at, end - at) == number) return one;
    at = end + 1;
  }
  return std::string(key);
}

std::string LocalizeCountUtf8(std::string_view key, uint64_t count) {
  return LocalizeUtf8(CountKey(key, count).c_str(), {LocalizeNumber(count)});
}

std::u16string GroupDigits(uint64_t count, std::u16string_view separator) {
  constexpr size_t kGroup = 3;
  const std::string digits = std::to_string(count);
  std::u16string text;
  text.reserve(digits.size() + (digits.size() / kGroup) * separator.size());
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % kGroup == 0) text += separator;
    text += static_cast<char16_t>(digits[i]);
  }
  return text;
}

std::u16string LocalizeNumberWide(uint64_t count) {
  const std::u16string* separator = ActiveText("format.group_separator");
  return GroupDigits(count, separator ? std::u16string_view(*separator) : std::u16string_view());
}

std::string LocalizeNumber(uint64_t count) { return WideToUtf8(LocalizeNumberWide(count)); }

std::string LocalizeTerminal(const char* key, std::initializer_list<std::string_view> args) {
  std::vector<std::u16string> wide;
  wide.reserve(args.size());
  for (std::string_view a : args) wide.push_back(Utf8ToWide(TerminalText(a)));
  return WideToUtf8(LocalizeFormat(key, wide));
}

std::string LocalizeDecimal(double value, int digits) {
  std::string text = fmt::format("{:.{}f}", value, std::max(digits, 0));
  const std::u16string* separator = ActiveText("format.decimal_separator");
  if (!separator || *separator == u".") return text;
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, WideToUtf8(*separator));
  return text;
}

std::u16string LocalizeFormat1(const char* key, const std::u16string& a0) {
  return LocalizeFormat(key, {a0});
}

std::u16string LocalizeFormat2(const char* key, const std::u16string& a0,
                               const std::u16string& a1) {
  return LocalizeFormat(key, {a0, a1});
}

std::u16string LocalizeRipPartial(uint64_t ripped, uint64_t asked, const std::u16string& error,
                                  const std::u16string& folder) {
  return LocalizeFormat(CountKey("msg.rip_partial", asked).c_str(),
                        {LocalizeNumberWide(ripped), LocalizeNumberWide(asked), error, folder});
}

namespace {
std::string ResolvedUiLanguage(std::string_view requested);
}  // namespace

void SetUiLanguage(std::string_view setting) {
  LocaleState& s = State();
  std::lock_guard tablesLock(s.tablesMutex);
  s.setting = setting.empty() ? std::string(kSystemSetting) : std::string(setting);
  std::string code = ResolvedUiLanguage(s.setting);
  const auto known = std::find_if(s.byCode.begin(), s.byCode.end(),
                                  [&](const auto& entry) { return entry.first == code; });
  const LocaleTable* table = known != s.byCode.end() ? known->second : nullptr;
  if (!table) {
    auto loaded = std::make_unique<LocaleTable>();
    LoadLocaleTables(s.setting, code, *loaded);
    const auto same = std::find_if(s.tables.begin(), s.tables.end(),
                                   [&](const auto& kept) { return *kept == *loaded; });
    table = same != s.tables.end() ? same->get() : loaded.get();
    if (table == loaded.get()) s.tables.push_back(std::move(loaded));
    s.byCode.emplace_back(code, table);
  }
  s.active.store(table, std::memory_order_release);
  auto kept = std::find_if(s.codes.begin(), s.codes.end(),
                           [&](const auto& known) { return *known == code; });
  if (kept == s.codes.end())
    kept = s.codes.insert(s.codes.end(), std::make_unique<const std::string>(code));
  s.currentCode.store(kept->get(), std::memory_order_release);
  std::lock_guard lock(ActiveCodeMutex());
  ActiveCode() = std::move(code);
}

const std::string& CurrentUiLanguageCode() {
  static const std::string kDefault{kDefaultCode};
  const std::string* code = State().currentCode.load(std::memory_order_acquire);
  return code ? *code : kDefault;
}

std::string ActiveLanguageCode() {
  std::lock_guard lock(ActiveCodeMutex());
  return ActiveCode();
}

namespace {

// The supported language a setting ("system" or a code) stands for.
std::string ResolvedUiLanguage(std::string_view requested) {
  std::string resolved = (requested.empty() || requested == kSystemSetting)
                             ? ResolveSystemLanguage()
                             : std::string(requested);
  if (!IsSupportedUiLanguage(resolved)) resolved = std::string(kEnglishCode);
  return resolved;
}

}  // namespace

void LoadLocaleTables(std::string_view requested, std::string& resolved, LocaleTable& table) {
  resolved = ResolvedUiLanguage(requested);
  // The chosen language's texts over English over Chinese; each file is read once.
  table.clear();
  LocaleTable english;
  LoadLocaleFile(kEnglishCode, english);
  LoadLocaleFile(kDefaultCode, table);
  if (resolved == kDefaultCode) {
    for (auto& [key, text] : english) table.try_emplace(key, std::move(text));
    return;
  }
  for (auto& [key, text] : english) table.insert_or_assign(key, std::move(text));
  if (resolved == kEnglishCode) return;
  LocaleTable chosen;
  LoadLocaleFile(resolved, chosen);
  for (auto& [key, text] : chosen) table.insert_or_assign(key, std::move(text));
}

std::string ResolveSystemLanguageFromName(std::string_view localeName) {
  if (localeName.empty()) return std::string(kEnglishCode);
  std::string name(localeName);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c == '_') c = '-';
  }
  if (name.starts_with("zh")) {
    const bool traditional =
        name.find("tw") != std::string::npos || name.find("hk") != std::string::npos ||
        name.find("mo") != std::string::npos || name.find("hant") != std::string::npos;
    return traditional ? "zh-TW" : "zh-CN";
  }
  if (name.starts_with("ja")) return "ja-JP";
  if (name.starts_with("de")) return "de-DE";
  if (name.starts_with("fr")) return "fr-FR";
  return std::string(kEnglishCode);
}

std::string ResolveSystemLanguage() {
  return ResolveSystemLanguageFromName(zsys::UserLocaleName());
}

bool IsSupportedUiLanguage(std::string_view code) {
  for (const auto supported : kSupportedCodes) {
    if (code == supported) return true;
  }
  return false;
}

std::u16string FindLocaleFile(std::string_view code) {
  const std::u16string name = Utf8ToWide(code) + u".json";
  const std::u16string& exeDir = ExecutableDir();
  const std::u16string candidates[] = {
      zfs::JoinPath(zfs::JoinPath(exeDir, u"locales"), name),
      zfs::JoinPath(zfs::JoinPath(exeDir, u"../../locales"), name),
      zfs::JoinPath(zfs::JoinPath(exeDir, u"../../../locales"), name),
  };
  for (const auto& candidate : candidates) {
    if (zfs::Exists(candidate)) return candidate;
  }
  return {};
}

bool LoadLocaleFile(std::string_view code, LocaleTable& table) {
  const std::u16string path = FindLocaleFile(code);
  if (path.empty()) return false;
  std::string text;
  if (!zfs::ReadWholeFile(path, &text)) return false;
  return ParseLocaleJson(text, table);
}

bool ParseLocaleJson(std::string_view text, LocaleTable& table) {
  return LocaleParser(text).Parse(table);
}

std::vector<std::pair<std::string, std::u16string>> GetUiLanguageChoices() {
  return {
      {"system", Localize("dlg.settings.language_system")},
      {"zh-CN", u"简体中文"},
      {"zh-TW", u"繁體中文"},
      {"en-US", u"English"},
      {"ja-JP", u"日本語"},
      {"de-DE", u"Deutsch"},
      {"fr-FR", u"Français"},
  };
}

const std::u16string& ExecutableDir() {
  LocaleState& s = State();
  if (!s.exeDirSet) {
    s.exeDir = ExecutableDirFromProcess();
    s.exeDirSet = true;
  }
  return s.exeDir;
}

void SetExecutableDir(std::u16string dir) {
  LocaleState& s = State();
  std::lock_guard tablesLock(s.tablesMutex);
  s.exeDir = std::move(dir);
  s.exeDirSet = true;
  s.byCode.clear();  // another folder's files
}
