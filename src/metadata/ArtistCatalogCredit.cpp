// Credit analysis of the artist catalogue: known artists and a remainder out of tag fields, file
// stems and folder names.
#include <array>
#include <string>

#include "metadata/ArtistCatalog.h"
#include "metadata/ArtistCatalogImpl.h"
#include "metadata/CatalogKey.h"
#include "metadata/CreditChars.h"
#include "metadata/CreditText.h"

using namespace CreditChars;

namespace {

// Joins the remainder's segments, whatever stood between them in the text.
constexpr std::u16string_view kSegmentJoin = u" - ";

bool IsDashOrUnderscore(char16_t c) { return IsDash(c) || c == u'_'; }

// A segment that can never hold an artist.
bool IsNoiseSegment(std::u16string_view segment) {
  // Tested as written and again without separators, so a number wrapped in them is noise too.
  return IsShortNumber(segment) || IsShortNumber(StripSeparatorChars(segment)) ||
         IsJunkArtistToken(segment);
}

}  // namespace

// Cuts the text at each dash or underscore and looks up the whole part before it; the longest part
// that is a name wins, so "A - B" beats "A" when both are catalogued. The part after the cut is
// tried only when a web address precedes it. The result points into the catalogue, so it outlives
// the local copy t.
std::u16string_view ArtistCatalog::FindArtistInText(std::u16string_view text) const {
  EnsureLoaded();
  const std::u16string t = StripSeparatorChars(text);
  if (t.empty()) return {};
  if (t.size() >= 2) {
    std::u16string_view best;
    size_t bestLength = 0;
    const auto consider = [&](std::u16string_view side) {
      if (side.empty() || side.size() <= bestLength) return;
      const std::u16string_view found = FindCanonical(side);
      if (found.empty()) return;
      best = found;
      bestLength = side.size();
    };
    for (size_t i = 1; i < t.size(); ++i) {
      if (!IsDashOrUnderscore(t[i])) continue;
      const std::u16string_view left = TrimView(std::u16string_view(t).substr(0, i));
      consider(left);
      if (LooksLikeWebAddress(left)) consider(TrimView(std::u16string_view(t).substr(i + 1)));
    }
    if (!best.empty()) return best;
  }
  // With no usable cut, a name must start the text, and one not written in CJK must fill the whole
  // key.
  return MatchNameAt(CatalogKey(t), 0, 0, true);
}

// Adds the artists of one piece of a split credit, from the surest reading to the loosest. Unlike
// FindArtistInText it can also add a name the catalogue lacks, as long as that name is not weak.
void ArtistCatalog::ResolveCreditPart(std::u16string_view part,
                                      std::vector<std::u16string>& artists) const {
  EnsureLoaded();
  std::u16string x = StripCreditTrackNumber(StripSeparatorChars(part));
  if (x.empty() || IsShortNumber(x) || IsShortNumber(StripSeparatorChars(x)) ||
      IsCreditKeyword(x) || IsJunkArtistToken(x))
    return;
  const auto lookUp = [&](std::u16string_view text) {
    std::u16string_view found = FindCanonical(text);
    if (found.empty()) found = FindArtistInText(text);
    if (found.empty()) return false;
    AppendUniqueName(artists, found);
    return true;
  };
  if (lookUp(x)) return;
  if (std::u16string uncopied = StripCreditCopySuffix(x); uncopied != x) {
    if (lookUp(uncopied)) return;
    // The shortened form is kept even though its lookup failed, so the cuts and expansions below
    // work without the copy suffix.
    x = std::move(uncopied);
  }
  // A weak name is kept only in its full form, when the credit reveals one.
  const auto appendNameOrExpansion = [&](std::u16string_view name) {
    if (!IsWeakName(name)) {
      AppendUniqueName(artists, name);
      return;
    }
    // No album is known here, so only x can reveal the full name. When the weak name is all of x,
    // its key is no longer than itself and nothing is added.
    const std::u16string expanded = ExpandWeakName(name, x, {});
    if (!expanded.empty()) AppendUniqueName(artists, expanded);
  };
  if (x.size() >= 2) {
    const std::u16string_view xv(x);
    for (size_t i = 1; i < xv.size(); ++i) {
      if (!IsDashOrUnderscore(xv[i])) continue;
      const std::u16string_view p = TrimView(xv.substr(0, i));
      const std::u16string_view q = TrimView(xv.substr(i + 1));
      if (p.empty()) continue;
      const bool web = LooksLikeWebAddress(p);
      const bool title = LooksLikeTitle(q);
      // A title after the cut suggests that the artist stands before it, so p is tried first;
      // behind a web address only q can hold the artist.
      if (!web && title) {
        if (const std::u16string_view found = FindCanonical(p); !found.empty()) {
          AppendUniqueName(artists, found);
          return;
        }
      }
      if (web || title) {
        if (const std::u16string_view found = FindCanonical(q); !found.empty()) {
          AppendUniqueName(artists, found);
          return;
        }
        if (web && AddNamesInText(q, artists)) return;
      }
      // This cut is taken as the boundary between artist and title, so later cuts are not tried
      // and p is kept even if the catalogue lacks it.
      if (title) {
        if (!AddNamesInText(p, artists)) appendNameOrExpansion(p);
        return;
      }
    }
  }
  // The suffix is checked on the original part, since x may have lost it by now. Such a part still
  // yields catalogued names but is not itself taken for an unknown artist.
  if (!AddNamesInText(x, artists) && !HasCopySuffix(part)) appendNameOrExpansion(x);
}

CreditAnalysis ArtistCatalog::AnalyzeCredit(std::u16string_view text) const {
  EnsureLoaded();
  // A scan asks about the same texts over and over (an album's artist and folder at each of its
  // tracks, a file's stem for its title and then for its artist): each thread keeps its last few
  // answers. A loaded catalogue never changes, so an answer holds for as long as it lives.
  struct Memo {
    uint64_t catalogue = 0;
    std::u16string text;
    CreditAnalysis answer;
  };
  constexpr size_t kMemoSize = 8;
  thread_local std::array<Memo, kMemoSize> memo;
  thread_local size_t nextSlot = 0;
  // The text is compared exactly as passed, before trimming, and the id keeps answers of different
  // catalogues apart.
  for (const Memo& m : memo)
    if (m.catalogue == impl_->id && m.text == text) return m.answer;
  CreditAnalysis answer = AnalyzeCreditOnce(text);
  Memo& slot = memo[nextSlot];
  // Slots are reused in turn: the ninth new text on a thread overwrites the first, as (7 + 1) % 8
  // is 0.
  nextSlot = (nextSlot + 1) % kMemoSize;
  slot.catalogue = impl_->id;
  slot.text.assign(text);
  slot.answer = answer;
  return answer;
}

// Reads impl_->loaded directly, so EnsureLoaded must have run, as it has in AnalyzeCredit.
// Segments are examined one by one first; the scan of the whole key runs only when they name
// nobody.
CreditAnalysis ArtistCatalog::AnalyzeCreditOnce(std::u16string_view text) const {
  CreditAnalysis out;
  const std::u16string_view t = TrimView(text);
  if (!impl_->loaded || t.empty()) return out;
  if (const std::u16string_view found = FindCanonical(t); !found.empty()) {
    out.artists.emplace_back(found);
    return out;
  }

  const std::vector<std::u16string> segments = SplitTitleSegments(t);
  std::vector<bool> handled(segments.size(), false);
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::u16string& segment = segments[i];
    if (IsNoiseSegment(segment)) {
      handled[i] = true;
      continue;
    }
    const std::u16string x = StripCreditTrackNumber(segment);
    if (x.empty()) {
      handled[i] = true;
      continue;
    }
    // Looked up whole before splitting, so a name that contains a credit separator is not torn
    // apart.
    if (const std::u16string_view found = FindCanonical(x); !found.empty()) {
      AppendUniqueName(out.artists, found);
      handled[i] = true;
      continue;
    }
    const std::vector<std::u16string> pieces = SplitCreditBySeparators(x);
    if (pieces.size() == 1) {
      if (const std::u16string_view found = FindArtistInText(x); !found.empty()) {
        AppendUniqueName(out.artists, found);
        handled[i] = true;
      }
    } else if (pieces.size() > 1) {
      const size_t before = out.artists.size();
      for (const auto& piece : pieces) ResolveCreditPart(piece, out.artists);
      // A segment whose pieces added nobody stays unhandled and so can end up in the remainder.
      handled[i] = out.artists.size() > before;
    }
  }

  if (!out.artists.empty()) {
    std::u16string rest = StripLeadingArtist(t, out.artists);
    // Cutting the artist off the front keeps the rest of the text as written. Only if that changes
    // nothing is the remainder rebuilt: with segments handled as true, true, false, false, the
    // last two are joined.
    if (rest != t) {
      out.remainder = std::move(rest);
      return out;
    }
    for (size_t i = 0; i < segments.size(); ++i) {
      if (handled[i] || IsNoiseSegment(segments[i])) continue;
      if (!out.remainder.empty()) out.remainder += kSegmentJoin;
      out.remainder += segments[i];
    }
    return out;
  }

  // No segment named an artist: look for names anywhere in the key.
  const PositionedKey pk = CatalogKeyWithPositions(t);
  std::vector<bool> covered(pk.key.size(), false);
  for (size_t pos = 0; pos < pk.key.size();) {
    size_t len = 0;
    // Names not written in CJK count only at the end of the key, since inside a longer text they
    // may be part of ordinary words.
    const std::u16string_view found = MatchNameAt(pk.key, pos, 0, true, &len);
    if (found.empty()) {
      ++pos;
      continue;
    }
    AppendUniqueName(out.artists, found);
    for (size_t k = pos; k < pos + len; ++k) covered[k] = true;
    pos += len;
  }
  // The remainder stays empty too, so the caller must go back to its own text when no artist was
  // found.
  if (out.artists.empty()) return out;
  std::u16string rest = StripLeadingArtist(t, out.artists);
  if (rest != t) {
    out.remainder = std::move(rest);
    return out;
  }
  std::vector<bool> dropped(t.size(), false);
  // Maps matched key units back to characters of t; positions must therefore be indexes into t.
  // Characters that gave no key unit stay, and the clean-up below tidies what is left around the
  // gaps.
  for (size_t k = 0; k < covered.size(); ++k)
    if (covered[k]) dropped[pk.positions[k]] = true;
  std::u16string left;
  for (size_t i = 0; i < t.size(); ++i)
    if (!dropped[i]) left.push_back(t[i]);
  out.remainder = StripCreditTrackNumber(CleanCreditToken(left));
  return out;
}

// Splits at separators before anything looser, so joint credits give each artist, including ones
// the catalogue lacks. AnalyzeCredit is the fallback, and only its artists are taken: the
// remainder here is always empty.
CreditAnalysis ArtistCatalog::ResolveCredit(std::u16string_view text) const {
  EnsureLoaded();
  CreditAnalysis out;
  const std::u16string_view t = TrimView(text);
  if (t.empty()) return out;
  if (const std::u16string_view found = FindCanonical(t); !found.empty()) {
    out.artists.emplace_back(found);
    return out;
  }
  const std::vector<std::u16string> pieces = SplitCreditBySeparators(t);
  if (pieces.size() >= 2) {
    for (const auto& piece : pieces) ResolveCreditPart(piece, out.artists);
    if (!out.artists.empty()) return out;
  }
  out.artists = AnalyzeCredit(text).artists;
  return out;
}

ArtistLookup ArtistCatalog::Lookup(std::u16string_view text) const {
  CreditAnalysis analysis = AnalyzeCredit(text);
  if (analysis.artists.empty()) return {};
  // Moving is fine because AnalyzeCredit returns a copy, not the memo's own entry.
  return {std::move(analysis.artists.front()), std::move(analysis.remainder)};
}
