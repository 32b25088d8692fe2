#pragma once
// The application object's inner adapters that live as members (private to src/app).

#include "app/SkinApp.h"
#include "app/SmtcOverlayUpdates.h"

// What the media overlay shows: the Player's open track and the queue's current entry, with the
// display texts the main window shows.
class SkinApp::OverlaySource final : public SmtcNowPlayingSource {
 public:
  explicit OverlaySource(SkinApp& app) : app_(app) {}
  Track CurrentTrack() override;
  // No cover service feeds the overlay yet: no thumbnail.
  uint64_t CoverGeneration() override { return 0; }
  bool OverlayThumbnail(std::vector<uint8_t>*) override { return false; }
  bool CoverShown() override { return false; }

 private:
  SkinApp& app_;
};
