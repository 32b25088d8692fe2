// The complaints of the command line's option readers (--start, --next, --kind, --eq, the cover,
// lyrics and DSP options, --scan, --dialog, --panes, --demo-window) and the usage's command forms
// are said in the language of the run: under German and French no English sentence or English
// placeholder reaches the terminal; option names and values stay as typed.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = 0;
  std::string out;  // stdout and stderr
};

// The program under the locale with a fresh data folder; display null: none.
Outcome RunIn(const fs::path& data, const char* locale, const std::string& args,
              const char* display = nullptr) {
  Outcome r;
  const std::string env = display ? std::string("DISPLAY=") + display : "";
  // env removes the -u names before it applies the assignments, so a DISPLAY given here survives
  // the -u DISPLAY in front of it. LC_ALL outranks LANG and the single LC_ categories, so the run
  // does not depend on the language of the machine. The arguments are pasted into the shell
  // command as they stand: a caller quotes its own paths.
  r.status = ztest::RunCommand("env -u DISPLAY -u LANG -u LC_MESSAGES " + env +
                                   " LOCALAPPDATA=" + ztest::Quoted(data) + " LC_ALL=" + locale +
                                   " " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " " + args,
                               r.out);
  return r;
}

// Without a newline, find gives npos and substr returns the whole text, so a single unterminated
// line comes back entire and empty output gives an empty string.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// English words and placeholders none of the German or French texts holds.
const char* const kEnglish[] = {" needs ",      " takes ",      " not ",  "usage:",  "such as",
                                "No equalizer", "whole number", "one of", "row key", "is not set",
                                "There is no",  "Unknown",      " FILE",  "PATH",    "files...",
                                "SECONDS",      "OUT.png",      "STEP",   " TITLE",  "[ARTIST]",
                                "key=value",    "the built-in"};

// Runs each case three times, under English, German and French, and expects the same exit status
// each time. English is compared word for word. German and French are compared word for word where
// the case holds their text, and otherwise need only differ from the English line and keep the
// program's prefix. Both are then searched for English words.
TEST(ConsoleOptionTexts, EachOptionReaderComplainsInTheLanguageOfTheRun) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  // Stops the test at once when the program is absent; otherwise each case would fail on the
  // shell's own message.
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;
  struct Case {
    std::string args;
    // The rows expect 2 where the command line itself is at fault, and 1 for the two --demo-window
    // rows, where the display is what fails.
    int status;
    const char* english;  // the first line under en-US
    const char* german;   // the first line under de-DE; empty: only checked for English words
    const char* french;
    // Rows that leave this out run with no DISPLAY at all. That tells the two --demo-window rows
    // apart: the first complains that the variable is not set, the second that :97531 cannot be
    // opened.
    const char* display = nullptr;
  };
  // A new row needs its exact English line; German and French texts may be left empty. Rows that
  // share an option pin different stages of its reader: --user-cover alone lacks both the row key
  // and the image, while --user-cover k lacks only the image. In --dialog properties the
  // placeholder is translated too, FILE becoming DATEI or FICHIER, but the dialog's name stays as
  // typed.
  const Case cases[] = {
      {"--console --start soon", 2, "zelvo: --start needs a time in seconds (0 or more)",
       "zelvo: --start braucht eine Zeit in Sekunden (0 oder mehr)",
       "zelvo: --start attend une durée en secondes (0 ou plus)"},
      {"--console --kind shelf", 2, "zelvo: --kind needs one of artist|album|folder|auto",
       "zelvo: --kind braucht eines von artist|album|folder|auto",
       "zelvo: --kind attend l’une des valeurs artist|album|folder|auto"},
      {"--console --crossfeed 5", 2, "zelvo: --crossfeed takes 0, 1 or 2, not 5",
       "zelvo: --crossfeed nimmt 0, 1 oder 2, nicht 5",
       "zelvo: --crossfeed prend 0, 1 ou 2, pas 5"},
      {"--console --next -1", 2, "zelvo: --next needs a count of 0 or more", "", ""},
      {"--console --refetch x", 2, "zelvo: --refetch needs a count of 0 or more", "", ""},
      {"--console --cycle 1.5", 2, "zelvo: --cycle needs a whole number", "", ""},
      {"--console --target shelf", 2, "zelvo: --target needs one of any|album|artist", "", ""},
      {"--console --size 100", 2, "zelvo: --size needs one of 64|128|256|512", "", ""},
      {"--console --cover-cache-clear png", 2,
       "zelvo: --cover-cache-clear needs one of all|jpeg|dds", "", ""},
      {"--console --user-cover", 2, "zelvo: --user-cover needs a row key and an image", "", ""},
      {"--console --user-cover k", 2, "zelvo: --user-cover needs an image", "", ""},
      {"--console --thumbnail", 2, "zelvo: --thumbnail needs a file name", "", ""},
      {"--console --artist", 2, "zelvo: --artist needs a name", "", ""},
      {"--console --title", 2, "zelvo: --title needs a title", "", ""},
      {"--console --lyrics", 2, "zelvo: --lyrics needs a file", "", ""},
      {"--console --nudge soon", 2, "zelvo: --nudge needs seconds such as -0.5", "", ""},
      {"--console --eq nosuch", 2, "zelvo: No equalizer preset nosuch (0 to 20 or a name)", "", ""},
      {"--console --replaygain loud", 2, "zelvo: --replaygain takes off, track or album, not loud",
       "", ""},
      {"--console --lua", 2, "zelvo: --lua needs a value", "", ""},
      {"--console --scan", 2, "zelvo: --scan needs folders", "", ""},
      {"--console --resolve", 2, "zelvo: --resolve needs files", "", ""},
      {"--panes --bogus", 2, "zelvo: Unknown option --bogus", "", ""},
      {"--dialog nosuch", 2, "zelvo: --dialog: There is no dialog \"nosuch\"", "", ""},
      {"--dialog properties", 2, "zelvo: --dialog: The dialog properties takes FILE",
       "zelvo: --dialog: Der Dialog properties nimmt DATEI",
       "zelvo: --dialog: La boîte de dialogue properties prend FICHIER"},
      {"--demo-window", 1, "zelvo: DISPLAY is not set: no window can be shown",
       "zelvo: DISPLAY ist nicht gesetzt: Es kann kein Fenster gezeigt werden",
       "zelvo: DISPLAY n’est pas défini : aucune fenêtre ne peut s’afficher"},
      {"--demo-window", 1, "zelvo: The display :97531 cannot be opened",
       "zelvo: Die Anzeige :97531 lässt sich nicht öffnen",
       "zelvo: L’affichage :97531 ne peut pas être ouvert", ":97531"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome en = RunIn(dir / "data", "en_US.UTF-8", c.args, c.display);
    EXPECT_EQ(en.status, c.status) << en.out;
    EXPECT_EQ(FirstLine(en.out), c.english) << en.out;
    const struct {
      const char* locale;
      const char* line;
    } others[] = {{"de_DE.UTF-8", c.german}, {"fr_FR.UTF-8", c.french}};
    for (const auto& other : others) {
      SCOPED_TRACE(other.locale);
      const Outcome r = RunIn(dir / "data", other.locale, c.args, c.display);
      EXPECT_EQ(r.status, c.status) << r.out;
      const std::string line = FirstLine(r.out);
      // True when the row holds an exact text, since the first character of an empty string is the
      // terminating zero.
      if (*other.line) {
        EXPECT_EQ(line, other.line) << r.out;
      } else {
        // A line equal to the English one would mean that the text was not translated.
        EXPECT_NE(line, c.english);
        // rfind from position 0 can match only at the very start, so this asks whether the line
        // begins with the prefix.
        EXPECT_EQ(line.rfind("zelvo: ", 0), 0u) << r.out;
      }
      // Searches the whole output, not just the first line, so an English word in anything printed
      // after the complaint fails too.
      for (const char* word : kEnglish)
        EXPECT_EQ(r.out.find(word), std::string::npos) << word << " in\n" << r.out;
    }
  }
}

// The usage's command forms keep their options and name their placeholders in the language of
// the run, wrapped before 100 columns.
TEST(ConsoleOptionTexts, UsageFormsNameTheirPlaceholdersInTheLanguageOfTheRun) {
  ztest::TempDir dir;
  struct Case {
    const char* locale;
    // Parts to be found anywhere in the help text. The spaces at their ends matter: " open:ROW "
    // matches only as a word of its own. A part must not straddle a line break of the wrapped
    // text, or it would not be found.
    std::vector<std::string> holds;
  };
  const Case cases[] = {
      {"en_US.UTF-8",
       {"usage: zelvo [--skin PATH]", " --cover FILE [--artist A] [--album B] [--next N]",
        " --scan [--watch] folders...", " --set-tag key=value", " [--nudge SECONDS]", " open:ROW ",
        " properties FILE,"}},
      {"de_DE.UTF-8",
       {"Aufruf: zelvo [--skin PFAD]",
        " --cover DATEI [--artist INTERPRET] [--album ALBUM] [--next N]",
        " --scan [--watch] Ordner...", " --set-tag Schlüssel=Wert", " [--nudge SEKUNDEN]",
        " open:ZEILE ", " properties DATEI,"}},
      {"fr_FR.UTF-8",
       {"usage : zelvo [--skin CHEMIN]",
        " --cover FICHIER [--artist ARTISTE] [--album ALBUM] [--next N]",
        " --scan [--watch] dossiers...", " --set-tag clé=valeur", " [--nudge SECONDES]",
        " open:LIGNE ", " properties FICHIER,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const Outcome r = RunIn(dir / "data", c.locale, "--help");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& part : c.holds)
      EXPECT_NE(r.out.find(part), std::string::npos) << part << " is not in\n" << r.out;
    std::istringstream lines(r.out);
    // The width is taken after widening because ü or é is two bytes in UTF-8 but one column on the
    // terminal; counting bytes would make the German and French lines seem too long.
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(Utf8ToWide(line).size(), 100u) << line;
    // The English help rightly holds words from the list, such as "usage:" and "PATH". The French
    // heading does not trip the search, as its colon is set apart from the word.
    if (c.locale[0] == 'e') continue;
    for (const char* word : kEnglish)
      EXPECT_EQ(r.out.find(word), std::string::npos) << word << " in\n" << r.out;
  }
}

// A folder handed to --scan that is not there, a folder handed to --tags and a missing file
// handed to --lyrics are told with their real cause, in the language of the run, naming the path
// once.
TEST(ConsoleOptionTexts, CommandsNameAMissingFileOrAFolderAsSuch) {
  ztest::TempDir dir;
  // Of these three paths only the folder is created below; the other two must stay absent, since
  // the expected texts say that they do not exist.
  const std::string gone = (dir / "gone").string();
  const std::string folder = (dir / "folder").string();
  const std::string track = (dir / "gone.flac").string();
  fs::create_directories(folder);
  struct Case {
    std::string args;
    int status;
    std::string english;  // the first line in English, German and French
    std::string german;
    std::string french;
  };
  // The expected lines are built at run time because each ends with a path inside the temporary
  // folder. All rows expect status 1: the options are well formed and it is the path that fails.
  const Case cases[] = {
      {"--console --scan " + ztest::Quoted(gone), 1, "zelvo: The folder does not exist: " + gone,
       "zelvo: Der Ordner existiert nicht: " + gone, "zelvo: Le dossier n’existe pas : " + gone},
      {"--console --tags " + ztest::Quoted(folder), 1,
       "zelvo: This is a folder, not a file: " + folder,
       "zelvo: Das ist ein Ordner, keine Datei: " + folder,
       "zelvo: Ceci est un dossier, pas un fichier : " + folder},
      {"--console --lyrics " + ztest::Quoted(track) + " --offline", 1,
       "zelvo: The file does not exist: " + track, "zelvo: Die Datei existiert nicht: " + track,
       "zelvo: Le fichier n’existe pas : " + track},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Pairs each locale with its expected line, so a mismatch is traced to both the arguments and
    // the locale.
    for (const auto& [locale, line] :
         {std::pair{"en_US.UTF-8", c.english}, std::pair{"de_DE.UTF-8", c.german},
          std::pair{"fr_FR.UTF-8", c.french}}) {
      SCOPED_TRACE(locale);
      const Outcome r = RunIn(dir / "data", locale, c.args);
      EXPECT_EQ(r.status, c.status) << r.out;
      // Comparing the whole line also shows that the path is named just once: a second mention, or
      // a further cause after it, would make the line differ.
      EXPECT_EQ(FirstLine(r.out), line) << r.out;
      // (The reason's line; --lyrics then prints its report line, a fixed format.)
      if (locale[0] == 'e') continue;
      // The path is part of this line, so a name chosen for the files above must not contain a
      // word from the English list.
      const std::string reason = FirstLine(r.out);
      for (const char* word : kEnglish)
        EXPECT_EQ(reason.find(word), std::string::npos) << word << " in\n" << r.out;
      EXPECT_EQ(reason.find("does not exist"), std::string::npos) << r.out;
      EXPECT_EQ(reason.find("folder, not"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
