#pragma once
// A list of texts held in one buffer: the snapshot a session save takes of a long play queue on
// the UI thread. Packing is two block copies and no allocation per entry; the writer's thread
// unpacks it into the record's list.

#include <cstddef>
#include <string>
#include <vector>

class SessionPackedList {
 public:
  void Assign(const std::vector<std::u16string>& items);
  std::vector<std::u16string> Unpack() const;
  size_t size() const { return ends_.size(); }

 private:
  std::u16string chars_;
  std::vector<size_t> ends_;  // one past each entry's last character in chars_
};
