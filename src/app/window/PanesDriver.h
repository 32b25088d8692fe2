#pragma once
// zelvo --panes [--skin PATH] [--lang CODE] [--answer yes|no] [--do STEP]... [--screenshot
// OUT.png]: the list panes of the skinned program run without a user at the controls. The program
// starts as it would on the user's library, playlists and session (on a headless window system and
// a virtual clock; with
// --screenshot on the display), each step acts as the user would on the panes and runs until
// things are quiet, and the panes are printed, one line each:
//
//   L <row> <kind> <name> <count> <letter> <*>      a library row (* selected)
//   T <row> <path> <flags>                          a track row (s selected, f focused, p playing)
//   D <row> <title> <artist> <album>                what a track row shows
//   Q <kind> <name> <index> <count> <state>         the play queue (stopped, playing, paused)
//   U <row> <path> <*>                              a row of the queue pane (* selected)
//   M <caption> <text>                              a message box shown on the way
//
// fields separated by tabs. Steps: view:TAB (a view tab's id), open:ROW and rowplay:ROW (click and
// double click on a library row), click:ROW[+shift|+ctrl] and play:ROW (the same on a track row),
// filter:TEXT, add:PATH and insert:ROW:PATH (a file, or a folder's audio files), rate:ROW:STARS,
// fav:ROW and unfav:ROW (the track menu's rating and favourite commands), url:TEXT and
// urlplay:TEXT (the URL prompt answered with TEXT, a title before the address allowed), zip:FILE
// (opened as the open-files command opens it), cd (Play CD; the first drive when several hold a
// disc), rip:ROW:FOLDER (the rip of a track row and the rows selected with it into FOLDER),
// rgscan:track|album (the ReplayGain scan of the selected rows), the footer sort menu's sort:KEY
// (title, artist, album, duration, rating, playcount, filename), reverse and custom, the edits
// drag:ROW[,ROW...]:TO (track rows dragged before row TO), remove:ROW, delete (the Delete key on
// the pane that took the last click) and rowdrag:FROM:TO (a saved playlist dragged in the left
// pane), the queue pane's qinsert:ROW and qappend:ROW (the track
// menu's play next and add to queue on a track row), qdrag:FROM:TO, qplay:ROW and qsort:KEY (a
// sort key, or reverse), and the playlist commands new (a new playlist), rename:ROW:NAME,
// copy:ROW, clear:ROW, delete:ROW (a question is answered as --answer yes|no says, no by
// default), catsort:0..3 (the category sort menu's choice), key:LETTERS (typed over the left pane
// 100 ms apart), locate, find:TEXT, findnext, addto:ID:ROW (the add-to-playlist item on a library
// row), import:FILE (an M3U as a saved playlist), export:ROW:FILE (a list written as M3U8), the
// library row menu's cover:ROW:FILE and uncover:ROW, and the lyrics commands lyrics-later,
// lyrics-earlier and lyrics-embed. Questions print as M lines.
// Nothing is heard: the run has no audio output, so the queue stays where the steps left it.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct PanesDriverOptions {
  std::string skin;      // empty: the start-up choice
  std::string language;  // empty: the system's
  std::vector<std::string> steps;
  std::string screenshot;  // empty: headless
  bool answerYes = false;  // --answer yes|no: every question's answer (no by default)
};

// Every step the driver takes, in the form --help shows ("view:TAB", "insert:ROW:PATH").
std::vector<std::string_view> PanesDriverStepForms();

// The options after "--panes"; false (with one line to err) for anything it does not know.
bool ParsePanesDriverArgs(const std::vector<std::string>& args, PanesDriverOptions* out,
                          std::FILE* err);
// Runs the steps and prints the panes to out. 0 done; 1 the program did not start or the
// screenshot failed; 2 a step it does not know or that does not apply.
int RunPanesDriver(const PanesDriverOptions& options, std::FILE* out, std::FILE* err);
