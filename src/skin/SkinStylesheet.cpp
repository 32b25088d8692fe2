/*
 * Turns a skin's CSS text into rules, variables and font faces, and finds the first thing wrong in
 * such a text. Both paths cut the text into brace blocks, split selector lists at commas and read
 * each selector with ParseStyleSelector, so they agree on what counts as a rule. Parse handles
 * plain :root blocks first, so that their variables are known to the rest, and ends with a second
 * substitution pass over the shared declaration lists. Caps on rules, declaration applications and
 * role ids refuse the whole sheet through capError, while the cap on substituted bytes just leaves
 * further references as written.
 */
#include "skin/SkinStylesheet.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/AsciiText.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "skin/CssValues.h"

namespace {

constexpr std::string_view kRootSelector = ":root";
constexpr std::string_view kFontFaceAt = "@font-face";
constexpr std::string_view kRoleAttribute = "[data-role";
constexpr std::string_view kVarOpen = "var(";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUrlOpen = "url(";

struct StateWord {
  std::string_view word;
  VisualState state;
};

// Matched whole and in lower case, so both orders of checked and hover need their own entry.
// Several spellings lead to one state: "repeat_one" and "single" both give LoopOne.
constexpr StateWord kStateWords[] = {
    {"hover", VisualState::Hover},
    {"active", VisualState::Active},
    {"checked", VisualState::Checked},
    {"checked:hover", VisualState::CheckedHover},
    {"hover:checked", VisualState::CheckedHover},
    {"playing", VisualState::Playing},
    {"paused", VisualState::Paused},
    {"stopped", VisualState::Stopped},
    {"sequential", VisualState::Sequential},
    {"seq", VisualState::Sequential},
    {"order", VisualState::Sequential},
    {"loop-all", VisualState::LoopAll},
    {"loop_all", VisualState::LoopAll},
    {"loopall", VisualState::LoopAll},
    {"repeat-all", VisualState::LoopAll},
    {"repeat_all", VisualState::LoopAll},
    {"shuffle", VisualState::Shuffle},
    {"random", VisualState::Shuffle},
    {"loop-one", VisualState::LoopOne},
    {"loop_one", VisualState::LoopOne},
    {"loopone", VisualState::LoopOne},
    {"repeat-one", VisualState::LoopOne},
    {"repeat_one", VisualState::LoopOne},
    {"single", VisualState::LoopOne},
    {"row-separator", VisualState::RowSeparator},
};

struct Block {
  std::string_view selector;  // trimmed
  std::string_view body;      // between the braces, untrimmed
  size_t start = 0;           // offset of the selector text (before trimming its end)
  size_t open = 0;            // offset of the "{"
  bool closed = true;         // false when the block took the rest of the text
};

// Cuts the text into blocks; a block without its closing brace takes the rest of the text.
std::vector<Block> CutBlocks(std::string_view text) {
  std::vector<Block> blocks;
  size_t pos = 0;
  // Text after the last block, with no brace left to open another, yields no block;
  // FirstStylesheetProblem reports it separately.
  while (pos < text.size()) {
    while (pos < text.size() && IsAsciiSpace(text[pos])) ++pos;
    const size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    Block block;
    block.selector = TrimAsciiSpace(text.substr(pos, open - pos));
    block.start = pos;
    block.open = open;
    size_t depth = 1;
    size_t i = open + 1;
    // Counts nested braces so an inner block stays in the outer body: in "a{b{c}d}" the scan stops
    // at offset 7 and the body is "b{c}d". With no matching brace, i reaches the end of the text,
    // which is what closed records.
    for (; i < text.size(); ++i) {
      if (text[i] == '{') {
        ++depth;
      } else if (text[i] == '}' && --depth == 0) {
        break;
      }
    }
    block.body = text.substr(open + 1, i - open - 1);
    block.closed = i < text.size();
    blocks.push_back(block);
    pos = i + 1;
  }
  return blocks;
}

// The offset of the first byte that is not part of valid UTF-8 text (NUL included), or npos.
size_t FirstNonUtf8Byte(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return i;
    }
    // A sequence cut short by the end of the text is reported at its first byte, before any byte
    // past the end is read.
    if (i + len > text.size()) return i;
    for (size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (t & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 AF decodes to 0x2F, below 0x80.
    // Surrogates and values above 0x10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

// The text with every comment's bytes but its line feeds made blanks: block offsets and lines
// stay those of the file.
std::string BlankCssComments(std::string_view text) {
  std::string out(text);
  size_t pos = 0;
  while ((pos = out.find("/*", pos)) != std::string::npos) {
    size_t end = out.find("*/", pos + 2);
    end = end == std::string::npos ? out.size() : end + 2;
    for (size_t i = pos; i < end; ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
    pos = end;
  }
  return out;
}

bool IsFontFaceSelector(std::string_view selector) {
  // Compares the leading bytes without regard to case; a shorter selector gives a shorter piece
  // and does not match.
  return ToLowerAscii(selector.substr(0, kFontFaceAt.size())) == kFontFaceAt;
}

// Whether any selector of the list is ":root" or names a role.
bool NamesARule(std::string_view selectorList) {
  size_t pos = 0;
  while (pos <= selectorList.size()) {
    size_t comma = selectorList.find(',', pos);
    if (comma == std::string_view::npos) comma = selectorList.size();
    const StyleSelector sel = ParseStyleSelector(selectorList.substr(pos, comma - pos));
    if (sel.isRoot || !sel.role.empty()) return true;
    pos = comma + 1;
  }
  return false;
}

// A selector as a message quotes it: at most this many bytes.
constexpr size_t kQuotedSelectorBytes = 40;

}  // namespace

StylesheetProblem FirstStylesheetProblem(std::string_view input) {
  if (input.starts_with(kUtf8Bom)) input.remove_prefix(kUtf8Bom.size());
  const std::string text = BlankCssComments(input);
  // The encoding is checked on the input itself, since blanking would hide bad bytes inside
  // comments. Offsets agree between input and text, as blanking keeps the length.
  size_t at = FirstNonUtf8Byte(input);
  std::string what = MakeFailure("error.skin.css.not_utf8");
  const auto consider = [&](size_t offset, std::string problem) {
    // Keeps the problem that comes earliest in the text, whatever order the checks run in; at
    // equal offsets the first one reported stays.
    if (at == std::string_view::npos || offset < at) {
      at = offset;
      what = std::move(problem);
    }
  };
  size_t end = 0;  // where the last block ended
  for (const Block& b : CutBlocks(text)) {
    // The selector is a view into text, so the pointer difference is its offset there.
    const size_t selectorAt =
        b.selector.empty() ? b.start : static_cast<size_t>(b.selector.data() - text.data());
    if (b.selector.empty()) {
      consider(b.open, MakeFailure("error.skin.css.no_selector"));
    } else if (IsFontFaceSelector(b.selector)) {
      // Runs the same AddFontFace that Parse uses, so a block is faulted exactly when Parse would
      // take no font from it.
      SkinStylesheet probe;
      probe.AddFontFace(b.body);
      if (probe.fontFaces.empty()) consider(selectorAt, MakeFailure("error.skin.css.font_face"));
    } else if (!NamesARule(b.selector)) {
      const std::string_view quoted = b.selector.substr(0, kQuotedSelectorBytes);
      consider(selectorAt, MakeFailure("error.skin.css.no_role", {quoted}));
    }
    if (!b.closed) consider(b.open, MakeFailure("error.skin.css.unclosed"));
    // One past the block: for "a{b}" that is 1 + 1 + 1 + 1 = 4, the text's length. An unclosed
    // block has no closing brace to add.
    end = b.open + 1 + b.body.size() + (b.closed ? 1 : 0);
  }
  const size_t rest = text.find_first_not_of(" \t\n\v\f\r", end);
  if (rest != std::string::npos) consider(rest, MakeFailure("error.skin.css.outside_block"));
  StylesheetProblem problem;
  if (at == std::string_view::npos) {
    // Blanks, comments or font faces only: the line of the last thing written.
    problem.what = MakeFailure("error.skin.css.no_block");
    const size_t last = text.find_last_not_of(" \t\n\v\f\r");
    at = last == std::string::npos ? 0 : last;
  } else {
    problem.what = std::move(what);
  }
  problem.line = 1 + static_cast<size_t>(std::count(input.begin(), input.begin() + at, '\n'));
  return problem;
}

VisualState VisualStateFromSuffix(std::string_view suffix) {
  const std::string word = ToLowerAscii(TrimAsciiSpace(suffix));
  for (const StateWord& w : kStateWords) {
    if (w.word == word) return w.state;
  }
  // An unknown or empty suffix is not an error; the rule then applies to the normal state.
  return VisualState::Normal;
}

// Reads :root or the first quoted data-role value, with the state after it:
// [data-role="main.play"]:checked:hover gives role main.play and CheckedHover. Text without a
// quoted role comes back with an empty role and isRoot false, which the callers treat as no rule.
StyleSelector ParseStyleSelector(std::string_view text) {
  StyleSelector sel;
  text = TrimAsciiSpace(text);
  if (text == kRootSelector) {
    sel.isRoot = true;
    return sel;
  }
  const size_t attr = text.find(kRoleAttribute);
  if (attr == std::string_view::npos) return sel;
  size_t open = text.find('"', attr);
  if (open == std::string_view::npos) open = text.find('\'', attr);
  if (open == std::string_view::npos) return sel;
  // The value must end with the same kind of quote that opened it.
  const size_t close = text.find(text[open], open + 1);
  if (close == std::string_view::npos) return sel;
  sel.role = std::string(text.substr(open + 1, close - open - 1));
  // Searched from beyond the closing quote, so a colon inside the role name is not taken for a
  // state.
  const size_t colon = text.find(':', close + 1);
  if (colon != std::string_view::npos) sel.state = VisualStateFromSuffix(text.substr(colon + 1));
  return sel;
}

// Splits at the first colon and the next semicolon; later colons stay in the value. The last
// declaration needs no semicolon, empty names are dropped, and repeated names are all kept in
// their written order.
StyleDeclarationList ParseStyleDeclarations(std::string_view text) {
  StyleDeclarationList list;
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && IsAsciiSpace(text[pos])) ++pos;
    if (pos >= text.size()) break;
    const size_t colon = text.find(':', pos);
    if (colon == std::string_view::npos) break;
    size_t semi = text.find(';', colon + 1);
    if (semi == std::string_view::npos) semi = text.size();
    std::string name = ToLowerAscii(TrimAsciiSpace(text.substr(pos, colon - pos)));
    if (!name.empty()) {
      list.push_back(
          StyleDeclaration{std::move(name), TrimCssText(text.substr(colon + 1, semi - colon - 1))});
    }
    pos = semi + 1;
  }
  return list;
}

// Resets the counters along with the contents, so a reused sheet starts with its full allowances.
void SkinStylesheet::Clear() {
  rules.clear();
  fontFaces.clear();
  variables.clear();
  capError.clear();
  lists_.clear();
  substitutedBytes_ = 0;
  applications_ = 0;
}

// Replaces a value that starts with a reference by the variable's value: "var(--accent)" looks up
// "--accent". An unknown name leaves the value as written, which lets Parse try again once all
// variables are known. A fallback is not split off, so "var(--a, red)" looks up "--a, red" as one
// name.
void SkinStylesheet::Substitute(std::string& value) {
  if (!value.starts_with(kVarOpen)) return;
  const size_t dash = value.find('-');
  if (dash == std::string::npos) return;
  const size_t close = value.find(')', dash);
  if (close == std::string::npos) return;
  const auto it =
      variables.find(TrimAsciiSpace(std::string_view(value).substr(dash, close - dash)));
  if (it == variables.end()) return;
  // Subtracting on the right avoids overflow, and substitutedBytes_ stays within the cap because
  // it grows only after this test. A small sheet could otherwise swell by repeating one long
  // variable.
  if (it->second.size() > kMaxSubstitutedBytes - substitutedBytes_) return;
  substitutedBytes_ += it->second.size();
  value = it->second;
}

void SkinStylesheet::AddRule(std::string_view selectorList, std::string_view blockText) {
  std::vector<StyleSelector> selectors;
  size_t pos = 0;
  while (pos <= selectorList.size()) {
    size_t comma = selectorList.find(',', pos);
    if (comma == std::string_view::npos) comma = selectorList.size();
    const std::string_view piece = TrimAsciiSpace(selectorList.substr(pos, comma - pos));
    // Moved on before the empty-piece test, or a doubled comma would loop without end.
    pos = comma + 1;
    if (piece.empty()) continue;
    StyleSelector sel = ParseStyleSelector(piece);
    if (sel.isRoot || !sel.role.empty()) selectors.push_back(std::move(sel));
  }
  // The first cap that is hit stops all further rules; Parse then discards the sheet.
  if (selectors.empty() || !capError.empty()) return;
  // Written as a subtraction from the cap, which cannot go below zero because rules grows only
  // after this test.
  if (selectors.size() > kMaxRules - rules.size()) {
    capError = MakeFailure("error.skin.css.cap_rules", {std::to_string(kMaxRules)});
    return;
  }

  auto declarations = std::make_shared<StyleDeclarationList>(ParseStyleDeclarations(blockText));
  // Every rule of the list applies every declaration of the block.
  if (!declarations->empty() &&
      selectors.size() > (kMaxDeclarationApplications - applications_) / declarations->size()) {
    capError = MakeFailure("error.skin.css.cap_applications",
                           {std::to_string(kMaxDeclarationApplications)});
    return;
  }
  // Three selectors over four declarations count as 12. The test above divides the remaining
  // allowance instead of multiplying, so the product cannot overflow before it is checked.
  applications_ += selectors.size() * declarations->size();
  for (StyleDeclaration& d : *declarations) Substitute(d.value);
  // The same list is held here and by each rule below, so the later pass in Parse changes the
  // rules' values without visiting every rule.
  lists_.push_back(declarations);
  for (StyleSelector& sel : selectors) {
    if (sel.isRoot) {
      for (const StyleDeclaration& d : *declarations) {
        // Only :root defines variables, and a later definition replaces an earlier one. The values
        // stored have already been through Substitute.
        if (d.name.size() >= 2 && d.name.starts_with("--")) variables[d.name] = d.value;
      }
    }
    rules.push_back(StyleRule{std::move(sel.role), sel.state, sel.isRoot, declarations});
  }
}

void SkinStylesheet::AddFontFace(std::string_view blockText) {
  std::string family;
  std::string url;
  for (const StyleDeclaration& d : ParseStyleDeclarations(blockText)) {
    if (d.name == "font-family") {
      family = WideToUtf8(ParseFontFamily(d.value));
    } else if (d.name == "src") {
      // Starts at the first url( of the value in any case, skipping what stands before it;
      // lower-casing ASCII keeps the length, so the offset fits the original text.
      const size_t at = ToLowerAscii(d.value).find(kUrlOpen);
      url = ParseCssUrl(at == std::string::npos ? std::string_view(d.value)
                                                : std::string_view(d.value).substr(at));
    }
  }
  // A face needs both a family and a file; a block lacking either adds nothing.
  if (!family.empty() && !url.empty()) fontFaces.push_back(SkinFontFace{family, url});
}

// Returns true for a refused sheet as well, so the caller has to look at capError to tell the two
// apart.
bool SkinStylesheet::Parse(std::string_view input) {
  Clear();
  if (input.starts_with(kUtf8Bom)) input.remove_prefix(kUtf8Bom.size());
  const std::string text = StripCssComments(input);
  const std::vector<Block> blocks = CutBlocks(text);

  // Only blocks whose whole selector is :root go first. A list such as ":root, [data-role='a']"
  // waits for the second loop, and its variables reach earlier rules through the final pass.
  for (const Block& b : blocks) {
    if (b.selector == kRootSelector) AddRule(b.selector, b.body);
  }
  for (const Block& b : blocks) {
    if (b.selector == kRootSelector) continue;
    if (IsFontFaceSelector(b.selector)) {
      AddFontFace(b.body);
    } else {
      AddRule(b.selector, b.body);
    }
  }
  if (capError.empty()) {
    // Counts distinct roles: a role with a normal and a hover rule counts once. The views point
    // into the rules' strings, so rules must not change while this set lives.
    std::unordered_set<std::string_view> ids;
    for (const StyleRule& rule : rules) {
      if (!rule.isRoot) ids.insert(rule.role);
    }
    if (ids.size() > kMaxVisualIds) {
      capError = MakeFailure("error.skin.css.cap_visual_ids", {std::to_string(kMaxVisualIds)});
    }
  }
  if (!capError.empty()) {
    // Nothing of a refused sheet is kept half-read.
    std::string reason = std::move(capError);
    // Clear empties capError too, hence the detour through reason.
    Clear();
    capError = std::move(reason);
    return true;
  }
  // Rules that referred to variables defined later get them now, one level deep. Rules of one
  // selector list share their declarations, so each list is visited once.
  for (const auto& list : lists_) {
    for (StyleDeclaration& d : *list) Substitute(d.value);
  }
  return true;
}
