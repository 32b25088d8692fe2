/*
 * Shows the report in a modal window with a single button. There are two ways in: the direct call
 * passes the output it was given, while the script object fills one from the stored session. Both
 * end in the same dialog class, which builds the text when its controls are made.
 */
#include "dialogs/AudioDeviceReportDialog.h"

#include "dialogs/DialogScript.h"
#include "dialogs/DialogWindow.h"
#include "foundation/Localization.h"
#include "foundation/SessionState.h"
#include "media/SessionStore.h"
#include "lib/text/Utf.h"

namespace {

constexpr int32_t kCloseId = 1;
constexpr size_t kMaxReportChars = 65535;

class AudioDeviceReportDialog final : public DialogWindow {
 public:
  explicit AudioDeviceReportDialog(AudioOutputState output)
      : DialogWindow("devices", Localize("dlg.device_info.title"), DuX(520), DuY(360)),
        output_(std::move(output)) {}

 protected:
  void OnInit() override {
    DialogEdit::Options o;
    o.multiLine = true;
    o.readOnly = true;
    o.maxChars = kMaxReportChars;
    auto* report = Add(std::make_unique<DialogEdit>(kDeviceReportTextId, Du(12, 10, 496, 316),
                                                    BuildAudioDeviceReport(output_), o));
    report->SetSelection(0, 0);  // the caret at the start, nothing highlighted
    SetFocusTo(Add(std::make_unique<DialogButton>(kCloseId, Du(458, 334, 50, 16),
                                                  Localize("dlg.audio_advanced.close"), true)));
  }
  void OnCommand(int32_t id, DialogNotify code) override {
    if (id == kCloseId && code == DialogNotify::Clicked) End(kDialogOk);
  }

 private:
  // Held by value, so the dialog does not depend on the caller's struct by the time OnInit reads
  // it.
  AudioOutputState output_;
};

// The output the player would start with: the session's device and exclusive choice.
AudioOutputState SessionOutput() {
  // When the session cannot be loaded the defaults stand: the system default device, not
  // exclusive. backendKind stays 0 in either case, as it is not taken from the session.
  AudioOutputState output;
  SessionState session;
  if (SessionStore().Load(session)) {
    output.exclusive = session.wasapiExclusive;
    output.deviceId = Utf8ToWide(session.wasapiDeviceId);
  }
  return output;
}

class AudioDeviceReportScript final : public ScriptedDialog {
 public:
  DialogWindow& Dialog() override { return dialog_; }

 private:
  // The session is read here, once, when the script object is constructed.
  AudioDeviceReportDialog dialog_{SessionOutput()};
};

}  // namespace

int ShowAudioDeviceReport(zwin::WindowHandle owner, const AudioOutputState& output) {
  AudioDeviceReportDialog dialog(output);
  return dialog.RunModal(owner);
}

std::unique_ptr<ScriptedDialog> MakeAudioDeviceReportDialogScript() {
  return std::make_unique<AudioDeviceReportScript>();
}
