/*
 * Saves a data array's position as a byte string and restores it later. The image holds two 8-byte
 * record numbers, the current record and a neighbour, so a position can still be found when the
 * first record can't be reached. Saving moves the live array to discover the neighbour, then puts
 * it back; restoring tries the two in order.
 */
#include "tables/storage/data_array_cursor.h"

#include <cstring>

#include "tables/storage/data_array.h"
#include "tables/storage/storage_messages.h"

namespace qx {

void TQXDataArrayCursor::Next() { dataArray_->Next(); }
void TQXDataArrayCursor::Prior() { dataArray_->Prior(); }
void TQXDataArrayCursor::GotoRecNo(std::int64_t recNo) { dataArray_->GotoRecNo(recNo); }
std::int64_t TQXDataArrayCursor::GetRecNo() { return dataArray_->GetRecordNo(); }

void TQXDataArrayCursor::GotoBookmarkData(const std::uint8_t* data) {
  std::int64_t recNo;
  std::memcpy(&recNo, data, 8);
  dataArray_->GotoNearestRecNo(true, recNo);
}

void TQXDataArrayCursor::WriteData(std::uint8_t*& p, const void* source, std::size_t count) {
  std::memcpy(p, source, count);
  p += count;
}

void TQXDataArrayCursor::ReadData(const std::uint8_t*& p, void* dest, std::size_t count) {
  std::memcpy(dest, p, count);
  p += count;
}

void TQXDataArrayCursor::WriteBookmark(std::uint8_t*& p) {
  std::int64_t recNo = GetRecNo();
  WriteData(p, &recNo, 8);
}

// True only on an exact landing; otherwise the array stays on whatever nearest record the jump
// chose.
bool TQXDataArrayCursor::ReadBookmark(const std::uint8_t* p) {
  std::int64_t recNo;
  std::memcpy(&recNo, p, 8);
  GotoBookmarkData(p);
  return GetRecNo() == recNo;
}

// The successor is preferred as neighbour: with records 5, 7, 9, standing on 7 stores 7, 9, while
// standing on 9 stores 9, 7. A lone record is stored twice, so both slots are filled.
void TQXDataArrayCursor::WriteCursor(std::uint8_t* p) {
  std::int64_t cur = GetRecNo();
  WriteBookmark(p);
  Next();
  if (GetRecNo() != cur) {
    WriteBookmark(p);
    Prior();
    // Stepping back may land elsewhere, so the original record is then sought by number.
    if (GetRecNo() != cur) GotoRecNo(cur);
    return;
  }
  Prior();
  if (GetRecNo() == cur) {
    WriteBookmark(p);
  } else {
    WriteBookmark(p);
    Next();
    if (GetRecNo() != cur) GotoRecNo(cur);
  }
}

bool TQXDataArrayCursor::ReadCursor(const std::uint8_t* p) {
  if (ReadBookmark(GetBookmarkOffset(p, 0))) return true;
  return ReadBookmark(GetBookmarkOffset(p, 1));
}

std::string TQXDataArrayCursor::GetCursor() {
  dataArray_->CheckActive("GetCursor");
  std::string data(static_cast<size_t>(GetCursorSize()), '\0');
  WriteCursor(reinterpret_cast<std::uint8_t*>(data.data()));
  return data;
}

void TQXDataArrayCursor::SetCursor(const std::string& data) {
  dataArray_->CheckActive("SetCursor");
  if (data.empty()) return;
  // Only images this class made are meaningful; a string of another length
  // cannot be read without running past its end, so it is refused.
  if (static_cast<std::int64_t>(data.size()) != GetCursorSize())
    dataArray_->RecordError("SetCursor", kMsgInvalidCursor);
  ReadCursor(reinterpret_cast<const std::uint8_t*>(data.data()));
}

}  // namespace qx
