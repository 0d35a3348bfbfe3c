/*
 * Keeps the stack in a vector whose size is the capacity, while count_ marks the top; popped slots
 * stay allocated for later pushes.
 */
#include "foundation/stack.h"

namespace qx {

void TQXStack::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
}

void TQXStack::Push(void* item) {
  // Grows by a fixed step when full: the capacity goes 0, 10, 20.
  if (static_cast<std::int32_t>(items_.size()) == count_) items_.resize(items_.size() + step_, nullptr);
  items_[count_++] = item;
}

void* TQXStack::PushNew() {
  void* item = NewItem();
  if (item) Push(item);
  return item;
}

void* TQXStack::Pop() {
  if (count_ == 0) return nullptr;
  return items_[--count_];
}

void TQXStack::ForEach(TForEachProc proc, void* data) {
  if (!proc) return;
  for (std::int32_t i = 0; i < count_; ++i) proc(data, items_[i]);
}

void TQXStack::ReleaseItems() {
  for (std::int32_t i = 0; i < count_; ++i) FreeItem(items_[i]);
  Clear();
}

}  // namespace qx
