// The calculated and lookup field clients. A calculated value belongs
// either to the server, which computes it and sends it in the record view
// (the table client's AutoCalcFieldsType qstRemote), or to the client's own
// calculation (qstLocal), whose values never travel. A lookup value is the
// value of a field of another table found by a key field of this one: it
// arrives with the lookup table's record number, and a value written to it
// goes to its source field on the server.
#pragma once

#include <cstdint>
#include <string>

#include "network/field_client.h"

namespace qx {

class TQXCalculatedFieldClient : public TQXFieldClient {
 public:
  explicit TQXCalculatedFieldClient(TQXFieldType type);
  std::string GetAgentClass() const override;
  // Null; with qstRemote the agent empties its value too (code 127). No
  // checks, no OnChange: the table client calls it before a calculation.
  void EmptyValue() override;
  void SetAsString(const std::string& value) override;
  void SetAsVariant(const TVariant& value) override;
  void AssignToCell(TQXMemoryCell& cell) override;
  // Decoded only when the server calculates; otherwise the cache keeps
  // what the client's own calculation stored.
  void ReadFromBuffer(const TQXNWViewValue& value) override;

 protected:
  // Values go to the agent only when the server calculates.
  bool SendsValues() const override;
  bool ServerCalculates() const;
};

// The typed calculated clients store a text as the value it reads as (an
// empty text as Null), Unassigned as Null, anything else unchanged; the
// empty flag follows the record view alone.
class TQXTypedCalculatedFieldClient : public TQXCalculatedFieldClient {
 public:
  using TQXCalculatedFieldClient::TQXCalculatedFieldClient;
  void StoreValue(const TVariant& value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

 protected:
  // The value a non-empty text reads as.
  virtual TVariant Parse(const std::string& text) const = 0;
};

class TQXNumericCalculatedFieldClient : public TQXTypedCalculatedFieldClient {
 public:
  using TQXTypedCalculatedFieldClient::TQXTypedCalculatedFieldClient;
};

class TQXIntegerCalculatedFieldClient final : public TQXNumericCalculatedFieldClient {
 public:
  TQXIntegerCalculatedFieldClient();
  void SetAsInteger(std::int64_t value) override;

 protected:
  TVariant Parse(const std::string& text) const override;
};

class TQXFloatCalculatedFieldClient final : public TQXNumericCalculatedFieldClient {
 public:
  TQXFloatCalculatedFieldClient();
  void SetAsFloat(TExtended value) override;

 protected:
  TVariant Parse(const std::string& text) const override;
};

class TQXCurrencyCalculatedFieldClient final : public TQXNumericCalculatedFieldClient {
 public:
  TQXCurrencyCalculatedFieldClient();
  // Above 4 raises the range message (-1 to 4); sent in every state.
  void SetDecimals(std::int8_t value);
  void SetAsCurrency(TCurrencyValue value) override;
  std::int16_t DisplayDecimals() const override { return Decimals; }

  std::int8_t Decimals = -1;

 protected:
  TVariant Parse(const std::string& text) const override;
};

class TQXBooleanCalculatedFieldClient final : public TQXTypedCalculatedFieldClient {
 public:
  TQXBooleanCalculatedFieldClient();
  void SetAsBoolean(bool value) override;

 protected:
  TVariant Parse(const std::string& text) const override;
};

class TQXDateTimeCalculatedFieldClient final : public TQXTypedCalculatedFieldClient {
 public:
  TQXDateTimeCalculatedFieldClient();
  void SetAsDateTime(TDateTime value) override;

 protected:
  TVariant Parse(const std::string& text) const override;
};

// A text of Length characters (MaxLength).
class TQXStringCalculatedFieldClient final : public TQXCalculatedFieldClient {
 public:
  TQXStringCalculatedFieldClient();
  // Also needs a length.
  bool IsDefined() const override;
  std::uint16_t GetLength() const { return MaxLength; }
  // Stored, sent (code 131) unless LocalOnly, then the template updated.
  void SetLength(std::uint16_t length);
  // With Sizing a longer text keeps its first Length characters, and that
  // is what is sent and stored.
  void SetAsString(const std::string& value) override;
  void SetAsLongString(const std::string& value) override;
  std::string GetAsLongString() override;
  std::u16string GetAsWideString() override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  // The text's bytes (8-bit or UTF-16), at most DataSize.
  void AssignToCell(TQXMemoryCell& cell) override;

  bool Sizing = false;

 private:
  std::string Cut(const std::string& value) const;
};

class TQXLookupFieldClient final : public TQXFieldClient {
 public:
  TQXLookupFieldClient();
  std::string GetAgentClass() const override { return "TQXLookupFieldAgent"; }
  // Both fields assigned and defined.
  bool IsDefined() const override;
  // The two fields updated, then the result's type and edit template
  // taken over; ReadOnly is what was last asked.
  void Update(bool reset) override;
  // The base check; "Source unknown", "Result unknown"; then the two
  // fields' own checks.
  bool FieldCheck(bool requireActive) override;
  // A different field is stored and sent (codes 125, 126); a currency
  // result gives its decimals.
  void SetSourceField(TQXFieldClient* field);
  void SetResultField(TQXFieldClient* field);

  void Empty() override;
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
  void SetAsString(const std::string& value) override;
  void SetAsLongString(const std::string& value) override;
  void SetAsVariant(const TVariant& value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;
  std::int16_t DisplayDecimals() const override { return Decimals; }

  TQXFieldClient* SourceField = nullptr;
  TQXFieldClient* ResultField = nullptr;
  std::int8_t Decimals = -1;
  std::int64_t LookupRecordNo = 0;

 private:
  // "Field \"%s\" and value has incompatible types" under operation
  // unless fits.
  void RequireType(const char* operation, bool fits) const;
};

}  // namespace qx
