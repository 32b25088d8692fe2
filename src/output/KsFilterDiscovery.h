#pragma once
// Finding the native DSD filter and render pin behind a render endpoint: path tests and scoring,
// the filter pick over the topology, audio and render interface lists, pin enumeration, data-range
// inspection and the pin state setter. Every step logs one "KS ..." line to dop-diag.log.
// Path tests compare copies upper-cased in the ASCII letters only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/DSDNativeOutputImpl.h"
#include "output/UsbAudioHardware.h"
#include "platform/audio/NativeDsdDevice.h"

std::u16string ExtractVidPid(const UsbAudioHardwareInfo& hw);
bool PathMatchesInstanceId(const std::u16string& path, const UsbAudioHardwareInfo& hw);
bool PathMatchesDevice(const std::u16string& path, const UsbAudioHardwareInfo& hw);
bool IsWavePath(const std::u16string& path);
bool IsTopologyOnlyPath(const std::u16string& path);
int32_t ScoreKsPath(const std::u16string& path, const UsbAudioHardwareInfo& hw, bool preferDsd);
// Candidate order of PickFilterPath: score (prefer DSD) descending, then ascending code units;
// duplicates removed.
void SortKsPaths(std::vector<std::u16string>& paths, const UsbAudioHardwareInfo& hw);

std::vector<zaudio::KsInterfaceEntry> EnumerateInterfaces(zaudio::KsInterfaceClass cls);
std::vector<std::u16string> EnumerateKsAudioPaths();
bool HasPrivateDriverInterface(const UsbAudioHardwareInfo& hw);
void LogPrivateInterfaces(const UsbAudioHardwareInfo& hw);

// Opens a filter; on failure sets the state's error text, code and access-denied flag.
std::unique_ptr<zaudio::NativeDsdFilter> OpenKsFilter(DSDNativeOutput::Impl& state,
                                                      const std::u16string& path);

// The pin's PIN_DATARANGES reply in its read buffer; false when the request fails.
bool ReadPinDataRanges(zaudio::NativeDsdFilter& filter, uint32_t pin, std::vector<uint8_t>& buffer,
                       size_t& returned, uint32_t& error);
bool PinHasDsdRange(DSDNativeOutput::Impl& state, uint32_t pin);
uint32_t PinMaxSampleRate(DSDNativeOutput::Impl& state, uint32_t pin);
bool FindRenderSinkPin(DSDNativeOutput::Impl& state, uint32_t& pin);
bool DumpKsPins(DSDNativeOutput::Impl& state, const std::string& label, bool& hasSink, bool& hasDsd,
                uint32_t& pin);
bool PickFilterPath(DSDNativeOutput::Impl& state, const UsbAudioHardwareInfo& hw);
bool SetPinState(zaudio::NativeDsdPin* pin, zaudio::KsPinState state);

// "Win32 %lu".
std::string Win32Text(uint32_t error);
