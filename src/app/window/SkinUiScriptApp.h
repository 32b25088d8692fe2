#pragma once
// The application as the UI script host sees it: the tag calls of engine.tag_read and
// engine.tag_write go through the application's tag-write road, so a script's write into the
// playing file releases and reopens it as the tag editor's does. UI thread.

#include "scripting/UiScriptApp.h"

class SkinApp;

class SkinUiScriptApp final : public UiScriptApp {
 public:
  explicit SkinUiScriptApp(SkinApp& app) : app_(app) {}

  bool ReadTagsForEditor(const std::u16string& path, TrackTags& out) override;
  void ReleaseTrackForTagWrite(const std::u16string& path) override;
  void OnTrackTagsWritten(const std::u16string& path, bool lyricsChanged,
                          bool refreshLibrary) override;
  void ReopenAfterTagWrite(bool refresh) override;
  bool StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) override;

 private:
  SkinApp& app_;
};
