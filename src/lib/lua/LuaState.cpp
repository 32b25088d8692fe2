#include "lib/lua/LuaState.h"

#include <cstdlib>

namespace zlua {

State::State(size_t memoryLimit) {
  alloc_.limit = memoryLimit;
  L_ = lua_newstate(&State::Allocate, &alloc_);
}

void State::SetGrowthGate(GrowthGate gate, void* user, size_t checkEveryBytes) noexcept {
  alloc_.gate = gate;
  alloc_.gateUser = user;
  alloc_.checkEvery = checkEveryBytes;
  alloc_.sinceCheck = 0;
}

State::~State() {
  if (L_) lua_close(L_);
}

void* State::Allocate(void* ud, void* ptr, size_t osize, size_t nsize) noexcept {
  auto* b = static_cast<Budget*>(ud);
  // For a new block Lua passes a type tag in osize, not a size.
  const size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    b->used -= old;
    return nullptr;
  }
  // Lua relies on a shrink never failing; only growth is refused.
  if (nsize > old) {
    const size_t growth = nsize - old;
    if (growth > b->limit - b->used) return nullptr;
    if (b->gate && (b->sinceCheck += growth) >= b->checkEvery) {
      b->sinceCheck = 0;
      if (!b->gate(b->gateUser, growth >= b->checkEvery)) return nullptr;
    }
  }
  void* p = std::realloc(ptr, nsize);
  if (!p) return nullptr;
  b->used = b->used - old + nsize;
  return p;
}

}  // namespace zlua
