/*
 * Checks TQXXMLStream as an event parser, a writer and a converter of text and numbers. Recorder
 * turns the parser's callbacks into one string, so order, depth and attribute choice are compared
 * at once. A subclass joins split texts, so that a document parsed in pieces can be held against
 * the same document parsed whole. The writing and conversion tests call the stream directly.
 */
#include "documents/xml.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/codepage.h"

namespace qx {
namespace {

// Records every event as one line; asks for a fixed number of attributes.
class Recorder : public TQXXMLStream {
 public:
  explicit Recorder(int wanted) : wanted_(wanted) {}
  void OnElement(const char* name, std::size_t n) override {
    TQXXMLStream::OnElement(name, n);
    // Returning here leaves AttrCount as the base handler left it for the declaration. With wanted
    // 0 the encoding attribute would otherwise be turned off too, and Encoding() could not be
    // checked.
    if (InXmlDeclaration) return;
    log += "E" + std::to_string(Kind) + ":" + std::string(name, n) + "@" + std::to_string(Depth()) + ";";
    AttrCount = static_cast<std::uint16_t>(wanted_);
  }
  void OnAttribute(const char* name, std::size_t n, bool& stop, std::size_t vn, const char* v) override {
    if (InXmlDeclaration) {
      TQXXMLStream::OnAttribute(name, n, stop, vn, v);
      return;
    }
    // The base handler is not called for ordinary attributes, so this override has to advance
    // AttrIndex itself.
    ++AttrIndex;
    log += "A:" + std::string(name, n) + "=" + std::string(v, vn) + ";";
  }
  void OnText(const char* s, std::size_t n) override { log += "T:" + std::string(s, n) + ";"; }
  void OnComment(const char* s, std::size_t n) override { log += "C:" + std::string(s, n) + ";"; }
  std::string log;

 private:
  int wanted_;
};

TEST(XmlScanner, ReportsNodesAttributesAndText) {
  struct Case {
    int wanted;
    std::string xml, log;
  } cases[] = {
      {2, R"(<a x="1" y='2'>t</a>)", "E3:a@1;A:x=1;A:y=2;T:t;E4:a@1;"},
      {3, R"(<c r="A1" t="s"/>)", "E5:c@1;A:r=A1;A:t=s;"},
      {1, R"(<a name="a b c" other="x"/>)", "E5:a@1;A:name=a b c;"},
      {0, R"(<a name="a b c"/>)", "E5:a@1;"},
      // Text at depth 0 is not reported; declarations count as start tags.
      {0, "out<!DOCTYPE html><p>in</p>", "E3:DOCTYPE@1;E3:p@2;T:in;E4:p@2;"},
      // A ">" inside a value or a comment does not end the tag.
      {1, R"(<r><c v="a>b"/><!-- x > y --></r>)", "E3:r@1;E5:c@2;A:v=a>b;C: x > y ;E4:r@1;"},
      // Attributes across lines, blanks around "=", unquoted values skipped.
      {3, "<a\n  p = \"1\"\tq=2 r='3'/>", "E5:a@1;A:p=1;A:r=3;"},
      // Scanning ends at the last complete tag.
      {0, "<a><b>text</b><c", "E3:a@1;E3:b@2;T:text;E4:b@2;"},
  };
  // A fresh recorder for each case keeps depth and log apart: the DOCTYPE input, for one, leaves
  // an element open.
  for (const auto& c : cases) {
    Recorder r(c.wanted);
    r.Parse(c.xml);
    EXPECT_EQ(r.log, c.log) << c.xml;
  }
}

// A document given in pieces of every size reports what Parse reports of it
// whole: the same nodes, attributes and enclosing elements (whose names
// outlive the piece they were read from), the texts joined from their parts.
TEST(XmlScanner, PiecesOfAnySizeReportWhatTheWholeReports) {
  // Holds text back until the next element or comment, so "deep" and " text" arriving apart still
  // log as one T: entry. Attributes need no flush, because their element has already made one.
  class Joined : public Recorder {
   public:
    using Recorder::Recorder;
    void OnElement(const char* name, std::size_t n) override {
      Flush();
      Recorder::OnElement(name, n);
      if (const TQXXMLElement* up = Parent()) log += "<" + std::string(up->NameView()) + ";";
    }
    void OnText(const char* s, std::size_t n) override { text_.append(s, n); }
    void OnComment(const char* s, std::size_t n) override {
      Flush();
      Recorder::OnComment(s, n);
    }
    // An empty buffer logs nothing. Callers flush once more after parsing, since trailing text has
    // no later event to push it out.
    void Flush() {
      if (!text_.empty()) Recorder::OnText(text_.data(), text_.size());
      text_.clear();
    }

   private:
    std::string text_;
  };
  // A cut can fall inside an entity, a quoted value holding ">" or the other quote, or a comment's
  // dashes. The first two literals join into one document.
  const std::string docs[] = {
      R"(<?xml version="1.0" encoding="UTF-8"?><a x="1" y='2'>t&amp;u<b q="a>b"/>)"
      R"(<!-- x > y -- z --><c><d>deep text</d></c><e r = 'x"y' s="p'q"></e></a>)",
      "out<!DOCTYPE html><p>in</p>",
      "<a><b>text</b><c",
      "<r><!--- -> --><x/></r>",
  };
  for (const std::string& doc : docs) {
    Joined whole(2);
    whole.Parse(doc);
    whole.Flush();
    for (std::size_t size = 1; size <= doc.size(); ++size) {
      Joined pieces(2);
      pieces.BeginPieces();
      // The last piece may be shorter: a 16-byte document in pieces of 5 goes in as 5, 5, 5 and 1.
      for (std::size_t at = 0; at < doc.size(); at += size)
        ASSERT_TRUE(pieces.ParsePiece(doc.data() + at, std::min(size, doc.size() - at)));
      pieces.EndPieces();
      pieces.Flush();
      EXPECT_EQ(pieces.log, whole.log) << doc << " in pieces of " << size;
    }
  }
}

TEST(XmlScanner, DeclarationSetsTheEncoding) {
  Recorder a(0);
  a.Parse(R"(<?xml version="1.0" encoding="windows-1251"?><a/>)");
  EXPECT_EQ(a.Encoding(), qxeWindows1251);
  EXPECT_EQ(a.log, "E5:a@1;");
  Recorder b(0);
  b.Parse(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
  EXPECT_EQ(b.Encoding(), qxeUtf8);
  EXPECT_EQ(b.EncodingName(), "UTF-8");
}

TEST(XmlWriter, WritesElementsAndClosesTagsByAttributeCount) {
  TQXXMLStream x;
  // The count given here decides where the tag ends: row closes after one attribute, c after two,
  // so a third is dropped. x passes no count and closes at once.
  x.WriteElement(qxnStartTag, "row", 1);
  x.WriteAttribute("r", "1");
  x.WriteElement(qxnEndTag, "row");
  x.WriteElement(qxnEmptyTag, "x");
  x.WriteElement(qxnEmptyTag, "c", 2);
  x.WriteAttribute("r", "A1");
  x.WriteAttribute("t", "s");
  x.WriteAttribute("extra", "ignored");
  x.WriteElement(qxnStartTag, "v");
  x.WriteText("0");
  x.WriteElement(qxnEndTag, "v");
  x.WriteElement(qxnInstruction, "pi", 1);
  x.WriteAttribute("a", "b");
  x.WriteElement(qxnStartTag, "");  // no name: nothing
  EXPECT_EQ(x.OutputData(), R"(<row r="1"></row><x/><c r="A1" t="s"/><v>0</v><?pi a="b"?>)");
  EXPECT_EQ(x.Depth(), 0u);
}

TEST(XmlStream, EscapesAndConverts) {
  EXPECT_EQ(TQXXMLStream::EscapeText(R"(a<b&"c")"), "a&lt;b&amp;&quot;c&quot;");
  EXPECT_EQ(TQXXMLStream::UnescapeText("a&lt;b&amp;&quot;c&quot;", false), R"(a<b&"c")");
  // Each entity is decoded once: &amp;lt; becomes &lt; and not a bare bracket. Codes 65 and hex 42
  // are A and B, &nbsp; gives a blank, and an unknown name or a lone & stays as it is.
  EXPECT_EQ(TQXXMLStream::UnescapeText("&amp;lt; &apos;&#65;&#x42;&nbsp;&bogus; &", true), "&lt; 'AB &bogus; &");
  // Controls that XML cannot carry are dropped; tab, CR and LF stay.
  EXPECT_EQ(TQXXMLStream::EscapeText(std::string("a\x01\tb\r\n\x1F", 7)), "a\tb\r\n");

  TQXXMLStream s;
  std::string out = "kept";
  s.EncodeText("x", out);
  EXPECT_EQ(out, "kept") << "encoding 0 leaves the result";
  s.SetEncoding(qxeUtf8);
  const std::string ansi = platform::Utf8ToAnsi("Лист <1>");
  EXPECT_EQ(s.EscapeAndEncode(ansi), "Лист &lt;1&gt;");
  // 1105 is the code point of ё, so the numeric reference must end up as the same ANSI byte as the
  // converted letter.
  EXPECT_EQ(s.DecodeText("Лист &lt;1&gt; &#1105;"), ansi.substr(0, ansi.size()) + " " + platform::Utf8ToAnsi("ё"));
  s.SetEncoding(qxeWindows1251);
  EXPECT_EQ(s.EscapeAndEncode(ansi), platform::Utf8ToAnsi("Лист &lt;1&gt;"));
}

TEST(XmlStream, NumbersUseAPointWhateverTheLocale) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{3.5, "3.5"},           {0, "0"},
               {-0.25, "-0.25"},        {1e20, "1E+20"},
               {1.0 / 3, "0.3333333333333333"}, {123456789012, "123456789012"},
               {0.1 + 0.2, "0.30000000000000004"}, {45352.52083333334, "45352.52083333334"}};
  TQXXMLStream s;
  s.SetEncoding(qxeUtf8);
  // One third reads back from 16 digits while 0.1 + 0.2 needs 17, so a fixed digit count would
  // fail one of these texts.
  for (const auto& c : cases) {
    std::string t;
    s.FloatToText(c.v, t);
    EXPECT_EQ(t, c.text);
    // The shortest text that reads back as the very same double.
    EXPECT_EQ(TQXXMLStream::TextToFloat(t.data(), t.size()), c.v) << c.text;
  }
  std::string t;
  s.IntegerToText(-42, t);
  EXPECT_EQ(t, "-42");
  s.BooleanToText(true, t);
  EXPECT_EQ(t, "1");
  // Leading blanks are skipped, the comma is passed over and reading stops at x, giving -1234.
  EXPECT_EQ(TQXXMLStream::TextToInt64("  -1,234x", 9), -1234);
  EXPECT_EQ(TQXXMLStream::TextToInt64("none", 4), 0);
  EXPECT_TRUE(TQXXMLStream::TextToBoolean("1", 1));
  EXPECT_TRUE(TQXXMLStream::TextToBoolean("true", 4));
  EXPECT_FALSE(TQXXMLStream::TextToBoolean("0", 1));
  // 2024-01-02 12:00:00 is day 45293.5.
  EXPECT_DOUBLE_EQ(TQXXMLStream::TextToDateTime("2024-01-02T12:00:00", 19), 45293.5);
  EXPECT_DOUBLE_EQ(TQXXMLStream::TextToDateTime("2024-01-02", 10), 45293.0);
  EXPECT_EQ(TQXXMLStream::TextToDateTime("2024", 4), 0);
}

}  // namespace
}  // namespace qx
