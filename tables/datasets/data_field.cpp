// TQXDataField: binding a stored field to its column, the text and Variant
// access every stored field shares, the auto-increment notification and
// the factory by type code.
#include <memory>

#include "tables/datasets/data_fields.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

TQXDataField::TQXDataField(TQXFieldType classType) : classType_(classType) {
  FieldKind = qfkData;
  // The hook captures a bare this, so it is valid only while the field stays alive at this
  // address. A field is therefore held by pointer, not copied or moved.
  OnDefinitionChange = [this] { ResolveFieldIndex(); };
  SetFieldType(classType);
}

TQXDataField::~TQXDataField() = default;

void TQXDataField::FieldCheck() const {
  TQXField::FieldCheck();
  if (FieldNo == -1) RaiseError("FieldCheck", dsmsg::kFieldUnknown);
}

bool TQXDataField::IsDefined() const { return TQXField::IsDefined() && FieldNo >= 0; }

void TQXDataField::ResolveFieldIndex() {
  // A resolved column is kept even when the field's name changes later; only Update with reset,
  // which puts FieldNo back to -1, makes the lookup run again.
  if (FieldNo != -1) return;
  TQXDataSet* ds = GetDataSet();
  std::int16_t found = -1;
  if (ds != nullptr && !Name().empty()) {
    found = ds->IndexOfField(Name());
    // On an open table the error is raised before the clearing below, so FieldNo is still -1 while
    // the type and length keep their earlier values.
    if (ds->GetActive()) {
      // A field of an open table must name one of its columns; the table
      // stays open (the field only failed to bind).
      if (found < 0) RaiseErrorFmt("FieldIndex", kMsgFieldNotExists, {Name()});
    } else if (found < 0) {
      // The structure in memory may be older than the table's files.
      ds->ReadFieldsInfo();
      // A second miss on a closed table is no error: found stays -1 and the field is left unbound.
      found = ds->IndexOfField(Name());
    }
  }
  // Cleared before the early return, so an unresolved field drops even the type its constructor
  // gave it. For example, a field without a data set ends with type qftUnknown, which Update then
  // accepts.
  FieldType = qftUnknown;
  StdType = platform::ftUnknown;
  MaxLength = 0;
  if (found < 0) return;
  TQXFieldInfo info;
  // Reached only with a found column, which implies that ds is not null.
  ds->GetFieldInfo(found, info);
  FieldNo = found;
  FieldType = static_cast<TQXFieldType>(info.FieldType);
  StdType = static_cast<platform::TFieldType>(info.DBType);
  MaxLength = info.CharCount;
  UpdateFormat();
}

void TQXDataField::Update(bool reset) {
  if (reset) FieldNo = -1;
  ResolveFieldIndex();
  // Must follow the lookup, which is what loads the column's own type into FieldType.
  if (FieldType != qftUnknown && !ServesType(FieldType)) IncompatibleTypes("Update");
}

void TQXDataField::Written() {
  // The data set is told first, so an OnChange handler already sees the calculated fields
  // recalculated for the new value.
  DataSetRef().RecordChanged();
  Changed();
}

void TQXDataField::Empty() {
  CheckModify("Empty");
  DataSetRef().EmptyField(Name(), FieldNo);
  // Fires OnChange directly instead of going through Written.
  Changed();
}

bool TQXDataField::IsEmpty() {
  FieldCheck();
  TQXDataSet& ds = DataSetRef();
  // The record test comes first, so the column is not read when there is no current record.
  return ds.IsEmpty() || ds.IsEmptyField(Name(), FieldNo);
}

std::string TQXDataField::GetAsString() {
  std::string text;
  FieldCheck();
  // Without a current record the text stays empty, while an unbound field has already raised in
  // FieldCheck.
  if (!DataSetRef().IsEmpty()) DataSetRef().GetFieldAsString(FieldNo, text);
  return text;
}

void TQXDataField::SetAsString(const std::string& value) {
  // If the data set refuses the text, its error leaves WriteValue before Written, so neither
  // RecordChanged nor OnChange follows.
  WriteValue("SetAsString", [&](TQXDataSet& ds) { ds.SetFieldAsStringSafe(FieldNo, value); });
}

platform::TVariant TQXDataField::GetAsVariant() {
  platform::TVariant value;
  FieldCheck();
  if (!DataSetRef().IsEmpty()) DataSetRef().GetFieldAsVariant(FieldNo, value);
  return value;
}

void TQXDataField::SetAsVariant(const platform::TVariant& value) {
  WriteValue("SetAsVariant", [&](TQXDataSet& ds) { ds.SetFieldAsVariant(FieldNo, value); });
}

void TQXDataField::AssignToCell(TQXMemoryCell& cell) {
  // IsEmpty runs FieldCheck, so an unbound field raises before the cell is touched.
  if (IsEmpty())
    cell.Clear();
  else
    TQXField::AssignToCell(cell);
}

// ---------------------------------------------------------------------------
// Auto-increment notification

template <class Width>
void TQXAutoIncDataField<Width>::Update(bool reset) {
  Width::Update(reset);
  TQXDataSet* ds = this->GetDataSet();
  // OnChange must be assigned before Update runs; a handler assigned later is hooked up only by
  // another Update. An unbound field has type qftUnknown and stops here too.
  if (this->FieldType != this->ClassType() || ds == nullptr || !this->OnChange) return;
  std::weak_ptr<int> token = alive_;
  // The data set has one such slot, so this assignment replaces whatever was there. The engine's
  // numbering reaches Changed alone, without RecordChanged.
  ds->OnAutoIncChanged = [token, this](TQXDataArray&) {
    if (token.lock()) this->Changed();
  };
}

// The body of Update is visible only in this source file, so each width used elsewhere needs its
// instantiation here.
template class TQXAutoIncDataField<TQXTinyIntDataField>;
template class TQXAutoIncDataField<TQXCompactIntDataField>;
template class TQXAutoIncDataField<TQXWideIntDataField>;
template class TQXAutoIncDataField<TQXLargeIntDataField>;

// The code passed here becomes ClassType, which Update compares with the bound column's type
// before hooking the notification.
TQXAutoInc8DataField::TQXAutoInc8DataField() : TQXAutoIncDataField(qftAutoInc8) {}
TQXAutoInc16DataField::TQXAutoInc16DataField() : TQXAutoIncDataField(qftAutoInc16) {}
TQXAutoInc32DataField::TQXAutoInc32DataField() : TQXAutoIncDataField(qftAutoInc32) {}
TQXAutoInc64DataField::TQXAutoInc64DataField() : TQXAutoIncDataField(qftAutoInc64) {}

// ---------------------------------------------------------------------------
// Factory

std::unique_ptr<TQXDataField> CreateDataField(TQXFieldType type) {
  // Each call gives the caller a new, unbound field to own; its column is resolved later by name.
  switch (type) {
    case qftByte: return std::make_unique<TQXByteDataField>();
    case qftWord: return std::make_unique<TQXWordDataField>();
    case qftLongWord: return std::make_unique<TQXLongWordDataField>();
    case qftUInt64: return std::make_unique<TQXUInt64DataField>();
    case qftShortInt: return std::make_unique<TQXShortIntDataField>();
    case qftSmallInt: return std::make_unique<TQXSmallIntDataField>();
    case qftLongInt: return std::make_unique<TQXLongIntDataField>();
    case qftInt64: return std::make_unique<TQXInt64DataField>();
    case qftAutoInc64: return std::make_unique<TQXAutoInc64DataField>();
    case qftAutoInc32: return std::make_unique<TQXAutoInc32DataField>();
    case qftAutoInc16: return std::make_unique<TQXAutoInc16DataField>();
    case qftAutoInc8: return std::make_unique<TQXAutoInc8DataField>();
    case qftSingle: return std::make_unique<TQXSingleDataField>();
    case qftReal48: return std::make_unique<TQXReal48DataField>();
    case qftComp: return std::make_unique<TQXCompDataField>();
    case qftDouble: return std::make_unique<TQXDoubleDataField>();
    case qftExtended: return std::make_unique<TQXExtendedDataField>();
    case qftDate: return std::make_unique<TQXDateDataField>();
    case qftSmallTime: return std::make_unique<TQXSmallTimeDataField>();
    case qftTime: return std::make_unique<TQXTimeDataField>();
    case qftDateTime: return std::make_unique<TQXDateTimeDataField>();
    case qftSmallDateTime: return std::make_unique<TQXSmallDateTimeDataField>();
    case qftBoolean: return std::make_unique<TQXBooleanDataField>();
    case qftCurrency: return std::make_unique<TQXCurrencyDataField>();
    case qftGUID: return std::make_unique<TQXGUIDDataField>();
    case qftLongString: return std::make_unique<TQXLongStringDataField>();
    case qftWideString: return std::make_unique<TQXWideStringDataField>();
    case qftBytes: return std::make_unique<TQXBytesDataField>();
    case qftLongMemo: return std::make_unique<TQXLongMemoDataField>();
    case qftWideMemo: return std::make_unique<TQXWideMemoDataField>();
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText: {
      auto field = std::make_unique<TQXVarBytesDataField>();
      // One class serves three codes, so the requested one is set after construction. ClassType
      // keeps the constructor's code, which is why the class overrides ServesType.
      field->SetFieldType(type);
      return field;
    }
    // qftUnknown also ends here, so callers must test the result before using it.
    default: return nullptr;
  }
}

}  // namespace qx
