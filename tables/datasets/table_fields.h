// The field objects of a table (its views): stored fields it exposes,
// calculated fields and lookup fields, in the order they were added. The
// list creates the right field class for a type code when the caller gives
// no object, and frees exactly the objects it created (OwnedByList); the
// objects a caller adds stay the caller's. Names and aliases compare
// without regard to letter case.
//
// Two classes carry the name TQXTableFields: this one, a table's field
// objects, and the database's list of field definitions, which lives in its
// own namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/datasets/table_relations.h"
#include "tables/storage/field_types.h"

namespace qx {

class TQXTable;
class TQXField;
class TQXLookupField;

using TQXFields = std::vector<TQXField*>;

// The stored field classes with their type codes, for the shorthands of
// Add (VarBytes, which serves three codes, has its own).
#define QX_DATA_FIELD_CLASSES(X)                                                                           \
  X(Byte, qftByte) X(Word, qftWord) X(LongWord, qftLongWord) X(UInt64, qftUInt64) X(ShortInt, qftShortInt) \
  X(SmallInt, qftSmallInt) X(LongInt, qftLongInt) X(Int64, qftInt64) X(AutoInc64, qftAutoInc64)            \
  X(AutoInc32, qftAutoInc32) X(AutoInc16, qftAutoInc16) X(AutoInc8, qftAutoInc8) X(Single, qftSingle)      \
  X(Real48, qftReal48) X(Comp, qftComp) X(Double, qftDouble) X(Extended, qftExtended) X(Date, qftDate)     \
  X(SmallTime, qftSmallTime) X(Time, qftTime) X(DateTime, qftDateTime) X(SmallDateTime, qftSmallDateTime)  \
  X(Boolean, qftBoolean) X(Currency, qftCurrency) X(GUID, qftGUID) X(LongString, qftLongString)            \
  X(WideString, qftWideString) X(Bytes, qftBytes) X(LongMemo, qftLongMemo) X(WideMemo, qftWideMemo)

// The calculated field classes with the result codes that select them.
#define QX_CALCULATED_FIELD_CLASSES(X)                                                              \
  X(Integer, qftInt64) X(Float, qftExtended) X(Currency, qftCurrency) X(Boolean, qftBoolean) \
  X(DateTime, qftDateTime) X(String, qftLongString)

class TQXTableFields {
 public:
  explicit TQXTableFields(TQXTable* table) : Table(table) {}
  virtual ~TQXTableFields();
  TQXTableFields(const TQXTableFields&) = delete;
  TQXTableFields& operator=(const TQXTableFields&) = delete;

  int GetCount() const { return static_cast<int>(Items.size()); }
  void Clear();
  // "Index out of bounds" outside the list.
  TQXField* GetFields(int index) const;
  int IndexOf(const TQXField* field) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfAlias(const std::string& alias) const;
  // The first data field bound to the table's field number.
  int IndexOfFieldNo(std::int16_t fieldNo) const;
  // Removes the object; one the list created is freed and field cleared.
  void Delete(TQXField*& field);
  // Appends an existing object, binding it to the table and filling an
  // empty name and alias; a lookup field without a source or result field
  // takes the ones given.
  void AppendField(TQXField* field, const std::string& name, const std::string& alias, TQXField* source,
                   TQXField* result);
  // Append a field, creating the class of the type code when field is
  // null (stored back into the caller's variable, owned by the list).
  void Add(TQXField*& field, TQXFieldType type, const std::string& name, const std::string& alias);
  void AddCalculated(TQXField*& field, TQXFieldType resultType, const std::string& name, const std::string& alias);
  void AddLookupField(TQXLookupField*& field, TQXField* source, TQXField* result, const std::string& name,
                      const std::string& alias);
  // Add and AddCalculated with the type code of a class: AddByteDataField,
  // ..., AddIntegerCalculatedField, ...
#define QX_ADD_DATA_FIELD(Class, code)                                                       \
  void Add##Class##DataField(TQXField*& field, const std::string& name, const std::string& alias) { \
    Add(field, code, name, alias);                                                           \
  }
  QX_DATA_FIELD_CLASSES(QX_ADD_DATA_FIELD)
#undef QX_ADD_DATA_FIELD
#define QX_ADD_CALCULATED_FIELD(Class, code)                                                       \
  void Add##Class##CalculatedField(TQXField*& field, const std::string& name, const std::string& alias) { \
    AddCalculated(field, code, name, alias);                                                       \
  }
  QX_CALCULATED_FIELD_CLASSES(QX_ADD_CALCULATED_FIELD)
#undef QX_ADD_CALCULATED_FIELD
  // A given object keeps its own type code (VarBytes, Bitmap or FmtText).
  void AddVarBytesDataField(TQXField*& field, const std::string& name, const std::string& alias);

  // Every field's Update with the flag (data fields only with dataOnly).
  void BindFields(bool flag, bool dataOnly);
  void ClearTableBuffers();
  // The buffers cleared, every calculated and lookup value emptied.
  void EmptyViews();
  // Every calculated field's value emptied (the calculation pass).
  void EmptyCalculatedValues();
  // Some data field no longer matches the table's structure.
  bool IsStructureChanged() const;
  // The default value of every field that is not read-only.
  void ApplyDefaultValues();

  TQXTable* Table;
  std::vector<TQXField*> Items;
  std::int64_t RecordSize = 0;

 private:
  void CheckNewName(TQXField* field, const std::string& name, const std::string& alias, bool checkEmptyAlias);
  // Appends a field the list created; a failed append frees it again and
  // leaves the caller's variable null.
  template <class F>
  void AppendCreated(F*& field, std::unique_ptr<F> created, const std::string& name, const std::string& alias,
                     TQXField* source, TQXField* result);
};

// The list a table creates for its views.
class TQXTableViews : public TQXTableFields {
 public:
  using TQXTableFields::TQXTableFields;
};

// Removes one item from a link list and hands it to the caller; nothing for
// a position outside the list.
std::unique_ptr<TQXTablesLink> DeleteTablesLink(TQXTablesLinks& list, std::int16_t position);

}  // namespace qx
