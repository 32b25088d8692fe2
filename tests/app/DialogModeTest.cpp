// zelvo --dialog: a dialog with its steps on the virtual clock, printed as W, C, I, M, R and the
// dialog's own records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

struct ModeRun {
  int rc = -1;
  std::string out;
  bool Has(const std::string& line) const {
    return out.find("\n" + line + "\n") != std::string::npos || out.rfind(line + "\n", 0) == 0;
  }
};

// Runs the dialog mode with a private data folder; stderr is kept apart when asked.
ModeRun Dialog(const ztest::TempDir& data, const std::string& args, bool dropStderr = true) {
  ModeRun r;
  r.rc = ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(data.Path()) + " " +
                               ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --dialog " + args +
                               (dropStderr ? " 2>/dev/null" : ""),
                           r.out);
  return r;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(DialogMode, TheAboutBoxEndsOnOkEscapeAndTheCloseBox) {
  ztest::TempDir data;
  struct Case {
    const char* steps;
    const char* result;
  };
  const Case cases[] = {
      {"--do click:1", "R 1"},
      {"--do key:Esc", "R 2"},
      {"--do key:Enter", "R 1"},
      {"", "R open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const ModeRun r = Dialog(data, std::string("about --light --lang en-US ") + c.steps);
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(r.Has("W about \"About Zelvo\" 735x630 light")) << r.out;
    EXPECT_TRUE(r.Has("C 1 button focus,default \"OK\" -")) << r.out;
    EXPECT_TRUE(r.Has(c.result)) << r.out;
    EXPECT_NE(r.out.find("1) FFmpeg "), std::string::npos);
    EXPECT_NE(r.out.find("4) libzip "), std::string::npos);
  }
}

TEST(DialogMode, BadStepsAndNamesAreRefused) {
  ztest::TempDir data;
  // A step naming no control: one error line, the run goes on and ends with 1.
  ModeRun r = Dialog(data, "about --light --do click:9999 --do click:1", false);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Count(r.out, "zelvo: --dialog:"), 1) << r.out;
  EXPECT_TRUE(r.Has("R 1")) << r.out;
  for (const char* args : {"nosuch", "about --do click", "about --do slider:5:x",
                           "about --do answer:maybe", "about --bogus"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Dialog(data, args).rc, 2);
  }
}
