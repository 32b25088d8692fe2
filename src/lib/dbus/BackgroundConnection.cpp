/*
 * Makes a bus connection on a detached thread and hands it over through a block of state that
 * owner and thread both hold. Start launches the thread, which publishes its result under the
 * mutex; Take moves the connection out, and Abandon cuts the owner loose without waiting for the
 * bus.
 */
#include "lib/dbus/BackgroundConnection.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace zdbus {

struct BackgroundConnection::Shared {
  std::mutex mutex;  // guards everything below
  bool abandoned = false;
  bool done = false;
  std::unique_ptr<sdbus::IConnection> connection;
  std::function<void()> ready;
};

std::string SessionBusAddress() {
  // A variable that is set but empty counts as missing.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string("unix:path=") + runtime + "/bus";
  return {};
}

BackgroundConnection::~BackgroundConnection() { Abandon(); }

void BackgroundConnection::Start(std::string name, Setup setup, std::function<void()> ready) {
  Abandon();
  auto shared = std::make_shared<Shared>();
  shared->ready = std::move(ready);
  shared_ = shared;
  // The thread holds its share: nobody waits for it, and what it made goes with it when it was
  // abandoned meanwhile.
  std::thread([shared, address = SessionBusAddress(), name = std::move(name),
               setup = std::move(setup)] {
    std::unique_ptr<sdbus::IConnection> connection;
    try {
      if (!address.empty()) {
        connection = sdbus::createSessionBusConnectionWithAddress(address);
        if (!name.empty()) connection->requestName(name);
        if (setup) setup(*connection);
      }
    } catch (const sdbus::Error&) {
      // Failure is published as done with a null connection, the same as an empty address.
      connection.reset();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->done = true;
    if (shared->abandoned) return;  // the connection closes as the thread ends
    shared->connection = std::move(connection);
    // Runs with the mutex held, so once Abandon returns it can no longer start. For the same
    // reason ready must not call Take, Done or Abandon, which lock this mutex.
    if (shared->ready) shared->ready();
  }).detach();
}

std::unique_ptr<sdbus::IConnection> BackgroundConnection::Take() {
  if (!shared_) return nullptr;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return std::move(shared_->connection);
}

bool BackgroundConnection::Done() const {
  if (!shared_) return false;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->done;
}

void BackgroundConnection::Abandon() {
  if (!shared_) return;
  // Declared outside the locked block so that the connection closes after the mutex is released.
  std::unique_ptr<sdbus::IConnection> dropped;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->abandoned = true;
    shared_->ready = nullptr;
    dropped = std::move(shared_->connection);
  }
  shared_.reset();
}

}  // namespace zdbus
