/*
 * Reduces raw stylesheet values to package-relative paths for shaders and Lua scripts, with an
 * empty string standing for both "no reference" and "refused". A shader value is unwrapped from
 * its url form or quotes, checked against the none words, brought to forward slashes and then
 * accepted only as a single file name, which is rebuilt under the shader folder. A script value is
 * treated more loosely and may keep its subfolders.
 */
#include "skin/SkinReferences.h"

#include <algorithm>

#include "foundation/AsciiText.h"
#include "skin/CssValues.h"

namespace {

constexpr size_t kMaxShaderRefBytes = 255;
constexpr std::string_view kShaderFolder = "shader/";
constexpr std::string_view kShaderExtension = ".hlsl";
constexpr std::string_view kLuaExtension = ".lua";
constexpr std::string_view kNoneValues[] = {"", "none", "off", "false", "0"};
constexpr std::string_view kRefusedNameChars = "\"*:;<>?{|}";

std::string_view TrimLeft(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string_view TrimRight(std::string_view s, std::string_view chars) {
  const size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCaseAscii(s.substr(s.size() - suffix.size()), suffix);
}

bool IsRefusedNameByte(char c) {
  // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
  // refused as control characters.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || kRefusedNameChars.find(c) != std::string_view::npos;
}

}  // namespace

bool IsCssNoneValue(std::string_view lowered) {
  return std::find(std::begin(kNoneValues), std::end(kNoneValues), lowered) !=
         std::end(kNoneValues);
}

std::string LowerAsciiMoved(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

std::string NormalizeShaderRef(std::string_view value) {
  std::string text = ParseCssUrl(value);
  if (text.empty()) {
    // The semicolon has to go before the quote test, otherwise the closing quote in "glow"; would
    // not be the last character.
    std::string_view v = TrimRight(TrimLeft(value, kAsciiSpace), " \t\n\v\f\r;");
    if (v.size() > 1 && v.front() == '"' && v.back() == '"') {
      v = v.substr(1, v.size() - 2);
    } else if (v.size() > 1 && v.front() == '\'' && v.back() == '\'') {
      v = v.substr(1, v.size() - 2);
    }
    // An url form whose content was empty.
    if (v.size() >= 4 && EqualsNoCaseAscii(v.substr(0, 4), "url(")) return std::string();
    text.assign(v);
  }
  text = std::string(TrimAsciiSpace(text));
  if (IsCssNoneValue(LowerAsciiMoved(text))) return std::string();
  if (text.empty() || text.size() > kMaxShaderRefBytes) return std::string();
  // Tested before "./" is stripped, so a rooted path is refused rather than made relative; the
  // test below catches ".//x", which becomes "/x".
  if (text.front() == '/' || text.front() == '\\') return std::string();
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view rest = text;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.empty() || rest.front() == '/') return std::string();

  std::string_view name = rest;
  if (rest.size() >= kShaderFolder.size() &&
      EqualsNoCaseAscii(rest.substr(0, kShaderFolder.size()), kShaderFolder)) {
    name = rest.substr(kShaderFolder.size());
  }
  // Subfolders are refused, and so is ".." anywhere in the name, even in "a..b".
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return std::string();
  }
  if (std::any_of(name.begin(), name.end(), IsRefusedNameByte)) return std::string();
  std::string result(kShaderFolder);
  result.append(name);
  // The last dot decides: "glow" gains ".hlsl", "Glow.HLSL" stays as written, and "glow.v2" is
  // refused because ".v2" is another extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    result.append(kShaderExtension);
  } else if (!EqualsNoCaseAscii(name.substr(dot), kShaderExtension)) {
    return std::string();
  }
  return result;
}

std::string NormalizeLuaUiScriptRef(std::string_view value) {
  std::string text(value);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view v = TrimRight(TrimLeft(text, "/"), " \t/");
  if (v.empty()) return std::string();
  if (v.find("..") != std::string_view::npos || v.find(':') != std::string_view::npos) {
    return std::string();
  }
  std::string result(v);
  if (!EndsWithNoCase(result, kLuaExtension)) result.append(kLuaExtension);
  return result;
}
