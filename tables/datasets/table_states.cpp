/*
 * Fills an appended record with default values, and saves a table's settings and position so they
 * can be put back later. A default passes through three phases: its name is resolved to a field
 * number or a view position, its converted value is checked against the field type, then it is
 * written. The list finishes each phase for all its items before starting the next, so an unknown
 * name or an incompatible value raises before anything is written. Saved states are pushed and
 * popped last in, first out, and restoring one ends by choosing the current record, once index,
 * range and filters are in place.
 */
#include "tables/datasets/table_states.h"

#include "tables/datasets/field.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

// ---------------------------------------------------------------------------
// Defaults

void TQXTableDefault::Update(bool force) {
  if (!Table || (!force && FieldIndex != -1)) return;
  const std::int16_t fieldNo = Table->IndexOfFields(Name);
  IsDataField = fieldNo >= 0;
  // A stored field wins over a view alias of the same name. FieldIndex therefore holds either a
  // field number or a position in Views, and IsDataField tells which; the two must change
  // together.
  FieldIndex = fieldNo >= 0 ? fieldNo : static_cast<std::int16_t>(Table->Views->IndexOfAlias(Name));
  if (FieldIndex < 0) Table->TableErrorFmt("Update", dsmsg::kAliasNotExists, {Name});
}

std::uint8_t TQXTableDefault::FieldType() const {
  if (IsDataField) {
    TQXFieldInfo info;
    Table->GetFieldInfo(FieldIndex, info);
    return info.FieldType;
  }
  return Table->Views->GetFields(FieldIndex)->FieldType;
}

void TQXTableDefault::GetValue(TVariant& value) const {
  if (!Value.IsEmpty())
    value = Value;
  else if (ValueRef)
    value = *ValueRef;
  else if (OnGetValue)
    OnGetValue(value);
  else if (GetValueProc)
    GetValueProc(value);
  else
    value = TVariant();
  // Conversion needs a resolved FieldIndex, because FieldType looks the field up by it.
  value = VarAsFieldType(value, static_cast<TQXFieldType>(FieldType()));
}

void TQXTableDefault::Check() const {
  if (FieldIndex == -1) Table->TableError("Check", dsmsg::kFieldUnknown);
  TVariant value;
  GetValue(value);
  // Only the categories have to agree, not the exact types, and the value compared has already
  // been converted by GetValue.
  if (VariantCategory(value.VarType()) != FieldTypeCategory(static_cast<TQXFieldType>(FieldType())))
    Table->TableErrorFmt("Check", kMsgIncompatible, {Name});
}

void TQXTableDefault::Apply() {
  TVariant value;
  GetValue(value);
  // The stored-field path runs through the table's own setter, so a view on that field still gets
  // its modify check and its change notification.
  if (IsDataField)
    Table->SetFieldAsVariant(FieldIndex, value);
  else
    Table->Views->GetFields(FieldIndex)->SetAsVariant(value);
}

TQXTableDefault* TQXTableDefaults::Add(const std::string& name, const TVariant& value) {
  auto item = std::make_unique<TQXTableDefault>();
  item->Table = Table;
  item->Name = name;
  item->Value = value;
  // A name that does not resolve raises before the default is kept, so that
  // it cannot fail every later append.
  item->Update(Table->GetActive());
  Items.push_back(std::move(item));
  // The list keeps ownership. The pointer survives later additions, since the items are held by
  // unique_ptr, but not Clear.
  return Items.back().get();
}

void TQXTableDefaults::Update(bool force) {
  for (auto& item : Items) item->Update(force);
}

void TQXTableDefaults::Check() {
  if (!Table->GetActive()) Table->TableError("Check", kMsgNotActive);
  for (auto& item : Items) item->Check();
}

void TQXTableDefaults::Apply() {
  Update(false);
  Check();
  for (auto& item : Items) item->Apply();
}

void TQXTable::AddDefault(const std::string& name, const TVariant& value) { Defaults.Add(name, value); }
void TQXTable::ClearDefaults() { Defaults.Clear(); }
void TQXTable::ApplyDefaults() { Defaults.Apply(); }

// ---------------------------------------------------------------------------
// Saved states

void TQXTableState::Save() {
  TQXTable& t = *Table;
  ReadOnly = t.GetReadOnly();
  DeletedRecords = t.GetDeletedRecords();
  AutoMasters = t.GetAutoMasters();
  AutoCalcFields = t.AutoCalcFields;
  AutoLookupFields = t.AutoLookupFields;
  AutoLinks = t.GetAutoLinks();
  FilteredRecords = t.FilteredRecords;
  Filter = t.GetFilter();
  LocateKey = t.GetLocateKey();
  Ranged = t.GetRanged();
  HasRangeKeys = false;
  RangeStartKey.clear();
  RangeEndKey.clear();
  // Without a current tag, or on the primary key, only the Ranged flag is kept and HasRangeKeys
  // stays false.
  if (t.GetRanged() && !t.GetUsePrimaryKey() && t.CurrentTag()) {
    const TQXBuiltInIndex& tag = *t.CurrentTag();
    RangeStartKey.assign(tag.GetRangeStartKey().begin(), tag.GetRangeStartKey().end());
    RangeEndKey.assign(tag.GetRangeEndKey().begin(), tag.GetRangeEndKey().end());
    RangeParts = tag.GetRangeParts();
    SearchParts = tag.GetSearchParts();
    HasRangeKeys = true;
  }
  StrictSeek = t.GetStrictSeek();
  IndexName = t.GetIndexName();
  RecordNo = t.TQXSoftDataSet::GetRecordNo();
  Saved = true;
}

void TQXTableState::Restore() {
  if (!Saved) return;
  TQXTable& t = *Table;
  t.TQXSoftDataSet::SetReadOnly(ReadOnly);
  t.SetDeletedRecords(DeletedRecords);
  // The index is selected before the range, whose saved key bytes were taken from that index's
  // tag.
  t.TQXSoftDataSet::SetIndexName(IndexName);
  t.SetStrictSeek(StrictSeek);
  if (!IndexName.empty() && !t.GetUsePrimaryKey()) {
    // A range set since the save is dropped if there was none then; otherwise the saved bounds are
    // set again.
    if (!Ranged && t.GetRanged()) {
      t.CancelRange();
    } else if (HasRangeKeys) {
      const std::vector<std::uint8_t> start = RangeStartKey, end = RangeEndKey;
      t.SetRange(start.data(), end.data(), SearchParts, RangeParts);
    }
  }
  t.SetLocateKey(LocateKey);
  t.SetFilter(Filter);
  t.SetFilteredRecords(FilteredRecords);
  t.SetAutoLinks(AutoLinks);
  t.SetAutoLookupFields(AutoLookupFields);
  t.SetAutoCalcFields(AutoCalcFields);
  t.SetAutoMasters(AutoMasters);
  if (RecordNo > 0) {
    // Existence is asked from a current record: a table that lost its
    // position (a link that found nothing) first takes any.
    if (t.GetRawRecordNo() <= 0) t.TQXSoftDataSet::First();
    if (t.RecordExists(RecordNo)) {
      t.TQXSoftDataSet::GotoRecordNo(RecordNo);
      return;
    }
  }
  // Reached when no record number was saved or that record no longer exists: with RecordNo 7 saved
  // and RecordExists(7) false, the table goes to its first record.
  t.First();
}

void TQXTableStates::Push() {
  auto state = std::make_unique<TQXTableState>(Table);
  // Saving comes before the push, so a Save that throws leaves the stack as it was.
  state->Save();
  Items.push_back(std::move(state));
}

void TQXTableStates::Pop() {
  if (Items.empty()) return;
  Items.back()->Restore();
  Items.pop_back();
}

void TQXTable::SaveState() { States.Push(); }
void TQXTable::RestoreState() { States.Pop(); }

}  // namespace qx
