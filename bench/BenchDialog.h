#pragma once
// Runs a kit dialog's modal loop on the headless window system for a benchmark step.

#include <functional>
#include <memory>

#include "dialogs/DialogWindow.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace bench {

// Runs whileOpen inside the modal loop of dialog (its first round), then ends the dialog.
inline void InsideDialog(DialogWindow& dialog, const std::function<void()>& whileOpen) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  struct Driver : zwin::WindowHandler {
    std::function<void()> body;
    DialogWindow* dialog = nullptr;
    void OnTimer(zwin::WindowHandle w, uint64_t id) override {
      zwin::WindowSystem::Current()->KillTimer(w, id);
      if (body) body();
      dialog->End(kDialogCancel);
    }
  };
  auto driver = std::make_shared<Driver>();
  driver->body = whileOpen;
  driver->dialog = &dialog;
  system.RegisterClass({"bench", false});
  zwin::WindowParams params;
  params.className = "bench";
  params.rect = {0, 0, 1, 1};
  system.SetTimer(system.Create(params, driver), 1, 1);
  dialog.RunModal(0);
}

}  // namespace bench
