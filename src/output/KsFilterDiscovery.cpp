/*
 * Matches kernel-streaming interface paths to a USB audio device by substring tests, ranks them,
 * and settles on one filter path for output. PickFilterPath drives the rest: it merges the
 * interface lists, has SortKsPaths order them, opens candidates one at a time into state.filter,
 * and lets DumpKsPins or FindRenderSinkPin inspect the open filter before closing it. The pin
 * helpers that take the state therefore depend on state.filter being set, and report failure or
 * zero when it is not. The pick is handed on as state.filterPath with no filter left open, so a
 * later step has to open that path again. Failures travel through state.lastError, accessDenied
 * and lastErrorCode.
 */
#include "output/KsFilterDiscovery.h"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "output/KsDataRange.h"

namespace {

constexpr size_t kWholeHardwareIdMin = 16;  // a hardware id longer than this is matched whole
// The scores add up in ScoreKsPath. An exact instance with a wave path gives 140 + 30 = 170, or
// 250 when the path also names DSD. A device match on a topology-only path gives 100 - 80 = 20,
// which ranks below an unmatched wave path at 30, while an exact instance on such a path keeps 60.
constexpr int32_t kScoreDeviceAndInstance = 140;
constexpr int32_t kScoreDevice = 100;
constexpr int32_t kScoreWave = 30;
constexpr int32_t kScoreTopologyOnly = -80;
constexpr int32_t kScoreDsd = 80;
constexpr char kPrivateClassName[] = "thesycon-private";

std::u16string Upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

bool Contains(const std::u16string& s, std::u16string_view part) {
  return s.find(part) != std::u16string::npos;
}

// Accepts upper-case digits only, so the text has to go through Upper first, as ExtractVidPid
// does.
bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

// Text after the last '\' or '/', or the whole path when nothing follows one.
std::u16string PathRef(const std::u16string& path) {
  const size_t at = path.find_last_of(u"\\/");
  if (at == std::u16string::npos || at + 1 >= path.size()) return path;
  return path.substr(at + 1);
}

bool EntryBelongsToDevice(const zaudio::KsInterfaceEntry& e, const UsbAudioHardwareInfo& hw,
                          const std::u16string& vidPid) {
  // The path is tried first, then the entry's instance id for interfaces whose path does not name
  // the device. The empty check matters because an empty string is found in any text, which would
  // make every entry a match. The caller passes vidPid in so that a loop over entries extracts it
  // once.
  return PathMatchesDevice(e.path, hw) ||
         (!vidPid.empty() && Contains(Upper(e.instanceId), vidPid));
}

const char* StateName(zaudio::KsPinState s) {
  switch (s) {
    case zaudio::KsPinState::kStop:
      return "STOP";
    case zaudio::KsPinState::kAcquire:
      return "ACQUIRE";
    case zaudio::KsPinState::kPause:
      return "PAUSE";
    case zaudio::KsPinState::kRun:
      return "RUN";
  }
  // Reached only for a value outside the listed states, so the log line still gets a valid string.
  return "?";
}

bool IsRenderSink(int32_t flow, int32_t comm) {
  // Data must flow into the pin, and the pin must accept requests from a client, either as a pure
  // sink or as one that can be both sink and source.
  return flow == zaudio::kKsDataFlowIn &&
         (comm == zaudio::kKsCommSink || comm == zaudio::kKsCommBoth);
}

}  // namespace

std::string Win32Text(uint32_t error) { return fmt::format("Win32 {}", error); }

std::u16string ExtractVidPid(const UsbAudioHardwareInfo& hw) {
  // Cuts the vendor and product pair out of the hardware id. For "USB\VID_1234&PID_ABCD&REV_01",
  // vid is 4 and pid is 13; the scan starts at 17, stops at the '&' at 21, and the result is
  // "VID_1234&PID_ABCD". A missing part, or PID before VID, gives an empty string, which callers
  // must test before searching for it.
  const std::u16string id = Upper(hw.hardwareId);
  const size_t vid = id.find(u"VID_");
  const size_t pid = id.find(u"PID_");
  if (vid == std::u16string::npos || pid == std::u16string::npos || pid < vid) return {};
  size_t end = pid + 4;
  while (end < id.size() && IsHex(id[end])) ++end;
  return id.substr(vid, end - vid);
}

bool PathMatchesInstanceId(const std::u16string& path, const UsbAudioHardwareInfo& hw) {
  // An empty id would be found in any path and so match every device.
  if (hw.instanceId.empty()) return false;
  std::u16string inst = Upper(hw.instanceId);
  // Instance ids separate their parts with '\' while interface paths use '#', so
  // "USB\VID_1234&PID_ABCD\5&1" has to become "USB#VID_1234&PID_ABCD#5&1" before the search can
  // succeed.
  std::replace(inst.begin(), inst.end(), u'\\', u'#');
  return Contains(Upper(path), inst);
}

bool PathMatchesDevice(const std::u16string& path, const UsbAudioHardwareInfo& hw) {
  const std::u16string p = Upper(path);
  const std::u16string id = Upper(hw.hardwareId);
  // The whole id is the first of three tests, followed by the VID/PID pair and then the instance
  // id. It is compared without the '\' to '#' change made for instance ids, so an id with a
  // backslash relies on the later tests to match a '#' path. Short ids are left out here because
  // they could occur in unrelated paths.
  if (id.size() > kWholeHardwareIdMin && Contains(p, id)) return true;
  const std::u16string vidPid = ExtractVidPid(hw);
  if (!vidPid.empty() && vidPid.size() <= p.size() && Contains(p, vidPid)) return true;
  return PathMatchesInstanceId(path, hw);
}

bool IsWavePath(const std::u16string& path) { return Contains(Upper(path), u"WAVE"); }

bool IsTopologyOnlyPath(const std::u16string& path) {
  const std::u16string p = Upper(path);
  // A path that names both TOPO and WAVE counts as a wave path, so it escapes the topology penalty
  // and gets the wave bonus instead.
  return Contains(p, u"TOPO") && !Contains(p, u"WAVE");
}

int32_t ScoreKsPath(const std::u16string& path, const UsbAudioHardwareInfo& hw, bool preferDsd) {
  const bool device = PathMatchesDevice(path, hw);
  const bool instance = PathMatchesInstanceId(path, hw);
  // An instance match implies a device match, because PathMatchesDevice ends with the same
  // instance test. The base is therefore 140 for the exact instance, 100 for the same device model
  // and 0 for anything else.
  int32_t score = device && instance ? kScoreDeviceAndInstance : device ? kScoreDevice : 0;
  if (IsWavePath(path)) score += kScoreWave;
  if (IsTopologyOnlyPath(path)) score += kScoreTopologyOnly;
  if (preferDsd && Contains(Upper(path), u"DSD")) score += kScoreDsd;
  return score;
}

void SortKsPaths(std::vector<std::u16string>& paths, const UsbAudioHardwareInfo& hw) {
  std::vector<std::pair<int32_t, std::u16string>> scored;
  scored.reserve(paths.size());
  // The score is computed while the string is still intact: std::move is just a cast, and the text
  // moves when the pair is built, after both arguments have been evaluated.
  for (auto& p : paths) scored.emplace_back(ScoreKsPath(p, hw, true), std::move(p));
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    // Equal paths get equal scores and equal text, so this order puts duplicates next to each
    // other. The rebuild below relies on that when it compares with the last kept path only.
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  paths.clear();
  for (auto& s : scored)
    if (paths.empty() || paths.back() != s.second) paths.push_back(std::move(s.second));
}

std::vector<zaudio::KsInterfaceEntry> EnumerateInterfaces(zaudio::KsInterfaceClass cls) {
  return zaudio::NativeDsdSystem::Instance().EnumerateInterfaces(cls);
}

std::vector<std::u16string> EnumerateKsAudioPaths() {
  std::vector<std::u16string> out;
  for (auto& e : EnumerateInterfaces(zaudio::KsInterfaceClass::kAudio))
    out.push_back(std::move(e.path));
  return out;
}

bool HasPrivateDriverInterface(const UsbAudioHardwareInfo& hw) {
  const std::u16string vidPid = ExtractVidPid(hw);
  // Stops at the first entry of the device and opens nothing, unlike LogPrivateInterfaces, which
  // tries to open each match.
  for (const auto& e : EnumerateInterfaces(zaudio::KsInterfaceClass::kVendorPrivate))
    if (EntryBelongsToDevice(e, hw, vidPid)) return true;
  return false;
}

void LogPrivateInterfaces(const UsbAudioHardwareInfo& hw) {
  DopDiagLog& log = DopDiagLog::Instance();
  const std::u16string vidPid = ExtractVidPid(hw);
  const auto entries = EnumerateInterfaces(zaudio::KsInterfaceClass::kVendorPrivate);
  log.Printf("KS iface %s count=%zu", kPrivateClassName, entries.size());
  size_t hits = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const bool mine = EntryBelongsToDevice(e, hw, vidPid);
    log.Printf("KS iface %s[%zu] vid=%d ref=%s inst=%s path=%s", kPrivateClassName, i, mine ? 1 : 0,
               U8(PathRef(e.path)).c_str(), U8(e.instanceId).c_str(), U8(e.path).c_str());
    if (!mine) continue;
    ++hits;
    uint32_t error = 0;
    // The open is a probe for the log. Its result goes into no state, and the handle is released
    // at the end of this pass, so the interface is not held while the pick goes on.
    auto filter = zaudio::NativeDsdSystem::Instance().OpenFilter(e.path, error);
    log.Printf("KS iface %s CreateFile ok=%d gle=%lu handle=%p", kPrivateClassName, filter ? 1 : 0,
               static_cast<unsigned long>(error), static_cast<void*>(filter.get()));
  }
  log.Printf("KS iface %s vidHits=%zu", kPrivateClassName, hits);
}

std::unique_ptr<zaudio::NativeDsdFilter> OpenKsFilter(DSDNativeOutput::Impl& state,
                                                      const std::u16string& path) {
  uint32_t error = 0;
  auto filter = zaudio::NativeDsdSystem::Instance().OpenFilter(path, error);
  // Success leaves the error fields as they were, including a flag set by an earlier failure. A
  // caller that reads accessDenied after the call has to clear it beforehand, as PickFilterPath
  // does. Denied and busy filters also set lastErrorCode to 2; other failures leave the code
  // alone.
  if (filter) return filter;
  DopDiagLog::Instance().Printf("KS CreateFile fail gle=%lu path=%s",
                                static_cast<unsigned long>(error), U8(path).c_str());
  if (error == zaudio::kKsErrAccessDenied) {
    state.lastError = MakeFailure("error.output.ks_access_denied", {Win32Text(error)});
    state.accessDenied = true;
    state.lastErrorCode = 2;
  } else if (error == zaudio::kKsErrSharingViolation) {
    state.lastError = MakeFailure("error.output.ks_busy", {Win32Text(error)});
    state.lastErrorCode = 2;
  } else {
    state.lastError = MakeFailure("error.output.ks_open_failed", {Win32Text(error)});
  }
  return nullptr;
}

bool ReadPinDataRanges(zaudio::NativeDsdFilter& filter, uint32_t pin, std::vector<uint8_t>& buffer,
                       size_t& returned, uint32_t& error) {
  std::vector<uint8_t> reply;
  if (!filter.PinDataRanges(pin, reply, error)) return false;
  // Keeps the length of the real reply apart from the padded buffer, so the walk ends where the
  // device's data ends. A 152-byte reply sits in a 168-byte buffer with returned at 152. When the
  // request fails, buffer and returned stay unchanged.
  returned = reply.size();
  buffer = KsDataRangeBuffer(reply);
  return true;
}

bool PinHasDsdRange(DSDNativeOutput::Impl& state, uint32_t pin) {
  DopDiagLog& log = DopDiagLog::Instance();
  if (!state.filter) return false;
  std::vector<uint8_t> buffer;
  size_t returned = 0;
  uint32_t error = 0;
  if (!ReadPinDataRanges(*state.filter, pin, buffer, returned, error)) {
    log.Printf("KS DATARANGES get fail pin=%lu gle=%lu need=%lu", static_cast<unsigned long>(pin),
               static_cast<unsigned long>(error), 0ul);
    return false;
  }
  const KsDataRangeWalk walk = WalkKsDataRanges(buffer.data(), buffer.size(), returned);
  log.Printf("KS DATARANGES pin=%lu got=%lu count=%lu bytes=%lu", static_cast<unsigned long>(pin),
             static_cast<unsigned long>(returned), static_cast<unsigned long>(walk.count),
             static_cast<unsigned long>(buffer.size()));
  bool any = false;
  for (size_t i = 0; i < walk.ranges.size(); ++i) {
    const KsDataRange& r = walk.ranges[i];
    const bool dsd = IsDsdCapableRange(r);
    // The loop goes on after a DSD range is found so that the log shows all ranges of the pin.
    any = any || dsd;
    std::string audio;
    if (r.hasAudio)
      audio = fmt::format(" bits={}-{} maxCh={} hz={}-{}", r.minBits, r.maxBits, r.maxChannels,
                          r.minFrequency, r.maxFrequency);
    log.Printf("KS DATARANGES[%lu] size=%lu major=%s sub=%s spec=%s dsd=%d%s",
               static_cast<unsigned long>(i), static_cast<unsigned long>(r.formatSize),
               KsGuidName(r.majorFormat).c_str(), KsGuidName(r.subFormat).c_str(),
               KsGuidName(r.specifier).c_str(), dsd ? 1 : 0, audio.c_str());
  }
  if (walk.truncated)
    log.Printf("KS DATARANGES[%lu] truncated FormatSize=%lu",
               static_cast<unsigned long>(walk.truncatedIndex),
               static_cast<unsigned long>(walk.truncatedSize));
  log.Printf("KS DATARANGES pin=%lu hasDsd=%d", static_cast<unsigned long>(pin), any ? 1 : 0);
  return any;
}

uint32_t PinMaxSampleRate(DSDNativeOutput::Impl& state, uint32_t pin) {
  // A result of 0 stands for no open filter, a failed request, or no range with audio fields;
  // callers cannot tell these apart.
  if (!state.filter) return 0;
  std::vector<uint8_t> buffer;
  size_t returned = 0;
  uint32_t error = 0;
  if (!ReadPinDataRanges(*state.filter, pin, buffer, returned, error)) return 0;
  uint32_t best = 0;
  // Looping over a member of the returned object keeps that whole temporary alive until the loop
  // ends, so the references into ranges stay valid.
  for (const KsDataRange& r : WalkKsDataRanges(buffer.data(), buffer.size(), returned).ranges)
    if (r.hasAudio) best = std::max(best, r.maxFrequency);
  return best;
}

bool FindRenderSinkPin(DSDNativeOutput::Impl& state, uint32_t& pin) {
  DopDiagLog& log = DopDiagLog::Instance();
  uint32_t count = 0, error = 0;
  // Without a filter the count request is skipped, so error is still 0 and the message reads
  // "Win32 0".
  if (!state.filter || !state.filter->PinCount(count, error)) {
    state.lastError = MakeFailure("error.output.ks_pin_count_failed", {Win32Text(error)});
    log.Printf("KS PIN_CTYPES fail gle=%lu", static_cast<unsigned long>(error));
    return false;
  }
  log.Printf("KS PIN_CTYPES count=%lu", static_cast<unsigned long>(count));
  for (uint32_t i = 0; i < count; ++i) {
    int32_t flow = 0, comm = -1;
    if (!state.filter->PinDataFlow(i, flow, error)) {
      log.Printf("KS pin %lu DATAFLOW get fail gle=%lu", static_cast<unsigned long>(i),
                 static_cast<unsigned long>(error));
      continue;
    }
    // A failed read may leave any value behind, so -1 marks the communication type as unknown.
    if (!state.filter->PinCommunication(i, comm, error)) comm = -1;
    const bool commOk = comm == zaudio::kKsCommSink || comm == zaudio::kKsCommBoth;
    const bool sink = IsRenderSink(flow, comm);
    log.Printf("KS pin %lu flow=%d comm=%d commOk=%d", static_cast<unsigned long>(i), flow, comm,
               commOk ? 1 : 0);
    if (sink) {
      log.Printf("KS render sink pin=%lu", static_cast<unsigned long>(i));
      // The first sink in pin order wins, whether or not it has a DSD range. The pin argument is
      // written only here, so it keeps its old value on failure.
      pin = i;
      return true;
    }
  }
  state.lastError = MakeFailure("error.output.ks_no_sink_pin");
  log.Printf("KS no render sink pin");
  return false;
}

bool DumpKsPins(DSDNativeOutput::Impl& state, const std::string& label, bool& hasSink, bool& hasDsd,
                uint32_t& pin) {
  DopDiagLog& log = DopDiagLog::Instance();
  // The outputs are cleared before the first exit. False means only that the pin count could not
  // be read; a filter without a sink still returns true, with hasSink false.
  hasSink = false;
  hasDsd = false;
  pin = 0;
  uint32_t count = 0, error = 0;
  if (!state.filter || !state.filter->PinCount(count, error)) {
    log.Printf("KS dump %s PIN_CTYPES fail gle=%lu", label.c_str(),
               static_cast<unsigned long>(error));
    return false;
  }
  log.Printf("KS dump %s PIN_CTYPES count=%lu", label.c_str(), static_cast<unsigned long>(count));
  for (uint32_t i = 0; i < count; ++i) {
    int32_t flow = -1, comm = -1;
    const bool flowOk = state.filter->PinDataFlow(i, flow, error);
    if (!flowOk) flow = -1;
    const bool commOk = state.filter->PinCommunication(i, comm, error);
    if (!commOk) comm = -1;
    const bool sink = flowOk && commOk && IsRenderSink(flow, comm);
    log.Printf("KS dump %s pin=%lu flowOk=%d flow=%d commOk=%d comm=%d sink=%d", label.c_str(),
               static_cast<unsigned long>(i), flowOk ? 1 : 0, flow, commOk ? 1 : 0, comm,
               sink ? 1 : 0);
    const bool dsd = PinHasDsdRange(state, i);
    // Covers all pins of the filter, sinks or not, whereas the pin number below is taken from
    // sinks alone.
    hasDsd = hasDsd || dsd;
    if (sink) {
      // The first sink is taken as a fallback and a sink with DSD replaces it. With sink 1 plain,
      // sink 3 DSD and sink 5 plain, pin goes 0, 1, 3 and stays 3. Of several DSD sinks the last
      // one is kept.
      if (!hasSink || dsd) pin = i;
      hasSink = true;
    }
  }
  return true;
}

bool SetPinState(zaudio::NativeDsdPin* pin, zaudio::KsPinState s) {
  uint32_t error = 0;
  const bool ok = pin && pin->SetState(s, error);
  // With no pin, SetState is not called, so an error code is filled in for the log. Callers learn
  // only that the change failed, not why.
  if (!pin) error = zaudio::kKsErrInvalidParameter;
  DopDiagLog::Instance().Printf("KS SetPinState %s ok=%d gle=%lu", StateName(s), ok ? 1 : 0,
                                static_cast<unsigned long>(error));
  return ok;
}

bool PickFilterPath(DSDNativeOutput::Impl& state, const UsbAudioHardwareInfo& hw) {
  DopDiagLog& log = DopDiagLog::Instance();
  zaudio::NativeDsdSystem& sys = zaudio::NativeDsdSystem::Instance();
  // The lists join in three steps: adapter paths from the endpoint's topology, then render
  // interfaces of this device, then all audio paths unfiltered. Duplicates between them vanish in
  // SortKsPaths, and foreign devices are dropped in the candidate loop.
  std::vector<std::u16string> candidates = sys.TopologyAdapterPaths(state.endpointId);
  const std::vector<std::u16string> ksAudio = EnumerateKsAudioPaths();
  const auto render = EnumerateInterfaces(zaudio::KsInterfaceClass::kRender);
  const std::u16string vidPid = ExtractVidPid(hw);

  log.Printf(
      "KS pick begin topo=%zu enum=%zu renderIfc=%zu hw=%s inst=%s vidPid=%s uac2=%d xmosVid=%d "
      "svc=%s native=%d",
      candidates.size(), ksAudio.size(), render.size(), U8(hw.hardwareId).c_str(),
      U8(hw.instanceId).c_str(), U8(vidPid).c_str(), hw.generic ? 1 : 0, hw.xmos ? 1 : 0,
      U8(hw.service).c_str(), state.dsdPassthrough ? 1 : 0);
  for (size_t i = 0; i < candidates.size(); ++i)
    log.Printf("KS pick topo[%zu] ref=%s path=%s", i, U8(PathRef(candidates[i])).c_str(),
               U8(candidates[i]).c_str());
  size_t vidHits = 0;
  for (size_t i = 0; i < ksAudio.size(); ++i) {
    if (!PathMatchesDevice(ksAudio[i], hw)) continue;
    ++vidHits;
    log.Printf("KS pick ks-vid[%zu] ref=%s path=%s", i, U8(PathRef(ksAudio[i])).c_str(),
               U8(ksAudio[i]).c_str());
  }
  log.Printf("KS pick KSCATEGORY_AUDIO vidHits=%zu / %zu", vidHits, ksAudio.size());
  for (size_t i = 0; i < render.size(); ++i) {
    if (!EntryBelongsToDevice(render[i], hw, vidPid)) continue;
    log.Printf("KS pick render-vid[%zu] ref=%s inst=%s path=%s", i,
               U8(PathRef(render[i].path)).c_str(), U8(render[i].instanceId).c_str(),
               U8(render[i].path).c_str());
    candidates.push_back(render[i].path);
  }
  LogPrivateInterfaces(hw);
  candidates.insert(candidates.end(), ksAudio.begin(), ksAudio.end());
  SortKsPaths(candidates, hw);

  // Probing candidates overwrites the error text and the denied flag. Both are put back after the
  // loop, so a filter that failed to open leaves no error behind when another one is picked.
  const std::string savedError = state.lastError;
  const bool savedDenied = state.accessDenied;
  std::string firstDenied;
  std::u16string nativePick, pcmPick;
  uint32_t nativePin = 0, pcmPin = 0;
  const bool hwIsUsb = Contains(hw.hardwareId, u"USB") || Contains(hw.hardwareId, u"usb");

  for (const std::u16string& path : candidates) {
    if (path.empty()) continue;
    const bool usbPath = Contains(path, u"USB#") || Contains(path, u"usb#");
    const bool matches = PathMatchesDevice(path, hw);
    // For a USB device with a hardware id, an unmatched path gets past this test and the next only
    // if it holds both "USB#" and "SWD#MMDEVAPI". For other hardware, unmatched paths without
    // "USB#" are still opened and logged, but the eligibility test further down keeps them from
    // being picked.
    if (!hw.hardwareId.empty() && !matches && usbPath && !Contains(path, u"SWD#MMDEVAPI"))
      continue;  // another USB device
    if (hwIsUsb && !matches && !usbPath) continue;
    state.accessDenied = false;
    state.filter = OpenKsFilter(state, path);
    if (!state.filter) {
      // Candidates come in score order, so the first denial belongs to the best-ranked filter that
      // refused access, and that is the one worth reporting.
      if (state.accessDenied && firstDenied.empty()) firstDenied = state.lastError;
      continue;
    }
    const std::u16string ref = PathRef(path);
    bool hasSink = false, hasDsd = false;
    uint32_t pin = 0;
    // FindRenderSinkPin is the second try when the dump could not read the pin count. hasDsd stays
    // false on that route, so such a filter can become the PCM pick but not the native one.
    if (!DumpKsPins(state, U8(ref), hasSink, hasDsd, pin)) hasSink = FindRenderSinkPin(state, pin);
    // Closed before the next candidate is opened and before the function returns; the path is what
    // gets remembered.
    state.filter.reset();
    if (!hasSink) {
      log.Printf("KS pick skip no sink topo=%d wave=%d dsd=%d ref=%s path=%s",
                 IsTopologyOnlyPath(path) ? 1 : 0, IsWavePath(path) ? 1 : 0, hasDsd ? 1 : 0,
                 U8(ref).c_str(), U8(path).c_str());
      continue;
    }
    const bool exactInst = PathMatchesInstanceId(path, hw);
    log.Printf("KS pick candidate sink pin=%lu dsd=%d exactInst=%d ref=%s path=%s",
               static_cast<unsigned long>(pin), hasDsd ? 1 : 0, exactInst ? 1 : 0, U8(ref).c_str(),
               U8(path).c_str());
    const bool eligible = exactInst || (!hw.hardwareId.empty() && matches);
    if (!eligible) continue;
    // The first eligible hit is the highest-scored one, so later ones do not replace it. The loop
    // still runs to the end, which gets the remaining filters into the log and lets a plain sink
    // be noted as fallback.
    if (hasDsd && nativePick.empty()) {
      nativePick = path;
      nativePin = pin;
    }
    if (pcmPick.empty()) {
      pcmPick = path;
      pcmPin = pin;
    }
  }
  state.lastError = savedError;
  state.accessDenied = savedDenied;

  // A filter with a DSD range wins even when a plain sink scored higher in the candidate order.
  if (!nativePick.empty()) {
    state.filterPath = nativePick;
    log.Printf("KS pick OK Native DSD pin=%lu path=%s", static_cast<unsigned long>(nativePin),
               U8(nativePick).c_str());
    return true;
  }
  if (!pcmPick.empty()) {
    state.filterPath = pcmPick;
    log.Printf("KS pick Native no DSD range; fall through PCM pin=%lu path=%s",
               static_cast<unsigned long>(pcmPin), U8(pcmPick).c_str());
    // Also a success: the caller sees the same result and the same field as for a native pick, and
    // the log alone records that no DSD range was found.
    return true;
  }
  log.Printf("KS pick fail denied=%d firstDenied=%s", firstDenied.empty() ? 0 : 1,
             FailureText(firstDenied).c_str());
  // A denial counts only when nothing could be picked. Otherwise an error that was already set
  // before the call is kept, and the general "no filter" text fills in when there was none.
  if (!firstDenied.empty()) {
    state.lastError = firstDenied;
    state.accessDenied = true;
    state.lastErrorCode = 2;
  } else if (state.lastError.empty()) {
    state.lastError = MakeFailure("error.output.ks_no_filter");
  }
  return false;
}
