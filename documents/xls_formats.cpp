/*
 * Turns fonts, number formats, borders and colours into the numbered entries of BIFF8 records, and
 * back. When writing, a cell format becomes an extended format (XF) that refers to fonts, number
 * formats and palette colours by index, and EncodeTo packs it into the record body. When reading,
 * DecodeFrom unpacks the body, and CellFormatFromXF resolves the indices through the context,
 * which must know the fonts and formats by then. The data kind of a cell comes from its format
 * index, or from the format's text when the index says too little. Lists are searched from the
 * front, so the order of additions matters.
 */
#include "documents/xls_formats.h"

#include <cstdio>
#include <cstring>

#include "documents/document_messages.h"
#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "foundation/object.h"
#include "platform/codepage.h"

namespace qx {

namespace {

// Palette entries 0-7 are the fixed BIFF colours, 8-63 the BIFF8 default
// palette; written as RRGGBB.
constexpr std::uint32_t kPaletteRGB[kXLSPaletteSize] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 0-7
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8-15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16-23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  // 24-31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32-39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  // 40-47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  // 48-55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,  // 56-63
};

TQXColor RGBToColor(std::uint32_t rgb) {
  return MakeColorRGB(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                      static_cast<std::uint8_t>(rgb));
}

std::string Line(const std::string& prefix, const std::string& name, const std::string& value) {
  return prefix + "." + name + ": " + value + "\r\n";
}
// Gives the decimal value followed by the hexadecimal one, padded to two digits per byte: Num(15,
// 2) is "15 [000F]". The longest result, twenty decimal and sixteen hexadecimal digits, fits the
// buffer.
std::string Num(std::uint64_t v, int bytes) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llu [%0*llX]", static_cast<unsigned long long>(v), bytes * 2,
                static_cast<unsigned long long>(v));
  return buf;
}
std::string Bool(bool v) { return v ? "True" : "False"; }

}  // namespace

// ---------------------------------------------------------------- palette

TQXColor PaletteColor(std::uint32_t index) {
  if (index < kXLSPaletteSize) return RGBToColor(kPaletteRGB[index]);
  // Indices outside the table cannot be looked up: the four named here read as white and the rest
  // as black, so 64 gives white and 65 black.
  if (index == 64 || index == 77 || index == 81 || index == 0x7FFF) return clWhite;
  return clBlack;
}

std::uint8_t PaletteIndex(TQXColor color) {
  // A system colour (high byte set) names no palette entry.
  if ((color >> 24) != 0) return 0;
  std::uint8_t r, g, b;
  SplitColorRGB(color, r, g, b);
  // The exact entry when there is one, else the nearest: a colour the
  // palette lacks keeps its look as closely as the format allows.
  int best = 0;
  long bestDistance = -1;
  // Ties keep the lowest index, because only a smaller distance replaces the best. White therefore
  // gives 1, although entry 9 is white too, and the RRGGBB colour 0xFE0000 gives 2, one step away
  // from pure red.
  for (int i = 0; i < kXLSPaletteSize; ++i) {
    const long dr = static_cast<long>(kPaletteRGB[i] >> 16) - r;
    const long dg = static_cast<long>((kPaletteRGB[i] >> 8) & 0xFF) - g;
    const long db = static_cast<long>(kPaletteRGB[i] & 0xFF) - b;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    if (distance == 0) break;
  }
  return static_cast<std::uint8_t>(best);
}

// ---------------------------------------------------------------- built-in formats

const TQXXLSBuiltInFormatTypeStruc kXLSBuiltInFormats[kXLSBuiltInFormatCount] = {
    {0, qxfcGeneral, "General"},
    {1, qxfcNumber, "0"},
    {2, qxfcNumber, "0.00"},
    {3, qxfcNumber, "#,##0"},
    {4, qxfcNumber, "#,##0.00"},
    {5, qxfcCurrency, "($#,##0_);($#,##0)"},
    {6, qxfcCurrency, "($#,##0_);[Red]($#,##0)"},
    {7, qxfcCurrency, "($#,##0.00_);($#,##0.00)"},
    {8, qxfcCurrency, "($#,##0.00_);[Red]($#,##0.00)"},
    {9, qxfcPercent, "0%"},
    {10, qxfcPercent, "0.00%"},
    {11, qxfcScientific, "0.00E+00"},
    {12, qxfcFraction, "# ?/?"},
    {13, qxfcFraction, "# ?\?/?\?"},
    {14, qxfcDate, "m/d/yy"},
    {15, qxfcDate, "D-MMM-YY"},
    {16, qxfcDate, "D-MMM"},
    {17, qxfcDate, "MMM-YY"},
    {18, qxfcTime, "h:mm AM/PM"},
    {19, qxfcTime, "h:mm:ss AM/PM"},
    {20, qxfcTime, "h:mm"},
    {21, qxfcTime, "h:mm:ss"},
    {22, qxfcDateTime, "m/d/yy h:mm"},
    {37, qxfcCurrency, "(#,##0_);(#,##0)"},
    {38, qxfcCurrency, "(#,##0_);[Red](#,##0)"},
    {39, qxfcCurrency, "(#,##0.00_);(#,##0.00)"},
    {40, qxfcCurrency, "(#,##0.00_);[Red](#,##0.00)"},
    {41, qxfcAccounting, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, qxfcAccounting, "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {43, qxfcAccounting, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {44, qxfcAccounting, "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)"},
    {45, qxfcTime, "mm:ss"},
    {46, qxfcTime, "[h]:mm:ss"},
    {47, qxfcTime, "mm:ss.0"},
    {48, qxfcScientific, "##0.0E+0"},
    {49, qxfcText, "@"},
    {531, qxfcAccounting, "$#,##0_);(\"$\"#,##0)"},
    {631, qxfcAccounting, "$#,##0_);[Red](\"$\"#,##0)"},
    {731, qxfcAccounting, "$#,##0.00_);(\"$\"#,##0.00)"},
    {831, qxfcAccounting, "$#,##0.00_);[Red](\"$\"#,##0.00)"},
    {1432, qxfcDate, "M/D/YY"},
    {2232, qxfcDateTime, "M/D/YY h:mm"},
    {4131, qxfcAccounting, "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {4331, qxfcAccounting, "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"?\?_);_(@_)"},
};

// An unknown key gives the General entry, not an error, so a caller that must tell the two apart
// asks IsBuiltInFormat first, as KindOfFormat does.
const TQXXLSBuiltInFormatTypeStruc& FindBuiltInFormat(std::uint16_t key) {
  for (const auto& f : kXLSBuiltInFormats)
    if (f.Index == key) return f;
  return kXLSBuiltInFormats[0];
}

bool IsBuiltInFormat(std::uint16_t key) {
  for (const auto& f : kXLSBuiltInFormats)
    if (f.Index == key) return true;
  return false;
}

namespace {

bool IsCurrencySymbol(char16_t c) {
  // U+20A0 to U+20CF is the Unicode block of currency symbols, which includes the euro sign; the
  // dollar, pound, general currency and yen signs lie outside it.
  return c == u'$' || c == 0x00A3 || c == 0x00A4 || c == 0x00A5 || (c >= 0x20A0 && c <= 0x20CF);
}

// Currency written as text: a symbol, or the short Russian and Ukrainian
// names ("р.", "руб", "грн").
bool HasCurrencyText(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsCurrencySymbol(text[i])) return true;
    // Reads the character k places on in lower case, or 0 past the end, so a name cut off by the
    // end of the text fails to match instead of reading beyond it. Russian capitals lie 0x20 below
    // their small letters: U+0420 becomes U+0440.
    auto at = [&](std::size_t k) -> char16_t {
      const char16_t c = i + k < text.size() ? text[i + k] : 0;
      return c >= 0x0410 && c <= 0x042F ? static_cast<char16_t>(c + 0x20) : c;  // lower case
    };
    if (at(0) == u'р' && (at(1) == u'.' || (at(1) == u'у' && at(2) == u'б'))) return true;
    if (at(0) == u'г' && at(1) == u'р' && at(2) == u'н') return true;
  }
  return false;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

// Sets a flag for each sort of code met in one pass over the first section, and weighs the flags
// at the end. Quoted, escaped and bracketed parts are handled first, so that their letters are not
// taken for date or time codes. "0" is an integer, "0.00" a float, "dd.mm.yyyy" a date and
// "General" a float, as it has no code that says otherwise.
TQXXLSDataKind ClassifyFormat(const std::string& text) {
  const std::u16string w = platform::AnsiToWide(text);
  bool date = false, time = false, currency = false, percent = false, decimals = false, zeros = false;
  // The codes that decide what a minute or a month "m" is: the last date or
  // time code before it.
  char16_t previous = 0;
  // Looks ahead for the next date or time letter without moving the scan. A quote or the end of
  // the section stops it with 0, so that letters in literal text are not taken for codes.
  auto nextCode = [&](std::size_t from) -> char16_t {
    for (std::size_t k = from; k < w.size(); ++k) {
      const char16_t c = Lower(w[k]);
      if (c == u'"' || c == u';') return 0;
      if (c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'm') return c;
    }
    return 0;
  };
  // The first section decides; the others repeat it for negative numbers,
  // zero and text.
  for (std::size_t i = 0; i < w.size() && w[i] != u';'; ++i) {
    const char16_t c = w[i];
    if (c == u'"') {
      const std::size_t close = w.find(u'"', i + 1);
      const std::u16string quoted = w.substr(i + 1, close == std::u16string::npos ? std::u16string::npos : close - i - 1);
      currency = currency || HasCurrencyText(quoted);
      if (close == std::u16string::npos) break;
      i = close;
      continue;
    }
    if (c == u'\\' || c == u'_' || c == u'*') {  // the next character is shown or fills, never a code
      // Only one character is escaped, so only a currency symbol can match here; the Russian and
      // Ukrainian names need two or more. The character after "_" or "*" sets a width or fills and
      // says nothing about the value.
      if (c == u'\\') currency = currency || (i + 1 < w.size() && HasCurrencyText(w.substr(i + 1, 1)));
      ++i;
      continue;
    }
    if (c == u'[') {
      const std::size_t close = w.find(u']', i + 1);
      if (close == std::u16string::npos) break;
      const std::u16string inside = w.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside[0] == u'$') {
        // [$symbol-locale]: a currency when the symbol part is not empty.
        const std::size_t dash = inside.find(u'-');
        // The "$" itself takes position 0, so the symbol part is empty when the dash is at 1.
        // "[$-409]" therefore says nothing, while "[$€-407]", with the dash at 2, is a currency.
        currency = currency || (dash == std::u16string::npos ? inside.size() > 1 : dash > 1);
      } else if (!inside.empty()) {
        // Elapsed time: [h], [mm], [ss].
        const char16_t e = Lower(inside[0]);
        // A run of one repeated letter is required, so "[Magenta]" is not elapsed minutes though
        // it begins with m. Keeping the letter in previous lets the "mm" of "[h]:mm" be read as
        // minutes.
        if ((e == u'h' || e == u'm' || e == u's') && inside.find_first_not_of(inside[0]) == std::u16string::npos)
          time = true, previous = e;
      }
      i = close;
      continue;
    }
    const char16_t l = Lower(c);
    // The sign must follow, which tells an exponent such as "0E+0" from any other e. Such a format
    // is not an integer, hence the decimals flag.
    if (l == u'e' && i + 1 < w.size() && (w[i + 1] == u'+' || w[i + 1] == u'-')) {
      decimals = true;  // scientific
      ++i;
      continue;
    }
    // Tested before the single letters, or the M of "AM/PM" could be read as a month.
    if ((l == u'a' && w.compare(i, 5, u"AM/PM") == 0) || w.compare(i, 5, u"am/pm") == 0 ||
        w.compare(i, 3, u"A/P") == 0 || w.compare(i, 3, u"a/p") == 0) {
      time = true;
      // The loop adds one more step, so 2 skips the three characters of "A/P" and 4 the five of
      // "AM/PM".
      i += (w[i + 1] == u'/' ? 2 : 4);
      continue;
    }
    switch (l) {
      case u'y':
      case u'd':
        date = true;
        previous = l;
        break;
      case u'h':
      case u's':
        time = true;
        previous = l;
        break;
      case u'm': {
        // Minutes follow hours or come before seconds; otherwise a month.
        std::size_t end = i;
        while (end + 1 < w.size() && Lower(w[end + 1]) == u'm') ++end;
        // Three or more letters are a month name, not minutes. In "m/d/yy h:mm" the first m has no
        // code before it and d after it, so it is a month; the second follows h, so it is minutes,
        // and the format has both date and time.
        const bool minutes = end - i < 2 && (previous == u'h' || nextCode(end + 1) == u's');
        (minutes ? time : date) = true;
        previous = u'm';
        i = end;
        break;
      }
      case u'%':
        percent = true;
        break;
      case u'.':
      case u',':
        decimals = true;
        break;
      case u'0':
        zeros = true;
        break;
      default:
        // Three characters are enough for the longest currency name looked for; an unquoted "руб"
        // or "р." is found this way.
        currency = currency || HasCurrencyText(w.substr(i, 3));
    }
  }
  // Flags are weighed from the most telling to the least. "0%" and "#,##0" are floats, as the
  // percent sign and the comma rule out an integer, and so is "#", which has no 0.
  if (date) return time ? qxdkDateTime : qxdkDate;
  if (time) return qxdkTime;
  if (currency) return qxdkCurrency;
  if (!decimals && !percent && zeros) return qxdkInteger;
  return qxdkFloat;
}

TQXXLSDataKind KindOfReadFormat(const TQXXLSDataFormats& userFormats, const std::string& text) {
  // A user format with the same text decides the kind, even where the text alone would classify
  // differently; 0xFFFF means that none matches.
  const std::uint16_t own = userFormats.IndexOfText(text);
  return own != 0xFFFF ? userFormats.Item(own).Kind : ClassifyFormat(text);
}

// ---------------------------------------------------------------- data formats

std::int32_t TQXXLSDataFormat::GetStreamSize() const { return 1 + 5 + static_cast<std::int32_t>(Format.size()); }

// The image is one byte of kind, one for the character width, four for the text length in bytes,
// then the text: "0.00" takes 6 + 4 = 10 bytes. GetStreamSize must change together with this
// layout. FormatIndex is not stored.
std::int32_t TQXXLSDataFormat::WriteToBuffer(std::string& buffer) const {
  buffer.push_back(static_cast<char>(Kind));
  buffer.push_back(0);  // byte (ANSI) text
  AppendLE32(buffer, static_cast<std::uint32_t>(Format.size()));
  buffer += Format;
  return GetStreamSize();
}

std::int32_t TQXXLSDataFormat::ReadFromBuffer(const std::uint8_t* data, size_t size) {
  static const char* const kInvalid = "Invalid data format image";
  TQXByteReader r(data, size, "ReadFromBuffer", nullptr, kInvalid);
  Kind = r.U8(nullptr);
  const std::uint8_t wide = r.U8(nullptr);
  const std::uint32_t bytes = r.U32(nullptr);
  if (wide > 1 || (wide && bytes % 2)) r.Fail(kInvalid);
  const auto text = r.Bytes(bytes, nullptr);
  if (wide) {
    std::u16string w;
    for (std::uint32_t i = 0; i < bytes; i += 2) w.push_back(GetLE16(text.data() + i));
    Format = platform::WideToAnsi(w);
  } else {
    Format.assign(reinterpret_cast<const char*>(text.data()), bytes);
  }
  return static_cast<std::int32_t>(r.Position());
}

std::int32_t TQXXLSDataFormats::GetStreamSize() const {
  std::int32_t n = 2;
  for (const auto& f : items_) n += f->GetStreamSize();
  return n;
}

std::int32_t TQXXLSDataFormats::WriteToBuffer(std::string& buffer) const {
  AppendLE16(buffer, static_cast<std::uint16_t>(items_.size()));
  for (const auto& f : items_) f->WriteToBuffer(buffer);
  return GetStreamSize();
}

// AddFormat numbers the entries afresh from their positions and drops repeated texts, so the list
// can end up shorter than the stored count. Earlier contents are gone even when the image proves
// invalid.
std::int32_t TQXXLSDataFormats::ReadFromBuffer(const std::uint8_t* data, size_t size) {
  Clear();
  TQXByteReader r(data, size, "ReadFromBuffer", nullptr, "Invalid data format image");
  const std::uint16_t count = r.U16(nullptr);
  for (std::uint16_t i = 0; i < count; ++i) {
    TQXXLSDataFormat f;
    r.Skip(static_cast<size_t>(f.ReadFromBuffer(r.Current(), r.Remaining())), nullptr);
    AddFormat(f.Kind, f.Format);
  }
  return static_cast<std::int32_t>(r.Position());
}

void TQXXLSDataFormats::Assign(const TQXXLSDataFormats& other) {
  // Clear would empty the source too if it were this list.
  if (&other == this) return;
  Clear();
  for (const auto& f : other.items_) AddFormat(f->Kind, f->Format);
}

void TQXXLSDataFormats::Clear() {
  items_.clear();
  // -1 makes the next Insert start again at the front.
  insertionPoint_ = -1;
}

void TQXXLSDataFormats::CheckRoom() const {
  // Positions stay below 0x7FFF, so none can be mistaken for the 0xFFFF with which IndexOfText
  // says "not found".
  if (items_.size() >= 0x7FFF) RaiseRangeCheck("Add");
}

TQXXLSDataFormat& TQXXLSDataFormats::Add() {
  CheckRoom();
  items_.push_back(std::make_unique<TQXXLSDataFormat>());
  return *items_.back();
}

int TQXXLSDataFormats::IndexOfFormatIndex(std::uint16_t index) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->FormatIndex == index) return static_cast<int>(i);
  return -1;
}

std::uint16_t TQXXLSDataFormats::IndexOfText(const std::string& text) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Format == text) return static_cast<std::uint16_t>(i);
  return 0xFFFF;
}

int TQXXLSDataFormats::AddFormat(TQXXLSDataKind kind, const std::string& text) {
  // A known text keeps the kind it was first added with; the kind passed now is ignored.
  const std::uint16_t found = IndexOfText(text);
  if (found != 0xFFFF) return found;
  const int previous = Count();
  TQXXLSDataFormat& f = Add();
  f.Kind = kind;
  f.Format = text;
  // The index follows from the position: the first entry of an empty list gets
  // kXLSFirstCustomFormat, the third kXLSFirstCustomFormat + 2. This is why the count is taken
  // before Add.
  f.FormatIndex = static_cast<std::uint16_t>(kXLSFirstCustomFormat + previous);
  return previous;
}

int TQXXLSDataFormats::AddBuiltIn(TQXXLSDataKind kind, std::uint16_t index) {
  const int found = IndexOfFormatIndex(index);
  if (found >= 0) return found;
  TQXXLSDataFormat& f = Add();
  f.Kind = kind;
  f.FormatIndex = index;
  return Count() - 1;
}

int TQXXLSDataFormats::Insert(std::uint16_t index, TQXXLSDataKind kind, const std::string& text) {
  CheckRoom();
  // The first Insert after Clear notes the count, and the growth since then gives the position, so
  // inserted entries stand before the older ones in the order of the calls. With 3 entries at
  // first, the point is 3: the first goes to 3 - 3 = 0, the next to 4 - 3 = 1. The caller's index
  // is kept, and neither it nor the text is checked for repeats.
  if (insertionPoint_ < 0) insertionPoint_ = Count();
  const int at = Count() - insertionPoint_;
  auto f = std::make_unique<TQXXLSDataFormat>();
  f->Kind = kind;
  f->Format = text;
  f->FormatIndex = index;
  items_.insert(items_.begin() + at, std::move(f));
  return at;
}

int TQXXLSDataFormats::IndexOfKind(TQXXLSDataKind kind) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Kind == kind) return static_cast<int>(i);
  return -1;
}

// Order matters where kinds share an index, because IndexOfFormatIndex returns the first match:
// index 1 reads back as qxdkInteger, not qxdkUnsigned, and index 0 as qxdkFloat. IndexOfKind still
// finds an entry for every kind listed.
void InitBuiltInDataFormats(TQXXLSDataFormats& formats) {
  formats.Clear();
  static constexpr std::pair<TQXXLSDataKind, std::uint16_t> kEntries[] = {
      {qxdkDate, 14},     {qxdkInteger, 1},     {qxdkUnsigned, 1}, {qxdkText, 49},  {qxdkTime, 21}, {qxdkDateTime, 22},
      {qxdkCurrency, 2},  {qxdkFloat, 0},       {qxdkNone, 0},     {qxdkEmpty, 0}, {qxdkBoolean, 0}};
  // Entries are added as they stand: several kinds share index 0 and 1.
  for (const auto& [kind, index] : kEntries) {
    TQXXLSDataFormat& f = formats.Add();
    f.Kind = kind;
    f.FormatIndex = index;
  }
}

// ---------------------------------------------------------------- number formats

TQXXLSNumberFormat& TQXXLSNumberFormats::Add() {
  if (items_.size() >= 0x7FFF) RaiseRangeCheck("Add");
  items_.emplace_back();
  return items_.back();
}

// An empty text asks for the built-in format of that index. An index that is not built in ends up
// as General with index 0, so the stored index can differ from the one passed.
TQXXLSNumberFormat& TQXXLSNumberFormats::AddFormat(std::uint16_t index, const std::string& text) {
  TQXXLSNumberFormat& f = Add();
  if (text.empty()) {
    const auto& b = FindBuiltInFormat(index);
    f.Index = b.Index;
    f.Format = b.Format;
  } else {
    f.Index = index;
    f.Format = text;
  }
  return f;
}

TQXXLSNumberFormat& TQXXLSNumberFormats::AddCopy(const TQXXLSNumberFormat& format) {
  // Copied before the list grows, in case the argument is itself an entry that the growth would
  // move.
  TQXXLSNumberFormat copy = format;
  TQXXLSNumberFormat& f = Add();
  f = copy;
  return f;
}

int TQXXLSNumberFormats::Find(std::uint16_t index) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Index == index) return static_cast<int>(i);
  return -1;
}

std::string TQXXLSNumberFormats::GetReport() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string p = std::to_string(i) + ".FORMAT";
    r += Line(p, "FormatIndexCode", Num(items_[i].Index, 2));
    r += Line(p, "Format", items_[i].Format);
  }
  return r;
}

TQXXLSDataKind KindOfFormat(const TQXXLSDataFormats& custom, const TQXXLSDataFormats& builtIn,
                            const TQXXLSNumberFormats& numberFormats, std::uint16_t index) {
  // The data formats are asked first, so they can override the category of a built-in format: with
  // the entries of InitBuiltInDataFormats, index 0 is qxdkFloat, although General by its category
  // would give qxdkNone.
  if (index < kXLSFirstCustomFormat) {
    const int b = builtIn.IndexOfFormatIndex(index);
    if (b >= 0) return builtIn.Item(b).Kind;
    if (!IsBuiltInFormat(index)) return qxdkNone;
    const auto& f = FindBuiltInFormat(index);
    const std::string text = f.Format;
    switch (f.Category) {
      case qxfcNumber:
        // Index 3, "#,##0", has no point and is an integer; index 4, "#,##0.00", has both point
        // and comma and is a float.
        if (text.find('.') == std::string::npos) return qxdkInteger;
        return text.find(',') != std::string::npos ? qxdkFloat : qxdkInteger;
      case qxfcCurrency:
      case qxfcAccounting:
        return qxdkCurrency;
      case qxfcDate:
        return qxdkDate;
      case qxfcTime:
        return qxdkTime;
      case qxfcDateTime:
        return qxdkDateTime;
      case qxfcText:
        return qxdkText;
      default:
        return qxdkNone;
    }
  }
  // The custom list goes first because it carries a kind stated outright; the format text is
  // classified only when the index is known just from numberFormats.
  const int c = custom.IndexOfFormatIndex(index);
  if (c >= 0) return custom.Item(c).Kind;
  const int n = numberFormats.Find(index);
  if (n >= 0) return ClassifyFormat(numberFormats.Item(n).Format);
  return qxdkNone;
}

// ---------------------------------------------------------------- cell format

bool SameCellFormat(const TQXCellFormat* a, const TQXCellFormat* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  // qxdkEmpty matches any kind, so the relation is not transitive: a date and a currency format
  // can both equal an empty one without equalling each other. The fill colour is compared exactly
  // here, unlike in XFEqualsCellFormat.
  return SameFont(&a->Font, &b->Font) && (a->Kind == b->Kind || a->Kind == qxdkEmpty || b->Kind == qxdkEmpty) &&
         a->HAlignment == b->HAlignment && a->WordWrap == b->WordWrap && a->VAlignment == b->VAlignment &&
         a->Rotation == b->Rotation && a->Indent == b->Indent && a->ShrinkToFit == b->ShrinkToFit &&
         a->Merged == b->Merged && a->Border == b->Border && a->FillColor == b->FillColor;
}

// ---------------------------------------------------------------- extended format

void TQXExtendedFormat::Init(std::uint16_t fontIndex, std::uint16_t formatIndex, bool style) {
  *this = TQXExtendedFormat();
  FontIndex = fontIndex;
  FormatIndex = formatIndex;
  Style = style;
  ParentStyleIndex = 0;
  Locked = true;
  // Cell XFs start with a solid fill (pattern 1), which shows the foreground colour. Index 64 is
  // the automatic one and reads as white; AddFromCellFormat therefore only has to replace
  // ForegroundIndex to set a fill.
  if (!style) {
    ForegroundIndex = 64;
    BackgroundIndex = 65;
    FillPattern = 1;
  }
}

// The shifts and masks must mirror those of DecodeFrom. Each packed field is cut to its width, so
// a value too large loses its high bits instead of spilling into the next field.
void TQXExtendedFormat::EncodeTo(TQXXFBody& body) const {
  std::uint8_t* p = body.data();
  std::memset(p, 0, kXFBodySize);
  PutLE16(p, FontIndex);
  PutLE16(p + 2, FormatIndex);
  // Four flags, then the parent in the upper 12 bits: a locked cell XF with parent 0 gives 0x0001,
  // a locked style XF with parent 0xFFF gives 0xFFF5.
  PutLE16(p + 4, static_cast<std::uint16_t>((Locked ? 1 : 0) | (Hidden ? 2 : 0) | (Style ? 4 : 0) |
                                            (Prefix123 ? 8 : 0) | ((ParentStyleIndex & 0x0FFF) << 4)));
  p[6] = static_cast<std::uint8_t>((HAlignment & 7) | (WordWrap ? 8 : 0) | ((VAlignment & 7) << 4) |
                                   (JustLast ? 0x80 : 0));
  p[7] = Rotation;
  p[8] = static_cast<std::uint8_t>((Indent & 0x0F) | (ShrinkToFit ? 0x10 : 0) | (MergeCell ? 0x20 : 0) |
                                   ((ReadOrder & 3) << 6));
  p[9] = static_cast<std::uint8_t>((ParentFormat ? 0x04 : 0) | (ParentFont ? 0x08 : 0) | (ParentWrap ? 0x10 : 0) |
                                   (ParentBorder ? 0x20 : 0) | (ParentPattern ? 0x40 : 0) |
                                   (ParentProtection ? 0x80 : 0));
  // Four line styles of 4 bits, two colours of 7 and the 2 bits of Diag fill all 32. Thin lines
  // (1) on every side with left and right colour 8 give 0x04081111. The unsigned constants keep
  // the shift into bit 31 well defined.
  std::uint32_t borders = (LeftBorderLine & 0xFu) | ((RightBorderLine & 0xFu) << 4) | ((TopBorderLine & 0xFu) << 8) |
                          ((BottomBorderLine & 0xFu) << 12) | ((LeftIndexColor & 0x7Fu) << 16) |
                          ((RightIndexColor & 0x7Fu) << 23) | ((Diag & 3u) << 30);
  PutLE32(p + 10, borders);
  // Widths of 7, 7, 7, 4, 1 and 6 again make 32 bits; a solid fill alone gives 1 << 26 =
  // 0x04000000.
  std::uint32_t more = (TopIndexColor & 0x7Fu) | ((BottomIndexColor & 0x7Fu) << 7) |
                       ((DiagonalBorders & 0x7Fu) << 14) | ((DiagBorderLine & 0xFu) << 21) |
                       (HasXFExt ? (1u << 25) : 0) | ((FillPattern & 0x3Fu) << 26);
  PutLE32(p + 14, more);
  // The automatic pair 64 and 65 gives 0x40 + 0x2080 = 0x20C0.
  PutLE16(p + 18, static_cast<std::uint16_t>((ForegroundIndex & 0x7F) | ((BackgroundIndex & 0x7F) << 7) |
                                             (XFButton ? 0x4000 : 0)));
}

void TQXExtendedFormat::DecodeFrom(const TQXXFBody& body) {
  const std::uint8_t* p = body.data();
  FontIndex = GetLE16(p);
  FormatIndex = GetLE16(p + 2);
  const std::uint16_t prot = GetLE16(p + 4);
  Locked = prot & 1;
  Hidden = prot & 2;
  Style = prot & 4;
  Prefix123 = prot & 8;
  // No mask is needed: the shift leaves just the 12 bits of the parent index, 0xFFF at most.
  ParentStyleIndex = prot >> 4;
  HAlignment = p[6] & 7;
  WordWrap = p[6] & 8;
  VAlignment = (p[6] >> 4) & 7;
  JustLast = p[6] & 0x80;
  Rotation = p[7];
  Indent = p[8] & 0x0F;
  ShrinkToFit = p[8] & 0x10;
  MergeCell = p[8] & 0x20;
  ReadOrder = (p[8] >> 6) & 3;
  ParentFormat = p[9] & 0x04;
  ParentFont = p[9] & 0x08;
  ParentWrap = p[9] & 0x10;
  ParentBorder = p[9] & 0x20;
  ParentPattern = p[9] & 0x40;
  ParentProtection = p[9] & 0x80;
  const std::uint32_t borders = GetLE32(p + 10);
  LeftBorderLine = borders & 0xF;
  RightBorderLine = (borders >> 4) & 0xF;
  TopBorderLine = (borders >> 8) & 0xF;
  BottomBorderLine = (borders >> 12) & 0xF;
  LeftIndexColor = (borders >> 16) & 0x7F;
  RightIndexColor = (borders >> 23) & 0x7F;
  Diag = (borders >> 30) & 3;
  const std::uint32_t more = GetLE32(p + 14);
  TopIndexColor = more & 0x7F;
  BottomIndexColor = (more >> 7) & 0x7F;
  DiagonalBorders = (more >> 14) & 0x7F;
  DiagBorderLine = (more >> 21) & 0xF;
  HasXFExt = (more >> 25) & 1;
  FillPattern = (more >> 26) & 0x3F;
  const std::uint16_t colours = GetLE16(p + 18);
  ForegroundIndex = colours & 0x7F;
  BackgroundIndex = (colours >> 7) & 0x7F;
  XFButton = colours & 0x4000;
}

namespace {

const char* HAlignName(std::uint8_t v) {
  static const char* const k[] = {"General", "Left",    "Centered", "Right",
                                  "Fill",    "Justify", "CenterAcrossSelection", "Distributed"};
  // 255 lies outside the names and stands for an alignment not set; DecodeFrom cannot yield it, as
  // it keeps three bits.
  if (v == 255) return "NotSpecified";
  return v < 8 ? k[v] : "";
}
const char* VAlignName(std::uint8_t v) {
  static const char* const k[] = {"Top", "Center", "Bottom", "Justify", "Distributed"};
  return v < 5 ? k[v] : "";
}
const char* LineName(std::uint8_t v) {
  static const char* const k[] = {"None",         "Thin",    "Medium",        "Dashed",     "Dotted",
                                  "Thick",        "Double",  "Hair",          "MediumDashed", "DashDot",
                                  "MediumDashDot", "DashDotDot", "MediumDashDotDot", "SlantedDashDot"};
  v &= 0x7F;
  return v < 14 ? k[v] : "";
}

}  // namespace

std::string TQXExtendedFormat::GetReport(const std::string& p) const {
  std::string r;
  r += Line(p, "FontIndex", Num(FontIndex, 2));
  r += Line(p, "FormatIndex", Num(FormatIndex, 2));
  r += Line(p, "ParentStyleIndex", Num(ParentStyleIndex, 2));
  r += Line(p, "Locked", Bool(Locked));
  r += Line(p, "Hidden", Bool(Hidden));
  r += Line(p, "123Prefix", Bool(Prefix123));
  r += Line(p, "Style", Bool(Style));
  // Style XFs stop here, after the parent flags; alignment, borders and fill are listed for cell
  // XFs only.
  if (Style) {
    r += Line(p, "ParentFormat", Bool(ParentFormat));
    r += Line(p, "ParentFont", Bool(ParentFont));
    r += Line(p, "ParentWrap", Bool(ParentWrap));
    r += Line(p, "ParentBorder", Bool(ParentBorder));
    r += Line(p, "ParentPattern", Bool(ParentPattern));
    r += Line(p, "ParentProtection", Bool(ParentProtection));
    r += Line(p, "HasXFExt", Bool(HasXFExt));
    r += Line(p, "XFButton", Bool(XFButton));
    return r;
  }
  r += Line(p, "HAlignment", HAlignName(HAlignment));
  r += Line(p, "WordWrap", Bool(WordWrap));
  r += Line(p, "VAlignment", VAlignName(VAlignment));
  r += Line(p, "LeftBorderLine", LineName(LeftBorderLine));
  r += Line(p, "RightBorderLine", LineName(RightBorderLine));
  r += Line(p, "TopBorderLine", LineName(TopBorderLine));
  r += Line(p, "BottomBorderLine", LineName(BottomBorderLine));
  r += Line(p, "JustLast", Bool(JustLast));
  r += Line(p, "Rotation", Num(Rotation, 1));
  r += Line(p, "Indent", Num(Indent, 1));
  r += Line(p, "ShrinkToFit", Bool(ShrinkToFit));
  r += Line(p, "MergeCell", Bool(MergeCell));
  r += Line(p, "ReadOrder", Num(ReadOrder, 1));
  r += Line(p, "LeftIndexColor", Num(LeftIndexColor, 1));
  r += Line(p, "RightIndexColor", Num(RightIndexColor, 1));
  r += Line(p, "Diag", Num(Diag, 1));
  r += Line(p, "TopIndexColor", Num(TopIndexColor, 1));
  r += Line(p, "BottomIndexColor", Num(BottomIndexColor, 1));
  r += Line(p, "DiagonalBorders", Num(DiagonalBorders, 1));
  r += Line(p, "DiagBorderLine", Num(DiagBorderLine, 1));
  r += Line(p, "FillPattern", Num(FillPattern, 1));
  r += Line(p, "ForegroundIndex", Num(ForegroundIndex, 1));
  r += Line(p, "BackgroundIndex", Num(BackgroundIndex, 1));
  return r;
}

// ---------------------------------------------------------------- conversions

void CellFormatFromXF(const TQXXLSFormatContext& context, const TQXExtendedFormat& xf, TQXCellFormat& format) {
  // The format takes over a font and a data kind in place of the indices, so it stays meaningful
  // without the workbook's lists. The context's font and format lists must be filled as far as
  // this XF refers to them.
  format.Font = context.GetFontByIndex(xf.FontIndex);
  format.Kind = context.KindOfFormatIndex(xf.FormatIndex);
  format.HAlignment = xf.HAlignment;
  format.WordWrap = xf.WordWrap;
  format.VAlignment = xf.VAlignment;
  format.Rotation = xf.Rotation;
  format.Indent = xf.Indent;
  format.ShrinkToFit = xf.ShrinkToFit;
  format.Border.Lines = {xf.LeftBorderLine, xf.RightBorderLine, xf.TopBorderLine, xf.BottomBorderLine};
  // An automatic (white) colour on a drawn line is shown black.
  auto borderColor = [](std::uint8_t index, std::uint8_t line) {
    TQXColor c = PaletteColor(index);
    return (c == clWhite && line != 0) ? clBlack : c;
  };
  format.Border.Colors = {borderColor(xf.LeftIndexColor, xf.LeftBorderLine),
                          borderColor(xf.RightIndexColor, xf.RightBorderLine),
                          borderColor(xf.TopIndexColor, xf.TopBorderLine),
                          borderColor(xf.BottomIndexColor, xf.BottomBorderLine)};
  // Only the foreground colour counts as the fill; FillPattern and BackgroundIndex are not carried
  // over.
  format.FillColor = PaletteColor(xf.ForegroundIndex);
  format.Merged = xf.MergeCell;
}

namespace {

// Whether a colour index shows a colour once the colour is mapped to the
// palette (white is both index 1 and the automatic index 64).
bool ShowsColor(std::uint8_t index, TQXColor color) { return PaletteColor(index) == PaletteColor(PaletteIndex(color)); }

}  // namespace

// The test by which IndexOfCellFormat finds an XF to reuse, so it has to accept an XF that
// AddFromCellFormat made from the same format. Colours are compared after mapping to the palette
// for that reason: a fill of 0xFEFEFE is stored as index 1, white, and still matches it.
bool XFEqualsCellFormat(const TQXXLSFormatContext& context, const TQXExtendedFormat& xf,
                        const TQXCellFormat& format) {
  if (xf.Style) return false;
  const TQXFont& font = context.GetFontByIndex(xf.FontIndex);
  if (!SameFont(&font, &format.Font)) return false;
  const TQXXLSDataKind kind = context.KindOfFormatIndex(xf.FormatIndex);
  if (!(kind == format.Kind || kind == qxdkEmpty || format.Kind == qxdkEmpty)) return false;
  return xf.HAlignment == format.HAlignment && xf.WordWrap == format.WordWrap && xf.VAlignment == format.VAlignment &&
         xf.Rotation == format.Rotation && xf.Indent == format.Indent && xf.ShrinkToFit == format.ShrinkToFit &&
         xf.LeftBorderLine == format.Border.Lines.Left && xf.RightBorderLine == format.Border.Lines.Right &&
         xf.TopBorderLine == format.Border.Lines.Top && xf.BottomBorderLine == format.Border.Lines.Bottom &&
         xf.MergeCell == format.Merged && ShowsColor(xf.ForegroundIndex, format.FillColor) &&
         ShowsColor(xf.LeftIndexColor, format.Border.Colors.Left) &&
         ShowsColor(xf.RightIndexColor, format.Border.Colors.Right) &&
         ShowsColor(xf.TopIndexColor, format.Border.Colors.Top) &&
         ShowsColor(xf.BottomIndexColor, format.Border.Colors.Bottom);
}

// ---------------------------------------------------------------- lists

TQXFont& TQXXLSFileStreamFonts::Add(const TQXFont* font) {
  if (items_.size() >= 0x7FFF) RaiseRangeCheck("Add");
  items_.push_back(font ? *font : TQXFont());
  return items_.back();
}

// Compares with SameFont, so "arial" finds "Arial" and no second entry is needed for it.
int TQXXLSFileStreamFonts::IndexOf(const TQXFont& font) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameFont(&items_[i], &font)) return static_cast<int>(i);
  return -1;
}

std::string TQXXLSFileStreamFonts::GetReport() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TQXFont& f = items_[i];
    const std::string p = std::to_string(i) + ".FONT";
    std::string style;
    if (f.Bold()) style += "-Bold-";
    if (f.Italic()) style += "-Italic-";
    if (f.Underline()) style += "-Underline-";
    if (f.StrikeOut()) style += "-StrikeOut-";
    char color[16];
    std::snprintf(color, sizeof color, "$%08X", f.Color());
    r += Line(p, "Name", f.Name());
    r += Line(p, "Charset", Num(f.Charset(), 1));
    r += Line(p, "Size", Num(static_cast<std::uint32_t>(f.Size()), 4));
    r += Line(p, "Color", color);
    r += Line(p, "Style", style);
  }
  return r;
}

TQXExtendedFormat& TQXXLSFileStreamExtendedFormats::Add() {
  if (items_.size() >= 0x7FFF) RaiseRangeCheck("Add");
  items_.emplace_back();
  items_.back().Init(0, 0, false);
  return items_.back();
}

TQXExtendedFormat& TQXXLSFileStreamExtendedFormats::AddFromCellFormat(const TQXXLSFormatContext& context,
                                                                      const TQXCellFormat& format) {
  TQXExtendedFormat& xf = Add();
  // The context supplies the indices, and the XF keeps only these, so the font and number format
  // lists must not be reordered afterwards.
  xf.FontIndex = context.GetFontIndex(format.Font);
  xf.FormatIndex = context.GetKindFormatIndex(format.Kind);
  xf.Style = false;
  xf.HAlignment = format.HAlignment;
  xf.WordWrap = format.WordWrap;
  xf.VAlignment = format.VAlignment;
  xf.Rotation = format.Rotation;
  xf.Indent = format.Indent;
  xf.ShrinkToFit = format.ShrinkToFit;
  xf.LeftBorderLine = format.Border.Lines.Left;
  xf.RightBorderLine = format.Border.Lines.Right;
  xf.TopBorderLine = format.Border.Lines.Top;
  xf.BottomBorderLine = format.Border.Lines.Bottom;
  xf.ForegroundIndex = PaletteIndex(format.FillColor);
  xf.LeftIndexColor = PaletteIndex(format.Border.Colors.Left);
  xf.RightIndexColor = PaletteIndex(format.Border.Colors.Right);
  xf.TopIndexColor = PaletteIndex(format.Border.Colors.Top);
  xf.BottomIndexColor = PaletteIndex(format.Border.Colors.Bottom);
  xf.MergeCell = format.Merged;
  // In a cell XF a set attribute flag means "this XF's own value"; with the
  // flags clear, readers that honour them take the parent style's font,
  // number format, alignment, borders and fill instead of the cell's.
  xf.ParentFormat = xf.ParentFont = xf.ParentWrap = xf.ParentBorder = xf.ParentPattern = true;
  return xf;
}

int TQXXLSFileStreamExtendedFormats::IndexOfCellFormat(const TQXXLSFormatContext& context,
                                                        const TQXCellFormat& format) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (XFEqualsCellFormat(context, items_[i], format)) return static_cast<int>(i);
  return -1;
}

void TQXXLSFileStreamExtendedFormats::DecodeRaw(TQXExtendedFormat& xf, int index) const {
  // Decodes on demand from the stored record bodies; at() raises an exception for an index outside
  // them.
  xf.DecodeFrom(raw_.at(index));
}

std::string TQXXLSFileStreamExtendedFormats::GetReport() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) r += items_[i].GetReport(std::to_string(i) + ".XF");
  return r;
}

TQXStyleInformation& TQXXLSFileStreamStyleInformation::Add() {
  if (items_.size() >= 0x7FFF) RaiseRangeCheck("Add");
  items_.emplace_back();
  return items_.back();
}

TQXStyleInformation& TQXXLSFileStreamStyleInformation::AddBuiltIn(std::uint16_t xfIndex, std::uint8_t styleNumber) {
  TQXStyleInformation& s = Add();
  s.StyleIndex = xfIndex;
  s.BuiltIn = true;
  s.StyleNumbers = styleNumber;
  // BIFF8 uses 0xFF for a built-in style without an outline level; only the row and column level
  // styles have one.
  s.OutlineLevel = 0xFF;
  return s;
}

std::string TQXXLSFileStreamStyleInformation::GetReport() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& s = items_[i];
    const std::string p = std::to_string(i) + ".STYLE";
    r += Line(p, "StyleIndex", Num(s.StyleIndex, 2));
    r += Line(p, "BuiltIn", Bool(s.BuiltIn));
    r += Line(p, "UserStyle", s.UserStyle);
    r += Line(p, "StyleNumbers", Num(s.StyleNumbers, 1));
    r += Line(p, "OutlineLevel", Num(s.OutlineLevel, 1));
  }
  return r;
}

TQXSheetInformation& TQXXLSFileStreamSheetInformation::Add() {
  if (items_.size() >= 0x7FFF) RaiseRangeCheck("Add");
  items_.emplace_back();
  // Taken after the entry is in the list, hence the minus one: the first sheet gets 0.
  items_.back().Index = static_cast<std::uint16_t>(items_.size() - 1);
  return items_.back();
}

TQXSheetInformation& TQXXLSFileStreamSheetInformation::AddSheet(const std::string& name) {
  TQXSheetInformation& s = Add();
  s.SheetName = name;
  // Tab IDs count from 1, so the sheet at index 0 gets 1.
  s.TabID = static_cast<std::uint16_t>(s.Index + 1);
  return s;
}

TQXSheetInformation* TQXXLSFileStreamSheetInformation::FindByPosition(std::uint32_t position) {
  // Links a stream position to the sheet whose BOF is declared there; a position that no sheet
  // claims gives null, which the caller must expect.
  for (auto& s : items_)
    if (s.BOFStreamPosition == position) return &s;
  return nullptr;
}

std::string TQXXLSFileStreamSheetInformation::GetReport() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& s = items_[i];
    const std::string p = std::to_string(i) + ".BOUNDSHEET";
    r += Line(p, "Index", Num(s.Index, 2));
    r += Line(p, "BOFStreamPosition", Num(s.BOFStreamPosition, 4));
    r += Line(p, "HiddenState", Num(s.HiddenState, 1));
    r += Line(p, "SheetType", Num(s.SheetType, 1));
    r += Line(p, "SheetName", s.SheetName);
    r += Line(p, "TabID", Num(s.TabID, 2));
  }
  return r;
}

}  // namespace qx
