#pragma once
// A session-bus connection made on a thread of its own. Opening a connection, taking a name and
// adding match rules each wait on the bus daemon, which no UI thread may do: the thread does it,
// then the owner takes the connection over (and from then on serves it itself, on its own thread).

#include <functional>
#include <memory>
#include <string>

namespace sdbus {
class IConnection;
}

namespace zdbus {

class BackgroundConnection {
 public:
  // Runs on the thread once the connection is open and holds its name: match rules and the like
  // (their callbacks run only where the owner later serves the connection). May throw
  // sdbus::Error: the connection then counts as failed.
  using Setup = std::function<void(sdbus::IConnection& connection)>;

  BackgroundConnection() = default;
  // Abandons what is still being made: never waits on the bus.
  ~BackgroundConnection();
  BackgroundConnection(const BackgroundConnection&) = delete;
  BackgroundConnection& operator=(const BackgroundConnection&) = delete;

  // Starts making the connection to the session bus (its address read here), with the well-known
  // name (empty: none); ready runs on the thread when it is made or failed. A connection started
  // before is abandoned.
  void Start(std::string name, Setup setup, std::function<void()> ready);
  // The connection once made: the caller's from now on (null while being made, after a failure,
  // or when taken before). Done() tells a failure from a connection still being made.
  std::unique_ptr<sdbus::IConnection> Take();
  bool Done() const;
  // Abandons the connection being made (its thread ends by itself and closes it).
  void Abandon();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The session bus's address, from DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; empty
// without either.
std::string SessionBusAddress();

}  // namespace zdbus
