// A small event scanner for XML held in memory and a writer that appends XML
// to its own growing buffer. Not validating and not namespace-aware: the
// scanner splits the text into tags and text, classifies each tag, reports
// names, attributes, text and comments to virtual handlers and keeps a stack
// of open elements. Malformed markup is never an error here: it is scanned by
// the same rules, and scanning ends at the last complete tag; the parts built
// on top decide what a missing element means.
//
// TQXXMLStream adds the declaration's encoding, the conversions of values
// between text and numbers (always with a point as decimal separator) and the
// escaping of texts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/object.h"

namespace qx {

enum TQXXMLNodeKind : std::uint8_t {
  qxnNone = 0,
  qxnInstruction = 1,  // <?name ...?>
  qxnComment = 2,      // <!--...-->
  qxnStartTag = 3,     // <name ...>, also <!DOCTYPE ...>
  qxnEndTag = 4,       // </name>
  qxnEmptyTag = 5,     // <name .../>
  qxnText = 6,
};

// An element on the stack: its kind and its name (pointing into the scanned
// buffer or into the writer's caller's text).
struct TQXXMLElement {
  std::uint8_t Kind = qxnNone;
  const char* Name = nullptr;
  std::size_t NameLength = 0;
  std::string_view NameView() const { return {Name ? Name : "", NameLength}; }
};

class TQXXML : public TObject {
 public:
  TQXXML() = default;
  ~TQXXML() override = default;

  // Scanning: one pass over the bytes, HandleNode for each node. The buffer
  // must stay alive while the handlers look at names.
  virtual void Parse(const char* buffer, std::size_t length);
  void Parse(std::string_view text) { Parse(text.data(), text.size()); }
  // Scanning a document given in pieces as they come (an inflating
  // reader's output), so that it is never held whole: BeginPieces, then
  // ParsePiece for each piece, then EndPieces. Nodes are reported as Parse
  // reports them; a tag or comment cut at a piece's end waits for the next
  // piece, a text may be reported in several parts. ParsePiece answers
  // false once a handler stopped the scan.
  void BeginPieces();
  bool ParsePiece(const char* data, std::size_t length);
  void EndPieces();
  virtual void HandleNode(const char* start, std::size_t length, bool& stop);
  // Handlers. OnElement reads Kind and Current and sets AttrCount to the
  // number of attributes it wants (0: none are parsed); each OnAttribute that
  // consumes one increments AttrIndex.
  virtual void OnElement(const char* /*name*/, std::size_t /*nameLength*/) {}
  virtual void OnAttribute(const char* /*name*/, std::size_t /*nameLength*/, bool& /*stop*/,
                           std::size_t /*valueLength*/, const char* /*value*/) {}
  virtual void OnText(const char* /*start*/, std::size_t /*length*/) {}
  virtual void OnComment(const char* /*start*/, std::size_t /*length*/) {}
  virtual bool NormalizeBlanks() { return false; }
  // The writing counterpart of Parse, filled by the parts built on this.
  virtual void WriteContent() {}

  // Writing; everything is appended to Output as given (no escaping, no
  // line breaks).
  void WriteElement(std::uint8_t kind, const char* name, std::size_t nameLength, std::uint16_t attrCount);
  void WriteElement(std::uint8_t kind, std::string_view name, std::uint16_t attrCount = 0) {
    WriteElement(kind, name.data(), name.size(), attrCount);
  }
  void WriteAttribute(std::string_view name, std::string_view value);
  void WriteText(std::string_view text);
  void WriteRaw(std::string_view text);
  const std::string& OutputData() const { return Output; }
  std::size_t OutputLength() const { return Output.size(); }

  // The element enclosing Current (nullptr at the top).
  const TQXXMLElement* Parent() const;
  std::size_t Depth() const { return Elements.size(); }

  std::uint8_t Kind = qxnNone;
  TQXXMLElement Current;
  std::vector<TQXXMLElement> Elements;
  std::uint16_t AttrIndex = 0;
  std::uint16_t AttrCount = 0;
  std::string Output;

 protected:
  void Push(const char* name, std::size_t nameLength);
  // Push for the scanner: the name is copied, since the bytes it was read
  // from may be gone before the element ends.
  void PushScanned(const char* name, std::size_t nameLength);
  void Pop();
  // Delivers the attributes in [p, end) until AttrIndex reaches AttrCount.
  void ParseAttributes(const char* p, const char* end, bool& stop);

 private:
  // Reports the complete nodes of [buffer, buffer + length) and answers how
  // many bytes they took; a node cut at the end is left unless last.
  std::size_t ScanNodes(const char* buffer, std::size_t length, bool last);

  // The names of the scanned elements open now, innermost last; a deque
  // keeps each name where it is while others come and go.
  std::deque<std::string> scannedNames_;
  // Scanning in pieces: the bytes not scanned yet (a node cut at the end of
  // a piece), how far its tag was searched for its end and in which quote,
  // the depth and whether a handler stopped the scan.
  std::string pending_;
  std::size_t resume_ = 0;
  char resumeQuote_ = 0;
  int depth_ = 0;
  bool stopped_ = false;
};

// Encodings the declaration may name.
enum TQXXMLEncoding : int { qxeNone = 0, qxeUtf8 = 1, qxeWindows1251 = 2 };

class TQXXMLStream : public TQXXML {
 public:
  TQXXMLStream();

  void SetEncoding(int index);
  int Encoding() const { return encoding_; }
  // "UTF-8", "WINDOWS-1251", or empty.
  std::string EncodingName() const;
  virtual std::string DefaultExtension() const { return ".xml"; }

  // Bytes of the document -> ANSI text, unescaped.
  void DecodeText(const char* data, std::size_t length, std::string& text) const;
  std::string DecodeText(std::string_view data) const {
    std::string t;
    DecodeText(data.data(), data.size(), t);
    return t;
  }
  // ANSI text -> bytes of the document; encoding 0 leaves result unchanged.
  void EncodeText(const std::string& text, std::string& result) const;
  void EscapeAndEncode(const std::string& text, std::string& result) const;
  std::string EscapeAndEncode(const std::string& text) const {
    std::string r;
    EscapeAndEncode(text, r);
    return r;
  }
  void IntegerToText(std::int64_t value, std::string& result) const;
  void FloatToText(double value, std::string& result) const;
  void BooleanToText(bool value, std::string& result) const;

  static std::int64_t TextToInt64(const char* data, std::size_t length);
  static bool TextToBoolean(const char* data, std::size_t length);
  static double TextToFloat(const char* data, std::size_t length);
  static double TextToDateTime(const char* data, std::size_t length);

  // & < > " escaped; characters XML 1.0 cannot carry (controls other than
  // tab, CR and LF) are dropped.
  static std::string EscapeText(const std::string& text);
  // The five named entities and numeric references (given in the encoding
  // of the text: UTF-8 when utf8, else the ANSI code page); with withBlanks
  // also "&nbsp;" -> blank.
  static std::string UnescapeText(const std::string& text, bool withBlanks, bool utf8 = false);

  void OnElement(const char* name, std::size_t nameLength) override;
  void OnAttribute(const char* name, std::size_t nameLength, bool& stop, std::size_t valueLength,
                   const char* value) override;

  bool InXmlDeclaration = false;

 private:
  int encoding_ = qxeNone;
};

// Number formatting shared with the other writers: the shortest text that
// reads back as the same double, with a point whatever the user's locale.
std::string FloatToXmlText(double value);

}  // namespace qx
