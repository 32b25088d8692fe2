// SkinPackage: the second half of loading, which turns the manifest's roles and the stylesheet's
// rules into the visuals, and the shader sources and shared images they hold.
#include <unordered_set>

#include "foundation/AsciiText.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "skin/CssValues.h"
#include "skin/PixelEffects.h"
#include "skin/SkinImages.h"
#include "skin/SkinPackage.h"
#include "skin/SkinReferences.h"
#include "skin/StyleResolver.h"

namespace {

constexpr std::string_view kPlaylistRole = "playlist";
constexpr std::string_view kPlaylistWindow = "playlist.window";
constexpr std::string_view kEqBands = "eq.bands";
constexpr std::string_view kRootBandCount = "--band-count";
constexpr std::string_view kRootRowHeight = "--row-height";

// The visuals that take the :root row height and list colours.
constexpr std::string_view kListVisuals[] = {"playlist.list", "playlist.library",
                                             "playlist.library2", "playlist.queue"};

using V = SkinRoleVisual;

// Ties a :root variable to the flag, colour and alpha members it fills, so that one loop in
// BuildVisuals serves all the list colours.
struct RootListColor {
  std::string_view variable;
  bool V::*has;
  uint32_t V::*color;
  uint8_t V::*alpha;
};

constexpr RootListColor kRootListColors[] = {
    {"--color-list-text", &V::hasColor, &V::color, &V::colorAlpha},
    {"--color-list-sel-text", &V::hasTitleSelColor, &V::titleSelColor, &V::titleSelAlpha},
    {"--color-list-sel-bg", &V::hasRowSelBg, &V::rowSelBg, &V::rowSelBgAlpha},
    {"--list-bg", &V::hasListBg, &V::listBg, &V::listBgAlpha},
    {"--duration-color", &V::hasDurationColor, &V::durationColor, &V::durationAlpha},
    {"--duration-sel-color", &V::hasDurationSelColor, &V::durationSelColor, &V::durationSelAlpha},
};

// The kinds that a region flag may turn into Region. Other kinds keep their kind and carry just
// the flag.
bool IsKindRegionCapable(SkinVisualKind kind) {
  return kind == SkinVisualKind::Part || kind == SkinVisualKind::Decoration ||
         kind == SkinVisualKind::Other;
}

}  // namespace

// Failures are cached as well: a repeated request for a broken image puts its stored error back
// and returns null without loading again. The key is the path as written, so two spellings of one
// file are loaded separately.
std::shared_ptr<PixelImage> SkinPackage::LoadStyleImage(std::string_view relPath) {
  if (const auto it = styleImages.find(relPath); it != styleImages.end()) {
    if (!it->second.image) error = it->second.error;
    return it->second.image;
  }
  std::shared_ptr<PixelImage> image;
  int32_t width = 0, height = 0;
  LoadSkinImage(*this, relPath, image, width, height);
  StyleImage& entry = styleImages[std::string(relPath)];
  entry.image = image;
  if (!image) entry.error = error;
  return image;
}

// Needs roles and the stylesheet filled beforehand. Errors left by single images during
// BuildVisuals do not fail the load, and the final clear removes them.
bool SkinPackage::FinishLoad() {
  RegisterStylesheetFonts();
  BuildVisuals();
  if (roles.empty() && visuals.empty()) {
    error = Utf8ToWide(MakeFailure("error.skin.roles_missing"));
    return false;
  }
  loaded = true;
  error.clear();
  return true;
}

// Rebuilds everything from roles and sheet, and ends all pointers to former visuals. The order
// matters: visuals exist before rules are applied, rules come before the :root defaults that fill
// their gaps, and paint order comes last.
void SkinPackage::BuildVisuals() {
  ++visualBuilds;
  visuals.clear();
  visualsOfRoleCache.clear();
  styleImages.clear();
  for (const SkinRoleDef& role : roles) {
    SkinRoleVisual v;
    v.id = role.id;
    v.kind = role.kind;
    v.action = role.action;
    v.parts = role.parts;
    // With duplicate role ids the later role replaces the earlier one entirely.
    visuals.insert_or_assign(role.id, std::move(v));
  }
  for (const StyleRule& rule : sheet.rules) {
    // A rule for a role the manifest lacks creates a plain Part. After this loop each non-root
    // rule with a role has its visual, which is why the next loop uses the result of find
    // unchecked.
    if (rule.isRoot || rule.role.empty() || visuals.contains(rule.role)) continue;
    SkinRoleVisual v;
    v.id = rule.role;
    v.kind = SkinVisualKind::Part;
    visuals.emplace(rule.role, std::move(v));
  }
  for (const StyleRule& rule : sheet.rules) {
    if (rule.isRoot || rule.role.empty()) continue;
    ApplyStyleRule(*this, visuals.find(rule.role)->second, *rule.declarations, rule.state);
  }
  // Drops the cache's references; an image lives on while something else, such as a visual's
  // slots, holds it.
  styleImages.clear();

  for (auto& [id, v] : visuals) {
    if (v.kind == SkinVisualKind::Vector) v.vectorFillOn = true;
  }
  LoadShaderSources();
  for (auto& [id, v] : visuals) {
    // A speed that is not a number counts as non-zero.
    if (!(v.spinSpeed == 0.0f) && v.spinWhen == 0 && !v.hasSpinWhen) v.spinWhen = 2;
    if (v.kind == SkinVisualKind::Region) v.region = true;
    // Runs after the line above so that both routes agree: kind Region sets the flag, and the flag
    // turns a Part, Decoration or Other into a Region.
    if (v.region && IsKindRegionCapable(v.kind)) v.kind = SkinVisualKind::Region;
  }

  int32_t number = 0;
  if (const auto it = sheet.variables.find(kRootBandCount);
      it != sheet.variables.end() && ParseCssInt(it->second, &number)) {
    // Replaces a band count set by a rule, unlike the row height below, which yields to the
    // visual's own.
    if (SkinRoleVisual* bands = FindVisual(kEqBands)) bands->bandCount = number;
  }
  if (const auto it = sheet.variables.find(kRootRowHeight);
      it != sheet.variables.end() && ParseCssInt(it->second, &number)) {
    for (std::string_view id : kListVisuals) {
      SkinRoleVisual* list = FindVisual(id);
      if (list && !list->hasRowHeight) list->rowHeight = number;
    }
  }
  for (const RootListColor& root : kRootListColors) {
    const auto it = sheet.variables.find(root.variable);
    uint32_t color = 0;
    uint8_t alpha = 255;
    if (it == sheet.variables.end() || !ParseCssColor(it->second, &color, &alpha)) continue;
    for (std::string_view id : kListVisuals) {
      SkinRoleVisual* list = FindVisual(id);
      // A colour the visual already has wins over the :root one.
      if (!list || list->*root.has) continue;
      list->*root.color = color;
      list->*root.alpha = alpha;
      list->*root.has = true;
    }
  }

  for (auto& [id, v] : visuals) TintPlayModeImages(v);
  // Hover-breathe frames are made from the CPU pixels of a visual's images, so those images keep
  // them after upload (an image shared with other visuals keeps them for all).
  for (auto& [id, v] : visuals) {
    if (!v.hoverBreathe) continue;
    for (const std::shared_ptr<PixelImage>& image : v.images.slots) {
      if (image) image->dropPixelsAfterUpload = false;
    }
  }

  // Paint order: parents before children, depth first, in manifest then rule order.
  std::vector<std::string_view> order;
  // Keeps the first place of an id named by several roles or rules. The views point into roles and
  // sheet.rules, which must not change while the order is built.
  std::unordered_set<std::string_view> listed;
  auto list = [&](std::string_view id) {
    if (visuals.contains(id) && listed.insert(id).second) order.push_back(id);
  };
  for (const SkinRoleDef& role : roles) list(role.id);
  for (const StyleRule& rule : sheet.rules) {
    if (!rule.isRoot) list(rule.role);
  }
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  std::vector<std::string_view> roots;
  for (std::string_view id : order) {
    const std::string parent = ParentVisualId(id);
    const auto p = visuals.find(parent);
    if (!parent.empty() && parent != id && p != visuals.end()) {
      // The key is the map's own id, because parent is a local string that ends with this pass and
      // would leave a dangling view.
      children[p->first].push_back(id);
    } else {
      // A visual whose parent id names no visual is painted as a root.
      roots.push_back(id);
    }
  }
  std::unordered_set<std::string_view> visited;
  int32_t counter = 0;
  std::vector<std::string_view> stack;
  // Walks a subtree with its own stack instead of recursion. For root A with children B and C,
  // followed by root D, C is pushed before B, so the numbers are A 0, B 1, C 2, D 3.
  auto visit = [&](std::string_view start) {
    stack.push_back(start);
    while (!stack.empty()) {
      const std::string_view id = stack.back();
      stack.pop_back();
      // An id already numbered is skipped, which also ends the walk if parents form a loop.
      if (!visited.insert(id).second) continue;
      visuals.find(id)->second.paintOrder = counter++;
      const auto c = children.find(id);
      if (c == children.end()) continue;
      // Pushed in reverse so the first child is painted first.
      for (auto it = c->second.rbegin(); it != c->second.rend(); ++it) stack.push_back(*it);
    }
  };
  for (std::string_view id : roots) visit(id);
  // Numbers what no root reaches, such as visuals whose parents form a loop; for the others this
  // pass does nothing.
  for (std::string_view id : order) visit(id);

  // A list cached during the build would be sorted by paintOrder values that were not final.
  visualsOfRoleCache.clear();
  UpdateEmbeddedPanes();
}

// True until a visual of the playlist role other than "playlist.window" itself is found, so a skin
// with no playlist visuals also gives true.
void SkinPackage::UpdateEmbeddedPanes() {
  embeddedPanes = true;
  for (const auto& [id, v] : visuals) {
    if (id != kPlaylistWindow && VisualInRole(id, kPlaylistRole)) {
      embeddedPanes = false;
      return;
    }
  }
}

void SkinPackage::LoadShaderSources() {
  std::unordered_map<std::string, std::shared_ptr<const std::string>> sources;
  for (auto& [id, v] : visuals) {
    v.shaderSource.reset();
    if (v.shader.empty()) continue;
    v.shader = NormalizeShaderRef(v.shader);
    if (v.shader.empty()) continue;
    // References that differ only in ASCII case share one source and one read, made with the
    // spelling met first.
    const auto [it, inserted] = sources.try_emplace(ToLowerAscii(v.shader));
    if (inserted) {
      std::string text;
      // An unreadable, oversized or empty file, or one with a NUL byte, leaves the entry null.
      // Loading goes on, and visuals sharing the reference get null without a second read.
      if (source.ReadFileLimited(v.shader, &text) && !text.empty() &&
          text.find('\0') == std::string::npos) {
        it->second = std::make_shared<const std::string>(std::move(text));
      }
    }
    v.shaderSource = it->second;
  }
}
