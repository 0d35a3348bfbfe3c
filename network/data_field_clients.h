// The stored-field clients: one class per stored field class of the table
// engine, mirroring a column of a remote table. A client reads its value
// from the cache the table client fills from every record view, checks a
// new value as the local field of its type would (range, size, read-only),
// sends it to its agent and then caches it. Memo and var-bytes values never
// travel in the record view: their getters fetch them from the agent.
//
// The width groups (cardinal, integer, float) take the bounds of their type
// from the same routine as the local fields, so that a value refused here
// is refused there too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/field_client.h"

namespace qx {

class TQXNumericDataFieldClient : public TQXDataFieldClient {
 public:
  using TQXDataFieldClient::TQXDataFieldClient;
};

class TQXCardinalDataFieldClient : public TQXNumericDataFieldClient {
 public:
  // A client of the type, with its bounds.
  explicit TQXCardinalDataFieldClient(TQXFieldType type);
  std::uint64_t GetAsCardinal() override;
  void SetAsCardinal(std::uint64_t value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;

  std::uint64_t MaxValue = 0;
  std::uint64_t MinValue = 0;

 private:
  void CheckRange(const char* operation, std::uint64_t value) const;
};

class TQXIntegerDataFieldClient : public TQXNumericDataFieldClient {
 public:
  explicit TQXIntegerDataFieldClient(TQXFieldType type);
  std::int64_t GetAsInteger() override;
  void SetAsInteger(std::int64_t value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;

  std::int64_t MaxValue = 0;
  std::int64_t MinValue = 0;

 private:
  void CheckRange(const char* operation, std::int64_t value) const;
};

// Bounds of the magnitude; 0 is always in range.
class TQXFloatDataFieldClient : public TQXNumericDataFieldClient {
 public:
  explicit TQXFloatDataFieldClient(TQXFieldType type);
  TExtended GetAsFloat() override;
  void SetAsFloat(TExtended value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;

  TExtended MaxValue = 0;
  TExtended MinValue = 0;

 private:
  void CheckRange(const char* operation, TExtended value) const;
};

class TQXTimeStampDataFieldClient : public TQXDataFieldClient {
 public:
  using TQXDataFieldClient::TQXDataFieldClient;
  void SetAsDateTime(TDateTime value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;
};

class TQXBooleanDataFieldClientBase : public TQXDataFieldClient {
 public:
  using TQXDataFieldClient::TQXDataFieldClient;
  void SetAsBoolean(bool value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;
};

class TQXCurrencyDataFieldClientBase : public TQXNumericDataFieldClient {
 public:
  using TQXNumericDataFieldClient::TQXNumericDataFieldClient;
  // Above 4 raises the range message (-1 to 4); sent in every state.
  void SetDecimals(std::int8_t value);
  void SetAsCurrency(TCurrencyValue value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;

  std::int8_t Decimals = -1;

 protected:
  std::int16_t DisplayDecimals() const override { return Decimals; }
};

// Every character may be typed.
class TQXCharacterDataFieldClient : public TQXDataFieldClient {
 public:
  explicit TQXCharacterDataFieldClient(TQXFieldType type);
};

class TQXGenericStringDataFieldClient : public TQXCharacterDataFieldClient {
 public:
  using TQXCharacterDataFieldClient::TQXCharacterDataFieldClient;
  // Also needs a length.
  bool IsDefined() const override;
  // A changed value is sent and stored.
  void SetSizing(bool value);
  void SetAsString(const std::string& value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  // A text cell of the text's own bytes.
  void AssignToCell(TQXMemoryCell& cell) override;
  // The text up to its first zero (wide text: zero unit).
  void ReadFromBuffer(const TQXNWViewValue& value) override;

  // Refuse a text longer than MaxLength instead of leaving it to the
  // server to cut.
  bool Sizing = false;

 protected:
  // With Sizing, a length above MaxLength raises the size message.
  void CheckSize(const char* operation, std::size_t length) const;
};

class TQXGenericMemoDataFieldClient : public TQXCharacterDataFieldClient {
 public:
  using TQXCharacterDataFieldClient::TQXCharacterDataFieldClient;
  // Fetched from the agent each time (nothing is cached).
  std::string GetAsString() override;
  std::int64_t GetDataSize();
  void AssignFromCell(const TQXMemoryCell& cell) override;
  // A cell of the memo's bytes, fetched.
  void AssignToCell(TQXMemoryCell& cell) override;
};

// Every character may be typed.
class TQXAnyDataFieldClient : public TQXDataFieldClient {
 public:
  explicit TQXAnyDataFieldClient(TQXFieldType type);
};

// The width groups of the signed integers: one template over the type whose
// bounds the group takes, named as each group is called.
template <TQXFieldType BoundsType>
class TQXIntegerWidthDataFieldClient : public TQXIntegerDataFieldClient {
 public:
  using TQXIntegerDataFieldClient::TQXIntegerDataFieldClient;
};
using TQXTinyIntDataFieldClient = TQXIntegerWidthDataFieldClient<qftShortInt>;
using TQXCompactIntDataFieldClient = TQXIntegerWidthDataFieldClient<qftSmallInt>;
using TQXWideIntDataFieldClient = TQXIntegerWidthDataFieldClient<qftLongInt>;
using TQXLargeIntDataFieldClient = TQXIntegerWidthDataFieldClient<qftInt64>;

// A concrete client: the class's type at creation, its agent's class name
// (the client's, "Agent" in place of "Client"), and the type check of
// Update.
template <class Group, TQXFieldType Type>
class TQXTypedDataFieldClient : public Group {
 public:
  TQXTypedDataFieldClient() : Group(Type) {}
  std::string GetAgentClass() const override;
  // Raises "Field \"%s\" and value has incompatible types" under "Update"
  // for a type the class does not serve (0 passes).
  void Update(bool reset) override;
};

class TQXByteDataFieldClient final : public TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftByte> {};
class TQXWordDataFieldClient final : public TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftWord> {};
class TQXLongWordDataFieldClient final : public TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftLongWord> {};
class TQXUInt64DataFieldClient final : public TQXTypedDataFieldClient<TQXCardinalDataFieldClient, qftUInt64> {};
class TQXShortIntDataFieldClient final : public TQXTypedDataFieldClient<TQXTinyIntDataFieldClient, qftShortInt> {};
class TQXAutoInc8DataFieldClient final : public TQXTypedDataFieldClient<TQXTinyIntDataFieldClient, qftAutoInc8> {};
class TQXSmallIntDataFieldClient final : public TQXTypedDataFieldClient<TQXCompactIntDataFieldClient, qftSmallInt> {};
class TQXAutoInc16DataFieldClient final : public TQXTypedDataFieldClient<TQXCompactIntDataFieldClient, qftAutoInc16> {};
class TQXLongIntDataFieldClient final : public TQXTypedDataFieldClient<TQXWideIntDataFieldClient, qftLongInt> {};
class TQXAutoInc32DataFieldClient final : public TQXTypedDataFieldClient<TQXWideIntDataFieldClient, qftAutoInc32> {};
class TQXInt64DataFieldClient final : public TQXTypedDataFieldClient<TQXLargeIntDataFieldClient, qftInt64> {};
class TQXAutoInc64DataFieldClient final : public TQXTypedDataFieldClient<TQXLargeIntDataFieldClient, qftAutoInc64> {};
class TQXSingleDataFieldClient final : public TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftSingle> {};
class TQXReal48DataFieldClient final : public TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftReal48> {};
class TQXDoubleDataFieldClient final : public TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftDouble> {};
class TQXExtendedDataFieldClient final : public TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftExtended> {};
class TQXCompDataFieldClient final : public TQXTypedDataFieldClient<TQXFloatDataFieldClient, qftComp> {};
class TQXDateDataFieldClient final : public TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftDate> {};
class TQXTimeDataFieldClient final : public TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftTime> {};
class TQXSmallTimeDataFieldClient final : public TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftSmallTime> {};
class TQXDateTimeDataFieldClient final : public TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftDateTime> {};
class TQXSmallDateTimeDataFieldClient final
    : public TQXTypedDataFieldClient<TQXTimeStampDataFieldClient, qftSmallDateTime> {};
class TQXBooleanDataFieldClient final : public TQXTypedDataFieldClient<TQXBooleanDataFieldClientBase, qftBoolean> {};
class TQXCurrencyDataFieldClient final : public TQXTypedDataFieldClient<TQXCurrencyDataFieldClientBase, qftCurrency> {};

class TQXLongStringDataFieldClient final
    : public TQXTypedDataFieldClient<TQXGenericStringDataFieldClient, qftLongString> {
 public:
  void SetAsLongString(const std::string& value) override;
};
class TQXWideStringDataFieldClient final
    : public TQXTypedDataFieldClient<TQXGenericStringDataFieldClient, qftWideString> {
 public:
  void SetAsWideString(const std::u16string& value) override;
};

class TQXLongMemoDataFieldClient final : public TQXTypedDataFieldClient<TQXGenericMemoDataFieldClient, qftLongMemo> {
 public:
  std::string GetAsLongString() override;
  void SetAsLongString(const std::string& value) override;
};
class TQXWideMemoDataFieldClient final : public TQXTypedDataFieldClient<TQXGenericMemoDataFieldClient, qftWideMemo> {
 public:
  std::u16string GetAsWideString() override;
  void SetAsWideString(const std::u16string& value) override;
};

// The value is a block of MaxLength bytes that the client owns.
class TQXBytesDataFieldClient final : public TQXTypedDataFieldClient<TQXAnyDataFieldClient, qftBytes> {
 public:
  bool IsDefined() const override;
  void SetSizing(bool value);
  // Sends the bytes; the block keeps the first MaxLength of them.
  void SetBytes(const void* buffer, std::int64_t length);
  std::string GetAsRawString() override;
  void SetAsRawString(const std::string& value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;
  void ReadFromBuffer(const TQXNWViewValue& value) override;

  bool Sizing = false;

 private:
  void Keep(const void* buffer, std::int64_t length);
  std::vector<std::uint8_t> block_;
};

// VarBytes, Bitmap and FmtText columns; the value is fetched.
class TQXVarBytesDataFieldClient final : public TQXTypedDataFieldClient<TQXAnyDataFieldClient, qftVarBytes> {
 public:
  void Update(bool reset) override;
  std::int64_t GetDataSize();
  std::string GetAsRawString() override;
  void SetAsRawString(const std::string& value) override;
};

}  // namespace qx
