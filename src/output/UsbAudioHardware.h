#pragma once
// Identification of the USB hardware behind a render endpoint: vendor and product id, driver
// service, description, generic USB Audio class driver, XMOS interface.

#include <string>

#include "platform/audio/AudioEndpoint.h"

struct UsbAudioHardwareInfo {
  std::u16string hardwareId;  // "USB\VID_XXXX&PID_XXXX" (upper case) or empty
  std::u16string instanceId;  // first device instance id met on the walk
  std::u16string service;     // driver service of the first node that has one
  std::u16string description;
  std::u16string name;  // the endpoint's friendly name
  // The device instances the endpoint hangs on, nearest first, joined by " <- " (the chain that
  // identified it).
  std::u16string instanceChain;
  bool generic = false;  // the generic USB Audio class driver drives it
  bool xmos = false;     // the hardware id contains VID_20B1

  bool IsUsbDevice() const;
};

// Identity of the endpoint with this id (the default endpoint for an empty or unknown id); logs
// one "USB hw query" line.
UsbAudioHardwareInfo QueryUsbAudioHardware(const std::u16string& endpointId);

// "USB\VID_xxxx&PID_xxxx" from a text that contains it (after upper-casing a-z and turning '#'
// into '\'); empty when none.
std::u16string ExtractUsbVidPid(const std::u16string& text);
// Device instance id of a device-interface path ("\\?\USB#VID_..#..#{class}\ref" ->
// "USB\VID_..\..").
std::u16string InterfacePathToInstanceId(const std::u16string& path);
// Fills hardware id, instance id, service, description and the two flags from the device tree
// above the endpoint.
void FillUsbHardwareInfo(zaudio::Endpoint& endpoint, UsbAudioHardwareInfo& info);
