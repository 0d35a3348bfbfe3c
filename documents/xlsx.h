// XLSX workbooks: a ZIP archive of SpreadsheetML parts. The stream carries
// cell values, a few number formats and sheet names (one font, one fill, one
// border; no formulas, widths or merges). It does not know where the data
// lives: it asks for sheets and cells, and hands them over, through virtual
// callbacks that a subclass answers.
//
// Reading takes the parts a workbook needs (relationships, workbook, and
// the sheets), and the shared strings and styles when the workbook has
// them; cells may hold shared, inline or formula texts.
//
// Texts given to and taken from the callbacks are ANSI; the parts are UTF-8.
// Characters XML cannot carry travel as _xHHHH_, as spreadsheet programs
// write them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "documents/xls_formats.h"
#include "documents/xml.h"
#include "documents/zip.h"

namespace qx {

// A cell XF read from the styles part.
struct TQXXLSXCellXF {
  std::uint16_t NumFmtId = 0;
  bool ApplyNumberFormat = false;
};

struct TQXXLSXRelationship {
  std::string Id;
  std::string Target;  // "\" as separator
};

struct TQXXLSXSheet {
  int SheetId = 0;
  std::string Name;
  std::string Target;
};

// The value types of the t attribute, in this order.
enum TQXXLSXCellType : std::uint8_t {
  qctNone = 0,
  qctBoolean,    // "b"
  qctDate,       // "d"
  qctError,      // "e"
  qctInline,     // "inlineStr"
  qctNumber,     // "n"
  qctShared,     // "s"
  qctFormula,    // "str"
};

inline constexpr int kXlsxMaxRows = 1048576;
inline constexpr int kXlsxMaxCols = 16384;
inline constexpr std::size_t kXlsxMaxText = 32767;
inline constexpr int kXlsxMaxCellXFs = 32767;
// A part whose size lies beyond the archive's caps (kZipMaxEntrySize, and
// kZipMaxTotalSize for all parts read).
inline constexpr char kMsgPartTooLarge[] = "Part \"%s\" is too large to read";

// Column letters and cell references ("A", "AA", "C1"); a negative row or
// column gives an empty reference.
std::string XlsxColumnName(int col);
std::string XlsxCellRef(int row, int col);
// Parses a reference; false when it has no letters, no digits, a row 0 or
// lies beyond the sheet limits.
bool ParseXlsxCellRef(const char* data, std::size_t length, int& row, int& col);
// _xHHHH_ escapes of characters XML cannot carry, both ways (ANSI text).
std::string EncodeXlsxControls(const std::string& text);
std::string DecodeXlsxControls(const std::string& text);

class TQXXLSXStream : public TQXObject {
 public:
  TQXXLSXStream();
  ~TQXXLSXStream() override;

  void SetFileName(const std::string& name) { Archive.SetFileName(name); }
  const std::string& GetFileName() const { return Archive.GetFileName(); }

  // Writes every sheet that GetSheetCount announces (at least one). False
  // when the archive cannot be written; the target then stays as it was.
  bool Save();
  // Reads the workbook into the Put callbacks. False when a part is missing
  // or the archive is unreadable; impossible content raises.
  bool Load();
  virtual void Clear();
  // Diagnostic report of the number formats read.
  std::string GetReport() const { return NumberFormats.GetReport(); }

  // Reading callbacks. ReadsSheet answers whether a sheet's cells are
  // wanted at all; a sheet that is not is skipped without being read.
  virtual bool ReadsSheet(int /*index*/) const { return true; }
  virtual void BeginSheet(int /*index*/, const std::string& /*name*/) {}
  virtual void SetSheetDimensions(int /*rows*/, int /*cols*/) {}
  virtual void PutText(int /*row*/, int /*col*/, std::uint8_t /*kind*/, const std::string& /*text*/) {}
  virtual void PutBoolean(int /*row*/, int /*col*/, std::uint8_t /*kind*/, bool /*value*/) {}
  virtual void PutFloat(int /*row*/, int /*col*/, std::uint8_t /*kind*/, double /*value*/) {}
  virtual void PutInteger(int /*row*/, int /*col*/, std::uint8_t /*kind*/, std::int64_t /*value*/) {}
  virtual void PutEmpty(int /*row*/, int /*col*/, std::uint8_t /*kind*/) {}
  // Writing callbacks.
  virtual int GetSheetCount() { return 0; }
  virtual void GetSheetName(int /*index*/, std::string& /*name*/) {}
  virtual void GetSheetSize(int /*index*/, int& rows, int& cols) { rows = cols = 0; }
  virtual void GetCellKind(int /*index*/, int /*row*/, int /*col*/, std::uint8_t& kind) { kind = qxdkNone; }
  virtual void GetCellText(int /*index*/, int /*row*/, int /*col*/, std::string& text) { text.clear(); }
  virtual void GetCellBoolean(int /*index*/, int /*row*/, int /*col*/, bool& value) { value = false; }
  virtual void GetCellFloat(int /*index*/, int /*row*/, int /*col*/, double& value) { value = 0; }
  virtual void GetCellInteger(int /*index*/, int /*row*/, int /*col*/, std::int64_t& value) { value = 0; }
  virtual void IsRowEmpty(int /*index*/, int /*row*/, bool& empty) { empty = true; }
  virtual void GetSharedText(int /*index*/, int /*row*/, int /*col*/, bool& isText, std::string& text) {
    isText = false;
    text.clear();
  }

  // The data kind of a number-format index, from the user formats, the
  // three built-in entries, the formats read and the built-in catalogue.
  TQXXLSDataKind KindOfFormatIndex(int index) const;

  TQXZIPArchive Archive;
  std::vector<std::string> SharedStrings;
  int TotalCount = 0;
  std::uint8_t CellType = qctNone;
  TQXXLSNumberFormats NumberFormats;  // custom formats read
  TQXXLSDataFormats BuiltInFormats;   // General, 14 (dates), 21 (times)
  TQXXLSDataFormats DataFormats;      // user formats, XLS indexes from 164
  std::vector<TQXXLSXCellXF> CellXFs;
  std::vector<TQXXLSXRelationship> Relationships;
  std::vector<TQXXLSXSheet> Sheets;

 protected:
  bool SavePart(const std::string& partName, const std::string& content);
  bool LoadPart(const std::string& partName, TQXXMLStream& part);
  // True when the archive has no such part.
  bool LoadOptionalPart(const std::string& partName, TQXXMLStream& part);
  int SharedStringIndex(const std::string& text) const;
  // The parts, one function each.
  std::string WriteDocumentRels() const;
  std::string WriteWorkbookRels(int count) const;
  std::string WriteContentTypes(int count) const;
  std::string WriteWorkbook(const std::vector<std::string>& names) const;
  std::string WriteStyles() const;
  void CollectSharedStrings(int count);
  std::string WriteSharedStrings() const;
  // Writes the sheet part of 1-based number n straight into the archive.
  bool SaveSheet(int number);

 private:
  // Writing: the position of each shared string (views of SharedStrings).
  std::unordered_map<std::string_view, int> sharedIndex_;
  friend class TQXXLSXPartReader;
  friend class TQXXLSXSheetReader;
};

}  // namespace qx
