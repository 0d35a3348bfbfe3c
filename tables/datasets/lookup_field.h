// TQXLookupField: a view that shows a value of another table's record,
// found by key. It joins a source field of its own table (the key, which
// writing the lookup writes) and a result field of the other table (whose
// value it shows). It does not search by itself: the table's lookup links
// position the other table after every change of the current record and
// then make the lookup copy the result (FetchResult) or clear it
// (EmptyValue). Reads come from the cached value, writes go to the source.
#pragma once

#include <cstdint>
#include <string>

#include "tables/datasets/field.h"

namespace qx {

// A result field that is not a field of a local table: the field client of
// a remote table implements it, so that a lookup can show a value of a
// remote table from that client's cache.
class TQXLookupResult {
 public:
  virtual ~TQXLookupResult() = default;
  // The result's own check (its table must be active); false when the
  // result cannot be read now and nothing was raised.
  virtual bool CheckLookupResult() = 0;
  // The cached value, and the record number of its table.
  virtual platform::TVariant LookupValue() = 0;
  virtual std::int64_t LookupRecordNo() = 0;
  // The edit attributes the lookup takes over.
  virtual void GetLookupAttributes(TQXField& lookup) const = 0;
  // The decimals of a currency result; false for any other.
  virtual bool LookupDecimals(std::int8_t& decimals) const = 0;
};

class TQXLookupField : public TQXField {
 public:
  TQXLookupField();

  void Create(int handle) override;
  // TQXField's condition, and both fields given and defined.
  bool IsDefined() const override;
  // Takes the result field's type and edit attributes.
  void Update(bool param) override;
  // "Source unknown", "Result unknown", then the two fields' own checks.
  void FieldCheck() const override;

  // A different field is stored and the lookup updated.
  void SetSourceField(TQXField* field);
  void SetResultField(TQXBaseField* field);
  // The value last given here: Update puts it back after taking the result
  // field's attributes.
  void SetReadOnly(bool value);

  // Copies the result field's value and record number into the cache.
  void FetchResult();
  // The cache empty: Null, record number 0.
  void EmptyValue();

  void Empty() override;
  bool IsEmpty() override;
  platform::TVariant GetAsVariant() override;
  void SetAsVariant(const platform::TVariant& value) override;
  std::string GetAsString() override;
  void SetAsString(const std::string& value) override;
  std::string GetAsLongString() override;
  void SetAsLongString(const std::string& value) override;
  std::u16string GetAsWideString() override;
  void SetAsWideString(const std::u16string& value) override;
  void SetAsUnicodeString(const std::u16string& value) override;
  void SetAsRawString(const std::string& value) override;
  std::int64_t GetAsInteger() override;
  void SetAsInteger(std::int64_t value) override;
  TExtended GetAsFloat() override;
  void SetAsFloat(TExtended value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  bool GetAsBoolean() override;
  void SetAsBoolean(bool value) override;
  TCurrencyValue GetAsCurrency() override;
  void SetAsCurrency(TCurrencyValue value) override;
  std::string GetDisplayText() override;

  // The cached value in its native form (at most capacity bytes); answers
  // DataSize.
  std::size_t GetValueData(void* buffer, std::size_t capacity);
  // The native value, then the record number as 8 bytes.
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;

  platform::TVariant Value;
  TQXField* SourceField = nullptr;
  // A TQXField of a local table, or a TQXLookupResult.
  TQXBaseField* ResultField = nullptr;
  std::int8_t Decimals = -1;
  std::int64_t RecordNo = 0;

 private:
  // The checks every writer starts with: FieldCheck and the read-only test.
  void CheckWrite(const char* operation);
  // The writer's end: the table's record-update cycle, then Changed.
  void Written();
  void WriteWideText(const char* operation, const std::u16string& value);
  bool HasCurrentRecord() const;
  bool readOnlyAsked_ = false;
};

}  // namespace qx
