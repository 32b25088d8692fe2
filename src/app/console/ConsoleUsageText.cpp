/*
 * Walks a command form from left to right, swaps each whole-word placeholder for its localized
 * words and copies everything else byte by byte. Boundaries are tested on the input and not on the
 * output, so inserted words are not scanned again.
 */
#include "app/console/ConsoleUsageText.h"

#include <cctype>

#include "foundation/Localization.h"

namespace {

// Each placeholder and the key of its words.
struct UsagePlaceholder {
  std::string_view word;
  const char* key;
};
// The first match wins, but no entry can match where another does, so the order does not affect
// the result.
constexpr UsagePlaceholder kUsagePlaceholders[] = {
    {"files...", "console.usage.meta.files"},
    {"folders...", "console.usage.meta.folders"},
    {"key=value", "console.usage.meta.key_value"},
    {"0xWINDOW", "console.usage.meta.window"},
    {"PATH", "console.usage.meta.path"},
    {"OUT", "console.usage.meta.out"},
    {"CODE", "console.usage.meta.code"},
    {"FILE", "console.usage.meta.file"},
    {"PICTURE", "console.usage.meta.picture"},
    {"IMAGE", "console.usage.meta.image"},
    {"A", "console.usage.meta.artist_short"},
    {"B", "console.usage.meta.album_short"},
    {"T", "console.usage.meta.title_short"},
    {"KEY", "console.usage.meta.key"},
    {"TERM", "console.usage.meta.term"},
    {"SKIN", "console.usage.meta.skin"},
    {"STEP", "console.usage.meta.step"},
    {"NAME", "console.usage.meta.name"},
    {"DRIVE", "console.usage.meta.drive"},
    {"TITLE", "console.usage.meta.title"},
    {"ARTIST", "console.usage.meta.artist"},
    {"SECONDS", "console.usage.meta.seconds"},
    {"TAB", "console.usage.meta.tab"},
    {"ROW", "console.usage.meta.row"},
    {"TEXT", "console.usage.meta.text"},
    {"STARS", "console.usage.meta.stars"},
    {"FOLDER", "console.usage.meta.folder"},
    {"FROM", "console.usage.meta.from"},
    {"TO", "console.usage.meta.to"},
    {"LETTERS", "console.usage.meta.letters"},
};

// The hyphen counts as part of a word, so a placeholder's letters inside an option name stay as
// typed. Colons, brackets and "=" end a word: "insert:ROW:PATH" holds two placeholders. The cast
// is needed because isalnum is undefined for negative char values.
bool IsUsageWordByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

}  // namespace

std::string LocalizeUsagePlaceholders(std::string_view form) {
  std::string out;
  for (size_t i = 0; i < form.size();) {
    const UsagePlaceholder* found = nullptr;
    if (i == 0 || !IsUsageWordByte(form[i - 1])) {
      for (const UsagePlaceholder& p : kUsagePlaceholders) {
        const size_t end = i + p.word.size();
        // substr stops at the end of the form, so a word longer than the rest fails the comparison
        // and form[end] is not read out of range. In "[--artist A]" the "]" lets "A" match, while
        // in "ARTIST" the "R" after it does not.
        if (form.substr(i, p.word.size()) == p.word &&
            (end == form.size() || !IsUsageWordByte(form[end]))) {
          found = &p;
          break;
        }
      }
    }
    if (found) {
      out += LocalizeUtf8(found->key);
      i += found->word.size();
    } else {
      out += form[i++];
    }
  }
  return out;
}
