#pragma once
// A user of the settings dialog for tests on the simulated window system: runs an act inside the
// dialog's modal loop once it shows, then cancels the dialog if the act did not end it.

#include <functional>
#include <memory>
#include <utility>

#include "dialogs/SettingsDialog.h"
#include "platform/window/sim/SimWindowSystem.h"

class SettingsDialogUser final : public zwin::WindowHandler {
 public:
  explicit SettingsDialogUser(zwin::SimWindowSystem& system) : system_(system) {
    system_.RegisterClass({"settings-user", false});
    zwin::WindowParams params;
    params.className = "settings-user";
    params.rect = {0, 0, 10, 10};
    driver_ = system_.Create(params, std::shared_ptr<zwin::WindowHandler>(this, [](auto*) {}));
  }
  ~SettingsDialogUser() override { system_.Destroy(driver_); }
  SettingsDialogUser(const SettingsDialogUser&) = delete;
  SettingsDialogUser& operator=(const SettingsDialogUser&) = delete;
  void When(std::function<void(SettingsDialog&)> act) {
    act_ = std::move(act);
    system_.SetTimer(driver_, 1, 20);
  }
  void OnTimer(zwin::WindowHandle w, uint64_t) override {
    SettingsDialog* d = SettingsDialog::Open();
    if (!d) return;
    system_.KillTimer(w, 1);
    act_(*d);
    if (!d->Ended()) d->End(kDialogCancel);
  }

 private:
  zwin::SimWindowSystem& system_;
  zwin::WindowHandle driver_ = 0;
  std::function<void(SettingsDialog&)> act_;
};
