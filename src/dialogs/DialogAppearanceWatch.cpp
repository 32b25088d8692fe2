/*
 * Passes each signal of the appearance follower through a wake event to the window system's loop,
 * whose callback takes it and tells the dialogs.
 */
#include "dialogs/DialogAppearanceWatch.h"

#include "dialogs/DialogStyle.h"
#include "platform/sys/WakeEvent.h"
#include "platform/window/WindowSystem.h"
#include "windows/DialogTheme.h"

DialogAppearanceWatch::DialogAppearanceWatch(zwin::WindowSystem& system)
    : system_(system), wake_(std::make_unique<zsys::WakeEvent>()) {
  // Without a descriptor nothing is watched: fdWatch_ stays 0, and Fd() then answers -1.
  if (wake_->Fd() >= 0) {
    zsys::WakeEvent* wake = wake_.get();
    fdWatch_ = system_.WatchFd(wake->Fd(), [wake] {
      if (wake->Take()) NotifyDialogAppearanceChanged();
    });
  }
  zsys::WakeEvent* wake = wake_.get();
  follower_ = std::make_unique<DesktopAppearanceFollower>([wake] { wake->Signal(); });
}

DialogAppearanceWatch::~DialogAppearanceWatch() {
  // The follower first: nothing signals once it is gone.
  follower_.reset();
  // Must come before wake_ is destroyed, since the callback holds a raw pointer to it.
  if (fdWatch_) system_.UnwatchFd(fdWatch_);
}

int DialogAppearanceWatch::Fd() const { return fdWatch_ ? wake_->Fd() : -1; }

bool DialogAppearanceWatch::WaitForFirstAnswer(int timeoutMs) {
  if (!follower_->WaitForFirstAnswer(timeoutMs)) return false;
  NotifyDialogAppearanceChanged();
  return true;
}
