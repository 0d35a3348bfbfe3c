/*
 * Scans XML text into callbacks, writes XML into Output, and converts texts, numbers, booleans and
 * dates. ScanNodes cuts a buffer at its markup and passes the nodes to HandleNode, which keeps the
 * stack of open elements and calls OnElement, OnText, OnComment and, through ParseAttributes,
 * OnAttribute. Parse takes a whole document; BeginPieces, ParsePiece and EndPieces take it in
 * parts, with an unfinished tag kept in pending_ between calls. The writer uses the same Kind,
 * Current, Elements and attribute counters as the scanner, so reading and writing cannot be mixed
 * on one object. TQXXMLStream learns the encoding from the XML declaration and uses it when
 * decoding and encoding texts.
 */
#include "documents/xml.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"

namespace qx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view View(const char* p, std::size_t n) { return {p, n}; }

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Expects a code point up to 0x10FFFF, which UnescapeText checks before calling. For example,
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// ---------------------------------------------------------------- scanner

void TQXXML::Push(const char* name, std::size_t nameLength) {
  // The enclosing element goes on the stack and the new one stays in Current. The first push
  // therefore stores the empty Current, and Parent() of a top-level element is that empty entry,
  // not null.
  Elements.push_back(Current);
  Current = TQXXMLElement{Kind, name, nameLength};
}

void TQXXML::PushScanned(const char* name, std::size_t nameLength) {
  // The name is copied because the scanned buffer does not outlast the element: the next piece may
  // come in another buffer, and ParsePiece shifts pending_ after scanning it.
  scannedNames_.emplace_back(name, nameLength);
  Push(scannedNames_.back().data(), nameLength);
}

void TQXXML::Pop() {
  // Names pushed by the writer have no copy in scannedNames_, so a copy is dropped only when
  // Current is the element it was made for.
  if (!scannedNames_.empty() && Current.Name == scannedNames_.back().data()) scannedNames_.pop_back();
  // A surplus end tag finds the stack empty and just resets Current.
  if (Elements.empty()) {
    Current = TQXXMLElement{};
    return;
  }
  Current = Elements.back();
  Elements.pop_back();
}

const TQXXMLElement* TQXXML::Parent() const { return Elements.empty() ? nullptr : &Elements.back(); }

void TQXXML::Parse(const char* buffer, std::size_t length) {
  BeginPieces();
  ScanNodes(buffer, length, true);
}

// Must run before the first ParsePiece of a document; it is also what lifts a stop set by a
// callback of the previous one.
void TQXXML::BeginPieces() {
  Elements.clear();
  scannedNames_.clear();
  Current = TQXXMLElement{};
  Kind = qxnNone;
  pending_.clear();
  resume_ = 0;
  resumeQuote_ = 0;
  depth_ = 0;
  stopped_ = false;
}

// Returns false once a callback has asked to stop, and ignores further pieces until BeginPieces.
// Input that ScanNodes did not use is put in front of the next piece, so a tag is always handled
// as one contiguous block.
bool TQXXML::ParsePiece(const char* data, std::size_t length) {
  if (stopped_) return false;
  if (pending_.empty()) {
    const std::size_t used = ScanNodes(data, length, false);
    pending_.assign(data + used, length - used);
  } else {
    pending_.append(data, length);
    const std::size_t used = ScanNodes(pending_.data(), pending_.size(), false);
    pending_.erase(0, used);
  }
  return !stopped_;
}

void TQXXML::EndPieces() {
  // What is left here is a tag or comment that was never closed; with last set, ScanNodes drops it
  // without a callback.
  if (!stopped_ && !pending_.empty()) ScanNodes(pending_.data(), pending_.size(), true);
  pending_.clear();
  pending_.shrink_to_fit();
}

// Returns how many bytes were used. With last false, an unfinished tag or comment is left unused
// from its "<" on, so the caller can offer it again with more data behind it; with last true it is
// discarded.
std::size_t TQXXML::ScanNodes(const char* buffer, std::size_t length, bool last) {
  const char* p = buffer;
  const char* end = buffer + length;
  const auto taken = [&](const char* at) { return static_cast<std::size_t>(at - buffer); };
  while (p < end) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (!lt) {
      // A text at the end of a piece may go on in the next one; at the end
      // of the document it belongs to no complete element and is dropped.
      if (!last && depth_ > 0) {
        // One text may thus reach OnText in several calls, cut at any byte, even inside an entity
        // or a multi-byte character. A reader has to join the parts before decoding them.
        Kind = qxnText;
        HandleNode(p, static_cast<std::size_t>(end - p), stopped_);
      }
      return length;
    }
    // Text outside any element is not reported.
    if (depth_ > 0 && lt > p) {
      Kind = qxnText;
      HandleNode(p, static_cast<std::size_t>(lt - p), stopped_);
      if (stopped_) return taken(lt);
      p = lt;
    }
    // Where a tag cut at the previous piece's end was searched to.
    const std::size_t resume = lt == buffer ? resume_ : 0;
    std::uint8_t kind;
    const char* content;
    std::size_t contentLength;
    const std::size_t left = static_cast<std::size_t>(end - lt);
    // With fewer than four bytes, "<!-" could still become a comment or a declaration, and the two
    // end by different rules, so the decision waits for the next piece.
    if (!last && left < 4 && std::memcmp(lt, "<!--", left) == 0) return taken(lt);
    if (left >= 4 && std::memcmp(lt, "<!--", 4) == 0) {
      // A comment ends at "-->" only; a ">" inside it does not end it.
      std::string_view rest(lt + 4, left - 4);
      // Continues six bytes before the point already searched: four because rest starts after
      // "<!--", and two because the last piece may have ended in the "--" of "-->".
      std::size_t close = rest.find("-->", resume > 6 ? resume - 6 : 0);
      if (close == std::string_view::npos) {
        if (last) return length;
        resume_ = left;
        return taken(lt);
      }
      kind = qxnComment;
      content = lt + 4;
      contentLength = close;
      p = lt + 4 + close + 3;
    } else {
      // The tag ends at the first ">" outside a quoted attribute value.
      const char* q = lt + (resume > 0 ? resume : 1);
      char quote = resume > 0 ? resumeQuote_ : 0;
      for (; q < end; ++q) {
        if (quote) {
          if (*q == quote) quote = 0;
        } else if (*q == '"' || *q == '\'') {
          quote = *q;
        } else if (*q == '>') {
          break;
        }
      }
      if (q >= end) {
        if (last) return length;
        // Keeps the distance searched and the open quote, so that a long tag is not searched from
        // its start with every piece. For `<a b="x>` these are 8 and the double quote; the next
        // piece then continues inside the value, and the ">" already passed does not end the tag.
        resume_ = static_cast<std::size_t>(q - lt);
        resumeQuote_ = quote;
        return taken(lt);
      }
      const char* inner = lt + 1;
      std::size_t n = static_cast<std::size_t>(q - inner);
      p = q + 1;
      resume_ = 0;
      resumeQuote_ = 0;
      if (n == 0) continue;  // "<>"
      // The length test excludes "<?>", whose single "?" would count as both first and last
      // character and make n - 2 wrap around.
      if (inner[0] == '?' && n >= 2 && inner[n - 1] == '?') {
        kind = qxnInstruction;
        content = inner + 1;
        contentLength = n - 2;
      } else if (inner[0] == '!') {
        kind = qxnStartTag;  // declarations count as start tags
        content = inner + 1;
        contentLength = n - 1;
      } else if (inner[0] == '/') {
        kind = qxnEndTag;
        content = inner + 1;
        contentLength = n - 1;
      } else if (inner[n - 1] == '/') {
        kind = qxnEmptyTag;
        content = inner;
        contentLength = n - 1;
      } else {
        kind = qxnStartTag;
        content = inner;
        contentLength = n;
      }
    }
    resume_ = 0;
    resumeQuote_ = 0;
    // Empty tags leave depth_ unchanged. It is counted apart from Elements and only decides
    // whether text is reported.
    if (kind == qxnStartTag) ++depth_;
    if (kind == qxnEndTag) --depth_;
    Kind = kind;
    HandleNode(content, contentLength, stopped_);
    if (stopped_) return taken(p);
  }
  return taken(p);
}

// Start and empty tags are pushed before OnElement, so inside the callbacks Current is the element
// itself and Parent() the one around it. For an end tag the pop follows OnElement, so Current is
// still the open element there; the two names are not compared.
void TQXXML::HandleNode(const char* start, std::size_t length, bool& stop) {
  // Zero means that no attributes are wanted. OnElement has to raise AttrCount for a tag whose
  // attributes should be delivered, otherwise ParseAttributes returns at once.
  AttrCount = 0;
  AttrIndex = 0;
  std::size_t nameLength = 0;
  while (nameLength < length && !IsBlank(start[nameLength])) ++nameLength;
  const char* rest = start + nameLength;
  const char* end = start + length;
  switch (Kind) {
    case qxnInstruction:
      OnElement(start, nameLength);
      ParseAttributes(rest, end, stop);
      break;
    case qxnComment:
      OnComment(start, length);
      break;
    case qxnStartTag:
      PushScanned(start, nameLength);
      OnElement(start, nameLength);
      ParseAttributes(rest, end, stop);
      break;
    case qxnEndTag:
      while (length > 0 && IsBlank(start[length - 1])) --length;
      OnElement(start, length);
      Pop();
      break;
    case qxnEmptyTag:
      PushScanned(start, nameLength);
      OnElement(start, nameLength);
      ParseAttributes(rest, end, stop);
      // An empty tag gives one OnElement call with Kind qxnEmptyTag and no end-tag call, so a
      // reader has to finish such an element itself.
      Pop();
      break;
    case qxnText:
      OnText(start, length);
      break;
    default:
      break;
  }
}

// Delivers attributes until AttrIndex reaches AttrCount. The loop does not advance AttrIndex;
// OnAttribute does so for the ones it takes. In an XML declaration AttrCount is 1, version passes
// without counting, and encoding counts and ends the loop. Values are passed as they stand in the
// markup, with entities still escaped.
void TQXXML::ParseAttributes(const char* p, const char* end, bool& /*stop*/) {
  // A stop from OnAttribute ends this tag's attributes only; the scan of the document goes on.
  bool attrStop = false;
  while (p < end && AttrIndex < AttrCount && !attrStop) {
    while (p < end && IsBlank(*p)) ++p;
    if (p >= end) break;
    const char* name = p;
    while (p < end && *p != '=' && !IsBlank(*p)) ++p;
    std::size_t nameLength = static_cast<std::size_t>(p - name);
    while (p < end && IsBlank(*p)) ++p;
    if (p >= end || *p != '=') continue;  // a piece without a value is ignored
    ++p;
    while (p < end && IsBlank(*p)) ++p;
    if (p >= end) break;
    if (*p != '"' && *p != '\'') {
      // Values without quotes are not delivered.
      while (p < end && !IsBlank(*p)) ++p;
      continue;
    }
    char quote = *p++;
    const char* value = p;
    while (p < end && *p != quote) ++p;
    if (p >= end) break;  // unterminated value
    std::size_t valueLength = static_cast<std::size_t>(p - value);
    ++p;
    if (nameLength == 0) continue;
    OnAttribute(name, nameLength, attrStop, valueLength, value);
  }
}

// ---------------------------------------------------------------- writer

void TQXXML::WriteElement(std::uint8_t kind, const char* name, std::size_t nameLength, std::uint16_t attrCount) {
  if (kind == qxnNone || !name || nameLength == 0) return;
  Kind = kind;
  AttrCount = attrCount;
  AttrIndex = 0;
  std::string_view n(name, nameLength);
  switch (kind) {
    case qxnInstruction:
      Output += "<?";
      Output += n;
      if (attrCount == 0) Output += "?>";
      break;
    case qxnStartTag:
      Output += '<';
      Output += n;
      if (attrCount == 0) Output += '>';
      Push(name, nameLength);
      break;
    case qxnEndTag:
      Output += "</";
      Output += n;
      Output += '>';
      Pop();
      break;
    case qxnEmptyTag:
      Output += '<';
      Output += n;
      if (attrCount == 0) Output += "/>";
      else Push(name, nameLength);
      break;
    default:
      break;
  }
}

// The value is written as given, so the caller must have escaped and encoded it.
void TQXXML::WriteAttribute(std::string_view name, std::string_view value) {
  if (AttrIndex >= AttrCount) return;
  ++AttrIndex;
  Output += ' ';
  Output += name;
  Output += "=\"";
  Output += value;
  Output += '"';
  if (AttrIndex == AttrCount) {
    if (Kind == qxnInstruction) {
      Output += "?>";
    } else if (Kind == qxnStartTag) {
      Output += '>';
    } else if (Kind == qxnEmptyTag) {
      Output += "/>";
      Pop();
    }
  }
}

// Does no escaping. It also changes Kind, so it must not come between a tag and its last
// attribute: WriteAttribute would no longer know which bracket closes the tag.
void TQXXML::WriteText(std::string_view text) {
  Kind = qxnText;
  Output += text;
}

void TQXXML::WriteRaw(std::string_view text) { Output += text; }

// ---------------------------------------------------------------- stream

TQXXMLStream::TQXXMLStream() = default;

void TQXXMLStream::SetEncoding(int index) {
  if (index < qxeNone || index > qxeWindows1251) index = qxeNone;
  encoding_ = index;
}

std::string TQXXMLStream::EncodingName() const {
  switch (encoding_) {
    case qxeUtf8:
      return "UTF-8";
    case qxeWindows1251:
      return "WINDOWS-1251";
    default:
      return "";
  }
}

// Asks for a single attribute of the XML declaration, the encoding. For other elements AttrCount
// stays 0 unless a subclass sets it.
void TQXXMLStream::OnElement(const char* name, std::size_t nameLength) {
  InXmlDeclaration = false;
  if (Kind == qxnInstruction && View(name, nameLength) == "xml") {
    InXmlDeclaration = true;
    AttrCount = 1;
  }
}

void TQXXMLStream::OnAttribute(const char* name, std::size_t nameLength, bool& stop, std::size_t valueLength,
                               const char* value) {
  if (!InXmlDeclaration || View(name, nameLength) != "encoding") return;
  std::string_view v(value, valueLength);
  // A name other than these two leaves the encoding as it was.
  if (EqualsNoCase(v, "UTF-8")) SetEncoding(qxeUtf8);
  else if (EqualsNoCase(v, "WINDOWS-1251")) SetEncoding(qxeWindows1251);
  ++AttrIndex;
  InXmlDeclaration = false;
  stop = true;
}

void TQXXMLStream::DecodeText(const char* data, std::size_t length, std::string& text) const {
  std::string raw(data, length);
  // References are resolved while the text is still UTF-8, so characters given as numbers are
  // appended as UTF-8 and converted together with the rest. In the other branch they have to
  // become ANSI straight away.
  if (encoding_ == qxeUtf8) text = platform::Utf8ToAnsi(UnescapeText(raw, false, true));
  else text = UnescapeText(raw, false, false);
}

void TQXXMLStream::EncodeText(const std::string& text, std::string& result) const {
  if (encoding_ == qxeUtf8) result = platform::AnsiToUtf8(text);
  else if (encoding_ == qxeWindows1251) result = text;
}

void TQXXMLStream::EscapeAndEncode(const std::string& text, std::string& result) const {
  EncodeText(EscapeText(text), result);
}

void TQXXMLStream::IntegerToText(std::int64_t value, std::string& result) const {
  EncodeText(std::to_string(value), result);
}

void TQXXMLStream::FloatToText(double value, std::string& result) const { EncodeText(FloatToXmlText(value), result); }

void TQXXMLStream::BooleanToText(bool value, std::string& result) const { EncodeText(value ? "1" : "0", result); }

std::string FloatToXmlText(double value) {
  // Infinities and NaN have no numeric text here and are written as 0. The next test also turns
  // negative zero into "0" instead of "-0".
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";
  // The shortest text that reads back as the same double: fewer digits
  // would change about a quarter of all doubles.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  // to_chars writes "1e+20"; upper case is what spreadsheet programs write.
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// Skips everything before the first sign or digit and stops at the first character that is not a
// digit, comma or space: "1,234.9" gives 1234. Text without digits gives 0.
std::int64_t TQXXMLStream::TextToInt64(const char* data, std::size_t length) {
  std::size_t i = 0;
  while (i < length && !(data[i] == '-' || data[i] == '+' || (data[i] >= '0' && data[i] <= '9'))) ++i;
  bool negative = false;
  while (i < length && (data[i] == '-' || data[i] == '+')) negative = (data[i++] == '-') != negative;
  std::uint64_t v = 0;
  for (; i < length; ++i) {
    char c = data[i];
    if (c == ',' || c == ' ') continue;  // thousand separators
    if (c < '0' || c > '9') break;
    if (v > (0xFFFFFFFFFFFFFFFFull - 9) / 10) break;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // The magnitude is kept unsigned because that of INT64_MIN, 2^63, does not fit a positive int64;
  // it is answered directly instead of being negated.
  if (negative) return v >= (1ull << 63) ? INT64_MIN : -static_cast<std::int64_t>(v);
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

bool TQXXMLStream::TextToBoolean(const char* data, std::size_t length) {
  std::string_view v(data, length);
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  if (EqualsNoCase(v, "TRUE") || EqualsNoCase(v, "T") || EqualsNoCase(v, "YES") || EqualsNoCase(v, "Y")) return true;
  // Other texts count by their number: "1" is true, while "0", "FALSE" and an empty text all read
  // as 0 and are false.
  return TextToFloat(v.data(), v.size()) != 0;
}

double TQXXMLStream::TextToFloat(const char* data, std::size_t length) {
  std::size_t i = 0;
  while (i < length && !(data[i] == '-' || data[i] == '+' || data[i] == '.' || (data[i] >= '0' && data[i] <= '9')))
    ++i;
  // from_chars accepts a leading minus but not a plus.
  if (i < length && data[i] == '+') ++i;
  double v = 0;
  // Takes "." as the decimal point whatever the locale. When no number can be read, v keeps its 0.
  std::from_chars(data + i, data + length, v, std::chars_format::general);
  return v;
}

// Returns days as a floating-point number with the time as the fraction: "2024-01-02T12:00:00"
// gives 45293.5. Text too short for a full date, or with a month or day out of range, gives 0.
double TQXXMLStream::TextToDateTime(const char* data, std::size_t length) {
  // Fields of fixed width, each window starting one character after the
  // previous field: "2024-01-02T03:04:05.123" as well as "20240102030405123".
  static const int widths[] = {4, 2, 2, 2, 2, 2, 3};
  int fields[7] = {0, 0, 0, 0, 0, 0, 0};
  // The fifth character alone decides between the two layouts. With a separator the fields start
  // at 0, 5, 8, 11, 14, 17 and 20, without one at 0, 4, 6, 8, 10, 12 and 14.
  bool separated = length > 4 && (data[4] < '0' || data[4] > '9');
  std::size_t pos = 0;
  for (int f = 0; f < 7; ++f) {
    if (pos + widths[f] > length) {
      if (f < 3) return 0;  // no full date
      // Fields beyond the end of the text stay 0, so a date alone means midnight.
      break;
    }
    int v = 0;
    for (int k = 0; k < widths[f]; ++k) {
      char c = data[pos + k];
      if (c < '0' || c > '9') return f < 3 ? 0 : v;
      v = v * 10 + (c - '0');
    }
    fields[f] = v;
    pos += widths[f] + (separated ? 1 : 0);
  }
  int y = fields[0];
  unsigned m = static_cast<unsigned>(fields[1]), d = static_cast<unsigned>(fields[2]);
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no other month.
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 gives y = -1 and era -1, which keeps yoe
  // within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
  // is 0, so the result is 25569.
  double days = static_cast<double>(era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 25569);
  return days + (fields[3] * 3600.0 + fields[4] * 60.0 + fields[5] + fields[6] / 1000.0) / 86400.0;
}

// The apostrophe stays as it is, which suits WriteAttribute because it puts values in double
// quotes.
std::string TQXXMLStream::EscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 cannot carry these control characters even as references, so they are dropped; a
        // caller that needs them must encode them before this call.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out.push_back(c);
    }
  }
  return out;
}

// Goes through the text once and does not look at its own output again, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string TQXXMLStream::UnescapeText(const std::string& text, bool withBlanks, bool utf8) {
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    std::size_t semi = text.find(';', i + 1);
    // A semicolon missing or more than 12 characters away means a bare "&", which is kept as text.
    if (semi == std::string::npos || semi - i > 12) {
      out.push_back('&');
      continue;
    }
    std::string_view ent(text.data() + i + 1, semi - i - 1);
    bool done = true;
    if (ent == "quot") out.push_back('"');
    else if (ent == "lt") out.push_back('<');
    else if (ent == "gt") out.push_back('>');
    else if (ent == "amp") out.push_back('&');
    else if (ent == "apos") out.push_back('\'');
    else if (withBlanks && ent == "nbsp") out.push_back(' ');
    else if (ent.size() >= 2 && ent[0] == '#') {
      std::uint32_t cp = 0;
      bool hex = ent[1] == 'x' || ent[1] == 'X';
      auto r = std::from_chars(ent.data() + (hex ? 2 : 1), ent.data() + ent.size(), cp, hex ? 16 : 10);
      // The whole reference must be a number: "&#x41;" gives "A", while "&#x;" and "&#65a;" stay
      // as they are.
      if (r.ec != std::errc() || r.ptr != ent.data() + ent.size() || cp > 0x10FFFF) {
        done = false;
      } else if (utf8) {
        AppendUtf8(out, cp);
      } else if (cp < 0x10000) {
        out += platform::WideToAnsi(std::u16string(1, static_cast<char16_t>(cp)));
      } else {
        out.push_back('?');
      }
    } else {
      done = false;
    }
    // An unknown entity is kept literally: only the "&" is written here, and the loop copies the
    // rest as ordinary characters.
    if (!done) {
      out.push_back('&');
      continue;
    }
    i = semi;
  }
  return out;
}

}  // namespace qx
