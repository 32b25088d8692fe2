#include "foundation/SessionPackedList.h"

void SessionPackedList::Assign(const std::vector<std::u16string>& items) {
  size_t total = 0;
  for (const std::u16string& item : items) total += item.size();
  chars_.clear();
  chars_.reserve(total);
  ends_.clear();
  ends_.reserve(items.size());
  for (const std::u16string& item : items) {
    chars_.append(item);
    ends_.push_back(chars_.size());
  }
}

std::vector<std::u16string> SessionPackedList::Unpack() const {
  std::vector<std::u16string> items;
  items.reserve(ends_.size());
  size_t begin = 0;
  for (const size_t end : ends_) {
    items.emplace_back(chars_, begin, end - begin);
    begin = end;
  }
  return items;
}
