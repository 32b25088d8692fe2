#pragma once
// What the tag editor uses of the application: the media library's records of tracks, the player
// that lets go of a file while it is rewritten, the lists that follow a renamed file, the track
// list the editor walks through, and the settings. The defaults serve an editor without an
// application (zelvo --dialog tags): tags come from the files, nothing is stored in a library and
// there is no track list. UI thread.

#include <cstdint>
#include <string>

#include "foundation/Settings.h"
#include "media/TrackInfo.h"
#include "media/TrackTags.h"
#include "platform/window/WindowTypes.h"

class ThreadPool;

class TagEditorHost {
 public:
  virtual ~TagEditorHost() = default;

  virtual AppSettings Settings() const { return {}; }
  // The window the editor's messages are owned by.
  virtual zwin::WindowHandle OwnerWindow() const { return 0; }
  // The play queue's current item; empty when none.
  virtual std::u16string QueueCurrentPath() const { return {}; }
  // The pool the online lookup runs on; null for the process's.
  virtual ThreadPool* LookupPool() { return nullptr; }

  // --- tags of the media library
  // The tags of a track: the library row for CD and library tracks, the file for the rest and
  // for empty fields.
  virtual bool ReadTrackTags(const std::u16string& path, TrackTags& out);
  // Tags once stored through StoreTagsInLibrary for this track; false when there are none.
  virtual bool ReadTagsForEditor(const std::u16string& /*path*/, TrackTags& /*out*/) {
    return false;
  }
  // Merges the tags into the track's library row and marks them as the library's own.
  virtual bool StoreTagsInLibrary(const std::u16string& /*path*/, const TrackTags& /*tags*/) {
    return false;
  }
  // The library row of a track (its stable key or its path), for the automatic fill.
  virtual bool FindLibraryTags(const std::u16string& /*path*/, TrackTags& /*out*/) { return false; }

  // --- the player around a write
  virtual void ReleaseTrackForTagWrite(const std::u16string& /*path*/) {}
  virtual void ReopenAfterTagWrite(bool /*resume*/) {}
  virtual void OnTrackTagsWritten(const std::u16string& /*path*/, bool /*refreshNowPlaying*/,
                                  bool /*fileWritten*/) {}
  // A renamed file: the play queue, the saved playlists and the library follow it.
  virtual void RenameTrackPath(const std::u16string& /*from*/, const std::u16string& /*to*/) {}
  // The path of the track the player has open (empty when none) and its description.
  virtual std::u16string PlayingPath() const { return {}; }
  virtual TrackInfo PlayingTrackInfo() const { return {}; }

  // --- the track list
  // Rows of the track list (the total of a virtual list); 0 without a list.
  virtual int64_t BrowseRowCount() { return 0; }
  virtual int64_t BrowseCurrentRow() { return -1; }
  // The row of a path: the same text, else the same file; -1 when it is not listed.
  virtual int64_t BrowseRowOf(const std::u16string& /*path*/) { return -1; }
  // The path of a row (paging a virtual list in); empty outside the list.
  virtual std::u16string BrowsePathAt(int64_t /*row*/) { return {}; }
  // Selects the row alone, makes it current and visible.
  virtual void SelectBrowseRow(int64_t /*row*/) {}
  // A local file that is gone: forgotten by the library, the lists and the queue.
  virtual void RemoveTrackEverywhere(const std::u16string& /*path*/) {}
};
