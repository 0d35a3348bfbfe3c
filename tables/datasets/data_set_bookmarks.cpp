// Bookmarks of the data set and its cursor, whose saved positions travel as
// byte strings (data_set.h).
//
// Bookmark image, little-endian, no padding:
//   8  record number (GetRecordNo when written)
//   1  N, the current tag's name length; 0 in record order, the image ends
//   N  the tag name
//   8  L, the tag's key length
//   L  the current record's full key
//   2  GetKeyParts of the writer
#include <algorithm>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/scope_guards.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// ---------------------------------------------------------------------------
// Bookmarks

void TQXDataSet::GetBookmark(TQXBookmark& bookmark) {
  // A record is pinned two ways: by number, and by the index position when a tag is current. In
  // record order the name is empty and Position keeps what the caller's object held.
  bookmark.RecNo = GetRecordNo();
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  bookmark.TagName = tag ? tag->GetTagName() : std::string();
  if (tag) bookmark.Position = tag->GetIndex().GetPosition();
}

// Only one saved bookmark exists, so a second call replaces the first. The number and name stay
// here, while the position is kept inside the tag's own index.
void TQXDataSet::SetBookmark() {
  savedBookmarkRecNo_ = GetRecordNo();
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  SavedBookmarkTag = tag ? tag->GetTagName() : std::string();
  if (tag) tag->GetIndex().SavePosition();
}

// Returns the raw record number held before the move, so that CheckBookmarkRange can go back to
// it, or -1 when no move was made.
std::int64_t TQXDataSet::DoGotoBookmark(const TQXBookmark& bookmark, bool saved) {
  static constexpr const char* M = "GotoBookmark";
  LastBookmarkRecNo = 0;
  if (IsEmpty() || bookmark.RecNo <= 0) return -1;
  const std::int64_t previous = GetRawRecordNo();
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!bookmark.TagName.empty()) {
    // An index position means something only in the tag it came from, so another current tag
    // raises before anything moves. A bookmark taken in record order has no name and passes under
    // any tag.
    if (!tag || tag->GetTagName() != bookmark.TagName) RaiseError(M, dsmsg::kBookmarkIndex);
    if (saved)
      tag->GetIndex().RestorePosition();
    else
      tag->GetIndex().SetPosition(bookmark.Position);
    // This is the record the index landed on, which can differ from bookmark.RecNo.
    LastBookmarkRecNo = tag->GetIndex().RecNo();
  }
  GotoPhysical(bookmark.RecNo);
  // A marked record has no visible item to align the tag with.
  if (GetDeleted() && !GetDeletedRecords()) RecordRaise(M, kMsgRecordDeleted);
  // Realigns the tag when its index stands elsewhere: a record-order bookmark for record 12, used
  // while the tag is at 7, moves record 12 in first.
  if (tag && tag->GetIndex().RecNo() != bookmark.RecNo) tag->Synchronize(false);
  return previous;
}

// Runs after the move, because the key it compares is built from the record now current.
void TQXDataSet::CheckBookmarkRange(std::int64_t target, std::int64_t previous) {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag || !ranged_ || target <= 0 || previous <= 0) return;
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  if (KeyAgainstRange(tag->GetKeyBuffer().data()) == 0) return;
  // The old record and its tag position are restored before raising, so a caller that catches the
  // error stands where it began.
  GotoPhysical(previous);
  if (tag->GetIndex().RecNo() != previous) tag->Synchronize(false);
  RecordRaise("GotoBookmark", kMsgRecordNotExists, {std::to_string(target)});
}

void TQXDataSet::GotoBookmark(const TQXBookmark& bookmark) {
  const std::int64_t previous = DoGotoBookmark(bookmark, false);
  if (previous >= 0) CheckBookmarkRange(bookmark.RecNo, previous);
}

void TQXDataSet::GotoSavedBookmark() {
  const TQXBookmark bookmark = SavedBookmark();
  const std::int64_t previous = DoGotoBookmark(bookmark, true);
  if (previous >= 0) CheckBookmarkRange(bookmark.RecNo, previous);
}

TQXBookmark TQXDataSet::SavedBookmark() {
  TQXBookmark bookmark;
  bookmark.RecNo = savedBookmarkRecNo_;
  bookmark.TagName = SavedBookmarkTag;
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  // Position is filled in only while the tag that was current at SetBookmark is current again.
  if (tag && tag->GetTagName() == SavedBookmarkTag) bookmark.Position = tag->GetIndex().SavedPosition();
  return bookmark;
}

// In record order matching empty names are enough, and the number is not tested. With a tag, the
// test moves its index to the position and nothing here moves it back.
bool TQXDataSet::BookmarkValid(const TQXBookmark& bookmark) {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (bookmark.TagName != (tag ? tag->GetTagName() : std::string())) return false;
  if (!tag) return true;
  return tag->GetIndex().SetPosition(bookmark.Position) && tag->GetIndex().RecNo() == bookmark.RecNo;
}

std::unique_ptr<TQXDataArrayCursor> TQXDataSet::CreateCursor() { return std::make_unique<TQXDataSetCursor>(this); }

// ---------------------------------------------------------------------------
// The cursor

TQXDataSetCursor::TQXDataSetCursor(TQXDataSet* dataSet) : TQXMarkDataArrayCursor(dataSet), dataSet_(dataSet) {}

// Must equal what WriteBookmark writes: a 4-character tag name and a 20-byte key give 8 + 1 + 4 +
// 8 + 20 + 2 = 43.
std::uint32_t TQXDataSetCursor::GetBookmarkSize() const {
  const TQXBuiltInIndex* tag = dataSet_->CurrentTag();
  if (!tag) return 9;
  return static_cast<std::uint32_t>(8 + 1 + tag->GetTagName().size() + 8 + tag->GetKeyLength() + 2);
}

void TQXDataSetCursor::Next() { dataSet_->Next(); }
void TQXDataSetCursor::Prior() { dataSet_->Prior(); }
void TQXDataSetCursor::GotoRecNo(std::int64_t recNo) { dataSet_->GotoRecordNo(recNo); }
std::int64_t TQXDataSetCursor::GetRecNo() { return dataSet_->GetRecordNo(); }

// Takes only the record number from the image, which is all that record order needs.
void TQXDataSetCursor::GotoBookmarkData(const std::uint8_t* data) {
  TQXDataSetCursorRec bookmark;
  bookmark.RecNo = GetLEI64(data);
  GotoBookmarkData(bookmark);
}

void TQXDataSetCursor::GotoBookmarkData(const TQXDataSetCursorRec& bookmark) {
  dataSet_->GotoKeyRecord(bookmark.TagName, bookmark.Parts, KeyOf(bookmark), bookmark.RecNo);
}

// Leaves p just past the image, so the caller can write on from there.
void TQXDataSetCursor::WriteBookmark(std::uint8_t*& p) {
  PutLE64(p, static_cast<std::uint64_t>(dataSet_->GetRecordNo()));
  p += 8;
  TQXBuiltInIndex* tag = dataSet_->CurrentTag();
  if (!tag) {
    *p++ = 0;
    return;
  }
  *p++ = static_cast<std::uint8_t>(tag->GetTagName().size());
  p = std::copy(tag->GetTagName().begin(), tag->GetTagName().end(), p);
  PutLE64(p, static_cast<std::uint64_t>(tag->GetKeyLength()));
  p += 8;
  // The key is built afresh from the current record, overwriting the tag's shared key buffer.
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  p = std::copy(tag->GetKeyBuffer().begin(), tag->GetKeyBuffer().end(), p);
  PutLE16(p, static_cast<std::uint16_t>(dataSet_->GetKeyParts()));
  p += 2;
}

bool TQXDataSetCursor::ReadCursor(const std::uint8_t* p) {
  // The record store hands over only images of the reader's cursor size;
  // the lengths inside a bookmark may still disagree with it.
  TQXScopedValue<const std::uint8_t*> imageEnd(imageEnd_, p + GetCursorSize());
  return TQXMarkDataArrayCursor::ReadCursor(p);
}

bool TQXDataSetCursor::ReadBookmark(const std::uint8_t* p) {
  TQXBuiltInIndex* tag = dataSet_->CurrentTag();
  // Inside ReadCursor the limit is the end of the whole cursor image; otherwise it is the size the
  // current tag gives.
  const std::uint8_t* end = imageEnd_ && imageEnd_ > p ? imageEnd_ : p + GetBookmarkSize();
  TQXByteReader reader(p, static_cast<std::size_t>(end - p), "SetCursor", dataSet_);
  const std::int64_t recNo = reader.I64("record number");
  if (!tag) {
    GotoBookmarkData(p);
    return GetRecNo() == recNo;
  }
  TQXDataSetCursorRec bookmark;
  bookmark.RecNo = recNo;
  const std::uint8_t nameLength = reader.U8("tag name length");
  if (nameLength > 0) {
    bookmark.TagName = std::string(reader.Chars(nameLength, "tag name"));
    const std::int64_t keyLength = reader.I64("key length");
    // The sign is tested first, since a negative length cast to unsigned would be huge. A bad
    // length becomes a request for one byte more than remains, which the reader cannot meet.
    if (keyLength < 0 || static_cast<std::uint64_t>(keyLength) > reader.Remaining())
      reader.Need(reader.Remaining() + 1, "key");
    const auto bytes = reader.Bytes(static_cast<std::size_t>(keyLength), "key");
    bookmark.Key.assign(bytes.begin(), bytes.end());
    bookmark.Parts = reader.I16("key parts");
  }
  // A key of another length than the current tag's cannot be sought.
  if (static_cast<std::int64_t>(bookmark.Key.size()) != tag->GetKeyLength()) bookmark.Key.clear();
  // With the key cleared, as when a 10-byte key meets a 20-byte tag, the record number is what is
  // left to find the record by.
  GotoBookmarkData(bookmark);
  // The move may end on another record, so success means standing on the number that was stored.
  return GetRecNo() == recNo;
}

}  // namespace qx
