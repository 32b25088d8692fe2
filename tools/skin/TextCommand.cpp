// zelvo-skin text TEXT --out OUT.png [--face F] [--size PX] [--weight W] [--box WxH]
// [--flags LIST] [--colour #RRGGBB]: draws a text through the text cache and the GPU backend as
// a skin painter would, writes the frame as a PNG and prints the fonts the text engine used.
// Flags: left, center, right, top, vcenter, bottom, singleline, ellipsis, wordbreak (with
// split words); without wordbreak the text is one line.
#include <cstdio>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "foundation/CssColor.h"
#include "lib/text/Utf.h"
#include "platform/text/TextEngine.h"
#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "render/WindowRenderScene.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinFonts.h"

namespace {

constexpr const char* kUsage =
    "usage: text TEXT --out OUT.png [--face F] [--size PX] [--weight W] [--box WxH] "
    "[--flags center,vcenter,ellipsis,...] [--colour #RRGGBB]";
constexpr int32_t kMargin = 8;  // around the text when no box is given

// Maps a command line name to the bits it adds. One name may add several bits, as wordbreak does,
// and two names may share one, as center and centre do.
struct FlagName {
  const char* name;
  uint32_t flags;
};
constexpr FlagName kFlags[] = {
    {"left", DT_LEFT},
    {"center", DT_CENTER},
    {"centre", DT_CENTER},
    {"right", DT_RIGHT},
    {"top", DT_TOP},
    {"vcenter", DT_VCENTER},
    {"bottom", DT_BOTTOM},
    {"singleline", DT_SINGLELINE},
    {"ellipsis", DT_END_ELLIPSIS},
    {"wordbreak", DT_WORDBREAK | DT_EDITCONTROL},
};

// Adds the bits of each comma-separated name to *flags, keeping what is there. For
// "center,vcenter" the first name ends at 6 and the second at the list's end, 14; start becomes 15
// and the loop stops. An empty list or a trailing comma yields an empty name, which matches
// nothing and returns false.
bool ParseFlags(const std::string& list, uint32_t* flags) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    bool known = false;
    for (const FlagName& f : kFlags) {
      if (name == f.name) {
        *flags |= f.flags;
        known = true;
      }
    }
    if (!known) return false;
    start = comma + 1;
  }
  return true;
}

int RunText(const std::vector<std::string>& args) {
  std::string text;
  std::string out;
  std::u16string face = kDefaultSkinFace;
  int32_t size = 24;
  int32_t weight = 400;
  int32_t boxWidth = 0;
  int32_t boxHeight = 0;
  // With DT_NOPREFIX an ampersand in the text is drawn as it is and does not mark a shortcut
  // letter.
  uint32_t flags = DT_NOPREFIX;
  uint32_t colour = 0x000000;
  bool ok = !args.empty();
  for (size_t i = 0; ok && i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // The first argument is taken as the text even when it looks like an option.
    if (i == 0) {
      text = a;
    } else if (a == "--out" && hasValue) {
      out = args[++i];
    } else if (a == "--face" && hasValue) {
      face = Utf8ToWide(args[++i]);
    } else if (a == "--size" && hasValue) {
      size = std::atoi(args[++i].c_str());
      // atoi gives 0 for a value without digits, and the lower bound refuses it.
      ok = size >= 1 && size <= 1024;
    } else if (a == "--weight" && hasValue) {
      weight = std::atoi(args[++i].c_str());
      ok = weight >= 1 && weight <= 1000;
    } else if (a == "--box" && hasValue) {
      ok = ParseToolSize(args[++i], &boxWidth, &boxHeight);
    } else if (a == "--flags" && hasValue) {
      ok = ParseFlags(args[++i], &flags);
    } else if ((a == "--colour" || a == "--color") && hasValue) {
      ok = ParseCssColor(args[++i], &colour);
    } else {
      // Reached by unknown options and also by known ones with no value left, because each branch
      // above requires hasValue.
      ok = false;
    }
  }
  if (!ok || out.empty() || text.empty()) {
    PrintToolError(kUsage);
    return 2;
  }
  // Done after the loop, because --flags may come at any place among the options.
  if (!(flags & DT_WORDBREAK)) flags |= DT_SINGLELINE;
  const std::u16string wide = Utf8ToWide(text);
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  const ztext::FontSpec font = CreateSkinFont(size, face, weight);
  // Zero means that no --box was given. The box then fits one line of the text: an extent of 100
  // and a font height of 30 give 116 by 46.
  if (boxWidth == 0) {
    boxWidth = ztext::MeasureTextExtent(engine, font, wide) + 2 * kMargin;
    boxHeight = engine.Metrics(font).Height() + 2 * kMargin;
  }

  WindowRenderScene scene;
  scene.Reset(boxWidth, boxHeight, 255);
  DrawSkinText(scene, {0, 0, boxWidth, boxHeight}, wide, face, size, weight, colour, 255, flags,
               nullptr);
  int32_t fw = 0;
  int32_t fh = 0;
  // RenderSceneToPng has already printed the reason when it returns false.
  if (!RenderSceneToPng(scene, boxWidth, boxHeight, out, &fw, &fh)) return 1;
  std::printf("%s: %dx%d, %zu text items\n", out.c_str(), fw, fh, scene.items.size());
  for (const SceneItem& item : scene.items) {
    std::printf("  mask %dx%d at %.1f,%.1f\n", item.image.width, item.image.height, item.dest.left,
                item.dest.top);
  }
  ztext::ShapedText shaped;
  // The scene items carry finished masks and not font names, so the text is shaped once more, with
  // the same font, to list the fonts it took.
  engine.Shape(font, wide, shaped);
  std::printf("fonts:\n");
  for (const auto& f : shaped.fonts) std::printf("  %s\n", WideToUtf8(engine.FontName(*f)).c_str());
  return 0;
}

const SkinToolCommandRegistration kText({"text",
                                         "text TEXT --out OUT.png [--face F] [--size PX] "
                                         "[--weight W] [--box WxH] [--flags LIST] [--colour C]",
                                         "draws a text through the text cache and the GPU to a PNG",
                                         &RunText});

}  // namespace
