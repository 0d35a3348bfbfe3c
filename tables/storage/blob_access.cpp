// Typed setters and getters of blob fields. A setter only fills the edit
// blob; nothing reaches the QE file before Post, which writes the chain
// (data_array_blob.cpp). A getter reads the edit blob when the field was
// changed in edit or insert state, else the stored value, walked again
// from the QE file at each read so that a shared table shows the last
// posted value.
#include <cstring>

#include "platform/codepage.h"
#include "tables/storage/edit_data_array.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// The shared entry of the typed blob methods: it checks the state, finds the field, then checks
// its type against the caller's list. Both name and index are references because Designate settles
// which field is meant; callers must use index only after this call.
TQXIntField& TQXEditDataArray::BlobDesignate(std::string& name, int& index, const char* method, bool setter,
                                             std::initializer_list<TQXFieldType> types) {
  // Setters need edit mode, while getters need only a record to read from. The state is tested
  // before the lookup, so a call in the wrong state fails on that even when the name is wrong too.
  if (setter)
    CheckEditMode(method);
  else
    CheckActiveForRecord(method);
  TQXIntField& f = Designate(name, index, method);
  for (TQXFieldType t : types)
    if (f.FieldType == t) return f;
  // No return follows, so TypeCastError must not come back to this point.
  TypeCastError(method, f, name);
}

std::string TQXEditDataArray::BlobRead(std::string& name, int& index, const char* method,
                                       std::initializer_list<TQXFieldType> types) {
  // Has to run first: BlobValue takes the index that this call settles.
  BlobDesignate(name, index, method, false, types);
  return BlobValue(index);
}

void TQXEditDataArray::SetFieldVarBytes(std::string name, const void* buffer, std::int64_t size, int index) {
  BlobDesignate(name, index, "SetFieldVarBytes", true, {qftVarBytes, qftBitmap, qftFmtText});
  // A null buffer counts as length 0 whatever size says, and a negative size becomes 0, so
  // SetBlobBuffer gets no negative length from here.
  SetBlobBuffer(index, buffer, buffer ? std::max<std::int64_t>(size, 0) : 0);
}

void TQXEditDataArray::SetFieldLongMemo(std::string name, const std::string& text, int index) {
  BlobDesignate(name, index, "SetFieldLongMemo", true, {qftLongMemo});
  SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size()));
}

// Stores the bytes without conversion in any of the three listed types; bitmaps and wide memos are
// refused.
void TQXEditDataArray::SetFieldRawBytes(std::string name, const std::string& raw, int index) {
  BlobDesignate(name, index, "SetFieldRawBytes", true, {qftLongMemo, qftVarBytes, qftFmtText});
  SetBlobBuffer(index, raw.data(), static_cast<std::int64_t>(raw.size()));
}

void TQXEditDataArray::SetFieldWideMemo(std::string name, const std::u16string& text, int index) {
  BlobDesignate(name, index, "SetFieldWideMemo", true, {qftWideMemo});
  // Blob lengths are in bytes, two for each UTF-16 unit: a text of 3 units is stored as 6 bytes.
  SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size() * 2));
}

void TQXEditDataArray::SetFieldUnicodeMemo(std::string name, const std::u16string& text, int index) {
  BlobDesignate(name, index, "SetFieldUnicodeMemo", true, {qftWideMemo});
  SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size() * 2));
}

// A text for either memo type: a wide memo stores it converted from ANSI.
void TQXEditDataArray::SetFieldMemo(std::string name, const std::string& text, int index) {
  TQXIntField& f = BlobDesignate(name, index, "SetFieldMemo", true, {qftLongMemo, qftWideMemo});
  if (f.FieldType == qftLongMemo) return SetBlobBuffer(index, text.data(), static_cast<std::int64_t>(text.size()));
  const std::u16string wide = platform::AnsiToWide(text);
  // The length comes from the converted text, not from the ANSI argument, whose byte count
  // differs.
  SetBlobBuffer(index, wide.data(), static_cast<std::int64_t>(wide.size() * 2));
}

std::int64_t TQXEditDataArray::GetFieldVarBytes(std::string name, void* buffer, std::int64_t size, int index) {
  std::string v = BlobRead(name, index, "GetFieldVarBytes", {qftVarBytes, qftBitmap, qftFmtText});
  // The smaller of the room offered and the value's length: with 100 bytes stored and a size of
  // 40, 40 are copied and 40 is returned, so the result does not show that the value was cut. A
  // negative size copies nothing.
  const std::int64_t n = std::min<std::int64_t>(std::max<std::int64_t>(size, 0), static_cast<std::int64_t>(v.size()));
  // With nothing to copy the buffer is not touched, so it may be null when size is 0.
  if (n > 0) std::memcpy(buffer, v.data(), static_cast<size_t>(n));
  return n;
}

std::int64_t TQXEditDataArray::GetFieldLongMemo(std::string name, std::string& text, int index) {
  text = BlobRead(name, index, "GetFieldLongMemo", {qftLongMemo});
  return static_cast<std::int64_t>(text.size());
}

std::int64_t TQXEditDataArray::GetFieldRawBytes(std::string name, std::string& raw, int index) {
  raw = BlobRead(name, index, "GetFieldRawBytes", {qftLongMemo, qftVarBytes, qftFmtText});
  return static_cast<std::int64_t>(raw.size());
}

namespace {
std::u16string WideOf(const std::string& bytes) {
  // An odd last byte still makes a character (its high byte zero).
  std::u16string text((bytes.size() + 1) / 2, u'\0');
  // Copies by byte count, not by character count: 5 bytes go into 3 characters, and the sixth byte
  // keeps the zero of the fill.
  std::memcpy(text.data(), bytes.data(), bytes.size());
  return text;
}
}  // namespace

std::int64_t TQXEditDataArray::GetFieldWideMemo(std::string name, std::u16string& text, int index) {
  std::string v = BlobRead(name, index, "GetFieldWideMemo", {qftWideMemo});
  text = WideOf(v);
  // The result is the stored length in bytes, not text.size(): 4 characters give 8.
  return static_cast<std::int64_t>(v.size());
}

std::int64_t TQXEditDataArray::GetFieldUnicodeMemo(std::string name, std::u16string& text, int index) {
  std::string v = BlobRead(name, index, "GetFieldUnicodeMemo", {qftWideMemo});
  text = WideOf(v);
  return static_cast<std::int64_t>(v.size());
}

std::int64_t TQXEditDataArray::GetFieldMemo(std::string name, std::string& text, int index) {
  std::string v = BlobRead(name, index, "GetFieldMemo", {qftLongMemo, qftWideMemo});
  // Reads the type through index, which is valid here because BlobRead has already settled it.
  if (fields_[static_cast<size_t>(index)].FieldType == qftWideMemo)
    text = platform::WideToAnsi(WideOf(v));
  else
    text = v;
  // Counts stored bytes for both types, so a wide memo holding abc returns 6 although text gets 3
  // characters.
  return static_cast<std::int64_t>(v.size());
}

// Answers the length in bytes of any field of blob storage class, without building its value;
// other fields raise an error.
std::int64_t TQXEditDataArray::GetExtFieldDataSize(std::string name, int index) {
  static constexpr const char* M = "GetExtFieldDataSize";
  CheckActiveForRecord(M);
  TQXIntField& f = Designate(name, index, M);
  if (f.StorageClass != qscBlob) RecordRaise(M, kMsgIncompatible, {FieldLabel(f, name)});
  // Comes before the record bytes are read, so an empty field answers 0 without its stored
  // position and size being used.
  if (FieldIsEmpty(index)) return 0;
  // A changed field answers with the length of its unposted edit blob, as the getters would return
  // it; an unchanged one falls through to the stored size even in edit state.
  if ((state_ == qdsEdit || state_ == qdsInsert) && f.Changed) return static_cast<std::int64_t>(f.Blob->EditBlob.size());
  std::int64_t first = 0, size = 0;
  // The record holds 16 bytes for a blob: the first block in bytes 0 to 7 and the length in bytes
  // 8 to 15. They are copied out with memcpy because the record buffer need not be aligned for
  // 64-bit reads.
  std::memcpy(&first, f.Current.data(), 8);
  std::memcpy(&size, f.Current.data() + 8, 8);
  if (size > 0) StoredBlobBlocks(f, first, size, M);
  return size;
}

}  // namespace qx
