/*
 * Strips leading marks and the folder, cuts one ending, then replaces blanks and trims the tail,
 * so "@fx/my glow.lua" becomes "my_glow".
 */
#include "scripting/ScriptDisplayName.h"

namespace {

constexpr std::string_view kLuaEndings[] = {".lua", ".LUA", ".Lua"};
constexpr char kFallbackName[] = "script";

}  // namespace

std::string ScriptDisplayName(std::string_view text) {
  while (!text.empty() && (text.front() == '@' || text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  const size_t slash = text.find_last_of("/\\");
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  for (std::string_view ending : kLuaEndings) {
    if (text.ends_with(ending)) {
      text.remove_suffix(ending.size());
      break;
    }
  }
  std::string name(text);
  for (char& c : name) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == '_')) name.pop_back();
  // A text such as "..." or "fx/" has nothing left here; the fallback keeps the result non-empty.
  return name.empty() ? kFallbackName : name;
}
