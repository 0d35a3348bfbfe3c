#include "documents/xls_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "documents/document_messages.h"
#include "documents/xls_file_stream.h"
#include "foundation/object.h"
#include "platform/codepage.h"

namespace qx {

namespace {

std::string Bytes(std::initializer_list<std::uint8_t> b) { return std::string(b.begin(), b.end()); }

std::string Word(std::uint16_t v) {
  std::string s;
  AppendLE16(s, v);
  return s;
}

// ------------------------------------------------ families without parsing

class TQXXLSFileRecordIgnored : public TQXXLSFileRecord {
 public:
  bool Parse(TQXXLSFileStream&, TQXByteReader&) const override { return true; }
  void WriteDefault(const TQXXLSFileStream&, std::string&) const override {}
};

class TQXXLSFileRecordEmpty : public TQXXLSFileRecordIgnored {};

// Records read as ignored whose default body is a constant.
class TQXXLSFileRecordConstant : public TQXXLSFileRecordIgnored {
 public:
  explicit TQXXLSFileRecordConstant(std::string body) : body_(std::move(body)) {}
  void WriteDefault(const TQXXLSFileStream&, std::string& body) const override { body += body_; }

 private:
  std::string body_;
};

// ------------------------------------------------ globals

class TQXXLSFileRecordBOF : public TQXXLSFileRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override;
  void WriteDefault(const TQXXLSFileStream&, std::string& body) const override {
    body += BuildBOFBody(kBOFWorkbookGlobals);
  }
};

class TQXXLSFileRecordCODEPAGE : public TQXXLSFileRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    // Some writers leave the interface header empty: nothing to check then.
    if (body.Size() == 0) return true;
    stream.CodePage = body.U16(nullptr);
    return stream.CodePage == 1200;
  }
  void WriteDefault(const TQXXLSFileStream& stream, std::string& body) const override { body += Word(stream.CodePage); }
};

class TQXXLSFileRecordCOUNTRY : public TQXXLSFileRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    stream.Country = body.U16(nullptr);
    return true;
  }
  void WriteDefault(const TQXXLSFileStream& stream, std::string& body) const override {
    body += Word(stream.Country) + Word(stream.Country);
  }
};

class TQXXLSFileRecordTABID : public TQXXLSFileRecordIgnored {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    stream.TabIDs().clear();
    while (body.Remaining() >= 2) stream.TabIDs().push_back(body.U16(nullptr));
    return !stream.TabIDs().empty();
  }
};

class TQXXLSFileRecordFONT : public TQXXLSFileRecordIgnored {
 public:
  std::size_t FixedPartSize() const override { return 14; }
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t height = body.U16(nullptr);
    const std::uint16_t options = body.U16(nullptr);
    const std::uint16_t color = body.U16(nullptr);
    const std::uint16_t weight = body.U16(nullptr);
    body.Skip(2, nullptr);  // escapement
    const std::uint8_t underline = body.U8(nullptr);
    body.Skip(1, nullptr);  // family
    const std::uint8_t charset = body.U8(nullptr);
    body.Skip(1, nullptr);
    const std::string name = TQXXLUnicodeString::ReadShort(body);
    TQXFont& font = stream.Fonts().Add();
    font.SetCharset(charset);
    const TQXColor c = PaletteColor(color);
    font.SetColor(c == clWhite ? clWindowText : c);
    font.SetName(name);
    font.SetSize(height / 20);
    font.SetStyle(static_cast<std::uint8_t>((weight == 700 ? fsBold : 0) | ((options & 2) ? fsItalic : 0) |
                                            ((options & 8) ? fsStrikeOut : 0) | (underline == 1 ? fsUnderline : 0)));
    return true;
  }
};

class TQXXLSFileRecordFORMAT : public TQXXLSFileRecordIgnored {
 public:
  std::size_t FixedPartSize() const override { return 2; }
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t index = body.U16(nullptr);
    const std::string text = TQXXLUnicodeString::ReadLong(body);
    TQXXLSNumberFormat& format = stream.NumberFormats().Add();
    format.Index = index;
    format.Format = text;
    if (index >= kXLSFirstCustomFormat)
      stream.CustomDataFormats.Insert(index, KindOfReadFormat(stream.CustomDataFormats, text), text);
    return true;
  }
};

class TQXXLSFileRecordXF : public TQXXLSFileRecordIgnored {
 public:
  std::size_t FixedPartSize() const override { return 6; }
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const auto bytes = body.Bytes(kXFBodySize, nullptr);
    TQXXFBody raw;
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    stream.ExtendedFormats().Add().DecodeFrom(raw);
    return true;
  }
};

class TQXXLSFileRecordSTYLE : public TQXXLSFileRecordIgnored {
 public:
  std::size_t FixedPartSize() const override { return 2; }
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t word = body.U16(nullptr);
    TQXStyleInformation s;
    s.StyleIndex = word & 0x0FFF;
    s.BuiltIn = word & 0x8000;
    if (s.BuiltIn) {
      s.StyleNumbers = body.U8(nullptr);
      s.OutlineLevel = body.U8(nullptr);
    } else {
      s.UserStyle = TQXXLUnicodeString::ReadLong(body);
    }
    stream.StyleInformation().Add() = s;
    return true;
  }
};

class TQXXLSFileRecordBOUNDSHEET : public TQXXLSFileRecordIgnored {
 public:
  std::size_t FixedPartSize() const override { return 6; }
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint32_t pos = body.U32(nullptr);
    const std::uint8_t hidden = body.U8(nullptr);
    const std::uint8_t type = body.U8(nullptr);
    const std::string name = TQXXLUnicodeString::ReadShort(body);
    TQXSheetInformation& s = stream.SheetInformation().Add();
    s.BOFStreamPosition = pos;
    s.HiddenState = hidden & 3;
    s.SheetType = type;
    s.SheetName = name;
    if (s.Index < stream.TabIDs().size()) s.TabID = stream.TabIDs()[s.Index];
    s.RecordPosition = stream.CurrentRecordPosition();
    return true;
  }
};

class TQXXLSFileRecordWSBOOL : public TQXXLSFileRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    // A dialog sheet shares the worksheet's substream type; its cells
    // belong to no sheet of the workbook's reader.
    if (body.U16(nullptr) & 0x10) stream.ExternSheet();
    return true;
  }
  void WriteDefault(const TQXXLSFileStream&, std::string& body) const override { body += Word(0x04C1); }
};

class TQXXLSFileRecordEXTERNSHEET : public TQXXLSFileRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader&) const override {
    stream.ExternSheet();
    return true;
  }
  void WriteDefault(const TQXXLSFileStream&, std::string&) const override {}
};

class TQXXLSFileRecordDIMENSIONS : public TQXXLSFileRecordIgnored {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    body.Skip(4, nullptr);
    const std::uint32_t rows = body.U32(nullptr);
    body.Skip(2, nullptr);
    const std::uint16_t cols = body.U16(nullptr);
    stream.SetSheetDimensions(rows, cols);
    return true;
  }
};

class TQXXLSFileRecordCOLINFO : public TQXXLSFileRecordIgnored {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t first = body.U16(nullptr);
    const std::uint16_t last = body.U16(nullptr);
    const std::uint16_t width = body.U16(nullptr);
    stream.SetColumnInfo(first, last, width);
    return true;
  }
};

class TQXXLSFileRecordMERGECELLS : public TQXXLSFileRecordIgnored {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    // A count beyond the body is clipped to the ranges the body holds.
    const std::size_t count = std::min<std::size_t>(body.U16(nullptr), body.Remaining() / 8);
    for (std::size_t i = 0; i < count; ++i) {
      TQXXLSMergedRange r;
      r.FirstRow = body.U16(nullptr);
      r.LastRow = body.U16(nullptr);
      r.FirstCol = body.U16(nullptr);
      r.LastCol = body.U16(nullptr);
      stream.MergedCells().push_back(r);
    }
    stream.SetMergedCells(stream.MergedCells());
    return true;
  }
};

// ------------------------------------------------ shared strings

class TQXXLSFileBlockRecord : public TQXXLSFileRecordIgnored {};

class TQXXLSFileRecordSST : public TQXXLSFileBlockRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    stream.SharedStrings().BeginRead(body.Rest());
    return true;
  }
};

class TQXXLSFileRecordCONTINUE : public TQXXLSFileBlockRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    if (stream.LastRecordId() == XLS_SST) stream.SharedStrings().AppendContinue(body.Rest());
    else if (stream.LastRecordId() == XLS_STRING) stream.ContinueFormulaText(body);
    return true;
  }
};

// ------------------------------------------------ cells

class TQXXLSFileCoordinateRecord : public TQXXLSFileRecord {
 public:
  void WriteDefault(const TQXXLSFileStream&, std::string&) const override {}
};

class TQXXLSFileCellRecord : public TQXXLSFileCoordinateRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t row = body.U16(nullptr);
    const std::uint16_t col = body.U16(nullptr);
    const std::uint16_t xf = body.U16(nullptr);
    if (!ParseCell(stream, body, row, col, xf)) return false;
    stream.CellRead(row, col, xf);
    return true;
  }

 protected:
  virtual bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                         std::uint16_t xf) const = 0;
};

class TQXXLSFileRecordLABELSST : public TQXXLSFileCellRecord {
 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                 std::uint16_t) const override {
    const std::uint32_t index = body.U32(nullptr);
    std::string text;
    if (!stream.SharedStrings().HasData() || !stream.SharedStrings().GetString(index, text)) return false;
    stream.PutText(row, col, qxdkText, text);
    return true;
  }
};

class TQXXLSFileRecordLABEL : public TQXXLSFileCellRecord {
 public:
  std::size_t FixedPartSize() const override { return 6; }

 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                 std::uint16_t) const override {
    stream.PutText(row, col, qxdkText, TQXXLUnicodeString::ReadLong(body));
    return true;
  }
};

class TQXXLSFileRecordBOOLERR : public TQXXLSFileCellRecord {
 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                 std::uint16_t) const override {
    const std::uint8_t value = body.U8(nullptr);
    const std::uint8_t isError = body.U8(nullptr);
    if (isError == 1)
      stream.PutText(row, col, qxdkNone, kXLSErrorText);
    else
      stream.PutBoolean(row, col, qxdkBoolean, value == 1);
    return true;
  }
};

class TQXXLSFileRecordBLANK : public TQXXLSFileCellRecord {
 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader&, std::uint16_t row, std::uint16_t col,
                 std::uint16_t) const override {
    stream.PutEmpty(row, col, qxdkEmpty);
    return true;
  }
};

class TQXXLSFileRecordNUMBER : public TQXXLSFileCellRecord {
 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                 std::uint16_t xf) const override {
    stream.PutFloat(row, col, stream.KindOfXF(xf), body.F64(nullptr));
    return true;
  }
};

void PutRK(TQXXLSFileStream& stream, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t rk) {
  bool isInteger = false;
  std::int32_t integer = 0;
  const double v = DecodeRK(rk, isInteger, integer);
  if (isInteger)
    stream.PutInteger(row, col, stream.KindOfXF(xf), integer);
  else
    stream.PutFloat(row, col, stream.KindOfXF(xf), v);
}

class TQXXLSFileRecordRK : public TQXXLSFileCellRecord {
 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                 std::uint16_t xf) const override {
    PutRK(stream, row, col, xf, body.U32(nullptr));
    return true;
  }
};

// A formula cell reads as the result its writer cached: the formula itself
// is not evaluated.
class TQXXLSFileRecordFORMULA : public TQXXLSFileCellRecord {
 protected:
  bool ParseCell(TQXXLSFileStream& stream, TQXByteReader& body, std::uint16_t row, std::uint16_t col,
                 std::uint16_t xf) const override {
    const auto result = body.Bytes(8, nullptr);
    body.Skip(2, nullptr);  // option flags: how and when to calculate, not what the cell holds
    const TQXXLSDataKind kind = stream.KindOfXF(xf);
    if (result[6] != 0xFF || result[7] != 0xFF) {
      stream.PutFloat(row, col, kind, GetLEDouble(result.data()));
      return true;
    }
    // Not a number: the first byte says what the result is.
    switch (result[0]) {
      case 0:  // text, in the STRING record that follows
        stream.ExpectFormulaText(row, col);
        break;
      case 1:
        stream.PutBoolean(row, col, qxdkBoolean, result[2] == 1);
        break;
      case 2:
        stream.PutText(row, col, qxdkNone, kXLSErrorText);
        break;
      default:  // an empty text
        stream.PutEmpty(row, col, qxdkEmpty);
        break;
    }
    return true;
  }
};

// The text result of the formula before it.
class TQXXLSFileRecordSTRING : public TQXXLSFileRecordIgnored {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    stream.BeginFormulaText(body);
    return true;
  }
};

class TQXXLSFileMultipleRecord : public TQXXLSFileRecord {
 public:
  void WriteDefault(const TQXXLSFileStream&, std::string&) const override {}

 protected:
  // The first column, and how many cells of unit bytes each lie between it
  // and the last column word that ends the body.
  static std::size_t CellCount(TQXByteReader& body, std::size_t unit, std::uint16_t first) {
    const std::size_t room = body.Remaining() < 2 ? 0 : (body.Remaining() - 2) / unit;
    if (room == 0) body.Need(unit + 2, nullptr);
    const std::uint16_t last = GetLE16(body.Rest().data() + body.Remaining() - 2);
    if (last < first) return 0;
    return std::min<std::size_t>(room, static_cast<std::size_t>(last - first) + 1);
  }
};

class TQXXLSFileRecordMULBLANK : public TQXXLSFileMultipleRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t row = body.U16(nullptr);
    const std::uint16_t first = body.U16(nullptr);
    const std::size_t n = CellCount(body, 2, first);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t xf = body.U16(nullptr);
      const auto col = static_cast<std::uint16_t>(first + i);
      stream.PutEmpty(row, col, qxdkEmpty);
      stream.CellRead(row, col, xf);
    }
    return true;
  }
};

class TQXXLSFileRecordMULRK : public TQXXLSFileMultipleRecord {
 public:
  bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const override {
    const std::uint16_t row = body.U16(nullptr);
    const std::uint16_t first = body.U16(nullptr);
    const std::size_t n = CellCount(body, 6, first);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t xf = body.U16(nullptr);
      const std::uint32_t rk = body.U32(nullptr);
      const auto col = static_cast<std::uint16_t>(first + i);
      PutRK(stream, row, col, xf, rk);
      stream.CellRead(row, col, xf);
    }
    return true;
  }
};

// ------------------------------------------------ the table

// Records read as ignored whose default body is a constant, one class per
// record family.
#define QX_CONSTANT_RECORD(Name, Body)                                \
  class Name : public TQXXLSFileRecordConstant {                      \
   public:                                                            \
    Name() : TQXXLSFileRecordConstant(Body) {}                        \
  };

QX_CONSTANT_RECORD(TQXXLSFileRecordWord0, Word(0))
QX_CONSTANT_RECORD(TQXXLSFileRecordWord1, Word(1))
// Window of the workbook: position 0/90, 19035 x 12525 twips, scroll bars
// and sheet tabs shown, first sheet active, tab ratio 600.
QX_CONSTANT_RECORD(TQXXLSFileRecordWINDOW1, Bytes({0x00, 0x00, 0x5A, 0x00, 0x5B, 0x4A, 0xED, 0x30, 0x38, 0x00, 0x00,
                                                   0x00, 0x00, 0x00, 0x01, 0x00, 0x58, 0x02}))
// Sheet window: grid lines, headers, zero values, automatic grid colour,
// outline symbols, selected and shown.
QX_CONSTANT_RECORD(TQXXLSFileRecordWINDOW2, Bytes({0xB6, 0x06, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}))
QX_CONSTANT_RECORD(TQXXLSFileRecordWRITEACCESS, [] {
  std::string b = Bytes({0x04, 0x00, 0x00}) + "Home";
  b.append(105, ' ');
  return b;
}())
QX_CONSTANT_RECORD(TQXXLSFileRecordFNGROUPCOUNT, Word(14))
QX_CONSTANT_RECORD(TQXXLSFileRecordCALCCOUNT, Word(100))
// The double 0.001.
QX_CONSTANT_RECORD(TQXXLSFileRecordDELTA, Bytes({0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F}))
QX_CONSTANT_RECORD(TQXXLSFileRecordGUTS, std::string(8, '\0'))
// Option flags 0, height 255 twips.
QX_CONSTANT_RECORD(TQXXLSFileRecordDEFAULTROWHEIGHT, Word(0) + Word(255))
// Paper 0, scale 255, start page 1, fit 1 x 1 pages, flags 0004h, no
// resolutions, half-inch header and footer margins, copies 0.
QX_CONSTANT_RECORD(TQXXLSFileRecordSETUP, [] {
  std::string b = Word(0) + Word(255) + Word(1) + Word(1) + Word(1) + Word(0x0004) + Word(0) + Word(0);
  AppendLEDouble(b, 0.5);
  AppendLEDouble(b, 0.5);
  return b + Word(0);
}())
QX_CONSTANT_RECORD(TQXXLSFileRecordDEFCOLWIDTH, Word(8))
// Pane 3, active cell A1, one reference A1:A1.
QX_CONSTANT_RECORD(TQXXLSFileRecordSELECTION, Bytes({0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x00}))
#undef QX_CONSTANT_RECORD

class TQXXLSFileRecordROW : public TQXXLSFileRecordIgnored {};
class TQXXLSFileRecordDBCELL : public TQXXLSFileRecordIgnored {};

const TQXXLSFileRecordIgnored kIgnored;
const TQXXLSFileRecordEmpty kEmpty;
const TQXXLSFileRecordWord0 kWord0;
const TQXXLSFileRecordWord1 kWord1;
const TQXXLSFileRecordBOF kBOF;
const TQXXLSFileRecordCODEPAGE kCodePage;
const TQXXLSFileRecordCOUNTRY kCountry;
const TQXXLSFileRecordTABID kTabID;
const TQXXLSFileRecordFONT kFont;
const TQXXLSFileRecordFORMAT kFormat;
const TQXXLSFileRecordXF kXF;
const TQXXLSFileRecordSTYLE kStyle;
const TQXXLSFileRecordBOUNDSHEET kBoundSheet;
const TQXXLSFileRecordWSBOOL kWSBool;
const TQXXLSFileRecordEXTERNSHEET kExternSheet;
const TQXXLSFileRecordDIMENSIONS kDimensions;
const TQXXLSFileRecordCOLINFO kColInfo;
const TQXXLSFileRecordMERGECELLS kMergeCells;
const TQXXLSFileRecordSST kSST;
const TQXXLSFileRecordCONTINUE kContinue;
const TQXXLSFileRecordLABELSST kLabelSST;
const TQXXLSFileRecordLABEL kLabel;
const TQXXLSFileRecordBOOLERR kBoolErr;
const TQXXLSFileRecordBLANK kBlank;
const TQXXLSFileRecordNUMBER kNumber;
const TQXXLSFileRecordRK kRK;
const TQXXLSFileRecordFORMULA kFormula;
const TQXXLSFileRecordSTRING kString;
const TQXXLSFileRecordMULBLANK kMulBlank;
const TQXXLSFileRecordMULRK kMulRK;

const TQXXLSFileRecordWINDOW1 kWindow1;
const TQXXLSFileRecordWINDOW2 kWindow2;
const TQXXLSFileRecordWRITEACCESS kWriteAccess;
const TQXXLSFileRecordFNGROUPCOUNT kFnGroupCount;
const TQXXLSFileRecordCALCCOUNT kCalcCount;
const TQXXLSFileRecordDELTA kDelta;
const TQXXLSFileRecordGUTS kGuts;
const TQXXLSFileRecordDEFAULTROWHEIGHT kDefaultRowHeight;
const TQXXLSFileRecordSETUP kSetup;
const TQXXLSFileRecordDEFCOLWIDTH kDefColWidth;
const TQXXLSFileRecordSELECTION kSelection;
const TQXXLSFileRecordROW kRow;
const TQXXLSFileRecordDBCELL kDBCell;

}  // namespace

const TQXXLSRecordTypeStruc kXLSRecordTypes[kXLSRecordTypeCount] = {
    {XLS_BOF, 16, &kBOF, "BOF"},
    {XLS_INTERFACEHDR, 2, &kCodePage, "INTERFACEHDR"},
    {XLS_FONT, kXLSVariableSize, &kFont, "FONT"},
    {XLS_CODEPAGE, 2, &kCodePage, "CODEPAGE"},
    {XLS_BOUNDSHEET, kXLSVariableSize, &kBoundSheet, "BOUNDSHEET"},
    {XLS_COUNTRY, 4, &kCountry, "COUNTRY"},
    {XLS_XF, 20, &kXF, "XF"},
    {XLS_SST, kXLSVariableSize, &kSST, "SST"},
    {XLS_TABID, kXLSVariableSize, &kTabID, "TABID"},
    {XLS_STYLE, 4, &kStyle, "STYLE"},
    {XLS_FORMAT, kXLSVariableSize, &kFormat, "FORMAT"},
    {XLS_WSBOOL, 2, &kWSBool, "WSBOOL"},
    {XLS_LABELSST, 10, &kLabelSST, "LABELSST"},
    {XLS_LABEL, kXLSVariableSize, &kLabel, "LABEL"},
    {XLS_BOOLERR, 8, &kBoolErr, "BOOLERR"},
    {XLS_BLANK, 6, &kBlank, "BLANK"},
    {XLS_NUMBER, 14, &kNumber, "NUMBER"},
    {XLS_RK_OLD, 10, &kRK, "RK"},
    {XLS_RK, 10, &kRK, "RK"},
    {XLS_MULBLANK, kXLSVariableSize, &kMulBlank, "MULBLANK"},
    {XLS_MULRK, kXLSVariableSize, &kMulRK, "MULRK"},
    {XLS_CONTINUE, kXLSVariableSize, &kContinue, "CONTINUE"},
    {XLS_FORMULA, kXLSVariableSize, &kFormula, "FORMULA"},
    {XLS_EXTERNSHEET, kXLSVariableSize, &kExternSheet, "EXTERNSHEET"},
    {XLS_EOF, 0, &kEmpty, "EOF"},
    {XLS_MMS, 2, &kWord0, "MMS"},
    {XLS_INTERFACEEND, 0, &kEmpty, "INTERFACEEND"},
    {XLS_WINDOW1, 18, &kWindow1, "WINDOW1"},
    {XLS_DIMENSIONS, 14, &kDimensions, "DIMENSIONS"},
    {XLS_WINDOW2, 18, &kWindow2, "WINDOW2"},
    {XLS_REFMODE, 2, &kWord1, "REFMODE"},
    {XLS_DSF, 2, &kWord0, "DSF"},
    {XLS_WRITEACCESS, 112, &kWriteAccess, "WRITEACCESS"},
    {XLS_FNGROUPCOUNT, 2, &kFnGroupCount, "FNGROUPCOUNT"},
    {XLS_PROT4REV, 2, &kWord0, "PROT4REV"},
    {XLS_PROT4REVPASS, 2, &kWord0, "PROT4REVPASS"},
    {XLS_BACKUP, 2, &kWord0, "BACKUP"},
    {XLS_HIDEOBJ, 2, &kWord0, "HIDEOBJ"},
    {XLS_1904, 2, &kWord0, "1904"},
    {XLS_PRECISION, 2, &kWord1, "PRECISION"},
    {XLS_REFRESHALL, 2, &kWord0, "REFRESHALL"},
    {XLS_BOOKBOOL, 2, &kWord0, "BOOKBOOL"},
    {XLS_USESELFS, 2, &kWord1, "USESELFS"},
    {XLS_CALCCOUNT, 2, &kCalcCount, "CALCCOUNT"},
    {XLS_ITERATION, 2, &kWord0, "ITERATION"},
    {XLS_DELTA, 8, &kDelta, "DELTA"},
    {XLS_SAVERECALC, 2, &kWord1, "SAVERECALC"},
    {XLS_PRINTHEADERS, 2, &kWord0, "PRINTHEADERS"},
    {XLS_PRINTGRIDLINES, 2, &kWord0, "PRINTGRIDLINES"},
    {XLS_GRIDSET, 2, &kWord1, "GRIDSET"},
    {XLS_GUTS, 8, &kGuts, "GUTS"},
    {XLS_DEFAULTROWHEIGHT, 4, &kDefaultRowHeight, "DEFAULTROWHEIGHT"},
    {XLS_HEADER, 0, &kEmpty, "HEADER"},
    {XLS_FOOTER, 0, &kEmpty, "FOOTER"},
    {XLS_HCENTER, 2, &kWord0, "HCENTER"},
    {XLS_VCENTER, 2, &kWord0, "VCENTER"},
    {XLS_SETUP, 34, &kSetup, "SETUP"},
    {XLS_DEFCOLWIDTH, 2, &kDefColWidth, "DEFCOLWIDTH"},
    {XLS_SELECTION, 15, &kSelection, "SELECTION"},
    {XLS_ROW, 16, &kRow, "ROW"},
    {XLS_DBCELL, kXLSVariableSize, &kDBCell, "DBCELL"},
    {XLS_MERGECELLS, kXLSVariableSize, &kMergeCells, "MERGECELLS"},
    {XLS_COLINFO, 12, &kColInfo, "COLINFO"},
    {XLS_STRING, kXLSVariableSize, &kString, "STRING"},
};

int FindRecordType(std::uint16_t id) {
  for (int i = 0; i < kXLSRecordTypeCount; ++i)
    if (kXLSRecordTypes[i].Id == id) return i;
  return -1;
}

const TQXXLSFileRecord& IgnoredRecord() { return kIgnored; }

bool TQXXLSFileRecordBOF::Parse(TQXXLSFileStream& stream, TQXByteReader& body) const {
  const std::uint16_t version = body.U16(nullptr);
  const std::uint16_t type = body.U16(nullptr);
  if (version != 0x0600 || (type != kBOFWorkbookGlobals && type != kBOFWorksheet))
    RaiseQXErrorMsg("LoadFromFile", &stream, "Unsupported format");
  if (type == kBOFWorksheet) stream.WorksheetBegins();
  return true;
}

// ---------------------------------------------------------------- strings

bool TQXXLUnicodeString::NeedsWide(const std::string& ansi) {
  for (unsigned char c : ansi)
    if (platform::ByteToWide(c) > 0xFF) return true;
  return false;
}

std::string TQXXLUnicodeString::EncodeChars(const std::string& ansi, bool wide) {
  std::string out;
  out.reserve(ansi.size() * (wide ? 2 : 1));
  for (unsigned char c : ansi) {
    const char16_t w = platform::ByteToWide(c);
    if (wide)
      AppendLE16(out, static_cast<std::uint16_t>(w));
    else
      out.push_back(static_cast<char>(w & 0xFF));
  }
  return out;
}

void TQXXLUnicodeString::AppendShort(std::string& out, const std::string& ansi, bool wide) {
  if (ansi.size() > 255) RaiseRangeCheck("AppendShort");
  out.push_back(static_cast<char>(ansi.size()));
  out.push_back(wide ? 1 : 0);
  out += EncodeChars(ansi, wide);
}

void TQXXLUnicodeString::AppendLong(std::string& out, const std::string& ansi, bool wide) {
  if (ansi.size() > 65535) RaiseRangeCheck("AppendLong");
  AppendLE16(out, static_cast<std::uint16_t>(ansi.size()));
  out.push_back(wide ? 1 : 0);
  out += EncodeChars(ansi, wide);
}

std::string TQXXLUnicodeString::ReadChars(TQXByteReader& body, std::uint32_t count, bool wide) {
  const auto bytes = body.Bytes(static_cast<std::size_t>(count) * (wide ? 2 : 1), nullptr);
  std::u16string w;
  w.reserve(count);
  // 8-bit characters are the code points U+0000 to U+00FF.
  for (std::uint32_t i = 0; i < count; ++i)
    w.push_back(wide ? GetLE16(bytes.data() + 2 * i) : static_cast<char16_t>(bytes[i]));
  return platform::WideToAnsi(w);
}

std::string TQXXLUnicodeString::ReadShort(TQXByteReader& body) {
  const std::uint8_t count = body.U8(nullptr);
  const std::uint8_t flags = body.U8(nullptr);
  return ReadChars(body, count, flags & 1);
}

std::string TQXXLUnicodeString::ReadLong(TQXByteReader& body) {
  const std::uint16_t count = body.U16(nullptr);
  const std::uint8_t flags = body.U8(nullptr);
  const std::uint16_t runs = (flags & 8) ? body.U16(nullptr) : 0;
  const std::uint32_t ext = (flags & 4) ? body.U32(nullptr) : 0;
  std::string text = ReadChars(body, count, flags & 1);
  body.Skip(4ull * runs + ext, nullptr);
  return text;
}

// ---------------------------------------------------------------- shared strings

void TQXSharedStringTable::Clear() {
  texts_.clear();
  lookup_.clear();
  segments_.clear();
  indexed_ = false;
}

void TQXSharedStringTable::MakeUnique() {
  // Cells name their strings by index, so any consistent order serves; byte
  // order is the cheapest one that keeps equal texts together.
  std::sort(texts_.begin(), texts_.end());
  // Equal texts are neighbours after the sort; an empty text is never a
  // shared string.
  std::vector<std::string> unique;
  unique.reserve(texts_.size());
  for (auto& t : texts_)
    if (!t.empty() && (unique.empty() || unique.back() != t)) unique.push_back(std::move(t));
  texts_ = std::move(unique);
  lookup_.clear();
  lookup_.reserve(texts_.size());
  for (size_t i = 0; i < texts_.size(); ++i) lookup_.emplace(texts_[i], static_cast<int>(i));
}

int TQXSharedStringTable::IndexOf(const std::string& text) const {
  auto it = lookup_.find(text);
  return it == lookup_.end() ? -1 : it->second;
}

void TQXSharedStringTable::BeginRead(std::span<const std::uint8_t> body) {
  Clear();
  segments_.emplace_back(reinterpret_cast<const char*>(body.data()), body.size());
}

void TQXSharedStringTable::AppendContinue(std::span<const std::uint8_t> body) {
  if (segments_.empty()) return;
  segments_.emplace_back(reinterpret_cast<const char*>(body.data()), body.size());
  indexed_ = false;
}

namespace {

// Walks a record body and the CONTINUE bodies after it, each through a
// bounded reader. Character data that crosses a body boundary goes on after
// an option byte giving the width of the rest; other data (headers,
// rich-text runs, extended data) runs on unchanged. Every step answers false
// when the bodies end first.
class TQXXLSContinuedReader {
 public:
  explicit TQXXLSContinuedReader(const std::vector<std::string>& segments)
      : segments_(segments), body_(Segment(0)) {}

  bool Raw(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!Refill()) return false;
      out[i] = body_.U8(nullptr);
    }
    return true;
  }
  bool Skip(std::uint64_t n) {
    while (n > 0) {
      if (!Refill()) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(body_.Remaining(), n));
      body_.Skip(take, nullptr);
      n -= take;
    }
    return true;
  }
  bool Chars(std::uint32_t count, bool wide, std::u16string& out) {
    while (count > 0) {
      if (body_.AtEnd()) {
        if (!Next() || body_.AtEnd()) return false;
        wide = body_.U8(nullptr) & 1;
        continue;
      }
      const std::size_t unit = wide ? 2 : 1;
      const std::size_t n = std::min<std::size_t>(count, body_.Remaining() / unit);
      if (n == 0) return false;  // half a character before the boundary
      const auto bytes = body_.Bytes(n * unit, nullptr);
      for (std::size_t i = 0; i < n; ++i)
        out.push_back(wide ? GetLE16(bytes.data() + 2 * i) : static_cast<char16_t>(bytes[i]));
      count -= static_cast<std::uint32_t>(n);
    }
    return true;
  }

 private:
  TQXByteReader Segment(std::size_t i) const {
    static const std::string kNone;
    const std::string& s = i < segments_.size() ? segments_[i] : kNone;
    return TQXByteReader(s.data(), s.size(), "LoadFromFile");
  }
  bool Next() {
    if (index_ + 1 >= segments_.size()) return false;
    body_ = Segment(++index_);
    return true;
  }
  // Moves past ended bodies; false when none is left.
  bool Refill() {
    while (body_.AtEnd())
      if (!Next()) return false;
    return true;
  }

  const std::vector<std::string>& segments_;
  std::size_t index_ = 0;
  TQXByteReader body_;
};

}  // namespace

bool ReadContinuedText(const std::vector<std::string>& bodies, std::string& text) {
  TQXXLSContinuedReader in(bodies);
  std::uint8_t head[3];
  std::u16string w;
  if (!in.Raw(head, 3) || !in.Chars(GetLE16(head), head[2] & 1, w)) return false;
  text = platform::WideToAnsi(w);
  return true;
}

void TQXSharedStringTable::BuildIndex() {
  indexed_ = true;
  texts_.clear();
  if (segments_.empty()) return;
  TQXXLSContinuedReader cur(segments_);
  std::uint8_t head[8];
  if (!cur.Raw(head, 8)) return;
  // After the total of references, the count of strings; it is only a
  // promise: strings are taken while the data holds them.
  const std::uint32_t unique = GetLE32(head + 4);
  for (std::uint32_t i = 0; i < unique; ++i) {
    std::uint8_t h[3];
    if (!cur.Raw(h, 3)) return;
    const std::uint16_t count = GetLE16(h);
    const std::uint8_t flags = h[2];
    std::uint8_t extra[4];
    std::uint16_t runs = 0;
    std::uint32_t ext = 0;
    if (flags & 8) {
      if (!cur.Raw(extra, 2)) return;
      runs = GetLE16(extra);
    }
    if (flags & 4) {
      if (!cur.Raw(extra, 4)) return;
      ext = GetLE32(extra);
    }
    std::u16string w;
    if (!cur.Chars(count, flags & 1, w)) return;
    if (!cur.Skip(4ull * runs + ext)) return;
    texts_.push_back(platform::WideToAnsi(w));
  }
}

bool TQXSharedStringTable::GetString(std::uint32_t index, std::string& text) {
  if (!indexed_) BuildIndex();
  if (index >= texts_.size()) return false;
  text = texts_[index];
  return true;
}

std::vector<std::string> BuildSharedStringBodies(const TQXSharedStringTable& table, std::uint32_t totalRefs) {
  std::vector<std::string> bodies;
  std::string body;
  AppendLE32(body, totalRefs);
  AppendLE32(body, static_cast<std::uint32_t>(table.Count()));
  for (int i = 0; i < table.Count(); ++i) {
    const std::string& text = table.Item(i);
    const bool wide = TQXXLUnicodeString::NeedsWide(text);
    const std::size_t unit = wide ? 2 : 1;
    const std::string chars = TQXXLUnicodeString::EncodeChars(text, wide);
    // A string starts where its header and at least one character fit.
    if (body.size() + 3 + unit > kXLSMaxRecordBody) {
      bodies.push_back(std::move(body));
      body.clear();
    }
    AppendLE16(body, static_cast<std::uint16_t>(text.size()));
    body.push_back(wide ? 1 : 0);
    std::size_t done = 0;
    for (;;) {
      const std::size_t room = (kXLSMaxRecordBody - body.size()) / unit * unit;
      const std::size_t take = std::min(room, chars.size() - done);
      body.append(chars, done, take);
      done += take;
      if (done == chars.size()) break;
      // The rest goes on in the next record after the option byte.
      bodies.push_back(std::move(body));
      body.assign(1, wide ? '\x01' : '\x00');
    }
  }
  bodies.push_back(std::move(body));
  return bodies;
}

// ---------------------------------------------------------------- builders

std::string BuildBOFBody(std::uint16_t type) {
  std::string b = Word(0x0600) + Word(type) + Word(0x15EC) + Word(0x07CD);
  AppendLE32(b, 0x0000C0C1);
  AppendLE32(b, 0x00000306);
  return b;
}

std::string BuildFONTBody(const TQXFont& font) {
  std::string b;
  AppendLE16(b, static_cast<std::uint16_t>(std::clamp(font.Size(), 1, 409) * 20));
  AppendLE16(b, static_cast<std::uint16_t>((font.Italic() ? 2 : 0) | (font.StrikeOut() ? 8 : 0)));
  AppendLE16(b, PaletteIndex(font.Color()));
  AppendLE16(b, font.Bold() ? 700 : 400);
  AppendLE16(b, 0);
  b.push_back(font.Underline() ? 1 : 0);
  b.push_back(0);
  b.push_back(static_cast<char>(font.Charset()));
  b.push_back(0);
  TQXXLUnicodeString::AppendShort(b, font.Name(), true);
  return b;
}

std::string BuildFORMATBody(const TQXXLSNumberFormat& format) {
  std::string b = Word(format.Index);
  TQXXLUnicodeString::AppendLong(b, format.Format, TQXXLUnicodeString::NeedsWide(format.Format));
  return b;
}

std::string BuildXFBody(const TQXExtendedFormat& xf) {
  TQXXFBody raw;
  xf.EncodeTo(raw);
  return std::string(raw.begin(), raw.end());
}

std::string BuildSTYLEBody(const TQXStyleInformation& style) {
  if (style.BuiltIn) {
    std::string b = Word(static_cast<std::uint16_t>((style.StyleIndex & 0x0FFF) | 0x8000));
    b.push_back(static_cast<char>(style.StyleNumbers));
    b.push_back(static_cast<char>(style.OutlineLevel));
    return b;
  }
  std::string b = Word(style.StyleIndex & 0x0FFF);
  TQXXLUnicodeString::AppendLong(b, style.UserStyle, true);
  return b;
}

std::string BuildBOUNDSHEETBody(const TQXSheetInformation& sheet) {
  std::string b;
  AppendLE32(b, 0);
  AppendLE16(b, static_cast<std::uint16_t>((sheet.HiddenState & 3) | (sheet.SheetType << 8)));
  TQXXLUnicodeString::AppendShort(b, sheet.SheetName, true);
  return b;
}

std::string BuildTABIDBody(std::uint16_t sheets) {
  std::string b;
  for (std::uint16_t i = 1; i <= sheets; ++i) AppendLE16(b, i);
  return b;
}

std::string BuildDIMENSIONSBody(std::uint32_t rows, std::uint16_t cols) {
  std::string b;
  AppendLE32(b, 0);
  AppendLE32(b, rows);
  AppendLE16(b, 0);
  AppendLE16(b, cols);
  AppendLE16(b, 0);
  return b;
}

std::string BuildCOLINFOBody(std::uint16_t first, std::uint16_t last, std::uint16_t width) {
  return Word(first) + Word(last) + Word(width) + Word(kXLSDefaultCellXF) + Word(0x0002) + Word(0);
}

std::vector<std::string> BuildMERGECELLSBodies(const TQXXLSMergedCells& ranges) {
  // 1027 ranges of 8 bytes and the count fill 8218 of the 8224 bytes.
  constexpr std::size_t kPerRecord = (kXLSMaxRecordBody - 2) / 8;
  std::vector<std::string> bodies;
  for (std::size_t start = 0; start < ranges.size(); start += kPerRecord) {
    const std::size_t n = std::min(kPerRecord, ranges.size() - start);
    std::string b = Word(static_cast<std::uint16_t>(n));
    for (std::size_t i = start; i < start + n; ++i)
      b += Word(ranges[i].FirstRow) + Word(ranges[i].LastRow) + Word(ranges[i].FirstCol) + Word(ranges[i].LastCol);
    bodies.push_back(std::move(b));
  }
  return bodies;
}

namespace {
std::string Cell(std::uint16_t row, std::uint16_t col, std::uint16_t xf) { return Word(row) + Word(col) + Word(xf); }
}  // namespace

std::string BuildLABELSSTBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t index) {
  std::string b = Cell(row, col, xf);
  AppendLE32(b, index);
  return b;
}

std::string BuildNUMBERBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value) {
  std::string b = Cell(row, col, xf);
  AppendLEDouble(b, value);
  return b;
}

std::string BuildBOOLERRBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, bool value) {
  std::string b = Cell(row, col, xf);
  b.push_back(value ? 1 : 0);
  b.push_back(0);
  return b;
}

std::string BuildBLANKBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf) { return Cell(row, col, xf); }

double DecodeRK(std::uint32_t rk, bool& isInteger, std::int32_t& integer) {
  isInteger = false;
  integer = 0;
  double v;
  if (rk & 2) {
    const std::int32_t n = static_cast<std::int32_t>(rk) >> 2;
    if (!(rk & 1)) {
      isInteger = true;
      integer = n;
      return n;
    }
    v = n;
  } else {
    // The RK value is the high 32 bits of a double whose low bits are zero.
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100.0 : v;
}

}  // namespace qx
