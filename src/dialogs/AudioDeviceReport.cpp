/*
 * Builds the report as one growing UTF-16 string: a heading, the line for the active output path,
 * the endpoint section and a closing section of fixed text. Both builders write through the same
 * small helpers, so headings, labels and line ends look alike throughout. The endpoint section
 * asks for the device list at each call and nothing is kept between calls, so two reports can
 * differ when devices come or go.
 */
#include "dialogs/AudioDeviceReport.h"

#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "output/AudioDeviceIdentity.h"
#include "output/RenderDevices.h"
#include "output/UsbAudioHardware.h"
#include "platform/audio/AudioEndpoint.h"

namespace {

constexpr char16_t kNewLine[] = u"\r\n";
constexpr size_t kReportReserve = 8192;
// The rules under the headings have fixed lengths; they are not measured from the localised
// heading, which may be longer or shorter.
constexpr size_t kHeaderRule = 20;
constexpr size_t kAsioRule = 11;
constexpr int32_t kBackendAsio = 1;
constexpr int32_t kBackendDsdNative = 2;
constexpr char16_t kAsioName[] = u"ASIO";
constexpr char16_t kDsdNativeName[] = u"DSD Native";

std::u16string T(const char* key) { return Localize(key); }

void Heading(std::u16string* out, const char* key, size_t rule) {
  *out += T(key);
  *out += kNewLine;
  out->append(rule, u'=');
  *out += kNewLine;
  *out += kNewLine;
}

// "<label>: <value>" with the empty text for an empty value.
void ValueLine(std::u16string* out, const char* key, const std::u16string& value) {
  *out += T(key);
  *out += u": ";
  *out += value.empty() ? T("dlg.device_info.empty") : value;
  *out += kNewLine;
}

}  // namespace

// Each device goes through up to three stages: its numbered name, its id, and then either the
// endpoint name alone (software) or the card and driver lines (hardware). A blank line ends each
// entry on both ways through the loop.
std::u16string BuildWasapiDeviceSection(const AudioOutputState& output) {
  std::u16string out;
  Heading(&out, "dlg.device_info.wasapi_section", kHeaderRule);
  const std::vector<RenderDeviceEntry> devices = EnumerateRenderDevices();
  // The list always starts with the system default; without any endpoint behind it there is
  // nothing to report.
  if (devices.size() <= 1) {
    out += T("dlg.device_info.no_wasapi");
    out += kNewLine;
    out += kNewLine;
    return out;
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    const RenderDeviceEntry& device = devices[i];
    // The result may be null. hardware is then false, and the software branch below leaves the
    // loop round before endpoint is used again, so the later endpoint->Card() needs no check of
    // its own.
    const std::shared_ptr<zaudio::Endpoint> endpoint = OpenRenderEndpointOrDefault(device.id);
    const bool hardware = endpoint && endpoint->HasHardware();
    const UsbAudioHardwareInfo usb =
        hardware ? QueryUsbAudioHardware(device.id) : UsbAudioHardwareInfo{};
    // Hardware takes its name from the USB query, a software endpoint gives its own, and an
    // endpoint that did not open leaves the name empty, which shows as the unnamed text.
    const std::u16string endpointName = hardware   ? usb.name
                                        : endpoint ? endpoint->FriendlyName()
                                                   : std::u16string();
    // The list names a nameless endpoint by its id; the report says it has no name.
    const std::u16string& name = device.id.empty() ? device.name : endpointName;
    out += Utf8ToWide(std::to_string(i + 1));
    out += u". ";
    out += name.empty() ? T("dlg.device_info.unnamed_device") : name;
    // The system default has an empty id on both sides, so an empty output.deviceId marks the
    // first row and not the endpoint behind it. With the ASIO backend no row is marked.
    if (output.backendKind != kBackendAsio && device.id == output.deviceId) {
      out += T("dlg.device_info.current_out");
    }
    out += kNewLine;
    ValueLine(&out, "dlg.device_info.device_id",
              device.id.empty() ? T("dlg.device_info.default_device") : device.id);
    if (!hardware) {
      // A device made in software has no card, device path, driver or hardware id.
      ValueLine(&out, "dlg.device_info.endpoint", endpointName);
      out += kNewLine;
      continue;
    }
    const zaudio::SoundCard card = endpoint->Card();
    // A negative index means no card was found, and its three lines are left out. Index 1 with id
    // "PCH" reads "1 (PCH)"; without an id it is just "1".
    if (card.index >= 0) {
      std::u16string cardText = Utf8ToWide(std::to_string(card.index));
      if (!card.id.empty()) cardText += u" (" + card.id + u")";
      ValueLine(&out, "dlg.device_info.card", cardText);
      ValueLine(&out, "dlg.device_info.card_driver", card.driver);
      ValueLine(&out, "dlg.device_info.card_name", card.longName);
    }
    // Kept in a variable because it is both a line of its own and the key for the driver version
    // below.
    const std::u16string instance = EndpointInstanceId(device.id);
    ValueLine(&out, "dlg.device_info.instance_id", instance);
    ValueLine(&out, "dlg.device_info.endpoint", usb.name);
    ValueLine(&out, "dlg.device_info.driver_svc", usb.service);
    ValueLine(&out, "dlg.device_info.driver_desc", usb.description);
    ValueLine(&out, "dlg.device_info.driver_ver", DeviceTreeDriverVersion(instance));
    ValueLine(&out, "dlg.device_info.hw_id", usb.hardwareId);
    ValueLine(&out, "dlg.device_info.instance_chain", usb.instanceChain);
    out += kNewLine;
  }
  return out;
}

std::u16string BuildAudioDeviceReport(const AudioOutputState& output) {
  std::u16string out;
  // Only a starting capacity that spares reallocations; a longer report still grows past it.
  out.reserve(kReportReserve);
  Heading(&out, "dlg.device_info.header", kHeaderRule);
  out += T("dlg.device_info.current_backend");
  if (output.backendKind == kBackendAsio) {
    out += kAsioName;
  } else if (output.backendKind == kBackendDsdNative) {
    // The exclusive flag counts only in the last branch, which also takes any backend number other
    // than the two named ones.
    out += kDsdNativeName;
  } else {
    out += T(output.exclusive ? "dlg.device_info.backend_wasapi_ex"
                              : "dlg.device_info.backend_wasapi_sh");
  }
  out += kNewLine;
  out += kNewLine;
  out += BuildWasapiDeviceSection(output);
  Heading(&out, "dlg.device_info.asio_section", kAsioRule);
  out += T("dlg.device_info.asio_disabled");
  out += kNewLine;
  out += kNewLine;
  return out;
}
