#include "tables/datasets/tag_walk.h"

#include "foundation/object.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

TQXTagWalk::TQXTagWalk(TQXDataSet& ds, const std::string& tagName) : ds_(ds) {
  static constexpr const char* M = "TagWalk";
  if (!ds.GetActive()) ds.RaiseError(M, kMsgNotActive);
  tag_ = ds.FindIndexTag(tagName);
  if (!tag_) ds.RaiseErrorFmt(M, dsmsg::kTagNotFound, {tagName});
  ds.OpenTagFile(*tag_);
  restore_ = ds.CurrentTag() == tag_;
  if (restore_) position_ = tag_->GetIndex().GetPosition();
}

TQXTagWalk::~TQXTagWalk() {
  // An error on the way closes the table (the data set's errors do): its
  // tags are then no longer to be touched.
  if (!restore_ || !ds_.GetActive() || ds_.CurrentTag() != tag_) return;
  try {
    tag_->GetIndex().SetPosition(position_);
  } catch (...) {
    // The data set finds its record along the tag again before its next
    // move from it (a move that misses raises there, with its reason).
    ClearFirstError();
  }
}

bool TQXTagWalk::Seek(const TQXKeyItems& items) {
  if (items.empty() || static_cast<int>(items.size()) > tag_->GetElementCount())
    ds_.RaiseError("Seek", dsmsg::kWrongKeySize);
  key_.assign(static_cast<std::size_t>(tag_->GetKeyLength()), 0);
  for (std::size_t i = 0; i < items.size(); ++i) tag_->StoreElementValue(key_.data(), static_cast<int>(i), items[i].Value);
  TQXInternalSoftIndex& index = tag_->GetIndex();
  index.FindKey(key_.data(), 0);
  valid_ = index.RecNo() > 0;
  // With every key below the one sought the index stays on the last item
  // (where FindNearest leaves the data set): no item is at or after it.
  if (valid_ && index.CurrentKey() &&
      tag_->ComparePartialKey(index.CurrentKey(), key_.data(), static_cast<int>(items.size()) - 1) < 0)
    valid_ = false;
  return valid_;
}

bool TQXTagWalk::Moved(std::int64_t moved) {
  TQXInternalSoftIndex& index = tag_->GetIndex();
  valid_ = moved != 0 && !index.Eof() && !index.Bof() && index.RecNo() > 0;
  return valid_;
}

bool TQXTagWalk::Next() { return Moved(tag_->GetIndex().Next()); }
bool TQXTagWalk::Prior() { return Moved(tag_->GetIndex().Prior()); }

std::int64_t TQXTagWalk::RecNo() const { return valid_ ? tag_->GetIndex().RecNo() : 0; }

}  // namespace qx
