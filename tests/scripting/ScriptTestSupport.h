#pragma once
// Fixtures of the UI script host tests: an application with a settable player, window, skin and
// library, and a clock that moves a fixed step at every reading.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Clock.h"
#include "scripting/LuaUiScriptHost.h"
#include "scripting/UiScriptApp.h"
#include "skin/SkinPackage.h"

namespace scripttest {

// Moves stepNs at every NowNs while stepping is on; otherwise stands still until Advance.
class StepClock final : public zsys::Clock {
 public:
  int64_t NowNs() const override {
    const int64_t now = now_;
    if (stepping) now_ += stepNs;
    return now;
  }
  void SleepForNs(int64_t ns) override { now_ += ns; }
  bool WaitUntilNs(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t deadlineNs,
                   const std::function<bool()>& pred) override {
    if (now_ < deadlineNs) now_ = deadlineNs;
    return pred();
  }
  void AdvanceMs(int64_t ms) { now_ += ms * 1'000'000; }
  int64_t Ms() const { return now_ / 1'000'000; }

  bool stepping = false;
  int64_t stepNs = 1'000'000;

 private:
  mutable int64_t now_ = 1'000'000'000;
};

class FakeApp final : public UiScriptApp {
 public:
  bool HasPlayer() const override { return hasPlayer; }
  bool IsTrackOpen() const override { return trackOpen; }
  double Position() const override {
    if (onPosition) onPosition();  // time a test lets pass inside the call
    return position;
  }
  double Duration() const override { return duration; }
  bool Seek(double seconds) override {
    seeks.push_back(seconds);
    position = seconds;
    return true;
  }
  float Volume() const override { return volume; }
  void SetVolume(float v) override { volume = v; }
  std::u16string PlayerPath() const override { return playerPath; }
  std::u16string QueueCurrentPath() const override { return queuePath; }
  TrackInfo CurrentTrackInfo() const override { return info; }
  std::u16string NowPlayingTitleText() const override { return title; }
  bool ClientSize(int& w, int& h, int& d) const override {
    if (!window) return false;
    w = clientW;
    h = clientH;
    d = dpi;
    return true;
  }
  SkinPackage* Skin() override { return skin; }
  bool ReadTagsForEditor(const std::u16string& path, TrackTags& out) override {
    const auto it = libraryTags.find(path);
    if (it == libraryTags.end()) return false;
    out = it->second;
    return true;
  }
  void ReleaseTrackForTagWrite(const std::u16string&) override { ++released; }
  void OnTrackTagsWritten(const std::u16string&, bool, bool fileWritten) override {
    ++written;
    lastWriteToFile = fileWritten;
  }
  bool StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) override {
    libraryTags[path] = tags;
    return true;
  }

  bool hasPlayer = false;
  bool trackOpen = false;
  double position = 0;
  std::function<void()> onPosition;
  double duration = 0;
  float volume = 1;
  std::vector<double> seeks;
  std::u16string playerPath;
  std::u16string queuePath;
  TrackInfo info;
  std::u16string title;
  bool window = false;
  int clientW = 0, clientH = 0, dpi = 96;
  SkinPackage* skin = nullptr;
  std::map<std::u16string, TrackTags> libraryTags;
  int released = 0;
  int written = 0;
  bool lastWriteToFile = false;
};

// A script whose on_frame runs body (w, h and dt in scope).
inline std::string FrameScript(const std::string& body) {
  return "function on_frame(dt, w, h)\n" + body + "\nend\n";
}

}  // namespace scripttest

namespace scripttest {

// Lua that evaluates expr in protected mode and leaves "ok:" or "err:" followed by its results
// (tostring, comma-separated) in the global R.
inline std::string Summarise(const std::string& expr) {
  // The expression is not a tail call, so that errors carry no position, as in a script.
  return "do local r = table.pack(pcall(function() local v = table.pack(" + expr +
         ") return table.unpack(v, 1, v.n) end)) local parts = {} for i = 2, r.n do parts[#parts + "
         "1] = tostring(r[i]) end "
         "R = (r[1] and 'ok:' or 'err:') .. table.concat(parts, ',') end\n";
}

// Runs expr inside one frame (or at the chunk's top level) of a fresh script and returns its
// summary; prelude runs first in the same place. Unless the test installed a clock of its own, the
// script runs on one that stands still, so its time budget never runs out on a busy machine.
inline std::string Evaluate(LuaUiScriptHost& host, const std::string& expr, bool atTop = false,
                            const std::string& prelude = "") {
  StepClock still;
  std::optional<zsys::ScopedClock> scoped;
  if (dynamic_cast<zsys::SteadyClock*>(&zsys::Clock::Instance())) scoped.emplace(still);
  std::string script;
  if (atTop) {
    script = prelude + "\n" + Summarise(expr) + "function on_frame() error(R, 0) end\n";
  } else {
    script =
        "function on_frame(dt, w, h)\n" + prelude + "\n" + Summarise(expr) + "error(R, 0)\nend\n";
  }
  if (!host.LoadFromText("=eval", script)) return "load:" + host.LastError();
  host.Tick(300, 200, true);
  return host.LastError();
}

// "ok:..." matches a summary that starts with it; "err:message" one that failed with a message
// containing it (the interpreter puts the script position in front).
inline bool SummaryMatches(const std::string& got, const std::string& expected) {
  if (expected.rfind("err:", 0) == 0)
    return got.rfind("err:", 0) == 0 && got.find(expected.substr(4)) != std::string::npos;
  return got.rfind(expected, 0) == 0;
}

}  // namespace scripttest
