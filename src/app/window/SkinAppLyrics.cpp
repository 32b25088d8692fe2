// The lyrics of the current entry: when to ask and with which search fields, and the user's
// lyrics commands (search again, dismiss, embed into the file, earlier and later). A timing change
// keeps itself: a local ".lrc" is rewritten at once, lyrics from the file's tags are written back
// once a run of presses ended (timer 9), cached lyrics store their offset.

#include <cmath>

#include "app/playback/NowPlayingTexts.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppContent.h"
#include "dialogs/AppDialogs.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "media/NetworkLocations.h"
#include "metadata/ArtistList.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "metadata/TrackArtists.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

// The step for one press: the minus command passes it negated, the plus command as it is, so three
// plus presses add up to 1.5 seconds.
constexpr double kLyricsNudgeSeconds = 0.5;

// Text already in the field wins, so the order of the calls sets which source has priority. An
// empty value leaves the field open for the next source.
void FillEmpty(std::u16string& field, std::u16string_view value) {
  if (field.empty()) field = std::u16string(value);
}

}  // namespace

// Ends either with the lyrics cleared or with one new request, and repaints in both cases. force
// lifts a dismissal and is handed on to the request.
void SkinApp::RefreshNowPlayingInfo(bool force) {
  EmbedLyricsIntoTags();  // a pending re-embed is written first
  if (mainWindow_) mainWindow_->ForgetLyricsLine();
  Content* c = EnsureContent();
  if (!c) return;
  const auto repaint = [this] {
    if (system_ && mainWindow_ && mainWindow_->Hwnd()) system_->Invalidate(mainWindow_->Hwnd());
    OnLyricsReady();
  };
  if (!CanShowLyrics()) {
    c->lyrics.Clear();
    repaint();
    return;
  }
  // A negative index means no current entry. It becomes an empty string, which leaves by the same
  // clearing exit as a closed engine.
  const std::u16string entry = queue_.index >= 0 ? queue_.CurrentItem() : std::u16string();
  const bool open = player_ && player_->Engine()->open.load();
  if (c->window.expired() || !open || entry.empty()) {
    c->lyrics.Clear();
    repaint();
    return;
  }
  // A dismissal lasts only while its own entry stays current. Dismiss A, move to B, and the path
  // is cleared here, so a later return to A asks for lyrics again.
  if (force || lyricsDismissedPath_ != entry) lyricsDismissedPath_.clear();
  if (!lyricsDismissedPath_.empty()) {
    ++lyricsGeneration_;  // the dismissal holds
    c->lyrics.Clear();
    repaint();
    return;
  }

  std::u16string title, artist, albumArtist, album;
  double duration = 0;
  // The queue may already stand on an entry the player has not opened. Only when both paths match
  // do the duration and the open track's tags belong to this entry; otherwise the duration stays
  // 0.
  const bool playerHasIt = SamePath(player_->CurrentPath(), entry);
  if (IsCdLocation(entry)) {
    TrackTags tags;
    if (ReadTrackTags(entry, tags)) {
      title = *tags.title;
      artist = *tags.artist;
      albumArtist = *tags.albumArtist;
      album = *tags.album;
    }
    if (playerHasIt) duration = player_->Engine()->duration.load();
  } else {
    // The first source that has a field fills it: the library, the file, the open track.
    TrackTags stored;
    if (FindLibraryTags(entry, stored)) {
      title = *stored.title;
      artist = *stored.artist;
      albumArtist = *stored.albumArtist;
      album = *stored.album;
    }
    TrackTags file;
    // A network stream is not opened for its tags here; it relies on the library and the open
    // track.
    if (!MediaSource::IsNetworkStream(entry) && ReadFileTags(entry, file, nullptr, true)) {
      FillEmpty(title, *file.title);
      FillEmpty(artist, *file.artist);
      FillEmpty(albumArtist, *file.albumArtist);
      FillEmpty(album, *file.album);
    }
    if (playerHasIt) {
      if (const std::optional<TrackInfo> info = c->textSource.CurrentTrackInfo()) {
        FillEmpty(album, TrackInfoTagText(*info, "album"));
        FillEmpty(title, TrackInfoTagText(*info, "title"));
        FillEmpty(artist, TrackInfoTagText(*info, "artist"));
        FillEmpty(albumArtist, TrackInfoTagText(*info, "album_artist"));
      }
      duration = player_->Engine()->duration.load();
    }
  }
  const std::u16string stem = TrackTitleFromPath(entry);
  // The stem steps in before the mojibake check, and BuildDisplayTitle receives it again, so it is
  // still at hand when the check has just emptied the title.
  if (title.empty()) title = stem;
  title = DropIfMojibake(std::move(title));
  artist = DropIfMojibake(std::move(artist));
  albumArtist = DropIfMojibake(std::move(albumArtist));
  album = DropIfMojibake(std::move(album));
  title = BuildDisplayTitle(title, stem, 0);
  // The artist list is worked out from both artist fields, the file name and the album, then cut
  // down to one name for the search. If no first artist is found, the search field goes out empty.
  artist = DropIfMojibake(JoinArtists(ResolveTrackArtists(artist, albumArtist, stem, album, u"")));
  artist = FirstArtist(artist).empty() ? std::u16string() : PrimaryArtistName(artist);
  // The request carries a fresh generation number, which sets it apart from every earlier request
  // and dismissal.
  c->lyrics.Request(c->window, WM_APP_LYRICS_READY, ++lyricsGeneration_, entry, artist, title,
                    album, duration, force);
  repaint();
}

// For callers whose track should play on: the file is opened again after the write.
bool SkinApp::WriteLyricsToTrack(const std::u16string& path, const std::u16string& text,
                                 bool interactive) {
  return WriteLyrics(path, text, interactive, true);
}

// Stores the text in the library or in the file's tags, depending on the location and format, and
// returns true only if that worked. Failures are shown only when interactive; success is left for
// the caller to announce.
bool SkinApp::WriteLyrics(const std::u16string& path, const std::u16string& text, bool interactive,
                          bool reopen) {
  const std::u16string caption = Localize("menu.lyrics_embed");
  const auto tell = [&](const std::u16string& message, MessageBoxIcon icon) {
    if (interactive) dialogs_->ShowMessage(message, caption, icon);
  };
  if (path.empty() || text.empty()) {
    tell(Localize("msg.lyrics_embed_empty"), MessageBoxIcon::Warning);
    return false;
  }
  // A CD track or a format whose tags cannot be written keeps its lyrics in the library.
  if (IsCdLocation(path) || TagSupportLevel(path) == kTagsReadOnly) {
    TrackTags tags;
    // The whole tag set is read first because the whole set is stored back; only the lyrics field
    // differs.
    if (ReadTrackTags(path, tags)) {
      tags.lyrics = text;
      if (StoreTagsInLibrary(path, tags)) {
        if (interactive) OnTrackTagsWritten(path, false, false);
        return true;
      }
    }
    tell(Localize("msg.lyrics_embed_fail"), MessageBoxIcon::Warning);
    return false;
  }
  if (!IsTagWritableFormat(path) || MediaSource::IsNetworkStream(path)) {
    tell(Localize("msg.lyrics_embed_unsupported"), MessageBoxIcon::Information);
    return false;
  }
  // The track has to be let go before its file is rewritten. From here on, each exit must see to
  // opening it again, unless the caller asked for it to stay closed.
  ReleaseTrackForTagWrite(path);
  std::string error;
  TrackTags tags;
  // A failed read skips the write, since writing a set that was never filled would blank the
  // file's other fields.
  bool ok = ReadFileTagsOrNone(path, tags, &error, true);
  if (ok) {
    tags.lyrics = text;
    ok = WriteFileTags(path, tags, &error);
  }
  if (!ok) {
    if (reopen) ReopenAfterTagWrite(interactive);
    tell(error.empty() ? std::u16string(Localize("msg.lyrics_embed_fail")) : Utf8ToWide(error),
         MessageBoxIcon::Warning);
    return false;
  }
  if (interactive) {
    OnTrackTagsWritten(path, false, true);
    return true;
  }
  // The quiet path has no OnTrackTagsWritten call, so it opens the track again and brings the
  // library's copy up to date itself.
  if (reopen) ReopenAfterTagWrite(false);
  if (MediaLibrary* library = TrackLibrary()) {
    library->RefreshTrack(path);
    library->Persist();
  }
  return true;
}

void SkinApp::EmbedLyricsIntoTags() { WritePendingLyricsEmbed(true); }

// Writes the timing change that AdjustLyricsOffset left waiting, either when the timer fires or
// earlier, when something is about to replace the lyrics. Without a waiting path it only stops the
// timer.
void SkinApp::WritePendingLyricsEmbed(bool reopen) {
  if (system_ && mainWindow_ && mainWindow_->Hwnd())
    system_->KillTimer(mainWindow_->Hwnd(), kTimerLyricsEmbed);
  if (pendingLyricsEmbedPath_.empty()) return;
  // The path is taken out before any work, so every exit below drops the request and a nested call
  // finds nothing to do. A moved-from string has no guaranteed content, hence the clear.
  const std::u16string path = std::move(pendingLyricsEmbedPath_);
  pendingLyricsEmbedPath_.clear();
  if (!content_ ||
      content_->lyrics.SnapshotSource() != static_cast<uint8_t>(LyricsSource::EmbeddedTag))
    return;
  // The text is built now and not at the key press, so it holds every shift made in the meantime.
  const std::u16string text = content_->lyrics.BuildLrcText();
  if (text.empty()) return;
  const bool written = WriteLyrics(path, text, false, reopen);
  if (!reopen) tagRelease_ = TagWriteRelease();  // shut-down: the track stays closed
  RuntimeLog::Instance().Printf("Lyrics re-embed path=%s written=%d", WideToUtf8(path).c_str(),
                                written ? 1 : 0);
}

// Writes any waiting timing change first, then checks the queue position, the path and the text in
// turn, each with its own message.
void SkinApp::EmbedLyricsCommand() {
  EmbedLyricsIntoTags();
  const std::u16string caption = Localize("menu.lyrics_embed");
  if (queue_.index < 0 || static_cast<size_t>(queue_.index) >= queue_.items.size()) {
    dialogs_->ShowMessage(Localize("dlg.id3.need_track"), caption, MessageBoxIcon::Information);
    return;
  }
  if (queue_.CurrentItem().empty()) {
    dialogs_->ShowMessage(Localize("msg.lyrics_embed_unsupported"), caption,
                          MessageBoxIcon::Information);
    return;
  }
  const std::u16string text = content_ ? content_->lyrics.BuildLrcText() : std::u16string();
  if (text.empty()) {
    dialogs_->ShowMessage(Localize("msg.lyrics_embed_empty"), caption, MessageBoxIcon::Information);
    return;
  }
  if (WriteLyricsToTrack(queue_.CurrentItem(), text, true))
    dialogs_->ShowMessage(Localize("msg.lyrics_embed_ok"), caption, MessageBoxIcon::Information);
}

// The waiting embed must be written before Clear, because its text is built from the lyrics being
// cleared. The remembered path then keeps RefreshNowPlayingInfo from asking again for this entry.
void SkinApp::DismissLyrics() {
  if (queue_.index < 0 || queue_.CurrentItem().empty()) return;
  EmbedLyricsIntoTags();
  lyricsDismissedPath_ = queue_.CurrentItem();
  ++lyricsGeneration_;
  if (content_) content_->lyrics.Clear();
}

// Lyrics from a local file or from tags get the shift applied to themselves and are then saved;
// other sources only have their offset nudged. If the shift cannot be applied, nothing is saved or
// redrawn.
void SkinApp::AdjustLyricsOffset(double deltaSeconds) {
  Content* c = content_.get();
  if (!c) return;
  const uint8_t source = c->lyrics.SnapshotSource();
  const std::u16string entry = queue_.index >= 0 ? queue_.CurrentItem() : std::u16string();
  if (source == static_cast<uint8_t>(LyricsSource::LocalFile) ||
      source == static_cast<uint8_t>(LyricsSource::EmbeddedTag)) {
    if (!c->lyrics.ApplyOffset(deltaSeconds)) return;
    if (!entry.empty()) {
      if (source == static_cast<uint8_t>(LyricsSource::LocalFile)) {
        if (!c->lyrics.SaveLocalLrc(entry))
          RuntimeLog::Instance().Printf("Lyrics .lrc not rewritten path=%s",
                                        WideToUtf8(entry).c_str());
      } else if (system_ && mainWindow_ && mainWindow_->Hwnd()) {
        // A run of presses writes the file once, after the last of them.
        pendingLyricsEmbedPath_ = entry;
        // Each press sets the same timer again. Three quick plus presses thus lead to one write
        // that holds all three shifts of 0.5 seconds.
        system_->SetTimer(mainWindow_->Hwnd(), kTimerLyricsEmbed, kLyricsEmbedMs);
      }
    }
  } else {
    c->lyrics.NudgeOffset(deltaSeconds);
  }
  // After a shift another line may be due at the same playing time, so the remembered one no
  // longer counts.
  if (mainWindow_) mainWindow_->ForgetLyricsLine();
  OnLyricsReady();
}

// False means the command is not a lyrics command and the caller may look elsewhere.
bool SkinApp::RunLyricsCommand(uint32_t command) {
  switch (command) {
    case kCmdLyricsFindNew:
      RefreshNowPlayingInfo(true);
      return true;
    case kCmdLyricsEmbed:
      EmbedLyricsCommand();
      return true;
    case kCmdLyricsOffsetMinus:
      AdjustLyricsOffset(-kLyricsNudgeSeconds);
      return true;
    case kCmdLyricsOffsetPlus:
      AdjustLyricsOffset(kLyricsNudgeSeconds);
      return true;
    default:
      return false;
  }
}
