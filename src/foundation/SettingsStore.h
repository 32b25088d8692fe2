#pragma once
// settings.json in the application data directory. The reader is lenient (never fails, brings
// every value into range, understands older keys); the writer writes every key in a fixed order
// through a temporary sibling renamed over the file. UI thread only (no lock).

#include <string>
#include <string_view>

#include "foundation/Settings.h"

class SettingsStore {
 public:
  // An empty path means settings.json in the application data directory, set on first use.
  explicit SettingsStore(std::u16string path = {}) : path_(std::move(path)) {}

  // Fills out from the file (defaults for a missing file or key); always true.
  bool Load(AppSettings& out);
  // Writes the file; false with LastError when the file could not be replaced. The previous file
  // stays in place on every failure.
  bool Save(const AppSettings& settings);

  const std::u16string& Path() const { return path_; }
  const std::string& LastError() const { return lastError_; }

  // The text Save writes.
  static std::string BuildText(const AppSettings& settings);
  // The record the reader makes of a text.
  static AppSettings ParseText(std::string_view text);

 private:
  void EnsurePath();

  std::u16string path_;
  std::string lastError_;
};
