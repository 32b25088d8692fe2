#pragma once
// Another program on the X server of DISPLAY, for tests of the CLIPBOARD selection: its own
// connection and window, asking an owner for the selection or holding it and answering (or, when
// silent, only noting) requests. The X headers stay inside the .cpp.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ztest {

class X11SelectionPeer {
 public:
  enum class Target { Utf8String, String };

  X11SelectionPeer();
  ~X11SelectionPeer();
  X11SelectionPeer(const X11SelectionPeer&) = delete;
  X11SelectionPeer& operator=(const X11SelectionPeer&) = delete;

  // False when the display could not be opened.
  bool Ok() const;
  // Asks the owner of CLIPBOARD for it in the target.
  void Ask(Target target);
  // True once the answer arrived, with its bytes (empty for a refusal).
  bool TakeAnswer(std::string* bytes);
  // Takes CLIPBOARD with UTF-8 text; Serve answers in UTF8_STRING, or only notes when silent.
  void Own(std::string utf8, bool silent);
  // Serves requests until stop; onRequest runs for each request seen (on the calling thread).
  void Serve(const std::atomic<bool>& stop, const std::function<void()>& onRequest);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztest
