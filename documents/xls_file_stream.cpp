/*
 * Writes sheets as a BIFF workbook stream inside a compound file and parses such a stream back
 * into sheets. Saving pulls fonts, formats, column widths, sizes and cell values through
 * overridable Begin, Next and Get methods. It completes the font, format, XF and shared string
 * tables before the first cell, because cells refer to them by index. Loading walks the stream
 * record by record, lets the parser of each record type read the body, and passes cell looks and
 * formula texts on through ApplyCellFormat and PutText. Both directions share the same tables and
 * position fields, so a save starts by clearing them.
 */
#include "documents/xls_file_stream.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "documents/document_files.h"
#include "documents/document_messages.h"
#include "foundation/object.h"
#include "platform/codepage.h"

namespace qx {

namespace {

// Only the first reservation for the stream; the vector grows on its own beyond it.
constexpr std::size_t kGrowStep = 4096;

// The 21 fixed XF bodies every written workbook starts with: 15 style XFs
// (Normal and the outline levels), the default cell XF 15 and the style XFs
// of the built-in number styles (Comma, Currency, Percent ...).
TQXXFBody FixedXF(int index) {
  // Starts from zeros, so a branch sets only the bytes that differ. Bytes 0-1 hold the font index,
  // bytes 2-3 the number format index, and the 16 bytes from offset 4 the remaining attributes.
  TQXXFBody b{};
  static constexpr std::uint8_t kStyleTail[] = {0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};
  if (index == 0) {
    const std::uint8_t x[] = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    std::memcpy(b.data(), x, 20);
  } else if (index <= 14) {
    // XFs 1 and 2 use font 1, XFs 3 and 4 font 2, the others font 0. BuildWorkbook fills fonts 0
    // to 3 with the default font, so these all look alike.
    b[0] = index <= 2 ? 1 : index <= 4 ? 2 : 0;
    std::memcpy(b.data() + 4, kStyleTail, 16);
  } else if (index == 15) {
    // Differs from XF 0 only in bytes 4 and 5, which make it a cell XF instead of a style XF.
    const std::uint8_t x[] = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    std::memcpy(b.data(), x, 20);
  } else {
    static constexpr std::uint8_t kFormats[] = {0x2C, 0x2A, 0x09, 0x2B, 0x29};
    b[0] = 1;
    // Index 16 picks format 0x2C (44) and index 20 picks 0x29 (41). The index must stay below
    // kFixedXFCount, because 21 would read past the table.
    b[2] = kFormats[index - 16];
    const std::uint8_t tail[] = {0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    std::memcpy(b.data() + 4, tail, 16);
  }
  return b;
}
// Must match the range FixedXF handles. The XFs of the data formats are numbered from here on, so
// the first of them is XF 21.
constexpr int kFixedXFCount = 21;

// XF of a data format: font 0, its number format, a cell XF whose number
// format is its own (attribute flag), aligned at the bottom, no fill.
TQXXFBody DataFormatXF(std::uint16_t formatIndex) {
  // Shares the layout of fixed XF 15 and differs from it in the format index and in byte 9, the
  // attribute flag.
  TQXXFBody b{};
  PutLE16(b.data() + 2, formatIndex);
  b[4] = 0x01;
  b[6] = 0x20;
  b[9] = 0x04;
  b[18] = 0xC0;
  b[19] = 0x20;
  return b;
}

struct LocalFormat {
  std::uint16_t index;
  const char* text;
};
// The number formats of the local currency style that every workbook lists.
constexpr LocalFormat kLocalFormats[] = {
    {5, "#,##0\" \";\\-#,##0\" \""},
    {6, "#,##0\" \";[Red]\\-#,##0\" \""},
    {7, "#,##0.00\" \";\\-#,##0.00\" \""},
    {8, "#,##0.00\" \";[Red]\\-#,##0.00\" \""},
    {42, "_-* #,##0\" \"_-;\\-* #,##0\" \"_-;_-* \"-\"\" \"_-;_-@_-"},
    {41, "_-* #,##0_ _-;\\-* #,##0_ _-;_-* \"-\"_ _-;_-@_-"},
    {44, "_-* #,##0.00\" \"_-;\\-* #,##0.00\" \"_-;_-* \"-\"??\" \"_-;_-@_-"},
    {43, "_-* #,##0.00_ _-;\\-* #,##0.00_ _-;_-* \"-\"??_ _-;_-@_-"},
};

// Formats an id for messages: 0x0809 becomes "[0809]".
std::string IdText(std::uint16_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%04X]", id);
  return buf;
}

}  // namespace

// Decodes the default cell XF here, so ResetCellFormat has a valid base even before any workbook
// is built.
TQXXLSFileStream::TQXXLSFileStream() : CodePage(GetDefaultCodePage()), Country(GetDefaultCountry()) {
  DefaultFont.SetName("Arial");
  DefaultFont.SetSize(10);
  DefaultFont.SetCharset(255);
  DefaultFont.SetColor(clBlack);
  DefaultFont.SetStyle(0);
  InitBuiltInDataFormats(BuiltInDataFormats);
  defaultXF_.DecodeFrom(FixedXF(kXLSDefaultCellXF));
}

TQXXLSFileStream::~TQXXLSFileStream() = default;


// Compares in upper case, so "Workbook" and "book" both match. Excel uses the first name for BIFF8
// streams and the second for the older BIFF5.
bool TQXXLSFileStream::IsStreamName(const std::u16string& name) const {
  const std::u16string upper = platform::WideUpperCase(name);
  return upper == u"WORKBOOK" || upper == u"BOOK";
}

// Drops what one save or load has gathered but keeps the settings: code page, country, DefaultFont
// and both data format lists. The XFIndex values in those lists stay as they were until
// BuildWorkbook assigns them again.
void TQXXLSFileStream::Clear() {
  mergedCells_.clear();
  fonts_.Clear();
  numberFormats_.Clear();
  extendedFormats_.Clear();
  styles_.Clear();
  sheets_.Clear();
  tabIds_.clear();
  sharedStrings_.Clear();
  lastId_ = 0;
  bofPosition_ = 0;
  recordPosition_ = 0;
  formulaTextExpected_ = false;
  formulaText_.clear();
  TQXCompoundFile::Clear();
}

// Cuts to the length limit first, then replaces characters one for one, so the result never
// exceeds the limit: "a/b:c" becomes "a_b_c".
std::string TQXXLSFileStream::SanitizeSheetName(const std::string& name) {
  std::string s = name.substr(0, kXLSMaxSheetNameChars);
  // strchr also finds the terminating zero of its search string, hence the extra test; without it
  // a zero character in the name would count as forbidden.
  for (char& c : s)
    if (std::strchr("[]:*?/\\", c) && c != '\0') c = '_';
  return s;
}

// Names that differ only in case count as equal, as they do in Excel, but keep their spelling.
// {"Data", "data", ""} gives "Data", "data (2)" and "Sheet3".
std::vector<std::string> TQXXLSFileStream::UniqueSheetNames(const std::vector<std::string>& names) {
  std::vector<std::string> unique;
  std::unordered_set<std::string> taken;  // upper case
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = SanitizeSheetName(names[i]);
    if (name.empty()) name = "Sheet" + std::to_string(i + 1);
    std::string candidate = name;
    for (int k = 2; taken.count(platform::AnsiUpperCase(candidate)) > 0; ++k) {
      const std::string suffix = " (" + std::to_string(k) + ")";
      // Builds each attempt from the original name, so suffixes do not pile up, and shortens that
      // name by the suffix length to stay within the limit.
      candidate = name.substr(0, kXLSMaxSheetNameChars - suffix.size()) + suffix;
    }
    taken.insert(platform::AnsiUpperCase(candidate));
    unique.push_back(std::move(candidate));
  }
  return unique;
}

// ---------------------------------------------------------------- descendants' helpers

std::uint16_t TQXXLSFileStream::GetKindXFIndex(TQXXLSDataKind kind) const {
  // A custom format takes precedence over the built-in one of the same kind. The XFIndex values
  // are assigned in BuildWorkbook, so the result fits the file only after that step.
  int i = CustomDataFormats.IndexOfKind(kind);
  if (i >= 0) return CustomDataFormats.Item(i).XFIndex;
  i = BuiltInDataFormats.IndexOfKind(kind);
  if (i >= 0) return BuiltInDataFormats.Item(i).XFIndex;
  return kXLSDefaultCellXF;
}

// Uses the same precedence as GetKindXFIndex. The fallback 0 is the General number format.
std::uint16_t TQXXLSFileStream::GetKindFormatIndex(TQXXLSDataKind kind) const {
  if (kind == qxdkNone) return 0;
  int i = CustomDataFormats.IndexOfKind(kind);
  if (i >= 0) return CustomDataFormats.Item(i).FormatIndex;
  i = BuiltInDataFormats.IndexOfKind(kind);
  if (i >= 0) return BuiltInDataFormats.Item(i).FormatIndex;
  return 0;
}

TQXXLSDataKind TQXXLSFileStream::KindOfFormatIndex(std::uint16_t index) const {
  return KindOfFormat(CustomDataFormats, BuiltInDataFormats, numberFormats_, index);
}

// The font is assigned last, so it is DefaultFont whatever the conversion from the XF put there.
void TQXXLSFileStream::ResetCellFormat(TQXCellFormat& format) const {
  CellFormatFromXF(*this, defaultXF_, format);
  format.Font = DefaultFont;
}

// Adding one skips the missing font number 4: list entry 4 becomes font 5. For the default font
// the shift does no harm while writing, since entries 0 to 3 are equal, and an unknown font gives
// 0, again the default.
std::uint16_t TQXXLSFileStream::GetFontIndex(const TQXFont& font) const {
  const int i = fonts_.IndexOf(font);
  return i < 0 ? 0 : static_cast<std::uint16_t>(i + 1);
}

const TQXFont& TQXXLSFileStream::GetFontByIndex(std::uint16_t index) const {
  // BIFF has no font 4: indices from 5 up name the list's entries from 4 up.
  int i = index < 4 ? index : index == 4 ? 0 : index - 1;
  // A font number past the list falls back to DefaultFont, so an XF naming an absent font does not
  // stop the load.
  if (i < fonts_.Count()) return fonts_.Item(i);
  return DefaultFont;
}

// Looks only at the decoded XFs; a number beyond them has no kind.
TQXXLSDataKind TQXXLSFileStream::KindOfXF(std::uint16_t xfIndex) const {
  if (xfIndex >= extendedFormats_.Count()) return qxdkNone;
  return KindOfFormatIndex(extendedFormats_.Item(xfIndex).FormatIndex);
}

void TQXXLSFileStream::CellFormatOfXF(std::uint16_t xfIndex, TQXCellFormat& format) const {
  if (xfIndex < extendedFormats_.Count())
    CellFormatFromXF(*this, extendedFormats_.Item(xfIndex), format);
  else
    ResetCellFormat(format);
}

// scratchFormat_ is reused for the next cell, so an ApplyCellFormat override must copy what it
// wants to keep.
void TQXXLSFileStream::CellRead(std::uint32_t row, std::uint16_t col, std::uint16_t xfIndex) {
  CellFormatOfXF(xfIndex, scratchFormat_);
  ApplyCellFormat(row, col, scratchFormat_);
}

// Finds the sheet whose listed stream position equals that of the BOF just read, which ReadRecord
// stores before parsing. Type 0 is a worksheet; other types and unlisted substreams go to
// ExternSheet.
void TQXXLSFileStream::WorksheetBegins() {
  const TQXSheetInformation* s = sheets_.FindByPosition(bofPosition_);
  if (s && s->SheetType == 0)
    BeginSheet(s->Index, s->SheetName);
  else
    ExternSheet();
}

// Remembers the cell whose text result follows in a STRING record. ReadRecord withdraws the
// expectation when the next record other than CONTINUE is not a STRING.
void TQXXLSFileStream::ExpectFormulaText(std::uint32_t row, std::uint16_t col) {
  formulaTextExpected_ = true;
  formulaRow_ = row;
  formulaCol_ = col;
  formulaText_.clear();
}

void TQXXLSFileStream::BeginFormulaText(const TQXByteReader& body) {
  // A STRING record answers only the formula right before it.
  if (!formulaTextExpected_) return;
  const auto rest = body.Rest();
  // Each record body stays a separate piece, since in BIFF8 a text continued in the next record
  // starts there with a new flag byte. Even an empty body makes one piece, which marks the text as
  // begun.
  formulaText_.assign(1, std::string(reinterpret_cast<const char*>(rest.data()), rest.size()));
}

void TQXXLSFileStream::ContinueFormulaText(const TQXByteReader& body) {
  // Without a begun text the CONTINUE belongs to some other record.
  if (formulaText_.empty()) return;
  const auto rest = body.Rest();
  formulaText_.emplace_back(reinterpret_cast<const char*>(rest.data()), rest.size());
}

// Runs when the next record other than CONTINUE arrives or the stream ends, because only then are
// all pieces present. The state is reset before the error or PutText, so a text is delivered at
// most once.
void TQXXLSFileStream::FinishFormulaText() {
  if (formulaText_.empty()) return;
  std::string text;
  const bool complete = ReadContinuedText(formulaText_, text);
  formulaText_.clear();
  formulaTextExpected_ = false;
  if (!complete) RaiseError("LoadFromFile", "STRING record is truncated");
  PutText(formulaRow_, formulaCol_, qxdkText, text);
}

// ---------------------------------------------------------------- writing

void TQXXLSFileStream::WriteRecord(std::uint16_t id, const std::string& body) {
  // Appends a four-byte header and the body: id 0x0809 with 16 bytes starts 09 08 10 00. A body
  // over the limit is an error, not split here; callers divide long data into CONTINUE records
  // themselves.
  if (FindRecordType(id) < 0) RaiseErrorFmt("WriteRecord", "Unknown number: %s", {IdText(id)});
  if (body.size() > kXLSMaxRecordBody) RaiseError("WriteRecord", kMsgRangeCheck);
  auto& data = StreamData();
  std::uint8_t head[4];
  PutLE16(head, id);
  PutLE16(head + 2, static_cast<std::uint16_t>(body.size()));
  data.insert(data.end(), head, head + 4);
  data.insert(data.end(), body.begin(), body.end());
  // Keeps the id of the record being continued, so CONTINUE does not replace it.
  if (id != XLS_CONTINUE) lastId_ = id;
}

// Lets the record type build its body from this stream's settings, then writes it like any other
// record.
void TQXXLSFileStream::WriteDefault(std::uint16_t id) {
  const int i = FindRecordType(id);
  if (i < 0) RaiseErrorFmt("WriteRecord", "Unknown number: %s", {IdText(id)});
  std::string body;
  kXLSRecordTypes[i].Record->WriteDefault(*this, body);
  WriteRecord(id, body);
}

void TQXXLSFileStream::WriteDefaults(std::initializer_list<std::uint16_t> ids) {
  for (std::uint16_t id : ids) WriteDefault(id);
}

// A plain cell takes the XF of its data kind. Any other cell asks for its full format and looks up
// the XF that BuildWorkbook collected for it; the kind in that format then decides which record is
// written.
void TQXXLSFileStream::WriteCell(std::uint16_t sheet, std::uint32_t row, std::uint16_t col) {
  std::uint16_t xf = kXLSDefaultCellXF;
  bool formatted = false;
  bool plain = true;
  TQXXLSDataKind kind = qxdkNone;
  GetCellKind(sheet, row, plain, kind, col);
  if (plain) {
    xf = GetKindXFIndex(kind);
  } else {
    ResetCellFormat(scratchFormat_);
    bool valid = false;
    GetCellFormat(sheet, row, valid, scratchFormat_, col);
    if (valid) {
      kind = scratchFormat_.Kind;
      const int i = extendedFormats_.IndexOfCellFormat(*this, scratchFormat_);
      // Decoded XFs follow the raw ones in the file: with 31 raw XFs, entry 2 is XF 33. A format
      // that NextCellFormat did not supply is not found, and the cell keeps the default XF.
      if (i >= 0) {
        formatted = true;
        xf = static_cast<std::uint16_t>(extendedFormats_.RawCount() + i);
      }
    }
  }
  const auto r = static_cast<std::uint16_t>(row);
  switch (kind) {
    case qxdkEmpty:
      if (formatted) WriteRecord(XLS_BLANK, BuildBLANKBody(r, col, xf));
      break;
    // Dates, times and currency are stored as plain doubles too; only the number format of the XF
    // tells them apart.
    case qxdkFloat:
    case qxdkInteger:
    case qxdkUnsigned:
    case qxdkDateTime:
    case qxdkDate:
    case qxdkTime:
    case qxdkCurrency: {
      double v = 0;
      GetCellFloat(sheet, row, v, col);
      WriteRecord(XLS_NUMBER, BuildNUMBERBody(r, col, xf, v));
      break;
    }
    case qxdkBoolean: {
      bool v = false;
      GetCellBoolean(sheet, row, v, col);
      WriteRecord(XLS_BOOLERR, BuildBOOLERRBody(r, col, xf, v));
      break;
    }
    case qxdkText: {
      std::string text;
      GetCellText(sheet, row, text, col);
      // Must cut exactly as the shared string pass does, or the lookup below would miss long
      // texts.
      if (text.size() > kXLSMaxTextChars) text.resize(kXLSMaxTextChars);
      if (text.empty()) {
        // An empty text has no shared string; only its format is kept.
        if (formatted) WriteRecord(XLS_BLANK, BuildBLANKBody(r, col, xf));
        break;
      }
      // GetCellText and GetSharedText have to report the same text for a cell; a difference ends
      // the save with an error.
      const int index = sharedStrings_.IndexOf(text);
      if (index < 0)
        RaiseErrorFmt("SaveToFile", "Text of cell %d:%d is not among the shared strings",
                       {static_cast<int>(row), static_cast<int>(col)});
      WriteRecord(XLS_LABELSST, BuildLABELSSTBody(r, col, xf, static_cast<std::uint32_t>(index)));
      break;
    }
    default:
      break;
  }
}

// Expects empty tables, which SaveToBytes provides through Clear. The order matters: XFs refer to
// fonts and number formats, cells refer to XFs and shared strings.
void TQXXLSFileStream::BuildWorkbook() {
  const std::uint16_t n = GetSheetCount();
  auto& data = StreamData();
  data.clear();
  data.reserve(kGrowStep);

  // Globals.
  WriteRecord(XLS_BOF, BuildBOFBody(kBOFWorkbookGlobals));
  WriteDefaults({XLS_INTERFACEHDR, XLS_MMS, XLS_INTERFACEEND, XLS_WRITEACCESS, XLS_CODEPAGE, XLS_DSF});
  WriteRecord(XLS_TABID, BuildTABIDBody(n));
  WriteDefaults({XLS_FNGROUPCOUNT, XLS_PROT4REV, XLS_PROT4REVPASS, XLS_WINDOW1, XLS_BACKUP, XLS_HIDEOBJ, XLS_1904,
                 XLS_PRECISION, XLS_REFRESHALL, XLS_BOOKBOOL});

  // Fonts 0-3 are the default font.
  for (int i = 0; i < 4; ++i) fonts_.Add(&DefaultFont);
  BeginFonts();
  bool more = false;
  // NextFont is called at least once, so a source without fonts leaves valid and more false. With
  // valid false and more true an entry is skipped and the loop goes on.
  do {
    TQXFont font = DefaultFont;
    bool valid = false;
    more = false;
    NextFont(font, valid, more);
    if (valid && fonts_.IndexOf(font) < 0) fonts_.Add(&font);
  } while (more);
  for (int i = 0; i < fonts_.Count(); ++i) WriteRecord(XLS_FONT, BuildFONTBody(fonts_.Item(i)));

  // Number formats.
  if (CustomDataFormats.Count() > kXLSMaxCustomDataFormats) RaiseError("SaveToFile", kMsgRangeCheck);
  for (const auto& f : kLocalFormats) numberFormats_.AddFormat(f.index, f.text);
  for (int i = 0; i < CustomDataFormats.Count(); ++i) {
    const auto& f = CustomDataFormats.Item(i);
    numberFormats_.AddFormat(f.FormatIndex, f.Format);
  }
  for (int i = 0; i < numberFormats_.Count(); ++i) WriteRecord(XLS_FORMAT, BuildFORMATBody(numberFormats_.Item(i)));

  // Extended formats: fixed ones, one per data format, then the cell formats.
  for (int i = 0; i < kFixedXFCount; ++i) extendedFormats_.AddRaw(FixedXF(i));
  for (auto* list : {&BuiltInDataFormats, &CustomDataFormats}) {
    for (int i = 0; i < list->Count(); ++i) {
      // The raw count before adding is the number the new XF receives. GetKindXFIndex relies on it
      // later.
      list->Item(i).XFIndex = static_cast<std::uint16_t>(extendedFormats_.RawCount());
      extendedFormats_.AddRaw(DataFormatXF(list->Item(i).FormatIndex));
    }
  }
  extendedFormats_.DecodeRaw(defaultXF_, kXLSDefaultCellXF);
  BeginCellFormats();
  do {
    TQXCellFormat format;
    ResetCellFormat(format);
    bool valid = false;
    more = false;
    NextCellFormat(format, valid, more);
    // Equal formats share one XF. Adding raw XFs from here on would shift the numbers WriteCell
    // computes.
    if (valid && extendedFormats_.IndexOfCellFormat(*this, format) < 0) extendedFormats_.AddFromCellFormat(*this, format);
  } while (more);
  for (int i = 0; i < extendedFormats_.RawCount(); ++i) {
    const auto& raw = extendedFormats_.RawItem(i);
    WriteRecord(XLS_XF, std::string(raw.begin(), raw.end()));
  }
  for (int i = 0; i < extendedFormats_.Count(); ++i) WriteRecord(XLS_XF, BuildXFBody(extendedFormats_.Item(i)));

  // Built-in styles.
  static constexpr std::pair<std::uint16_t, std::uint8_t> kStyles[] = {{16, 4}, {17, 7}, {0, 0},
                                                                        {18, 5}, {19, 3}, {20, 6}};
  // Each pair is a fixed XF from FixedXF and the built-in style number that uses it.
  for (const auto& [xf, number] : kStyles) WriteRecord(XLS_STYLE, BuildSTYLEBody(styles_.AddBuiltIn(xf, number)));
  WriteDefault(XLS_USESELFS);

  // Sheets; their stream positions are patched once known.
  std::vector<std::string> names;
  for (std::uint16_t i = 0; i < n; ++i) names.push_back(GetSheetName(i));
  // Needs all names at once, so it runs before the first BOUNDSHEET is written.
  names = UniqueSheetNames(names);
  for (std::uint16_t i = 0; i < n; ++i) {
    TQXSheetInformation& s = sheets_.AddSheet(names[i]);
    // Stored as an offset, not a pointer, because later records may move the vector's storage.
    s.RecordPosition = static_cast<std::uint32_t>(data.size());
    WriteRecord(XLS_BOUNDSHEET, BuildBOUNDSHEETBody(s));
  }

  // Shared strings.
  std::uint32_t references = 0;
  for (std::uint16_t i = 0; i < n; ++i) {
    std::uint32_t rows = 0, cols = 0;
    GetSheetSize(i, rows, cols);
    if (rows > kXLSMaxRows || cols > kXLSMaxCols) RaiseError("SaveToFile", "Index out of bounds");
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < cols; ++c) {
        bool isText = false;
        std::string text;
        GetSharedText(i, r, isText, text, static_cast<std::uint16_t>(c));
        if (!isText || text.empty()) continue;
        if (text.size() > kXLSMaxTextChars) text.resize(kXLSMaxTextChars);
        sharedStrings_.Add(text);
        // Counts every cell with text, while the list is made unique afterwards: cells "a", "b",
        // "a" give three references to two strings.
        ++references;
      }
    }
  }
  // Must come before any cell is written, since cells store positions in the final list.
  sharedStrings_.MakeUnique();
  if (sharedStrings_.Count() > 0) {
    const auto bodies = BuildSharedStringBodies(sharedStrings_, references);
    // The first body is the SST record and the rest continue it; a workbook without texts has
    // neither.
    for (size_t k = 0; k < bodies.size(); ++k) WriteRecord(k == 0 ? XLS_SST : XLS_CONTINUE, bodies[k]);
  }
  WriteDefaults({XLS_COUNTRY, XLS_EOF});

  // Sheet substreams.
  for (std::uint16_t i = 0; i < n; ++i) {
    TQXSheetInformation& s = sheets_.Item(i);
    s.BOFStreamPosition = static_cast<std::uint32_t>(data.size());
    // Skips the four header bytes of the BOUNDSHEET record and fills in the BOF position, which is
    // known only now.
    PutLE32(data.data() + s.RecordPosition + 4, s.BOFStreamPosition);
    WriteRecord(XLS_BOF, BuildBOFBody(kBOFWorksheet));
    WriteDefaults({XLS_CALCCOUNT, XLS_REFMODE, XLS_ITERATION, XLS_DELTA, XLS_SAVERECALC, XLS_PRINTHEADERS,
                   XLS_PRINTGRIDLINES, XLS_GRIDSET, XLS_GUTS, XLS_DEFAULTROWHEIGHT, XLS_WSBOOL, XLS_HEADER, XLS_FOOTER,
                   XLS_HCENTER, XLS_VCENTER, XLS_SETUP, XLS_DEFCOLWIDTH});
    BeginSheetWrite(i);
    do {
      std::uint16_t first = 0, last = 0, width = 0;
      bool valid = false;
      more = false;
      NextColumnInfo(i, first, more, valid, width, last);
      if (valid) WriteRecord(XLS_COLINFO, BuildCOLINFOBody(first, last, width));
    } while (more);
    std::uint32_t rows = 0, cols = 0;
    GetSheetSize(i, rows, cols);
    if (rows > kXLSMaxRows || cols > kXLSMaxCols) RaiseError("SaveToFile", "Index out of bounds");
    WriteRecord(XLS_DIMENSIONS, BuildDIMENSIONSBody(rows, static_cast<std::uint16_t>(cols)));
    // Emptied for each sheet, so rectangles of the previous one cannot carry over.
    mergedCells_.clear();
    GetMergedCells(i, mergedCells_);
    // With no columns the row loop ends at once instead of running through every row for nothing.
    for (std::uint32_t r = 0; r < rows && cols > 0; ++r)
      for (std::uint32_t c = 0; c < cols; ++c) WriteCell(i, r, static_cast<std::uint16_t>(c));
    WriteDefaults({XLS_WINDOW2, XLS_SELECTION});
    for (const auto& body : BuildMERGECELLSBodies(mergedCells_)) WriteRecord(XLS_MERGECELLS, body);
    WriteDefault(XLS_EOF);
  }
}

// EndWrite runs after success and failure alike, so descendants can release what they gathered;
// with no sheets it is not called and the result is false.
bool TQXXLSFileStream::SaveToBytes(std::string& image) {
  Clear();
  if (GetSheetCount() < 1) return false;
  bool ok = false;
  try {
    BuildWorkbook();
    ok = WriteToBytes(image);
  } catch (...) {
    EndWrite();
    throw;
  }
  EndWrite();
  return ok;
}

bool TQXXLSFileStream::SaveToFile() {
  if (FileName.empty()) return false;
  std::string image;
  // The whole image is built in memory first, so a failed build leaves an existing file untouched.
  if (!SaveToBytes(image)) return false;
  return WriteDocumentFile(FileName, image, "SaveToFile", this);
}

// ---------------------------------------------------------------- reading

std::uint16_t TQXXLSFileStream::IdAt(std::size_t pos) const {
  const auto& data = StreamData();
  // Gives 0 both for zero padding and for a position too close to the end; ParseWorkbookStream
  // stops on either.
  return pos + 2 <= data.size() ? GetLE16(data.data() + pos) : 0;
}

// Reads one record at pos and moves pos past it only after success. An expected id of 0 accepts
// any record; another value must be a known record type, since its table entry is used unchecked.
void TQXXLSFileStream::ReadRecord(std::uint16_t expected, std::size_t& pos) {
  static const char* const kMethod = "LoadFromFile";
  const auto& data = StreamData();
  const char* expectedName = expected ? kXLSRecordTypes[FindRecordType(expected)].Name : "EOF";
  // A header or body that runs past the data means the substream ended
  // before its EOF.
  if (pos + 4 > data.size()) RaiseErrorFmt(kMethod, "Incompatible type for %s", {expectedName});
  const std::uint16_t id = GetLE16(data.data() + pos);
  const std::uint16_t size = GetLE16(data.data() + pos + 2);
  if (expected && id != expected) RaiseErrorFmt(kMethod, "Incompatible type for %s", {expectedName});
  if (pos + 4 + size > data.size()) RaiseErrorFmt(kMethod, "Incompatible type for %s", {"EOF"});
  // Ends the previous formula text before the new body is parsed, so a formula parsed next can set
  // its own expectation. CONTINUE is left out because it may still extend the text.
  if (id != XLS_CONTINUE) {
    FinishFormulaText();
    // Only the record right after a formula may answer it.
    if (id != XLS_STRING) formulaTextExpected_ = false;
  }
  const int index = FindRecordType(id);
  if (id == XLS_BOF) bofPosition_ = static_cast<std::uint32_t>(pos);
  recordPosition_ = static_cast<std::uint32_t>(pos);
  const std::uint8_t* body = data.data() + pos + 4;
  // Tracing replaces parsing: records are listed but no cell is delivered. An unlisted id 1234h
  // with body 01 FF gives a line with "-", "(1234h)", "2" and "01 FF", separated by tabs.
  if (tracing_) {
    char head[64];
    std::snprintf(head, sizeof head, "%s\t(%04Xh)\t%u\t", index >= 0 ? kXLSRecordTypes[index].Name : "-", id,
                  static_cast<unsigned>(size));
    trace_ += head;
    for (std::uint16_t i = 0; i < size; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", body[i]);
      trace_ += hex;
    }
    trace_ += "\r\n";
  } else {
    const TQXXLSFileRecord& record = index >= 0 ? *kXLSRecordTypes[index].Record : IgnoredRecord();
    const std::string name = index >= 0 ? kXLSRecordTypes[index].Name : IdText(id);
    const std::string truncated = name + " record is truncated";
    TQXByteReader reader(body, size, kMethod, this, truncated.c_str());
    if (!record.Parse(*this, reader)) RaiseErrorFmt(kMethod, "Unknown number: %s", {IdText(id) + " " + name});
  }
  if (id != XLS_CONTINUE) lastId_ = id;
  pos += 4 + size;
}

void TQXXLSFileStream::ParseWorkbookStream() {
  const auto& data = StreamData();
  std::size_t pos = 0;
  lastId_ = 0;
  formulaTextExpected_ = false;
  formulaText_.clear();
  // The stream is a series of substreams, each from BOF to EOF: first the globals, then the
  // sheets. An id of 0 ends the series, so padding after the last EOF is not parsed.
  while (pos + 2 <= data.size() && IdAt(pos) != 0) {
    ReadRecord(XLS_BOF, pos);
    while (pos < data.size() && IdAt(pos) != XLS_EOF) ReadRecord(0, pos);
    ReadRecord(XLS_EOF, pos);
  }
  FinishFormulaText();
}

// Returns true or throws. TraceRecords has no effect here, as only LoadFromFile turns tracing on.
bool TQXXLSFileStream::LoadFromBytes(std::span<const std::uint8_t> image) {
  if (!ReadFromBytes(image)) RaiseError("LoadFromFile", "Undefined error");
  ParseWorkbookStream();
  return true;
}

bool TQXXLSFileStream::LoadFromFile() {
  if (!TQXCompoundFile::LoadFromFile()) RaiseError("LoadFromFile", "Undefined error");
  tracing_ = TraceRecords;
  trace_.clear();
  try {
    ParseWorkbookStream();
  } catch (...) {
    // Written on failure too, so the listing ends with the last record whose header and size
    // passed the checks.
    if (tracing_) WriteDocumentFile(FileName + ".TXT", trace_, "LoadFromFile", this);
    tracing_ = false;
    throw;
  }
  if (tracing_) WriteDocumentFile(FileName + ".TXT", trace_, "LoadFromFile", this);
  tracing_ = false;
  return true;
}

// Describes the tables as the last save or load left them; after Clear they are empty.
std::string TQXXLSFileStream::GetReport() const {
  return TQXCompoundFile::GetReport() + "\r\n" + fonts_.GetReport() + "\r\n" + numberFormats_.GetReport() + "\r\n" +
         extendedFormats_.GetReport() + "\r\n" + styles_.GetReport() + "\r\n" + sheets_.GetReport();
}

}  // namespace qx
