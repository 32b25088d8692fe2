#pragma once
// Owning handle of one Lua interpreter whose allocator refuses to hold more than a byte limit, so a
// script that allocates without end gets a memory error instead of taking the process's memory.

#include <lua.hpp>

#include <cstddef>

namespace zlua {

class State {
 public:
  // A fresh interpreter; null (get() == nullptr) when Lua could not create one.
  explicit State(size_t memoryLimit);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  lua_State* get() const noexcept { return L_; }
  explicit operator bool() const noexcept { return L_ != nullptr; }
  // Bytes the interpreter holds now.
  size_t MemoryUsed() const noexcept { return alloc_.used; }
  size_t MemoryLimit() const noexcept { return alloc_.limit; }

  // Asked before blocks grow, once every checkEveryBytes of growth asked for; large tells that a
  // single request was that big. False refuses the growth as if memory were short. Lets a time
  // limit reach C functions that allocate.
  using GrowthGate = bool (*)(void* user, bool large) noexcept;
  void SetGrowthGate(GrowthGate gate, void* user, size_t checkEveryBytes) noexcept;

 private:
  struct Budget {
    size_t used = 0;
    size_t limit = 0;
    GrowthGate gate = nullptr;
    void* gateUser = nullptr;
    size_t checkEvery = 0;
    size_t sinceCheck = 0;  // growth asked for since the gate was last asked
  };
  static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) noexcept;

  Budget alloc_;  // the interpreter keeps its address: State never moves
  lua_State* L_ = nullptr;
};

}  // namespace zlua
