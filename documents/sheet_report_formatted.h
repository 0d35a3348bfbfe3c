// The formatted report sheet: the report sheet with rectangular formatting
// regions (background, alignment, one border description, font), a default
// cell look, merged cells, column widths, and an HTML character set and
// title. Its HTML writer emits a style sheet with one rule set per region and
// per-cell ids; its XLS writer turns the regions into fonts and cell formats,
// and reading an XLS workbook turns them back into regions.
//
// Images (little-endian) of the parts, in the order the report image holds
// them after the plain report image: HTML charset and title (serialised
// strings), column widths (count 2, then 2 per column), regions (count 2,
// then per region: first row 4, first column 4, last row 4, last column 4,
// region look 14, font 7 + name), the default cell look, merged cells
// (count 2, then 16 per rectangle).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "documents/sheet_report.h"

namespace qx {

class TQXFormattedSheetReport;

// Border sides, combinable.
enum : std::uint8_t { qbsLeft = 1, qbsTop = 2, qbsRight = 4, qbsBottom = 8 };
// Border styles (CSS words "none", "solid", "dashed", "dotted", "double").
enum : std::uint8_t { qbtNone = 0, qbtSolid = 1, qbtDashed = 2, qbtDotted = 3, qbtDouble = 4 };

// "#RRGGBB" of a platform colour.
std::string ColorToHtml(TQXColor color);
// " name: value;" (empty for an empty value).
std::string CssProperty(const std::string& name, const std::string& value);

class TQXSheetReportRegionBorder : public platform::TObject {
 public:
  virtual std::int64_t GetStreamSize() const { return 8; }
  virtual void Assign(const TQXSheetReportRegionBorder& source);
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);
  bool operator==(const TQXSheetReportRegionBorder& o) const {
    return Sides == o.Sides && Width == o.Width && Color == o.Color && Style == o.Style;
  }

  std::uint8_t Sides = 0;
  std::uint16_t Width = 0;
  TQXColor Color = clWhite;
  std::uint8_t Style = qbtNone;
};

class TQXSheetReportRegionProperty : public platform::TObject {
 public:
  virtual std::int64_t GetStreamSize() const { return Border.GetStreamSize() + 6; }
  // Variant 0 draws all four sides, 1 all but left, 2 all but top, 3 only
  // right and bottom.
  virtual std::string GetCSS(int variant) const;
  virtual void Assign(const TQXSheetReportRegionProperty& source);
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);
  bool operator==(const TQXSheetReportRegionProperty& o) const {
    return HorzAlign == o.HorzAlign && VertAlign == o.VertAlign && Background == o.Background && Border == o.Border;
  }

  TQXSheetReportRegionBorder Border;
  std::uint8_t HorzAlign = 0;  // 0 none, 1 left, 2 center, 3 right, 4 justify
  std::uint8_t VertAlign = 0;  // 0 none, 1 top, 2 middle, 3 bottom
  TQXColor Background = clWhite;
};

class TQXSheetReportFontProperty : public platform::TObject {
 public:
  explicit TQXSheetReportFontProperty(const TQXMemorySheet* owner) : Owner(owner) {}
  virtual std::int64_t GetStreamSize() const;
  virtual std::string GetCSS() const;
  virtual void Assign(const TQXSheetReportFontProperty& source);
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);
  void AssignFromFont(const TQXFont& font);
  void AssignToFont(TQXFont& font) const;
  bool operator==(const TQXSheetReportFontProperty& o) const {
    return Name == o.Name && Size == o.Size && Color == o.Color && Style == o.Style;
  }

  const TQXMemorySheet* Owner;
  std::string Name = "Arial";
  std::uint16_t Size = 10;
  TQXColor Color = clBlack;
  std::uint8_t Style = 0;  // fs* flags
};

class TQXSheetReportCellProperty : public platform::TObject {
 public:
  explicit TQXSheetReportCellProperty(const TQXMemorySheet* owner);
  virtual std::int64_t GetStreamSize() const { return Region->GetStreamSize() + Font->GetStreamSize(); }
  virtual std::string GetCSS(int variant) const { return Region->GetCSS(variant) + Font->GetCSS(); }
  virtual void Assign(const TQXSheetReportCellProperty& source);
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);
  bool operator==(const TQXSheetReportCellProperty& o) const { return *Region == *o.Region && *Font == *o.Font; }

  std::unique_ptr<TQXSheetReportRegionProperty> Region;
  std::unique_ptr<TQXSheetReportFontProperty> Font;
};

// One formatting region; a negative bound is open.
class TQXSheetReportCellsProperty : public platform::TObject {
 public:
  explicit TQXSheetReportCellsProperty(const TQXMemorySheet* owner) : CellProperty(owner) {}
  virtual std::int64_t GetStreamSize() const { return 16 + CellProperty.GetStreamSize(); }
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);
  bool Contains(std::int32_t row, std::int32_t col) const;

  TQXSheetReportCellProperty CellProperty;
  std::int32_t FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0;
};

inline constexpr int kMaxReportRegions = 32767;

class TQXSheetReportCellsProperties : public platform::TObject {
 public:
  explicit TQXSheetReportCellsProperties(TQXFormattedSheetReport* report) : Report(report) {}
  virtual std::int64_t GetStreamSize() const;
  virtual std::string GetCSS() const;
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);

  // Appends a region holding a copy of the property.
  TQXSheetReportCellsProperty& Add(const TQXSheetReportCellProperty& property, std::int32_t firstRow,
                                   std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);
  // The last region containing the cell, -1 when none.
  int FindIndex(std::int32_t row, std::int32_t col) const;
  // Extends a one-column region of the same look that ends just above or
  // starts just below the cell.
  bool TryExtend(const TQXSheetReportCellProperty& property, std::int32_t row, std::int32_t col);
  // The class attribute naming the rule of the cell's region (empty outside
  // every region).
  std::string GetCellId(std::int32_t row, std::int32_t col) const;
  int Count() const { return static_cast<int>(items_.size()); }
  TQXSheetReportCellsProperty& Item(int i) const { return *items_.at(static_cast<std::size_t>(i)); }
  void Clear() { items_.clear(); }

  TQXFormattedSheetReport* Report;

 private:
  bool HasSide(std::int32_t row, std::int32_t col, std::uint8_t side) const;
  std::vector<std::unique_ptr<TQXSheetReportCellsProperty>> items_;
};

struct TQXReportRect {
  std::int32_t FirstRow = 0, FirstCol = 0, LastRow = 0, LastCol = 0;
  bool operator==(const TQXReportRect&) const = default;
};

class TQXSheetReportMergedCells : public platform::TObject {
 public:
  virtual std::int64_t GetStreamSize() const { return 2 + 16 * static_cast<std::int64_t>(Items.size()); }
  virtual void WriteToBuffer(std::string& out) const;
  virtual void ReadFromBuffer(TQXByteReader& in);
  int Find(std::int32_t row, std::int32_t col) const;
  int AnchorIndex(std::int32_t row, std::int32_t col) const;
  bool IsCovered(std::int32_t row, std::int32_t col) const;

  std::vector<TQXReportRect> Items;
};

class TQXReportWidths : public platform::TObject {
 public:
  std::int64_t GetStreamSize() const { return 2 + 2 * static_cast<std::int64_t>(Items.size()); }
  void WriteToBuffer(std::string& out) const;
  void ReadFromBuffer(TQXByteReader& in);

  std::vector<std::int16_t> Items;  // -1: not set
};

// Browser settings carried for the application server; nothing reads them.
struct TQXHtmlReportBrowser {
  std::int32_t Values[4] = {-1, -1, -1, -1};
  std::int32_t Fifth = 2;
};

class TQXFormattedSheetReportHTMLReadWriter : public TQXSheetReportHTMLReadWriter {
 public:
  using TQXSheetReportHTMLReadWriter::TQXSheetReportHTMLReadWriter;
  void HeadContent(std::string& text) override;
  std::string DataCellTag(std::int32_t row, std::int32_t col) override;
  std::string DataCell(std::int32_t row, std::int32_t col, const std::string& text) override;

  std::string Charset;

 protected:
  void WriteLeadingRows(TQXReportFile* file, std::string& text) override;
  TQXFormattedSheetReport& Formatted() const;
};

class TQXXLSInternalFormatted : public TQXXLSInternal {
 public:
  using TQXXLSInternal::TQXXLSInternal;

  void EndWrite() override;
  void BeginFonts() override;
  void NextFont(TQXFont& font, bool& valid, bool& more) override;
  void BeginCellFormats() override;
  void NextCellFormat(TQXCellFormat& format, bool& valid, bool& more) override;
  void GetCellFormat(std::uint16_t sheet, std::uint32_t row, bool& valid, TQXCellFormat& format,
                     std::uint16_t col) override;
  void GetCellKind(std::uint16_t sheet, std::uint32_t row, bool& plain, TQXXLSDataKind& kind,
                   std::uint16_t col) override;
  void GetMergedCells(std::uint16_t sheet, TQXXLSMergedCells& cells) override;
  void BeginSheetWrite(std::uint16_t sheet) override;
  void NextColumnInfo(std::uint16_t sheet, std::uint16_t& first, bool& more, bool& valid, std::uint16_t& width,
                      std::uint16_t& last) override;

  void ApplyCellFormat(std::uint32_t row, std::uint16_t col, const TQXCellFormat& format) override;
  void SetColumnInfo(std::uint16_t first, std::uint16_t last, std::uint16_t width) override;
  void SetMergedCells(const TQXXLSMergedCells& cells) override;

  // The look of one cell as a cell format; false for a cell without a data
  // kind.
  bool BuildCellFormat(const TQXMemoryCell* cell, const TQXSheetReportCellProperty& property, bool inMergedArea,
                       TQXCellFormat& format) const;

 private:
  TQXFormattedSheetReport* FormattedAt(int sheet) const;
  TQXFormattedSheetReport* CurrentFormatted() const;
  std::vector<TQXFont> fonts_;
  std::vector<TQXCellFormat> formats_;
  std::size_t fontCursor_ = 0, formatCursor_ = 0;
  std::int32_t columnCursor_ = 0;
};

class TQXFormattedSheetReportXLSReadWriter : public TQXSheetReportXLSReadWriter {
 public:
  using TQXSheetReportXLSReadWriter::TQXSheetReportXLSReadWriter;
  std::unique_ptr<TQXXLSInternal> CreateInternal(TQXSheetReport* sheet) override {
    return std::make_unique<TQXXLSInternalFormatted>(sheet);
  }
};

class TQXFormattedSheetReport : public TQXSheetReport {
 public:
  TQXFormattedSheetReport(std::int32_t rowCount = 1024, std::int32_t colCount = 1, std::int32_t rowDelta = 256,
                          std::int32_t colDelta = 6);
  ~TQXFormattedSheetReport() override;

  // A new cell look with the defaults, bound to this report.
  std::unique_ptr<TQXSheetReportCellProperty> CreateCellProperty() const;
  void SetColumnWidth(std::int32_t col, std::int16_t width);
  std::int16_t GetColumnWidth(std::int32_t col);
  // A one-cell rectangle is not added.
  void MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol);

  void InitCells(bool clearName) override;
  void FreeCells() override;
  void EnsureCapacity(std::int32_t row, std::int32_t col) override;
  void ExchangeColumns(std::int32_t c1, std::int32_t c2) override;
  std::int64_t GetStreamSize() const override;
  std::int64_t WriteToBuffer(void* p) const override;
  std::int64_t ReadFromBuffer(const void* p, std::int64_t available) override;
  void Assign(const TQXMemorySheet* source) override;

  std::unique_ptr<TQXSheetReportReadWriter> CreateReadWriter(std::uint8_t code) override;
  void ApplyWriterSettings(TQXSheetReportReadWriter& writer) const override;

  TQXSheetReportCellsProperties CellsProperties;
  std::unique_ptr<TQXSheetReportCellProperty> DefaultCellProperty;
  TQXReportWidths ColumnWidths;
  TQXSheetReportMergedCells MergedCells;
  TQXHtmlReportBrowser HtmlBrowser;
  std::string HTMLCharset;
  std::string HTMLTitle;

 private:
  std::string FormattedImage() const;
};

}  // namespace qx
