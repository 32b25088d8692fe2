#pragma once
// The window layout steps of zelvo-skin layout after the layout primitives: the main split's
// stored sizes, then separators, equal-share groups and the library fold; pointer drags of
// separators and split edges; the outline pictures of each step.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/RenderRect.h"

class SkinSet;
struct SkinRoleVisual;

struct LayoutStepArgs {
  bool fold = false;                                    // --fold
  std::vector<std::pair<std::string, int32_t>> drags;   // --drag SEPARATOR:+35
  std::vector<std::pair<std::string, int32_t>> splits;  // --split VISUAL:-40
};

// Takes --fold, --drag ID:D or --split ID:D at args[*i] (moving *i past a value); false when
// args[*i] is none of them or its value does not read.
bool ParseLayoutStepArg(const std::vector<std::string>& args, size_t* i, LayoutStepArgs* out);

// Prints the skin's debugger messages (the load's minimum size reports) on stdout while alive.
class DebugOutputToStdout {
 public:
  DebugOutputToStdout();
  ~DebugOutputToStdout();
  DebugOutputToStdout(const DebugOutputToStdout&) = delete;
  DebugOutputToStdout& operator=(const DebugOutputToStdout&) = delete;
};

// Runs the fold, the split drags and the separator drags on the window of role, printing each
// and the stored sizes, then every visual's rectangle after the main split and after the window
// layout. With png set, writes the two steps' outlines beside it (-split, -window). The exit
// code: 0, or 1 after printing why a drag could not run.
int RunLayoutSteps(SkinSet& set, const std::string& role, int32_t designW, int32_t designH,
                   int32_t clientW, int32_t clientH, const LayoutStepArgs& args,
                   const std::string& png);

// Draws each visible visual's rectangle as an outline (separators filled) and writes the frame
// as a PNG, printing its size. False after printing why.
bool WriteLayoutOutlinePng(SkinSet& set, const std::vector<SkinRoleVisual*>& visuals,
                           const std::vector<RenderRect>& rects, int32_t clientW, int32_t clientH,
                           const std::string& png);
