#pragma once
// What the list panes read of the application's browsing state: the library pane's view mode,
// the slow duration-probe flag of the browse sort, and the minimum width of the library list.
// The application's controller implements it; tests give a fake. UI thread.

#include <cstdint>

class ListPaneBrowsing {
 public:
  virtual ~ListPaneBrowsing() = default;
  // The left (main) library pane's LibraryViewMode.
  virtual int32_t LeftPaneViewMode() const = 0;
  // The browse sort is probing durations slowly: the track bar shows its indicator.
  virtual bool SlowDurationProbe() const = 0;
  // The library list's minimum width in pixels, at least 1.
  virtual int32_t LibraryPaneHeaderHeight() const = 0;
};
