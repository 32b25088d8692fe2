#pragma once
// A shared library opened on first use (dlopen, private symbols) and the functions looked up in
// it: what the libraries the program loads only when a feature needs them have in common.

#include <initializer_list>
#include <string>
#include <vector>

namespace zdl {

class SharedLibrary {
 public:
  // Opens each soname in turn (the handles stay open for the process's life); false with
  // "cannot load <soname>: <reason>" in *error at the first that does not load.
  bool Open(std::initializer_list<const char*> sonames, std::string* error);

  // Points `function` at the named function of the first opened library that has it; false
  // with "no function <name>" in *error when none has it.
  template <class Function>
  bool Find(const char* name, Function& function, std::string* error) const {
    function = reinterpret_cast<Function>(Address(name));
    if (function) return true;
    *error = std::string("no function ") + name;
    return false;
  }

 private:
  void* Address(const char* name) const;

  std::vector<void*> handles_;
};

}  // namespace zdl
