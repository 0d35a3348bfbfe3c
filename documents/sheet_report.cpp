/*
 * Saves and loads a sheet of cells, with its header and name, as a binary image, separated text,
 * HTML (saving only), XLS or XLSX. The report owns one read/writer object that fits its current
 * format; a file name may cause it to be replaced, and the report's settings are copied into it
 * before each run. The text formats are built as header, body and footer, run through the report's
 * converter and gathered in buffered files that are committed together at the end. The workbook
 * formats give the job to a stream object that asks for, or delivers, one cell at a time, with a
 * filled header standing as workbook row 0. While a workbook is read, a running total over all its
 * sheets limits how large the grids may grow.
 */
#include "documents/sheet_report.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "documents/document_files.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/number_text.h"
#include "platform/system_error.h"

namespace qx {

namespace {

// The position is the format code: EnsureExtension indexes by code and ExtensionIndex answers the
// position, so order and count must stay in step with the codes. Entry 0 stands for no known
// extension.
const char* const kExtensions[] = {".", ".QRS", ".TXT", ".CSV", ".HTM", ".XLS", ".XLSX"};
constexpr int kExtensionCount = 7;
const char* const kNotImplemented = "Method is not yet implemented";
// Indexed by the qht tag constants that are passed to Tag, so the order must follow them.
const char* const kTagNames[] = {"HTML", "HEAD", "TITLE", "STYLE", "BODY", "TABLE", "TR", "TD", "TH"};

// The slash is kept, so a file in the root gives "/" and not an empty name; a bare file name gives
// the current folder.
std::string DirectoryOf(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- images

std::string ReadImageString(TQXByteReader& in, int width) {
  // ReadStrBuffer reads at the current position without moving the reader and answers how many
  // bytes it used; Skip then moves past them, so the next read starts at the following field.
  std::string s;
  in.Skip(static_cast<std::size_t>(ReadStrBuffer(width, in.Current(), static_cast<std::int64_t>(in.Remaining()), s)),
          nullptr);
  return s;
}

// ---------------------------------------------------------------- defaults

TQXReportDefaults& ReportDefaults() {
  // Built on first use and shared by the whole process. A report copies the code page, country and
  // data formats when it is constructed, so later changes to those reach only new reports, while
  // SheetName is looked up each time an unnamed sheet is written.
  static TQXReportDefaults defaults;
  return defaults;
}

// Call this before reports are created: XLSCountry and DataFormats are copied by the report's
// constructor, and an existing report keeps what it had.
void ApplyClientReportDefaults() {
  TQXReportDefaults& d = ReportDefaults();
  // Sheet names are held in the ANSI code page like the other texts, hence the conversion from the
  // UTF-8 literal.
  d.SheetName = platform::Utf8ToAnsi("Лист");
  d.XLSCountry = 7;
  d.DataFormats.AddFormat(qxdkCurrency, "#\" \"##0.00\" \"");
  d.DataFormats.AddFormat(qxdkDateTime, "dd/mm/yy\" \"h:mm;@");
  d.DataFormats.AddFormat(qxdkTime, "[$-F400]h:mm:ss\" \"AM/PM");
}

// ---------------------------------------------------------------- names

int ExtensionIndex(const std::string& name) {
  // A dot counts only after the last slash, so "v1.2/report" has no extension. The comparison
  // ignores case and takes the whole extension: "r.csv" gives 3, while "r.html" and "r." give 0.
  std::size_t dot = name.find_last_of('.');
  std::size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return 0;
  std::string ext = platform::AnsiUpperCase(name.substr(dot));
  // Starts at 1 because a lone dot names no format.
  for (int i = 1; i < kExtensionCount; ++i)
    if (ext == kExtensions[i]) return i;
  return 0;
}

// Appends and never replaces: "r.dat" with code 3 becomes "r.dat.CSV", while "r.txt" stays as it
// is whatever the code. A code outside the table adds only a dot.
std::string EnsureExtension(const std::string& name, std::uint8_t code) {
  if (ExtensionIndex(name) != 0) return name;
  return name + kExtensions[code < kExtensionCount ? code : 0];
}

// Brings a name and a format code into agreement before a save, changing at most one of them. The
// name gets an extension when it has no known one; otherwise the extension may choose the format.
void ResolveFileFormat(std::string& name, std::uint8_t& code) {
  int known = ExtensionIndex(name);
  if (known == code) return;
  if (known == 0) {
    name = EnsureExtension(name, code);
    return;
  }
  // A format from qsrTabText upwards was chosen on purpose and wins over the extension, so "r.xls"
  // can be written as CSV. Below that the extension decides: a binary report saved as "r.csv" gets
  // code 3.
  if (code >= qsrTabText) return;
  code = static_cast<std::uint8_t>(known);
}

TQXXLSDataKind CellDataKind(const TQXMemoryCell* cell) {
  // The value is tested before the type, so a cell that has a type but no value is written as
  // empty. A missing cell gives the same answer, which lets callers pass on what Entry returns
  // unchecked.
  if (!cell || !cell->HasValue()) return qxdkEmpty;
  switch (cell->ValueType) {
    case qmcByte:
    case qmcWord:
    case qmcLongWord:
    case qmcUInt64:
      return qxdkUnsigned;
    case qmcShortInt:
    case qmcSmallInt:
    case qmcInteger:
    case qmcInt64:
      return qxdkInteger;
    case qmcDateTime:
      return qxdkDateTime;
    case qmcSingle:
    case qmcReal48:
    case qmcDouble:
    case qmcExtended:
    case qmcComp:
      return qxdkFloat;
    case qmcCurrency:
      return qxdkCurrency;
    case qmcBoolean:
      return qxdkBoolean;
    case qmcAnsiString:
    case qmcWideString:
      return qxdkText;
    case qmcDate:
      return qxdkDate;
    case qmcTime:
      return qxdkTime;
    default:
      return qxdkNone;
  }
}

// ---------------------------------------------------------------- files

void RequireTargetFolder(const TQXSheetReport* report, const std::string& name) {
  // Checked apart from opening the file so that the error names the missing folder.
  if (!platform::DirectoryExistsName(DirectoryOf(name)))
    RaiseQXError("SaveToFile", report, name, "", "Directory does not exist");
}

TQXReportFile::TQXReportFile(const TQXSheetReport* report, const std::string& name) : report_(report), name_(name) {
  // The folder is tested before the open, which would otherwise fail with a less exact error.
  RequireTargetFolder(report, name);
  OpenDocumentFile(file_, name_, "SaveToFile", report_);
}

// Gathers small writes and passes large ones straight through, keeping the bytes in the order of
// the calls.
void TQXReportFile::WriteRaw(const char* data, std::size_t count) {
  // Flushing first is what keeps the order: a block of kBufferSize or more goes directly to the
  // file below, and by then the buffer is empty.
  if (buffer_.size() + count > kBufferSize) Flush();
  if (count < kBufferSize) {
    buffer_.append(data, count);
    return;
  }
  if (!file_.Write(data, static_cast<std::int64_t>(count)))
    RaiseQXError("SaveToFile", report_, name_, "", "Unable to write to a file");
}

void TQXReportFile::Flush() {
  if (buffer_.empty()) return;
  if (!file_.Write(buffer_.data(), static_cast<std::int64_t>(buffer_.size())))
    RaiseQXError("SaveToFile", report_, name_, "", "Unable to write to a file");
  // Cleared only after a successful write, since a failed one has left through RaiseQXError.
  buffer_.clear();
}

void TQXReportFile::Commit() {
  // The last bytes are still in the buffer; without this flush the committed file would lack its
  // end.
  Flush();
  if (!file_.Commit()) RaiseQXError("SaveToFile", report_, name_, "", "Unable to write to a file");
}

// The workbook readers check the name before they clear the report.
static void RequireExistingFile(const TQXSheetReport* report, const std::string& name) {
  if (!platform::FileExistsName(name)) RaiseQXError("LoadFromFile", report, name, "", "File does not exist");
}

// Loading reads the whole file into one text, which a string's 32-bit
// length bounds.
std::string ReadReportFile(const TQXSheetReport* report, const std::string& name) {
  return ReadDocumentFile(name, "LoadFromFile", report, 0xFFFFFFFFll);
}

// The header entries a text or HTML header row shows: the used columns, and
// any entry beyond them that holds a value. The header set itself grows with
// the sheet's capacity, which is no column of the report.
std::int32_t HeaderEntryCount(const TQXSheetReport& report) {
  // Answers 0 when no header row is to be written, and callers rely on that before they use the
  // header pointer.
  const TQXMemoryCellsSet* header = report.Header.get();
  if (!header || !header->HasValues()) return 0;
  std::int32_t n = report.GetColCount();
  // Searches from the end for the last entry with a value. With 3 used columns, 10 header entries
  // and the last value at index 4 the answer is 5; with no value beyond index 2 it stays 3.
  for (std::int32_t i = header->GetCount() - 1; i >= n; --i) {
    const TQXMemoryCell* cell = header->Entry(i);
    if (cell && cell->HasValue()) {
      n = i + 1;
      break;
    }
  }
  return n;
}

// ---------------------------------------------------------------- base read/writer

std::int64_t TQXSheetReportReadWriter::WriteHeader(std::string&) { return -1; }
std::int64_t TQXSheetReportReadWriter::WriteFooter(std::string&) { return -1; }

void TQXSheetReportReadWriter::WriteText(TQXReportFile* file, const std::string& text, std::int64_t count) {
  // Without a file the text already sits in the caller's string, so there is nothing left to do.
  if (!file) return;
  if (count < 0) {
    std::string raw;
    Report->WriteConverter->ToRawBytes(text, raw);
    file->WriteRaw(raw);
  } else {
    // The count is capped at the text's length, so a count that is too large cannot read past the
    // string.
    file->WriteRaw(text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(count)));
  }
}

void TQXSheetReportReadWriter::SaveToText(std::string& text) {
  // The three parts append to the same string. The null file tells WriteBody to do so too, and the
  // counts are ignored because no converter runs on this path.
  WriteHeader(text);
  WriteBody(nullptr, text);
  WriteFooter(text);
}

void TQXSheetReportReadWriter::LoadFromText(const std::string&) { Report->ClearAll(); }

std::string TQXSheetReportReadWriter::ResolveName(const std::string& name) const {
  // An empty name falls back to the writer's own FileName, and the report's format then supplies
  // the extension if none is known.
  return EnsureExtension(name.empty() ? FileName : name, Report->GetFormat());
}

// Runs header, body and footer into files that stay uncommitted until all three have succeeded. An
// exception at any point before the commits drops the files, so the targets keep their old
// contents.
void TQXSheetReportReadWriter::SaveToFile(const std::string& rawName) {
  std::string name = ResolveName(rawName);
  finished_.clear();
  file_ = std::make_unique<TQXReportFile>(Report, name);
  try {
    std::string text;
    std::int64_t count = WriteHeader(text);
    WriteText(file_.get(), text, count);
    text.clear();
    // WriteBody may move file_ into finished_ and open another part. The footer therefore has to
    // ask for file_.get() again; the pointer passed here may belong to an earlier part by then.
    WriteBody(file_.get(), text);
    text.clear();
    count = WriteFooter(text);
    WriteText(file_.get(), text, count);
    // Every part is complete: only now do they replace their targets.
    for (auto& f : finished_) f->Commit();
    file_->Commit();
  } catch (...) {
    // Destroys the parts that were not committed, then passes the error on. The writer is left
    // with no open file and can be used again.
    finished_.clear();
    file_.reset();
    throw;
  }
  finished_.clear();
  file_.reset();
}

void TQXSheetReportReadWriter::LoadFromFile(const std::string& rawName) {
  // The file is read completely before LoadFromText runs, so an unreadable file leaves the
  // report's contents alone.
  std::string raw = ReadReportFile(Report, ResolveName(rawName));
  std::string text;
  Report->ReadConverter->FromRawBytes(raw, text);
  LoadFromText(text);
}

// ---------------------------------------------------------------- binary

void TQXSheetReportBinaryReadWriter::WriteBody(TQXReportFile* file, std::string& text) {
  // WriteToBuffer gets no length, so GetStreamSize must cover all that it writes; the string is
  // then cut to the bytes really used. A field added to the image has to be added to both.
  std::string image(static_cast<std::size_t>(Report->GetStreamSize()), '\0');
  std::int64_t n = Report->WriteToBuffer(image.data());
  image.resize(static_cast<std::size_t>(n));
  // Raw, without WriteText: a converter would alter the bytes of the image.
  if (file) file->WriteRaw(image);
  else text += image;
}

void TQXSheetReportBinaryReadWriter::LoadFromText(const std::string& text) {
  Report->ReadFromBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TQXSheetReportBinaryReadWriter::LoadFromFile(const std::string& rawName) {
  // The image is bytes: no converter touches it.
  LoadFromText(ReadReportFile(Report, ResolveName(rawName)));
}

// ---------------------------------------------------------------- separated text

std::string TQXSheetReportSepTextReadWriter::FieldText(const std::string& text) const {
  // A separator or a line break inside a cell would split its row; a blank
  // keeps the layout of rows and columns.
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  // A tab was already replaced above. Another separator may be longer than one character, and each
  // occurrence shrinks to one blank: with ", " the text "a, b" becomes "a b".
  if (!Separator.empty() && Separator != "\t") {
    std::size_t at = 0;
    while ((at = out.find(Separator, at)) != std::string::npos) {
      out.replace(at, Separator.size(), " ");
      // Steps over the blank just put in. With a blank as separator the search would otherwise
      // find the same place for ever.
      ++at;
    }
  }
  return out;
}

std::int64_t TQXSheetReportSepTextReadWriter::WriteHeader(std::string& text) {
  const std::int32_t count = HeaderEntryCount(*Report);
  if (count == 0) return -1;
  TQXMemoryCellsSet* header = Report->Header.get();
  for (std::int32_t i = 0; i < count; ++i) {
    // Separators stand between the header fields only, whereas WriteBody also puts one after the
    // last field of a row. LoadFromText copes with both.
    if (i > 0) text += Separator;
    TQXMemoryCell* cell = header->GetCell(i);
    text += FieldText(cell ? cell->GetAsString() : std::string());
  }
  text += LineBreak;
  return -1;
}

void TQXSheetReportSepTextReadWriter::WriteBody(TQXReportFile* file, std::string& text) {
  const std::int32_t rows = Report->GetRowCount(), cols = Report->GetColCount();
  int inFile = 0, counter = 0;
  // Parts after the first are named after it: r.txt, r01.txt, r02.txt ...
  std::string stem, ext;
  if (file) {
    stem = file->Name();
    std::size_t dot = stem.find_last_of('.');
    std::size_t slash = stem.find_last_of('/');
    // A dot inside a folder name is no extension, so in "a.b/r" the number is added at the end.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      ext = stem.substr(dot);
      stem.resize(dot);
    }
  }
  // Lines are gathered into one chunk that goes to the file (through the
  // converter) whenever it passes kChunkBytes and before a new part opens:
  // a converter works on whole lines either way, so the bytes are those a
  // write per line would give.
  constexpr std::size_t kChunkBytes = 1 << 16;
  std::string chunk;
  // With a file the rows go through the chunk; without one they are appended straight to the
  // caller's text, and neither the chunk nor the splitting is used.
  std::string& line = file ? chunk : text;
  if (file) chunk.reserve(kChunkBytes + 1024);
  for (std::int32_t r = 0; r < rows; ++r) {
    // A new part is opened only for a row that needs it, so the last part
    // always holds rows and the footer.
    if (file && LinesPerFile > 0 && inFile == LinesPerFile) {
      // The gathered rows belong to the part that is about to be closed, so they must be written
      // before file_ changes.
      WriteText(file, chunk, -1);
      chunk.clear();
      std::string number = std::to_string(++counter);
      // Part numbers have at least two digits: 01 to 09, then 10, and 100 after 99.
      if (number.size() == 1) number = "0" + number;
      // Kept alive but not committed, so a failure in a later part can still discard this one.
      // SaveToFile commits it with the rest.
      finished_.push_back(std::move(file_));
      file_ = std::make_unique<TQXReportFile>(Report, stem + number + ext);
      // The local pointer still refers to the finished part and must follow the new one, or the
      // next rows would land in the old file.
      file = file_.get();
      inFile = 0;
    }
    for (std::int32_t c = 0; c < cols; ++c) {
      AppendField(line, Report->Entry(r, c));
      line += Separator;
    }
    line += LineBreak;
    if (file && chunk.size() >= kChunkBytes) {
      WriteText(file, chunk, -1);
      chunk.clear();
    }
    ++inFile;
  }
  if (file && !chunk.empty()) WriteText(file, chunk, -1);
}

void TQXSheetReportSepTextReadWriter::AppendField(std::string& out, const TQXMemoryCell* cell) const {
  // The text passes through FieldText, which is where CSV adds its quotes. A missing cell gives an
  // empty field, so the columns stay aligned.
  out += FieldText(cell ? cell->GetAsString() : std::string());
}

void TQXSheetReportTabTextReadWriter::AppendField(std::string& out, const TQXMemoryCell* cell) const {
  if (!cell) return;
  // Marks where this cell's text starts. The cleaning loop at the end may touch nothing before it,
  // since the string already holds the separators and line breaks of earlier fields and rows.
  const std::size_t from = out.size();
  // A plain cell's text is its bytes (an ANSI text) or its decimal number
  // (a signed integer), as GetAsString would give them, without the copy;
  // every other cell, and a cell of a class that may format its own way,
  // goes through GetAsString.
  const bool plain = typeid(*cell) == typeid(TQXMemoryCell) && cell->GetStringKind() != qskWide;
  if (plain && cell->ValueType == qmcAnsiString) {
    if (cell->HasValue()) out.append(static_cast<const char*>(cell->Data), cell->Size);
  } else if (plain && cell->HasValue() &&
      (cell->ValueType == qmcInt64 || cell->ValueType == qmcInteger || cell->ValueType == qmcSmallInt ||
       cell->ValueType == qmcShortInt)) {
    // Room enough for any 64-bit number: the longest, -9223372036854775808, takes 20 characters.
    // to_chars writes no terminator, so the end pointer gives the length.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, cell->ConvertToInt64()).ptr;
    out.append(digits, end);
    // Digits and a minus sign contain nothing to replace, so the cleaning loop is skipped.
    return;
  } else {
    out += cell->GetAsString();
  }
  for (std::size_t i = from; i < out.size(); ++i)
    if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n') out[i] = ' ';
}

std::int64_t TQXSheetReportSepTextReadWriter::WriteFooter(std::string& text) {
  std::string name = Report->GetName();
  // The report's name makes a last line of its own; an unnamed report has none.
  if (!name.empty()) text += FieldText(name) + LineBreak;
  return -1;
}

// Cuts the text into lines and the lines into fields, with no regard to quotes. "a\tb\t\r\n" gives
// one row of "a", "b" and an empty field. A line break at the very end starts no further row, and
// a blank line gives a row with one empty field.
void TQXSheetReportSepTextReadWriter::SplitRows(const std::string& text,
                                                std::vector<std::vector<std::string>>& rows) const {
  std::size_t pos = 0;
  // An empty line break would be found at every position and never move the search forward, so CR
  // LF stands in for it.
  const std::string& lb = LineBreak.empty() ? std::string("\r\n") : LineBreak;
  while (pos < text.size()) {
    std::size_t end = text.find(lb, pos);
    if (end == std::string::npos) end = text.size();  // a last line without a line break is kept
    std::string line = text.substr(pos, end - pos);
    // For a last line without a break this lands beyond the end of the text, which ends the loop.
    pos = end + lb.size();
    std::vector<std::string> fields;
    if (!Separator.empty()) {
      std::size_t b = 0;
      for (;;) {
        std::size_t e = line.find(Separator, b);
        if (e == std::string::npos) {
          fields.push_back(line.substr(b));
          break;
        }
        fields.push_back(line.substr(b, e - b));
        b = e + Separator.size();
      }
    } else {
      fields.push_back(line);
    }
    rows.push_back(std::move(fields));
  }
}

void TQXSheetReportSepTextReadWriter::LoadFromText(const std::string& text) {
  // The text does not mark its header or name line, so both come back as ordinary rows, the header
  // as row 0.
  Report->ClearAll();
  std::vector<std::vector<std::string>> rows;
  SplitRows(text, rows);
  // Every written row ends with a separator: its empty last field is not a
  // column of its own.
  std::int32_t cols = 1;
  for (auto& fields : rows) {
    // Only one empty field is dropped: "a;;" splits into "a" and two empty fields and keeps one of
    // them. A blank line has a single field, which stays, so the row is not lost.
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    cols = std::max<std::int32_t>(cols, static_cast<std::int32_t>(fields.size()));
  }
  if (rows.empty()) return;
  // EnsureCapacity is given the last row and column index, hence the minus one. Doing it once here
  // spares the cells from growing the sheet one by one.
  Report->EnsureCapacity(static_cast<std::int32_t>(rows.size()) - 1, cols - 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& fields = rows[i];
    if (fields.size() == 1 && fields[0].empty()) {
      Report->GetCell(static_cast<std::int32_t>(i), 0)->SetAsString("");
      continue;
    }
    for (std::size_t j = 0; j < fields.size(); ++j)
      Report->GetCell(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j))->SetAsString(fields[j]);
  }
}

std::string TQXSheetReportCSVTextReadWriter::FieldText(const std::string& text) const {
  // Quotes only where needed. A semicolon calls for quotes even when Separator is something else,
  // and an empty Separator is found in any text, so then each field is quoted.
  if (text.find_first_of(";\"\r\n") == std::string::npos && text.find(Separator) == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote inside the field is doubled, which is how SplitRows tells it from the closing one:
    // a"b;c is written as "a""b;c".
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  return out + "\"";
}

// Walks the text once, building the field, then the row, then the list. For "a;b";c and a line
// break, the first semicolon is inside quotes and stays in the field, so the row is a;b and c.
void TQXSheetReportCSVTextReadWriter::SplitRows(const std::string& text,
                                               std::vector<std::vector<std::string>>& rows) const {
  // Quoted fields may hold separators, quotes (doubled) and line breaks.
  const std::string& lb = LineBreak.empty() ? std::string("\r\n") : LineBreak;
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  // True while the current row has consumed some text. A line break resets it, so a text that ends
  // in one adds no empty row, while a last line without one is still stored below.
  bool any = false;
  while (i < text.size()) {
    any = true;
    // A quote opens a quoted field only as its first character; later in a plain field it is
    // ordinary text.
    if (field.empty() && text[i] == '"') {
      std::size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) break;  // an unterminated quote runs to the end
        if (text[j] == '"') {
          // Two quotes in a row stand for one and the field goes on; a single quote closes it.
          if (j + 1 < text.size() && text[j + 1] == '"') {
            field.push_back('"');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        field.push_back(text[j++]);
      }
      // Goes on behind the closing quote, so "x"y gives the field xy. The separator or line break
      // itself is left for the main loop, which ends the field there.
      i = j;
      // Anything up to the next separator or line break belongs to the field.
      while (i < text.size() && text.compare(i, Separator.size(), Separator) != 0 && text.compare(i, lb.size(), lb) != 0)
        field.push_back(text[i++]);
      continue;
    }
    if (!Separator.empty() && text.compare(i, Separator.size(), Separator) == 0) {
      fields.push_back(std::move(field));
      // A moved-from string may hold anything, so it is cleared before it takes the next field.
      // The same goes for the row below.
      field.clear();
      i += Separator.size();
      continue;
    }
    if (text.compare(i, lb.size(), lb) == 0) {
      fields.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(fields));
      fields.clear();
      i += lb.size();
      any = false;
      continue;
    }
    field.push_back(text[i++]);
  }
  if (any) {
    fields.push_back(std::move(field));
    rows.push_back(std::move(fields));
  }
}

// ---------------------------------------------------------------- HTML

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the source, so the ampersands put in by a replacement are not escaped again: a<b
  // becomes a&lt;b. The double quote is covered because HtmlAttribute wraps its values in double
  // quotes.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string HtmlAttribute(const std::string& name, const std::string& value) {
  // No value, no attribute. Otherwise the result starts with a blank, so several attributes can
  // simply be joined.
  if (value.empty()) return "";
  return " " + name + "=\"" + HtmlEscape(value) + "\"";
}

std::string HtmlAlign(std::uint8_t value) {
  static const char* const words[] = {"", "left", "center", "right", "justify"};
  // Zero and values above 4 give no attribute. Unlike HtmlAttribute this adds no leading blank, so
  // whoever joins it to others must supply one, as HeaderCell does.
  return value >= 1 && value <= 4 ? std::string("align=\"") + words[value] + "\"" : std::string();
}

std::string HtmlVAlign(std::uint8_t value) {
  static const char* const words[] = {"", "top", "middle", "bottom"};
  return value >= 1 && value <= 3 ? std::string("valign=\"") + words[value] + "\"" : std::string();
}

// Builds one tag and leaves the escaping of the attributes to the caller. With line breaks on, an
// opening TR gives a line break and <TR>, while a closing TD gives just </TD> because the break
// would otherwise become part of the cell.
std::string TQXSheetReportHTMLReadWriter::Tag(int index, bool closing, const std::string& attributes) {
  // With line breaks on, a tag starts a line, except where the break would
  // be content: the end of a cell or of the title.
  const bool inline_ = closing && (index == qhtTD || index == qhtTH || index == qhtTITLE);
  std::string t = LineBreaks && !inline_ ? "\r\n" : "";
  if (closing) return t + "</" + kTagNames[index] + ">";
  t += "<";
  t += kTagNames[index];
  // Attributes may come with or without a leading blank; one is added only where it is missing.
  if (!attributes.empty() && attributes[0] != ' ') t += ' ';
  return t + attributes + ">";
}

std::string TQXSheetReportHTMLReadWriter::OutputCharset() const {
  // The charset has to follow the converter that WriteText will run over the page. Any converter
  // not recognised here counts as leaving the texts in the system's ANSI code page, for example
  // windows-1251.
  const TQXStringConverter* conv = Report->WriteConverter;
  if (dynamic_cast<const TQXAnsiToUTF8Converter*>(conv) || dynamic_cast<const TQXUnicodeToUTF8Converter*>(conv))
    return "utf-8";
  if (dynamic_cast<const TQXAnsiToWideConverter*>(conv)) return "utf-16";
  return "windows-" + std::to_string(platform::AnsiCodePage());
}

void TQXSheetReportHTMLReadWriter::HeadContent(std::string& text) {
  // A browser must not guess the code page of the cell texts.
  text += "<META http-equiv=\"Content-Type\" content=\"text/html; charset=" + OutputCharset() + "\">";
}

// Leaves HTML, BODY and TABLE open; WriteBody adds rows to that table and WriteFooter closes the
// three in reverse order.
std::int64_t TQXSheetReportHTMLReadWriter::WriteHeader(std::string& text) {
  text += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
  text += Tag(qhtHTML, false);
  text += Tag(qhtHEAD, false);
  HeadContent(text);
  text += Tag(qhtHEAD, true);
  text += Tag(qhtBODY, false);
  text += Tag(qhtTABLE, false, HtmlAttribute("cellspacing", "0") + HtmlAttribute("cellpadding", "1"));
  TQXMemoryCellsSet* header = Report->Header.get();
  if (const std::int32_t count = HeaderEntryCount(*Report); count > 0) {
    text += Tag(qhtTR, false);
    for (std::int32_t i = 0; i < count; ++i) {
      TQXMemoryCell* cell = header->GetCell(i);
      text += HeaderCell(cell ? cell->GetAsString() : std::string(), 1);
    }
    text += Tag(qhtTR, true);
  }
  return -1;
}

std::string TQXSheetReportHTMLReadWriter::HeaderCell(const std::string& text, std::int32_t span) {
  // Always left and middle. A span of 0 or 1 writes no colspan, so WriteFooter may pass a column
  // count of 0.
  std::string attrs = HtmlAlign(1) + " " + HtmlVAlign(2);
  if (span > 1) attrs += HtmlAttribute("colspan", std::to_string(span));
  return Tag(qhtTH, false, attrs) + HtmlEscape(text) + Tag(qhtTH, true);
}

std::string TQXSheetReportHTMLReadWriter::DataCellTag(std::int32_t, std::int32_t) { return Tag(qhtTD, false); }

std::string TQXSheetReportHTMLReadWriter::DataCell(std::int32_t row, std::int32_t col, const std::string& text) {
  // An empty cell stays empty: a non-breaking space would read back as a
  // text of its own.
  return DataCellTag(row, col) + HtmlEscape(text) + Tag(qhtTD, true);
}

void TQXSheetReportHTMLReadWriter::WriteBody(TQXReportFile* file, std::string& text) {
  WriteLeadingRows(file, text);
  const std::int32_t rows = Report->GetRowCount(), cols = Report->GetColCount();
  for (std::int32_t r = 0; r < rows; ++r) {
    std::string line = Tag(qhtTR, false);
    for (std::int32_t c = 0; c < cols; ++c) {
      TQXMemoryCell* cell = Report->Entry(r, c);
      line += DataCell(r, c, cell ? cell->GetAsString() : std::string());
    }
    line += Tag(qhtTR, true);
    // Each row goes out as it is finished, so only one row of markup is held in memory, however
    // long the report is.
    if (file) WriteText(file, line, -1);
    else text += line;
  }
}

std::int64_t TQXSheetReportHTMLReadWriter::WriteFooter(std::string& text) {
  std::string name = Report->GetName();
  if (!name.empty()) {
    // The name fills one row across the whole table: as wide as the header row if there is one,
    // otherwise as wide as the columns. With 3 columns and 5 header entries the span is 5.
    std::int32_t span = HeaderEntryCount(*Report);
    if (span == 0) span = Report->GetColCount();
    text += Tag(qhtTR, false) + HeaderCell(name, span) + Tag(qhtTR, true);
  }
  text += Tag(qhtTABLE, true);
  text += Tag(qhtBODY, true);
  text += Tag(qhtHTML, true);
  return -1;
}

void TQXSheetReportHTMLReadWriter::LoadFromText(const std::string&) { Report->ShowNotImplemented(); }
void TQXSheetReportHTMLReadWriter::LoadFromFile(const std::string&) { Report->ShowNotImplemented(); }

// ---------------------------------------------------------------- sheet access

int TQXReportSheetAccess::SheetCount() const {
  // Never less than 1, even for a book without sheets. A report outside a book is its own single
  // sheet.
  return report_->Book ? std::max(1, report_->Book->GetSheetCount()) : 1;
}

TQXMemorySheet* TQXReportSheetAccess::SheetAt(int index) const {
  // A lone report answers itself for any index, so the reading side has to filter out further
  // sheets, as BeginSheet does.
  return report_->Book ? report_->Book->GetSheet(index) : report_;
}

std::string TQXReportSheetAccess::SheetName(int index) const {
  std::string name = SheetAt(index)->GetName();
  // Unnamed sheets are numbered from 1: index 0 gets the default name followed by "1".
  return name.empty() ? ReportDefaults().SheetName + std::to_string(index + 1) : name;
}

bool TQXReportSheetAccess::HasHeader(TQXMemorySheet* sheet) { return sheet->Header && sheet->Header->HasValues(); }

TQXMemoryCell* TQXReportSheetAccess::CellAt(TQXMemorySheet* sheet, std::int32_t row, std::int32_t col) {
  // A header with values takes workbook row 0 and moves the sheet's rows down by one, so workbook
  // row 5 is sheet row 4. Without one the numbers agree. WorkbookRows and CellToWrite must keep to
  // the same shift.
  if (HasHeader(sheet)) return row == 0 ? sheet->Header->GetCell(col) : sheet->GetCell(row - 1, col);
  return sheet->GetCell(row, col);
}

// Finds a cell for saving and remembers for each sheet whether it has a header: -1 not yet asked,
// 0 no, 1 yes. This saves asking HasValues for every cell, but the answer holds for one save only.
// The result may be null.
const TQXMemoryCell* TQXReportSheetAccess::CellToWrite(int index, std::int32_t row, std::int32_t col) const {
  // The list must grow before the reference into it is taken, since growing can move its entries.
  if (static_cast<std::size_t>(index) >= headers_.size()) headers_.resize(static_cast<std::size_t>(index) + 1, -1);
  TQXMemorySheet* sheet = SheetAt(index);
  signed char& header = headers_[static_cast<std::size_t>(index)];
  if (header < 0) header = HasHeader(sheet) ? 1 : 0;
  if (header) return row == 0 ? sheet->Header->Entry(col) : sheet->Entry(row - 1, col);
  return sheet->Entry(row, col);
}

// Forgets the header answers of the last save; otherwise a header filled or emptied since then
// would put the rows one off.
void TQXReportSheetAccess::BeginWrite() const { headers_.clear(); }

std::int32_t TQXReportSheetAccess::WorkbookRows(TQXMemorySheet* sheet) {
  return sheet->GetRowCount() + (HasHeader(sheet) ? 1 : 0);
}

void TQXReportSheetAccess::BeginRead() {
  // Has to run before each load. The shares recorded for the sheets of an earlier load would
  // otherwise count against the limit of this one.
  readGrids_.clear();
  readTotal_ = 0;
}

TQXMemorySheet* TQXReportSheetAccess::SheetToRead(int index) const {
  if (!report_->Book) return report_;
  // The index comes from the file, so it is checked before the book is asked for that sheet.
  if (index < 0 || index >= kMaxReadSheets) RaiseQXError("LoadFromFile", report_, "", "", "Index out of bounds");
  return report_->Book->GetSheet(index);
}

// Asks whether a sheet may grow to this size, counting rows times columns over all sheets read so
// far, and books the new size if it fits. On refusal neither the total nor the sheet's share
// changes.
bool TQXReportSheetAccess::GridFits(TQXMemorySheet* sheet, std::int64_t rows, std::int64_t cols) {
  // The grid never counts as smaller than what the sheet already covers. MaxRow and MaxCol are
  // indexes, hence the plus one.
  rows = std::max<std::int64_t>(rows, sheet->MaxRow + 1);
  cols = std::max<std::int64_t>(cols, sheet->MaxCol + 1);
  // Each side is held to the limit before the two are multiplied, so the product cannot exceed the
  // square of the limit.
  if (rows < 0 || cols < 0 || rows > kMaxReadGridCells || cols > kMaxReadGridCells) return false;
  const std::int64_t grid = rows * cols;
  std::int64_t& known = readGrids_[sheet];
  // The sheet's former share is taken out before the new one goes in: growing from 10 by 5 to 20
  // by 5 adds 50 to the total, not 100.
  const std::int64_t total = readTotal_ - known + grid;
  if (grid > kMaxReadGridCells || total > kMaxReadGridCells) return false;
  readTotal_ = total;
  known = grid;
  return true;
}

void TQXReportSheetAccess::CheckReadCell(TQXMemorySheet* sheet, std::int64_t row, std::int64_t col) {
  // A cell inside the grid the sheet has costs nothing more.
  if (row <= sheet->MaxRow && col <= sheet->MaxCol) return;
  // Row and column are indexes while GridFits takes counts. One far-off cell counts as the whole
  // rectangle up to it, which is the size the grid would have.
  if (!GridFits(sheet, row + 1, col + 1)) RaiseQXError("LoadFromFile", report_, "", "", "Index out of bounds");
}

namespace {

bool IsTextCell(const TQXMemoryCell* cell) {
  return cell && (cell->ValueType == qmcAnsiString || cell->ValueType == qmcWideString);
}

// A number read from a workbook is stored as the type its cell's format
// asks for, but never rounded: a value that type cannot hold exactly (a
// fraction in an integer format, more than four decimals or more than the
// range in a currency) stays a float, as does anything that is no number.
void StoreFloat(TQXMemoryCell* cell, TQXXLSDataKind kind, double value, bool unsignedAsUInt64) {
  constexpr double kTwo63 = 9223372036854775808.0;
  constexpr double kTwo64 = 18446744073709551616.0;
  const double whole = std::nearbyint(value);
  const bool isWhole = whole == value;  // false for NaN and the infinities
  // The upper bound is exclusive because 2^63 itself does not fit a signed 64-bit integer, while
  // -2^63 does.
  const bool fitsSigned = isWhole && whole >= -kTwo63 && whole < kTwo63;
  switch (kind) {
    case qxdkInteger:
      if (fitsSigned) cell->SetAsInt64(static_cast<std::int64_t>(whole));
      else cell->SetAsExtended(value);
      break;
    case qxdkUnsigned:
      // XLSX passes true and can keep whole numbers from 2^63 up to below 2^64 as UInt64. XLS
      // passes false, so there such a number stays a float and smaller ones become Int64.
      if (unsignedAsUInt64 && isWhole && whole >= 0 && whole < kTwo64)
        cell->SetAsUInt64(static_cast<std::uint64_t>(whole));
      else if (fitsSigned) cell->SetAsInt64(static_cast<std::int64_t>(whole));
      else cell->SetAsExtended(value);
      break;
    case qxdkDateTime:
      cell->SetAsDateTime(value);
      break;
    case qxdkDate:
      cell->SetAsDate(value);
      break;
    case qxdkTime:
      cell->SetAsTime(value);
      break;
    case qxdkCurrency: {
      // The range is checked on the scaled value before it is converted:
      // the largest currency scales to 2^63, which no Int64 holds.
      const double units = std::nearbyint(value * 10000.0);
      // Dividing back proves that nothing was lost: 1.25 scales to 12500 and returns to 1.25, so
      // it is stored as currency, while 1.23456 rounds to 12346 units, returns as 1.2346 and stays
      // a float.
      if (units >= -kTwo63 && units < kTwo63 && units / 10000.0 == value)
        cell->SetAsCurrency(static_cast<std::int64_t>(units));
      else
        cell->SetAsExtended(value);
      break;
    }
    case qxdkText:
      cell->SetAsString(platform::FloatToStrGeneral(value, 15));
      break;
    default:
      cell->SetAsExtended(value);
  }
}

// Kinds whose whole numbers are stored as the kind's own type rather than
// as an integer: dates and times, currencies and texts.
bool StoresIntegerAsKind(TQXXLSDataKind kind) {
  return kind == qxdkDateTime || kind == qxdkDate || kind == qxdkTime || kind == qxdkCurrency || kind == qxdkText;
}

}  // namespace

// ---------------------------------------------------------------- XLS internal

TQXXLSInternal::TQXXLSInternal(TQXSheetReport* report) : TQXReportSheetAccess(report) {}

void TQXXLSInternal::Clear() {
  TQXXLSFileStream::Clear();
  // If the last sheet read was a skipped one the flag is still set, and the cells of the next load
  // would be dropped.
  SkipCells = false;
}

void TQXXLSInternal::BeginSheet(std::uint16_t index, const std::string& name) {
  // A lone report holds one sheet: the workbook's first.
  SkipCells = !report_->Book && index > 0;
  if (SkipCells) return;
  Sheet = SheetToRead(index);
  Sheet->SetName(name);
}

// The gate for all Put methods: null means the cell is to be dropped. The size check comes before
// CellAt, so a far-off position raises an error before the cell is asked for.
TQXMemoryCell* TQXXLSInternal::Target(std::uint32_t row, std::uint16_t col) {
  if (SkipCells || !Sheet) return nullptr;
  CheckReadCell(Sheet, row, col);
  return CellAt(Sheet, static_cast<std::int32_t>(row), col);
}

void TQXXLSInternal::SetSheetDimensions(std::uint32_t rows, std::uint16_t cols) {
  if (SkipCells || !Sheet) return;
  // The dimensions are a hint; one beyond the limit is not followed.
  if (!GridFits(Sheet, rows, cols)) return;
  // Zero means the size is not known and leaves the sheet's count as it is.
  if (rows != 0) Sheet->SetRowCount(static_cast<std::int32_t>(rows));
  if (cols != 0) Sheet->SetColCount(cols);
}

void TQXXLSInternal::PutText(std::uint32_t row, std::uint16_t col, TQXXLSDataKind, const std::string& text) {
  if (auto* c = Target(row, col)) c->SetAsString(text);
}

void TQXXLSInternal::PutBoolean(std::uint32_t row, std::uint16_t col, TQXXLSDataKind, bool value) {
  if (auto* c = Target(row, col)) c->SetAsBoolean(value);
}

void TQXXLSInternal::PutFloat(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind, double value) {
  if (auto* c = Target(row, col)) StoreFloat(c, kind, value, false);
}

// An unsigned value arrives as the bits of a signed one, so -1 is stored as 4294967295.
// GetCellInteger does the reverse when saving.
void TQXXLSInternal::PutInteger(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind, std::int32_t value) {
  if (auto* c = Target(row, col)) {
    // A date written as a whole number (an RK integer) is still a date.
    if (StoresIntegerAsKind(kind)) StoreFloat(c, kind, value, false);
    else if (kind == qxdkUnsigned) c->SetAsLongWord(static_cast<std::uint32_t>(value));
    else c->SetAsInteger(value);
  }
}

void TQXXLSInternal::PutEmpty(std::uint32_t row, std::uint16_t col, TQXXLSDataKind kind) {
  if (auto* c = Target(row, col)) {
    // An empty cell with a text format becomes an empty string and so keeps its type; with other
    // kinds the cell is cleared.
    if (kind == qxdkText) c->SetAsString("");
    else c->Clear();
  }
}

std::uint16_t TQXXLSInternal::GetSheetCount() {
  // BeginWrite belongs here because the header answers must be forgotten before the first cell of
  // the save is asked for.
  BeginWrite();  // a save starts by counting the sheets
  return static_cast<std::uint16_t>(SheetCount());
}
std::string TQXXLSInternal::GetSheetName(std::uint16_t sheet) { return SheetName(sheet); }

void TQXXLSInternal::GetSheetSize(std::uint16_t sheet, std::uint32_t& rows, std::uint32_t& cols) {
  TQXMemorySheet* s = SheetAt(sheet);
  // Includes the header row, in step with the row shift in CellToWrite.
  rows = static_cast<std::uint32_t>(WorkbookRows(s));
  cols = static_cast<std::uint32_t>(s->GetColCount());
}

void TQXXLSInternal::GetSharedText(std::uint16_t sheet, std::uint32_t row, bool& isText, std::string& text,
                                   std::uint16_t col) {
  const TQXMemoryCell* cell = CellToWrite(sheet, static_cast<std::int32_t>(row), col);
  isText = IsTextCell(cell);
  // The text is set only for text cells; for a number or a missing cell the caller's string stays
  // untouched.
  if (isText) text = cell->GetAsString();
}

void TQXXLSInternal::GetCellKind(std::uint16_t sheet, std::uint32_t row, bool&, TQXXLSDataKind& kind,
                                 std::uint16_t col) {
  kind = CellDataKind(CellToWrite(sheet, static_cast<std::int32_t>(row), col));
}

void TQXXLSInternal::GetCellText(std::uint16_t sheet, std::uint32_t row, std::string& text, std::uint16_t col) {
  // Uses the cell without a null test, as do the other value getters. They may be called only for
  // a cell whose kind was not given as empty.
  text = CellToWrite(sheet, static_cast<std::int32_t>(row), col)->GetAsString();
}

void TQXXLSInternal::GetCellBoolean(std::uint16_t sheet, std::uint32_t row, bool& value, std::uint16_t col) {
  value = CellToWrite(sheet, static_cast<std::int32_t>(row), col)->ConvertToBoolean();
}

void TQXXLSInternal::GetCellFloat(std::uint16_t sheet, std::uint32_t row, double& value, std::uint16_t col) {
  value = static_cast<double>(CellToWrite(sheet, static_cast<std::int32_t>(row), col)->ConvertToExtended());
}

void TQXXLSInternal::GetCellInteger(std::uint16_t sheet, std::uint32_t row, std::int32_t& value, std::uint16_t col) {
  // Passes the low 32 bits: an unsigned 4294967295 goes out as -1, and PutInteger turns it back
  // when the file is read.
  value = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(CellToWrite(sheet, static_cast<std::int32_t>(row), col)->ConvertToInt64()));
}

// ---------------------------------------------------------------- XLSX internal

bool TQXXLSXInternal::ReadsSheet(int index) const { return report_->Book || index == 0; }

void TQXXLSXInternal::BeginSheet(int index, const std::string& name) {
  // As in the XLS reader, a lone report takes only the first sheet and the cells of the others are
  // dropped.
  SkipCells = !ReadsSheet(index);
  if (SkipCells) return;
  Sheet = SheetToRead(index);
  Sheet->SetName(name);
}

TQXMemoryCell* TQXXLSXInternal::Target(int row, int col) {
  if (SkipCells || !Sheet) return nullptr;
  CheckReadCell(Sheet, row, col);
  return CellAt(Sheet, row, col);
}

void TQXXLSXInternal::SetSheetDimensions(int rows, int cols) {
  if (SkipCells || !Sheet) return;
  if (!GridFits(Sheet, rows, cols)) return;
  if (rows > 0) Sheet->SetRowCount(rows);
  if (cols > 0) Sheet->SetColCount(cols);
}

void TQXXLSXInternal::PutText(int row, int col, std::uint8_t, const std::string& text) {
  if (auto* c = Target(row, col)) c->SetAsString(text);
}

void TQXXLSXInternal::PutBoolean(int row, int col, std::uint8_t, bool value) {
  if (auto* c = Target(row, col)) c->SetAsBoolean(value);
}

void TQXXLSXInternal::PutFloat(int row, int col, std::uint8_t kind, double value) {
  if (auto* c = Target(row, col)) StoreFloat(c, kind, value, true);
}

void TQXXLSXInternal::PutInteger(int row, int col, std::uint8_t kind, std::int64_t value) {
  if (auto* c = Target(row, col)) {
    // Dates, times, currencies and texts go through StoreFloat even when the number is whole, so a
    // date does not end up as a plain integer.
    if (StoresIntegerAsKind(kind)) StoreFloat(c, kind, static_cast<double>(value), true);
    else if (kind == qxdkUnsigned) c->SetAsUInt64(static_cast<std::uint64_t>(value));
    else c->SetAsInt64(value);
  }
}

void TQXXLSXInternal::PutEmpty(int row, int col, std::uint8_t kind) {
  if (auto* c = Target(row, col)) {
    if (kind == qxdkText) c->SetAsString("");
    else c->Clear();
  }
}

int TQXXLSXInternal::GetSheetCount() {
  BeginWrite();  // a save starts by counting the sheets
  return SheetCount();
}
void TQXXLSXInternal::GetSheetName(int index, std::string& name) { name = SheetName(index); }

void TQXXLSXInternal::GetSheetSize(int index, int& rows, int& cols) {
  TQXMemorySheet* s = SheetAt(index);
  rows = WorkbookRows(s);
  cols = s->GetColCount();
}

void TQXXLSXInternal::GetCellKind(int index, int row, int col, std::uint8_t& kind) {
  kind = CellDataKind(CellToWrite(index, row, col));
}

void TQXXLSXInternal::GetCellText(int index, int row, int col, std::string& text) {
  text = CellToWrite(index, row, col)->GetAsString();
}

void TQXXLSXInternal::GetCellBoolean(int index, int row, int col, bool& value) {
  value = CellToWrite(index, row, col)->ConvertToBoolean();
}

void TQXXLSXInternal::GetCellFloat(int index, int row, int col, double& value) {
  value = static_cast<double>(CellToWrite(index, row, col)->ConvertToExtended());
}

void TQXXLSXInternal::GetCellInteger(int index, int row, int col, std::int64_t& value) {
  const TQXMemoryCell* cell = CellToWrite(index, row, col);
  // Unsigned values beyond the signed range travel as their bits.
  value = cell->ValueType == qmcUInt64 ? static_cast<std::int64_t>(cell->GetAsUInt64()) : cell->ConvertToInt64();
}

void TQXXLSXInternal::IsRowEmpty(int index, int row, bool& empty) {
  const std::int32_t cols = SheetAt(index)->GetColCount();
  empty = true;
  // Stops at the first value found. The row is a workbook row, so row 0 looks at the header when
  // there is one.
  for (std::int32_t c = 0; c < cols && empty; ++c) {
    const TQXMemoryCell* cell = CellToWrite(index, row, c);
    if (cell && cell->HasValue()) empty = false;
  }
}

void TQXXLSXInternal::GetSharedText(int index, int row, int col, bool& isText, std::string& text) {
  const TQXMemoryCell* cell = CellToWrite(index, row, col);
  isText = IsTextCell(cell);
  if (isText) text = cell->GetAsString();
}

// ---------------------------------------------------------------- workbook read/writers

std::unique_ptr<TQXXLSInternal> TQXSheetReportXLSReadWriter::CreateInternal(TQXSheetReport* sheet) {
  return std::make_unique<TQXXLSInternal>(sheet);
}

TQXXLSInternal& TQXSheetReportXLSReadWriter::Internal() {
  // Created on first use and kept as long as the writer lives. ApplyWriterSettings already calls
  // this, so the settings are in place before a file is opened.
  if (!internal_) internal_ = CreateInternal(Report);
  return *internal_;
}

void TQXSheetReportXLSReadWriter::SaveToText(std::string&) { Report->ShowNotImplemented(); }
void TQXSheetReportXLSReadWriter::LoadFromText(const std::string&) { Report->ShowNotImplemented(); }

void TQXSheetReportXLSReadWriter::SaveToFile(const std::string& rawName) {
  std::string name = ResolveName(rawName);
  RequireTargetFolder(Report, name);
  TQXXLSInternal& x = Internal();
  x.FileName = name;
  // The stream writes a companion file and renames it over the target only
  // when it is complete.
  if (!x.SaveToFile()) RaiseQXError("SaveToFile", Report, name, "", "Unable to create a file");
}

void TQXSheetReportXLSReadWriter::LoadFromFile(const std::string& rawName) {
  std::string name = ResolveName(rawName);
  // Must stay ahead of ClearAll: a mistyped name then raises an error while the report still has
  // its contents.
  RequireExistingFile(Report, name);
  TQXXLSInternal& x = Internal();
  x.FileName = name;
  Report->ClearAll();
  // Resets the grid total after the report is cleared and before the first cell arrives, since
  // Target checks against it.
  x.BeginRead();
  if (!x.LoadFromFile()) RaiseQXError("LoadFromFile", Report, name, "", "Unable to read a file");
}

std::unique_ptr<TQXXLSXInternal> TQXSheetReportXLSXReadWriter::CreateInternal(TQXSheetReport* sheet) {
  return std::make_unique<TQXXLSXInternal>(sheet);
}

TQXXLSXInternal& TQXSheetReportXLSXReadWriter::Internal() {
  if (!internal_) internal_ = CreateInternal(Report);
  return *internal_;
}

void TQXSheetReportXLSXReadWriter::SaveToText(std::string&) { Report->ShowNotImplemented(); }
void TQXSheetReportXLSXReadWriter::LoadFromText(const std::string&) { Report->ShowNotImplemented(); }

void TQXSheetReportXLSXReadWriter::SaveToFile(const std::string& rawName) {
  std::string name = ResolveName(rawName);
  RequireTargetFolder(Report, name);
  TQXXLSXInternal& x = Internal();
  x.SetFileName(name);
  if (!x.Save()) RaiseQXError("SaveToFile", Report, name, "", "Unable to create a file");
}

void TQXSheetReportXLSXReadWriter::LoadFromFile(const std::string& rawName) {
  std::string name = ResolveName(rawName);
  // The same order as for XLS: existence, then clearing, then BeginRead, then the load.
  RequireExistingFile(Report, name);
  TQXXLSXInternal& x = Internal();
  x.SetFileName(name);
  Report->ClearAll();
  x.BeginRead();
  if (!x.Load()) RaiseQXError("LoadFromFile", Report, name, "", "Unable to read a file");
}

// ---------------------------------------------------------------- the report

TQXSheetReport::TQXSheetReport(std::int32_t rowCount, std::int32_t colCount, std::int32_t rowDelta,
                               std::int32_t colDelta)
    : TQXMemorySheet(rowCount, colCount, rowDelta, colDelta),
      WriteConverter(&TQXAnsiToAnsiConverter::Instance()),
      ReadConverter(&TQXAnsiToAnsiConverter::Instance()),
      XLSCodePage(ReportDefaults().XLSCodePage),
      XLSCountry(ReportDefaults().XLSCountry) {
  // The settings have to be in place before the writer is created, because CreateReadWriter copies
  // them into it at once.
  DataFormats.Assign(ReportDefaults().DataFormats);
  ReadWriter = CreateReadWriter(qsrBinary);
}

TQXSheetReport::~TQXSheetReport() = default;

// Makes the writer for a format and gives it the report's settings. A code that is not listed,
// such as the 0 of an unknown extension, gets the binary writer.
std::unique_ptr<TQXSheetReportReadWriter> TQXSheetReport::CreateReadWriter(std::uint8_t code) {
  std::unique_ptr<TQXSheetReportReadWriter> w;
  switch (code) {
    case qsrTabText:
      w = std::make_unique<TQXSheetReportTabTextReadWriter>(this);
      break;
    case qsrCSVText:
      w = std::make_unique<TQXSheetReportCSVTextReadWriter>(this);
      break;
    case qsrHTML:
      w = std::make_unique<TQXSheetReportHTMLReadWriter>(this);
      break;
    case qsrXLS:
      w = std::make_unique<TQXSheetReportXLSReadWriter>(this);
      break;
    case qsrXLSX:
      w = std::make_unique<TQXSheetReportXLSXReadWriter>(this);
      break;
    default:
      w = std::make_unique<TQXSheetReportBinaryReadWriter>(this);
  }
  ApplyWriterSettings(*w);
  return w;
}

// Copies the report's settings into the writer, which keeps copies of its own. It is therefore
// called again before each save and load, so that a setting changed after SetFormat still counts.
// The casts rely on FormatCode naming the writer's real class.
void TQXSheetReport::ApplyWriterSettings(TQXSheetReportReadWriter& writer) const {
  switch (writer.FormatCode()) {
    case qsrTabText: {
      auto& w = static_cast<TQXSheetReportSepTextReadWriter&>(writer);
      w.Separator = TabSeparator;
      w.LineBreak = TabLineBreak;
      w.LinesPerFile = LinesPerFile;
      break;
    }
    case qsrCSVText:
      // CSV takes over only the lines per file; the tab separator and tab line break are not
      // passed to it.
      static_cast<TQXSheetReportSepTextReadWriter&>(writer).LinesPerFile = LinesPerFile;
      break;
    case qsrHTML:
      static_cast<TQXSheetReportHTMLReadWriter&>(writer).LineBreaks = HTMLLineBreaks;
      break;
    case qsrXLS: {
      TQXXLSInternal& x = static_cast<TQXSheetReportXLSReadWriter&>(writer).Internal();
      x.CodePage = XLSCodePage;
      x.Country = XLSCountry;
      x.CustomDataFormats.Assign(DataFormats);
      break;
    }
    case qsrXLSX:
      static_cast<TQXSheetReportXLSXReadWriter&>(writer).Internal().DataFormats.Assign(DataFormats);
      break;
    default:
      break;
  }
}

void TQXSheetReport::SetFormat(std::uint8_t code) {
  // The old writer is destroyed here, so pointers to it must not be kept across a change of
  // format. Setting the same format again keeps the writer and its state.
  if (GetFormat() != code) ReadWriter = CreateReadWriter(code);
}

std::uint8_t TQXSheetReport::GetFormat() const { return ReadWriter->FormatCode(); }

void TQXSheetReport::SaveToText(std::string& text) {
  ApplyWriterSettings(*ReadWriter);
  ReadWriter->SaveToText(text);
}

void TQXSheetReport::LoadFromText(const std::string& text) {
  ApplyWriterSettings(*ReadWriter);
  ReadWriter->LoadFromText(text);
}

void TQXSheetReport::SaveToFile(const std::string& rawName) {
  std::string name = rawName.empty() ? GetFileName() : rawName;
  std::uint8_t code = GetFormat();
  // May change the name or the code, so the writer is chosen only afterwards. The new format stays
  // with the report after the save.
  ResolveFileFormat(name, code);
  SetFormat(code);
  ApplyWriterSettings(*ReadWriter);
  ReadWriter->SaveToFile(name);
}

void TQXSheetReport::LoadFromFile(const std::string& rawName) {
  std::string name = rawName.empty() ? GetFileName() : rawName;
  std::size_t dot = name.find_last_of('.');
  std::size_t slash = name.find_last_of("/\\");
  // When loading, an extension always decides: one that is not known selects the binary reader. A
  // name without an extension keeps the current format and gets its extension on the next line.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    SetFormat(static_cast<std::uint8_t>(ExtensionIndex(name)));
  name = EnsureExtension(name, GetFormat());
  ApplyWriterSettings(*ReadWriter);
  ReadWriter->LoadFromFile(name);
}

void TQXSheetReport::ShowNotImplemented() const { ShowErrorFmt(nullptr, kNotImplemented, {}); }

std::int64_t TQXSheetReport::SettingsSize() const {
  // The 6 is one byte for the format, one for the line break flag and two each for code page and
  // country. The sum must match what WriteSettings writes.
  return 6 + GetStrBufferSize(StringKind, TabSeparator) + GetStrBufferSize(StringKind, TabLineBreak) +
         DataFormats.GetStreamSize();
}

std::int64_t TQXSheetReport::GetStreamSize() const { return TQXMemorySheet::GetStreamSize() + SettingsSize(); }

// Writes the settings in a fixed order that ReadSettings repeats field by field; a change in one
// needs the same change in the other and in SettingsSize. The numbers are little-endian whatever
// the machine.
std::int64_t TQXSheetReport::WriteSettings(std::uint8_t* p) const {
  std::uint8_t* start = p;
  *p++ = GetFormat();
  *p++ = HTMLLineBreaks ? 1 : 0;
  PutLE16(p, XLSCodePage);
  PutLE16(p + 2, XLSCountry);
  p += 4;
  p += WriteStrBuffer(StringKind, p, TabSeparator);
  p += WriteStrBuffer(StringKind, p, TabLineBreak);
  std::string formats;
  DataFormats.WriteToBuffer(formats);
  std::memcpy(p, formats.data(), formats.size());
  p += formats.size();
  return p - start;
}

// The sheet's own image comes first and the settings follow directly behind it. The caller must
// provide at least GetStreamSize bytes, as no length is passed.
std::int64_t TQXSheetReport::WriteToBuffer(void* p) const {
  ApplyWriterSettings(*ReadWriter);
  std::int64_t n = TQXMemorySheet::WriteToBuffer(p);
  return n + WriteSettings(static_cast<std::uint8_t*>(p) + n);
}

std::int64_t TQXSheetReport::ReadSettings(const std::uint8_t* p, std::int64_t available) {
  // A negative length would turn into a huge unsigned one, so it is raised to 0.
  TQXByteReader in(p, static_cast<std::size_t>(std::max<std::int64_t>(available, 0)), "ReadFromBuffer", this,
                   "Report image is truncated");
  const std::uint8_t code = in.U8(nullptr);
  const bool lineBreaks = in.U8(nullptr) != 0;
  const std::uint16_t codePage = in.U16(nullptr);
  const std::uint16_t country = in.U16(nullptr);
  const std::string separator = ReadImageString(in, StringKind);
  const std::string lineBreak = ReadImageString(in, StringKind);
  TQXXLSDataFormats formats;
  in.Skip(static_cast<std::size_t>(formats.ReadFromBuffer(in.Current(), in.Remaining())), nullptr);
  // Everything is read and checked: only now does the report change.
  SetFormat(code);
  HTMLLineBreaks = lineBreaks;
  XLSCodePage = codePage;
  XLSCountry = country;
  TabSeparator = separator;
  TabLineBreak = lineBreak;
  DataFormats.Assign(formats);
  // SetFormat copied the settings as they were before the lines above changed them, or copied
  // nothing if the format stayed the same, so the writer needs them once more.
  ApplyWriterSettings(*ReadWriter);
  return static_cast<std::int64_t>(in.Position());
}

std::int64_t TQXSheetReport::ReadFromBuffer(const void* p, std::int64_t available) {
  // Answers how many bytes the sheet part used, which is where the settings begin; they get only
  // what is left.
  std::int64_t n = TQXMemorySheet::ReadFromBuffer(p, available);
  return n + ReadSettings(static_cast<const std::uint8_t*>(p) + n, available - n);
}

// A null source empties the report, and a sheet that is no report is ignored. Otherwise the copy
// travels as a binary image, so of the report's settings only those in WriteSettings come along;
// the converters and LinesPerFile are not among them.
void TQXSheetReport::Assign(const TQXMemorySheet* source) {
  if (!source) {
    ClearAll();
    return;
  }
  const auto* report = dynamic_cast<const TQXSheetReport*>(source);
  if (!report) return;
  std::string image(static_cast<std::size_t>(report->GetStreamSize()), '\0');
  // The image is complete before this report changes, so a report may also be assigned to itself.
  std::int64_t n = report->WriteToBuffer(image.data());
  ReadFromBuffer(image.data(), n);
}

}  // namespace qx
