#pragma once
// Texts from outside the program that look like the failure channel's own (foundation/Failure.h):
// a leading 0x1e, placeholders by the thousand, a megabyte. Each comes with a Lua expression that
// builds it, for the script hosts' errors. Shown() is how each must be shown: as its own words,
// the channel's mark bytes as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace ztest {

struct OutsideTextCase {
  std::string text;
  std::string lua;  // a Lua expression with the same value
};

inline std::string RepeatText(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

inline const std::vector<OutsideTextCase>& OutsideTexts() {
  static const std::vector<OutsideTextCase> cases = {
      {"\x1e"
       "error.tag.read_only",
       R"("\30error.tag.read_only")"},
      {"\x1e" + RepeatText("{0}", 1000) + "\x1f" + std::string(100000, 'A'),
       R"("\30" .. ("{0}"):rep(1000) .. "\31" .. ("A"):rep(100000))"},
      {RepeatText("{1}", 1000) + "\x1f\x1d", R"(("{1}"):rep(1000) .. "\31\29")"},
      {std::string(1 << 20, 'A') + "{0}{1}", R"(("A"):rep(1048576) .. "{0}{1}")"},
      {"song {1}.flac", R"("song {1}.flac")"},
  };
  return cases;
}

inline std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\x1d' || c == '\x1e' || c == '\x1f')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

}  // namespace ztest
