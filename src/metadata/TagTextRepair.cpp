/*
 * Tests whether tag text was garbled by a wrong conversion, and turns GBK bytes misread as Latin-1
 * back into Chinese. TrackTags::RepairMojibake puts its fields through one order: repair first,
 * garbled test second, since text that can be repaired may also look garbled and would otherwise
 * be emptied. RepairGbkMojibake runs the garbled test on its own result too, so loosening
 * LooksLikeMojibake also lets more repairs through.
 */
#include "metadata/TagTextRepair.h"

#include <algorithm>
#include <array>

#include "lib/icu/LegacyText.h"
#include "lib/text/EuropeanText.h"
#include "media/TrackTags.h"

namespace {

// These consist of ordinary CJK characters, so the unit counts would let them pass; one occurrence
// anywhere condemns the text.
constexpr std::array<std::u16string_view, 3> kMarkerTexts = {u"锟斤拷", u"烫烫烫", u"屯屯屯"};
constexpr size_t kMinLatin1Units = 3;
constexpr size_t kMinHighUnitsToRepair = 2;

bool InRange(char16_t c, char16_t first, char16_t last) { return c >= first && c <= last; }

bool IsCjk(char16_t c) {
  return InRange(c, 0x4E00, 0x9FFF) || InRange(c, 0x3400, 0x4DBF) || InRange(c, 0xF900, 0xFAFF);
}

struct UnitCounts {
  size_t replacement = 0;
  size_t control = 0;
  size_t latin1 = 0;
  size_t cjk = 0;
  size_t kana = 0;
  size_t hangul = 0;
  size_t privateUse = 0;
  size_t boxDrawing = 0;
};

UnitCounts CountUnits(std::u16string_view text) {
  UnitCounts n;
  for (char16_t c : text) {
    if (c >= 0xFFFD) {
      ++n.replacement;
    } else if (c < 0x20 && c != u'\t') {
      ++n.control;
    } else if (InRange(c, 0x80, 0xFF)) {
      ++n.latin1;
    } else if (IsCjk(c)) {
      ++n.cjk;
    } else if (InRange(c, 0x3040, 0x30FF)) {
      ++n.kana;
    } else if (InRange(c, 0xAC00, 0xD7AF)) {
      ++n.hangul;
    } else if (InRange(c, 0xE000, 0xF8FF)) {
      ++n.privateUse;
    } else if (InRange(c, 0x2500, 0x257F)) {
      ++n.boxDrawing;
    }
  }
  return n;
}

// Repairs a text field of the record, or empties it when it is garbled beyond repair.
void RepairField(SharedText& field) {
  if (SharedTextView(field).empty()) return;
  std::u16string text(*field);
  if (RepairGbkMojibake(text)) {
    AssignSharedText(field, std::move(text));
  } else if (LooksLikeMojibake(text)) {
    ClearSharedText(field);
  }
}

}  // namespace

bool LooksLikeMojibake(std::u16string_view text) {
  if (text.empty()) return false;
  // Printable ASCII (and tabs) is never garbled: answered without the scans below.
  const auto plain = [](char16_t c) { return (c >= 0x20 && c < 0x7F) || c == u'\t'; };
  if (std::all_of(text.begin(), text.end(), plain)) return false;
  for (std::u16string_view marker : kMarkerTexts)
    if (text.find(marker) != std::u16string_view::npos) return true;
  const UnitCounts n = CountUnits(text);
  const size_t units = text.size();
  if (n.replacement > 0 || n.control > 0) return true;
  // Private-use characters must fill a third of the text: 2 of 6 units are enough (6 >= 6), 2 of 7
  // are not.
  if (n.privateUse > 0 && 3 * n.privateUse >= units) return true;
  if (n.boxDrawing > 0 && 2 * n.boxDrawing >= units) return true;
  if (n.latin1 >= kMinLatin1Units && !HasEuropeanLetterPair(text) && !ReadsAsEuropeanWords(text)) {
    // At least 80% of the counted units must be Latin-1: 4 beside 1 box-drawing character pass (20
    // >= 20), 3 beside 1 fail (15 < 16). ASCII falls in no count and carries no weight.
    const size_t total = n.boxDrawing + n.privateUse + n.hangul + n.kana + n.cjk + n.latin1;
    return total > 0 && 5 * n.latin1 >= 4 * total && n.cjk == 0 && n.kana == 0 && n.hangul == 0;
  }
  return false;
}

bool RepairGbkMojibake(std::u16string& text) {
  if (text.empty()) return false;
  size_t high = 0;
  for (char16_t c : text) {
    // A unit above 0xFF cannot be a byte read as Latin-1, so a single one rules the repair out.
    if (c > 0xFF) return false;
    if (c >= 0x80) ++high;
  }
  if (high < kMinHighUnitsToRepair || HasEuropeanLetterPair(text)) return false;
  // Only what plainly is GBK behind Latin-1 characters: text that reads as European words ("Öö",
  // "Ää Öö") is as it was tagged.
  std::u16string decoded;
  if (!zicu::GbkBehindLatin1(text, decoded) || decoded.empty()) return false;
  bool cjk = false;
  for (char16_t c : decoded) cjk = cjk || IsCjk(c);
  // With CJK present the Latin-1 share can no longer condemn the result, but markers, replacement,
  // control, private-use and box-drawing characters still can. The caller's text is untouched
  // until this passes.
  if (!cjk || LooksLikeMojibake(decoded)) return false;
  text = std::move(decoded);
  return true;
}

void TrackTags::RepairMojibake() {
  for (SharedText* field : {&title, &artist, &album, &albumArtist, &genre, &year})
    RepairField(*field);
  if (!comment.empty() && !RepairGbkMojibake(comment) && LooksLikeMojibake(comment))
    comment.clear();
}
