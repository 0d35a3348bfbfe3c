// TQXMemoryCell: one typed value (integers of every width, floats, currency,
// date and time, boolean, GUID, text, bytes) with conversions between all of
// them, to and from text and variants, and a compact byte image:
//
//   offset 0  1 byte   value type (0..22)
//   offset 1  2 bytes  Size, unsigned little-endian
//   offset 3  Size     the value bytes (little-endian numbers, UTF-16 LE text)
//
// The image is the unit of the cells set, sheet and book images that carry
// every request and answer of the data server. Flags are not in the image.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/byte_reader.h"
#include "foundation/value_conversions.h"
#include "platform/object.h"
#include "platform/variant.h"

namespace qx {

using platform::TVariant;

enum TQXMemoryCellType : std::uint8_t {
  qmcEmpty = 0,
  qmcByte = 1,
  qmcWord = 2,
  qmcLongWord = 3,
  qmcShortInt = 4,
  qmcSmallInt = 5,
  qmcInteger = 6,
  qmcInt64 = 7,
  qmcDateTime = 8,
  qmcSingle = 9,
  qmcReal48 = 10,
  qmcDouble = 11,
  qmcExtended = 12,
  qmcCurrency = 13,
  qmcComp = 14,
  qmcBoolean = 15,
  qmcAnsiString = 16,
  qmcBytes = 17,
  qmcDate = 18,
  qmcTime = 19,
  qmcWideString = 20,
  qmcUInt64 = 21,
  qmcGUID = 22,
};
inline constexpr int kMemoryCellTypeCount = 23;

// Bytes of each fixed type; the three variable types (16, 17, 20) give 0.
extern const std::uint8_t MemoryCellTypeSizes[kMemoryCellTypeCount];
bool IsVariableCellType(std::uint8_t type);

// How a cell stores and returns its own text.
enum TQXStringKind : std::uint8_t { qskAnsi = 0, qskWide = 1 };
inline constexpr TQXStringKind DefaultStringKind = qskAnsi;

inline constexpr std::uint8_t kCellFlagLocked = 0x01;
inline constexpr std::uint8_t kCellStringKindShift = 3;
inline constexpr std::uint8_t kCellStringKindMask = 0x38;
inline constexpr std::int64_t kCellImageHeader = 3;
// The largest value a cell holds: its size field is 16 bits.
inline constexpr std::int64_t kMaxCellSize = 65535;

// The readers of the memory images (cell, cells set, sheet, book) take their
// bytes through a reader opened here: its errors name the reading object's
// ReadFromBuffer, and their texts begin "Invalid image: ".
// Writes the image of a missing cell, 00 00 00; answers the byte after it.
inline std::uint8_t* WriteEmptyCellImage(std::uint8_t* p) {
  p[0] = p[1] = p[2] = 0;
  return p + kCellImageHeader;
}
TQXByteReader OpenImage(const void* p, std::int64_t available, const platform::TObject* reader);
[[noreturn]] void ImageFail(const TQXByteReader& r, const std::string& fmt, const TQXArgs& args);

// The 48-bit real of old Pascal programs: exponent byte biased by 129 (0 is
// the value 0), 39-bit fraction, sign in the top bit of the last byte.
double DecodeReal48(const std::uint8_t* bytes);
// Raises platform::EConvertError when the value is outside its range.
void EncodeReal48(double value, std::uint8_t* bytes);

class TQXMemoryCell : public platform::TObject {
 public:
  TQXMemoryCell();
  ~TQXMemoryCell() override;
  TQXMemoryCell(const TQXMemoryCell&) = delete;
  TQXMemoryCell& operator=(const TQXMemoryCell&) = delete;

  TQXMemoryCellType ValueType = qmcEmpty;
  void* Data = nullptr;
  std::uint16_t Size = 0;
  std::uint8_t Flags = 0;

  // Image size, Size + 3.
  virtual std::int64_t GetStreamSize() const;
  virtual std::string GetAnsiData() const;
  virtual std::u16string GetWideData() const;
  virtual std::u16string GetUnicodeData() const;
  virtual std::string GetRawData() const;
  virtual std::string FormatInt64Value(std::int64_t v) const;
  virtual std::string FormatFloatValue(TExtended x) const;
  virtual std::string FormatCurrencyValue(TCurrencyValue c) const;
  virtual std::string FormatDateTimeValue(TDateTime d) const;
  virtual std::string FormatDateValue(TDateTime d) const;
  virtual std::string FormatTimeValue(TDateTime d) const;
  virtual std::string FormatBooleanValue(bool b) const;
  virtual std::string FormatUInt64Value(std::uint64_t v) const;
  virtual std::string FormatGUIDValue(const TGUID& g) const;
  // Type and size 0, flags 0 with the default string kind; Data is kept for
  // the next SetValueType.
  virtual void Reset();
  // Copies type, bytes and flags; a null source clears.
  virtual void Assign(const TQXMemoryCell* source);
  // Writes the image at p (which must hold GetStreamSize bytes); returns the
  // bytes written, 0 for a null p.
  virtual std::int64_t WriteToBuffer(void* p) const;
  // Reads one image from the available bytes at p and returns the bytes
  // read; a short or impossible image raises the library error and leaves
  // the cell cleared. A null p clears and returns 0.
  virtual std::int64_t ReadFromBuffer(const void* p, std::int64_t available);

  void Clear();
  // Prepares the cell for a value of type and size (fixed types take their
  // table size); keeps the block when type and size are unchanged. A size
  // above 65 535 raises.
  void SetValueType(TQXMemoryCellType type, std::int64_t newSize);

  bool HasValue() const { return ValueType != qmcEmpty && Data != nullptr && Size != 0; }
  bool IsEmpty() const { return Size == 0; }
  bool IsNumeric() const;
  bool IsLocked() const { return (Flags & kCellFlagLocked) != 0; }
  void SetLocked(bool locked);
  TQXStringKind GetStringKind() const;
  void SetStringKind(TQXStringKind kind);

  void SetAsByte(std::uint8_t v);
  void SetAsWord(std::uint16_t v);
  void SetAsLongWord(std::uint32_t v);
  void SetAsShortInt(std::int8_t v);
  void SetAsSmallInt(std::int16_t v);
  void SetAsInteger(std::int32_t v);
  void SetAsInt64(std::int64_t v);
  void SetAsUInt64(std::uint64_t v);
  void SetAsSingle(float v);
  void SetAsDouble(double v);
  void SetAsExtended(TExtended v);
  // The scaled value (amount x 10 000).
  void SetAsCurrency(TCurrencyValue v);
  void SetAsBoolean(bool v);
  void SetAsDateTime(TDateTime v);
  void SetAsDate(TDateTime v);
  void SetAsTime(TDateTime v);
  void SetAsGUID(const TGUID& g);
  void SetAsAnsiString(const std::string& s);
  void SetAsRawString(const std::string& s);
  void SetAsBytes(const std::string& s) { SetAsRawByteValue(qmcBytes, s); }
  void SetAsWideString(const std::u16string& w);
  void SetAsString(const std::string& s);
  void SetAsVariant(const TVariant& v);

  std::int8_t GetAsShortInt() const;
  std::int16_t GetAsSmallInt() const;
  std::int32_t GetAsInteger() const;
  std::int64_t GetAsInt64() const;
  std::uint64_t GetAsUInt64() const;
  double GetAsDouble() const;
  TCurrencyValue GetAsCurrency() const;
  TDateTime GetAsDateTime() const;
  bool GetAsBoolean() const;
  TGUID GetAsGUID() const;

  std::int64_t ConvertToInt64() const;
  std::uint64_t ConvertToUInt64() const;
  TExtended ConvertToExtended() const;
  TCurrencyValue ConvertToCurrency() const;
  TDateTime ConvertToDateTime() const;
  bool ConvertToBoolean() const;

  std::string GetAsAnsiString() const;
  std::u16string GetAsWideString() const;
  std::string GetAsString() const;
  TVariant GetAsVariant() const;

 private:
  template <class T>
  void SetFixed(TQXMemoryCellType type, T v);
  template <class T>
  T GetFixed() const;
  void SetAsRawByteValue(TQXMemoryCellType type, const std::string& s);
  TExtended StoredFloat() const;
  // The stored value in its domain of the conversion matrix.
  TQXDomainValue DomainValue() const;

  // Frees Data unless it is the inline buffer.
  void ReleaseData();

  // Bytes allocated in Data: Reset keeps the block so that the next value
  // of the same size reuses it.
  std::int64_t capacity_ = 0;
  // Values up to this size (every fixed type, short texts) live in the cell
  // itself: a sheet of numbers then costs one allocation per cell, not two.
  static constexpr std::int64_t kInlineSize = 16;
  alignas(8) std::uint8_t inline_[kInlineSize] = {};
};

// Ordering used by the sorts and searches of sets and sheets: a null cell
// before any cell, a typeless cell before any typed one, otherwise by A's
// type (texts by the string kinds' CompareStr / CompareText, bytes by size
// then content, GUIDs by bytes, everything else as variants).
int CompareCells(const TQXMemoryCell* a, const TQXMemoryCell* b, bool caseSensitive);

// The library's variant comparison (CompareVariants) for cells: a text that
// cannot be read as the other side's number counts as unequal without an
// order (1, or -1 when a is empty or null) instead of raising.
int CompareCellVariants(const TVariant& a, const TVariant& b);

}  // namespace qx
