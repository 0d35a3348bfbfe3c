#include "components/std_table.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "platform/codepage.h"

namespace qx::components {

using platform::TBookmark;
using platform::TField;
using platform::TGetMode;
using platform::TGetResult;
using platform::TRecordBuffer;
using platform::TVariant;

namespace {

// Field types whose size and fixed attribute the definitions carry, and
// the auto-increment types, which are read-only.
bool HasSize(std::uint8_t type) { return type == 20 || type == 21 || type == 26; }
bool IsAutoInc(std::uint8_t type) { return type == 8 || type == 30 || type == 31 || type == 32; }

// Index tag option bits.
constexpr std::uint8_t kTagUniqueBit = 1, kTagCaseBit = 2, kTagDescendingBit = 8;

}  // namespace

// ---------------------------------------------------------------------------
// The bookmark block

void TQXStdBookmark::EncodeTo(std::uint8_t* out) const {
  std::fill(out, out + kSize, 0);
  out[0] = Deleted ? 1 : 0;
  PutLE64(out + 1, static_cast<std::uint64_t>(RecNo));
  PutLE32(out + 9, static_cast<std::uint32_t>(Tag));
  // out[13..16] are not used.
  PutLE64(out + 17, static_cast<std::uint64_t>(Position.Leaf));
  PutLE16(out + 25, static_cast<std::uint16_t>(Position.Index));
  // out[27..32] are the rest of the index position, zero.
  out[33] = Flag;
}

TQXStdBookmark TQXStdBookmark::DecodeFrom(const std::uint8_t* bytes, std::size_t size) {
  TQXByteReader r(bytes, size, "TQXStdBookmark.DecodeFrom");
  TQXStdBookmark b;
  b.Deleted = r.U8("the deleted flag") != 0;
  b.RecNo = r.I64("the record number");
  b.Tag = r.I32("the index tag");
  r.Skip(4, "the bookmark");
  b.Position.Leaf = r.I64("the index position");
  b.Position.Index = r.I16("the index position");
  r.Skip(6, "the index position");
  b.Flag = r.U8("the bookmark flag");
  return b;
}

// ---------------------------------------------------------------------------

TQXCustomStdTable::TQXCustomStdTable(platform::TComponent* owner) : TDataSet(owner) {
  provider_ = std::make_unique<TQXProviderTable>(false);
  // The adapter reads: another user's change is no collision to ask about.
  provider_->SetCollisionQuery(false);
}

TQXCustomStdTable::~TQXCustomStdTable() {
  SetMasterSource(nullptr);
  SetDataBase(nullptr);
  try {
    if (provider_->GetActive()) provider_->CloseTable(true);
  } catch (...) {
    // A destructor has no one to tell.
  }
}

void TQXCustomStdTable::ApplyTableSettings() {
  provider_->SetLocation(location_);
  provider_->SetTableName(tableName_);
  provider_->SetIndexName(indexName_);
}

void TQXCustomStdTable::SetTableName(const std::string& name) {
  if (Active()) throw platform::Exception("Cannot change the table of an open dataset");
  tableName_ = name;
}

void TQXCustomStdTable::SetLocation(const std::string& location) {
  if (location == location_) return;
  location_ = location;
  if (Active()) {
    provider_->SetLocation(location);
    location_ = provider_->GetLocation();
  } else if (!tableName_.empty()) {
    ApplyTableSettings();
  }
}

void TQXCustomStdTable::SetIndexName(const std::string& name) {
  indexName_ = name;
  if (!Active()) return;
  provider_->SetIndexName(name);
  FixKeySize();
  First();
}

void TQXCustomStdTable::FixKeySize() {
  TQXTable* local = provider_->LocalTable();
  const std::int64_t size = local && !provider_->GetIndexName().empty() ? local->GetKeySize() : 0;
  keySize_ = size > 0 ? static_cast<std::int32_t>(size) : 0;
}

void TQXCustomStdTable::SetDataBase(TQXComDataBase* dataBase) {
  if (dataBase == dataBase_) return;
  if (dataBase_) {
    dataBase_->RemoveLinkComponent(this);
    RemoveFreeNotification(dataBase_);
  }
  dataBase_ = dataBase;
  if (!dataBase_) return;
  FreeNotification(dataBase_);
  dataBase_->AddLinkComponent(this, TQXDataBaseLinkCallback(this, &TQXCustomStdTable::TakeDataBaseSettings));
  TakeDataBaseSettings(dataBase_, this);
}

void TQXCustomStdTable::TakeDataBaseSettings(TQXComDataBase* dataBase, platform::TComponent* adapter) {
  if (!dataBase || !adapter || Active()) return;
  SetLocation(dataBase->Location());
  SetCodePage(dataBase->CodePage());
  SetPassword(dataBase->Password());
  SetFlushing(dataBase->Flushing());
  SetReadOnly(dataBase->ReadOnly());
}

void TQXCustomStdTable::Notification(platform::TComponent* component, platform::TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation == platform::TOperation::opRemove && component == dataBase_) dataBase_ = nullptr;
}

void TQXCustomStdTable::SetFilter(const std::string& text) {
  filter_ = text;
  provider_->SetFilter(text);
  if (Active() && filtered_) {
    provider_->ApplyFilter();
    First();
  }
}

void TQXCustomStdTable::SetFiltered(bool value) {
  if (value == filtered_) return;
  filtered_ = value;
  if (!Active()) return;
  if (value) {
    provider_->ApplyFilter();
    provider_->SetFilteredRecords(true);
  } else {
    provider_->SetFilteredRecords(false);
    if (provider_->GetFiltered()) provider_->CancelFilter();
  }
  First();
}

// ---------------------------------------------------------------------------
// Opening and structure

void TQXCustomStdTable::SetActive(bool value) {
  if (value == Active()) return;
  TDataSet::SetActive(value);
  if (!value) return;
  if (MasterLink().Active()) {
    provider_->SetStrictSeek(false);
    ApplyMasterLink();
  }
  if (filtered_) {
    provider_->ApplyFilter();
    provider_->SetFilteredRecords(true);
    First();
  }
}

void TQXCustomStdTable::InternalOpen() {
  if (location_.empty() && dataBase_ && !dataBase_->Location().empty()) TakeDataBaseSettings(dataBase_, this);
  ApplyTableSettings();
  provider_->OpenTable();
  cursorState_ = provider_->GetEmpty() ? 0 : 1;
  primaryField_ = provider_->HasPrimaryKey() ? provider_->GetPrimaryFieldName() : std::string();
  if (FieldDefs().Count() == 0) InternalInitFieldDefs();
  CreateFields();
  if (IndexDefs().Count() == 0) UpdateIndexDefs();
  FixKeySize();
}

void TQXCustomStdTable::InternalClose() {
  provider_->CloseTable(true);
  cursorState_ = 0;
}

void TQXCustomStdTable::InternalInitFieldDefs() {
  // A table whose password was refused shows no structure.
  provider_->ReadFieldsInfo();
  if (!provider_->GetPasswordAccepted()) return;
  FieldDefs().Clear();
  for (std::int16_t i = 0; i < provider_->GetFieldsCount(); ++i) {
    TQXFieldInfo info;
    provider_->GetFieldsInfo(i, info);
    platform::TFieldDef& def = FieldDefs().Add();
    def.FieldNo = info.FieldNo + 1;
    def.Name = info.Name;
    def.DisplayName = info.Name;
    def.DataType = static_cast<platform::TFieldType>(info.DBType);
    def.Required = info.Required;
    def.Precision = info.Precision;
    if (HasSize(info.FieldType)) {
      def.Size = info.Size;
      def.Attributes |= platform::faFixed;
    }
    if (info.Required) def.Attributes |= platform::faRequired;
    if (IsAutoInc(info.FieldType)) def.Attributes |= platform::faReadonly;
  }
}

void TQXCustomStdTable::UpdateIndexDefs() {
  provider_->ReadIndexesInfo();
  if (!provider_->GetPasswordAccepted()) return;
  IndexDefs().Clear();
  if (!primaryField_.empty()) {
    platform::TIndexDef& def = IndexDefs().Add();
    def.Name = def.DisplayName = "+";
    def.Expression = primaryField_;
    def.Options = platform::ixPrimary | platform::ixUnique;
    def.Fields = primaryField_;
  }
  for (std::int16_t i = 0; i < provider_->GetIndexesCount(); ++i) {
    TQXIndexInfo info;
    provider_->GetIndexInfo(i, info);
    platform::TIndexDef& def = IndexDefs().Add();
    def.Name = def.DisplayName = info.TagName;
    def.Expression = info.Expression;
    def.Source = info.FileName;
    if (info.Expression.find("[#") != std::string::npos) def.Options |= platform::ixExpression;
    if (info.Options & kTagUniqueBit) def.Options |= platform::ixUnique;
    if (info.Options & kTagDescendingBit) def.Options |= platform::ixDescending;
    if (info.Options & kTagCaseBit) def.Options |= platform::ixCaseInsensitive;
    for (std::int32_t f = 0; f < FieldDefs().Count(); ++f) {
      if (provider_->IsFieldIndexed(FieldDefs()[f].Name, info.TagName) < 0) continue;
      if (!def.Fields.empty()) def.Fields += ";";
      def.Fields += FieldDefs()[f].Name;
    }
  }
}

std::int32_t TQXCustomStdTable::GetRecordSize() {
  return static_cast<std::int32_t>(TQXStdBookmark::kSize) + keySize_ + FieldCount();
}

// ---------------------------------------------------------------------------
// Records

void TQXCustomStdTable::ReadRecord(TRecordBuffer& buffer) {
  TQXNWBookmark engine;
  provider_->GetBookmark(engine);
  TQXStdBookmark block;
  block.Deleted = provider_->GetDeleted();
  block.RecNo = engine.RecNo;
  block.Position = engine.Position;
  block.Tag = engine.TagName.empty() ? -1 : provider_->IndexOfIndexes(engine.TagName);
  block.Flag = provider_->GetBof() ? TQXStdBookmark::kBOF : provider_->GetEof() ? TQXStdBookmark::kEOF
                                                                                 : TQXStdBookmark::kCurrent;
  buffer.Bytes.assign(static_cast<std::size_t>(GetRecordSize()), 0);
  block.EncodeTo(buffer.Bytes.data());
  if (block.Tag >= 0 && keySize_ > 0 && provider_->LocalTable()) {
    std::vector<std::uint8_t> key;
    provider_->LocalTable()->GetCurrentKey(key);
    std::copy_n(key.begin(), std::min<std::size_t>(key.size(), static_cast<std::size_t>(keySize_)),
                buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(TQXStdBookmark::kSize));
  }
  const std::size_t flags = TQXStdBookmark::kSize + static_cast<std::size_t>(keySize_);
  buffer.Values.assign(static_cast<std::size_t>(FieldCount()), TVariant());
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    const TField* f = Fields(i);
    TVariant v = provider_->GetFieldAsVariant(static_cast<std::int16_t>(f->FieldNo() - 1));
    const bool null = v.IsEmptyOrNull();
    buffer.Bytes[flags + static_cast<std::size_t>(i)] = null ? 1 : 0;
    buffer.Values[static_cast<std::size_t>(i)] = null ? TVariant::Null() : std::move(v);
  }
}

TGetResult TQXCustomStdTable::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) {
  if (!provider_->GetActive()) {
    if (doCheck) RaiseQXError("GetRecord", provider_.get(), location_, tableName_, "Table must be active", {});
    return platform::grError;
  }
  const bool empty = provider_->GetEmpty();
  if (empty) mode = platform::gmCurrent;
  auto flagOf = [&] { return TQXStdBookmark::DecodeFrom(buffer.Bytes.data(), buffer.Bytes.size()).Flag; };
  TGetResult result = platform::grError;
  switch (mode) {
    case platform::gmNext:
      if (cursorState_ == 1) {
        ReadRecord(buffer);
        buffer.Bytes[33] = TQXStdBookmark::kCurrent;
        cursorState_ = 2;
        result = platform::grOK;
      } else if (cursorState_ == 2) {
        provider_->Next();
        ReadRecord(buffer);
        result = flagOf() == TQXStdBookmark::kEOF ? platform::grEOF : platform::grOK;
      } else if (cursorState_ == 3) {
        ReadRecord(buffer);
        cursorState_ = 2;
        result = platform::grEOF;
      }
      break;
    case platform::gmPrior:
      if (cursorState_ == 1) {
        ReadRecord(buffer);
        cursorState_ = 2;
        result = platform::grBOF;
      } else if (cursorState_ == 2) {
        provider_->Prior();
        ReadRecord(buffer);
        result = flagOf() == TQXStdBookmark::kBOF ? platform::grBOF : platform::grOK;
      } else if (cursorState_ == 3) {
        ReadRecord(buffer);
        buffer.Bytes[33] = TQXStdBookmark::kCurrent;
        cursorState_ = 2;
        result = platform::grOK;
      }
      break;
    case platform::gmCurrent:
      if (cursorState_ == 2 && !empty) {
        ReadRecord(buffer);
        result = platform::grOK;
      }
      break;
  }
  if (result == platform::grError && empty) result = platform::grEOF;
  return result;
}

TVariant TQXCustomStdTable::GetFieldData(const TField* field) {
  if (!Active() || IsEmpty() || !field) return TVariant::Null();
  const TRecordBuffer& buffer = ActiveBuffer();
  const auto i = static_cast<std::size_t>(field->Index());
  if (i >= buffer.Values.size() || buffer.Bytes.at(TQXStdBookmark::kSize + static_cast<std::size_t>(keySize_) + i) != 0)
    return TVariant::Null();
  return buffer.Values[i];
}

void TQXCustomStdTable::SetFieldData(TField*, const TVariant&) {
  throw platform::Exception("Cannot modify a read-only dataset");
}

std::int64_t TQXCustomStdTable::RecordCount() {
  if (!Active()) throw platform::Exception("Cannot perform this operation on a closed dataset");
  return provider_->GetRecordCount();
}

std::int64_t TQXCustomStdTable::RecNo() {
  if (!Active()) throw platform::Exception("Cannot perform this operation on a closed dataset");
  if (cursorState_ == 0 || IsEmpty()) return 0;
  return TQXStdBookmark::DecodeFrom(ActiveBuffer().Bytes.data(), ActiveBuffer().Bytes.size()).RecNo;
}

void TQXCustomStdTable::SetRecNo(std::int64_t value) {
  if (!Active() || value == RecNo()) return;
  provider_->GotoRecordNo(value);
  cursorState_ = 2;
  CursorPosChanged();
  Resync();
}

void TQXCustomStdTable::InternalFirst() {
  provider_->First();
  cursorState_ = provider_->GetEmpty() ? 0 : 1;
}

void TQXCustomStdTable::InternalLast() {
  provider_->Last();
  cursorState_ = provider_->GetEmpty() ? 0 : 3;
}

// ---------------------------------------------------------------------------
// Bookmarks

TBookmark TQXCustomStdTable::GetBookmarkData(const TRecordBuffer& buffer) {
  return TBookmark(buffer.Bytes.begin(),
                   buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(TQXStdBookmark::kSize + keySize_));
}

TQXNWBookmark TQXCustomStdTable::EngineBookmark(const TQXStdBookmark& block) {
  TQXNWBookmark engine;
  engine.RecNo = block.RecNo;
  engine.Position = block.Position;
  if (block.Tag >= 0 && block.Tag < provider_->GetIndexesCount()) {
    TQXIndexInfo info;
    provider_->GetIndexInfo(static_cast<std::int16_t>(block.Tag), info);
    engine.TagName = info.TagName;
  }
  return engine;
}

void TQXCustomStdTable::InternalGotoBookmark(const TBookmark& bookmark) {
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(bookmark.data(), bookmark.size());
  if (block.RecNo <= 0) return;
  provider_->GotoBookmark(EngineBookmark(block));
  cursorState_ = 2;
}

void TQXCustomStdTable::InternalSetToRecord(const TRecordBuffer& buffer) {
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(buffer.Bytes.data(), buffer.Bytes.size());
  if (block.RecNo <= 0) return;
  provider_->GotoBookmarkQuiet(EngineBookmark(block));
  cursorState_ = 2;
}

bool TQXCustomStdTable::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.empty() || !Active()) return false;
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(bookmark.data(), bookmark.size());
  if (block.Tag < 0) return block.RecNo > 0 && provider_->RecordExists(block.RecNo);
  return provider_->BookmarkValid(EngineBookmark(block));
}

std::int32_t TQXCustomStdTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  const TQXStdBookmark x = TQXStdBookmark::DecodeFrom(a.data(), a.size());
  const TQXStdBookmark y = TQXStdBookmark::DecodeFrom(b.data(), b.size());
  if (x.Tag >= 0 && x.Tag == y.Tag && a.size() == b.size() && provider_->LocalTable()) {
    // Both carry their key in the same tag: the tag's order decides.
    TQXTable& local = *provider_->LocalTable();
    TQXBuiltInIndex* tag = local.FindIndexTag(EngineBookmark(x).TagName);
    if (tag && a.size() == TQXStdBookmark::kSize + static_cast<std::size_t>(tag->GetKeyLength())) {
      std::int64_t recX = x.RecNo, recY = y.RecNo;
      return local.CompareIndexKeys(a.data() + TQXStdBookmark::kSize, b.data() + TQXStdBookmark::kSize, recX, recY,
                                    *tag);
    }
  }
  return x.RecNo < y.RecNo ? -1 : x.RecNo > y.RecNo ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Locate and Lookup

std::string TQXCustomStdTable::FieldText(const TField* field) {
  const TVariant v = provider_->GetFieldAsVariant(static_cast<std::int16_t>(field->FieldNo() - 1));
  return v.IsEmptyOrNull() ? std::string() : v.ToString();
}

bool TQXCustomStdTable::LocateRecord(const std::string& keyFields, const std::vector<TVariant>& keyValues,
                                     std::uint8_t options) {
  const bool caseless = options & platform::loCaseInsensitive;
  const bool partial = options & platform::loPartialKey;
  std::vector<std::string> wanted;
  for (const TVariant& v : keyValues) {
    std::string text = v.IsEmptyOrNull() ? std::string() : v.ToString();
    wanted.push_back(caseless ? platform::AnsiUpperCase(text) : text);
  }
  const std::vector<TField*> fields = GetFieldList(keyFields);
  const std::size_t n = std::min(wanted.size(), fields.size());
  // Nothing to compare finds nothing.
  if (n == 0) return false;

  auto matches = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      std::string text = FieldText(fields[i]);
      if (caseless) text = platform::AnsiUpperCase(text);
      if (partial && i + 1 == n) text = text.substr(0, wanted[i].size());
      if (text != wanted[i]) return false;
    }
    return true;
  };

  locating_ = true;
  const std::string savedIndex = provider_->GetIndexName();
  const bool ranged = provider_->GetRanged();
  if (ranged) provider_->SaveRange();
  bool found = false;
  std::int64_t foundRecNo = 0;
  try {
    // A tag whose fields are exactly the key fields searches by key.
    const platform::TIndexDef* tag = nullptr;
    for (std::int32_t i = 0; i < IndexDefs().Count(); ++i) {
      const platform::TIndexDef& def = IndexDefs()[i];
      // A case-sensitive tag orders "PIN" far from "pin": a search that
      // ignores case scans instead.
      if (caseless && !(def.Options & platform::ixCaseInsensitive)) continue;
      if (!(def.Options & platform::ixPrimary) && def.Fields == keyFields) {
        tag = &def;
        break;
      }
    }
    if (tag) {
      if (platform::AnsiUpperCase(tag->Name) != platform::AnsiUpperCase(savedIndex)) provider_->SetIndexName(tag->Name);
      provider_->SetKey();
      for (std::size_t i = 0; i < n; ++i)
        provider_->SetFieldAsStringSafe(static_cast<std::int16_t>(fields[i]->FieldNo() - 1), wanted[i]);
      if ((tag->Options & platform::ixUnique) && !partial && !caseless && n == fields.size()) {
        found = provider_->GotoKey();
      } else {
        provider_->GotoNearest();
        found = true;
      }
      found = found && !provider_->GetEmpty() && matches();
    } else {
      provider_->First();
      while (!provider_->GetEmpty()) {
        if (matches()) {
          found = true;
          break;
        }
        const std::int64_t before = provider_->GetRecordNo();
        provider_->Next();
        if (provider_->GetEof() || provider_->GetRecordNo() == before) break;
      }
    }
    if (found) foundRecNo = provider_->GetRecordNo();
    if (platform::AnsiUpperCase(provider_->GetIndexName()) != platform::AnsiUpperCase(savedIndex))
      provider_->SetIndexName(savedIndex);
    if (ranged) provider_->RestoreRange();
    if (found) {
      provider_->GotoRecordNo(foundRecNo);
      found = provider_->RecordExists(foundRecNo);
    }
  } catch (...) {
    locating_ = false;
    throw;
  }
  locating_ = false;
  return found;
}

bool TQXCustomStdTable::Locate(const std::string& keyFields, const std::vector<TVariant>& keyValues,
                               std::uint8_t options) {
  if (!Active() || IsEmpty()) return false;
  TQXNWBookmark saved;
  provider_->GetBookmark(saved);
  const std::uint8_t savedState = cursorState_;
  bool found = false;
  try {
    found = LocateRecord(keyFields, keyValues, options);
  } catch (...) {
    provider_->GotoBookmark(saved);
    cursorState_ = savedState;
    throw;
  }
  if (!found) {
    // The dataset stays on the record it was on.
    provider_->GotoBookmark(saved);
    cursorState_ = savedState;
    return false;
  }
  CursorPosChanged();
  cursorState_ = 2;
  Resync();
  return true;
}

TVariant TQXCustomStdTable::Lookup(const std::string& keyFields, const std::vector<TVariant>& keyValues,
                                   const std::string& resultFields) {
  if (!Active() || IsEmpty()) return TVariant::Null();
  TQXNWBookmark saved;
  provider_->GetBookmark(saved);
  TVariant result = TVariant::Null();
  try {
    if (LocateRecord(keyFields, keyValues, 0)) {
      const std::vector<TField*> fields = GetFieldList(resultFields);
      if (!fields.empty()) {
        TVariant v = provider_->GetFieldAsVariant(static_cast<std::int16_t>(fields.front()->FieldNo() - 1));
        if (!v.IsEmptyOrNull()) result = std::move(v);
      }
    }
  } catch (...) {
    provider_->GotoBookmark(saved);
    throw;
  }
  provider_->GotoBookmark(saved);
  return result;
}

// ---------------------------------------------------------------------------
// Blob streams

void TQXCustomStdTable::RaiseError(const char* method, const std::string& msg) const {
  RaiseQXError(method, provider_.get(), tableName_, Name(), msg, {});
}

std::unique_ptr<TQXBlobStream> TQXCustomStdTable::CreateBlobStream(const TField& field, std::uint8_t mode) {
  if (mode != TQXBlobStream::kRead) throw platform::Exception("Cannot modify a read-only dataset");
  return std::make_unique<TQXBlobStream>(*this, field);
}

TQXBlobStream::TQXBlobStream(TQXCustomStdTable& table, const TField& field) : table_(table) {
  const TVariant v = field.AsVariant();
  if (!v.IsEmptyOrNull()) data_ = v.ToString();
}

std::int64_t TQXBlobStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  const std::int64_t available = std::max<std::int64_t>(0, Size() - position_);
  const std::int64_t n = std::min(count, available);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TQXBlobStream::Write(const void*, std::int64_t) { table_.RaiseError("Write", "Stream not in write mode"); }

void TQXBlobStream::SetSize(std::int64_t) { table_.RaiseError("SetSize", "Stream not in write mode"); }

std::int64_t TQXBlobStream::Seek(std::int64_t offset, platform::TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == platform::kSeekCurrent) base = position_;
  if (origin == platform::kSeekEnd) base = Size();
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

// ---------------------------------------------------------------------------
// Master link

void TQXCustomStdTable::ApplyMasterLink() {
  if (!MasterLink().Active()) return;
  const std::vector<TField*> masterFields = MasterLink().Fields();
  // The detail's fields: those of the current index.
  const platform::TIndexDef* def = indexName_.empty() ? nullptr : IndexDefs().Find(indexName_);
  if (!def) {
    for (std::int32_t i = 0; i < IndexDefs().Count() && !def; ++i)
      if (IndexDefs()[i].Options & platform::ixPrimary) def = &IndexDefs()[i];
  }
  if (!def) throw platform::Exception("A detail dataset needs an index over its link fields");
  const std::vector<TField*> detailFields = GetFieldList(def->Fields);
  const std::size_t n = std::min(masterFields.size(), detailFields.size());
  auto copy = [&] {
    for (std::size_t i = 0; i < n; ++i)
      provider_->SetFieldAsStringSafe(static_cast<std::int16_t>(detailFields[i]->FieldNo() - 1),
                                      masterFields[i]->AsString());
  };
  provider_->EditRangeStart();
  copy();
  provider_->EditRangeEnd();
  copy();
  provider_->ApplyRange();
  First();
}

void TQXCustomStdTable::MasterChanged() { ApplyMasterLink(); }

void TQXCustomStdTable::MasterDisabled() {
  if (!provider_->GetRanged()) return;
  provider_->CancelRange();
  First();
}

}  // namespace qx::components
