// The report sheet: a memory sheet that writes itself as its binary image,
// tab-separated or ";"-separated text, an HTML table, an XLS or an XLSX
// workbook, and reads most of them back. The format is one owned
// read/writer object; switching the format replaces it. Settings live in the
// report and are copied into the read/writer before every save, load and
// image write.
//
// Every file is written under a temporary name in the target's folder and
// renamed over the target only when it is complete, so that a failed export
// never leaves a truncated file that looks like a finished one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/xls_file_stream.h"
#include "documents/xlsx.h"
#include "foundation/byte_reader.h"
#include "foundation/memory_sheet.h"
#include "foundation/string_converters.h"
#include "platform/files.h"

namespace qx {

class TQXMemoryCell;

// Format codes.
enum : std::uint8_t {
  qsrBinary = 1,
  qsrTabText = 2,
  qsrCSVText = 3,
  qsrHTML = 4,
  qsrXLS = 5,
  qsrXLSX = 6,
};

// The library's report defaults, which every report copies at creation.
struct TQXReportDefaults {
  std::string SheetName = "Sheet";
  std::uint16_t XLSCountry = 1;
  std::uint16_t XLSCodePage = 1200;
  TQXXLSDataFormats DataFormats;
};
TQXReportDefaults& ReportDefaults();
// The orders client's defaults: sheets named "Лист1"..., country 7, and user
// formats for currencies, date-times and times.
void ApplyClientReportDefaults();

class TQXSheetReport;

// Extension table: ".", ".QRS", ".TXT", ".CSV", ".HTM", ".XLS", ".XLSX".
int ExtensionIndex(const std::string& name);
std::string EnsureExtension(const std::string& name, std::uint8_t code);
// The name the file gets and the format it is written in.
void ResolveFileFormat(std::string& name, std::uint8_t& code);
// What a workbook being read may make the report hold: its sheets, and the
// grid cells its sheets spread over, all sheets together. A book's grid is
// dense, so one far cell of a hostile workbook would otherwise claim memory
// for every cell before it.
inline constexpr std::int64_t kMaxReadGridCells = std::int64_t{1} << 25;
inline constexpr int kMaxReadSheets = 10000;

// How many header entries the text and HTML header rows show (0 without
// header values).
std::int32_t HeaderEntryCount(const TQXSheetReport& report);
// The data kind of a cell by its value type (1 for a cell without value).
TQXXLSDataKind CellDataKind(const TQXMemoryCell* cell);

// Every format refuses a target in a folder that does not exist with one
// message: "Directory does not exist".
void RequireTargetFolder(const TQXSheetReport* report, const std::string& name);

// An output file written under a temporary name and renamed over its
// target by Commit; discarded when destroyed uncommitted. Small writes (the
// text formats write a row at a time) are gathered into one buffer, so that
// a long sheet costs a system call per buffer, not per row.
class TQXReportFile {
 public:
  TQXReportFile(const TQXSheetReport* report, const std::string& name);
  TQXReportFile(const TQXReportFile&) = delete;
  TQXReportFile& operator=(const TQXReportFile&) = delete;

  void WriteRaw(const char* data, std::size_t count);
  void WriteRaw(const std::string& bytes) { WriteRaw(bytes.data(), bytes.size()); }
  void Commit();
  const std::string& Name() const { return name_; }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  void Flush();

  const TQXSheetReport* report_;
  std::string name_;  // ANSI, as the caller gave it
  platform::ReplacingFile file_;
  std::string buffer_;
};

// Report images are read through the library's bounded reader; a short
// image raises "Report image is truncated". A serialised string (in the
// report's string width) of an image:
std::string ReadImageString(TQXByteReader& in, int width);

// Reads a whole file; raises the library's file errors.
std::string ReadReportFile(const TQXSheetReport* report, const std::string& name);

class TQXSheetReportReadWriter : public platform::TObject {
 public:
  explicit TQXSheetReportReadWriter(TQXSheetReport* report) : Report(report) {}
  ~TQXSheetReportReadWriter() override = default;

  virtual std::uint8_t FormatCode() const { return qsrBinary; }
  // Header and footer texts; the answer is the byte count to write, -1 for
  // the whole text through the write converter.
  virtual std::int64_t WriteHeader(std::string& text);
  virtual void WriteBody(TQXReportFile* file, std::string& text) = 0;
  virtual std::int64_t WriteFooter(std::string& text);
  virtual void WriteText(TQXReportFile* file, const std::string& text, std::int64_t count);
  virtual void SaveToText(std::string& text);
  virtual void LoadFromText(const std::string& text);
  virtual void SaveToFile(const std::string& name);
  virtual void LoadFromFile(const std::string& name);

  TQXSheetReport* Report;
  std::string FileName;

 protected:
  std::string ResolveName(const std::string& name) const;
  // Files finished by the body (split text); committed with the last one.
  std::vector<std::unique_ptr<TQXReportFile>> finished_;
  std::unique_ptr<TQXReportFile> file_;
};

class TQXSheetReportBinaryReadWriter : public TQXSheetReportReadWriter {
 public:
  using TQXSheetReportReadWriter::TQXSheetReportReadWriter;
  void WriteBody(TQXReportFile* file, std::string& text) override;
  void LoadFromText(const std::string& text) override;
  void LoadFromFile(const std::string& name) override;
};

class TQXSheetReportSepTextReadWriter : public TQXSheetReportReadWriter {
 public:
  using TQXSheetReportReadWriter::TQXSheetReportReadWriter;
  std::int64_t WriteHeader(std::string& text) override;
  void WriteBody(TQXReportFile* file, std::string& text) override;
  std::int64_t WriteFooter(std::string& text) override;
  void LoadFromText(const std::string& text) override;
  // One field as written: separators and line breaks inside it must not
  // split the row.
  virtual std::string FieldText(const std::string& text) const;
  // Appends one cell's field (an empty one for no cell), as FieldText of
  // the cell's text would write it.
  virtual void AppendField(std::string& out, const TQXMemoryCell* cell) const;
  // The text's lines split into fields; a last line without a line break
  // is a line too.
  virtual void SplitRows(const std::string& text, std::vector<std::vector<std::string>>& rows) const;

  std::string Separator;
  std::string LineBreak;
  std::int32_t LinesPerFile = -1;
};

class TQXSheetReportTabTextReadWriter : public TQXSheetReportSepTextReadWriter {
 public:
  explicit TQXSheetReportTabTextReadWriter(TQXSheetReport* report) : TQXSheetReportSepTextReadWriter(report) {
    Separator = "\t";
    LineBreak = "\r\n";
  }
  std::uint8_t FormatCode() const override { return qsrTabText; }
  // Writes the cell's text straight into the line, blanking tabs and line
  // breaks in place: no copy of the text per cell.
  void AppendField(std::string& out, const TQXMemoryCell* cell) const override;
};

class TQXSheetReportCSVTextReadWriter : public TQXSheetReportSepTextReadWriter {
 public:
  explicit TQXSheetReportCSVTextReadWriter(TQXSheetReport* report) : TQXSheetReportSepTextReadWriter(report) {
    Separator = ";";
    LineBreak = "\r\n";
  }
  std::uint8_t FormatCode() const override { return qsrCSVText; }
  std::string FieldText(const std::string& text) const override;
  void SplitRows(const std::string& text, std::vector<std::vector<std::string>>& rows) const override;
};

// HTML tags, upper case.
enum : int { qhtHTML, qhtHEAD, qhtTITLE, qhtSTYLE, qhtBODY, qhtTABLE, qhtTR, qhtTD, qhtTH };
std::string HtmlAttribute(const std::string& name, const std::string& value);
std::string HtmlAlign(std::uint8_t value);
std::string HtmlVAlign(std::uint8_t value);
// & < > " as entities.
std::string HtmlEscape(const std::string& text);

class TQXSheetReportHTMLReadWriter : public TQXSheetReportReadWriter {
 public:
  using TQXSheetReportReadWriter::TQXSheetReportReadWriter;
  std::uint8_t FormatCode() const override { return qsrHTML; }
  std::int64_t WriteHeader(std::string& text) override;
  void WriteBody(TQXReportFile* file, std::string& text) override;
  std::int64_t WriteFooter(std::string& text) override;
  void LoadFromText(const std::string& text) override;
  void LoadFromFile(const std::string& name) override;

  virtual std::string Tag(int index, bool closing, const std::string& attributes = "");
  virtual std::string DataCellTag(std::int32_t row, std::int32_t col);
  virtual std::string HeaderCell(const std::string& text, std::int32_t span);
  virtual std::string DataCell(std::int32_t row, std::int32_t col, const std::string& text);
  virtual void HeadContent(std::string& text);
  // The character set the write converter produces.
  std::string OutputCharset() const;

  bool LineBreaks = false;

 protected:
  // Rows written before the data rows (the formatted report's widths).
  virtual void WriteLeadingRows(TQXReportFile* /*file*/, std::string& /*text*/) {}
};

// ------------------------------------------------ workbook internals

// What both workbook streams need from the report: the sheet an index
// selects and the cell a workbook row maps to.
class TQXReportSheetAccess {
 public:
  explicit TQXReportSheetAccess(TQXSheetReport* report) : report_(report) {}
  int SheetCount() const;
  TQXMemorySheet* SheetAt(int index) const;
  std::string SheetName(int index) const;
  static bool HasHeader(TQXMemorySheet* sheet);
  // Row 0 is the header set when it has values.
  static TQXMemoryCell* CellAt(TQXMemorySheet* sheet, std::int32_t row, std::int32_t col);
  // Writing: the cell a workbook row shows, as CellAt, but without making
  // one (nullptr for a cell the sheet does not hold). Whether a sheet has
  // header values is found once per save, which BeginWrite starts.
  const TQXMemoryCell* CellToWrite(int index, std::int32_t row, std::int32_t col) const;
  void BeginWrite() const;
  static std::int32_t WorkbookRows(TQXMemorySheet* sheet);
  // Reading. BeginRead starts a read with nothing spread yet. SheetToRead is
  // the sheet an index selects, raising "Index out of bounds" beyond the
  // sheets a book may get. GridFits answers whether a sheet may grow to rows
  // x cols within what the read may spread over, and takes it when so;
  // CheckReadCell raises "Index out of bounds" for a cell that may not.
  void BeginRead();
  TQXMemorySheet* SheetToRead(int index) const;
  bool GridFits(TQXMemorySheet* sheet, std::int64_t rows, std::int64_t cols);
  void CheckReadCell(TQXMemorySheet* sheet, std::int64_t row, std::int64_t col);

 protected:
  TQXSheetReport* report_;

 private:
  // Per sheet index of a save: -1 not known yet, 0 no header values, 1 some.
  mutable std::vector<signed char> headers_;
  // Grid cells each sheet of this read spreads over, and their sum.
  std::unordered_map<const TQXMemorySheet*, std::int64_t> readGrids_;
  std::int64_t readTotal_ = 0;
};

class TQXXLSInternal : public TQXXLSFileStream, public TQXReportSheetAccess {
 public:
  explicit TQXXLSInternal(TQXSheetReport* report);
  void Clear() override;

  void BeginSheet(std::uint16_t index, const std::string& name) override;
  void ExternSheet() override { SkipCells = true; }
  void SetSheetDimensions(std::uint32_t rows, std::uint16_t cols) override;
  void PutText(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind, const std::string& text) override;
  void PutBoolean(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind, bool value) override;
  void PutFloat(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind, double value) override;
  void PutInteger(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind, std::int32_t value) override;
  void PutEmpty(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind) override;

  std::uint16_t GetSheetCount() override;
  std::string GetSheetName(std::uint16_t sheet) override;
  void GetSheetSize(std::uint16_t sheet, std::uint32_t& rows, std::uint32_t& cols) override;
  void GetSharedText(std::uint16_t sheet, std::uint32_t row, bool& isText, std::string& text,
                     std::uint16_t col) override;
  void GetCellKind(std::uint16_t sheet, std::uint32_t row, bool& plain, TQXXLSDataKind& kind,
                   std::uint16_t col) override;
  void GetCellText(std::uint16_t sheet, std::uint32_t row, std::string& text, std::uint16_t col) override;
  void GetCellBoolean(std::uint16_t sheet, std::uint32_t row, bool& value, std::uint16_t col) override;
  void GetCellFloat(std::uint16_t sheet, std::uint32_t row, double& value, std::uint16_t col) override;
  void GetCellInteger(std::uint16_t sheet, std::uint32_t row, std::int32_t& value, std::uint16_t col) override;

  TQXMemorySheet* Sheet = nullptr;
  bool SkipCells = false;

 protected:
  TQXMemoryCell* Target(std::uint32_t row, std::uint16_t col);
};

class TQXXLSXInternal : public TQXXLSXStream, public TQXReportSheetAccess {
 public:
  explicit TQXXLSXInternal(TQXSheetReport* report) : TQXReportSheetAccess(report) {}

  void BeginSheet(int index, const std::string& name) override;
  void SetSheetDimensions(int rows, int cols) override;
  void PutText(int row, int col, std::uint8_t kind, const std::string& text) override;
  void PutBoolean(int row, int col, std::uint8_t kind, bool value) override;
  void PutFloat(int row, int col, std::uint8_t kind, double value) override;
  void PutInteger(int row, int col, std::uint8_t kind, std::int64_t value) override;
  void PutEmpty(int row, int col, std::uint8_t kind) override;
  bool ReadsSheet(int index) const override;
  int GetSheetCount() override;
  void GetSheetName(int index, std::string& name) override;
  void GetSheetSize(int index, int& rows, int& cols) override;
  void GetCellKind(int index, int row, int col, std::uint8_t& kind) override;
  void GetCellText(int index, int row, int col, std::string& text) override;
  void GetCellBoolean(int index, int row, int col, bool& value) override;
  void GetCellFloat(int index, int row, int col, double& value) override;
  void GetCellInteger(int index, int row, int col, std::int64_t& value) override;
  void IsRowEmpty(int index, int row, bool& empty) override;
  void GetSharedText(int index, int row, int col, bool& isText, std::string& text) override;

  TQXMemorySheet* Sheet = nullptr;
  // A workbook of several sheets read into a lone report keeps its first.
  bool SkipCells = false;

 protected:
  TQXMemoryCell* Target(int row, int col);
};

class TQXSheetReportXLSReadWriter : public TQXSheetReportReadWriter {
 public:
  explicit TQXSheetReportXLSReadWriter(TQXSheetReport* report) : TQXSheetReportReadWriter(report) {}
  std::uint8_t FormatCode() const override { return qsrXLS; }
  void WriteBody(TQXReportFile*, std::string&) override {}
  void SaveToText(std::string& text) override;
  void LoadFromText(const std::string& text) override;
  void SaveToFile(const std::string& name) override;
  void LoadFromFile(const std::string& name) override;
  virtual std::unique_ptr<TQXXLSInternal> CreateInternal(TQXSheetReport* sheet);
  TQXXLSInternal& Internal();

 protected:
  std::unique_ptr<TQXXLSInternal> internal_;
};

class TQXSheetReportXLSXReadWriter : public TQXSheetReportReadWriter {
 public:
  explicit TQXSheetReportXLSXReadWriter(TQXSheetReport* report) : TQXSheetReportReadWriter(report) {}
  std::uint8_t FormatCode() const override { return qsrXLSX; }
  void WriteBody(TQXReportFile*, std::string&) override {}
  void SaveToText(std::string& text) override;
  void LoadFromText(const std::string& text) override;
  void SaveToFile(const std::string& name) override;
  void LoadFromFile(const std::string& name) override;
  virtual std::unique_ptr<TQXXLSXInternal> CreateInternal(TQXSheetReport* sheet);
  TQXXLSXInternal& Internal();

 protected:
  std::unique_ptr<TQXXLSXInternal> internal_;
};

// ------------------------------------------------ the report

class TQXSheetReport : public TQXMemorySheet {
 public:
  TQXSheetReport(std::int32_t rowCount = 1024, std::int32_t colCount = 1, std::int32_t rowDelta = 256,
                 std::int32_t colDelta = 6);
  ~TQXSheetReport() override;

  virtual std::unique_ptr<TQXSheetReportReadWriter> CreateReadWriter(std::uint8_t code);
  virtual void ApplyWriterSettings(TQXSheetReportReadWriter& writer) const;
  void SetFormat(std::uint8_t code);
  std::uint8_t GetFormat() const;
  std::string GetFileName() const { return ReadWriter->FileName; }

  virtual void SaveToText(std::string& text);
  virtual void LoadFromText(const std::string& text);
  virtual void SaveToFile(const std::string& name);
  virtual void LoadFromFile(const std::string& name);

  std::int64_t GetStreamSize() const override;
  std::int64_t WriteToBuffer(void* p) const override;
  std::int64_t ReadFromBuffer(const void* p, std::int64_t available) override;
  void Assign(const TQXMemorySheet* source) override;

  // "Method is not yet implemented" in the library's error box.
  void ShowNotImplemented() const;

  std::unique_ptr<TQXSheetReportReadWriter> ReadWriter;
  const TQXStringConverter* WriteConverter;
  const TQXStringConverter* ReadConverter;
  bool HTMLLineBreaks = false;
  std::string TabSeparator = "\t";
  std::string TabLineBreak = "\r\n";
  std::int32_t LinesPerFile = -1;
  std::uint16_t XLSCodePage;
  std::uint16_t XLSCountry;
  TQXXLSDataFormats DataFormats;

 protected:
  // The report image after the sheet image: size, write, read (answers the
  // bytes read).
  std::int64_t SettingsSize() const;
  std::int64_t WriteSettings(std::uint8_t* p) const;
  std::int64_t ReadSettings(const std::uint8_t* p, std::int64_t available);
};

}  // namespace qx
