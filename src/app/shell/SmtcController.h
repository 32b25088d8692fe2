#pragma once
// The media overlay controller: publishes the player on the session bus as an MPRIS 2 media player
// (org.mpris.MediaPlayer2.zelvo at /org/mpris/MediaPlayer2), so desktop media keys, panel applets
// and playerctl see the now-playing texts, status and timeline and can send transport commands.
//
// Everything but making the connection runs on the UI thread: the connection and its name are
// made on a thread of its own (each waits on the bus daemon) and taken over by the UI loop
// (AttachFd, FinishAttach); from then on its descriptor (PollFd) joins the UI loop's poll and
// ProcessPending answers the waiting calls, so the callbacks are called on the UI thread too. No
// call of the UI thread waits on the bus. A client may only press the five transport commands, seek
// within the track, set the volume and raise the window; nothing else on the bus reaches the
// application (no OpenUri).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/MessageTarget.h"

// What the overlay updates push into; SmtcController is the real one, tests use a fake.
class SmtcSink {
 public:
  virtual ~SmtcSink() = default;
  virtual bool IsAttached() const = 0;
  virtual void SetDisplay(const std::u16string& title, const std::u16string& artist,
                          const std::u16string& album, const std::vector<uint8_t>& thumbnail,
                          bool updateThumbnail) = 0;
  virtual void ClearDisplay() = 0;
  // The player's state: 0 stopped, 1 playing, 2 paused.
  virtual void SetPlaybackStatus(int playerState) = 0;
  virtual void SetTimeline(double positionSeconds, double durationSeconds) = 0;
  // The player's volume, 0..1.
  virtual void SetVolume(double volume) = 0;
};

class SmtcController final : public SmtcSink {
 public:
  enum class Command : int { Play = 0, Pause = 1, Stop = 2, Next = 3, Previous = 4 };

  struct Options {
    // The bus name taken while attached.
    std::string busName = "org.mpris.MediaPlayer2.zelvo";
    // The .desktop id (file name without ".desktop") shown as DesktopEntry.
    std::string desktopEntry = "zelvo";
    // Folder of the thumbnail copy; empty: a private folder (0700) under $XDG_RUNTIME_DIR.
    std::string thumbnailFolder;
  };

  SmtcController();
  explicit SmtcController(Options options);
  ~SmtcController() override;
  SmtcController(const SmtcController&) = delete;
  SmtcController& operator=(const SmtcController&) = delete;

  // Starts attaching for the window: the connection and its name are made off the UI thread; when
  // AttachFd turns readable the loop calls FinishAttach, which registers the player object. True
  // while attaching or attached; an expired window detaches and returns false; the same window
  // again changes nothing.
  bool Attach(const MessageTargetRef& window);
  // Readable once the connection was made (or could not be) and waits for FinishAttach; -1 when
  // nothing is being attached.
  int AttachFd() const;
  // Takes the made connection over and registers the player object: true once attached (also
  // when attached before). False while the connection is still being made (Attaching) or when it
  // could not be made (no session bus, the name taken).
  bool FinishAttach();
  bool Attaching() const;
  // Unregisters the object and closes the connection, which gives the name back, before
  // returning, so a bus call after it gets an error; an attach still being made is abandoned.
  // Safe when detached. Waits on nothing.
  void Detach();
  bool IsAttached() const override;

  // Callbacks survive detaching; they are called on the UI thread (from ProcessPending).
  void SetCommandHandler(std::function<void(Command)> handler);
  void SetSeekHandler(std::function<void(double)> handler);
  // Called for the bus's Raise request (show and focus the main window).
  void SetRaiseHandler(std::function<void()> handler);
  // Called when a client sets the volume, with the value clamped to 0..1.
  void SetVolumeHandler(std::function<void(double)> handler);

  void SetDisplay(const std::u16string& title, const std::u16string& artist,
                  const std::u16string& album, const std::vector<uint8_t>& thumbnail,
                  bool updateThumbnail) override;
  void ClearDisplay() override;
  void SetPlaybackStatus(int playerState) override;
  void SetTimeline(double positionSeconds, double durationSeconds) override;
  void SetVolume(double volume) override;

  // The UI loop's share: poll PollFd (-1 while detached; it changes with Attach) for PollEvents,
  // at most PollTimeoutMs (-1: no limit), then call ProcessPending.
  int PollFd() const;
  short PollEvents() const;
  int PollTimeoutMs() const;
  // Answers every call and signal waiting on the connection. Never throws.
  void ProcessPending();

  // The object path of the track shown ("/org/mpris/MediaPlayer2/TrackList/NoTrack" when none).
  std::string CurrentTrackId() const;
  // The file the thumbnail was copied to; empty when there is none.
  std::string ThumbnailPath() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
