#include "foundation/notification_registry.h"

namespace qx {

TQXNotificationRegistry::~TQXNotificationRegistry() {
  // Only the plain routine is safe here: the derived part is gone already.
  // Entries are taken out of the lists first, so a release that reaches
  // back into the registry finds it empty.
  TQXNotificationRegistryArray main = std::move(main_), pending = std::move(pending_);
  main_.clear();
  pending_.clear();
  if (!release_) return;
  for (auto& e : main) release_(e.Item);
  for (auto& e : pending) release_(e.Item);
}

void TQXNotificationRegistry::ReleaseItem(void* item) {
  if (release_) release_(item);
}

std::int16_t TQXNotificationRegistry::Find(const TQXNotificationRegistryArray& list, void* item,
                                           const TQXNotificationRegistry& self, bool skipDeleted) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (skipDeleted && list[i].Deleted) continue;
    if (self.MatchItem(list[i].Item, item)) return static_cast<std::int16_t>(i);
  }
  return -1;
}

bool TQXNotificationRegistry::Add(void* item) {
  if (!item) return false;
  TQXNotificationRegistryArray& list = notifying_ ? pending_ : main_;
  std::int16_t i = Find(list, item, *this, false);
  if (i >= 0) {
    ++list[i].Count;
    list[i].Deleted = false;
    return false;
  }
  list.push_back({item, 1, false});
  return true;
}

void TQXNotificationRegistry::Remove(void* item) {
  if (!item) return;
  // Entries already marked during this walk have no references left: a
  // second removal is ignored rather than counted below zero.
  std::int16_t i = Find(main_, item, *this, true);
  if (i >= 0) {
    if (--main_[i].Count > 0) return;
    if (notifying_)
      main_[i].Deleted = true;
    else
      Delete(i);
    return;
  }
  // A subscriber added during the running walk waits in the pending list;
  // nothing walks that list, so it can go at once.
  if (!notifying_) return;
  std::int16_t p = Find(pending_, item, *this, false);
  if (p < 0) return;
  if (--pending_[p].Count > 0) return;
  void* released = pending_[p].Item;
  pending_.erase(pending_.begin() + p);
  ReleaseItem(released);
}

void TQXNotificationRegistry::Notify() {
  if (notifying_) return;
  if (main_.empty() && pending_.empty()) return;
  // Ends the walk whichever way it leaves: marked entries go, pending ones
  // join, so a subscriber that throws does not leave the registry stuck.
  struct WalkEnd {
    TQXNotificationRegistry& self;
    ~WalkEnd() {
      self.notifying_ = false;
      for (std::int16_t i = self.IndexOfDeleted(); i >= 0; i = self.IndexOfDeleted()) self.Delete(i);
      self.main_.insert(self.main_.end(), self.pending_.begin(), self.pending_.end());
      self.pending_.clear();
    }
  } walkEnd{*this};
  notifying_ = true;
  // The walk covers the entries present when it began; Add during the walk
  // only touches the pending list and Remove only marks entries, so the main
  // list neither grows nor shrinks meanwhile.
  const std::size_t end = main_.size();
  for (std::size_t i = 0; i < end; ++i)
    if (!main_[i].Deleted) NotifyItem(main_[i].Item);
}

std::int16_t TQXNotificationRegistry::IndexOf(void* item) const {
  return Find(notifying_ ? pending_ : main_, item, *this, false);
}

void TQXNotificationRegistry::Delete(std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= main_.size()) return;
  void* item = main_[index].Item;
  main_.erase(main_.begin() + index);
  ReleaseItem(item);
}

std::int16_t TQXNotificationRegistry::IndexOfDeleted() const {
  for (std::size_t i = 0; i < main_.size(); ++i)
    if (main_[i].Deleted) return static_cast<std::int16_t>(i);
  return -1;
}

void TQXNotificationRegistry::ReleaseAll() {
  TQXNotificationRegistryArray main = std::move(main_), pending = std::move(pending_);
  main_.clear();
  pending_.clear();
  for (auto& e : main) ReleaseItem(e.Item);
  for (auto& e : pending) ReleaseItem(e.Item);
}

}  // namespace qx
