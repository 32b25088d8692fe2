/*
 * Maps action names to handlers and runs the one a context names.
 */
#include "foundation/ActionRegistry.h"

void ActionRegistry::Register(std::string name, Handler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

bool ActionRegistry::Dispatch(const ActionContext& context) const {
  if (context.action.empty()) return false;
  const auto it = handlers_.find(std::string_view(context.action));
  // Calling an empty std::function would throw, so it counts as unknown.
  if (it == handlers_.end() || !it->second) return false;
  it->second(context);
  return true;
}
