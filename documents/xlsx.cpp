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
const char* const kPartWorkbookRels = "xl\\_rels\\workbook.xml.rels";
const char* const kPartContentTypes = "[Content_Types].xml";
const char* const kPartWorkbook = "xl\\workbook.xml";
const char* const kPartStyles = "xl\\styles.xml";
const char* const kPartSharedStrings = "xl\\sharedStrings.xml";

std::string SheetPartName(int number) { return "xl\\worksheets\\sheet" + std::to_string(number) + ".xml"; }
std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

enum PartId { kDocumentRels, kWorkbookRels, kContentTypes, kWorkbook, kStyles, kSharedStrings, kSheet };

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }


}  // namespace

// ---------------------------------------------------------------- helpers

std::string XlsxColumnName(int col) {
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
  return XlsxColumnName(col) + std::to_string(static_cast<long long>(row) + 1);
}

bool ParseXlsxCellRef(const char* data, std::size_t length, int& row, int& col) {
  std::size_t i = 0;
  long long c = 0;
  while (i < length && ((data[i] >= 'A' && data[i] <= 'Z') || (data[i] >= 'a' && data[i] <= 'z'))) {
    c = c * 26 + ((data[i] & ~0x20) - 'A' + 1);
    if (c > kXlsxMaxCols) return false;
    ++i;
  }
  while (i < length && data[i] == '$') ++i;
  if (c == 0 || i >= length) return false;
  long long r = 0;
  for (; i < length; ++i) {
    if (data[i] < '0' || data[i] > '9') return false;
    r = r * 10 + (data[i] - '0');
    if (r > kXlsxMaxRows) return false;
  }
  if (r == 0) return false;
  row = static_cast<int>(r - 1);
  col = static_cast<int>(c - 1);
  return true;
}

std::string EncodeXlsxControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A literal "_xHHHH_" would read back as an escape: its underscore is
    // escaped itself.
    if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
        IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
      out += "_x005F_";
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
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
      if (v < 0x80) out.push_back(static_cast<char>(v));
      else out += platform::WideToAnsi(std::u16string(1, static_cast<char16_t>(v)));
      i += 6;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------- stream

TQXXLSXStream::TQXXLSXStream() {
  BuiltInFormats.AddBuiltIn(qxdkNone, 0);
  BuiltInFormats.AddBuiltIn(qxdkDate, 14);
  BuiltInFormats.AddBuiltIn(qxdkTime, 21);
}

TQXXLSXStream::~TQXXLSXStream() = default;

void TQXXLSXStream::Clear() {
  Sheets.clear();
  Relationships.clear();
  CellXFs.clear();
  NumberFormats.Clear();
  CellType = qctNone;
  SharedStrings.clear();
  TotalCount = 0;
}

TQXXLSDataKind TQXXLSXStream::KindOfFormatIndex(int index) const {
  if (index < 0 || index > 0xFFFF) return qxdkNone;
  return KindOfFormat(DataFormats, BuiltInFormats, NumberFormats, static_cast<std::uint16_t>(index));
}

int TQXXLSXStream::SharedStringIndex(const std::string& text) const {
  auto it = std::lower_bound(SharedStrings.begin(), SharedStrings.end(), text);
  if (it == SharedStrings.end() || *it != text) return -1;
  return static_cast<int>(it - SharedStrings.begin());
}

bool TQXXLSXStream::SavePart(const std::string& partName, const std::string& content) {
  if (content.size() > 0xFFFFFFFFull) return false;
  return Archive.AddFile(partName, content.data(), 0, static_cast<std::uint32_t>(content.size()));
}

namespace {

// Writes one part through the XML writer, escaping and encoding every
// attribute value.
class PartWriter : public TQXXMLStream {
 public:
  PartWriter() {
    SetEncoding(qxeUtf8);
    WriteRaw(kDeclaration);
  }
  void Open(std::string_view name, std::initializer_list<std::pair<const char*, std::string>> attrs,
            std::uint8_t kind = qxnStartTag) {
    names_.emplace_back(name);
    const std::string& n = names_.back();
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

}  // namespace

std::string TQXXLSXStream::WritePart(int which, int sheetNumber) {
  PartWriter w;
  const int count = std::max(1, GetSheetCount());
  switch (which) {
    case kDocumentRels:
      w.Open("Relationships", {{"xmlns", kNsPackageRels}});
      w.Empty("Relationship", {{"Id", "rId1"}, {"Type", kRelOfficeDocument}, {"Target", Slashes(kPartWorkbook)}});
      w.Close("Relationships");
      break;
    case kWorkbookRels:
      w.Open("Relationships", {{"xmlns", kNsPackageRels}});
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
      break;
    case kContentTypes:
      w.Open("Types", {{"xmlns", kNsContentTypes}});
      w.Empty("Default", {{"Extension", "rels"}, {"ContentType", kTypeRels}});
      w.Empty("Default", {{"Extension", "xml"}, {"ContentType", kTypeXml}});
      w.Empty("Override", {{"PartName", "/" + Slashes(kPartStyles)}, {"ContentType", kTypeStyles}});
      w.Empty("Override", {{"PartName", "/" + Slashes(kPartSharedStrings)}, {"ContentType", kTypeSharedStrings}});
      w.Empty("Override", {{"PartName", "/" + Slashes(kPartWorkbook)}, {"ContentType", kTypeWorkbook}});
      for (int n = 1; n <= count; ++n)
        w.Empty("Override", {{"PartName", "/" + Slashes(SheetPartName(n))}, {"ContentType", kTypeWorksheet}});
      w.Close("Types");
      break;
    case kWorkbook:
      w.Open("workbook", {{"xmlns", kNsMain}, {"xmlns:r", kNsRels}});
      w.Open("sheets", {});
      for (int n = 1; n <= count; ++n) {
        std::string name;
        GetSheetName(n - 1, name);
        // Spreadsheet programs refuse a workbook whose sheet names are empty,
        // too long or hold [ ] : * ? / \.
        name = TQXXLSFileStream::SanitizeSheetName(name);
        if (name.empty()) name = "Sheet" + std::to_string(n);
        w.Empty("sheet", {{"name", name}, {"sheetId", std::to_string(n)}, {"r:id", "rId" + std::to_string(n)}});
      }
      w.Close("sheets");
      w.Close("workbook");
      break;
    case kStyles: {
      w.Open("styleSheet", {{"xmlns", kNsMain}, {"xmlns:mc", kNsMc}, {"mc:Ignorable", "x14ac"}, {"xmlns:x14ac", kNsX14ac}});
      if (DataFormats.Count() > 0) {
        w.Open("numFmts", {{"count", std::to_string(DataFormats.Count())}});
        for (int i = 0; i < DataFormats.Count(); ++i)
          w.Empty("numFmt", {{"numFmtId", std::to_string(DataFormats.Item(i).FormatIndex)},
                             {"formatCode", DataFormats.Item(i).Format}});
        w.Close("numFmts");
      }
      w.WriteRaw(
          "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
          "<charset val=\"204\"/></font></fonts>");
      w.WriteRaw("<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>");
      w.WriteRaw("<borders count=\"1\"><border><left/><right/><top/><bottom/></border></borders>");
      w.Open("cellXfs", {{"count", std::to_string(BuiltInFormats.Count() + DataFormats.Count())}});
      auto xf = [&](const TQXXLSDataFormat& f) {
        bool apply = f.Kind >= qxdkFloat && f.Kind <= qxdkCurrency;
        if (apply)
          w.Empty("xf", {{"numFmtId", std::to_string(f.FormatIndex)}, {"fontId", "0"}, {"fillId", "0"},
                         {"borderId", "0"}, {"xfId", "0"}, {"applyNumberFormat", "1"}});
        else
          w.Empty("xf", {{"numFmtId", std::to_string(f.FormatIndex)}, {"fontId", "0"}, {"fillId", "0"},
                         {"borderId", "0"}, {"xfId", "0"}});
      };
      for (int i = 0; i < BuiltInFormats.Count(); ++i) xf(BuiltInFormats.Item(i));
      for (int i = 0; i < DataFormats.Count(); ++i) xf(DataFormats.Item(i));
      w.Close("cellXfs");
      w.Close("styleSheet");
      break;
    }
    case kSharedStrings:
      w.Open("sst", {{"xmlns", kNsMain},
                     {"count", std::to_string(TotalCount)},
                     {"uniqueCount", std::to_string(SharedStrings.size())}});
      for (const auto& s : SharedStrings) {
        w.Open("si", {});
        // Leading or trailing blanks are kept only where the text says so.
        bool edges = !s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                                    std::isspace(static_cast<unsigned char>(s.back())));
        if (edges) w.Open("t", {{"xml:space", "preserve"}});
        else w.Open("t", {});
        w.WriteText(w.EscapeAndEncode(EncodeXlsxControls(s)));
        w.Close("t");
        w.Close("si");
      }
      w.Close("sst");
      break;
    case kSheet: {
      const int index = sheetNumber - 1;
      int rows = 0, cols = 0;
      GetSheetSize(index, rows, cols);
      w.Open("worksheet", {{"xmlns", kNsMain},
                           {"xmlns:r", kNsRels},
                           {"xmlns:mc", kNsMc},
                           {"mc:Ignorable", "x14ac"},
                           {"xmlns:x14ac", kNsX14ac}});
      if (rows == 0 && cols == 0) {
        w.Empty("dimension", {{"ref", "A1"}});
        w.WriteRaw("<sheetData/>");
      } else {
        w.Empty("dimension", {{"ref", XlsxCellRef(rows - 1, cols - 1)}});
        w.Open("sheetData", {});
        // Style positions of the user formats that date-times and currencies use.
        auto userStyle = [&](TQXXLSDataKind kind) -> int {
          int i = DataFormats.IndexOfKind(kind);
          return i < 0 ? 0 : BuiltInFormats.Count() + i;
        };
        const int styleDateTime = userStyle(qxdkDateTime), styleCurrency = userStyle(qxdkCurrency);
        for (int r = 0; r < rows; ++r) {
          bool empty = true;
          IsRowEmpty(index, r, empty);
          if (empty) continue;
          w.Open("row", {{"r", std::to_string(static_cast<long long>(r) + 1)}});
          for (int c = 0; c < cols; ++c) {
            std::uint8_t kind = qxdkNone;
            GetCellKind(index, r, c, kind);
            if (kind < qxdkFloat) continue;
            std::string ref = XlsxCellRef(r, c), value;
            double f = 0;
            switch (kind) {
              case qxdkFloat:
              case qxdkDateTime:
              case qxdkDate:
              case qxdkTime:
              case qxdkCurrency:
                GetCellFloat(index, r, c, f);
                value = FloatToXmlText(f);
                break;
              case qxdkInteger:
              case qxdkUnsigned: {
                std::int64_t v = 0;
                GetCellInteger(index, r, c, v);
                value = kind == qxdkUnsigned ? std::to_string(static_cast<std::uint64_t>(v)) : std::to_string(v);
                break;
              }
              case qxdkBoolean: {
                bool b = false;
                GetCellBoolean(index, r, c, b);
                value = b ? "1" : "0";
                break;
              }
              case qxdkText: {
                std::string text;
                GetCellText(index, r, c, text);
                if (text.size() > kXlsxMaxText) text.resize(kXlsxMaxText);
                int at = SharedStringIndex(text);
                if (at < 0) continue;  // an empty text has no string to point at
                value = std::to_string(at);
                break;
              }
              default:
                continue;
            }
            switch (kind) {
              case qxdkDateTime:
                w.Open("c", {{"r", ref}, {"s", std::to_string(styleDateTime)}});
                break;
              case qxdkDate:
                w.Open("c", {{"r", ref}, {"s", "1"}});
                break;
              case qxdkTime:
                w.Open("c", {{"r", ref}, {"s", "2"}});
                break;
              case qxdkCurrency:
                w.Open("c", {{"r", ref}, {"s", std::to_string(styleCurrency)}});
                break;
              case qxdkBoolean:
                w.Open("c", {{"r", ref}, {"t", "b"}});
                break;
              case qxdkText:
                w.Open("c", {{"r", ref}, {"t", "s"}});
                break;
              default:
                w.Open("c", {{"r", ref}});
            }
            w.Open("v", {});
            w.WriteText(value);
            w.Close("v");
            w.Close("c");
          }
          w.Close("row");
        }
        w.Close("sheetData");
      }
      w.Close("worksheet");
      break;
    }
    default:
      break;
  }
  return std::move(w.Output);
}

bool TQXXLSXStream::Save() {
  Clear();
  if (!Archive.CreateArchive(true)) return false;
  bool ok = true;
  const int count = std::max(1, GetSheetCount());
  for (int part : {kDocumentRels, kWorkbookRels, kContentTypes, kWorkbook, kStyles}) {
    static const char* const names[] = {kPartDocumentRels, kPartWorkbookRels, kPartContentTypes, kPartWorkbook,
                                        kPartStyles};
    if (!(ok = SavePart(names[part], WritePart(part, 0)))) break;
  }
  try {
    if (ok) {
      // Every text of every sheet goes into the shared strings, sorted and
      // without duplicates; TotalCount counts the cells that refer to them.
      for (int s = 0; s < count; ++s) {
        int rows = 0, cols = 0;
        GetSheetSize(s, rows, cols);
        if (rows > kXlsxMaxRows || cols > kXlsxMaxCols || rows < 0 || cols < 0)
          RaiseQXError("Save", this, "", "", "Index out of bounds");
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < cols; ++c) {
            bool isText = false;
            std::string text;
            GetSharedText(s, r, c, isText, text);
            if (!isText || text.empty()) continue;
            if (text.size() > kXlsxMaxText) text.resize(kXlsxMaxText);
            SharedStrings.push_back(std::move(text));
          }
      }
      TotalCount = static_cast<int>(SharedStrings.size());
      std::sort(SharedStrings.begin(), SharedStrings.end());
      SharedStrings.erase(std::unique(SharedStrings.begin(), SharedStrings.end()), SharedStrings.end());
      ok = SavePart(kPartSharedStrings, WritePart(kSharedStrings, 0));
      for (int n = 1; ok && n <= count; ++n) ok = SavePart(SheetPartName(n), WritePart(kSheet, n));
    }
  } catch (...) {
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
    if (Attribute(std::string_view(name, n), std::string_view(v, vn))) ++AttrIndex;
  }
  virtual void Element(std::string_view) {}
  // Answers whether the attribute was one the reader wanted.
  virtual bool Attribute(std::string_view, std::string_view) { return false; }
  std::string Decode(std::string_view raw) const { return DecodeXlsxControls(DecodeText(raw)); }

  int State = 0;

 protected:
  TQXXLSXStream& stream_;
};

namespace {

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
      std::replace(target_.begin(), target_.end(), '/', '\\');
      stream_.Relationships.push_back({id_, target_});
      id_.clear();
    }
    return true;
  }

 private:
  std::string id_, target_;
};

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
    std::int64_t n = TextToInt64(value.data(), value.size());
    // The count only sizes the list; a hostile value must not allocate.
    if (n > 0) stream_.SharedStrings.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 16)));
    return true;
  }
  void OnText(const char* s, std::size_t n) override {
    if (inT_ && !inPhonetic_) current_.append(s, n);
  }

 private:
  std::string current_;
  bool inT_ = false, inPhonetic_ = false;
};

class StylesReader : public TQXXLSXPartReader {
 public:
  using TQXXLSXPartReader::TQXXLSXPartReader;
  void Element(std::string_view name) override {
    mode_ = 0;
    if (Kind == qxnEmptyTag && name == "numFmt") {
      mode_ = 1;
      id_ = -1;
      code_.clear();
      got_ = 0;
      AttrCount = 2;
    } else if ((Kind == qxnEmptyTag || Kind == qxnStartTag) && name == "xf") {
      const TQXXMLElement* parent = Parent();
      if (parent && parent->Kind == qxnStartTag && parent->NameView() == "cellXfs") {
        if (stream_.CellXFs.size() >= static_cast<std::size_t>(kXlsxMaxCellXFs))
          stream_.RaiseError("Load", "Index out of bounds");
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
      if (++got_ == 2 && id_ >= 0 && id_ <= 0xFFFF) {
        stream_.NumberFormats.AddFormat(static_cast<std::uint16_t>(id_), code_);
        if (id_ > 163 && stream_.DataFormats.IndexOfFormatIndex(static_cast<std::uint16_t>(id_)) < 0)
          stream_.DataFormats.Insert(static_cast<std::uint16_t>(id_), ClassifyFormat(code_), code_);
      }
      return true;
    }
    if (mode_ == 2) {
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
      if (Kind == qxnEmptyTag) pendingEmpty_ = true;
    } else if (name == "c" && Kind == qxnEndTag) {
      if (inCell_) StoreCell();
      inCell_ = false;
    } else if (name == "v") {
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
          if (!ParseXlsxCellRef(value.data(), value.size(), row_, col_)) stream_.RaiseError("Load", "Index out of bounds");
          hasRef_ = true;
        } else if (name == "s") {
          std::int64_t s = TextToInt64(value.data(), value.size());
          if (s < 0 || s > kXlsxMaxCellXFs) stream_.RaiseError("Load", "Index out of bounds");
          style_ = static_cast<int>(s);
        } else if (name == "t") {
          static const char* const types[] = {"b", "d", "e", "inlineStr", "n", "s", "str"};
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
    if (inValue_) value_.append(s, n);
    else if (inText_ && inCell_) inlineText_.append(s, n);
  }

  // An empty c element is complete once its attributes are read.
  void HandleNode(const char* start, std::size_t length, bool& stop) override {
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
    nextCol_ = col_ + 1;
  }

  TQXXLSDataKind StyleKind() const {
    if (style_ < 0 || static_cast<std::size_t>(style_) >= stream_.CellXFs.size()) return qxdkNone;
    return stream_.KindOfFormatIndex(stream_.CellXFs[style_].NumFmtId);
  }

  void StoreCell() {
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
          stream_.PutText(r, c, qxdkText, "#ERROR!");
          break;
        case qctNumber:
          stream_.PutFloat(r, c, kind >= qxdkFloat && kind != qxdkText ? kind : static_cast<std::uint8_t>(qxdkFloat),
                           TextToFloat(value_.data(), value_.size()));
          break;
        case qctShared: {
          std::int64_t i = TextToInt64(value_.data(), value_.size());
          if (i < 0) stream_.RaiseError("Load", "Index out of bounds");
          if (static_cast<std::size_t>(i) >= stream_.SharedStrings.size())
            stream_.RaiseError("Load", "Index out of bounds");
          stream_.PutText(r, c, qxdkText, stream_.SharedStrings[static_cast<std::size_t>(i)]);
          break;
        }
        case qctFormula:
          stream_.PutText(r, c, qxdkText, "#VALUE!");
          break;
        default:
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
      if (res.ec == std::errc() && res.ptr == last) {
        stream_.PutInteger(r, c, qxdkInteger, v);
        return;
      }
    } else {
      std::uint64_t v = 0;
      auto res = std::from_chars(first, last, v);
      if (res.ec == std::errc() && res.ptr == last) {
        stream_.PutInteger(r, c, qxdkUnsigned, static_cast<std::int64_t>(v));
        return;
      }
    }
    std::string z(t);
    double d = 0;
    auto res = std::from_chars(z.data() + (z[0] == '+' ? 1 : 0), z.data() + z.size(), d);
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
  std::string data;
  if (!Archive.ReadFile(partName, data, 1)) return false;
  part.Parse(data.data(), data.size() - 1);
  return true;
}

bool TQXXLSXStream::Load() {
  Clear();
  bool ok = false;
  try {
    ok = Archive.ReadDirectory();
    if (ok) {
      RelsReader rels(*this);
      WorkbookReader workbook(*this);
      SharedStringsReader strings(*this);
      StylesReader styles(*this);
      ok = LoadPart(kPartWorkbookRels, rels) && LoadPart(kPartWorkbook, workbook) &&
           LoadPart(kPartSharedStrings, strings) && LoadPart(kPartStyles, styles);
    }
    // Sheets are numbered by their place in the workbook: the sheet ids of
    // a file are only names and may be far apart.
    for (std::size_t i = 0; ok && i < Sheets.size(); ++i) {
      BeginSheet(static_cast<int>(i), Sheets[i].Name);
      std::string target = Sheets[i].Target;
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
    Clear();
    Archive.Close();
    throw;
  }
  Clear();
  Archive.Close();
  return ok;
}

}  // namespace qx
