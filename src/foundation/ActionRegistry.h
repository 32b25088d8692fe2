#pragma once
// The skin actions: a window fills an ActionContext when the user works a skin control and hands
// it to the application's registry, which runs the handler registered under the action name.
// Names compare byte for byte (case matters). UI thread only; no lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"

struct ActionContext {
  std::string roleId;  // the visual that raised the action; may be empty
  std::string action;  // the name looked up
  float value = 0;     // the control's position 0..1 where it has one (handlers clamp)
  int32_t band = -1;   // equalizer band: 0 the preamp, n >= 1 band n; -1 none
  int32_t row = -1;    // list row; -1 none
};

class ActionRegistry {
 public:
  using Handler = std::function<void(const ActionContext&)>;

  // Stores the handler under the name, destroying one stored before. An empty handler may be
  // stored; its name then dispatches nothing and reports false.
  void Register(std::string name, Handler handler);
  // Runs the handler of context.action before returning; false for an empty action, an unknown
  // name or an empty handler. What the handler throws reaches the caller.
  bool Dispatch(const ActionContext& context) const;
  // Removes every entry, destroying the handlers.
  void Clear() { handlers_.clear(); }
  size_t Size() const { return handlers_.size(); }

 private:
  std::unordered_map<std::string, Handler, Fnv1aKeyHash, std::equal_to<>> handlers_;
};
