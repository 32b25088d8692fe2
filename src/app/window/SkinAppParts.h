#pragma once
// The application object's inner adapters that live as members (private to src/app).

#include <string>

#include "app/shell/SmtcOverlayUpdates.h"
#include "app/window/SkinApp.h"

// The UI script's "engine.role_rect": the visual's rectangle in the main window, else its design
// rectangle when it has a size; false without a stylesheet skin, without the visual or before the
// main window exists.
bool ScriptRoleRect(SkinSet& skin, MainSkinWindow* mainWindow, const std::string& visualId, int* x,
                    int* y, int* width, int* height);

// What the media overlay shows: the Player's open track and the queue's current entry, with the
// display texts the main window shows.
class SkinApp::OverlaySource final : public SmtcNowPlayingSource {
 public:
  explicit OverlaySource(SkinApp& app) : app_(app) {}
  Track CurrentTrack() override;
  // The cover service's main cover (SkinAppCovers.cpp).
  uint64_t CoverGeneration() override;
  bool OverlayThumbnail(std::vector<uint8_t>* bytes) override;
  bool CoverShown() override;
  double Volume() override { return app_.Volume(); }

 private:
  SkinApp& app_;
};
