// A small workbook descendant for the XLS tests: sheets of typed cells
// (optionally formatted) that it writes, and a recorder of what a read
// delivers through the stream's callbacks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "documents/xls_file_stream.h"

namespace qx::xlstest {

// The kind says which of text, number and boolean holds the value. A cell without a format is
// reported as plain by GetCellKind.
struct BookCell {
  TQXXLSDataKind kind = qxdkNone;
  std::string text;
  double number = 0;
  bool boolean = false;
  std::optional<TQXCellFormat> format;
};

struct BookSheet {
  std::string name;
  std::uint32_t rows = 0, cols = 0;  // grow with the cells put
  // Keyed by row, then column. Positions never put have no entry, and Find returns null for them.
  std::map<std::pair<std::uint32_t, std::uint16_t>, BookCell> cells;
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> columns;  // first, last, width
  TQXXLSMergedCells merged;

  // Grows the size to cover the cell: row 4, column 2 makes it at least 5 by 3. Putting the same
  // position again reuses the entry and replaces only the kind, so an earlier value or format
  // stays. The reference survives later puts, because a map does not move its elements.
  BookCell& Put(std::uint32_t r, std::uint16_t c, TQXXLSDataKind kind) {
    rows = std::max(rows, r + 1);
    // c + 1u is computed in 32 bits, so column 65535 gives 65536 rather than wrapping to 0.
    cols = std::max<std::uint32_t>(cols, c + 1u);
    BookCell& cell = cells[{r, c}];
    cell.kind = kind;
    return cell;
  }
  BookCell& Text(std::uint32_t r, std::uint16_t c, const std::string& t) {
    BookCell& cell = Put(r, c, qxdkText);
    cell.text = t;
    return cell;
  }
  // The caller picks the kind, so dates, times and currencies are put through here as well.
  BookCell& Number(std::uint32_t r, std::uint16_t c, TQXXLSDataKind k, double v) {
    BookCell& cell = Put(r, c, k);
    cell.number = v;
    return cell;
  }
  BookCell& Boolean(std::uint32_t r, std::uint16_t c, bool v) {
    BookCell& cell = Put(r, c, qxdkBoolean);
    cell.boolean = v;
    return cell;
  }
};

// What a read delivered for one cell.
struct ReadCell {
  char how = 0;  // T text, B boolean, F float, I integer, E empty
  TQXXLSDataKind kind = qxdkNone;
  std::string text;
  double number = 0;
  std::int32_t integer = 0;
  bool boolean = false;
  TQXCellFormat format;
  // Stays -1, and how stays 0, when a format arrived for the cell but no value did.
  int sheet = -1;
};

// Serves both directions. The writing overrides answer from sheets, cellFormats and fonts, while
// the reading overrides fill read, begun and the other result members. The two sides share no
// data, so what went in can be compared with what came back.
class TestBook : public TQXXLSFileStream {
 public:
  std::vector<BookSheet> sheets;
  std::vector<TQXCellFormat> cellFormats;  // enumerated before the cells
  std::vector<TQXFont> fonts;

  // The reference is good only until the next AddSheet, which may move the vector's elements.
  BookSheet& AddSheet(const std::string& name) {
    sheets.push_back(BookSheet{});
    sheets.back().name = name;
    return sheets.back();
  }

  // Read results.
  std::map<std::tuple<int, std::uint32_t, std::uint16_t>, ReadCell> read;
  std::vector<std::pair<int, std::string>> begun;
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> readColumns;
  TQXXLSMergedCells readMerged;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> dimensions;
  // Set by BeginSheet and used as the sheet part of the key for each cell that follows.
  int current = -1;
  bool endWriteCalled = false;

  // Null means that nothing was delivered, which differs from an entry made by PutEmpty.
  const ReadCell* Cell(int sheet, std::uint32_t r, std::uint16_t c) const {
    auto it = read.find({sheet, r, c});
    return it == read.end() ? nullptr : &it->second;
  }

  // ---- writing
  std::uint16_t GetSheetCount() override { return static_cast<std::uint16_t>(sheets.size()); }
  std::string GetSheetName(std::uint16_t s) override { return sheets[s].name; }
  void GetSheetSize(std::uint16_t s, std::uint32_t& rows, std::uint32_t& cols) override {
    rows = sheets[s].rows;
    cols = sheets[s].cols;
  }
  const BookCell* Find(std::uint16_t s, std::uint32_t r, std::uint16_t c) const {
    auto it = sheets[s].cells.find({r, c});
    return it == sheets[s].cells.end() ? nullptr : &it->second;
  }
  void GetSharedText(std::uint16_t s, std::uint32_t r, bool& isText, std::string& text, std::uint16_t c) override {
    const BookCell* cell = Find(s, r, c);
    isText = cell && cell->kind == qxdkText;
    if (isText) text = cell->text;
  }
  // A position without a cell is plain and of kind qxdkNone; a cell with a format is not plain,
  // whatever its kind.
  void GetCellKind(std::uint16_t s, std::uint32_t r, bool& plain, TQXXLSDataKind& kind, std::uint16_t c) override {
    const BookCell* cell = Find(s, r, c);
    kind = cell ? cell->kind : TQXXLSDataKind{qxdkNone};
    plain = !(cell && cell->format);
  }
  // This and the next two getters use the result of Find unchecked, so they may be called only for
  // positions that hold a cell.
  void GetCellText(std::uint16_t s, std::uint32_t r, std::string& text, std::uint16_t c) override {
    text = Find(s, r, c)->text;
  }
  void GetCellBoolean(std::uint16_t s, std::uint32_t r, bool& v, std::uint16_t c) override {
    v = Find(s, r, c)->boolean;
  }
  void GetCellFloat(std::uint16_t s, std::uint32_t r, double& v, std::uint16_t c) override {
    v = Find(s, r, c)->number;
  }
  void GetMergedCells(std::uint16_t s, TQXXLSMergedCells& cells) override { cells = sheets[s].merged; }
  void BeginFonts() override { fontAt_ = 0; }
  // valid tells whether font was filled, more whether another call would fill one. With two fonts
  // the calls give valid and more, then valid alone; with none, the first call gives neither.
  void NextFont(TQXFont& font, bool& valid, bool& more) override {
    valid = fontAt_ < fonts.size();
    if (valid) font = fonts[fontAt_++];
    more = fontAt_ < fonts.size();
  }
  void BeginCellFormats() override { formatAt_ = 0; }
  void NextCellFormat(TQXCellFormat& format, bool& valid, bool& more) override {
    valid = formatAt_ < cellFormats.size();
    if (valid) format = cellFormats[formatAt_++];
    more = formatAt_ < cellFormats.size();
  }
  void GetCellFormat(std::uint16_t s, std::uint32_t r, bool& valid, TQXCellFormat& format, std::uint16_t c) override {
    const BookCell* cell = Find(s, r, c);
    valid = cell && cell->format;
    if (valid) format = *cell->format;
  }
  // Without this reset a second sheet would start at the column where the first one stopped.
  void BeginSheetWrite(std::uint16_t) override { columnAt_ = 0; }
  void NextColumnInfo(std::uint16_t s, std::uint16_t& first, bool& more, bool& valid, std::uint16_t& width,
                      std::uint16_t& last) override {
    const auto& cols = sheets[s].columns;
    valid = columnAt_ < cols.size();
    // The tuple holds first, last, width, which is not the order of the parameters.
    if (valid) std::tie(first, last, width) = cols[columnAt_++];
    more = columnAt_ < cols.size();
  }
  void EndWrite() override { endWriteCalled = true; }

  // ---- reading
  void BeginSheet(std::uint16_t index, const std::string& name) override {
    current = index;
    begun.emplace_back(index, name);
  }
  void SetSheetDimensions(std::uint32_t rows, std::uint16_t cols) override { dimensions.emplace_back(rows, cols); }
  // Leaves the format of an existing entry alone, so value and format may arrive in either order.
  ReadCell& At(std::uint32_t r, std::uint16_t c, char how, TQXXLSDataKind kind) {
    ReadCell& cell = read[{current, r, c}];
    cell.how = how;
    cell.kind = kind;
    cell.sheet = current;
    return cell;
  }
  void PutText(std::uint32_t r, std::uint16_t c, TQXXLSDataKind k, const std::string& t) override {
    At(r, c, 'T', k).text = t;
  }
  void PutBoolean(std::uint32_t r, std::uint16_t c, TQXXLSDataKind k, bool v) override { At(r, c, 'B', k).boolean = v; }
  void PutFloat(std::uint32_t r, std::uint16_t c, TQXXLSDataKind k, double v) override { At(r, c, 'F', k).number = v; }
  void PutInteger(std::uint32_t r, std::uint16_t c, TQXXLSDataKind k, std::int32_t v) override {
    At(r, c, 'I', k).integer = v;
  }
  void PutEmpty(std::uint32_t r, std::uint16_t c, TQXXLSDataKind k) override { At(r, c, 'E', k); }
  void ApplyCellFormat(std::uint32_t r, std::uint16_t c, const TQXCellFormat& f) override {
    read[{current, r, c}].format = f;
  }
  void SetColumnInfo(std::uint16_t first, std::uint16_t last, std::uint16_t width) override {
    readColumns.emplace_back(first, last, width);
  }
  // Replaces the earlier cells, so after several deliveries only the last one is left.
  void SetMergedCells(const TQXXLSMergedCells& cells) override { readMerged = cells; }

 private:
  size_t fontAt_ = 0, formatAt_ = 0, columnAt_ = 0;
};

}  // namespace qx::xlstest
