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

  std::vector<StyleRule> rules;  // application order: pure ":root" blocks first
  std::vector<SkinFontFace> fontFaces;
  StyleVariableMap variables;

  // Replaces everything with the rules of the text; always true.
  bool Parse(std::string_view text);
  void AddRule(std::string_view selectorList, std::string_view blockText);
  void AddFontFace(std::string_view blockText);
  void Clear();

 private:
  // Replaces a "var(--name)" value by the variable's value when known.
  void Substitute(std::string& value);

  std::vector<std::shared_ptr<StyleDeclarationList>> lists_;  // the declarations of the rules
  size_t substitutedBytes_ = 0;
};

StyleSelector ParseStyleSelector(std::string_view text);
StyleDeclarationList ParseStyleDeclarations(std::string_view text);
// The state of a selector suffix ("hover", "checked:hover", "loop-all", ...); Normal when unknown.
VisualState VisualStateFromSuffix(std::string_view suffix);
