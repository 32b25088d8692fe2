#pragma once
// The skin stylesheet: rule blocks whose selectors name a visual id and optionally a state,
// declarations, custom properties on ":root" with "var(" references, and "@font-face" blocks.
// Parsing is lenient and never fails: what cannot be understood is skipped. No escapes, nesting,
// specificity or cascade other than order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Fnv1a.h"
#include "skin/SkinVisualKind.h"

struct StyleDeclaration {
  std::string name;   // lower case, trimmed
  std::string value;  // trimmed, case kept
};

using StyleDeclarationList = std::vector<StyleDeclaration>;

struct StyleRule {
  std::string role;  // visual id as written; empty for ":root"
  VisualState state = VisualState::Normal;
  bool isRoot = false;
  // In document order after "var(" substitution. The rules of one selector list share one list.
  std::shared_ptr<const StyleDeclarationList> declarations;
};

struct StyleSelector {
  std::string role;
  VisualState state = VisualState::Normal;
  bool isRoot = false;
};

struct SkinFontFace {
  std::string family;  // UTF-8
  std::string url;     // package-relative path
};

// ":root" custom property name ("--accent", lower case) -> value text.
using StyleVariableMap =
    std::unordered_map<std::string, std::string, Fnv1aKeyHash, std::equal_to<>>;

class SkinStylesheet {
 public:
  // Total bytes that "var(" substitution may copy into one stylesheet's values; references
  // beyond it stay as written, so a crafted sheet cannot multiply one large value without bound.
  static constexpr size_t kMaxSubstitutedBytes = 64u << 20;
  // What one stylesheet may ask of the program, so that the worst sheet under 1 MB loads and
  // lays out quickly: rules (one per selector of a selector list), distinct visual ids, and
  // declaration applications (the declarations of each rule, summed over the rules). A sheet
  // beyond any of them is refused whole: capError names the cap.
  static constexpr size_t kMaxRules = 16384;
  static constexpr size_t kMaxVisualIds = 4096;
  static constexpr size_t kMaxDeclarationApplications = 262144;

  std::vector<StyleRule> rules;  // application order: pure ":root" blocks first
  std::vector<SkinFontFace> fontFaces;
  StyleVariableMap variables;
  std::string capError;  // empty, or the cap the text went beyond (a packed failure)

  // Replaces everything with the rules of the text; always true. A text beyond a cap leaves
  // the sheet empty with capError set.
  bool Parse(std::string_view text);
  void AddRule(std::string_view selectorList, std::string_view blockText);
  void AddFontFace(std::string_view blockText);
  void Clear();

 private:
  // Replaces a "var(--name)" value by the variable's value when known.
  void Substitute(std::string& value);

  std::vector<std::shared_ptr<StyleDeclarationList>> lists_;  // the declarations of the rules
  size_t substitutedBytes_ = 0;
  size_t applications_ = 0;  // declarations of the rules so far, summed
};

StyleSelector ParseStyleSelector(std::string_view text);
StyleDeclarationList ParseStyleDeclarations(std::string_view text);
// What made a stylesheet yield no rule: the first thing its parse skipped (a selector that names
// no role, a block without its closing brace, text outside a block, bytes that are not UTF-8),
// with its line in the file (from 1).
struct StylesheetProblem {
  size_t line = 0;
  std::string what;  // a packed failure (foundation/Failure.h)
};
StylesheetProblem FirstStylesheetProblem(std::string_view text);
// The state of a selector suffix ("hover", "checked:hover", "loop-all", ...); Normal when unknown.
VisualState VisualStateFromSuffix(std::string_view suffix);
