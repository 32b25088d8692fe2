/*
 * Folds and classifies text one UTF-16 unit at a time, and finds the name and extension inside a
 * path. Folding maps one unit to one unit, so lengths survive it and the comparisons can reject
 * unequal sizes at once. PathExtension works on what FileNamePart returns, and that on
 * LastPathSeparator; the views they return point into the caller's text, which must outlive them.
 */
#include "media/LocationText.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace MediaSource {

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (U16_IS_SURROGATE(c)) return c;
  const UChar32 r = u_tolower(c);
  // A mapping above 0xFFFF would need two units, so the character is then kept as it is.
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (U16_IS_SURROGATE(c)) return c;
  const UChar32 r = u_toupper(c);
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

std::u16string ToLowerText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerChar(c);
  return out;
}

bool IsWideSpace(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return !U16_IS_SURROGATE(c) && u_isspace(c);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Bytes from 0x80 up must match exactly, so UTF-8 letters beyond ASCII are not folded.
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

size_t LastPathSeparator(std::u16string_view path) {
  const bool drive = path.size() >= 2 && path[1] == u':' &&
                     ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  const bool unc = path.starts_with(u"\\\\");
  // "a\b/c.mp3" splits at the '/' alone, while "C:\a/b\c.mp3" splits at its last '\'.
  return drive || unc ? path.find_last_of(u"\\/") : path.rfind(u'/');
}

std::u16string_view FileNamePart(std::u16string_view path) {
  const size_t sep = LastPathSeparator(path);
  std::u16string_view name = sep == std::u16string_view::npos ? path : path.substr(sep + 1);
  // "C:name" without a separator: the drive is not part of the name.
  if (sep == std::u16string_view::npos && name.size() >= 2 && name[1] == u':' &&
      ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')))
    name.remove_prefix(2);
  return name;
}

std::u16string_view PathExtension(std::u16string_view path) {
  const std::u16string_view name = FileNamePart(path);
  if (name == u"." || name == u"..") return {};
  const size_t dot = name.rfind(u'.');
  // The name ".mp3" has its only dot at 0 and so no extension; "a.b.mp3" gives ".mp3".
  if (dot == std::u16string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

}  // namespace MediaSource
