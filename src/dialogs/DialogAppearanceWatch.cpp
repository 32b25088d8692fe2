#include "dialogs/DialogAppearanceWatch.h"

#include "dialogs/DialogStyle.h"
#include "lib/dbus/PortalSettingsWatch.h"
#include "platform/window/WindowSystem.h"

DialogAppearanceWatch::DialogAppearanceWatch(zwin::WindowSystem& system)
    : system_(system),
      watch_(
          std::make_unique<zdbus::PortalAppearanceWatch>([] { NotifyDialogAppearanceChanged(); })) {
  if (!watch_->Start() || watch_->Fd() < 0) return;
  zdbus::PortalAppearanceWatch* watch = watch_.get();
  fdWatch_ = system_.WatchFd(watch_->Fd(), [watch] { watch->Dispatch(); });
  watch_->Dispatch();
}

DialogAppearanceWatch::~DialogAppearanceWatch() {
  if (fdWatch_) system_.UnwatchFd(fdWatch_);
}

int DialogAppearanceWatch::Fd() const { return fdWatch_ ? watch_->Fd() : -1; }
