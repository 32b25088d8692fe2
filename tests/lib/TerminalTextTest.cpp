#include "lib/text/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

// A name meant for a terminal keeps its letters, and shows every byte that could steer the
// terminal (control codes, escape sequences, direction overrides) or is no UTF-8 as an escape.
TEST(TerminalText, EscapesWhatWouldSteerTheTerminal) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"Über 中文 \xF0\x9F\x8E\xB5 AC\\DC.flac", "Über 中文 \xF0\x9F\x8E\xB5 AC\\DC.flac"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1B[2J\x1B]0;title\x07.mp3", "\\x1B[2J\\x1B]0;title\\x07.mp3"},
      {std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
      {"\xC2\x9B"
       "31m",
       "\\u009B31m"},
      {"abc\xE2\x80\xAE"
       "3pm.exe",
       "abc\\u202E3pm.exe"},
      {"x\xE2\x81\xA6y", "x\\u2066y"},
      {"bad\xFF\xFE name \xC3", "bad\\xFF\\xFE name \\xC3"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xE2\x80\x8F\xD7\xA9", "\xE2\x80\x8F\xD7\xA9"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
    // What is shown once is shown the same again: a text escaped on its way may pass another
    // road that escapes it.
    EXPECT_EQ(TerminalText(c.out), c.out) << c.in;
  }
}

// Lyrics keep their lines; within each line what would steer the terminal is escaped.
TEST(TerminalText, LinesKeepTheirBreaks) {
  EXPECT_EQ(TerminalLines("[00:01.00]one\r\n[00:02.00]t\x1B[2Jwo\n\n"),
            "[00:01.00]one\n[00:02.00]t\\x1B[2Jwo\n\n");
  EXPECT_EQ(TerminalLines(std::string("a\0b\rc", 5)), "a\\x00b\\rc");
  EXPECT_EQ(TerminalLines(""), "");
}
