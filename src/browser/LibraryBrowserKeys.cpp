// The keys of the left pane: type-ahead over the rows' names (Latin, kana and Chinese alike,
// through their romanisation), moving the selection, stepping through the view tabs; and the
// now-playing command they share with the view tabs.

#include <unicode/utf16.h>

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Romanization.h"
#include "foundation/Text.h"
#include "windows/LibraryViews.h"

namespace {

// Typed text longer than this is not extended: the next key is searched alone.
constexpr size_t kMaxTypedText = 15;

bool HasCurrentEntry(const PlayQueue& q) {
  return q.index >= 0 && static_cast<size_t>(q.index) < q.items.size();
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool IsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Type-ahead takes letters and digits of any script; a space, a mark or punctuation is no search.
bool IsLettersAndDigits(std::u16string_view text) {
  const auto end = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < end;) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, end, c);
    if (!IsAlphaChar(static_cast<char32_t>(c)) && !IsDigitChar(static_cast<char32_t>(c)))
      return false;
  }
  return end > 0;
}

}  // namespace

int32_t LibraryBrowser::FindLibraryRowByPrefix(const std::u16string& text, int32_t start,
                                               bool whole) const {
  int32_t wholeRow = -1;
  int32_t prefixRow = -1;
  ScanRowsForText(text, start, whole, &wholeRow, &prefixRow);
  return whole ? wholeRow : prefixRow;
}

void LibraryBrowser::ScanRowsForText(const std::u16string& text, int32_t start, bool stopAtWhole,
                                     int32_t* wholeRow, int32_t* prefixRow,
                                     LetterWatch* watch) const {
  *wholeRow = -1;
  *prefixRow = -1;
  const auto n = static_cast<int32_t>(rows_.size());
  if (n == 0 || text.empty()) return;
  const char16_t letter = UpperUnit(text.front());
  RomanizedText romanized;
  std::u16string lowered;
  int32_t r = ((start % n) + n) % n;
  for (int32_t i = 0; i < n; ++i, r = r + 1 == n ? 0 : r + 1) {
    const LibraryPaneRow& row = rows_[static_cast<size_t>(r)];
    if (IsPlaceholderRow(row)) continue;
    if (watch && row.indexLetter != 0) {
      if (row.indexLetter == watch->letter) {
        if (watch->firstAny < 0) watch->firstAny = r;
        if (watch->firstFrom < 0 && r >= watch->from) watch->firstFrom = r;
      }
      if (watch->beyond < 0 &&
          (watch->descending ? row.indexLetter < watch->letter : row.indexLetter > watch->letter))
        watch->beyond = r;
    }
    if (text.size() == 1) {
      // One character: the index letter, whole or not.
      if (row.indexLetter == letter) {
        *wholeRow = *prefixRow = r;
        return;
      }
      continue;
    }
    // One romanisation gives both forms (the sort key is its text, else the name lowered); it
    // stops where neither can begin with the text any more, which rules the row out. A name
    // filed under a letter of its own script (Cyrillic, Hebrew, Arabic...) has its own letters as
    // its key, as it sorts, and no initials.
    const bool ownScript = row.indexLetter != 0 && !IsAsciiLetterOrDigit(row.indexLetter);
    if (ownScript) {
      romanized.text.clear();
      romanized.initials.clear();
    } else if (!RomanizeWhilePrefix(row.displayName, text, romanized)) {
      continue;
    }
    const std::u16string* key = &romanized.text;
    if (key->empty()) {
      lowered = row.displayName;
      for (char16_t& c : lowered) c = LowerUnit(c);
      key = &lowered;
    }
    if (romanized.initials == text || *key == text) {
      *wholeRow = r;
      if (*prefixRow < 0) *prefixRow = r;
      if (stopAtWhole || *prefixRow == r) return;
    } else if (*prefixRow < 0 && (StartsWith(romanized.initials, text) || StartsWith(*key, text))) {
      *prefixRow = r;
      if (!stopAtWhole) return;
    }
  }
}

void LibraryBrowser::ResetTypeAhead() {
  typeAheadLetter_ = 0;
  typeAheadMatch_ = -1;
  typedText_.clear();
  lastKeyMs_.reset();
  if (!pane_->jumpText.empty()) {
    pane_->jumpText.clear();
    pane_->InvalidatePaintCache(nullptr);
  }
}

uint64_t LibraryBrowser::ExpireTypeAhead(uint64_t nowMs) {
  if (!lastKeyMs_) return 0;
  const uint64_t elapsed = nowMs >= *lastKeyMs_ ? nowMs - *lastKeyMs_ : 0;
  if (elapsed < kTypeAheadWindowMs) return kTypeAheadWindowMs - elapsed;
  ResetTypeAhead();
  return 0;
}

bool LibraryBrowser::TypeAheadLibraryRow(std::u16string_view typed, uint64_t nowMs) {
  const auto n = static_cast<int32_t>(rows_.size());
  if (n == 0 || !IsLettersAndDigits(typed)) return false;
  // What was typed is folded as the rows' names are: its index letter for the single-letter
  // search ('U' for 'ü', 'Е' for 'ё', 'Z' for '周'), its sort key to go on with the typed text
  // ("u", "ё", "zhou"). A key that is a syllable or more is searched as a beginning of its own.
  const char16_t upper = IndexLetterOf(typed);
  const std::u16string key = SortKeyOf(typed);
  const std::u16string alone = key.size() > 1 ? key : std::u16string(1, LowerUnit(upper));
  const bool nameOrder = viewMode_ != kViewPlaylists && (categorySort_ == 0 || categorySort_ == 1);
  const bool continues =
      lastKeyMs_ && nowMs >= *lastKeyMs_ && nowMs - *lastKeyMs_ <= kTypeAheadWindowMs;
  lastKeyMs_ = nowMs;

  int32_t match = -1;
  std::u16string accepted;
  // The same letter again steps on to its next row.
  LetterWatch watch;
  watch.letter = upper;
  watch.from = nameOrder && upper == typeAheadLetter_ && typeAheadMatch_ >= 0
                   ? (typeAheadMatch_ + 1) % n
                   : 0;
  watch.descending = categorySort_ == 1;
  bool watched = false;
  if (continues && !typedText_.empty() && typedText_.size() <= kMaxTypedText) {
    accepted = typedText_ + key;
    // The whole search and then the prefix search from row 0, in one pass over the rows that
    // also notes what the single-letter searches below would find.
    int32_t wholeRow = -1;
    int32_t prefixRow = -1;
    ScanRowsForText(accepted, 0, true, &wholeRow, &prefixRow, &watch);
    match = wholeRow >= 0 ? wholeRow : prefixRow;
    watched = true;
  }
  if (match < 0) {
    accepted = alone;
    if (alone.size() > 1) {
      match = FindLibraryRowByPrefix(accepted, 0, false);
    } else {
      match =
          watched ? watch.SingleLetterRow() : FindLibraryRowByPrefix(accepted, watch.from, false);
    }
  }
  if (match < 0 && nameOrder) {
    // No row has the letter: the first row of the letters after it in the sort direction.
    for (int32_t r = 0; !watched && r < n && watch.beyond < 0; ++r) {
      const LibraryPaneRow& row = rows_[static_cast<size_t>(r)];
      if (IsPlaceholderRow(row) || row.indexLetter == 0) continue;
      if (watch.descending ? row.indexLetter < upper : row.indexLetter > upper) watch.beyond = r;
    }
    match = watch.beyond;
  }
  if (match < 0) return false;
  typeAheadLetter_ = upper;
  typeAheadMatch_ = match;
  typedText_ = accepted;
  const std::u16string shown = ToUpperWide(typedText_);
  if (pane_->jumpText != shown) {
    pane_->jumpText = shown;
    pane_->InvalidatePaintCache(nullptr);
  }
  SelectLibraryRow(match);
  SetLibraryScroll(match < 1 ? 0 : match);
  EnsureLibraryRowVisible(match);
  return true;
}

bool LibraryBrowser::StepLibrarySelection(int32_t delta) {
  const auto n = static_cast<int32_t>(rows_.size());
  if (n == 0) return false;
  int32_t next = 0;
  if (selectedRow_ >= 0 && selectedRow_ < n) {
    next = selectedRow_ + delta;
  } else {
    next = delta < 0 ? n - 1 : 0;
  }
  next = std::clamp(next, 0, n - 1);
  SelectLibraryRow(next);
  EnsureLibraryRowVisible(next);
  return true;
}

bool LibraryBrowser::StepViewTab(int32_t delta) {
  const std::vector<LibraryViewEntry> tabs = LibraryViewTabs();
  if (tabs.empty()) return true;
  int32_t current = 0;
  if (!nowPlayingView_) {
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (!tabs[i].nowPlaying && tabs[i].viewMode == viewMode_) current = static_cast<int32_t>(i);
    }
  }
  const int32_t next = std::clamp(current + delta, 0, static_cast<int32_t>(tabs.size()) - 1);
  if (next == current) return true;
  const LibraryViewEntry& tab = tabs[static_cast<size_t>(next)];
  if (tab.nowPlaying) {
    LocateNowPlaying();
  } else {
    SetLibraryViewMode(tab.viewMode);
  }
  return true;
}

bool LibraryBrowser::ShowsPlayingSourceView() const {
  const LibraryPlaySource& play = lists_.libraryPlay;
  if (queue_.sourceKind == PlaylistSource::Category && play.viewMode != kViewPlaylists)
    return viewMode_ == play.viewMode;
  return viewMode_ == kViewPlaylists;
}

void LibraryBrowser::LocateNowPlaying() {
  if (!HasCurrentEntry(queue_)) {
    if (queue_.sourceKind == PlaylistSource::Category) {
      ShowLibraryPlaySource();
    } else {
      host_.EndLibraryInlineEdit();
      viewMode_ = kViewPlaylists;
    }
    BrowsePlayingList();
    browse_.selectedRows.clear();
    browse_.anchorRow = -1;
    if (pane_->topTrackRow != 0) SetTrackScroll(0);
    RebuildLibraryPaneRows(true);
  } else {
    SelectPlayingListRow();
  }
  nowPlayingView_ = BrowseMatchesPlaying();
  NotifyPlaylistChanged();
}
