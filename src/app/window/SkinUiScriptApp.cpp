/*
 * Hands each scripting tag call to the SkinApp with its arguments unchanged and keeps no state of
 * its own; only a reference is held, so the SkinApp must outlive this object.
 */
#include "app/window/SkinUiScriptApp.h"

#include "app/window/SkinApp.h"

bool SkinUiScriptApp::ReadTagsForEditor(const std::u16string& path, TrackTags& out) {
  return app_.ReadTagsForEditor(path, out);
}

void SkinUiScriptApp::ReleaseTrackForTagWrite(const std::u16string& path) {
  app_.ReleaseTrackForTagWrite(path);
}

// Both flags are plain bools side by side, so swapping them here would still compile.
void SkinUiScriptApp::OnTrackTagsWritten(const std::u16string& path, bool lyricsChanged,
                                         bool refreshLibrary) {
  app_.OnTrackTagsWritten(path, lyricsChanged, refreshLibrary);
}

void SkinUiScriptApp::ReopenAfterTagWrite(bool refresh) { app_.ReopenAfterTagWrite(refresh); }

bool SkinUiScriptApp::StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) {
  return app_.StoreTagsInLibrary(path, tags);
}
