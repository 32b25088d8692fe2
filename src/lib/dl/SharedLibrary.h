#pragma once
// A shared library opened on first use (dlopen, private symbols) and the functions looked up in
// it: what the libraries the program loads only when a feature needs them have in common.

#include <atomic>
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

// A library's function table, filled by Fill on the first Get and kept for the process's life.
// Fill opens the library and finds each function; false with the reason in *error.
template <class Functions, bool (*Fill)(Functions&, std::string* error)>
class LazyTable {
 public:
  struct Table {
    bool ok = false;
    std::string error;
    Functions functions;
  };

  static const Table& Get() {
    static const Table table = [] {
      Table t;
      t.ok = Fill(t.functions, &t.error);
      if (t.ok) loaded_.store(true);
      return t;
    }();
    return table;
  }

  // Whether Get has filled the table, without filling it.
  static bool Loaded() { return loaded_.load(); }

 private:
  static inline std::atomic<bool> loaded_{false};
};

}  // namespace zdl
