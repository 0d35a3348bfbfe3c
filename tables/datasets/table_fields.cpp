/*
 * Keeps a table's list of views in the order they were added, together with the sum of their data
 * sizes. Each adding method checks the name and alias, creates a field object if the caller passed
 * none, and ends in AppendField, which fills the field's blanks and appends it. Objects created
 * here are marked OwnedByList and deleted by the list; a passed field keeps the mark it came with.
 * RecordSize must change with every listed field's DataSize, so adding, deleting and rebinding all
 * adjust it.
 */
#include "tables/datasets/table_fields.h"

#include "foundation/string_kinds.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/lookup_field.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/datasets/table.h"

namespace qx {

namespace {

// The searches fold both sides with this, so "City" finds a view named "CITY" and the two count as
// duplicates.
std::string Upper(const std::string& text) { return UpperCaseA(TQXAnsiString::Kind(), text); }

}  // namespace

TQXTableFields::~TQXTableFields() { Clear(); }

void TQXTableFields::Clear() {
  // Fields without the OwnedByList mark only leave the list; deleting them stays with whoever
  // created them.
  for (TQXField* field : Items)
    if (field->OwnedByList) delete field;
  Items.clear();
  RecordSize = 0;
}

TQXField* TQXTableFields::GetFields(int index) const {
  if (index < 0 || index >= GetCount()) Table->TableError("GetFields", kMsgIndexOutOfBounds);
  return Items[static_cast<std::size_t>(index)];
}

int TQXTableFields::IndexOf(const TQXField* field) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i] == field) return static_cast<int>(i);
  return -1;
}

int TQXTableFields::IndexOfName(const std::string& name) const {
  const std::string wanted = Upper(name);
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Upper(Items[i]->Name()) == wanted) return static_cast<int>(i);
  return -1;
}

int TQXTableFields::IndexOfAlias(const std::string& alias) const {
  const std::string wanted = Upper(alias);
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Upper(Items[i]->Alias) == wanted) return static_cast<int>(i);
  return -1;
}

int TQXTableFields::IndexOfFieldNo(std::int16_t fieldNo) const {
  // The kind is tested first because only a data field may be cast to TQXDataField and has a
  // FieldNo to compare.
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->FieldKind == qfkData && static_cast<const TQXDataField*>(Items[i])->FieldNo == fieldNo)
      return static_cast<int>(i);
  return -1;
}

// A null field or one not in this list is ignored. The caller's pointer is nulled only when the
// object was deleted; a field the list doesn't own remains usable through it.
void TQXTableFields::Delete(TQXField*& field) {
  const int i = IndexOf(field);
  if (!field || i < 0) return;
  Items.erase(Items.begin() + i);
  // DataSize has to be read before the delete below.
  RecordSize -= field->DataSize;
  if (field->OwnedByList) {
    delete field;
    field = nullptr;
  }
}

void TQXTableFields::AppendField(TQXField* field, const std::string& name, const std::string& alias,
                                 TQXField* source, TQXField* result) {
  if (!field) Table->TableError("AppendField", dsmsg::kFieldUnknown);
  if (field->FieldKind == qfkLookup) {
    // Checked before anything changes, so that a refused field is left as
    // it came.
    auto* lookup = static_cast<TQXLookupField*>(field);
    if ((!lookup->SourceField && !source) || (!lookup->ResultField && !result))
      Table->TableError("AppendField", dsmsg::kFieldUnknown);
  }
  if (!field->GetDataSet()) field->SetDataSet(Table);
  // A field's own name and alias win over the arguments, and the alias falls back to the name:
  // name "City" with an empty alias gives alias "City".
  if (field->Alias.empty()) field->Alias = alias;
  if (field->Name().empty()) field->SetName(name);
  if (field->Alias.empty()) field->Alias = field->Name();
  if (field->FieldKind == qfkLookup) {
    auto* lookup = static_cast<TQXLookupField*>(field);
    if (!lookup->SourceField) lookup->SetSourceField(source);
    if (!lookup->ResultField) lookup->SetResultField(result);
  }
  Items.push_back(field);
  RecordSize += field->DataSize;
}

// An empty name is accepted only with a passed field, which may bring its own. Data views skip the
// check of an empty alias, since AppendField replaces it with the name.
void TQXTableFields::CheckNewName(TQXField* field, const std::string& name, const std::string& alias,
                                  bool checkEmptyAlias) {
  if (name.empty() && !field) Table->TableError("Add", dsmsg::kFieldUnknown);
  if (IndexOfName(name) >= 0) Table->TableErrorFmt("Add", kMsgFieldDuplicated, {name});
  if ((checkEmptyAlias || !alias.empty()) && IndexOfAlias(alias) >= 0)
    Table->TableErrorFmt("Add", dsmsg::kAliasDuplicated, {alias});
}

template <class F>
void TQXTableFields::AppendCreated(F*& field, std::unique_ptr<F> created, const std::string& name,
                                   const std::string& alias, TQXField* source, TQXField* result) {
  if (!created) {
    AppendField(field, name, alias, source, result);
    return;
  }
  // The unique_ptr keeps ownership until AppendField has succeeded. If that throws, the new object
  // is destroyed and the caller's pointer stays unchanged.
  created->OwnedByList = true;
  AppendField(created.get(), name, alias, source, result);
  field = created.release();
}

void TQXTableFields::Add(TQXField*& field, TQXFieldType type, const std::string& name, const std::string& alias) {
  CheckNewName(field, name, alias, false);
  if (field) {
    AppendField(field, name, alias, nullptr, nullptr);
    return;
  }
  std::unique_ptr<TQXField> created = CreateDataField(type);
  if (!created) Table->TableError("AppendField", dsmsg::kFieldUnknown);
  AppendCreated(field, std::move(created), name, alias, nullptr, nullptr);
}

void TQXTableFields::AddCalculated(TQXField*& field, TQXFieldType resultType, const std::string& name,
                                   const std::string& alias) {
  CheckNewName(field, name, alias, true);
  if (field) {
    AppendField(field, name, alias, nullptr, nullptr);
    return;
  }
  std::unique_ptr<TQXField> created = CreateCalculatedField(resultType);
  if (!created) Table->TableError("AppendField", dsmsg::kFieldUnknown);
  AppendCreated(field, std::move(created), name, alias, nullptr, nullptr);
}

void TQXTableFields::AddLookupField(TQXLookupField*& field, TQXField* source, TQXField* result,
                                    const std::string& name, const std::string& alias) {
  CheckNewName(field, name, alias, true);
  if (field) {
    AppendField(field, name, alias, source, result);
    return;
  }
  auto created = std::make_unique<TQXLookupField>();
  created->Create(-1);
  AppendCreated(field, std::move(created), name, alias, source, result);
}

void TQXTableFields::AddVarBytesDataField(TQXField*& field, const std::string& name, const std::string& alias) {
  // Add uses the type only to create a field, so for a passed field this value has no effect.
  Add(field, field ? field->FieldType : qftVarBytes, name, alias);
}

void TQXTableFields::BindFields(bool flag, bool dataOnly) {
  for (TQXField* field : Items) {
    // Update may change DataSize, so the old size is taken out before and the new one added after.
    // With RecordSize 50 and a field growing from 10 to 20, the sum goes to 40 and then 60.
    RecordSize -= field->DataSize;
    if (!dataOnly || field->FieldKind == qfkData) field->Update(flag);
    RecordSize += field->DataSize;
  }
}

void TQXTableFields::ClearTableBuffers() { Table->ClearBuffers(false, false); }

void TQXTableFields::EmptyViews() {
  ClearTableBuffers();
  for (TQXField* field : Items) {
    if (field->FieldKind == qfkCalculated)
      static_cast<TQXCalculatedField*>(field)->EmptyValue();
    else if (field->FieldKind == qfkLookup)
      static_cast<TQXLookupField*>(field)->EmptyValue();
  }
}

void TQXTableFields::EmptyCalculatedValues() {
  for (TQXField* field : Items)
    if (field->FieldKind == qfkCalculated) static_cast<TQXCalculatedField*>(field)->EmptyValue();
}

bool TQXTableFields::IsStructureChanged() const {
  const int count = Table->GetLoadedFieldCount();
  for (const TQXField* field : Items) {
    if (field->FieldKind != qfkData) continue;
    const std::int16_t fieldNo = static_cast<const TQXDataField*>(field)->FieldNo;
    // The range test guards FieldRecord: with 5 loaded fields, 0 to 4 are valid and 5 already
    // counts as a change. Table fields without a view are never noticed.
    if (fieldNo < 0 || fieldNo >= count) return true;
    const TQXIntField& stored = Table->FieldRecord(fieldNo);
    if (stored.FieldType != field->FieldType || stored.Name != field->Name()) return true;
  }
  return false;
}

void TQXTableFields::ApplyDefaultValues() {
  for (TQXField* field : Items)
    if (!field->GetReadOnly()) field->ApplyDefaultValue();
}

// Ownership of the link passes to the caller, so dropping the result destroys it. A position out
// of range gives null and leaves the list alone.
std::unique_ptr<TQXTablesLink> DeleteTablesLink(TQXTablesLinks& list, std::int16_t position) {
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return nullptr;
  std::unique_ptr<TQXTablesLink> removed = std::move(list[static_cast<std::size_t>(position)]);
  list.erase(list.begin() + position);
  return removed;
}

}  // namespace qx
