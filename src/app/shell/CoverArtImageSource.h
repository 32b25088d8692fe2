#pragma once
// The main window's cover view reads the cover-art service through this adapter: the picture the
// service offers now, and its reload of a picture the renderer let go, announced to the window
// with the cover-ready message. UI thread.

#include <cstdint>
#include <utility>

#include "foundation/AppMessages.h"
#include "services/CoverArtService.h"
#include "windows/CoverView.h"

class CoverArtImageSource final : public CoverImageSource {
 public:
  CoverArtImageSource(CoverArtService& service, MessageTargetRef window,
                      uint32_t readyMessage = WM_APP_COVER_READY)
      : service_(service), window_(std::move(window)), readyMessage_(readyMessage) {}

  PixelImagePtr CurrentImage(uint64_t nowMs) override { return service_.CurrentImage(nowMs); }
  void EnsureCurrentImageResident() override {
    service_.EnsureCurrentImageResident(window_, readyMessage_);
  }

 private:
  CoverArtService& service_;
  MessageTargetRef window_;
  uint32_t readyMessage_;
};
