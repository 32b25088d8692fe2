#pragma once
// The property table of the style resolver: each stylesheet property name with the reader that
// turns its value into fields of a SkinRoleVisual. Rows are built from the generic readers below
// (an integer as read or limited, a colour with its alpha and flag, a keyword table, a box) or
// from a function of their own. Shared by the general properties and the component properties.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skin/CssValues.h"
#include "skin/SkinRoleVisual.h"

class SkinPackage;

// What a row reads and writes: the rule's package, visual, state and one declaration's value.
struct StyleContext {
  SkinPackage& package;
  SkinRoleVisual& visual;
  VisualState state;
  std::string_view value;
};

using StyleReader = void (*)(const StyleContext& context);

enum StylePropertyFlags : uint8_t {
  kStyleAnyRule = 0,
  kStyleNormalOnly = 1,   // ignored in rules with a state
  kStyleNotOnWindow = 2,  // ignored on a Window visual
};

struct StyleProperty {
  std::string_view name;  // lower case
  StyleReader read;
  uint8_t flags = kStyleAnyRule;
};

// The rows of the general properties and of the component properties; names are unique.
std::span<const StyleProperty> GeneralStyleProperties();
std::span<const StyleProperty> ComponentStyleProperties();

// The keyword form of a value: A to Z lower-cased, leading blanks and tabs and trailing blanks,
// tabs and semicolons removed.
std::string StyleKeyword(std::string_view value);
// The value with leading blanks and tabs and trailing blanks, tabs and semicolons removed, then
// one pair of enclosing quotes of the same kind (two or more characters).
std::string_view StyleTextUnquoted(std::string_view value);

struct StyleWord {
  std::string_view word;
  int32_t value;
};

// A keyword table: the value of the first listed word, else the fallback, or no change when the
// table has none.
struct StyleWordTable {
  std::span<const StyleWord> words;
  std::optional<int32_t> otherwise;
};

inline constexpr std::string_view kStyleOffWords[] = {"0", "false", "no", "off", "none"};
inline constexpr std::string_view kStyleOnWords[] = {"1", "true", "yes", "on"};

bool IsStyleOffWord(std::string_view keyword);
bool IsStyleOnWord(std::string_view keyword);
std::optional<int32_t> MatchStyleWord(const StyleWordTable& table, std::string_view keyword);

// Generic readers; Field, Color, Alpha and Has are member pointers of SkinRoleVisual.

template <auto Field>
void ReadIntAsRead(const StyleContext& c) {
  int32_t v = 0;
  if (ParseCssInt(c.value, &v)) c.visual.*Field = v;
}

template <auto Field, int32_t Min, int32_t Max>
void ReadIntLimited(const StyleContext& c) {
  int32_t v = 0;
  if (ParseCssInt(c.value, &v)) c.visual.*Field = std::clamp(v, Min, Max);
}

// Stored only when at least Min; otherwise the field stays.
template <auto Field, int32_t Min>
void ReadIntAtLeast(const StyleContext& c) {
  int32_t v = 0;
  if (ParseCssInt(c.value, &v) && v >= Min) c.visual.*Field = v;
}

template <auto Field>
void ReadIntRaisedToZero(const StyleContext& c) {
  int32_t v = 0;
  if (ParseCssInt(c.value, &v)) c.visual.*Field = std::max(v, 0);
}

template <auto Color, auto Alpha, auto Has>
void ReadColor(const StyleContext& c) {
  uint32_t color = 0;
  uint8_t alpha = 255;
  if (!ParseCssColor(c.value, &color, &alpha)) return;
  c.visual.*Color = color;
  c.visual.*Alpha = alpha;
  c.visual.*Has = true;
}

template <auto Field, const StyleWordTable& Table>
void ReadKeyword(const StyleContext& c) {
  using T = std::remove_reference_t<decltype(c.visual.*Field)>;
  if (const std::optional<int32_t> v = MatchStyleWord(Table, StyleKeyword(c.value))) {
    c.visual.*Field = static_cast<T>(*v);
  }
}

// False for the off words, true for anything else.
template <auto Field>
void ReadOffWordsFalse(const StyleContext& c) {
  c.visual.*Field = !IsStyleOffWord(StyleKeyword(c.value));
}

// False for an empty value and the off words, true for anything else.
template <auto Field>
void ReadEmptyOrOffFalse(const StyleContext& c) {
  const std::string k = StyleKeyword(c.value);
  c.visual.*Field = !(k.empty() || IsStyleOffWord(k));
}

// Top, right, bottom, left; with Floor, each raised to 0 when negative.
template <auto Field, bool Floor>
void ReadBox(const StyleContext& c) {
  int32_t t = 0, r = 0, b = 0, l = 0;
  if (!ParseCssBox(c.value, &t, &r, &b, &l)) return;
  auto& box = c.visual.*Field;
  box = {t, r, b, l};
  if (Floor) {
    for (int32_t& v : box) v = std::max(v, 0);
  }
}

template <auto Field>
void ReadIntList(const StyleContext& c) {
  std::vector<int32_t> list;
  if (ParseCssIntList(c.value, &list)) c.visual.*Field = std::move(list);
}

// The leading decimal number of a text as strtod reads it (blanks first, a sign, a fraction, an
// exponent; what follows is left). False for no number, NaN and the infinities.
bool ReadStyleNumber(std::string_view text, double* out, size_t* end = nullptr);
