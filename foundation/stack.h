// A growable stack of pointers with overridable item creation and release.
//
// A derived stack that owns its items overrides FreeItem and calls
// ReleaseItems in its own destructor: by the time this class's destructor
// runs, the derived FreeItem is gone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

namespace qx {

class TQXStack : public platform::TObject {
 public:
  using TForEachProc = void (*)(void* data, void*& item);

  TQXStack() = default;
  ~TQXStack() override { ReleaseItems(); }
  TQXStack(const TQXStack&) = delete;
  TQXStack& operator=(const TQXStack&) = delete;

  virtual void* NewItem() { return nullptr; }
  virtual void FreeItem(void*& /*item*/) {}
  // Releases the array; the items are not passed to FreeItem.
  virtual void Clear();
  virtual void Push(void* item);
  // NewItem, pushed when not null.
  virtual void* PushNew();
  virtual void* Pop();
  // Calls proc for each item from the bottom up and stores what it leaves.
  virtual void ForEach(TForEachProc proc, void* data);

  void* Peek() const { return count_ > 0 ? items_[count_ - 1] : nullptr; }
  std::int32_t TopIndex() const { return count_ - 1; }
  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t GrowthStep() const { return step_; }

 protected:
  // Passes every item to FreeItem, then releases the array.
  void ReleaseItems();

 private:
  std::vector<void*> items_;
  std::int32_t count_ = 0;
  std::int32_t step_ = 10;
};

}  // namespace qx
