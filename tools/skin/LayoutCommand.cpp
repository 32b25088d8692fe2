// zelvo-skin layout SKIN [--window ROLE] --size WxH [--monitor WxH] [--hide ID]... [--fold]
// [--split VISUAL:D]... [--drag SEPARATOR:D]... [--png OUT.png]: loads the skin as the player
// does (printing its minimum size reports), lays out every visual of one window for a client
// size on a monitor of the given size (none: full scale) and prints each visual's visibility,
// alpha and rectangle in window pixels, then each separator's panes with their minimum sizes,
// then the drags and every rectangle after the main split and the window layout. With --png the
// rectangles of each step are drawn as outlines through the GPU backend.
#include <cstdio>
#include <string>
#include <vector>

#include "LayoutSteps.h"
#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "platform/window/sim/FixedMonitors.h"
#include "skin/SeparatorParts.h"
#include "skin/SkinLayout.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"

namespace {

constexpr const char* kUsage =
    "usage: layout SKIN [--window ROLE] --size WxH [--monitor WxH] [--hide ID]... [--fold] "
    "[--split VISUAL:D]... [--drag SEPARATOR:D]... [--png OUT.png]";

// Zero in width or monitorW means the option was not given: Parse refuses a zero width, while a
// zero monitorW leaves the simulated monitors unset.
struct LayoutArgs {
  std::string skin;
  std::string role = "main";
  int32_t width = 0, height = 0;
  int32_t monitorW = 0, monitorH = 0;
  std::vector<std::string> hidden;
  std::string png;
  LayoutStepArgs steps;
};

// Walks the arguments once. An option whose value is missing or does not read matches no branch
// above the last, so it ends in the false return like an unknown option. A repeated --window,
// --size or --png overwrites the earlier one, while --hide adds up.
bool Parse(const std::vector<std::string>& args, LayoutArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // The skin is accepted only as the first argument. If an option comes first, skin stays empty
    // and the final check fails.
    if (i == 0 && a.rfind("--", 0) != 0) {
      out->skin = a;
    } else if (a == "--window" && hasValue) {
      out->role = args[++i];
    } else if (a == "--size" && hasValue && ParseToolSize(args[i + 1], &out->width, &out->height)) {
      ++i;
    } else if (a == "--monitor" && hasValue &&
               ParseToolSize(args[i + 1], &out->monitorW, &out->monitorH)) {
      ++i;
    } else if (a == "--hide" && hasValue) {
      out->hidden.push_back(args[++i]);
    } else if (a == "--png" && hasValue) {
      out->png = args[++i];
    } else if (ParseLayoutStepArg(args, &i, &out->steps)) {
    } else {
      return false;
    }
  }
  return !out->skin.empty() && !out->role.empty() && out->width > 0;
}

// Lists pane ids with their minimum size along the separator's own axis, such as "a (min 120), b
// (min 80)". An id that names no visual is printed bare.
std::string Joined(const SeparatorIdList& ids, const SkinRoleVisual& separator,
                   SkinPackage& package) {
  std::string text;
  for (const std::string& id : ids) {
    if (!text.empty()) text += ", ";
    text += id;
    if (const SkinRoleVisual* v = package.FindVisual(id)) {
      text += " (min " + std::to_string(SplitPaneMinSize(*v, SeparatorAlongX(separator))) + ")";
    }
  }
  return text;
}

int RunLayout(const std::vector<std::string>& args) {
  LayoutArgs a;
  if (!Parse(args, &a)) {
    PrintToolError(kUsage);
    return 2;
  }
  // Set up before the skin loads, so that loading and layout both run under the simulated monitor.
  // Being declared before the scope, monitors is also destroyed after it.
  zwin::FixedMonitors monitors;
  if (a.monitorW > 0) monitors.SetSingle(a.monitorW, a.monitorH);
  zwin::ScopedMonitorGeometry monitorScope(monitors);

  SkinSet set;
  // Must exist before Load, because the messages it forwards are raised while the skin loads.
  const DebugOutputToStdout reports;
  if (!set.Load(Utf8ToWide(a.skin))) {
    PrintToolError(WideToUtf8(set.loadError));
    return 1;
  }
  SkinPackage& package = set.package;
  // Load can succeed without a stylesheet package, and everything below needs the package's
  // visuals.
  if (!package.loaded) {
    PrintToolError("not a stylesheet skin: image packs and atlases have no visuals to lay out");
    return 1;
  }
  const SkinRoleVisual* window = package.FindVisual(a.role + ".window");
  if (!window) {
    PrintToolError("no visual " + a.role + ".window");
    return 1;
  }
  SkinRuntime& runtime = set.runtime;
  // Hiding comes before any visibility is read, since the listing, the separators' panes and the
  // drags all consult this runtime. An unknown id stops the run.
  for (const std::string& id : a.hidden) {
    if (!package.FindVisual(id)) {
      PrintToolError("no visual " + id);
      return 1;
    }
    runtime.SetVisualState(id, 0);
  }

  const int32_t designW = window->width;
  const int32_t designH = window->height;
  const float scale = MonitorUiScale(monitors.PrimaryMonitor());
  std::printf("window %s: design %dx%d, client %dx%d, monitor %s, UI scale %.4f (%d/96)\n",
              a.role.c_str(), designW, designH, a.width, a.height,
              a.monitorW > 0
                  ? (std::to_string(a.monitorW) + "x" + std::to_string(a.monitorH)).c_str()
                  : "none",
              scale, skinlayout::UiScaled(96));

  const std::vector<SkinRoleVisual*>& visuals = package.VisualsOfRole(a.role);
  // Keeps one entry per visual in the order of visuals, hidden ones included, because the outline
  // drawing pairs the two lists by index.
  std::vector<skinlayout::LayoutBox> rects;
  std::printf("visuals: %zu\n", visuals.size());
  for (const SkinRoleVisual* v : visuals) {
    const skinlayout::LayoutBox r =
        skinlayout::ComputeVisualRect(&package, *v, designW, designH, a.width, a.height);
    rects.push_back(r);
    const bool visible = runtime.IsVisible(v->id);
    std::printf("  %s %s %s alpha=%u rect=%d,%d %dx%d\n", v->id.c_str(),
                SkinVisualKindName(v->kind), visible ? "visible" : "hidden",
                static_cast<unsigned>(runtime.VisualAlpha(v->id)), r.x, r.y, r.w, r.h);
  }

  std::vector<const SkinRoleVisual*> separators;
  for (const SkinRoleVisual* v : visuals) {
    if (v->kind == SkinVisualKind::Separator) separators.push_back(v);
  }
  std::printf("separators: %zu\n", separators.size());
  // A separator that resolves to no panes is reported and skipped; it does not change the exit
  // code.
  for (const SkinRoleVisual* s : separators) {
    SeparatorIdList before, after;
    if (!ResolveSeparatorParts(*s, package, &before, &after, &runtime)) {
      std::printf("  %s: no panes\n", s->id.c_str());
      continue;
    }
    std::printf("  %s %s: before %s; after %s\n", s->id.c_str(),
                SeparatorAlongX(*s) ? "along x" : "along y", Joined(before, *s, package).c_str(),
                Joined(after, *s, package).c_str());
  }

  // Boxes of position and size become edges: 10,20 30x40 turns into 10,20,40,60. This picture
  // takes the exact name given and shows the layout before any fold or drag.
  if (!a.png.empty()) {
    std::vector<RenderRect> design;
    for (const skinlayout::LayoutBox& r : rects) design.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
    if (!WriteLayoutOutlinePng(set, visuals, design, a.width, a.height, a.png)) return 1;
  }
  // Runs last because it changes the set's layout state, and the output above describes the window
  // before those steps.
  return RunLayoutSteps(set, a.role, designW, designH, a.width, a.height, a.steps, a.png);
}

// The constructor of this namespace-scope object registers the command during static
// initialisation.
const SkinToolCommandRegistration kLayout({"layout",
                                           "layout SKIN [--window ROLE] --size WxH "
                                           "[--monitor WxH] [--hide ID]... [--fold] "
                                           "[--split VISUAL:D]... [--drag SEPARATOR:D]... "
                                           "[--png OUT.png]",
                                           "lays out a window's visuals and separators",
                                           &RunLayout});

}  // namespace
