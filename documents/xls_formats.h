// The look of XLS cells in memory: the colour palette, the built-in number
// formats and the classification of a format into a data kind, the data
// formats a report configures (custom number formats from 164 up), the cell
// format exchanged with the report sheets, the extended format that mirrors
// one XF record, and the lists of fonts, number formats, extended formats,
// styles and sheets the workbook stream fills when writing and reading.
//
// What needs the workbook (its fonts, the number format of a data kind, the
// data kind of a number format) is asked through TQXXLSFormatContext, which
// the workbook stream implements.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "documents/xls_font.h"

namespace qx {

// The data kind of a cell (one byte).
using TQXXLSDataKind = std::uint8_t;
enum : TQXXLSDataKind {
  qxdkNone = 0,
  qxdkEmpty = 1,
  qxdkFloat = 2,
  qxdkInteger = 3,
  qxdkUnsigned = 4,
  qxdkDateTime = 5,
  qxdkDate = 6,
  qxdkTime = 7,
  qxdkCurrency = 8,
  qxdkBoolean = 9,
  qxdkText = 10,
};

inline constexpr std::uint16_t kXLSFirstCustomFormat = 164;

// ---------------------------------------------------------------- palette

inline constexpr int kXLSPaletteSize = 64;
// Colour of a palette index: 0-63 the palette, the system and automatic
// indices 64, 77, 81 and 7FFFh white, anything else black.
TQXColor PaletteColor(std::uint32_t index);
// Index of the first palette entry with the colour's red, green and blue;
// for a colour outside the palette the nearest entry (by the distance of red,
// green and blue); 0 (black) for a system colour.
std::uint8_t PaletteIndex(TQXColor color);

// ---------------------------------------------------------------- built-in formats

enum : std::uint16_t {
  qxfcGeneral = 0,
  qxfcNumber = 1,
  qxfcCurrency = 2,
  qxfcPercent = 3,
  qxfcScientific = 4,
  qxfcFraction = 5,
  qxfcDate = 6,
  qxfcTime = 7,
  qxfcDateTime = 8,
  qxfcAccounting = 9,
  qxfcText = 10,
};

struct TQXXLSBuiltInFormatTypeStruc {
  std::uint16_t Index;
  std::uint16_t Category;
  const char* Format;
};

inline constexpr int kXLSBuiltInFormatCount = 44;
extern const TQXXLSBuiltInFormatTypeStruc kXLSBuiltInFormats[kXLSBuiltInFormatCount];
// The entry of index Key, else entry 0 ("General").
const TQXXLSBuiltInFormatTypeStruc& FindBuiltInFormat(std::uint16_t key);
bool IsBuiltInFormat(std::uint16_t key);

// Data kind of a format text, by the codes of its first section (quoted
// text, escapes, colours and conditions are no codes): year, day, month
// codes make a date, hour, minute, second and AM/PM codes a time, both a
// date-time; otherwise a currency symbol (also in quotes or as [$symbol])
// makes a currency, and a number without decimals, exponent or percent an
// integer; anything else is a floating-point number.
TQXXLSDataKind ClassifyFormat(const std::string& text);

// ---------------------------------------------------------------- data formats

class TQXXLSDataFormat {
 public:
  virtual ~TQXXLSDataFormat() = default;
  // Image: kind byte, then the text as a string image (width byte, 32-bit
  // byte length, bytes).
  virtual std::int32_t GetStreamSize() const;
  virtual std::int32_t WriteToBuffer(std::string& buffer) const;
  // Reads from data (at most size bytes); answers the bytes read. Raises on
  // a short or impossible image.
  virtual std::int32_t ReadFromBuffer(const std::uint8_t* data, size_t size);

  TQXXLSDataKind Kind = qxdkNone;
  std::string Format;  // ANSI; empty for a built-in format
  std::uint16_t FormatIndex = 0;
  std::uint16_t XFIndex = 0;  // assigned when writing
};

class TQXXLSDataFormats {
 public:
  virtual ~TQXXLSDataFormats() = default;
  virtual std::int32_t GetStreamSize() const;
  virtual std::int32_t WriteToBuffer(std::string& buffer) const;
  virtual std::int32_t ReadFromBuffer(const std::uint8_t* data, size_t size);
  virtual void Assign(const TQXXLSDataFormats& other);

  void Clear();
  std::int16_t Count() const { return static_cast<std::int16_t>(items_.size()); }
  TQXXLSDataFormat& Add();
  int IndexOfFormatIndex(std::uint16_t index) const;
  // Exact comparison; FFFFh when absent.
  std::uint16_t IndexOfText(const std::string& text) const;
  // The position of an entry with this text, else a new entry numbered
  // 164 + the previous count.
  int AddFormat(TQXXLSDataKind kind, const std::string& text);
  // An entry without text for a built-in format, unless its index is listed.
  int AddBuiltIn(TQXXLSDataKind kind, std::uint16_t index);
  // Reading: entries inserted are placed, in reading order, before the
  // entries that existed at the first insertion.
  int Insert(std::uint16_t index, TQXXLSDataKind kind, const std::string& text);
  TQXXLSDataFormat& Item(int index) { return *items_.at(index); }
  const TQXXLSDataFormat& Item(int index) const { return *items_.at(index); }
  int IndexOfKind(TQXXLSDataKind kind) const;

 private:
  void CheckRoom() const;
  std::vector<std::unique_ptr<TQXXLSDataFormat>> items_;
  int insertionPoint_ = -1;
};

// The kind of a format read from a workbook: that of the user's own data
// format with the same text (so a workbook this library wrote reads back as
// it was written), else the classification of the text.
TQXXLSDataKind KindOfReadFormat(const TQXXLSDataFormats& userFormats, const std::string& text);

// Built-in data formats of the workbook stream, in their fixed order.
void InitBuiltInDataFormats(TQXXLSDataFormats& formats);

// ---------------------------------------------------------------- number formats

struct TQXXLSNumberFormat {
  std::uint16_t Index = 0;
  std::string Format = "General";
};

class TQXXLSNumberFormats {
 public:
  TQXXLSNumberFormat& Add();
  // With an empty text the built-in entry of the index gives index and text
  // (General when the index is not built in).
  TQXXLSNumberFormat& AddFormat(std::uint16_t index, const std::string& text);
  TQXXLSNumberFormat& AddCopy(const TQXXLSNumberFormat& format);
  int Count() const { return static_cast<int>(items_.size()); }
  TQXXLSNumberFormat& Item(int index) { return items_.at(index); }
  const TQXXLSNumberFormat& Item(int index) const { return items_.at(index); }
  // Position of the first entry of this number-format index, -1 when none.
  int Find(std::uint16_t index) const;
  void Clear() { items_.clear(); }
  std::string GetReport() const;

 private:
  std::vector<TQXXLSNumberFormat> items_;
};

// Data kind of a number-format index: built-in data formats and built-in
// number formats below 164, custom data formats and the workbook's number
// formats from 164.
TQXXLSDataKind KindOfFormat(const TQXXLSDataFormats& custom, const TQXXLSDataFormats& builtIn,
                            const TQXXLSNumberFormats& numberFormats, std::uint16_t index);

// ---------------------------------------------------------------- cell format

struct TQXCellBorderLines {
  std::uint8_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  bool operator==(const TQXCellBorderLines&) const = default;
};
struct TQXCellBorderColors {
  TQXColor Left = clBlack, Right = clBlack, Top = clBlack, Bottom = clBlack;
  bool operator==(const TQXCellBorderColors&) const = default;
};
struct TQXCellBorder {
  TQXCellBorderLines Lines;
  TQXCellBorderColors Colors;
  bool operator==(const TQXCellBorder&) const = default;
};

// The look of one cell, as the report sheets and the workbook exchange it.
struct TQXCellFormat {
  TQXFont Font;
  TQXXLSDataKind Kind = qxdkNone;
  std::uint8_t HAlignment = 0;  // 0 general, 1 left, 2 centred, 3 right, 4 fill, 5 justify, 6, 7
  bool WordWrap = false;
  std::uint8_t VAlignment = 2;  // 0 top, 1 centre, 2 bottom, 3 justify, 4 distributed
  std::uint8_t Rotation = 0;
  std::uint8_t Indent = 0;
  bool ShrinkToFit = false;
  TQXCellBorder Border;
  TQXColor FillColor = clWhite;
  bool Merged = false;
};

// Equal looks (kinds are equal when either is 1, empty).
bool SameCellFormat(const TQXCellFormat* a, const TQXCellFormat* b);

// ---------------------------------------------------------------- extended format

inline constexpr int kXFBodySize = 20;
using TQXXFBody = std::array<std::uint8_t, kXFBodySize>;

struct TQXExtendedFormat {
  std::uint16_t FontIndex = 0;
  std::uint16_t FormatIndex = 0;
  bool Style = false;
  std::uint16_t ParentStyleIndex = 0;
  bool Locked = true, Hidden = false, Prefix123 = false;
  // Cell fields.
  std::uint8_t HAlignment = 0;
  bool WordWrap = false;
  std::uint8_t VAlignment = 0;
  bool JustLast = false;
  std::uint8_t Rotation = 0;
  std::uint8_t Indent = 0;
  bool ShrinkToFit = false;
  bool MergeCell = false;
  std::uint8_t ReadOrder = 0;
  std::uint8_t LeftBorderLine = 0, RightBorderLine = 0, TopBorderLine = 0, BottomBorderLine = 0;
  std::uint8_t LeftIndexColor = 0, RightIndexColor = 0;
  std::uint8_t Diag = 0;
  std::uint8_t TopIndexColor = 0, BottomIndexColor = 0;
  std::uint8_t DiagonalBorders = 0;
  std::uint8_t DiagBorderLine = 0;
  std::uint8_t FillPattern = 0;
  std::uint8_t ForegroundIndex = 0, BackgroundIndex = 0;
  // Attribute flags (bits 2-7 of byte 9) and the last two bits.
  bool ParentFormat = false, ParentFont = false, ParentWrap = false, ParentBorder = false, ParentPattern = false,
       ParentProtection = false;
  bool HasXFExt = false, XFButton = false;

  // Parent 0, locked; a style XF clears the style flags, a cell XF the cell
  // fields and then takes colours 64 and 65 and the solid pattern.
  void Init(std::uint16_t fontIndex, std::uint16_t formatIndex, bool style);
  void EncodeTo(TQXXFBody& body) const;
  void DecodeFrom(const TQXXFBody& body);
  std::string GetReport(const std::string& prefix) const;
};

// ---------------------------------------------------------------- context

// What the format lists need of the workbook they belong to.
class TQXXLSFormatContext {
 public:
  virtual ~TQXXLSFormatContext() = default;
  // The font of a BIFF font index (4 is skipped by the format).
  virtual const TQXFont& GetFontByIndex(std::uint16_t index) const = 0;
  // 1 + the position of an equal font in the font list, 0 when none.
  virtual std::uint16_t GetFontIndex(const TQXFont& font) const = 0;
  virtual std::uint16_t GetKindFormatIndex(TQXXLSDataKind kind) const = 0;
  virtual TQXXLSDataKind KindOfFormatIndex(std::uint16_t index) const = 0;
};

// Cell format from an extended format, and whether an extended format shows
// a cell format.
void CellFormatFromXF(const TQXXLSFormatContext& context, const TQXExtendedFormat& xf, TQXCellFormat& format);
bool XFEqualsCellFormat(const TQXXLSFormatContext& context, const TQXExtendedFormat& xf, const TQXCellFormat& format);

// ---------------------------------------------------------------- lists

class TQXXLSFileStreamFonts {
 public:
  TQXFont& Add(const TQXFont* font = nullptr);
  int Count() const { return static_cast<int>(items_.size()); }
  TQXFont& Item(int index) { return items_.at(index); }
  const TQXFont& Item(int index) const { return items_.at(index); }
  int IndexOf(const TQXFont& font) const;
  void Clear() { items_.clear(); }
  std::string GetReport() const;

 private:
  std::vector<TQXFont> items_;
};

class TQXXLSFileStreamExtendedFormats {
 public:
  TQXExtendedFormat& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TQXExtendedFormat& Item(int index) { return items_.at(index); }
  const TQXExtendedFormat& Item(int index) const { return items_.at(index); }
  void AddRaw(const TQXXFBody& body) { raw_.push_back(body); }
  int RawCount() const { return static_cast<int>(raw_.size()); }
  const TQXXFBody& RawItem(int index) const { return raw_.at(index); }
  TQXExtendedFormat& AddFromCellFormat(const TQXXLSFormatContext& context, const TQXCellFormat& format);
  int IndexOfCellFormat(const TQXXLSFormatContext& context, const TQXCellFormat& format) const;
  void DecodeRaw(TQXExtendedFormat& xf, int index) const;
  void Clear() {
    items_.clear();
    raw_.clear();
  }
  std::string GetReport() const;

 private:
  std::vector<TQXExtendedFormat> items_;
  std::vector<TQXXFBody> raw_;
};

struct TQXStyleInformation {
  std::uint16_t StyleIndex = 0;
  bool BuiltIn = false;
  std::string UserStyle;
  std::uint8_t StyleNumbers = 0;
  std::uint8_t OutlineLevel = 0;
};

class TQXXLSFileStreamStyleInformation {
 public:
  TQXStyleInformation& Add();
  TQXStyleInformation& AddBuiltIn(std::uint16_t xfIndex, std::uint8_t styleNumber);
  int Count() const { return static_cast<int>(items_.size()); }
  TQXStyleInformation& Item(int index) { return items_.at(index); }
  void Clear() { items_.clear(); }
  std::string GetReport() const;

 private:
  std::vector<TQXStyleInformation> items_;
};

struct TQXSheetInformation {
  std::uint32_t BOFStreamPosition = 0;
  std::uint8_t HiddenState = 0;
  std::uint8_t SheetType = 0;
  std::string SheetName;  // ANSI
  std::uint16_t Index = 0;
  std::uint16_t TabID = 0;
  // Where the BOUNDSHEET record of this sheet lies in the stream.
  std::uint32_t RecordPosition = 0;
};

class TQXXLSFileStreamSheetInformation {
 public:
  TQXSheetInformation& Add();
  TQXSheetInformation& AddSheet(const std::string& name);
  int Count() const { return static_cast<int>(items_.size()); }
  TQXSheetInformation& Item(int index) { return items_.at(index); }
  const TQXSheetInformation& Item(int index) const { return items_.at(index); }
  TQXSheetInformation* FindByPosition(std::uint32_t position);
  void Clear() { items_.clear(); }
  std::string GetReport() const;

 private:
  std::vector<TQXSheetInformation> items_;
};

}  // namespace qx
