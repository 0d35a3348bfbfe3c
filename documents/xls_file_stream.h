// TQXXLSFileStream: an XLS (BIFF8) workbook in the one stream of a compound
// file. It holds no sheet data itself: a descendant supplies sheets and cells
// through the Get*/Next* operations when writing, and receives them through
// the Put*/Set* operations when reading.
//
// Writing builds the whole record sequence in memory (globals substream,
// shared strings, then one substream per sheet) and only then writes the
// file, so a failure never leaves a file behind. SaveToBytes gives the same
// compound file image without a file.
//
// Reading takes a bounded view of the stream: a record whose stated size runs
// past the data, or a substream that ends without its EOF, is reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "documents/compound_file.h"
#include "documents/xls_formats.h"
#include "documents/xls_records.h"

namespace qx {

inline constexpr std::uint32_t kXLSMaxRows = 65536;
inline constexpr std::uint32_t kXLSMaxCols = 16384;
inline constexpr std::size_t kXLSMaxTextChars = 32767;
inline constexpr std::size_t kXLSMaxSheetNameChars = 31;
inline constexpr int kXLSMaxCustomDataFormats = 128;
// The default cell XF of every written workbook.
inline constexpr std::uint16_t kXLSDefaultCellXF = 15;

class TQXXLSFileStream : public TQXCompoundFile, public TQXXLSFormatContext {
 public:
  TQXXLSFileStream();
  ~TQXXLSFileStream() override;

  // ------------------------------------------------ settings
  std::uint16_t CodePage;
  std::uint16_t Country;
  TQXFont DefaultFont;
  TQXXLSDataFormats CustomDataFormats;
  TQXXLSDataFormats BuiltInDataFormats;
  // Write a record trace (FileName + ".TXT") instead of parsing when reading.
  bool TraceRecords = false;

  static std::uint16_t GetDefaultCodePage() { return 1200; }
  static std::uint16_t GetDefaultCountry() { return 1; }

  // ------------------------------------------------ operations
  std::u16string GetStreamName() const override { return u"Workbook"; }
  // "Workbook" or "BOOK", without regard to case.
  bool IsStreamName(const std::u16string& name) const override;
  void Clear() override;

  // Writes the workbook to FileName. False, without a file, when there are no
  // sheets or the compound file could not be written completely.
  bool SaveToFile() override;
  // The complete file image; false when there are no sheets.
  bool SaveToBytes(std::string& image);
  // Reads FileName; true, or raises.
  bool LoadFromFile() override;
  // Reads a compound file image; true, or raises.
  bool LoadFromBytes(std::span<const std::uint8_t> image);
  // Reads a bare BIFF8 record sequence (the stream's content).
  void ParseWorkbookStream();

  std::string GetReport() const override;

  // ------------------------------------------------ for descendants
  std::uint16_t GetKindXFIndex(TQXXLSDataKind kind) const;
  std::uint16_t GetKindFormatIndex(TQXXLSDataKind kind) const override;
  TQXXLSDataKind KindOfFormatIndex(std::uint16_t index) const override;
  void ResetCellFormat(TQXCellFormat& format) const;
  std::uint16_t GetFontIndex(const TQXFont& font) const override;
  const TQXFont& GetFontByIndex(std::uint16_t index) const override;

  // Lists filled when writing and reading.
  TQXXLSFileStreamFonts& Fonts() { return fonts_; }
  TQXXLSNumberFormats& NumberFormats() { return numberFormats_; }
  TQXXLSFileStreamExtendedFormats& ExtendedFormats() { return extendedFormats_; }
  TQXXLSFileStreamStyleInformation& StyleInformation() { return styles_; }
  TQXXLSFileStreamSheetInformation& SheetInformation() { return sheets_; }
  std::vector<std::uint16_t>& TabIDs() { return tabIds_; }
  TQXSharedStringTable& SharedStrings() { return sharedStrings_; }
  TQXXLSMergedCells& MergedCells() { return mergedCells_; }
  // Position of the record being read.
  std::uint32_t CurrentRecordPosition() const { return recordPosition_; }
  std::uint16_t LastRecordId() const { return lastId_; }

  // Reading: the data kind and cell format of a cell's XF.
  TQXXLSDataKind KindOfXF(std::uint16_t xfIndex) const;
  void CellFormatOfXF(std::uint16_t xfIndex, TQXCellFormat& format) const;
  // Reading: gives a cell's format to the descendant.
  void CellRead(std::uint32_t row, std::uint16_t col, std::uint16_t xfIndex);
  // Reading: a worksheet substream begins at the current BOF. Every
  // worksheet, hidden or not, gets BeginSheet with its own index; any other
  // substream's cells are skipped (ExternSheet).
  void WorksheetBegins();
  // Reading: a formula cell whose cached result is a text, which the STRING
  // record after it holds (and CONTINUE records after that, for a long one).
  void ExpectFormulaText(std::uint32_t row, std::uint16_t col);
  void BeginFormulaText(const TQXByteReader& body);
  void ContinueFormulaText(const TQXByteReader& body);

  // ------------------------------------------------ descendant callbacks
  // Reading.
  virtual void BeginSheet(std::uint16_t /*sheetIndex*/, const std::string& /*sheetName*/) {}
  virtual void ExternSheet() {}
  virtual void SetSheetDimensions(std::uint32_t /*rows*/, std::uint16_t /*cols*/) {}
  virtual void PutText(std::uint32_t /*row*/, std::uint16_t /*col*/, TQXXLSDataKind /*kind*/,
                       const std::string& /*text*/) {}
  virtual void PutBoolean(std::uint32_t /*row*/, std::uint16_t /*col*/, TQXXLSDataKind /*kind*/, bool /*value*/) {}
  virtual void PutFloat(std::uint32_t /*row*/, std::uint16_t /*col*/, TQXXLSDataKind /*kind*/, double /*value*/) {}
  virtual void PutInteger(std::uint32_t /*row*/, std::uint16_t /*col*/, TQXXLSDataKind /*kind*/,
                          std::int32_t /*value*/) {}
  virtual void PutEmpty(std::uint32_t /*row*/, std::uint16_t /*col*/, TQXXLSDataKind /*kind*/) {}
  virtual void ApplyCellFormat(std::uint32_t /*row*/, std::uint16_t /*col*/, const TQXCellFormat& /*format*/) {}
  virtual void SetColumnInfo(std::uint16_t /*first*/, std::uint16_t /*last*/, std::uint16_t /*width*/) {}
  // All ranges read so far in the file.
  virtual void SetMergedCells(const TQXXLSMergedCells& /*cells*/) {}
  // Writing.
  virtual std::uint16_t GetSheetCount() { return 0; }
  virtual std::string GetSheetName(std::uint16_t /*sheet*/) { return std::string(); }
  virtual void GetSheetSize(std::uint16_t /*sheet*/, std::uint32_t& rows, std::uint32_t& cols) { rows = cols = 0; }
  virtual void GetSharedText(std::uint16_t /*sheet*/, std::uint32_t /*row*/, bool& isText, std::string& /*text*/,
                             std::uint16_t /*col*/) {
    isText = false;
  }
  virtual void GetCellKind(std::uint16_t /*sheet*/, std::uint32_t /*row*/, bool& /*plain*/, TQXXLSDataKind& kind,
                           std::uint16_t /*col*/) {
    kind = qxdkNone;
  }
  virtual void GetCellText(std::uint16_t /*sheet*/, std::uint32_t /*row*/, std::string& /*text*/,
                           std::uint16_t /*col*/) {}
  virtual void GetCellBoolean(std::uint16_t /*sheet*/, std::uint32_t /*row*/, bool& /*value*/,
                              std::uint16_t /*col*/) {}
  virtual void GetCellFloat(std::uint16_t /*sheet*/, std::uint32_t /*row*/, double& /*value*/,
                            std::uint16_t /*col*/) {}
  virtual void GetCellInteger(std::uint16_t /*sheet*/, std::uint32_t /*row*/, std::int32_t& /*value*/,
                              std::uint16_t /*col*/) {}
  virtual void GetMergedCells(std::uint16_t /*sheet*/, TQXXLSMergedCells& /*cells*/) {}
  virtual void NextFont(TQXFont& /*font*/, bool& valid, bool& more) { valid = more = false; }
  virtual void NextCellFormat(TQXCellFormat& /*format*/, bool& valid, bool& more) { valid = more = false; }
  virtual void GetCellFormat(std::uint16_t /*sheet*/, std::uint32_t /*row*/, bool& valid,
                             TQXCellFormat& /*format*/, std::uint16_t /*col*/) {
    valid = false;
  }
  virtual void NextColumnInfo(std::uint16_t /*sheet*/, std::uint16_t& /*first*/, bool& more, bool& valid,
                              std::uint16_t& /*width*/, std::uint16_t& /*last*/) {
    more = valid = false;
  }
  virtual void EndWrite() {}
  virtual void BeginFonts() {}
  virtual void BeginCellFormats() {}
  virtual void BeginSheetWrite(std::uint16_t /*sheet*/) {}

  // A sheet name as spreadsheet programs accept it: at most 31 characters,
  // and the characters they refuse ([ ] : * ? / \) replaced by '_'.
  static std::string SanitizeSheetName(const std::string& name);
  // The names a workbook's sheets are written under: each sanitized, an
  // empty one named Sheet<n>, and all different without regard to case (as
  // spreadsheet programs compare them), a repeated one getting " (2)",
  // " (3)" ... within the 31 characters.
  static std::vector<std::string> UniqueSheetNames(const std::vector<std::string>& names);

 private:
  // Writing.
  void BuildWorkbook();
  void WriteRecord(std::uint16_t id, const std::string& body);
  void WriteDefault(std::uint16_t id);
  void WriteDefaults(std::initializer_list<std::uint16_t> ids);
  void WriteCell(std::uint16_t sheet, std::uint32_t row, std::uint16_t col);
  // Reading.
  void ReadRecord(std::uint16_t expected, std::size_t& pos);
  std::uint16_t IdAt(std::size_t pos) const;
  // Hands a complete formula text to PutText.
  void FinishFormulaText();

  TQXXLSFileStreamFonts fonts_;
  TQXXLSNumberFormats numberFormats_;
  TQXXLSFileStreamExtendedFormats extendedFormats_;
  TQXXLSFileStreamStyleInformation styles_;
  TQXXLSFileStreamSheetInformation sheets_;
  std::vector<std::uint16_t> tabIds_;
  TQXSharedStringTable sharedStrings_;
  TQXXLSMergedCells mergedCells_;
  TQXExtendedFormat defaultXF_;
  TQXCellFormat scratchFormat_;
  std::uint16_t lastId_ = 0;
  std::uint32_t bofPosition_ = 0;
  std::uint32_t recordPosition_ = 0;
  // The formula cell waiting for its text, and the bodies that hold it.
  bool formulaTextExpected_ = false;
  std::uint32_t formulaRow_ = 0;
  std::uint16_t formulaCol_ = 0;
  std::vector<std::string> formulaText_;
  std::string trace_;
  bool tracing_ = false;
};

}  // namespace qx
