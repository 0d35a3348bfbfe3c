// TQXDataArrayCursor: the position object of a data array. It turns the
// current position into bytes and back: a bookmark names one record (here
// its 8-byte record number), a saved cursor holds two bookmarks, the
// current record and a neighbour, so that a position can be restored even
// when the current record disappeared meanwhile. Descendants append their own
// data to a bookmark (index tag and key) by overriding GetBookmarkSize,
// WriteBookmark and ReadBookmark; the saved-cursor logic stays the same.
// The byte images cross the network unchanged, so their layout is fixed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/object.h"

namespace qx {

class TQXDataArray;

class TQXDataArrayCursor : public platform::TObject {
 public:
  explicit TQXDataArrayCursor(TQXDataArray* dataArray) : dataArray_(dataArray) {}

  TQXDataArray& GetDataArray() const { return *dataArray_; }
  virtual std::uint32_t GetBookmarkSize() const { return 8; }
  std::int64_t GetCursorSize() const { return 2 * static_cast<std::int64_t>(GetBookmarkSize()); }
  std::uint8_t* GetBookmarkOffset(std::uint8_t* base, int index) const { return base + index * GetBookmarkSize(); }
  const std::uint8_t* GetBookmarkOffset(const std::uint8_t* base, int index) const {
    return base + index * GetBookmarkSize();
  }

  virtual void Next();
  virtual void Prior();
  virtual void GotoRecNo(std::int64_t recNo);
  virtual std::int64_t GetRecNo();
  virtual void GotoBookmarkData(const std::uint8_t* data);

  static void WriteData(std::uint8_t*& p, const void* source, std::size_t count);
  static void ReadData(const std::uint8_t*& p, void* dest, std::size_t count);

  // Writes the current record's bookmark at p and advances p.
  virtual void WriteBookmark(std::uint8_t*& p);
  // Positions on the bookmark at p; true when the record reached is the one
  // the bookmark names.
  virtual bool ReadBookmark(const std::uint8_t* p);
  virtual void WriteCursor(std::uint8_t* p);
  virtual bool ReadCursor(const std::uint8_t* p);

  std::string GetCursor();
  void SetCursor(const std::string& data);

 protected:
  TQXDataArray* dataArray_;
};

}  // namespace qx
