#include "catalog-pack/ArtistTable.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "lib/text/Utf.h"
#include "metadata/CatalogKey.h"
#include "metadata/CreditChars.h"

namespace {

constexpr std::string_view kHeader = "name\tregion\tgender\tkind\taliases\talbums";
constexpr size_t kColumns = 6;
constexpr std::string_view kListSeparator = " | ";
constexpr std::string_view kThe = "the";
constexpr size_t kTheKeyMinLength = 7;

constexpr std::array<std::string_view, 5> kRegions = {"zh", "ja", "ko", "en", "other"};
constexpr std::array<std::string_view, 12> kGenders = {
    "male", "m",     "man",  "female",      "f",           "woman",
    "mf",   "mixed", "coed", "mixed-group", "mixed_group", "duet"};
constexpr std::array<std::string_view, 7> kKinds = {"solo", "person", "individual", "group",
                                                    "band", "duo",    "unit"};
// Values the catalogue reader would take for a key, since it finds keys by their quoted text.
constexpr std::array<std::string_view, 7> kJsonKeys = {"artists", "name",    "region", "gender",
                                                       "kind",    "aliases", "albums"};

template <size_t N>
bool InVocabulary(const std::array<std::string_view, N>& words, std::string value) {
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return std::find(words.begin(), words.end(), value) != words.end();
}

std::vector<std::string_view> SplitBy(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(sep, pos);
    out.push_back(
        text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) return out;
    pos = at + sep.size();
  }
}

std::string At(size_t line) { return std::to_string(line) + ": "; }

class Checker {
 public:
  explicit Checker(ArtistTable& table) : table_(table) {}

  void Error(size_t line, const std::string& message) {
    table_.errors.push_back(At(line) + message);
  }
  void Warning(size_t line, const std::string& message) {
    table_.warnings.push_back(At(line) + message);
  }

  // A value free of control characters, valid UTF-8, without surrounding blanks, not a JSON key.
  bool CheckText(size_t line, std::string_view what, std::string_view value) {
    for (const char c : value) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) {
        Error(line, std::string(what) + " holds a control character");
        return false;
      }
    }
    if (WideToUtf8(Utf8ToWide(value)) != value) {
      Error(line, std::string(what) + " is not valid UTF-8");
      return false;
    }
    const std::u16string wide = Utf8ToWide(value);
    if (CreditChars::TrimView(wide).size() != wide.size() ||
        (!wide.empty() &&
         (CreditChars::IsWideSpace(wide.front()) || CreditChars::IsWideSpace(wide.back())))) {
      Error(line, std::string(what) + " \"" + std::string(value) + "\" has surrounding blanks");
      return false;
    }
    if (std::find(kJsonKeys.begin(), kJsonKeys.end(), value) != kJsonKeys.end()) {
      Error(line, std::string(what) + " \"" + std::string(value) + "\" is a reserved word");
      return false;
    }
    return true;
  }

  // Claims a name or alias for the row's artist, ignoring case across the whole table.
  void ClaimName(const ArtistRow& row, const std::string& value, bool isAlias) {
    const std::u16string folded = CreditChars::LowerText(Utf8ToWide(value));
    const auto [it, inserted] = names_.try_emplace(folded, Owner{row.name, row.line});
    if (inserted) return;
    if (it->second.artist == row.name && isAlias) {
      Error(row.line, "alias \"" + value + "\" repeats a name of the same artist");
    } else if (it->second.artist == row.name) {
      Error(row.line, "name \"" + value + "\" repeated");
    } else {
      Error(row.line, std::string(isAlias ? "alias" : "name") + " \"" + value +
                          "\" already belongs to \"" + it->second.artist + "\" (line " +
                          std::to_string(it->second.line) + ")");
    }
  }

  // Notes the keys a name gives, to report keys that two artists share.
  void ClaimKeys(const ArtistRow& row, const std::string& value) {
    const std::u16string key = CatalogKey(Utf8ToWide(value));
    if (key.empty()) {
      Warning(row.line, "\"" + value + "\" gives an empty key and is never found");
      return;
    }
    ClaimKey(row, key, value);
    const std::u16string_view k(key);
    if (k.size() >= kTheKeyMinLength && k.starts_with(u"the"))
      ClaimKey(row, k.substr(kThe.size()), value);
  }

  void ClaimAlbum(const ArtistRow& row, const std::string& album) {
    const std::u16string key = CatalogKey(Utf8ToWide(album));
    if (key.empty() || IsGenericAlbumKey(key)) return;
    const auto [it, inserted] = albums_.try_emplace(key, Owner{row.name, row.line});
    if (!inserted && it->second.artist != row.name) {
      Warning(row.line, "album \"" + album + "\" is also claimed by \"" + it->second.artist +
                            "\" (line " + std::to_string(it->second.line) +
                            "); it names no artist");
    }
  }

 private:
  struct Owner {
    std::string artist;
    size_t line = 0;
  };

  void ClaimKey(const ArtistRow& row, std::u16string_view key, const std::string& value) {
    const auto [it, inserted] = keys_.try_emplace(std::u16string(key), Owner{row.name, row.line});
    if (inserted || it->second.artist == row.name) return;
    Warning(row.line, std::string(IsWeakCatalogKey(key) ? "weak" : "strong") + " key of \"" +
                          value + "\" is shared with \"" + it->second.artist + "\" (line " +
                          std::to_string(it->second.line) + ")");
  }

  ArtistTable& table_;
  std::map<std::u16string, Owner> names_;
  std::map<std::u16string, Owner> keys_;
  std::map<std::u16string, Owner> albums_;
};

void AppendJsonString(std::string& out, std::string_view value) {
  out += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendJsonList(std::string& out, const std::vector<std::string>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, values[i]);
  }
  out += ']';
}

}  // namespace

ArtistTable ParseArtistTable(std::string_view text) {
  ArtistTable table;
  Checker check(table);
  const std::vector<std::string_view> lines = SplitBy(text, "\n");
  bool sawHeader = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t lineNo = i + 1;
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (!sawHeader) {
      sawHeader = true;
      if (line != kHeader) check.Error(lineNo, "the first line must be the header");
      continue;
    }
    const std::vector<std::string_view> fields = SplitBy(line, "\t");
    if (fields.size() != kColumns) {
      check.Error(lineNo, "expected " + std::to_string(kColumns) + " columns, found " +
                              std::to_string(fields.size()));
      continue;
    }
    ArtistRow row;
    row.line = lineNo;
    bool ok = check.CheckText(lineNo, "name", fields[0]);
    row.name = fields[0];
    if (ok && row.name.empty()) {
      check.Error(lineNo, "empty name");
      ok = false;
    }
    row.region = fields[1];
    row.gender = fields[2];
    row.kind = fields[3];
    if (!row.region.empty() && !InVocabulary(kRegions, row.region))
      check.Error(lineNo, "unknown region \"" + row.region + "\""), ok = false;
    if (!row.gender.empty() && !InVocabulary(kGenders, row.gender))
      check.Error(lineNo, "unknown gender \"" + row.gender + "\""), ok = false;
    if (!row.kind.empty() && !InVocabulary(kKinds, row.kind))
      check.Error(lineNo, "unknown kind \"" + row.kind + "\""), ok = false;
    for (int list = 0; list < 2; ++list) {
      const std::string_view field = fields[4 + list];
      if (field.empty()) continue;
      const char* what = list == 0 ? "alias" : "album";
      for (const std::string_view item : SplitBy(field, kListSeparator)) {
        if (item.empty()) {
          check.Error(lineNo, std::string("empty ") + what + " in the list");
          ok = false;
          continue;
        }
        if (!check.CheckText(lineNo, what, item)) {
          ok = false;
          continue;
        }
        (list == 0 ? row.aliases : row.albums).emplace_back(item);
      }
    }
    if (!ok) continue;
    check.ClaimName(row, row.name, false);
    check.ClaimKeys(row, row.name);
    for (const auto& alias : row.aliases) {
      check.ClaimName(row, alias, true);
      check.ClaimKeys(row, alias);
    }
    for (const auto& album : row.albums) check.ClaimAlbum(row, album);
    table.rows.push_back(std::move(row));
  }
  if (!sawHeader) check.Error(1, "the table is empty");
  return table;
}

std::string ArtistTableJson(const ArtistTable& table) {
  std::string out = "{\"artists\":[\n";
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const ArtistRow& r = table.rows[i];
    out += "{\"name\":";
    AppendJsonString(out, r.name);
    const std::pair<const char*, const std::string*> scalars[] = {
        {"region", &r.region}, {"gender", &r.gender}, {"kind", &r.kind}};
    for (const auto& [key, value] : scalars) {
      if (value->empty()) continue;
      out += ",\"";
      out += key;
      out += "\":";
      AppendJsonString(out, *value);
    }
    if (!r.aliases.empty()) {
      out += ",\"aliases\":";
      AppendJsonList(out, r.aliases);
    }
    if (!r.albums.empty()) {
      out += ",\"albums\":";
      AppendJsonList(out, r.albums);
    }
    out += i + 1 < table.rows.size() ? "},\n" : "}\n";
  }
  out += "]}\n";
  return out;
}
