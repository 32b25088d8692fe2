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
  Track CurrentTimeline() override;
  // Reads what CurrentTrack's texts and status are made from, without making them: false when
  // none of it changed since the last call, and no push came between.
  bool TextInputsChanged();
  // A push went out: the next TextInputsChanged says true.
  void ForgetTextInputs() { inputsKnown_ = false; }
  // The cover service's main cover (SkinAppCovers.cpp).
  uint64_t CoverGeneration() override;
  bool OverlayThumbnail(std::vector<uint8_t>* bytes) override;
  bool CoverShown() override;
  double Volume() override { return app_.Volume(); }

 private:
  SkinApp& app_;
  bool inputsKnown_ = false;
  bool open_ = false;
  int32_t state_ = -1;
  uint64_t tagsRead_ = 0;  // PlayerTextSource::ReadNumber
  std::u16string entry_;
  std::u16string playerPath_;
};
