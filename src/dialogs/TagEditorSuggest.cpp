// The tag editor's suggestions: the automatic fill and the online lookup.
#include <string>

#include "dialogs/MessageBox.h"
#include "dialogs/TagEditorDialog.h"
#include "dialogs/TagLookupPickDialog.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/ArtistList.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "metadata/TagTextRepair.h"
#include "metadata/TrackArtists.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr size_t kMaxLeadingDigits = 3;
constexpr int32_t kMaxLeadingNumber = 999;
// What may stand between a leading track number and the title.
constexpr std::u16string_view kNumberSeparators = u"-._\u00B7\u2013\u2014\uFF0D";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text with white space removed from both ends.
std::u16string Trimmed(std::u16string_view text) {
  size_t a = 0;
  size_t b = text.size();
  while (a < b && IsSpaceChar(text[a])) ++a;
  while (b > a && IsSpaceChar(text[b - 1])) --b;
  return std::u16string(text.substr(a, b - a));
}

// The file name's stem (a ZIP member's entry name's).
std::u16string StemOf(const std::u16string& path) {
  const std::u16string name = ZipAudio::EntryFileName(path);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

// Expects digits only. The callers pass nine at most, so the largest value, 999999999, fits
// int32_t; empty text gives 0.
int32_t LeadingNumber(std::u16string_view text) {
  int32_t value = 0;
  for (char16_t c : text) value = value * 10 + (c - u'0');
  return value;
}

}  // namespace

int32_t ParseLeadingTrackNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpaceChar(text[i])) ++i;
  const size_t first = i;
  while (i < text.size() && i - first < kMaxLeadingDigits && IsDigit(text[i])) ++i;
  // 1999 - Song stops after 199 with a digit left over and gives 0, as does a text of digits
  // alone.
  if (i == first || i == text.size() || IsDigit(text[i])) return 0;
  const int32_t value = LeadingNumber(text.substr(first, i - first));
  bool separator = false;
  while (i < text.size()) {
    if (kNumberSeparators.find(text[i]) != std::u16string_view::npos) {
      separator = true;
    } else if (!IsSpaceChar(text[i])) {
      break;
    }
    ++i;
  }
  // Traced for "03 - Title": the digits give 3, the loop passes the space, the dash and the next
  // space, and stops at T with separator set. "07 Title" has no separator and "12 -" has nothing
  // behind it, so both give 0.
  if (!separator || i == text.size()) return 0;
  return value >= 1 && value <= kMaxLeadingNumber ? value : 0;
}

// The first key that matches decides, even when its value is empty; later entries with the same
// key are not looked at.
std::u16string FindMetadataValue(const std::vector<TrackInfoTag>& tags, std::string_view key) {
  for (const TrackInfoTag& t : tags) {
    if (t.key.size() != key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      same = lower(t.key[i]) == lower(key[i]);
    }
    if (!same) continue;
    std::u16string value = Utf8ToWide(t.value);
    if (!value.empty()) RepairGbkMojibake(value);
    return value;
  }
  return {};
}

// Gathers raw values in t, then builds the proposal in r, so that title and artist are worked out
// from the complete, repaired values. The order of the sources matters: library row, then the
// file's tags, then the player's non-empty values over both.
TrackTags BuildAutoFillTags(TagEditorHost& host, const std::u16string& path) {
  TrackTags t;
  host.FindLibraryTags(path, t);
  MergeFileTags(path, t);
  const std::u16string playing = host.PlayingPath();
  if (!playing.empty() && SamePath(playing, path)) {
    const TrackInfo info = host.PlayingTrackInfo();
    struct Field {
      const char* key;
      SharedText* text;
    };
    const Field fields[] = {
        {"title", &t.title}, {"artist", &t.artist}, {"album_artist", &t.albumArtist},
        {"album", &t.album}, {"date", &t.year},     {"genre", &t.genre}};
    for (const Field& f : fields) {
      std::u16string v = FindMetadataValue(info.tags, f.key);
      if (!v.empty()) AssignSharedText(*f.text, std::move(v));
    }
    if (std::u16string comment = FindMetadataValue(info.tags, "comment"); !comment.empty())
      t.comment = std::move(comment);
    const std::u16string track = FindMetadataValue(info.tags, "track");
    size_t digits = 0;
    while (digits < track.size() && digits < 9 && IsDigit(track[digits])) ++digits;
    // A value such as 3/12 stops at the slash and gives 3; a missing one gives 0 and leaves the
    // number gathered so far.
    if (const int32_t n = LeadingNumber(std::u16string_view(track).substr(0, digits)); n >= 1)
      t.trackNumber = n;
  }
  t.RepairMojibake();
  const std::u16string stem = TrackTitleFromPath(path);
  TrackTags r;
  AssignSharedText(r.title, BuildDisplayTitle(*t.title, stem, 0));
  AssignSharedText(
      r.artist, JoinArtists(ResolveTrackArtists(*t.artist, *t.albumArtist, stem, *t.album, path)));
  r.albumArtist = t.albumArtist;
  std::u16string album = TrimWhitespace(*t.album);
  // An album that only repeats the folder name is not proposed; the empty text makes AutoFill
  // leave the field alone.
  if (!album.empty() && IsFolderNameAlbum(path, album)) album.clear();
  AssignSharedText(r.album, std::move(album));
  r.year = t.year;
  r.comment = t.comment;
  r.genre = t.genre;
  // The tags' number comes first and the file name is the fallback; 0 means that neither gave one.
  r.trackNumber = t.trackNumber >= 1 ? t.trackNumber : ParseLeadingTrackNumber(stem);
  return r;
}

// Overwrites the fields the proposal has a value for and leaves the others, lyrics included, as
// they are. Only the controls change; the file and the library wait for a save.
void TagEditorDialog::AutoFill() {
  CommitFocusedEdit();
  if (batch_) return;
  const TrackTags p = BuildAutoFillTags(host_, path_);
  const std::pair<int32_t, std::u16string> texts[] = {
      {kTagTitle, *p.title}, {kTagArtist, *p.artist},  {kTagAlbum, *p.album},
      {kTagYear, *p.year},   {kTagComment, p.comment}, {kTagGenre, *p.genre}};
  for (const auto& [id, text] : texts) {
    if (!text.empty()) SetField(id, text);
  }
  if (p.trackNumber > 0) SetTrackNumberText(p.trackNumber);
  Repaint();
}

// Runs one search at a time. The answer comes back as a window message that ends in OnLookupDone,
// and until then the button stays disabled with its searching text.
void TagEditorDialog::StartLookup() {
  if (!Window() || lookupRunning_ || !lookup_) return;
  const AppSettings settings = host_.Settings();
  if (!settings.networkLyrics && !settings.networkCover && !settings.networkCdMeta)
    return Message("dlg.id3.lookup_net_off", MessageBoxIcon::Information);
  CommitFocusedEdit();
  std::u16string title = Trimmed(ControlText(kTagTitle));
  if (title.empty()) title = StemOf(path_);
  if (title.empty()) return Message("dlg.id3.lookup_need_title", MessageBoxIcon::Information);
  const std::u16string artist = ControlText(kTagArtist);
  // Raised before the request so that the message carries the new number; an answer to an earlier
  // search then no longer matches.
  ++lookupGeneration_;
  lookupRunning_ = true;
  SetControlText(kTagLookup, Localize("dlg.id3.lookup_searching"));
  EnableControl(kTagLookup, false);
  MessageTargetRef target;
  if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) target = system->Find(Window());
  lookup_->Request(target, WM_APP_TAG_LOOKUP_DONE, lookupGeneration_, title, artist);
}

void TagEditorDialog::OnLookupDone(uint64_t generation) {
  // An answer for generation 4 is dropped when 5 is current, without touching the button, which
  // belongs to the newer search.
  if (generation == 0 || generation != lookupGeneration_ || !lookup_) return;
  std::vector<TagLookupResult> results;
  const bool ready = lookup_->TakeResults(generation, results);
  lookupRunning_ = false;
  SetControlText(kTagLookup, Localize("dlg.id3.lookup"));
  EnableControl(kTagLookup, TagSupportLevel(path_) != kTagsNone);
  // A false from TakeResults is told as a failure, while an empty list is told as a search that
  // found nothing.
  if (!ready) return Message("dlg.id3.lookup_fail", MessageBoxIcon::Warning);
  if (results.empty()) return Message("dlg.id3.lookup_none", MessageBoxIcon::Information);
  TagLookupResult chosen;
  bool applyAll = false;
  if (PickTagLookupResult(Window(), results, chosen, applyAll)) ApplyLookupResult(chosen, applyAll);
}

// With applyAll the result replaces each field it has a value for; without it, only empty fields
// and a track number below 1 are filled. Empty values in the result never clear a field.
void TagEditorDialog::ApplyLookupResult(const TagLookupResult& c, bool applyAll) {
  const std::pair<int32_t, const std::u16string*> texts[] = {{kTagTitle, &c.title},
                                                             {kTagArtist, &c.artist},
                                                             {kTagAlbum, &c.album},
                                                             {kTagYear, &c.year},
                                                             {kTagGenre, &c.genre}};
  for (const auto& [id, text] : texts) {
    if (!text->empty() && (applyAll || ControlText(id).empty())) SetField(id, *text);
  }
  if (c.trackNumber > 0 && (applyAll || TrackNumberFromControl() < 1))
    SetTrackNumberText(c.trackNumber);
  Repaint();
}
