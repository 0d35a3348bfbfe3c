// Record images: moving one record between the QD file and the field
// values, with the empty markers, the packed dates and times, the blob
// references, the check byte and the AutoInc assignment.
//
// The record buffer always holds the plain (decoded) slots. Writing encodes
// a copy: encoding the buffer in place would leave it scrambled, and a
// second write of a field that was not changed in between would then
// scramble its bytes twice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/byte_order.h"
#include "foundation/scope_guards.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/data_array.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

bool AllZero(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w != 0) return false;
  }
  for (; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The XOR of n bytes, eight at a time: the whole decoding of a slot that is
// neither scrambled nor translated, on the path of every record read.
std::uint8_t XorBytes(const std::uint8_t* p, std::size_t n) {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc ^= w;
  }
  acc ^= acc >> 32;
  acc ^= acc >> 16;
  acc ^= acc >> 8;
  auto result = static_cast<std::uint8_t>(acc);
  for (; i < n; ++i) result ^= p[i];
  return result;
}

// The signed value of an AutoInc slot of the given width.
std::int64_t AutoIncOf(const std::uint8_t* p, TQXFieldType type) {
  switch (type) {
    case qftAutoInc8:
      return LoadLE<std::int8_t>(p);
    case qftAutoInc16:
      return LoadLE<std::int16_t>(p);
    case qftAutoInc32:
      return LoadLE<std::int32_t>(p);
    default:
      return LoadLE<std::int64_t>(p);
  }
}

std::int64_t AutoIncMarker(TQXFieldType type) {
  switch (type) {
    case qftAutoInc8:
      return QXEmptyShortInt;
    case qftAutoInc16:
      return QXEmptySmallInt;
    case qftAutoInc32:
      return QXEmptyLongInt;
    default:
      return QXEmptyInt64;
  }
}

std::int64_t AutoIncMax(TQXFieldType type) {
  switch (type) {
    case qftAutoInc8:
      return std::numeric_limits<std::int8_t>::max();
    case qftAutoInc16:
      return std::numeric_limits<std::int16_t>::max();
    case qftAutoInc32:
      return std::numeric_limits<std::int32_t>::max();
    default:
      return std::numeric_limits<std::int64_t>::max();
  }
}

void StoreAutoInc(std::uint8_t* p, TQXFieldType type, std::int64_t v) {
  switch (type) {
    case qftAutoInc8:
      StoreLE(p, static_cast<std::int8_t>(v));
      break;
    case qftAutoInc16:
      StoreLE(p, static_cast<std::int16_t>(v));
      break;
    case qftAutoInc32:
      StoreLE(p, static_cast<std::int32_t>(v));
      break;
    default:
      StoreLE(p, v);
      break;
  }
}

// Magnitude order of two negative 80-bit extended values: true when the
// value at p is at or below the empty marker (its magnitude at or above).
bool ExtendedAtOrBelowMarker(const std::uint8_t* p) {
  if ((p[9] & 0x80) == 0) return false;
  std::uint16_t exp = LoadLE<std::uint16_t>(p + 8) & 0x7FFF;
  std::uint16_t mexp = LoadLE<std::uint16_t>(QXEmptyExtended.data() + 8) & 0x7FFF;
  if (exp != mexp) return exp > mexp;
  return LoadLE<std::uint64_t>(p) >= LoadLE<std::uint64_t>(QXEmptyExtended.data());
}

}  // namespace

bool TQXDataArray::NeedsCodePageConversion() const {
  return storedCodePage_ != codePage_ && storedCodePage_ != qcpDefault && codePage_ != qcpDefault;
}

// Builds the plain slot of a changed field from its current value.
void TQXDataArray::BuildSlot(TQXIntField& f, std::uint8_t* slot) {
  std::memset(slot, 0, f.SlotSize);
  if (f.CurrentEmpty) return;
  const std::uint8_t* v = f.Current.data();
  switch (f.StorageClass) {
    case qscFixed:
      if (f.FieldType == qftBoolean) {
        // The slot keeps 0 for "no value": False is 1, True is 2.
        slot[0] = v[0] ? 2 : 1;
      } else if (IsAutoIncFieldType(f.FieldType)) {
        std::memcpy(slot, v, f.SlotSize);
      } else if (AllZero(v, f.SlotSize)) {
        WriteEmptyMarker(slot, f.FieldType);
      } else {
        std::memcpy(slot, v, f.SlotSize);
      }
      break;
    case qscConverted: {
      switch (f.FieldType) {
        case qftDate:
          StoreLE(slot, EncodePackedDate(LoadLE<double>(v)));
          break;
        case qftTime:
          StoreLE(slot, EncodePackedTime(LoadLE<double>(v)));
          break;
        case qftSmallTime:
          StorePackedSmallTime(EncodePackedSmallTime(LoadLE<double>(v)), slot);
          break;
        case qftDateTime:
          StorePackedDateTime(EncodePackedDateTime(LoadLE<double>(v)), slot);
          break;
        case qftSmallDateTime:
          StorePackedSmallDateTime(EncodePackedSmallDateTime(LoadLE<double>(v)), slot);
          break;
        default:  // LongString, WideString, Bytes, GUID: the slot's bytes
          std::memcpy(slot, v, f.SlotSize);
          break;
      }
      break;
    }
    case qscBlob:
      std::memcpy(slot, v, kBlobRefSize);
      break;
  }
}

// Fills the current value of a field from its plain slot.
void TQXDataArray::FillValueFromSlot(TQXIntField& f, std::uint8_t* slot) {
  std::uint8_t* v = f.Current.data();
  // A fixed-width value is its slot (below); the others start from zeros.
  if (f.StorageClass != qscFixed || f.ValueSize != f.SlotSize) std::memset(v, 0, f.ValueSize);
  switch (f.StorageClass) {
    case qscBlob: {
      std::memcpy(v, slot, kBlobRefSize);
      f.CurrentEmpty = LoadLE<std::int64_t>(slot + 8) == 0;
      return;
    }
    case qscConverted:
      if (f.CurrentEmpty) return;
      switch (f.FieldType) {
        case qftDate:
          StoreLE(v, PackedDateToDateTime(LoadLE<std::uint32_t>(slot)));
          break;
        case qftTime:
          StoreLE(v, PackedTimeToDateTime(LoadLE<std::uint32_t>(slot)));
          break;
        case qftSmallTime:
          StoreLE(v, PackedSmallTimeToDateTime(LoadPackedSmallTime(slot)));
          break;
        case qftDateTime:
          StoreLE(v, PackedDateTimeToDateTime(LoadPackedDateTime(slot)));
          break;
        case qftSmallDateTime:
          StoreLE(v, PackedSmallDateTimeToDateTime(LoadPackedSmallDateTime(slot)));
          break;
        default:
          std::memcpy(v, slot, f.SlotSize);
          break;
      }
      return;
    case qscFixed:
      break;
    default:
      return;
  }
  if (f.FieldType == qftBoolean) {
    v[0] = (!f.CurrentEmpty && slot[0] == 2) ? 1 : 0;
    return;
  }
  std::memcpy(v, slot, f.SlotSize);
  if (f.CurrentEmpty || IsAutoIncFieldType(f.FieldType)) return;
  bool zero = false;
  switch (f.FieldType) {
    case qftSingle:
      zero = LoadLE<float>(slot) <= QXEmptySingle();
      break;
    case qftDouble:
      zero = LoadLE<double>(slot) <= QXEmptyDouble();
      break;
    case qftReal48:
      zero = Real48ToDouble(slot) <= Real48ToDouble(QXEmptyReal48.data());
      break;
    case qftExtended:
      zero = ExtendedAtOrBelowMarker(slot);
      break;
    case qftComp:
      zero = LoadLE<std::int64_t>(slot) <= QXEmptyComp;
      break;
    case qftCurrency:
      zero = LoadLE<std::int64_t>(slot) < QXMinCurrency * QXCurrencyScale;
      break;
    default:
      zero = IsEmptyMarker(slot, f.FieldType);
      break;
  }
  if (zero) std::memset(v, 0, f.SlotSize);
}

bool TQXDataArray::LockRecordMode(std::uint8_t /*mode*/) {
  if (recordNo_ < 1) return false;
  const std::int64_t offset = RecNoToOffset(recordNo_ - 1);
  if (OwnLockOf(offset, recordSize_) != TOwnLock::kNone) return true;
  return qd_->Lock(offset, recordSize_);
}

bool TQXDataArray::UnlockRecordMode() {
  if (recordNo_ < 1) return false;
  const std::int64_t offset = RecNoToOffset(recordNo_ - 1);
  // Inside the user's table lock the record was never locked on its own.
  if (OwnLockOf(offset, recordSize_) == TOwnLock::kCovering) return true;
  return qd_->Unlock(offset, recordSize_);
}

bool TQXDataArray::LockRecord() {
  if (recordNo_ < 1) return false;
  // Locking a range twice is refused by the platform even to its holder.
  if (HoldsRecordLock()) return true;
  if (!LockRecordMode(1)) return false;
  heldRecordLocks_.insert(recordNo_);
  return true;
}

bool TQXDataArray::UnlockRecord() {
  if (recordNo_ < 1) return false;
  heldRecordLocks_.erase(recordNo_);
  return UnlockRecordMode();
}

void TQXDataArray::WriteRecord(bool assignAutoInc) {
  if (readOnly_) return;
  bool inserting = state_ == qdsInsert;
  bool editing = !inserting;
  // The user's own lock of the record (LockRecord) covers the write.
  const bool ownLock = editing && !HoldsRecordLock();
  if (editing) {
    if (!modified_) return;
    // A refused lock must not look like a written record.
    if (ownLock && !LockRecordMode(1)) RecordRaise("WriteRecord", kMsgRecordLocked);
  }
  std::int64_t offset = RecNoToOffset(recordNo_ - 1);
  try {
    std::vector<std::uint8_t> stored;
    bool rereadEdit = false;
    bool rereadAutoInc = false;
    if (!fileEmpty_) {
      if (inserting && assignAutoInc && autoIncField_ >= 0) {
        // The next AutoInc value comes from the last record on disk now, so
        // that records other users appended meanwhile count.
        std::int64_t end = qd_->Seek(2, 0);
        if (end - recordSize_ >= kQDHeaderBytes) {
          stored.assign(static_cast<size_t>(recordSize_), 0);
          qd_->Seek(0, end - recordSize_);
          if (qd_->ReadBuffer(stored.data(), recordSize_) == recordSize_) rereadAutoInc = true;
        }
      } else if (editing && !exclusive_ && resyncOnPost_) {
        // Fields this user did not change keep the other users' values.
        stored.assign(static_cast<size_t>(recordSize_), 0);
        qd_->Seek(0, offset);
        if (qd_->ReadBuffer(stored.data(), recordSize_) == recordSize_) rereadEdit = true;
      }
    }
    if (autoIncField_ >= 0 && assignAutoInc) {
      TQXIntField& a = fields_[static_cast<size_t>(autoIncField_)];
      std::uint8_t slot[8] = {};
      if (rereadAutoInc) {
        std::memcpy(slot, stored.data() + a.SlotOffset, a.SlotSize);
        DecodeBlock(slot, invPerm_, a.SlotSize, key_, invert_, a.Scrambled, 0, false);
      } else {
        std::memcpy(slot, recordBuffer_.data() + a.SlotOffset, a.SlotSize);
      }
      std::int64_t value = AutoIncOf(slot, a.FieldType);
      if (value < 0) RaiseError("WriteRecord", kMsgAutoIncCorrupted);
      if (value >= AutoIncMax(a.FieldType)) RecordRaise("WriteRecord", kMsgIntegerOverflow);
      ++value;
      std::memset(a.Current.data(), 0, a.ValueSize);
      StoreAutoInc(a.Current.data(), a.FieldType, value);
      a.Changed = true;
      a.CurrentEmpty = false;
      a.EditEmpty = false;
      if (inserting && OnAutoIncChanged) {
        TQXScopedValue<bool> providing(providing_, true);
        OnAutoIncChanged(*this);
      }
    }
    if (inserting && autoIncField_ >= 0 && OnAutoIncChanged) {
      for (const TQXIntField& f : fields_)
        if (f.Required && f.CurrentEmpty && !IsAutoIncFieldType(f.FieldType))
          RecordRaise("Post", kMsgValueRequired, {f.Name});
    }
    std::vector<std::uint8_t>& image = writeImage_;
    image.assign(recordBuffer_.begin(), recordBuffer_.end());
    std::uint8_t check = 0;
    for (TQXIntField& f : fields_) {
      std::uint8_t* plain = recordBuffer_.data() + f.SlotOffset;
      if (f.Changed) {
        BuildSlot(f, plain);
      } else if (rereadEdit) {
        std::memcpy(plain, stored.data() + f.SlotOffset, f.SlotSize);
        DecodeBlock(plain, invPerm_, f.SlotSize, key_, invert_, f.Scrambled, static_cast<std::uint8_t>(codePage_),
                    NeedsCodePageConversion() && f.FieldType == qftLongString);
      }
      std::uint8_t* out = image.data() + f.SlotOffset;
      std::memcpy(out, plain, f.SlotSize);
      check ^= EncodeBlock(out, perm_, f.SlotSize, key_, invert_, f.Scrambled, static_cast<std::uint8_t>(storedCodePage_),
                           NeedsCodePageConversion() && f.FieldType == qftLongString);
    }
    image[0] = recordBuffer_[0];
    image[1] = check;
    recordBuffer_[1] = check;
    qd_->Seek(0, offset);
    qd_->WriteBuffer(image.data(), recordSize_);
    for (TQXIntField& f : fields_) f.Changed = false;
    if (inserting) {
      qdSize_ = std::max(qdSize_, offset + recordSize_);
    } else if (ownLock) {
      UnlockRecordMode();
    }
  } catch (...) {
    if (ownLock && GetActive()) {
      try {
        UnlockRecordMode();
      } catch (...) {
      }
    }
    throw;
  }
}

void TQXDataArray::ReadRecord(bool keepEdit) {
  std::int64_t got = qd_->ReadBuffer(recordBuffer_.data(), recordSize_);
  if (got != recordSize_) {
    // Only a whole image is a record; a partial one would show the bytes
    // of the record read before it.
    RecordRaise("ReadRecord", kMsgRecordNotExists, {std::to_string(recordNo_)});
  }
  DecodeRecord(keepEdit);
}

void TQXDataArray::DecodeRecord(bool keepEdit) { DecodeRecord(recordBuffer_.data(), keepEdit); }

std::uint8_t TQXDataArray::DecodeSlot(TQXIntField& f, const std::uint8_t* image, bool copy, bool translate,
                                      std::uint8_t pad, bool slotCheck) {
  const std::uint8_t* stored = image + f.SlotOffset;
  std::uint8_t* slot = recordBuffer_.data() + f.SlotOffset;
  const bool translateSlot = translate && f.FieldType == qftLongString;
  std::uint8_t check;
  bool nonZero;
  if (f.Scrambled && !translateSlot) {
    check = DecodeScrambled(stored, slot, invPerm_, f.SlotSize, pad, nonZero);
  } else if (!translateSlot) {
    if (copy) std::memcpy(slot, stored, f.SlotSize);
    check = slotCheck ? XorBytes(stored, f.SlotSize) : 0;
    nonZero = !AllZero(stored, f.SlotSize);
  } else {
    if (copy) std::memcpy(slot, stored, f.SlotSize);
    check = DecodeBlock(slot, invPerm_, f.SlotSize, key_, invert_, f.Scrambled, static_cast<std::uint8_t>(codePage_),
                        translateSlot);
    nonZero = !AllZero(slot, f.SlotSize);
  }
  f.CurrentEmpty = !nonZero;
  return check;
}

void TQXDataArray::FillValue(TQXIntField& f, bool keepEdit, bool& autoIncDamaged) {
  if (!keepEdit) {
    f.EditEmpty = f.CurrentEmpty;
    f.Changed = false;
  }
  FillValueFromSlot(f, recordBuffer_.data() + f.SlotOffset);
  if (IsAutoIncFieldType(f.FieldType)) {
    std::int64_t value = AutoIncOf(f.Current.data(), f.FieldType);
    if (advancedMode_ && keepAutoIncOnPost_ && value == AutoIncMarker(f.FieldType)) {
      std::memset(f.Current.data(), 0, f.ValueSize);
    } else if (f.CurrentEmpty || value < 1) {
      autoIncDamaged = true;
    }
  }
  if (!keepEdit) f.EditEmpty = f.CurrentEmpty;
}

void TQXDataArray::DecodeRecord(const std::uint8_t* image, bool keepEdit) {
  if (!scanFields_.empty()) {
    DecodeScanFields(image);
    return;
  }
  // The plain slots are written from the stored image in one pass and read
  // in a second: a slot read right after its bytes were written one by one
  // would wait for those writes.
  // The slots lie one after another from byte 2 to the record's end (the
  // structure reader holds a table with fields to that), so the slots and
  // the two leading bytes make the whole plain image.
  std::uint8_t* const plain = recordBuffer_.data();
  const bool copy = image != plain;
  if (copy && fields_.empty()) std::memcpy(plain, image, static_cast<size_t>(recordSize_));
  plain[0] = image[0];
  plain[1] = image[1];
  deleted_ = IsRecordMarked(image[0], kDeletedMark);
  std::uint8_t check = 0;
  const bool translate = NeedsCodePageConversion();
  const std::uint8_t pad = ScramblePad(key_, invert_);
  for (TQXIntField& f : fields_) check ^= DecodeSlot(f, image, copy, translate, pad);
  bool autoIncDamaged = false;
  for (TQXIntField& f : fields_) FillValue(f, keepEdit, autoIncDamaged);
  if (autoIncDamaged) DamageError("ReadRecord", kMsgAutoIncCorrupted);
  if (GetActive() && check != plain[1]) DamageError("ReadRecord", kMsgCheckSum);
  if (!keepEdit) modified_ = false;
}

void TQXDataArray::DecodeScanFields(const std::uint8_t* image) {
  std::uint8_t* const plain = recordBuffer_.data();
  const bool copy = image != plain;
  plain[0] = image[0];
  plain[1] = image[1];
  deleted_ = IsRecordMarked(image[0], kDeletedMark);
  const bool translate = NeedsCodePageConversion();
  const std::uint8_t pad = ScramblePad(key_, invert_);
  // Every field's check contribution is the XOR of its stored bytes, and
  // the slots fill the image from byte 2 on: one pass over those bytes
  // checks the whole record.
  const std::uint8_t check = XorBytes(image + 2, static_cast<std::size_t>(recordSize_ - 2));
  bool autoIncDamaged = false;
  for (int n : scanFields_) {
    TQXIntField& f = fields_[static_cast<std::size_t>(n)];
    // The record's check was taken over all its bytes above.
    DecodeSlot(f, image, copy, translate, pad, false);
    FillValue(f, false, autoIncDamaged);
  }
  if (autoIncDamaged) DamageError("ReadRecord", kMsgAutoIncCorrupted);
  if (GetActive() && check != plain[1]) DamageError("ReadRecord", kMsgCheckSum);
  modified_ = false;
}

void TQXDataArray::BeginFieldScan(const std::vector<int>& fieldNos) {
  std::vector<int> scan;
  for (int n : fieldNos) {
    if (n < 0 || n >= static_cast<int>(fields_.size())) RaiseError("BeginFieldScan", kMsgIndexOutOfBounds);
    scan.push_back(n);
  }
  for (std::size_t n = 0; n < fields_.size(); ++n)
    if (IsAutoIncFieldType(fields_[n].FieldType)) scan.push_back(static_cast<int>(n));
  std::sort(scan.begin(), scan.end());
  scan.erase(std::unique(scan.begin(), scan.end()), scan.end());
  scanFields_ = std::move(scan);
}

void TQXDataArray::EndFieldScan() {
  if (scanFields_.empty()) return;
  scanFields_.clear();
  if (GetActive() && state_ == qdsBrowse && recordNo_ > 0 && RecordInFile(recordNo_)) {
    qd_->Seek(0, RecNoToOffset(recordNo_ - 1));
    DropBlobCaches(false);
    ReadRecord(false);
  }
}

}  // namespace qx
