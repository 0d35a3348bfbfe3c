// BIFF8 records: the table of the record ids the workbook stream knows, the
// record classes that parse a body when reading and give the default body
// when writing, the BIFF8 string forms, and the shared-string table.
//
// A record is a 4-byte header (id, body size; both 16-bit little-endian) and
// its body. Parsers see the body through the library's bounded reader: a
// body shorter than its fields or a string longer than its record raises
// "<name> record is truncated", never reads past; a range list longer than
// its body is clipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/xls_formats.h"
#include "foundation/byte_reader.h"

namespace qx {

class TQXXLSFileStream;

// Largest record body BIFF8 allows; longer data continues in CONTINUE records.
inline constexpr std::size_t kXLSMaxRecordBody = 8224;
inline constexpr std::uint16_t kXLSVariableSize = 65535;

// Record ids.
enum : std::uint16_t {
  XLS_BOF = 0x0809,
  XLS_INTERFACEHDR = 0x00E1,
  XLS_FONT = 0x0031,
  XLS_CODEPAGE = 0x0042,
  XLS_BOUNDSHEET = 0x0085,
  XLS_COUNTRY = 0x008C,
  XLS_XF = 0x00E0,
  XLS_SST = 0x00FC,
  XLS_TABID = 0x013D,
  XLS_STYLE = 0x0293,
  XLS_FORMAT = 0x041E,
  XLS_WSBOOL = 0x0081,
  XLS_LABELSST = 0x00FD,
  XLS_LABEL = 0x0018,
  XLS_BOOLERR = 0x0205,
  XLS_BLANK = 0x0201,
  XLS_NUMBER = 0x0203,
  XLS_RK_OLD = 0x007E,
  XLS_RK = 0x027E,
  XLS_MULBLANK = 0x00BE,
  XLS_MULRK = 0x00BD,
  XLS_CONTINUE = 0x003C,
  XLS_FORMULA = 0x0006,
  XLS_EXTERNSHEET = 0x0017,
  XLS_EOF = 0x000A,
  XLS_MMS = 0x00C1,
  XLS_INTERFACEEND = 0x00E2,
  XLS_WINDOW1 = 0x003D,
  XLS_DIMENSIONS = 0x0200,
  XLS_WINDOW2 = 0x023E,
  XLS_REFMODE = 0x000F,
  XLS_DSF = 0x0161,
  XLS_WRITEACCESS = 0x005C,
  XLS_FNGROUPCOUNT = 0x009C,
  XLS_PROT4REV = 0x01AF,
  XLS_PROT4REVPASS = 0x01BC,
  XLS_BACKUP = 0x0040,
  XLS_HIDEOBJ = 0x008D,
  XLS_1904 = 0x0022,
  XLS_PRECISION = 0x000E,
  XLS_REFRESHALL = 0x01B7,
  XLS_BOOKBOOL = 0x00DA,
  XLS_USESELFS = 0x0160,
  XLS_CALCCOUNT = 0x000C,
  XLS_ITERATION = 0x0011,
  XLS_DELTA = 0x0010,
  XLS_SAVERECALC = 0x005F,
  XLS_PRINTHEADERS = 0x002A,
  XLS_PRINTGRIDLINES = 0x002B,
  XLS_GRIDSET = 0x0082,
  XLS_GUTS = 0x0080,
  XLS_DEFAULTROWHEIGHT = 0x0225,
  XLS_HEADER = 0x0014,
  XLS_FOOTER = 0x0015,
  XLS_HCENTER = 0x0083,
  XLS_VCENTER = 0x0084,
  XLS_SETUP = 0x00A1,
  XLS_DEFCOLWIDTH = 0x0055,
  XLS_SELECTION = 0x001D,
  XLS_ROW = 0x0208,
  XLS_DBCELL = 0x00D7,
  XLS_MERGECELLS = 0x00E5,
  XLS_COLINFO = 0x007D,
  XLS_STRING = 0x0207,
};

// The text a cell holding an error value reads as.
inline constexpr const char* kXLSErrorText = "#ERROR!";

// BOF substream types.
enum : std::uint16_t { kBOFWorkbookGlobals = 0x0005, kBOFWorksheet = 0x0010 };

// A merged range (0-based, inclusive).
struct TQXXLSMergedRange {
  std::uint16_t FirstRow = 0, LastRow = 0, FirstCol = 0, LastCol = 0;
  bool operator==(const TQXXLSMergedRange&) const = default;
};
using TQXXLSMergedCells = std::vector<TQXXLSMergedRange>;

// ---------------------------------------------------------------- record classes

// One class per record family. Record objects are stateless; the stream
// hands them the body being read or written.
class TQXXLSFileRecord {
 public:
  virtual ~TQXXLSFileRecord() = default;
  // Reads the body; false refuses the record, a short body raises.
  virtual bool Parse(TQXXLSFileStream& stream, TQXByteReader& body) const = 0;
  // Appends the default body.
  virtual void WriteDefault(const TQXXLSFileStream& stream, std::string& body) const = 0;
  // Bytes of the leading fixed part that builders start from zero.
  virtual std::size_t FixedPartSize() const { return 0; }
};

struct TQXXLSRecordTypeStruc {
  std::uint16_t Id;
  std::uint16_t DefaultSize;  // kXLSVariableSize: variable
  const TQXXLSFileRecord* Record;
  const char* Name;
};

inline constexpr int kXLSRecordTypeCount = 64;
extern const TQXXLSRecordTypeStruc kXLSRecordTypes[kXLSRecordTypeCount];
// Index of the first entry with this id, -1 when none.
int FindRecordType(std::uint16_t id);
// The record class for ids not in the table: accepts and skips.
const TQXXLSFileRecord& IgnoredRecord();

// ---------------------------------------------------------------- strings

// BIFF8 strings. The stored characters are 8-bit (code points U+0000 to
// U+00FF) or UTF-16; texts in memory are ANSI.
struct TQXXLUnicodeString {
  // True when some character of the text, in UTF-16, is above U+00FF.
  static bool NeedsWide(const std::string& ansi);
  // Characters of an ANSI text in the 8-bit or the 16-bit form.
  static std::string EncodeChars(const std::string& ansi, bool wide);
  // ShortXLUnicodeString (count byte) and XLUnicodeString (count word).
  // Texts longer than the count can state are a range error.
  static void AppendShort(std::string& out, const std::string& ansi, bool wide);
  static void AppendLong(std::string& out, const std::string& ansi, bool wide);
  // Reading; a string that runs past its record raises.
  static std::string ReadShort(TQXByteReader& body);
  static std::string ReadLong(TQXByteReader& body);
  // count characters of the given width at the reader's position.
  static std::string ReadChars(TQXByteReader& body, std::uint32_t count, bool wide);
};

// ---------------------------------------------------------------- shared strings

class TQXSharedStringTable {
 public:
  // Writing.
  void Add(const std::string& text) { texts_.push_back(text); }
  // Sorts, drops duplicates and builds the lookup.
  void MakeUnique();
  int IndexOf(const std::string& text) const;
  int Count() const { return static_cast<int>(texts_.size()); }
  const std::string& Item(int index) const { return texts_.at(index); }

  // Reading: the SST body and the CONTINUE bodies that follow it.
  void BeginRead(std::span<const std::uint8_t> body);
  void AppendContinue(std::span<const std::uint8_t> body);
  bool HasData() const { return !segments_.empty(); }
  // The string of an index; false when the table does not hold it.
  bool GetString(std::uint32_t index, std::string& text);

  void Clear();

 private:
  void BuildIndex();
  std::vector<std::string> texts_;
  std::unordered_map<std::string, int> lookup_;
  std::vector<std::string> segments_;
  bool indexed_ = false;
};

// An XLUnicodeString (count, option byte, characters) that starts in the
// first body and may go on in the CONTINUE bodies after it; false when the
// bodies end before its characters do.
bool ReadContinuedText(const std::vector<std::string>& bodies, std::string& text);

// Splits the unique texts into an SST body and CONTINUE bodies, none longer
// than kXLSMaxRecordBody. A string that does not fit goes on with as many
// whole characters as fit, and its rest starts the next body after an option
// byte giving its width.
std::vector<std::string> BuildSharedStringBodies(const TQXSharedStringTable& table, std::uint32_t totalRefs);

// ---------------------------------------------------------------- builders

std::string BuildFONTBody(const TQXFont& font);
std::string BuildFORMATBody(const TQXXLSNumberFormat& format);
std::string BuildXFBody(const TQXExtendedFormat& xf);
std::string BuildSTYLEBody(const TQXStyleInformation& style);
std::string BuildBOUNDSHEETBody(const TQXSheetInformation& sheet);
std::string BuildBOFBody(std::uint16_t type);
std::string BuildTABIDBody(std::uint16_t sheets);
std::string BuildDIMENSIONSBody(std::uint32_t rows, std::uint16_t cols);
std::string BuildCOLINFOBody(std::uint16_t first, std::uint16_t last, std::uint16_t width);
// One body per group of ranges that fits a record.
std::vector<std::string> BuildMERGECELLSBodies(const TQXXLSMergedCells& ranges);
std::string BuildLABELSSTBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t index);
std::string BuildNUMBERBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value);
std::string BuildBOOLERRBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf, bool value);
std::string BuildBLANKBody(std::uint16_t row, std::uint16_t col, std::uint16_t xf);

// The number of an RK value: integer or IEEE high bits, divided by 100 when
// flagged. isInteger tells whether the value is a plain integer.
double DecodeRK(std::uint32_t rk, bool& isInteger, std::int32_t& integer);

}  // namespace qx
