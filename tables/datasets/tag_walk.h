// TQXTagWalk: a walk along one tag of an open data set that reads the tag's
// items alone, never the records they name. A reader that needs only the
// record numbers in key order (or reads the records itself, some of them
// from what it kept of an earlier read) walks this way: a move costs an
// index step, not an index step and a record read and decode.
//
// The data set's current record stays as it was. When the walked tag is
// the data set's current one, the index position the data set relies on is
// given back when the walk ends, so the data set's own moves carry on from
// its record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/datasets/data_set.h"

namespace qx {

class TQXTagWalk {
 public:
  // Raises "Tag ... not found" for a name the table has no tag of, and the
  // data set's error when it is not open.
  TQXTagWalk(TQXDataSet& ds, const std::string& tagName);
  ~TQXTagWalk();
  TQXTagWalk(const TQXTagWalk&) = delete;
  TQXTagWalk& operator=(const TQXTagWalk&) = delete;

  // Stands on the first item whose key is not below the given leading
  // elements (the elements after them at their lowest), as FindNearest
  // does; false when every key lies below them.
  bool Seek(const TQXKeyItems& items);
  // The next or previous item; false, and standing on none, past either
  // end.
  bool Next();
  bool Prior();
  // The walk stands on an item (after a Seek or a move that found one).
  bool Valid() const { return valid_; }
  // The record the current item names; 0 when the walk stands on none.
  std::int64_t RecNo() const;

 private:
  bool Moved(std::int64_t moved);

  TQXDataSet& ds_;
  TQXBuiltInIndex* tag_ = nullptr;
  bool restore_ = false;  // the tag is the data set's current one
  TQIPosition position_;
  std::vector<std::uint8_t> key_;
  bool valid_ = false;
};

}  // namespace qx
