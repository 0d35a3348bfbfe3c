/*
 * Saves sheets as an Office Open XML package and loads such a package back, moving cells through
 * the stream's Get and Put calls. Save writes the small parts first, then collects all texts into
 * SharedStrings, and only then writes the sheets, whose text cells hold indexes into that list.
 * Load goes the other way: relationships, workbook, shared strings and styles fill the stream's
 * lists, and each sheet is then scanned against them while it inflates. Both directions share
 * those lists, and Clear empties them at the start and the end of each run.
 */
#include "documents/xlsx.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "documents/xls_file_stream.h"
#include "platform/codepage.h"

namespace qx {

namespace {

// Namespaces and relationship types of the 2006 (transitional) packages.
constexpr const char* kNsPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kNsContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kNsRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kNsX14ac = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac";
constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kRelWorksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char* kTypeRels = "application/vnd.openxmlformats-package.relationships+xml";
constexpr const char* kTypeXml = "application/xml";
constexpr const char* kTypeStyles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr const char* kTypeSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char* kTypeWorkbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr const char* kTypeWorksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Part paths inside the archive.
const char* const kPartDocumentRels = "_rels\\.rels";
// The backslash form is the name a part has in the archive, and LoadPart looks parts up by it.
// Text written into the XML needs forward slashes, so a path goes through Slashes on its way
// there.
const char* const kPartWorkbookRels = "xl\\_rels\\workbook.xml.rels";
const char* const kPartContentTypes = "[Content_Types].xml";
const char* const kPartWorkbook = "xl\\workbook.xml";
const char* const kPartStyles = "xl\\styles.xml";
const char* const kPartSharedStrings = "xl\\sharedStrings.xml";

// The number is 1-based and equals the sheet's position plus one. WriteWorkbookRels spells the
// same file name by hand, so the two must change together.
std::string SheetPartName(int number) { return "xl\\worksheets\\sheet" + std::to_string(number) + ".xml"; }
std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }


}  // namespace

// ---------------------------------------------------------------- helpers

std::string XlsxColumnName(int col) {
  // Column letters are a base-26 count without a zero digit, hence the n - 1 before each division.
  // For col 27, n is 28: the remainder 1 gives B, n becomes 1 and gives A, so the name is AB. A
  // negative column has an empty name.
  if (col < 0) return "";
  std::string s;
  int n = col + 1;
  while (n > 0) {
    int r = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    n = (n - 1) / 26;
  }
  return s;
}

std::string XlsxCellRef(int row, int col) {
  if (row < 0 || col < 0) return "";
  // The row is widened before one is added, so the largest int cannot overflow.
  return XlsxColumnName(col) + std::to_string(static_cast<long long>(row) + 1);
}

// Turns a reference such as B3 into zero-based row 2 and column 1. The outputs are written only on
// success, so a caller's values survive a refused reference.
bool ParseXlsxCellRef(const char* data, std::size_t length, int& row, int& col) {
  std::size_t i = 0;
  long long c = 0;
  while (i < length && ((data[i] >= 'A' && data[i] <= 'Z') || (data[i] >= 'a' && data[i] <= 'z'))) {
    // Clearing bit 0x20 folds lower case to upper. AB gives 1, then 1 * 26 + 2 = 28, which is
    // column 27 after the final subtraction. Checking the limit at every letter keeps a long run
    // of letters from overflowing.
    c = c * 26 + ((data[i] & ~0x20) - 'A' + 1);
    if (c > kXlsxMaxCols) return false;
    ++i;
  }
  while (i < length && data[i] == '$') ++i;
  // Both halves are required: letters alone or digits alone are refused.
  if (c == 0 || i >= length) return false;
  long long r = 0;
  for (; i < length; ++i) {
    if (data[i] < '0' || data[i] > '9') return false;
    r = r * 10 + (data[i] - '0');
    if (r > kXlsxMaxRows) return false;
  }
  // Rows count from 1 in the file, so row 0 would become -1 here.
  if (r == 0) return false;
  row = static_cast<int>(r - 1);
  col = static_cast<int>(c - 1);
  return true;
}

// XML cannot carry most control characters, so they are written as _xHHHH_. Tab and line feed pass
// unchanged. A carriage return is encoded as _x000D_, because an XML parser would otherwise turn
// it into a line feed.
std::string EncodeXlsxControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A literal "_xHHHH_" would read back as an escape: its underscore is
    // escaped itself.
    if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
        IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
      // The text _x0041_ is written as _x005F_x0041_. Decoding turns the first seven characters
      // back into an underscore and copies x0041_ as it stands, so the literal text returns
      // instead of the letter A.
      out += "_x005F_";
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      // Eight bytes hold exactly the seven characters of the escape and the terminating zero,
      // since the value is a single byte and four digits are enough for it.
      char buf[8];
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string DecodeXlsxControls(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
        IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
      unsigned v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
      // ASCII values are the same in every form and are copied directly. Higher ones are UTF-16
      // units and have to be converted to the ANSI code page used for texts in memory.
      if (v < 0x80) out.push_back(static_cast<char>(v));
      else out += platform::WideToAnsi(std::u16string(1, static_cast<char16_t>(v)));
      // Together with the loop's own step this passes all seven characters of the escape. The
      // decoded character is not scanned again, which is what makes an escaped underscore stay
      // literal.
      i += 6;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------- stream

TQXXLSXStream::TQXXLSXStream() {
  // The order matters: WriteStyles writes these formats first and in this order, so they become
  // cell styles 0, 1 and 2. SaveSheet writes the numbers 1 and 2 for dates and times directly.
  BuiltInFormats.AddBuiltIn(qxdkNone, 0);
  BuiltInFormats.AddBuiltIn(qxdkDate, 14);
  BuiltInFormats.AddBuiltIn(qxdkTime, 21);
}

TQXXLSXStream::~TQXXLSXStream() = default;

// Empties what one Save or Load gathers. DataFormats and BuiltInFormats are left alone: formats
// set up before Save must outlive the Clear it starts with, and formats found by Load remain after
// it ends.
void TQXXLSXStream::Clear() {
  Sheets.clear();
  Relationships.clear();
  CellXFs.clear();
  NumberFormats.Clear();
  CellType = qctNone;
  SharedStrings.clear();
  sharedIndex_.clear();
  TotalCount = 0;
}

TQXXLSDataKind TQXXLSXStream::KindOfFormatIndex(int index) const {
  // Format indexes are 16-bit. Without this check the cast below would wrap, so that 65550 would
  // be taken for format 14.
  if (index < 0 || index > 0xFFFF) return qxdkNone;
  return KindOfFormat(DataFormats, BuiltInFormats, NumberFormats, static_cast<std::uint16_t>(index));
}

// Returns the position a text cell writes as its value. An empty text gives -1, because
// CollectSharedStrings leaves empty texts out.
int TQXXLSXStream::SharedStringIndex(const std::string& text) const {
  auto it = sharedIndex_.find(text);
  return it == sharedIndex_.end() ? -1 : it->second;
}

bool TQXXLSXStream::SavePart(const std::string& partName, const std::string& content) {
  // The archive call takes a 32-bit size, so a larger part is refused here instead of being cut by
  // the cast.
  if (content.size() > 0xFFFFFFFFull) return false;
  return Archive.AddFile(partName, content.data(), 0, static_cast<std::uint32_t>(content.size()));
}

namespace {

// Writes the small parts through the XML writer, escaping and encoding every
// attribute value.
class PartWriter : public TQXXMLStream {
 public:
  // The encoding is set first, and the declaration goes out raw so that every part built with this
  // writer starts with it.
  PartWriter() {
    SetEncoding(qxeUtf8);
    WriteRaw(kDeclaration);
  }
  void Open(std::string_view name, std::initializer_list<std::pair<const char*, std::string>> attrs,
            std::uint8_t kind = qxnStartTag) {
    // The name is copied because the element stack keeps pointers to it. A deque leaves its
    // existing strings in place when it grows at the end; a vector would move them and leave the
    // stack pointing at freed memory.
    names_.emplace_back(name);
    const std::string& n = names_.back();
    // The number of attributes is announced with the element, so exactly that many WriteAttribute
    // calls have to follow.
    WriteElement(kind, n.data(), n.size(), static_cast<std::uint16_t>(attrs.size()));
    for (const auto& a : attrs) WriteAttribute(a.first, EscapeAndEncode(a.second));
  }
  void Empty(std::string_view name, std::initializer_list<std::pair<const char*, std::string>> attrs) {
    Open(name, attrs, qxnEmptyTag);
  }
  void Close(std::string_view name) { WriteElement(qxnEndTag, name); }

 private:
  std::deque<std::string> names_;  // the element stack points at these
};

// Appends decimal digits without a temporary string or any locale. The largest 64-bit value has 20
// digits, so the buffer is big enough and the result of to_chars needs no check.
void AppendNumber(std::string& out, std::uint64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

std::string TQXXLSXStream::WriteDocumentRels() const {
  PartWriter w;
  w.Open("Relationships", {{"xmlns", kNsPackageRels}});
  w.Empty("Relationship", {{"Id", "rId1"}, {"Type", kRelOfficeDocument}, {"Target", Slashes(kPartWorkbook)}});
  w.Close("Relationships");
  // Output is a member of a local object, so a plain return would copy it; the explicit move hands
  // the buffer over. The other part writers end the same way.
  return std::move(w.Output);
}

std::string TQXXLSXStream::WriteWorkbookRels(int count) const {
  PartWriter w;
  w.Open("Relationships", {{"xmlns", kNsPackageRels}});
  // Ids 1 to count are the sheets, count + 1 is the styles part and count + 2 the shared strings.
  // With two sheets, rId1 and rId2 are sheets, rId3 is styles and rId4 is shared strings.
  // WriteWorkbook relies on sheet n having the id rId followed by n.
  for (int i = 1; i <= count + 2; ++i) {
    std::string type, target;
    if (i == count + 2) {
      type = kRelSharedStrings;
      target = "sharedStrings.xml";
    } else if (i == count + 1) {
      type = kRelStyles;
      target = "styles.xml";
    } else {
      type = kRelWorksheet;
      target = "worksheets/sheet" + std::to_string(i) + ".xml";
    }
    w.Empty("Relationship", {{"Id", "rId" + std::to_string(i)}, {"Type", type}, {"Target", target}});
  }
  w.Close("Relationships");
  return std::move(w.Output);
}

std::string TQXXLSXStream::WriteContentTypes(int count) const {
  PartWriter w;
  w.Open("Types", {{"xmlns", kNsContentTypes}});
  // The defaults type parts by extension. The overrides below name single parts, which need an
  // absolute name with a leading slash, because all of them end in xml and would otherwise count
  // as plain XML.
  w.Empty("Default", {{"Extension", "rels"}, {"ContentType", kTypeRels}});
  w.Empty("Default", {{"Extension", "xml"}, {"ContentType", kTypeXml}});
  w.Empty("Override", {{"PartName", "/" + Slashes(kPartStyles)}, {"ContentType", kTypeStyles}});
  w.Empty("Override", {{"PartName", "/" + Slashes(kPartSharedStrings)}, {"ContentType", kTypeSharedStrings}});
  w.Empty("Override", {{"PartName", "/" + Slashes(kPartWorkbook)}, {"ContentType", kTypeWorkbook}});
  for (int n = 1; n <= count; ++n)
    w.Empty("Override", {{"PartName", "/" + Slashes(SheetPartName(n))}, {"ContentType", kTypeWorksheet}});
  w.Close("Types");
  return std::move(w.Output);
}

std::string TQXXLSXStream::WriteWorkbook(const std::vector<std::string>& names) const {
  PartWriter w;
  w.Open("workbook", {{"xmlns", kNsMain}, {"xmlns:r", kNsRels}});
  w.Open("sheets", {});
  for (std::size_t i = 0; i < names.size(); ++i) {
    // One number serves as the sheet id, the relationship id and the number in the part's file
    // name, which is how a name here finds its sheet part.
    const std::string n = std::to_string(i + 1);
    w.Empty("sheet", {{"name", names[i]}, {"sheetId", n}, {"r:id", "rId" + n}});
  }
  w.Close("sheets");
  w.Close("workbook");
  return std::move(w.Output);
}

std::string TQXXLSXStream::WriteStyles() const {
  PartWriter w;
  w.Open("styleSheet", {{"xmlns", kNsMain}, {"xmlns:mc", kNsMc}, {"mc:Ignorable", "x14ac"}, {"xmlns:x14ac", kNsX14ac}});
  // The element is left out when there are no user formats, so no empty list is written.
  if (DataFormats.Count() > 0) {
    w.Open("numFmts", {{"count", std::to_string(DataFormats.Count())}});
    for (int i = 0; i < DataFormats.Count(); ++i)
      w.Empty("numFmt", {{"numFmtId", std::to_string(DataFormats.Item(i).FormatIndex)},
                         {"formatCode", DataFormats.Item(i).Format}});
    w.Close("numFmts");
  }
  // The one font, fill and border every style uses; the second fill is the
  // gray125 pattern that readers expect at index 1. One cell style ("Normal")
  // is the parent of every cell format.
  w.WriteRaw(
      "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
      "<charset val=\"204\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>");
  // The count has to match the number of xf elements the two loops below write.
  w.Open("cellXfs", {{"count", std::to_string(BuiltInFormats.Count() + DataFormats.Count())}});
  auto xf = [&](const TQXXLSDataFormat& f) {
    // For kinds from qxdkFloat to qxdkCurrency the cell format states that its own number format
    // applies. The others only name the format id.
    if (f.Kind >= qxdkFloat && f.Kind <= qxdkCurrency)
      w.Empty("xf", {{"numFmtId", std::to_string(f.FormatIndex)}, {"fontId", "0"}, {"fillId", "0"},
                     {"borderId", "0"}, {"xfId", "0"}, {"applyNumberFormat", "1"}});
    else
      w.Empty("xf", {{"numFmtId", std::to_string(f.FormatIndex)}, {"fontId", "0"}, {"fillId", "0"},
                     {"borderId", "0"}, {"xfId", "0"}});
  };
  // A cell refers to a style by its position in this list. Built-in formats come first and user
  // formats follow, so with the constructor's three built-ins the second user format is style 4.
  // userStyle in SaveSheet computes the same position, so neither order may change alone.
  for (int i = 0; i < BuiltInFormats.Count(); ++i) xf(BuiltInFormats.Item(i));
  for (int i = 0; i < DataFormats.Count(); ++i) xf(DataFormats.Item(i));
  w.Close("cellXfs");
  w.WriteRaw("<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>");
  w.Close("styleSheet");
  return std::move(w.Output);
}

void TQXXLSXStream::CollectSharedStrings(int count) {
  // Every text of every sheet goes into the shared strings, sorted and
  // without duplicates; TotalCount counts the cells that refer to them.
  for (int s = 0; s < count; ++s) {
    int rows = 0, cols = 0;
    GetSheetSize(s, rows, cols);
    // This check protects SaveSheet too, which takes the size again without testing the limits.
    // The error passes through Save, which aborts the archive before letting it go on.
    if (rows > kXlsxMaxRows || cols > kXlsxMaxCols || rows < 0 || cols < 0)
      RaiseQXError("Save", this, "", "", "Index out of bounds");
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        bool isText = false;
        std::string text;
        GetSharedText(s, r, c, isText, text);
        if (!isText || text.empty()) continue;
        // Texts are cut before sorting, and SaveSheet cuts them to the same length before its
        // lookup. If the two limits differed, a long text would not be found and its cell would be
        // dropped.
        if (text.size() > kXlsxMaxText) text.resize(kXlsxMaxText);
        SharedStrings.push_back(std::move(text));
      }
  }
  // Taken before duplicates are removed, because it counts references and not texts. Cells holding
  // b, a, b give a total of 3 and a list of two, with a at 0 and b at 1.
  TotalCount = static_cast<int>(SharedStrings.size());
  // std::unique drops only neighbours that are equal, so the list has to be sorted first.
  std::sort(SharedStrings.begin(), SharedStrings.end());
  SharedStrings.erase(std::unique(SharedStrings.begin(), SharedStrings.end()), SharedStrings.end());
  sharedIndex_.clear();
  sharedIndex_.reserve(SharedStrings.size());
  // Built after the last change to the list, since the stored positions are the ones written into
  // the cells.
  for (std::size_t i = 0; i < SharedStrings.size(); ++i) sharedIndex_.emplace(SharedStrings[i], static_cast<int>(i));
}

std::string TQXXLSXStream::WriteSharedStrings() const {
  PartWriter w;
  w.Open("sst", {{"xmlns", kNsMain},
                 {"count", std::to_string(TotalCount)},
                 {"uniqueCount", std::to_string(SharedStrings.size())}});
  for (const auto& s : SharedStrings) {
    // Leading or trailing blanks are kept only where the text says so.
    const bool edges = !s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                                      std::isspace(static_cast<unsigned char>(s.back())));
    w.WriteRaw(edges ? "<si><t xml:space=\"preserve\">" : "<si><t>");
    // Control characters are encoded first and the XML escaping is applied to the result. Decode
    // in the part readers undoes the two steps in the opposite order.
    w.WriteRaw(w.EscapeAndEncode(EncodeXlsxControls(s)));
    w.WriteRaw("</t></si>");
  }
  w.Close("sst");
  return std::move(w.Output);
}

// The sheet's cells are the bulk of a workbook: they are appended straight
// to the part's text, which goes to the archive in pieces as it grows, with
// the column letters worked out once per sheet. Every cell names its place:
// some readers (gnumeric) refuse a cell without its reference.
bool TQXXLSXStream::SaveSheet(int number) {
  // Pieces are 64 KiB. The test for a full piece is made only between rows, so the buffer reserves
  // twice that to leave room for the row that crosses the limit.
  constexpr std::size_t kPiece = 1 << 16;
  const int index = number - 1;
  int rows = 0, cols = 0;
  GetSheetSize(index, rows, cols);
  // From here on the entry is open. A failed write simply returns false, and Save then aborts the
  // whole archive.
  if (!Archive.BeginFile(SheetPartName(number), 0)) return false;
  std::string out = kDeclaration;
  out.reserve(kPiece * 2);
  out += "<worksheet xmlns=\"";
  out += kNsMain;
  out += "\" xmlns:r=\"";
  out += kNsRels;
  out += "\" xmlns:mc=\"";
  out += kNsMc;
  out += "\" mc:Ignorable=\"x14ac\" xmlns:x14ac=\"";
  out += kNsX14ac;
  out += "\">";
  if (rows == 0 && cols == 0) {
    out += "<dimension ref=\"A1\"/><sheetData/></worksheet>";
    return Archive.WriteFileData(out.data(), out.size()) && Archive.EndFile();
  }
  out += "<dimension ref=\"" + XlsxCellRef(rows - 1, cols - 1) + "\"/><sheetData>";
  // The style of each kind that has one: dates and times have their fixed
  // styles, date-times and currencies the user's format when there is one.
  auto userStyle = [&](TQXXLSDataKind kind) -> int {
    // User formats follow the built-in ones in the style list, so their index is shifted by the
    // built-in count. Zero means there is no user format of this kind.
    const int i = DataFormats.IndexOfKind(kind);
    return i < 0 ? 0 : BuiltInFormats.Count() + i;
  };
  // Indexed directly by cell kind up to qxdkText. Kinds that get no entry below keep an empty
  // string, which means the cell is written without a style attribute.
  std::string styleOf[qxdkText + 1];
  styleOf[qxdkDateTime] = std::to_string(userStyle(qxdkDateTime));
  styleOf[qxdkDate] = "1";
  styleOf[qxdkTime] = "2";
  styleOf[qxdkCurrency] = std::to_string(userStyle(qxdkCurrency));
  for (std::string& style : styleOf)
    if (style == "0") style.clear();  // style 0 is every cell's default
  std::vector<std::string> columns(static_cast<std::size_t>(std::max(cols, 0)));
  for (int c = 0; c < cols; ++c) columns[static_cast<std::size_t>(c)] = XlsxColumnName(c);
  std::string text;
  for (int r = 0; r < rows; ++r) {
    // Starts as true, so a row is skipped unless the call reports content. Skipped rows leave no
    // trace in the part; the row number on each written row keeps the places right.
    bool empty = true;
    IsRowEmpty(index, r, empty);
    if (empty) continue;
    if (out.size() >= kPiece) {
      if (!Archive.WriteFileData(out.data(), out.size())) return false;
      out.clear();
    }
    out += "<row r=\"";
    AppendNumber(out, static_cast<std::uint64_t>(r) + 1);
    out += "\">";
    for (int c = 0; c < cols; ++c) {
      std::uint8_t kind = qxdkNone;
      GetCellKind(index, r, c, kind);
      if (kind < qxdkFloat || kind > qxdkText) continue;
      // Remembers where the cell begins, so that a text cell that turns out to have no shared
      // string can be taken back.
      const std::size_t start = out.size();
      out += "<c r=\"";
      out += columns[static_cast<std::size_t>(c)];
      AppendNumber(out, static_cast<std::uint64_t>(r) + 1);
      out += '"';
      switch (kind) {
        case qxdkFloat:
        case qxdkDateTime:
        case qxdkDate:
        case qxdkTime:
        case qxdkCurrency: {
          double f = 0;
          GetCellFloat(index, r, c, f);
          // Infinity and NaN have no form in a numeric cell, so this branch writes an error cell
          // and skips the style.
          if (!std::isfinite(f)) {
            // No number can say it: the cell shows the error a spreadsheet
            // program gives for such a result.
            out += " t=\"e\"><v>#NUM!";
            break;
          }
          if (!styleOf[kind].empty()) {
            out += " s=\"";
            out += styleOf[kind];
            out += '"';
          }
          out += "><v>";
          out += FloatToXmlText(f);
          break;
        }
        case qxdkInteger:
        case qxdkUnsigned: {
          std::int64_t v = 0;
          GetCellInteger(index, r, c, v);
          out += "><v>";
          // An unsigned value arrives as the bits of a signed one, so it is cast back before
          // printing. Printed as signed, values from 2^63 up would come out negative.
          if (kind == qxdkUnsigned) {
            AppendNumber(out, static_cast<std::uint64_t>(v));
          } else {
            if (v < 0) out += '-';
            // The magnitude is computed in unsigned arithmetic: for -5 it is 0 - (2^64 - 5) = 5.
            // The smallest Int64 works as well, while negating it as a signed value would
            // overflow.
            AppendNumber(out, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
          }
          break;
        }
        case qxdkBoolean: {
          bool b = false;
          GetCellBoolean(index, r, c, b);
          out += b ? " t=\"b\"><v>1" : " t=\"b\"><v>0";
          break;
        }
        default: {  // text
          GetCellText(index, r, c, text);
          if (text.size() > kXlsxMaxText) text.resize(kXlsxMaxText);
          const int at = SharedStringIndex(text);
          if (at < 0) {  // an empty text has no string to point at
            // Cuts off the opening already written for this cell. The continue then goes to the
            // next column and skips the closing tags after the switch.
            out.resize(start);
            continue;
          }
          out += " t=\"s\"><v>";
          AppendNumber(out, static_cast<std::uint64_t>(at));
          break;
        }
      }
      // Each case that reaches this point has left a v element open, so the closing is shared. A
      // new case has to keep to that.
      out += "</v></c>";
    }
    out += "</row>";
  }
  out += "</sheetData></worksheet>";
  return Archive.WriteFileData(out.data(), out.size()) && Archive.EndFile();
}

bool TQXXLSXStream::Save() {
  Clear();
  if (!Archive.CreateArchive(true)) return false;
  // A workbook must contain at least one sheet. With no sheets the calls are made for index 0 and
  // a single sheet is written.
  const int count = std::max(1, GetSheetCount());
  bool ok = false;
  try {
    std::vector<std::string> names(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) GetSheetName(i, names[static_cast<std::size_t>(i)]);
    // The chain stops at the first part that fails, and the rest is not written. Sheet names are
    // made unique first, since a workbook may not hold two sheets with the same name.
    ok = SavePart(kPartDocumentRels, WriteDocumentRels()) && SavePart(kPartWorkbookRels, WriteWorkbookRels(count)) &&
         SavePart(kPartContentTypes, WriteContentTypes(count)) &&
         SavePart(kPartWorkbook, WriteWorkbook(TQXXLSFileStream::UniqueSheetNames(names))) &&
         SavePart(kPartStyles, WriteStyles());
    if (ok) {
      // Has to run before the shared strings part and before any sheet: the part is written from
      // the finished list, and the cells need its final indexes.
      CollectSharedStrings(count);
      ok = SavePart(kPartSharedStrings, WriteSharedStrings());
    }
    for (int n = 1; ok && n <= count; ++n) ok = SaveSheet(n);
  } catch (...) {
    // The archive is dropped and the lists are emptied before the error goes on to the caller.
    Archive.Abort();
    Clear();
    throw;
  }
  // Close publishes the archive; after a failed part the target is left as
  // it was rather than replaced by a workbook that lacks parts.
  if (!ok) {
    Archive.Abort();
    Clear();
    return false;
  }
  ok = Archive.Close();
  Clear();
  return ok;
}

// ---------------------------------------------------------------- reading

// A part reader: the UTF-8 default, State reset at every element.
class TQXXLSXPartReader : public TQXXMLStream {
 public:
  explicit TQXXLSXPartReader(TQXXLSXStream& stream) : stream_(stream) { SetEncoding(qxeUtf8); }
  // The base class handles the element first. The XML declaration is not passed to Element, so
  // readers see only real elements.
  void OnElement(const char* name, std::size_t n) override {
    TQXXMLStream::OnElement(name, n);
    State = 0;
    if (!InXmlDeclaration) Element(std::string_view(name, n));
  }
  void OnAttribute(const char* name, std::size_t n, bool& stop, std::size_t vn, const char* v) override {
    if (InXmlDeclaration) {
      TQXXMLStream::OnAttribute(name, n, stop, vn, v);
      return;
    }
    // AttrIndex advances only for attributes the reader accepted. The AttrCount set in the Element
    // overrides counts those same attributes, so an unknown one does not use up a place.
    if (Attribute(std::string_view(name, n), std::string_view(v, vn))) ++AttrIndex;
  }
  virtual void Element(std::string_view) {}
  // Answers whether the attribute was one the reader wanted.
  virtual bool Attribute(std::string_view, std::string_view) { return false; }
  // Entities and encoding are resolved first and the _xHHHH_ escapes afterwards, the reverse of
  // the order used when writing.
  std::string Decode(std::string_view raw) const { return DecodeXlsxControls(DecodeText(raw)); }

  int State = 0;

 protected:
  TQXXLSXStream& stream_;
};

namespace {

// Collects pairs of id and target. The two attributes may come in either order, and an element
// lacking one of them adds nothing.
class RelsReader : public TQXXLSXPartReader {
 public:
  using TQXXLSXPartReader::TQXXLSXPartReader;
  void Element(std::string_view name) override {
    if (Kind == qxnEmptyTag && name == "Relationship") {
      id_.clear();
      target_.clear();
      AttrCount = 2;
    }
  }
  bool Attribute(std::string_view name, std::string_view value) override {
    if (name == "Id") id_ = Decode(value);
    else if (name == "Target") target_ = Decode(value);
    else return false;
    if (!id_.empty() && !target_.empty()) {
      // Targets in the file use forward slashes, but the archive is searched by names with
      // backslashes.
      std::replace(target_.begin(), target_.end(), '/', '\\');
      stream_.Relationships.push_back({id_, target_});
      // With the id emptied, the same element cannot add its pair a second time.
      id_.clear();
    }
    return true;
  }

 private:
  std::string id_, target_;
};

// Builds the sheet list in workbook order. Relationships must already be filled, because each
// sheet's target is looked up as soon as its attributes are complete.
class WorkbookReader : public TQXXLSXPartReader {
 public:
  using TQXXLSXPartReader::TQXXLSXPartReader;
  void Element(std::string_view name) override {
    if (Kind == qxnEmptyTag && name == "sheet") {
      sheet_ = TQXXLSXSheet{};
      rid_.clear();
      got_ = 0;
      AttrCount = 3;
    }
  }
  bool Attribute(std::string_view name, std::string_view value) override {
    if (name == "name") sheet_.Name = Decode(value);
    else if (name == "sheetId") sheet_.SheetId = static_cast<int>(TextToInt64(value.data(), value.size()));
    else if (name == "r:id") rid_ = Decode(value);
    else return false;
    // A sheet is added when the third wanted attribute arrives, in whatever order they came, and
    // only with a name, a relationship id and a positive sheet id. If no relationship matches, the
    // target stays empty, and Load fails when it comes to read that sheet.
    if (++got_ == 3 && !sheet_.Name.empty() && !rid_.empty() && sheet_.SheetId > 0) {
      for (const auto& r : stream_.Relationships)
        if (r.Id == rid_) {
          sheet_.Target = r.Target;
          break;
        }
      stream_.Sheets.push_back(sheet_);
    }
    return true;
  }

 private:
  TQXXLSXSheet sheet_;
  std::string rid_;
  int got_ = 0;
};

// Gathers the strings in file order, which is the order cells index them by. Text formatted in
// several runs has several t elements in one si, and their contents are joined into one string.
class SharedStringsReader : public TQXXLSXPartReader {
 public:
  using TQXXLSXPartReader::TQXXLSXPartReader;
  void Element(std::string_view name) override {
    if (name == "sst" && Kind == qxnStartTag) {
      AttrCount = 1;
    } else if (name == "si") {
      if (Kind == qxnStartTag) current_.clear();
      else if (Kind == qxnEndTag || Kind == qxnEmptyTag) stream_.SharedStrings.push_back(Decode(current_));
    } else if (name == "t") {
      inT_ = Kind == qxnStartTag;
    } else if (name == "rPh") {
      // Phonetic runs repeat the text's reading; they are not its content.
      inPhonetic_ = Kind == qxnStartTag;
    }
  }
  bool Attribute(std::string_view name, std::string_view value) override {
    if (name != "uniqueCount") return false;
    // A stated count of 5000000 reserves 65536 places; the list grows past that only as strings
    // really arrive.
    std::int64_t n = TextToInt64(value.data(), value.size());
    // The count only sizes the list; a hostile value must not allocate.
    if (n > 0) stream_.SharedStrings.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 16)));
    return true;
  }
  void OnText(const char* s, std::size_t n) override {
    // Pieces are kept raw and decoded together at the end of the si, so an escape split between
    // two calls is still recognised.
    if (inT_ && !inPhonetic_) current_.append(s, n);
  }

 private:
  std::string current_;
  bool inT_ = false, inPhonetic_ = false;
};

// Reads number formats and cell formats. Element sets mode_ to say which kind of element is open,
// and Attribute uses it to choose where a value goes.
class StylesReader : public TQXXLSXPartReader {
 public:
  using TQXXLSXPartReader::TQXXLSXPartReader;
  void Element(std::string_view name) override {
    // Reset at every element, so attributes of elements this reader does not use are ignored.
    mode_ = 0;
    if (Kind == qxnEmptyTag && name == "numFmt") {
      mode_ = 1;
      id_ = -1;
      code_.clear();
      got_ = 0;
      AttrCount = 2;
    } else if ((Kind == qxnEmptyTag || Kind == qxnStartTag) && name == "xf") {
      // The same element name is used under cellStyleXfs. Only entries under cellXfs are what a
      // cell's style number indexes, so taking the others would shift every index.
      const TQXXMLElement* parent = Parent();
      if (parent && parent->Kind == qxnStartTag && parent->NameView() == "cellXfs") {
        if (stream_.CellXFs.size() >= static_cast<std::size_t>(kXlsxMaxCellXFs))
          stream_.RaiseError("Load", "Index out of bounds");
        // The entry is added before its attributes are read, so a format without attributes still
        // takes its place in the list.
        stream_.CellXFs.push_back({});
        mode_ = 2;
        AttrCount = 2;
      }
    }
  }
  bool Attribute(std::string_view name, std::string_view value) override {
    if (mode_ == 1) {
      if (name == "numFmtId") id_ = static_cast<int>(TextToInt64(value.data(), value.size()));
      else if (name == "formatCode") code_ = Decode(value);
      else return false;
      // Acts once both attributes are in, whichever came first, and only for an id that fits 16
      // bits.
      if (++got_ == 2 && id_ >= 0 && id_ <= 0xFFFF) {
        stream_.NumberFormats.AddFormat(static_cast<std::uint16_t>(id_), code_);
        // Ids up to 163 are reserved for built-in formats; custom ones start at 164. Those also go
        // into DataFormats, with a kind worked out from the format code.
        if (id_ > 163)
          stream_.DataFormats.Insert(static_cast<std::uint16_t>(id_), KindOfReadFormat(stream_.DataFormats, code_),
                                     code_);
      }
      return true;
    }
    if (mode_ == 2) {
      // Clamped rather than refused: -1 becomes 0 and 70000 becomes 65535, so the cast cannot wrap
      // to some other format.
      if (name == "numFmtId")
        stream_.CellXFs.back().NumFmtId =
            static_cast<std::uint16_t>(std::clamp<std::int64_t>(TextToInt64(value.data(), value.size()), 0, 0xFFFF));
      else if (name == "applyNumberFormat") stream_.CellXFs.back().ApplyNumberFormat = TextToBoolean(value.data(), value.size());
      else return false;
      return true;
    }
    return false;
  }

 private:
  int mode_ = 0, id_ = -1, got_ = 0;
  std::string code_;
};

}  // namespace

// Turns one sheet part into Put calls. The start of a cell resets the per-cell state, its
// attributes and text fill that state, and its end tag stores the cell. An instance serves one
// sheet, because row_ has to start at -1.
class TQXXLSXSheetReader : public TQXXLSXPartReader {
 public:
  using TQXXLSXPartReader::TQXXLSXPartReader;

  void Element(std::string_view name) override {
    if (name == "dimension" && Kind == qxnEmptyTag) {
      mode_ = kDimension;
      AttrCount = 1;
    } else if (name == "row" && (Kind == qxnStartTag || Kind == qxnEmptyTag)) {
      mode_ = kRow;
      AttrCount = 1;
      // A row without a number follows the previous one, and the first becomes row 0 because row_
      // starts at -1. If the row has an r attribute, it replaces this guess.
      nextCol_ = 0;
      ++row_;
    } else if (name == "c" && (Kind == qxnStartTag || Kind == qxnEmptyTag)) {
      mode_ = kCell;
      inCell_ = Kind == qxnStartTag;
      hasRef_ = false;
      style_ = 0;
      stream_.CellType = qctNone;
      value_.clear();
      inlineText_.clear();
      hasValue_ = false;
      AttrCount = 3;
      // The attributes have not been read at this point, so the place and the style are still
      // unknown. The flag leaves the storing to HandleNode.
      if (Kind == qxnEmptyTag) pendingEmpty_ = true;
    } else if (name == "c" && Kind == qxnEndTag) {
      if (inCell_) StoreCell();
      inCell_ = false;
    } else if (name == "v") {
      // An empty v element does not set hasValue_, so its cell is stored as empty.
      inValue_ = Kind == qxnStartTag;
      if (Kind == qxnStartTag) hasValue_ = true;
    } else if (name == "t") {
      inText_ = Kind == qxnStartTag;
    }
  }

  bool Attribute(std::string_view name, std::string_view value) override {
    switch (mode_) {
      case kDimension:
        if (name != "ref") return false;
        Dimension(value);
        return true;
      case kRow:
        if (name != "r") return false;
        {
          std::int64_t r = TextToInt64(value.data(), value.size());
          if (r < 1 || r > kXlsxMaxRows) stream_.RaiseError("Load", "Index out of bounds");
          row_ = static_cast<int>(r - 1);
        }
        return true;
      case kCell:
        if (name == "r") {
          // The reference sets the row as well as the column, so it overrides the number of the
          // enclosing row.
          if (!ParseXlsxCellRef(value.data(), value.size(), row_, col_)) stream_.RaiseError("Load", "Index out of bounds");
          hasRef_ = true;
        } else if (name == "s") {
          std::int64_t s = TextToInt64(value.data(), value.size());
          // Only the overall limit is checked here. A number beyond the formats actually loaded is
          // accepted, and StyleKind treats it as no style.
          if (s < 0 || s > kXlsxMaxCellXFs) stream_.RaiseError("Load", "Index out of bounds");
          style_ = static_cast<int>(s);
        } else if (name == "t") {
          static const char* const types[] = {"b", "d", "e", "inlineStr", "n", "s", "str"};
          // The position in the list plus one becomes the cell type that StoreCell compares with
          // the qct constants, so the list must keep their order. An unknown type leaves qctNone.
          stream_.CellType = qctNone;
          for (int i = 0; i < 7; ++i)
            if (value == types[i]) stream_.CellType = static_cast<std::uint8_t>(i + 1);
        } else {
          return false;
        }
        return true;
      default:
        return false;
    }
  }

  void OnText(const char* s, std::size_t n) override {
    // Text inside v goes to the value; text inside t counts only within a cell and is used for
    // inline strings.
    if (inValue_) value_.append(s, n);
    else if (inText_ && inCell_) inlineText_.append(s, n);
  }

  // An empty c element is complete once its attributes are read.
  void HandleNode(const char* start, std::size_t length, bool& stop) override {
    // Cleared before the base class handles the node, so the test afterwards sees only what this
    // node set.
    pendingEmpty_ = false;
    TQXXLSXPartReader::HandleNode(start, length, stop);
    if (pendingEmpty_) {
      pendingEmpty_ = false;
      Locate();
      stream_.PutEmpty(row_, col_, StyleKind());
    }
  }

 private:
  enum { kNone, kDimension, kRow, kCell };

  void Dimension(std::string_view ref) {
    std::size_t colon = ref.find(':');
    if (colon == std::string_view::npos) return;  // a single reference sets nothing
    int r = 0, c = 0;
    // Only the corner after the colon is used. A1:C10 gives row 9 and column 2, so the sheet is
    // announced as 10 rows by 3 columns.
    std::string_view last = ref.substr(colon + 1);
    if (!ParseXlsxCellRef(last.data(), last.size(), r, c)) stream_.RaiseError("Load", "Index out of bounds");
    stream_.SetSheetDimensions(r + 1, c + 1);
  }

  // A cell without a reference follows the previous one in its row.
  void Locate() {
    if (!hasRef_) {
      if (row_ < 0) row_ = 0;
      col_ = nextCol_;
      if (col_ >= kXlsxMaxCols) stream_.RaiseError("Load", "Index out of bounds");
    }
    // After a cell C4, a cell without a reference lands in column D. An empty cell advances the
    // column as well, since it also passes through here.
    nextCol_ = col_ + 1;
  }

  TQXXLSDataKind StyleKind() const {
    // The style number leads to a cell format, its number format id and from there to a kind. A
    // style not in the list gives no kind instead of an error.
    if (style_ < 0 || static_cast<std::size_t>(style_) >= stream_.CellXFs.size()) return qxdkNone;
    return stream_.KindOfFormatIndex(stream_.CellXFs[style_].NumFmtId);
  }

  void StoreCell() {
    // Runs before any branch, because even a cell without a value has to move the column on.
    Locate();
    const TQXXLSDataKind kind = StyleKind();
    const int r = row_, c = col_;
    if (stream_.CellType == qctInline) {
      stream_.PutText(r, c, qxdkText, Decode(inlineText_));
    } else if (!hasValue_) {
      stream_.PutEmpty(r, c, kind);
    } else {
      switch (stream_.CellType) {
        case qctBoolean:
          stream_.PutBoolean(r, c, qxdkBoolean, TextToBoolean(value_.data(), value_.size()));
          break;
        case qctDate:
          stream_.PutFloat(r, c, qxdkDateTime, TextToDateTime(value_.data(), value_.size()));
          break;
        case qctError:
          stream_.PutText(r, c, qxdkText, kXLSErrorText);
          break;
        case qctNumber:
          // A cell marked as a number keeps the kind of its style where that is numeric enough to
          // carry it; a kind below qxdkFloat, or text, becomes a plain float.
          stream_.PutFloat(r, c, kind >= qxdkFloat && kind != qxdkText ? kind : static_cast<std::uint8_t>(qxdkFloat),
                           TextToFloat(value_.data(), value_.size()));
          break;
        case qctShared: {
          std::int64_t i = TextToInt64(value_.data(), value_.size());
          if (i < 0) stream_.RaiseError("Load", "Index out of bounds");
          // The list is complete before any sheet is read, so an index past its end is an error in
          // the file and stops the load.
          if (static_cast<std::size_t>(i) >= stream_.SharedStrings.size())
            stream_.RaiseError("Load", "Index out of bounds");
          stream_.PutText(r, c, qxdkText, stream_.SharedStrings[static_cast<std::size_t>(i)]);
          break;
        }
        case qctFormula:  // the text a formula's writer cached
          stream_.PutText(r, c, qxdkText, Decode(value_));
          break;
        default:
          // Without a stated type the style decides. The value is guessed from its text only when
          // the style gives no kind.
          if (kind != qxdkNone) stream_.PutFloat(r, c, kind, TextToFloat(value_.data(), value_.size()));
          else StoreGuessed(r, c, Decode(value_));
      }
    }
    stream_.CellType = qctNone;
    style_ = 0;
  }

  // A value without type and style: integers stay integers, other numbers
  // are floats, anything else is text.
  void StoreGuessed(int r, int c, const std::string& text) {
    // Blanks around the value are ignored for the tests only: a value that ends up as text is
    // stored with them.
    std::string_view t(text);
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    if (t.empty()) {
      stream_.PutEmpty(r, c, qxdkEmpty);
      return;
    }
    // Whole numbers keep all their digits: unsigned ones travel as the bits
    // of an Int64 with the unsigned kind.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const char* last = t.data() + t.size();
    if (t[0] == '-') {
      std::int64_t v = 0;
      auto res = std::from_chars(first, last, v);
      // The whole text has to be consumed. For -1.5 the integer parse stops at the point, and the
      // value goes on to the float test below.
      if (res.ec == std::errc() && res.ptr == last) {
        stream_.PutInteger(r, c, qxdkInteger, v);
        return;
      }
    } else {
      std::uint64_t v = 0;
      auto res = std::from_chars(first, last, v);
      // 12 is stored as unsigned 12. 18446744073709551616 is one more than 64 bits hold, so the
      // parse reports an error and the value becomes a float.
      if (res.ec == std::errc() && res.ptr == last) {
        stream_.PutInteger(r, c, qxdkUnsigned, static_cast<std::int64_t>(v));
        return;
      }
    }
    std::string z(t);
    double d = 0;
    auto res = std::from_chars(z.data() + (z[0] == '+' ? 1 : 0), z.data() + z.size(), d);
    // A number too large for a double also reports an error, so 1e999 is kept as text.
    if (res.ec == std::errc() && res.ptr == z.data() + z.size()) stream_.PutFloat(r, c, qxdkFloat, d);
    else stream_.PutText(r, c, qxdkText, text);
  }

  int mode_ = kNone;
  int row_ = -1, col_ = 0, nextCol_ = 0, style_ = 0;
  bool hasRef_ = false, inCell_ = false, inValue_ = false, inText_ = false, hasValue_ = false;
  bool pendingEmpty_ = false;
  std::string value_, inlineText_;
};

bool TQXXLSXStream::LoadPart(const std::string& partName, TQXXMLStream& part) {
  // A part beyond the caps is refused by its declared size, before a byte
  // of it is inflated; one that inflates beyond its declared size stops
  // there (the archive's reading).
  const int index = Archive.Files.IndexOf(partName);
  // A missing part is reported by false, as is an archive not open for reading, while a part that
  // is too large raises an error.
  if (index < 0 || Archive.Mode() != TQXZIPArchive::qzmReading) return false;
  if (!Archive.WithinCaps(*Archive.Files.Items(index))) RaiseErrorFmt("Load", kMsgPartTooLarge, {partName});
  // The part is scanned as it inflates: it is never held whole, and a part
  // the reader refuses (an error raised from its content) is inflated no
  // further than the piece that showed it. A part whose checksum fails
  // after its last piece fails the load as before.
  part.BeginPieces();
  const bool ok = Archive.ExtractEntryTo("Read", Archive.Files.Items(index),
                                         [&part](const char* data, std::size_t size) {
                                           return part.ParsePiece(data, size);
                                         });
  // The scan is finished only when every piece was delivered and accepted.
  if (ok) part.EndPieces();
  return ok;
}

bool TQXXLSXStream::LoadOptionalPart(const std::string& partName, TQXXMLStream& part) {
  // A part that is absent counts as success, but one that is present and cannot be read still
  // fails the load.
  return Archive.Files.IndexOf(partName) < 0 || LoadPart(partName, part);
}

bool TQXXLSXStream::Load() {
  Clear();
  bool ok = false;
  try {
    ok = Archive.ReadDirectory();
    if (ok) {
      // The parts are read in order of need: the workbook looks up targets in the relationships,
      // and the sheets need the shared strings and cell formats already in place.
      RelsReader rels(*this);
      WorkbookReader workbook(*this);
      SharedStringsReader strings(*this);
      StylesReader styles(*this);
      // A workbook without texts, or whose texts are all inline, may have no
      // shared strings; one without formats may have no styles.
      ok = LoadPart(kPartWorkbookRels, rels) && LoadPart(kPartWorkbook, workbook) &&
           LoadOptionalPart(kPartSharedStrings, strings) && LoadOptionalPart(kPartStyles, styles);
    }
    // Sheets are numbered by their place in the workbook: the sheet ids of
    // a file are only names and may be far apart.
    for (std::size_t i = 0; ok && i < Sheets.size(); ++i) {
      const int index = static_cast<int>(i);
      // A sheet the reader does not keep is not even inflated.
      if (!ReadsSheet(index)) continue;
      BeginSheet(index, Sheets[i].Name);
      // Relationship targets are relative to the xl folder, so worksheets\sheet1.xml becomes
      // xl\worksheets\sheet1.xml.
      std::string target = Sheets[i].Target;
      // Empty when the sheet's relationship id was not found. Load then gives up with false;
      // sheets already delivered are not taken back.
      if (target.empty()) {
        ok = false;
        break;
      }
      // An absolute target names the part from the package root.
      std::string part = target[0] == '\\' ? target.substr(1) : "xl\\" + target;
      TQXXLSXSheetReader sheet(*this);
      ok = LoadPart(part, sheet);
    }
  } catch (...) {
    // The archive is closed and the lists are emptied on the error path as on the normal one, so
    // the stream can be used for another run.
    Clear();
    Archive.Close();
    throw;
  }
  Clear();
  Archive.Close();
  return ok;
}

}  // namespace qx
