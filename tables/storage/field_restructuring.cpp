// AddField, DropField and AlterField: the only operations that change a
// table's field list. Each holds the closed table without sharing, reads
// and checks the structure, and builds the new table through the one
// rebuild of table_rebuild.h, so that a failure or a killed process never
// leaves a half-changed table.
#include "tables/storage/field_restructuring.h"

#include <cctype>
#include <cstring>

#include "foundation/base_file.h"
#include "foundation/byte_order.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/descriptor_arrays.h"
#include "tables/storage/edit_data_array.h"
#include "tables/storage/packed_datetime.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/table_rebuild.h"

namespace qx {

namespace {

std::uint32_t PackedToday() { return EncodePackedDate(platform::Date()); }

// Descriptor size for a field of the type and size given; raises the
// size and type errors in their order.
std::uint16_t DescriptorSize(TQXEditDataArray& da, const char* method, TQXFieldType type, std::uint16_t size,
                             const std::string& root) {
  std::uint32_t limit = type == qftWideString ? 32767 : 65534;
  switch (type) {
    case qftLongString:
    case qftBytes:
    case qftWideString:
      if (size > limit) da.RaiseErrorFmt(method, kMsgSizeLess, {std::to_string(limit)});
      if (size < 1) da.RaiseError(method, kMsgSizeGreater);
      break;
    default:
      break;
  }
  if (FieldTypeRow(type) < 0) da.RaiseError(method, kMsgTypeNotImplemented);
  switch (type) {
    case qftLongString:
    case qftBytes:
      return size;
    case qftWideString:
      return static_cast<std::uint16_t>(size * 2);
    default:
      break;
  }
  if (IsBlobFieldType(type)) {
    if (size > 8) return size;
    std::int64_t block = GetDiskBlockSize(root);
    if (block <= 8 || block > 65535) block = 4096;
    return static_cast<std::uint16_t>(block);
  }
  return FieldTypeStoredSize(type);
}

bool AnyBlobField(const TQSFldDescArray& fields) {
  for (const TQSFieldDesc& f : fields)
    if (IsBlobFieldType(f.FieldType())) return true;
  return false;
}

// A fresh QD header for a rebuilt table of that identity.
TQDHeader NewDataHeader(const TQXTableIdentity& identity) {
  TQDHeader h;
  h.SetCurrentVersion(identity);
  return h;
}

}  // namespace

std::string NormalizeFieldName(const std::string& name) { return platform::AnsiUpperCase(name.substr(0, 31)); }

// ---------------------------------------------------------------------------
// The table held for a structural operation

TQXEditDataArray::TStructureHold::TStructureHold(TQXEditDataArray& table, const char* method, bool openQD,
                                                 bool openQE)
    : table_(table), exclusive_(table.exclusive_) {
  table.RecoverRestructuring();
  table.AlignQSName();
  for (TQXFile* f : {table.qd_.get(), table.qe_.get()}) {
    f->SetFullPath(table.qs_->GetFullPath());
    f->SetName(table.qs_->Name());
  }
  table.LoadMemoryFiles();
  auto exists = [&](TQXFile& f) {
    if (table.device_ == qdtMemory) return f.MemorySize() > 0;
    f.ResetExistence();
    return f.Exists();
  };
  HasQD = exists(*table.qd_);
  HasQE = exists(*table.qe_);
  // Nobody else may have the table open while it is rebuilt.
  if (openQD && HasQD) table.OpenFile(*table.qd_, true, kTableShareNone, kTableAccessReadWrite);
  if (openQE && HasQE) table.OpenFile(*table.qe_, true, kTableShareNone, kTableAccessReadWrite);
  table.OpenFile(*table.qs_, true, kTableShareNone, kTableAccessReadWrite);
  std::vector<std::uint8_t> image;
  if (!table.LoadStructureImage(image)) table.RaiseError(method, kMsgDamaged);
  Structure = TQSFieldsImage::Decode(image);
}

TQXEditDataArray::TStructureHold::~TStructureHold() { Close(); }

void TQXEditDataArray::TStructureHold::Close() {
  for (TQXFile* f : {table_.qs_.get(), table_.qd_.get(), table_.qe_.get()}) {
    try {
      f->CloseFile();
    } catch (...) {
      // Closing a file this operation only read cannot lose anything.
    }
  }
}

std::int64_t TQXEditDataArray::TStructureHold::Records() const {
  return HasQD ? QDRecordCount(table_.qd_->GetSize(), Structure.Header.RecordSize) : 0;
}

bool TQXEditDataArray::TStructureHold::PasswordMatches() const {
  return qx::PasswordMatches(Structure.StoredPassword, Structure.Header.PasswordCheck, table_.password_);
}

void TQXEditDataArray::RecoverRestructuring() {
  if (device_ == qdtMemory) return;
  AlignQSName();
  if (qs_->Name().empty()) return;
  RecoverTableRebuild(FullBase(*qs_));
  Invalidate();
}

void TQXEditDataArray::CheckFreeSpace(const char* method, std::int64_t needed, bool test) {
  std::int64_t available = device_ == qdtMemory ? static_cast<std::int64_t>(GetAvailPhysMemory())
                                                : GetDiskFreeBytes(qs_->GetFullPath());
  if (available <= 0) RaiseError(method, kMsgUncertain);
  if (test && needed > available) RaiseError(method, kMsgSpace);
}

// ---------------------------------------------------------------------------
// AddField

void TQXEditDataArray::AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled,
                                bool required, std::uint16_t precision) {
  static constexpr const char* M = "AddField";
  CheckWritable(M);
  CheckInactive(M);
  if (type == qftUnknown) RaiseError(M, kMsgTypeNotImplemented);
  if (name.empty()) RaiseError(M, kMsgParameters);
  name = NormalizeFieldName(name);
  TStructureHold hold(*this, M, true);
  TQSFieldsImage& s = hold.Structure;
  TQSFieldDesc d;
  d.TypeCode = FieldTypeCode(type);
  d.Scrambled = scrambled;
  d.Size = DescriptorSize(*this, M, type, size, qs_->GetRoot());
  // An AutoInc field is always required; the record store serves one
  // AutoInc field, so a second one of any width is refused.
  d.Required = required || IsAutoIncFieldType(type);
  d.Precision = precision;
  d.Name = name;
  for (const TQSFieldDesc& f : s.Fields) {
    if (f.Name == name) RaiseErrorFmt(M, kMsgFieldDuplicated, {name});
    if (IsAutoIncFieldType(type) && IsAutoIncFieldType(f.FieldType())) RaiseError(M, kMsgAutoIncExists);
  }
  const std::int64_t oldSize = s.Header.RecordSize;
  const std::int64_t slot = d.SlotSize();
  const std::int64_t newSize = oldSize + slot;
  if (hold.HasQD) CheckFreeSpace(M, hold.Records() * newSize + kQDHeaderBytes, true);
  if (!hold.PasswordMatches()) RaiseError(M, kMsgPassword);

  s.Header.ChangeDate = PackedToday();
  if (IsBlobFieldType(type)) s.Header.BlobChangeDate = s.Header.ChangeDate;
  s.Fields.push_back(d);
  TQXTableRebuild rebuild(*this, M);
  rebuild.WriteNewFile("QS", s.Encode());
  const TQDHeader header = NewDataHeader(s.Header.Identity);
  if (hold.HasQD) {
    const TQSHeader& h = s.Header;
    const bool autoInc = IsAutoIncFieldType(type);
    TQXRecordRewrite rw;
    rw.OldSize = oldSize;
    rw.NewSize = newSize;
    // The new slot goes behind the old ones; existing records, marked ones
    // too, number their AutoInc in file order.
    rw.Convert = [&](const std::uint8_t* in, std::int64_t recNo, std::uint8_t* out) {
      std::memcpy(out, in, static_cast<size_t>(oldSize));
      std::uint8_t* p = out + oldSize;
      std::memset(p, 0, static_cast<size_t>(slot));
      if (autoInc) {
        std::uint8_t le[8];
        PutLE64(le, static_cast<std::uint64_t>(recNo));
        std::memcpy(p, le, static_cast<size_t>(slot));
      }
      out[1] ^= EncodeBlock(p, h.Permutation.data(), static_cast<std::uint32_t>(slot), h.KeyByte(), h.Inverted(),
                            scrambled, 0, false);
    };
    rebuild.RewriteRecords(*qd_, nullptr, header, rw);
  } else {
    rebuild.WriteNewFile("QD", header.Encode());
  }
  if (IsBlobFieldType(type) && !hold.HasQE) rebuild.WriteNewFile("QE", TQEHeader{}.Encode());
  hold.Close();
  rebuild.Switch();
  ReadFieldsInfo();
}

// ---------------------------------------------------------------------------
// DropField

void TQXEditDataArray::DropField(std::string name) {
  static constexpr const char* M = "DropField";
  CheckWritable(M);
  if (name.empty()) RaiseError(M, kMsgParameters);
  CheckInactive(M);
  name = NormalizeFieldName(name);
  TStructureHold hold(*this, M, true);
  TQSFieldsImage& s = hold.Structure;
  std::size_t found = s.Fields.size();
  for (std::size_t i = 0; i < s.Fields.size() && found == s.Fields.size(); ++i)
    if (s.Fields[i].Name == name) found = i;
  if (found == s.Fields.size()) RaiseError(M, kMsgInvalidName);
  const std::int64_t oldSize = s.Header.RecordSize;
  const std::int64_t offset = s.SlotOffset(found);
  const std::int64_t slot = s.Fields[found].SlotSize();
  const std::int64_t newSize = oldSize - slot;
  if (hold.HasQD) CheckFreeSpace(M, hold.Records() * newSize + kQDHeaderBytes, true);
  passwordOK_ = hold.PasswordMatches();
  if (!passwordOK_) RaiseError(M, kMsgPassword);

  s.Header.ChangeDate = PackedToday();
  if (IsBlobFieldType(s.Fields[found].FieldType())) s.Header.BlobChangeDate = s.Header.ChangeDate;
  s.Fields.erase(s.Fields.begin() + static_cast<std::ptrdiff_t>(found));
  TQXTableRebuild rebuild(*this, M);
  rebuild.WriteNewFile("QS", s.Encode());
  if (hold.HasQD) {
    TQXRecordRewrite rw;
    rw.OldSize = oldSize;
    rw.NewSize = newSize;
    rw.Convert = [&](const std::uint8_t* in, std::int64_t, std::uint8_t* out) {
      std::memcpy(out, in, static_cast<size_t>(offset));
      std::memcpy(out + offset, in + offset + slot, static_cast<size_t>(oldSize - offset - slot));
      out[1] = XorChecksum(out + 2, static_cast<size_t>(newSize - 2));
    };
    rebuild.RewriteRecords(*qd_, nullptr, NewDataHeader(s.Header.Identity), rw);
  }
  // While blob fields remain, the dropped field's blocks stay in the QE file
  // until the table is packed.
  if (!AnyBlobField(s.Fields)) rebuild.DropQE();
  hold.Close();
  rebuild.Switch();
  ReadFieldsInfo();
}

// ---------------------------------------------------------------------------
// AlterField

namespace {

bool IsNumericType(TQXFieldType t) { return IsIntegerFieldType(t) || IsFloatFieldType(t) || t == qftCurrency; }

// Whether a text is a number the lenient parsers take as it stands: signs,
// digits, one decimal separator, an exponent and group spaces. A text
// without digits would otherwise turn into a silent 0.
bool LooksNumeric(const std::string& text) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\xA0') t.push_back(c);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

}  // namespace

// What the checks of AlterField settle before anything is written.
struct TQXEditDataArray::TAlterPlan {
  int Field = 0;              // the altered field A
  TQXFieldType Type = qftUnknown;
  TQSFieldsImage Structure;   // the new structure
  std::int64_t Records = 0;
};

TQXEditDataArray::TAlterPlan TQXEditDataArray::PlanAlterField(TStructureHold& hold, const std::string& oldName,
                                                              const std::string& newName, TQXFieldType type,
                                                              std::uint16_t size, bool scrambled, bool required,
                                                              std::uint16_t precision) {
  static constexpr const char* M = "AlterField";
  TQSFieldDesc d;
  d.TypeCode = FieldTypeCode(type);
  d.Scrambled = scrambled;
  d.Size = DescriptorSize(*this, M, type, size, qs_->GetRoot());
  d.Required = required || IsAutoIncFieldType(type);
  d.Precision = precision;
  d.Name = newName;
  TAlterPlan plan;
  plan.Type = type;
  plan.Structure = hold.Structure;
  TQSFieldsImage& s = plan.Structure;
  std::size_t a = s.Fields.size();
  for (std::size_t i = 0; i < s.Fields.size(); ++i)
    if (s.Fields[i].Name == oldName) a = i;
  if (a == s.Fields.size()) RaiseError(M, kMsgInvalidName);
  for (std::size_t i = 0; i < s.Fields.size(); ++i) {
    if (i == a) continue;
    if (s.Fields[i].Name == newName) RaiseErrorFmt(M, kMsgFieldDuplicated, {newName});
    if (IsAutoIncFieldType(type) && IsAutoIncFieldType(s.Fields[i].FieldType())) RaiseError(M, kMsgAutoIncExists);
  }
  passwordOK_ = hold.PasswordMatches();
  plan.Records = hold.Records();
  if (hold.HasQD)
    CheckFreeSpace(M, plan.Records * (s.Header.RecordSize - s.Fields[a].SlotSize() + d.SlotSize()) + kQDHeaderBytes,
                   plan.Records > 0);
  if (!passwordOK_) RaiseError(M, kMsgPassword);
  plan.Field = static_cast<int>(a);
  // The new structure keeps the table's creation date, codec, identity,
  // password and index-tag descriptors.
  s.Fields[a] = d;
  s.Header.ChangeDate = PackedToday();
  return plan;
}

// Values going into an AutoInc field must be positive and increase in file
// order.
void TQXEditDataArray::CheckAutoIncValues(const TAlterPlan& plan) {
  if (!IsAutoIncFieldType(plan.Type)) return;
  std::int64_t previous = 0;
  for (std::int64_t r = 1; r <= plan.Records; ++r) {
    GotoRecNo(r);
    std::string text;
    GetFieldAsString(plan.Field, text);
    const std::int64_t v = ParseInt64(text);
    if (v <= 0 || v <= previous) RaiseErrorFmt("AlterField", kMsgInvalidAutoInc, {text, std::to_string(r)});
    previous = v;
  }
}

// Every record of this open table into the target table in file order: the
// altered field through its text, refusing a text the new type cannot
// hold; the other fields byte for byte; blob values written anew (which
// compacts the QE file); marked records stay marked.
void TQXEditDataArray::CopyIntoAlteredTable(TQXEditDataArray& target, const TAlterPlan& plan) {
  const int a = plan.Field;
  const TQXIntField& old = fields_[static_cast<size_t>(a)];
  const bool sameForm =
      old.FieldType == plan.Type && old.ValueSize == target.fields_[static_cast<size_t>(a)].ValueSize;
  TQXScopedValue<bool> targetAdvanced(target.advancedMode_, true);
  TQXScopedValue<bool> targetKeep(target.keepAutoIncOnPost_, true);
  for (std::int64_t r = 1; r <= plan.Records; ++r) {
    // A damaged record raises here and stops the rebuild: no value of it
    // is copied.
    GotoRecNo(r);
    target.Append();
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
      TQXIntField& f = fields_[static_cast<size_t>(i)];
      if (i != a || sameForm) {
        if (f.StorageClass != qscBlob) {
          target.SetFieldBuffer(i, GetFieldData(i), f.ValueSize, FieldIsEmpty(i));
        } else if (!f.CurrentEmpty && target.fields_[static_cast<size_t>(i)].StorageClass == qscBlob) {
          LoadBlob(i, true);
          target.SetBlobBuffer(i, f.Blob->CurrentBlob.data(), static_cast<std::int64_t>(f.Blob->CurrentBlob.size()));
        }
        continue;
      }
      std::string text;
      GetFieldAsString(i, text);
      if (!text.empty() && IsNumericType(plan.Type) && !IsNumericType(f.FieldType) && !LooksNumeric(text))
        RaiseError("AlterField", kMsgInvalidValue);
      target.SetFieldAsStringSafe(i, text);
    }
    target.recordBuffer_[0] = SetRecordMark(target.recordBuffer_[0], kDeletedMark, deleted_);
    target.Post();
  }
}

void TQXEditDataArray::AlterField(std::string oldName, std::string newName, TQXFieldType type, std::uint16_t size,
                                  bool scrambled, bool required, std::uint16_t precision) {
  static constexpr const char* M = "AlterField";
  TQXScopedValue<bool> advanced(advancedMode_, false);
  TQXRestoredValue<bool> keep(keepAutoIncOnPost_);
  CheckWritable(M);
  if (oldName.empty() || newName.empty() || type == qftUnknown) RaiseError(M, kMsgParameters);
  CheckInactive(M);
  TStructureHold hold(*this, M, true);
  TAlterPlan plan = PlanAlterField(hold, NormalizeFieldName(oldName), NormalizeFieldName(newName), type, size,
                                   scrambled, required, precision);
  hold.Close();

  // The table stays this object's alone while the new one is built.
  TQXScopedValue<bool> exclusive(exclusive_, true);
  TQXTableRebuild rebuild(*this, M);
  TQXDataArray::OpenTable();
  TQXScopeExit closeTable([this] { CloseTable(false); });
  CheckAutoIncValues(plan);

  // The new table under the rebuild's name, written record by record by a
  // table object of its own.
  TQXEditDataArray target;
  target.SetDevice(device_);
  target.codePage_ = codePage_;
  target.exclusive_ = true;
  target.SetPassword(password_);
  target.SetLocation(qs_->GetFullPath());
  target.SetTableName(rebuild.NewTableName());
  rebuild.PlaceImage(target, "QS", plan.Structure.Encode());
  TQDHeader dataHeader = NewDataHeader(plan.Structure.Header.Identity);
  dataHeader.CommitStamp = TQXTableRebuild::NextStamp(*qd_);
  rebuild.PlaceImage(target, "QD", dataHeader.Encode());
  const bool blobs = AnyBlobField(plan.Structure.Fields);
  if (blobs) rebuild.PlaceImage(target, "QE", TQEHeader{}.Encode());
  target.TQXDataArray::OpenTable();
  keepAutoIncOnPost_ = IsAutoIncFieldType(type);
  CopyIntoAlteredTable(target, plan);
  // The memory device keeps the new images in the object; nothing is saved
  // under the rebuild's name.
  target.CloseTable(false);
  closeTable.Dismiss();
  CloseTable(false);
  rebuild.AdoptTable(target);
  if (!blobs) rebuild.DropQE();
  rebuild.Switch();
  ReadFieldsInfo();
}

}  // namespace qx
