/*
 * Presents an engine table, reached through a provider, as a dataset of buffered records. The
 * dataset asks GetRecord for rows, and each row becomes a byte block (bookmark, index key, null
 * flags) with a list of values beside it. The fetching, moving and editing methods share
 * cursorState_, which tells whether the engine's record has still to be handed out. A field write
 * goes to the engine first and is read back into the active buffer, while changed_ notes it so
 * that an edit the engine dropped can be repeated. A master link becomes a key range built in
 * set-key state, and a blob stream works over one field's value.
 */
#include "components/std_table.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/scope_guards.h"
#include "platform/class_info.h"
#include "platform/codepage.h"
#include "platform/ui/forms.h"

namespace qx::components {

using platform::TBookmark;
using platform::TField;
using platform::TGetMode;
using platform::TGetResult;
using platform::TRecordBuffer;
using platform::TVariant;
using platform::dsEdit;
using platform::dsInsert;

namespace {

// Field types whose size and fixed attribute the definitions carry, and
// the auto-increment types, which are read-only.
bool HasSize(std::uint8_t type) { return type == 20 || type == 21 || type == 26; }
bool IsAutoInc(std::uint8_t type) { return type == 8 || type == 30 || type == 31 || type == 32; }

// A text for a numeric field is converted by the variant rules first, so
// that text that is no number raises instead of being stored as 0.
TVariant ForField(const TField& field, const TVariant& value) {
  // Only text needs converting. The text "12" for an ftInteger field goes on as the 64-bit integer
  // 12 and for an ftFloat field as the double 12.0, while text for a type not listed below is
  // passed on unchanged.
  if (!value.IsText()) return value;
  switch (field.DataType()) {
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftWord:
    case platform::ftAutoInc:
    case platform::ftLargeint:
      return TVariant::Int64(value.ToInt64());
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD:
    case platform::ftFMTBcd:
      return TVariant::Double(value.ToDouble());
    default:
      return value;
  }
}

constexpr char kMsgNoBookmarkBlock[] = "The record buffer holds no bookmark block";

// Index tag option bits.
constexpr std::uint8_t kTagUniqueBit = 1, kTagCaseBit = 2, kTagDescendingBit = 8;

}  // namespace

// ---------------------------------------------------------------------------
// The bookmark block

void TQXStdBookmark::EncodeTo(std::uint8_t* out) const {
  // Zeroing first gives the unused bytes a fixed value, so two blocks with the same contents are
  // equal byte for byte. Numbers are stored low byte first: record number 258 puts 2, 1 and six
  // zeros at offsets 1 to 8.
  std::fill(out, out + kSize, 0);
  out[0] = Deleted ? 1 : 0;
  PutLE64(out + 1, static_cast<std::uint64_t>(RecNo));
  PutLE32(out + 9, static_cast<std::uint32_t>(Tag));
  // out[13..16] are not used.
  PutLE64(out + 17, static_cast<std::uint64_t>(Position.Leaf));
  PutLE16(out + 25, static_cast<std::uint16_t>(Position.Index));
  // out[27..32] are the rest of the index position, zero.
  out[kFlagOffset] = Flag;
}

// Reads the fields in EncodeTo's order, so a change of layout must be made in both. The skips step
// over the unused gaps: 1 + 8 + 4 + 4 + 8 + 2 + 6 bytes put the flag at offset 33. Bytes after the
// flag, such as the index key of a full bookmark, are not looked at here.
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
  // The other methods use provider_ without a null test, so it has to exist from here on. It
  // starts on the local side, as no data client is set yet.
  provider_ = std::make_unique<TQXProviderTable>(false);
  states_ = std::make_unique<TQXStdTableStates>();
  // The adapter reads: another user's change is no collision to ask about.
  provider_->SetCollisionQuery(false);
  provider_->SetOnAfterPost(TQXProviderNotifyEvent(this, &TQXCustomStdTable::EnginePosted));
  provider_->SetLinkUpdateEvent(TQXProviderNotifyEvent(this, &TQXCustomStdTable::RelationMoved));
}

void TQXCustomStdTable::RelationMoved() {
  // A link kept on the owner's side moved the table on the server: to the
  // key it found, or off every record when it found none. The active
  // record and Bof/Eof follow, so that the fields and IsEmpty agree. The
  // engine's own links put a local table back where it was before the
  // event is over, so a local table has nothing to follow.
  if (!Active() || State() != platform::dsBrowse || !provider_->IsRemote()) return;
  // The state has to be right before Resync, because GetRecord uses it to decide whether the
  // engine's record counts: with 0 and an empty table a fetch ends in grEOF.
  cursorState_ = provider_->GetEmpty() ? 0 : 2;
  Resync();
}

TQXCustomStdTable::~TQXCustomStdTable() {
  // The links to the master and the database are cut before the close, so that neither can reach
  // the table while it is being taken down.
  SetMasterSource(nullptr);
  SetDataBase(nullptr);
  try {
    // A pending edit is posted, as on any close.
    Close();
  } catch (...) {
    // A destructor has no one to tell: the edit is dropped with the table.
  }
  // A Close that failed above can leave the engine open with its edit. The edit is cancelled first
  // so that this close does not write it. The attempt has its own catch because an exception that
  // leaves a destructor ends the program.
  try {
    if (provider_->GetActive()) {
      if (EngineEditing()) provider_->Cancel();
      provider_->CloseTable(true);
    }
  } catch (...) {
  }
}

// Hands the three kept settings to the provider. They can change while the table is closed without
// reaching it, so InternalOpen runs this again just before the provider opens.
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
  // An open table passes the change on at once and takes back what the provider then reports, so
  // location_ agrees with the provider. A closed table without a name only keeps the text until
  // InternalOpen sends it.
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
  // Record buffers and bookmarks carry the key of the current index, so its length must be known
  // again before First reads records under the new index.
  FixKeySize();
  First();
}

// Finds how many key bytes a record and its bookmark carry. No index, a tag that is not found, and
// a length of zero or less all give 0, and bookmarks then hold the block alone. FindIndex answers
// for a local table only, so a remote table gets 0 as well.
void TQXCustomStdTable::FixKeySize() {
  const std::string name = provider_->GetIndexName();
  TQXBuiltInIndex* tag = name.empty() ? nullptr : provider_->FindIndex(name);
  const std::int64_t size = tag ? tag->GetKeyLength() : 0;
  keySize_ = size > 0 ? static_cast<std::int32_t>(size) : 0;
}

void TQXCustomStdTable::SetDataBase(TQXComDataBase* dataBase) {
  if (dataBase == dataBase_) return;
  // The old database's callback and free notification are taken off before the new one's are
  // added. Together with the early return for the same database, this keeps the table from being
  // registered twice.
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
  // An open table ignores its database's settings, also when the database calls this itself
  // through the callback. They are taken at a later call made while the table is closed.
  if (!dataBase || !adapter || Active()) return;
  SetLocation(dataBase->Location());
  SetCodePage(dataBase->CodePage());
  SetPassword(dataBase->Password());
  SetFlushing(dataBase->Flushing());
  SetReadOnly(dataBase->ReadOnly());
}

void TQXCustomStdTable::Notification(platform::TComponent* component, platform::TOperation operation) {
  TDataSet::Notification(component, operation);
  // The database component is not owned. Once it is being destroyed the pointer must go, or the
  // SetDataBase call in the destructor would use a dead object to remove the link.
  if (operation == platform::TOperation::opRemove && component == dataBase_) dataBase_ = nullptr;
}

void TQXCustomStdTable::Loaded() {
  // The filter text reaches the provider before a streamed Active opens
  // the table, so that a filtered open filters by it.
  if (provider_->GetFilter() != filter_) provider_->SetFilter(filter_);
  TDataSet::Loaded();
  // A table left closed in the form still shows its structure: the
  // provider reads the fields' information from the files (a refused
  // password leaves none).
  if (!Active() && !tableName_.empty()) {
    ApplyTableSettings();
    provider_->ReadFieldsInfo();
  }
}

void TQXCustomStdTable::SetFilter(const std::string& text) {
  filter_ = text;
  if (Loading()) return;
  provider_->SetFilter(text);
  // With Filtered off the new text is only handed over, and takes effect when SetFiltered turns
  // the filter on.
  if (Active() && filtered_) {
    provider_->ApplyFilter();
    First();
  }
}

void TQXCustomStdTable::SetFiltered(bool value) {
  if (value == filtered_) return;
  // This runs before filtered_ changes, so that if it raises, the flag still agrees with what the
  // provider is doing.
  if (Active()) CheckBrowseMode();
  filtered_ = value;
  if (!Active()) return;
  if (value) {
    // The filter text is applied and shown first. Only then is per-record filtering switched on,
    // which FilterBridge waits for, and the First at the end reads again from the first record
    // that passes.
    provider_->ApplyFilter();
    ShowNarrowed();
    provider_->SetFilteredRecords(true);
  } else {
    // Undone the other way round: per-record filtering goes off first, then the filter text is
    // cancelled, but only if it is in force.
    provider_->SetFilteredRecords(false);
    if (provider_->GetFiltered()) provider_->CancelFilter();
  }
  First();
}

void TQXCustomStdTable::ShowNarrowed() {
  // The engine already stands on the first record the range or filter
  // lets through: the dataset's First reads it without moving the engine.
  TQXScopedValue<bool> skip(skipFirst_, true);
  // InternalFirst clears the flag when it uses it, so a single call skips the engine's move and
  // later ones move as usual. The scope guard covers a First that raises before it gets there.
  First();
}

// ---------------------------------------------------------------------------
// Opening and structure

void TQXCustomStdTable::SetActive(bool value) {
  if (value == Active()) return;
  // Closing writes a pending edit; a post that fails keeps the table open
  // with the edit.
  if (!value && (State() == dsEdit || State() == dsInsert)) Post();
  TDataSet::SetActive(value);
  // While loading the value is only kept.
  if (!value || !Active()) return;
  // The range of a master link needs the fields and index definitions that InternalOpen makes, so
  // it is applied only after the base class has opened the table.
  if (MasterLink().DataSet()) {
    GetDetailLinkFields(masterFields_, detailFields_);
    provider_->SetStrictSeek(false);
    ApplyMasterLink();
  }
  // SetFiltered on a closed table only keeps the flag, so the filter is put in force here, once
  // the table is open.
  if (filtered_) {
    provider_->ApplyFilter();
    provider_->SetFilteredRecords(true);
    First();
  }
}

void TQXCustomStdTable::InternalOpen() {
  // The table's own location comes first; the database's settings are taken at the open only when
  // the table has none and the database has one.
  if (location_.empty() && dataBase_ && !dataBase_->Location().empty()) TakeDataBaseSettings(dataBase_, this);
  ApplyTableSettings();
  provider_->OpenTable();
  try {
    // cursorState_ has four values: 0 is no record, 1 the first record not yet handed out, 2 a
    // record that is already current, and 3 the last record not yet handed out. Opening and
    // InternalFirst set 1, InternalLast sets 3, and GetRecord turns both into 2.
    cursorState_ = provider_->GetEmpty() ? 0 : 1;
    primaryField_ = provider_->HasPrimaryKey() ? provider_->GetPrimaryFieldName() : std::string();
    // Definitions that already exist are kept, and only empty lists are filled from the table. The
    // order matters: primaryField_ is read above because UpdateIndexDefs builds the primary entry
    // from it, and FixKeySize comes before the first record is read because the key is part of the
    // record's bytes.
    if (FieldDefs().Count() == 0) InternalInitFieldDefs();
    CreateFields();
    if (IndexDefs().Count() == 0) UpdateIndexDefs();
    FixKeySize();
    // The engine numbers a new record while it writes it: the hook shows
    // the number at once to the last auto-increment field's OnChange (which
    // may be assigned after the open).
    autoIncField_ = nullptr;
    // The loop does not stop at a hit, so the last auto-increment field is kept. When there is
    // none, an empty hook is set below, which replaces one left by an earlier open.
    for (std::int32_t i = 0; i < FieldCount(); ++i)
      if (!Fields(i)->Calculated() && Fields(i)->DataType() == platform::ftAutoInc) autoIncField_ = Fields(i);
    provider_->SetStdTableHook(autoIncField_ ? TQXProviderNotifyEvent(this, &TQXCustomStdTable::AutoIncAssigned)
                                             : TQXProviderNotifyEvent());
  } catch (...) {
    // A refused open (a persistent field the table lacks) leaves the
    // table closed, not open under a closed dataset.
    cursorState_ = 0;
    provider_->CloseTable(true);
    throw;
  }
}

void TQXCustomStdTable::InternalClose() {
  // Saving is asked for, because a table on the memory device is otherwise not written to disk.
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
    // The engine counts fields from 0 and the dataset from 1. Engine field 4 is FieldNo 5 here,
    // and goes back to the provider as FieldNo() - 1 = 4.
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
  // The primary key is no index tag of the engine's list, so it gets an entry of its own, named
  // "+". GetDetailLinkFields falls back on this entry when no index is named.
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
    // Fields lists the names the tag uses in the table's field order, not in the order of the
    // expression: a tag over CITY and NAME gives "CITY;NAME" when CITY is defined first.
    // LocateRecord compares this text exactly and GetDetailLinkFields pairs fields by its order,
    // so a change here affects both.
    for (std::int32_t f = 0; f < FieldDefs().Count(); ++f) {
      if (provider_->IsFieldIndexed(FieldDefs()[f].Name, info.TagName) < 0) continue;
      if (!def.Fields.empty()) def.Fields += ";";
      def.Fields += FieldDefs()[f].Name;
    }
  }
}

std::int32_t TQXCustomStdTable::GetRecordSize() {
  // Each dataset field, calculated ones included, has one null flag byte from FlagsOffset on. With
  // an offset of 40 and 6 fields the record takes 46 bytes, and the flags are bytes 40 to 45.
  return static_cast<std::int32_t>(FlagsOffset()) + FieldCount();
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
  // The tag is stored as a number, and EngineBookmark turns it back into a name. Without an index
  // it is -1, which makes BookmarkValid and CompareBookmarks go by the record number.
  block.Tag = engine.TagName.empty() ? -1 : provider_->IndexOfIndexes(engine.TagName);
  // Bof is asked first, so a table that reports both ends is marked kBOF. GetRecord reads this
  // flag back from the buffer to learn whether Next or Prior ran off the end.
  block.Flag = provider_->GetBof() ? TQXStdBookmark::kBOF : provider_->GetEof() ? TQXStdBookmark::kEOF
                                                                                 : TQXStdBookmark::kCurrent;
  buffer.Bytes.assign(static_cast<std::size_t>(GetRecordSize()), 0);
  block.EncodeTo(buffer.Bytes.data());
  // The current key follows the block, so that CompareBookmarks can order two bookmarks without
  // moving the table. A key shorter than keySize_ leaves zero bytes behind it and a longer one is
  // cut. A remote table carries no key.
  if (block.Tag >= 0 && keySize_ > 0 && provider_->LocalTable()) {
    std::vector<std::uint8_t> key;
    provider_->LocalTable()->GetCurrentKey(key);
    std::copy_n(key.begin(), std::min<std::size_t>(key.size(), static_cast<std::size_t>(keySize_)),
                buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(TQXStdBookmark::kSize));
  }
  // The values must be in the buffer before GetCalcFields, as calculated fields are worked out
  // from them.
  ReadValues(buffer);
  GetCalcFields(buffer);
}

void TQXCustomStdTable::ReadValues(TRecordBuffer& buffer) {
  const std::size_t flags = FlagsOffset();
  buffer.Bytes.resize(flags + static_cast<std::size_t>(FieldCount()), 0);
  buffer.Values.resize(static_cast<std::size_t>(FieldCount()));
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    const TField* f = Fields(i);
    // GetCalcFields fills these later. They have no engine field, so asking the provider for one
    // would read the wrong number.
    if (f->Calculated()) continue;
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
  // A record being inserted exists only in the active buffer and the engine's insert. Nothing is
  // fetched and the buffer is left as it is.
  if (State() == dsInsert) return IsEmpty() ? platform::grEOF : platform::grOK;
  const bool empty = provider_->GetEmpty();
  // There is nowhere to move in an empty table. gmCurrent reads nothing when the table is empty,
  // and the error that leaves is turned into grEOF at the end.
  if (empty) mode = platform::gmCurrent;
  auto flagOf = [&] { return TQXStdBookmark::DecodeFrom(buffer.Bytes.data(), buffer.Bytes.size()).Flag; };
  TGetResult result = platform::grError;
  switch (mode) {
    case platform::gmNext:
      // The first record is read without a move, because Next would skip it. With records 5 and 6
      // after InternalFirst, the first call returns 5 and sets state 2, the second calls Next and
      // returns 6, and the third runs off the end and returns grEOF.
      if (cursorState_ == 1) {
        ReadRecord(buffer);
        SetBookmarkFlag(buffer, platform::bfCurrent);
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
        // The mirror of state 1: after InternalLast the last record is handed out before any
        // Prior. Its flag is set to current whatever ReadRecord found, so that it counts as a
        // record and not as an end of the table.
        ReadRecord(buffer);
        SetBookmarkFlag(buffer, platform::bfCurrent);
        cursorState_ = 2;
        result = platform::grOK;
      }
      break;
    case platform::gmCurrent:
      // Only state 2 has a current record. In states 1 and 3 the engine stands on a record that
      // gmNext or gmPrior has still to hand out, so the answer is grError.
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
  if (!Active() || !field) return TVariant::Null();
  // The key being built, not a record.
  if (State() == platform::dsSetKey && !field->Calculated()) {
    TVariant v = provider_->GetFieldAsVariant(static_cast<std::int16_t>(field->FieldNo() - 1));
    return v.IsEmptyOrNull() ? TVariant::Null() : v;
  }
  const TRecordBuffer& buffer = CurrentBuffer();
  // The active buffer of an empty dataset holds no record; a temporary
  // one (calculating, filtering) always does.
  if (&buffer == &ActiveBuffer() && IsEmpty()) return TVariant::Null();
  const auto i = static_cast<std::size_t>(field->Index());
  // A buffer too short for this field reads as null instead of past its end. The flag decides
  // before the value, so both must be written together, as ReadValues and WriteDataField do.
  if (i >= buffer.Values.size() || FlagsOffset() + i >= buffer.Bytes.size() || buffer.Bytes[FlagsOffset() + i] != 0)
    return TVariant::Null();
  return buffer.Values[i];
}

void TQXCustomStdTable::SetFieldData(TField* field, const TVariant& value) {
  if (!Active() || !field) return;
  // A calculated field has no place in the engine and is written to the current buffer alone,
  // which may be a temporary one while calculating or filtering.
  if (field->Calculated()) {
    TRecordBuffer& buffer = CurrentBuffer();
    const auto i = static_cast<std::size_t>(field->Index());
    const bool null = value.IsEmptyOrNull();
    buffer.Bytes.at(FlagsOffset() + i) = null ? 1 : 0;
    buffer.Values.at(i) = null ? TVariant::Null() : value;
  } else if (State() == platform::dsSetKey) {
    // In set-key state the value goes into the key being built, as text, and no buffer changes. A
    // null becomes an empty text.
    provider_->SetFieldAsStringSafe(static_cast<std::int16_t>(field->FieldNo() - 1),
                                    value.IsEmptyOrNull() ? std::string() : value.ToString());
  } else {
    if (State() != dsEdit && State() != dsInsert) throw platform::Exception(platform::kMsgNotEditing);
    WriteDataField(*field, value);
  }
  // Values set while calculating or filtering are worked out for a buffer and are no edits, so no
  // change is announced for them.
  if (State() != platform::dsCalcFields && State() != platform::dsFilter) FieldChanged(field);
}

void TQXCustomStdTable::WriteDataField(const TField& field, const TVariant& value) {
  EnsureEngineEditing();
  const auto fieldNo = static_cast<std::int16_t>(field.FieldNo() - 1);
  // The engine converts (and refuses) the value before the buffer changes;
  // the buffer then shows what the engine will write.
  provider_->SetFieldAsVariant(fieldNo, ForField(field, value));
  // The value is read back because the engine may hold it in another form than it was given: the
  // text "12" written to an integer field shows as the number 12.
  TVariant stored = provider_->GetFieldAsVariant(fieldNo);
  const bool null = stored.IsEmptyOrNull();
  TRecordBuffer& buffer = ActiveBuffer();
  const auto i = static_cast<std::size_t>(field.Index());
  buffer.Bytes.at(FlagsOffset() + i) = null ? 1 : 0;
  buffer.Values.at(i) = null ? TVariant::Null() : std::move(stored);
  if (changed_.size() < static_cast<std::size_t>(FieldCount())) changed_.resize(static_cast<std::size_t>(FieldCount()));
  // Marks the field, by its index in the dataset, for EnsureEngineEditing to write again if the
  // engine loses its edit.
  changed_[i] = true;
}

// ---------------------------------------------------------------------------
// Editing

bool TQXCustomStdTable::EngineEditing() {
  if (!provider_->GetActive()) return false;
  const std::uint8_t s = provider_->GetState();
  return s == qdsEdit || s == qdsInsert;
}

void TQXCustomStdTable::EnsureEngineEditing() {
  // The engine's edit can end while the dataset's goes on, for instance when InternalPost was
  // refused. A new engine edit is then started and the fields written so far are put in again from
  // the active buffer. With changed_ holding false, true, false, only Fields(1) is written.
  if (EngineEditing()) return;
  if (State() == dsInsert) {
    provider_->Append();
  } else {
    // The edit must start on the record the buffer shows, wherever the engine was left.
    InternalSetToRecord(ActiveBuffer());
    provider_->Edit();
  }
  // The engine's Before handler refused: nothing to write into.
  if (!EngineEditing()) throw platform::EAbort();
  const TRecordBuffer& buffer = ActiveBuffer();
  for (std::size_t i = 0; i < changed_.size(); ++i) {
    if (!changed_[i]) continue;
    const TField* f = Fields(static_cast<std::int32_t>(i));
    provider_->SetFieldAsVariant(static_cast<std::int16_t>(f->FieldNo() - 1),
                                 buffer.Bytes.at(FlagsOffset() + i) ? TVariant::Null() : buffer.Values.at(i));
  }
}

void TQXCustomStdTable::DoBeforeInsert() {
  // Kept for InternalCancel, which goes back to this record. 0 stands for an empty dataset and
  // makes the cancel skip that move.
  savedRecNo_ = IsEmpty() ? 0 : RecNo();
  TDataSet::DoBeforeInsert();
}

void TQXCustomStdTable::DoBeforeEdit() {
  savedRecNo_ = IsEmpty() ? 0 : RecNo();
  TDataSet::DoBeforeEdit();
}

void TQXCustomStdTable::InitRecord(TRecordBuffer& buffer) {
  TDataSet::InitRecord(buffer);
  TQXStdBookmark block;
  // The -1 values mark a record that has no place in the table yet. RecNo shows them as 0, and the
  // bookmark methods refuse to move to a record number of 0 or less.
  block.RecNo = -1;
  block.Tag = -1;
  block.Position.Leaf = -1;
  block.Position.Index = -1;
  block.Flag = TQXStdBookmark::kInserted;
  buffer.Bytes.assign(static_cast<std::size_t>(GetRecordSize()), 0);
  block.EncodeTo(buffer.Bytes.data());
  // A flag of 1 means null, so every field of the new record starts as null until ReadValues or a
  // write says otherwise.
  std::fill(buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(FlagsOffset()), buffer.Bytes.end(), 1);
}

void TQXCustomStdTable::InternalInitRecord(TRecordBuffer& buffer) {
  TDataSet::InternalInitRecord(buffer);
  // Unlike InitRecord this keeps the bookmark block and the key. It only makes sure of the length
  // and sets the fields to null.
  buffer.Bytes.resize(static_cast<std::size_t>(GetRecordSize()), 0);
  std::fill(buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(FlagsOffset()), buffer.Bytes.end(), 1);
}

void TQXCustomStdTable::ClearCalcFields(TRecordBuffer& buffer) {
  TDataSet::ClearCalcFields(buffer);
  buffer.Bytes.resize(static_cast<std::size_t>(GetRecordSize()), 0);
  for (std::int32_t i = 0; i < FieldCount(); ++i)
    if (Fields(i)->Calculated()) buffer.Bytes[FlagsOffset() + static_cast<std::size_t>(i)] = 1;
}

void TQXCustomStdTable::InternalInsert() {
  // Marks of an earlier edit must go before the engine starts, or EnsureEngineEditing could write
  // old fields into this record.
  changed_.assign(static_cast<std::size_t>(FieldCount()), false);
  provider_->Append();
  // The engine can refuse without raising, so its state is checked. EAbort then keeps the dataset
  // from going on with an insert the engine does not have.
  if (!EngineEditing()) throw platform::EAbort();
  // The engine's defaults show in the new record.
  ReadValues(ActiveBuffer());
  GetCalcFields(ActiveBuffer());
  cursorState_ = 2;
  // A detail's new record belongs to the master's record on show.
  if (MasterLink().Active() && !indexName_.empty()) {
    // Done only when an index is named. WriteDataField fills both the engine and the buffer and
    // marks the field for a repeat. Fields are paired by position and extra ones are left alone:
    // two master fields against three index fields set the first two.
    GetDetailLinkFields(masterFields_, detailFields_);
    for (std::size_t i = 0; i < std::min(masterFields_.size(), detailFields_.size()); ++i)
      WriteDataField(*detailFields_[i], masterFields_[i]->AsVariant());
  }
}

void TQXCustomStdTable::InternalEdit() {
  changed_.assign(static_cast<std::size_t>(FieldCount()), false);
  provider_->Edit();
  if (!EngineEditing()) throw platform::EAbort();
  // Another user may have changed the record since it was read.
  ReadValues(ActiveBuffer());
  // The calculated fields follow the values just read, which can differ from those the buffer had
  // before the edit.
  GetCalcFields(ActiveBuffer());
  SetBookmarkFlag(ActiveBuffer(), platform::bfCurrent);
  cursorState_ = 2;
}

bool TQXCustomStdTable::Narrowed() {
  return provider_->GetRanged() || provider_->GetFiltered() || provider_->GetFilteredRecords();
}

void TQXCustomStdTable::InternalPost() {
  TDataSet::InternalPost();
  EnsureEngineEditing();
  // Cleared before the call, so that a true value afterwards can come only from this post. With
  // the engine's events disabled the flag proves nothing, and the check is left out.
  posted_ = false;
  provider_->Post();
  if (!posted_ && !provider_->GetEventsDisabled()) {
    // The engine refused and dropped its edit; the dataset keeps it.
    throw platform::EAbort();
  }
  // Reached only after a post that worked. A refused one keeps its marks, so that the next write
  // or post can put the fields in again through EnsureEngineEditing.
  changed_.assign(changed_.size(), false);
  cursorState_ = provider_->GetEmpty() ? 0 : 2;
  // The written record may no longer belong in the range or filter, so a narrowed table is read
  // again.
  if (Narrowed()) InternalRefresh();
}

void TQXCustomStdTable::AutoIncAssigned() {
  TField* f = autoIncField_;
  if (!f || !f->OnChange) return;
  // The engine is in the middle of its insert, so the number is taken from it and put straight
  // into the active buffer. The flag is cleared with it, or the handler would still read the field
  // as null.
  const std::int64_t value = provider_->GetFieldInteger(static_cast<std::int16_t>(f->FieldNo() - 1));
  const auto i = static_cast<std::size_t>(f->Index());
  ActiveBuffer().Bytes[FlagsOffset() + i] = 0;
  ActiveBuffer().Values[i] = TVariant::Int64(value);
  f->OnChange(f);
}

void TQXCustomStdTable::InternalCancel() {
  // State and bookmark flag are read before the engine cancels, since the choice of where to go
  // back depends on how the insert began.
  const bool inserting = State() == dsInsert;
  const bool appended = inserting && GetBookmarkFlag(ActiveBuffer()) == platform::bfEOF;
  if (EngineEditing()) provider_->Cancel();
  changed_.assign(changed_.size(), false);
  auto backTo = [&](std::int64_t recNo) {
    // Moves only when there is a number, the engine is elsewhere and the record still exists. If
    // an insert began on record 7 and the cancel left the engine on 9, it returns to 7; with a
    // saved number of 0 it stays.
    if (recNo > 0 && provider_->GetRecordNo() != recNo && provider_->RecordExists(recNo))
      provider_->GotoRecordNo(recNo);
  };
  if (Bof() || Eof()) {
    if (RecNo() != savedRecNo_) backTo(savedRecNo_);
    // The engine's cancel leaves it where its own list of the range or
    // filter put it; reading the narrowed table again puts the cursor on
    // a record that is let through.
    if (Narrowed()) provider_->Refresh();
  } else if (appended) {
    backTo(savedRecNo_);
  } else {
    // Back on the record the edit or insert started from (a new record
    // has no number of its own).
    backTo(inserting ? savedRecNo_ : RecNo());
  }
  cursorState_ = provider_->GetEmpty() ? 0 : 2;
}

void TQXCustomStdTable::InternalDelete() {
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(ActiveBuffer().Bytes.data(), ActiveBuffer().Bytes.size());
  // A record already marked as deleted is left alone and the engine is not asked.
  if (block.Deleted) return;
  provider_->Delete();
  cursorState_ = provider_->GetEmpty() ? 0 : 2;
}

void TQXCustomStdTable::InternalRefresh() {
  provider_->Refresh();
  cursorState_ = provider_->GetEmpty() ? 0 : 2;
}

// ---------------------------------------------------------------------------
// The filter bridge

void TQXCustomStdTable::SetOnFilterRecord(const platform::TFilterRecordEvent& handler) {
  TDataSet::SetOnFilterRecord(handler);
  // The bridge is installed only while there is a handler, so that without one the engine does not
  // call back for each record.
  provider_->SetOnFilterRecord(handler ? TQXProviderQueryEvent(this, &TQXCustomStdTable::FilterBridge)
                                       : TQXProviderQueryEvent());
}

void TQXCustomStdTable::FilterBridge(bool& accept) {
  // While the table opens there are no fields to show the handler yet;
  // the open shows the first accepted record afterwards.
  if (!Active() || !provider_->GetFilteredRecords() || !OnFilterRecord()) return;
  TRecordBuffer buffer{std::vector<std::uint8_t>(static_cast<std::size_t>(GetRecordSize()), 0),
                       std::vector<TVariant>(static_cast<std::size_t>(FieldCount()), TVariant::Null())};
  // While temp exists the state is dsFilter and this buffer is the current one, so the handler's
  // field reads see the record under test and the active record stays as it is.
  TempState temp(*this, platform::dsFilter, buffer);
  ReadValues(buffer);
  GetCalcFields(buffer);
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // The record keeps the answer the handler left.
    platform::TApplication::Instance().HandleException(this, std::current_exception());
  }
}

bool TQXCustomStdTable::GetCurrentRecord(TRecordBuffer& buffer) {
  if (!Active() || IsEmpty() || provider_->GetEmpty()) return false;
  const TRecordBuffer& active = ActiveBuffer();
  // Only a buffer that shows a real record will do: one marked as before the first, after the last
  // or inserted gives false.
  if (GetBookmarkFlag(active) != platform::bfCurrent) return false;
  buffer.Bytes.assign(static_cast<std::size_t>(GetRecordSize()), 0);
  buffer.Values.assign(static_cast<std::size_t>(FieldCount()), TVariant::Null());
  // The bookmark and key come from the active buffer, while the null flags and values are read
  // afresh from the engine's record.
  std::copy_n(active.Bytes.begin(), std::min(active.Bytes.size(), FlagsOffset()), buffer.Bytes.begin());
  ReadValues(buffer);
  GetCalcFields(buffer);
  return true;
}

platform::TBookmarkFlag TQXCustomStdTable::GetBookmarkFlag(const TRecordBuffer& buffer) {
  if (buffer.Bytes.size() < TQXStdBookmark::kSize) RaiseError("GetBookmarkFlag", kMsgNoBookmarkBlock);
  const std::uint8_t flag = buffer.Bytes[TQXStdBookmark::kFlagOffset];
  // kInserted is the highest flag there is. A greater byte is refused here, because the cast below
  // would turn it into a value the enumeration does not have.
  if (flag > TQXStdBookmark::kInserted) RaiseError("GetBookmarkFlag", "The record buffer's bookmark flag is invalid");
  return static_cast<platform::TBookmarkFlag>(flag);
}

void TQXCustomStdTable::SetBookmarkFlag(TRecordBuffer& buffer, platform::TBookmarkFlag flag) {
  if (buffer.Bytes.size() < TQXStdBookmark::kSize) RaiseError("SetBookmarkFlag", kMsgNoBookmarkBlock);
  buffer.Bytes[TQXStdBookmark::kFlagOffset] = flag;
}

bool TQXCustomStdTable::GetIsIndexField(const TField& field) {
  if (!Active() || field.Calculated()) return false;
  return provider_->IsFieldIndexed(field.FieldName(), provider_->GetIndexName()) >= 0;
}

std::int64_t TQXCustomStdTable::RecordCount() {
  if (!Active()) throw platform::Exception(platform::kMsgDataSetClosed);
  return provider_->GetRecordCount();
}

std::int64_t TQXCustomStdTable::RecNo() {
  if (!Active()) throw platform::Exception(platform::kMsgDataSetClosed);
  if (cursorState_ == 0 || IsEmpty()) return 0;
  // A record being inserted has no number yet.
  return std::max<std::int64_t>(
      0, TQXStdBookmark::DecodeFrom(ActiveBuffer().Bytes.data(), ActiveBuffer().Bytes.size()).RecNo);
}

void TQXCustomStdTable::SetRecNo(std::int64_t value) {
  if (!Active()) return;
  CheckBrowseMode();
  // Asking for the record already shown moves nothing and fires no scroll events. The state is set
  // to 2 before Resync, so that GetRecord takes the engine's new record as the current one.
  if (value == RecNo()) return;
  DoBeforeScroll();
  provider_->GotoRecordNo(value);
  cursorState_ = 2;
  CursorPosChanged();
  Resync();
  DoAfterScroll();
}

void TQXCustomStdTable::InternalFirst() {
  // A record being inserted holds the engine in its insert.
  if (State() == dsInsert) return;
  // ShowNarrowed sets this when the engine already stands on the first record let through.
  // Clearing it here limits the skip to one call.
  if (skipFirst_)
    skipFirst_ = false;
  else
    provider_->First();
  cursorState_ = provider_->GetEmpty() ? 0 : 1;
}

void TQXCustomStdTable::InternalLast() {
  provider_->Last();
  // State 3 makes the first gmPrior return the last record itself, where a move would begin with
  // the one before it.
  cursorState_ = provider_->GetEmpty() ? 0 : 3;
}

// ---------------------------------------------------------------------------
// Bookmarks

TBookmark TQXCustomStdTable::GetBookmarkData(const TRecordBuffer& buffer) {
  // A bookmark is the block and the index key; the null flags behind them are left out. Its length
  // therefore depends on the current index, which is why CompareBookmarks checks lengths before it
  // compares keys.
  return TBookmark(buffer.Bytes.begin(),
                   buffer.Bytes.begin() + static_cast<std::ptrdiff_t>(TQXStdBookmark::kSize + keySize_));
}

TQXNWBookmark TQXCustomStdTable::EngineBookmark(const TQXStdBookmark& block) {
  TQXNWBookmark engine;
  engine.RecNo = block.RecNo;
  engine.Position = block.Position;
  // A tag of -1, or a number past the present indexes, leaves the name empty, so the engine's
  // bookmark then names no index.
  if (block.Tag >= 0 && block.Tag < provider_->GetIndexesCount()) {
    TQXIndexInfo info;
    provider_->GetIndexInfo(static_cast<std::int16_t>(block.Tag), info);
    engine.TagName = info.TagName;
  }
  return engine;
}

void TQXCustomStdTable::InternalGotoBookmark(const TBookmark& bookmark) {
  if (State() == dsInsert) return;
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(bookmark.data(), bookmark.size());
  // Blocks of new or blank records hold -1 or 0 here and name no record, so the engine and the
  // state stay as they are.
  if (block.RecNo <= 0) return;
  provider_->GotoBookmark(EngineBookmark(block));
  cursorState_ = 2;
}

void TQXCustomStdTable::InternalSetToRecord(const TRecordBuffer& buffer) {
  if (State() == dsInsert) return;
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(buffer.Bytes.data(), buffer.Bytes.size());
  if (block.RecNo <= 0) return;
  // On a local table this moves without firing the engine's events, unlike InternalGotoBookmark:
  // lining the engine up with a buffer is no scroll by the user.
  provider_->GotoBookmarkQuiet(EngineBookmark(block));
  cursorState_ = 2;
}

bool TQXCustomStdTable::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.empty() || !Active()) return false;
  const TQXStdBookmark block = TQXStdBookmark::DecodeFrom(bookmark.data(), bookmark.size());
  // A bookmark taken without an index has only its record number to check. One with a tag is left
  // to the provider, which is given the index position too.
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
    TQXBuiltInIndex* tag = provider_->FindIndex(EngineBookmark(x).TagName);
    // The key bytes can be compared only if they have the length the tag uses now. Bookmarks of
    // another length are ordered by record number below.
    if (tag && a.size() == TQXStdBookmark::kSize + static_cast<std::size_t>(tag->GetKeyLength())) {
      std::int64_t recX = x.RecNo, recY = y.RecNo;
      return local.CompareIndexKeys(a.data() + TQXStdBookmark::kSize, b.data() + TQXStdBookmark::kSize, recX, recY,
                                    *tag);
    }
  }
  // Without comparable keys the record numbers decide: 3 against 8 gives -1, and equal numbers
  // give 0.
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
    // The wanted texts are put in capitals once here, and each record's text in matches, so both
    // sides are compared in the same form. A null is wanted as an empty text, the form FieldText
    // gives a null field.
    wanted.push_back(caseless ? platform::AnsiUpperCase(text) : text);
  }
  const std::vector<TField*> fields = GetFieldList(keyFields);
  // Extra values or extra fields are ignored: three fields with two values compare the first two.
  const std::size_t n = std::min(wanted.size(), fields.size());
  // Nothing to compare finds nothing.
  if (n == 0) return false;

  auto matches = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      std::string text = FieldText(fields[i]);
      if (caseless) text = platform::AnsiUpperCase(text);
      // Only the last compared field may match by its beginning. A wanted "Ber" finds "Berlin", as
      // the text is cut to three characters, while the fields before it must match in full.
      if (partial && i + 1 == n) text = text.substr(0, wanted[i].size());
      if (text != wanted[i]) return false;
    }
    return true;
  };

  locating_ = true;
  const std::string savedIndex = provider_->GetIndexName();
  const bool ranged = provider_->GetRanged();
  // The search may change the index, and a range is built from an index's keys. It is saved here
  // and restored only after the index is back.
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
      // The names must be the same text in the same order, so "NAME;CITY" does not use a tag
      // listed as "CITY;NAME" and is scanned instead. The primary entry is passed over too.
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
      // GotoKey is used only when a unique tag has a value for each of its fields and the
      // comparison is exact. Otherwise GotoNearest stops at the closest key, which may belong to
      // another record, so matches has the last word in both cases.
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
        // The scan ends when Next reports the end or leaves the engine on the same record. The
        // second test keeps the loop from running for ever if the engine cannot move on.
        const std::int64_t before = provider_->GetRecordNo();
        provider_->Next();
        if (provider_->GetEof() || provider_->GetRecordNo() == before) break;
      }
    }
    // The record number is noted before the index and range are put back, as both can move the
    // engine. The table then goes to that number, and the record counts as found only if it still
    // exists.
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
  if (!Active()) return false;
  CheckBrowseMode();
  if (IsEmpty()) return false;
  DoBeforeScroll();
  TQXNWBookmark saved;
  // The engine's own position is saved, since LocateRecord moves the engine itself, and both a
  // failed and a raising search must end where they began.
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
  // The dataset's buffers still hold the old records at this point. Resync fetches again around
  // the engine's new record, and needs state 2 to take it as current.
  CursorPosChanged();
  cursorState_ = 2;
  Resync();
  DoAfterScroll();
  return true;
}

TVariant TQXCustomStdTable::Lookup(const std::string& keyFields, const std::vector<TVariant>& keyValues,
                                   const std::string& resultFields) {
  if (!Active()) return TVariant::Null();
  CheckBrowseMode();
  if (IsEmpty()) return TVariant::Null();
  TQXNWBookmark saved;
  provider_->GetBookmark(saved);
  TVariant result = TVariant::Null();
  try {
    // With options 0 the match is exact in case and in length. The dataset's state and buffers are
    // not changed by the search, so putting the engine back at the end is enough.
    if (LocateRecord(keyFields, keyValues, 0)) {
      // The found record's values, calculated and lookup fields included,
      // read through a buffer of its own so the active record stays.
      const std::vector<TField*> fields = GetFieldList(resultFields);
      TRecordBuffer buffer{std::vector<std::uint8_t>(static_cast<std::size_t>(GetRecordSize()), 0),
                           std::vector<TVariant>(static_cast<std::size_t>(FieldCount()), TVariant::Null())};
      locating_ = true;
      try {
        ReadValues(buffer);
        GetCalcFields(buffer);
        std::vector<TVariant> values;
        for (TField* f : fields) {
          const auto i = static_cast<std::size_t>(f->Index());
          values.push_back(buffer.Bytes[FlagsOffset() + i] ? TVariant::Null() : buffer.Values[i]);
        }
        // One result field gives its plain value and several give an array in the order of
        // resultFields. When nothing is found the result stays null.
        if (values.size() == 1)
          result = values.front();
        else if (values.size() > 1)
          result = TVariant::ArrayOf(std::move(values));
      } catch (...) {
        locating_ = false;
        throw;
      }
      locating_ = false;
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

std::unique_ptr<TQXBlobStream> TQXCustomStdTable::CreateBlobStream(TField& field, std::uint8_t mode) {
  // Writing needs an open edit or insert, and the error tells a read-only table from one that is
  // merely not being edited. Reading is allowed in any state. The stream works on the table and
  // field it is given, so both must outlive it.
  if (mode == TQXBlobStream::kWrite && State() != dsEdit && State() != dsInsert) {
    if (!GetCanModify()) throw platform::Exception(platform::kMsgDataSetReadOnly);
    throw platform::Exception(platform::kMsgNotEditing);
  }
  return std::make_unique<TQXBlobStream>(*this, field, mode);
}

TQXBlobStream::TQXBlobStream(TQXCustomStdTable& table, TField& field, std::uint8_t mode)
    : table_(table), field_(field), mode_(mode == kWrite ? kWrite : kRead) {
  // Opening for writing sets the field to null at once, even if nothing is written afterwards. The
  // old content is not kept for appending.
  if (mode_ == kWrite) {
    // A written blob starts empty.
    Store();
    return;
  }
  const TVariant v = field.AsVariant();
  if (!v.IsEmptyOrNull()) data_ = v.ToString();
}

// Write and SetSize call this each time, so the field is up to date without a closing step. Empty
// data is stored as null, not as an empty value.
void TQXBlobStream::Store() { field_.SetAsVariant(data_.empty() ? TVariant::Null() : TVariant(data_)); }

std::int64_t TQXBlobStream::Read(void* buffer, std::int64_t count) {
  if (mode_ != kRead) table_.RaiseError("Read", "Stream not in read mode");
  if (count <= 0) return 0;
  // The whole buffer is cleared first, so a short read leaves zeros behind the data. Reading 10
  // bytes at position 0 of a 4-byte blob copies 4, leaves 6 zeros and returns 4.
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  const std::int64_t available = std::max<std::int64_t>(0, Size() - position_);
  const std::int64_t n = std::min(count, available);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TQXBlobStream::Write(const void* buffer, std::int64_t count) {
  if (mode_ != kWrite) table_.RaiseError("Write", "Stream not in write mode");
  if (count <= 0) return 0;
  const auto at = static_cast<std::size_t>(position_);
  const auto n = static_cast<std::size_t>(count);
  // Grows the data when the write passes its end, and fills any gap left by Seek with zeros. Three
  // bytes written at position 2 of "abcd" replace "cd" and make the length 5.
  if (data_.size() < at + n) data_.resize(at + n, '\0');
  data_.replace(at, n, static_cast<const char*>(buffer), n);
  Store();
  position_ += count;
  return count;
}

void TQXBlobStream::SetSize(std::int64_t size) {
  if (mode_ != kWrite) table_.RaiseError("SetSize", "Stream not in write mode");
  // A negative size counts as 0 and added bytes are zero. The position is then pulled back if it
  // lies past the new end.
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, size)), '\0');
  Store();
  position_ = std::min<std::int64_t>(position_, Size());
}

std::int64_t TQXBlobStream::Seek(std::int64_t offset, platform::TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == platform::kSeekCurrent) base = position_;
  if (origin == platform::kSeekEnd) base = Size();
  // The position cannot go below 0 but may pass the end, where Read returns 0 and Write fills the
  // gap. An origin other than current or end counts from the start.
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

// ---------------------------------------------------------------------------
// Master link

void TQXCustomStdTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  // Both lists are cleared first, so without a master or link field names the caller gets them
  // empty and not as an earlier call left them.
  masterFields.clear();
  detailFields.clear();
  TDataSet* master = MasterLink().DataSet();
  if (!master || MasterLink().FieldNames().empty()) return;
  masterFields = master->GetFieldList(MasterLink().FieldNames());
  // The detail's fields: those of the current index.
  const platform::TIndexDef* def = indexName_.empty() ? nullptr : IndexDefs().Find(indexName_);
  // Without a usable index name the primary entry is taken. If there is none either, detailFields
  // stays empty, which ApplyMasterLink reports as an error.
  for (std::int32_t i = 0; i < IndexDefs().Count() && !def; ++i)
    if (IndexDefs()[i].Options & platform::ixPrimary) def = &IndexDefs()[i];
  if (def) detailFields = GetFieldList(def->Fields);
}

void TQXCustomStdTable::ApplyMasterLink() {
  if (!MasterLink().Active()) return;
  GetDetailLinkFields(masterFields_, detailFields_);
  if (detailFields_.empty()) throw platform::Exception("A detail dataset needs an index over its link fields");
  // Fields are paired by position and the surplus on either side is left out of the copy.
  const std::size_t n = std::min(masterFields_.size(), detailFields_.size());
  // The range's ends are keys: the detail's fields take the master's
  // values in set-key state, where they write the key being built.
  auto copy = [&] {
    for (std::size_t i = 0; i < n; ++i) detailFields_[i]->SetAsString(masterFields_[i]->AsString());
  };
  SetState(platform::dsSetKey);
  try {
    // Both ends get the same values, so the range holds just the master's details: with a master
    // value of 42 it runs from 42 to 42. Each copy must follow its own EditRange call, which
    // decides which end the fields write to.
    provider_->EditRangeStart();
    copy();
    provider_->EditRangeEnd();
    copy();
    provider_->ApplyRange();
  } catch (...) {
    SetState(platform::dsBrowse);
    throw;
  }
  SetState(platform::dsBrowse);
  // Called after the state is back to browse, since First would otherwise read fields from the key
  // being built and not from records.
  ShowNarrowed();
}

void TQXCustomStdTable::DataEvent(platform::TDataEvent event, TField* field) {
  // Fields that take key values in set-key state do not change a record, so their events are
  // passed on as a general change of the data, with no field named.
  if (State() == platform::dsSetKey)
    TDataSet::DataEvent(platform::deDataSetChange, nullptr);
  else
    TDataSet::DataEvent(event, field);
}

void TQXCustomStdTable::MasterChanged() {
  // ApplyMasterLink leaves the state at dsBrowse whatever it was before, so a pending edit has to
  // be dealt with first.
  CheckBrowseMode();
  ApplyMasterLink();
}

void TQXCustomStdTable::MasterDisabled() {
  // Without a range there is nothing to undo, and the table keeps its position. Otherwise the
  // range goes and the table shows all its records from the first.
  if (!provider_->GetRanged()) return;
  CheckBrowseMode();
  provider_->CancelRange();
  First();
}

// ---------------------------------------------------------------------------
// Class registration

const platform::TMetaClass& TQXCustomStdTable::ClassInfo() const { return StaticClass(); }

const platform::TMetaClass& TQXCustomStdTable::StaticClass() {
  using platform::TClassBuilder;
  using platform::TMetaClass;
  using T = TQXCustomStdTable;
  // Built on the first call and kept for the life of the program. As a static inside the function
  // it is ready whenever it is asked for, also by the registration that runs below at start-up.
  static const TMetaClass meta =
      TMetaClass::Of<TQXStdTable, platform::TComponent>("TQXStdTable", [](TClassBuilder<TQXStdTable>& b) {
        b.Boolean("Active", &T::GetActive, &T::SetActive).Default(0);
        b.Boolean("AutoCalcFields", &T::AutoCalcFields, &T::SetAutoCalcFields).Default(1);
        b.String("Filter", &T::Filter, &T::SetFilter);
        b.Boolean("Filtered", &T::Filtered, &T::SetFiltered).Default(0);
        b.String("IndexName", &T::IndexName, &T::SetIndexName);
        b.String("Location", &T::GetLocation, &T::SetLocation);
        b.String("MasterFields", &T::GetMasterFields, &T::SetMasterFields);
        b.Boolean("ReadOnly", &T::GetReadOnly, &T::SetReadOnly).Default(0);
        b.String("TableName", &T::TableName, &T::SetTableName);
      });
  return meta;
}

namespace {

// At start-up, so that a form that holds the adapter can be read.
[[maybe_unused]] const bool kStdTableClassRegistered = [] {
  platform::RegisterClass(TQXCustomStdTable::StaticClass());
  return true;
}();

}  // namespace

}  // namespace qx::components
