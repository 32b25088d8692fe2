#pragma once
// What the X server reports as drawn into chosen windows, through the DAMAGE extension (one report
// per drawn rectangle) on a connection of its own to DISPLAY. A test watches windows, lets the
// program draw one frame, then collects: per window the reports, the frames (the collects that
// found reports for it) and the pixels. Xvfb has the extension.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ztest {

class XDamageListener {
 public:
  struct Window {
    int64_t reports = 0;
    int64_t frames = 0;
    int64_t pixels = 0;
    int64_t largestFrame = 0;  // pixels of the largest frame
  };

  XDamageListener();
  ~XDamageListener();
  XDamageListener(const XDamageListener&) = delete;
  XDamageListener& operator=(const XDamageListener&) = delete;

  // False with the reason when DISPLAY cannot be opened or lacks the extension.
  bool Ok(std::string* why) const;
  // Starts listening to the window (an X window id).
  bool Watch(uint64_t xid);
  // A round trip, then every report the server sent so far is counted; the reports of one window
  // in one collect make one frame.
  void Collect();
  // Forgets the counts (the watches stay).
  void Reset();
  Window Of(uint64_t xid) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztest
