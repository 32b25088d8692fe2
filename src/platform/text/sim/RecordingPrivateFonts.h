#pragma once
// Test registry: records every call, holds references like the real one and answers from a
// scripted set of files that "fail to load".

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/text/PrivateFonts.h"

namespace ztext {

class RecordingPrivateFonts final : public PrivateFonts {
 public:
  struct Call {
    bool add = true;
    std::u16string path;
  };

  int AddFontFile(std::u16string_view path) override;
  bool RemoveFontFile(std::u16string_view path) override;

  // AddFontFile of this path returns 0.
  void FailPath(std::u16string path);

  std::vector<Call> Calls() const;
  // Current references of a path (0 when not registered).
  int References(std::u16string_view path) const;
  // Number of successful additions of a path over the whole run.
  int AddCount(std::u16string_view path) const;

 private:
  mutable std::mutex mutex_;  // guards every field below
  std::vector<Call> calls_;
  std::set<std::u16string> failing_;
  std::map<std::u16string, int, std::less<>> refs_;
  std::map<std::u16string, int, std::less<>> adds_;
};

// Installs a registry for the lifetime of a scope.
class ScopedPrivateFonts {
 public:
  explicit ScopedPrivateFonts(PrivateFonts& fonts) { PrivateFonts::SetInstance(&fonts); }
  ~ScopedPrivateFonts() { PrivateFonts::SetInstance(nullptr); }
  ScopedPrivateFonts(const ScopedPrivateFonts&) = delete;
  ScopedPrivateFonts& operator=(const ScopedPrivateFonts&) = delete;
};

}  // namespace ztext
