/*
 * Checks the binary TPF0 form of components from both sides: the exact bytes WriteComponent gives,
 * and what ReadComponent makes of good, foreign and damaged ones. Write turns a component into
 * bytes, which a test compares, hands to Free Pascal for a text form, or puts into a memory stream
 * to be read into a second component. The refusal tests rest on one rule: a refused stream leaves
 * no value, child or loading state behind in the target. Registered components and the first error
 * live outside the components, so the tests register, unregister and clear them around their work.
 */
#include "foundation/property_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "platform/class_info.h"
#include "platform/codepage.h"
#include "platform/font.h"
#include "tests/platform/ui/free_pascal.h"
#include "tests/platform/ui/stream_test_model.h"

namespace qx::platform {
namespace {

using namespace qx::test;

std::vector<std::uint8_t> Write(const TComponent& c) {
  TMemoryStream s;
  WriteComponent(s, c);
  return s.Bytes();
}

// The literals here are UTF-8 while components hold ANSI text, so an expected caption goes through
// the same conversion before it is compared.
std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

struct StreamTest : ::testing::Test {
  void SetUp() override {
    ClearFirstError();
    // The reader creates a child from the class name in the stream, so TChild has to be registered
    // before anything is read. The TChilx case below shows the refusal of a name that is not.
    RegisterClass(TChild::StaticClass());
  }
};

TEST_F(StreamTest, LayoutBytesFollowTheFormat) {
  TLayout layout;
  TColumn* c = layout.Columns()->AddColumn();
  c->SetWidth(150);
  c->Title()->SetCaption(Ansi("|Производитель"));
  auto bytes = Write(layout);
  std::string s(bytes.begin(), bytes.end());
  // Text leaves the ANSI code page on its way out. Type 14h is a UTF-8 string with a four-byte
  // length, here 27 (the bar and 13 letters of two bytes each), hence one low byte and three
  // zeros.
  std::string utf8 = "|Производитель";
  // Names carry a one-byte length; 0Eh opens the collection and 01h an item. Width 150 is too big
  // for a signed byte, so it is stored as 03h 96h 00h. The four zeros after it close the item, the
  // collection, the properties and the children. A literal is split where the next letter, such as
  // the C of Columns, would be taken as part of the hex escape.
  std::string expected = std::string("TPF0") + "\x07TLayout" + '\0' + "\x07" "Columns" + "\x0E" + "\x01" +
                         "\x0DTitle.Caption" + "\x14" + static_cast<char>(utf8.size()) + std::string(3, '\0') + utf8 +
                         "\x05Width" + "\x03\x96" + '\0' + '\0' + '\0' + '\0' + '\0';
  EXPECT_EQ(s, expected);
  // The same columns always give the same bytes.
  EXPECT_EQ(Write(layout), bytes);
  // An assigned event is never written.
  struct Handler {
    void Changed(TObject*) {}
  } handler;
  layout.SetOnChange(TNotifyEvent(&handler, &Handler::Changed));
  EXPECT_EQ(Write(layout), bytes);
}

TEST_F(StreamTest, FreePascalReadsWhatWeWrite) {
  TComponent module;
  module.SetName("FDM");
  auto* field = new TField(&module);
  field->SetName("MAN_NAME");
  RegisterGlobalComponent(&module);

  TLayout layout;
  layout.SetName("Layout1");
  // A one-byte length ends at 255, so 300 characters need the string form with a four-byte length.
  layout.SetHint(std::string(300, 'h'));  // a long ASCII string
  TColumn* a = layout.Columns()->AddColumn();
  a->SetAlignment(taRightJustify);
  a->SetColor(0x98F1FF);
  a->SetField(field);
  // Setting the value is what gets it written, even if it is False: the second column, where
  // nobody sets it, has no ReadOnly line in the text.
  a->SetReadOnly(false);
  a->Title()->SetCaption(Ansi("Цена|продажи"));
  a->Title()->Font()->SetStyle(fsBold | fsUnderline);
  a->Title()->Font()->SetCharset(RUSSIAN_CHARSET);
  a->Title()->Font()->SetName("Tahoma");
  a->SetWidth(-1);
  a->SetBig(5000000000LL);
  a->SetRatio(1.5);
  TColumn* b = layout.Columns()->AddColumn();
  b->SetColor(clBtnFace);
  // 40000 is above 32767, the top of a signed 16-bit value, so it needs the 32-bit form, as
  // 5000000000 above needs the 64-bit one.
  b->SetWidth(40000);
  auto* child = new TChild(&layout);
  child->SetName("Child1");
  child->SetStyle(fsItalic);

  int status = 0;
  std::string text = FreePascalText(Write(layout), &status);
  // Unregistered before the assertion, which leaves the test when it fails; the local module would
  // otherwise stay registered after its end.
  UnregisterGlobalComponent(&module);
  ASSERT_EQ(status, 0) << text;
  // The order is fixed and not that of the setters: Charset stands before Style though it was set
  // after it. A font that was touched is written whole, with the Color and Height nobody set here.
  // The second column's untouched font is left out, yet its empty caption is written.
  std::string expected =
      "object Layout1: TLayout\n"
      "  Hint = '" + std::string(300, 'h') + "'\n"
      "  Columns = <  \n"
      "    item\n"
      "      Alignment = taRightJustify\n"
      "      Color = 10023423\n"
      "      Field = FDM.MAN_NAME\n"
      "      ReadOnly = False\n"
      "      Title.Caption = #1062#1077#1085#1072'|'#1087#1088#1086#1076#1072#1078#1080\n"
      "      Title.Font.Charset = RUSSIAN_CHARSET\n"
      "      Title.Font.Color = clWindowText\n"
      "      Title.Font.Height = -11\n"
      "      Title.Font.Name = 'Tahoma'\n"
      "      Title.Font.Style = [fsBold, fsUnderline]\n"
      "      Width = -1\n"
      "      Big = 5000000000\n"
      "      Ratio =  1.50000000000000000000E+0000\n"
      "    end  \n"
      "    item\n"
      "      Color = clBtnFace\n"
      "      Title.Caption = ''\n"
      "      Width = 40000\n"
      "    end>\n"
      "  object Child1: TChild\n"
      "    Style = [fsItalic]\n"
      "  end\n"
      "end\n";
  EXPECT_EQ(text, expected);
}

TEST_F(StreamTest, ReadingBackGivesTheSameBytesAndValues) {
  TComponent module;
  module.SetName("FDM");
  auto* field = new TField(&module);
  field->SetName("MAN_NAME");
  RegisterGlobalComponent(&module);

  TLayout source;
  TColumn* a = source.Columns()->AddColumn();
  a->SetAlignment(taCenter);
  a->SetField(field);
  a->Title()->SetCaption(Ansi("№|п/п"));
  a->Title()->Font()->SetStyle(fsBold);
  a->SetWidth(44);
  a->SetBig(-5000000000LL);
  a->SetRatio(-0.1);
  source.Columns()->AddColumn()->SetColor(0x800000);
  auto* child = new TChild(&source);
  child->SetName("Child1");
  child->SetStyle(fsBold | fsStrikeOut);
  auto bytes = Write(source);

  // Reading is positioned: other data may stand before and after.
  TMemoryStream stream;
  stream.WriteBuffer("head", 4);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.WriteBuffer("tail", 4);
  // Writing leaves the position at the end, so it goes back to just behind the four bytes of
  // "head", where the component begins.
  stream.SetPosition(4);

  TLayout target;
  target.Columns()->AddColumn();  // replaced: the stream holds columns
  ReadComponent(stream, target);
  // The reader takes the component's bytes up to the last closing zero and no more, so "tail" is
  // left for the next reader.
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(4 + bytes.size()));
  ASSERT_EQ(target.Columns()->Count(), 2);
  TColumn* r = target.Columns()->Item(0);
  EXPECT_EQ(r->Alignment(), taCenter);
  EXPECT_EQ(r->Field(), field);
  EXPECT_EQ(r->Title()->Caption(), Ansi("№|п/п"));
  EXPECT_TRUE(r->Title()->Font()->Bold());
  EXPECT_EQ(r->Big(), -5000000000LL);
  EXPECT_DOUBLE_EQ(r->Ratio(), -0.1);
  EXPECT_EQ(target.Columns()->Item(1)->Color(), 0x800000u);
  auto* readChild = dynamic_cast<TChild*>(target.FindComponent("Child1"));
  ASSERT_NE(readChild, nullptr);
  EXPECT_EQ(readChild->Style(), fsBold | fsStrikeOut);
  // Loaded ran for the root first, then the child, once each.
  EXPECT_EQ(target.loadedCount, 1);
  EXPECT_EQ(readChild->loadedAfterOwner, 1);
  EXPECT_FALSE(target.Loading());
  // Comparing the rewritten bytes also covers what is not checked one by one above, such as Width.
  EXPECT_EQ(Write(target), bytes);

  // Reading again reuses the child of that name.
  stream.SetPosition(4);
  ReadComponent(stream, target);
  EXPECT_EQ(target.ComponentCount(), 1);
  EXPECT_EQ(target.FindComponent("Child1"), readChild);

  // The referenced field is gone: the reference reads as empty.
  UnregisterGlobalComponent(&module);
  stream.SetPosition(4);
  ReadComponent(stream, target);
  // The field object still exists; only its module's registration is gone. The stream holds the
  // name FDM.MAN_NAME, and a name that cannot be resolved gives null, not an error.
  EXPECT_EQ(target.Columns()->Item(0)->Field(), nullptr);
}

TEST_F(StreamTest, ValueEncodingsOfOtherWritersAreRead) {
  // Integers of every width, a wide string and a double, as another writer
  // may store them.
  auto build = [](std::initializer_list<std::pair<std::string, std::string>> props) {
    // Opens a layout with one column item, so the names passed in are properties of that column,
    // each value bringing its own type byte.
    std::string s = std::string("TPF0") + "\x07TLayout" + '\0' + "\x07" "Columns" + "\x0E" + "\x01";
    for (auto& [name, value] : props) s += static_cast<char>(name.size()) + name + value;
    s += std::string("\0\0\0\0", 4);
    s.push_back('\0');
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  // Type 12h counts UTF-16 units, not bytes: 2 here, then 0426h and 0420h, low byte first. The
  // explicit size is needed because a string built from a bare literal ends at its first zero.
  std::string wide = std::string("\x12\x02\0\0\0", 5) + "\x26\x04\x20\x04";  // "ЦР"
  // The eight bytes are 3FB999999999999Ah, low byte first: the double nearest to 0.1.
  std::string dbl = "\x15" + std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8);  // 0.1
  // Width is 000F4240h, which is 1000000, and Big has only bit 32 set. The order differs from the
  // one our writer uses, so the reader must go by name and not by position.
  auto bytes = build({{"Width", std::string("\x04\x40\x42\x0f\x00", 5)},
                      {"Big", std::string("\x13\x00\x00\x00\x00\x01\x00\x00\x00", 9)},
                      {"Title.Caption", wide},
                      {"Ratio", dbl},
                      {"Color", std::string("\x03\x34\x12", 3)},
                      // 98h is no character of Windows-1251.
                      {"Title.Font.Name", std::string("\x06\x03" "A\x98" "B", 5)}});
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  s.SetPosition(0);
  TLayout target;
  ReadComponent(s, target);
  TColumn* c = target.Columns()->Item(0);
  EXPECT_EQ(c->Width(), 1000000);
  EXPECT_EQ(c->Big(), std::int64_t{1} << 32);
  EXPECT_EQ(c->Title()->Caption(), Ansi("ЦР"));
  EXPECT_DOUBLE_EQ(c->Ratio(), 0.1);
  EXPECT_EQ(c->Color(), 0x1234u);
  EXPECT_EQ(c->Title()->Font()->Name(), "A?B");
}

// Whatever is wrong with a stream, reading raises the library error and the
// target keeps what it had.
TEST_F(StreamTest, BadStreamsChangeNothing) {
  TLayout source;
  TColumn* a = source.Columns()->AddColumn();
  a->Title()->SetCaption("Caption");
  a->SetWidth(70);
  a->SetRatio(2.25);
  source.Columns()->AddColumn()->SetAlignment(taCenter);
  (new TChild(&source))->SetName("Child1");
  auto good = Write(source);

  TLayout target;
  // A width the source does not have, so that a partly applied stream would show in the bytes.
  target.Columns()->AddColumn()->SetWidth(11);
  auto before = Write(target);
  // Compares the rewritten bytes, not a few chosen values. The child count catches a child created
  // before the error, and Loading a state that was not undone.
  auto expectRefused = [&](const std::vector<std::uint8_t>& bytes, const std::string& what) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    EXPECT_THROW(ReadComponent(s, target), TQXException) << what;
    EXPECT_EQ(Write(target), before) << what;
    EXPECT_EQ(target.ComponentCount(), 0) << what;
    EXPECT_FALSE(target.Loading()) << what;
  };
  // Every truncation.
  for (std::size_t n = 0; n < good.size(); ++n)
    expectRefused(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                  "truncated to " + std::to_string(n));
  // Changes only the first match and corrects no length. The new text must therefore keep the old
  // size or bring its own length bytes, or the stream would be refused for another reason than the
  // one tested.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s(good.begin(), good.end());
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  expectRefused(replace("TPF0", "TPF1"), "signature");
  expectRefused(replace("\x05Width", "\x05Wxdth"), "unknown property");
  expectRefused(replace("\x0DTitle.Caption", "\x0DTitle.Captio_"), "unknown nested property");
  // 70 is stored as one byte behind type 02h. With 06h in its place the same byte would be read as
  // a string's length.
  expectRefused(replace("\x05Width\x02", "\x05Width\x06"), "string for an integer");
  expectRefused(replace("taCenter", "taMiddle"), "unknown enumeration member");
  expectRefused(replace("\x06TChild", "\x06TChilx"), "unregistered class");
  expectRefused(replace("\x05Width\x02", "\x05Width\x17"), "unknown value type");
  // The same property twice would clear the columns twice.
  auto twice = replace(std::string("\x07" "Columns"), std::string("\x04Hint\x06\x01x\x04HINT\x06\x01y\x07" "Columns"));
  expectRefused(twice, "a property stored twice");
  // A name belongs in the object header, where it is checked against the
  // siblings'; as a property (bad or taken) it is refused before anything.
  expectRefused(replace(std::string("\x07" "Columns"), std::string("\x04NAME\x06\x01\x01\x07" "Columns")),
                "a bad name as a property");
  // The match takes in the zero that ends the child's properties, so the new property lands inside
  // the child. It is refused although it repeats the name in the child's own header.
  expectRefused(replace(std::string("\x06" "Child1") + '\0',
                        std::string("\x06" "Child1\x04Name\x06\x06" "Child1") + '\0'),
                "a child's name as a property");
  // Nesting deeper than the reader accepts.
  std::string deep = std::string("TPF0") + "\x07TLayout" + '\0' + "\x04Hint";
  for (int i = 0; i < 100; ++i) deep += '\x01';
  std::vector<std::uint8_t> deepBytes(deep.begin(), deep.end());
  expectRefused(deepBytes, "deep lists");
  // A length that runs past the end.
  expectRefused(replace(std::string("\x06\x07" "Caption"), std::string("\x0C\xFF\xFF\xFF\x7F", 5) + "Caption"),
                "long string length");
}

// A value is checked against its property by its type byte before it is
// read, so an outsized value of the wrong kind costs nothing to refuse.
TEST_F(StreamTest, AValueOfTheWrongKindIsRefusedBeforeItIsRead) {
  const std::string head = std::string("TPF0") + "\x07TLayout" + '\0';
  struct Case {
    const char* what;
    std::string body;
    const char* message;
  };
  // 1 << 20 is 00100000h, the length written as 00 00 10 00 in the binary case below; the two must
  // change together.
  const std::size_t big = 1 << 20;
  const Case cases[] = {
      {"a megabyte of nils in a list", "\x04Hint\x01" + std::string(big, '\x0D') + '\0',
       "Invalid property value of Hint"},
      {"a megabyte of binary for a string", "\x04Hint\x0A" + std::string("\x00\x00\x10\x00", 4) + std::string(big, 'x'),
       "Invalid property value of Hint"},
      {"the same property a hundred thousand times",
       [] {
         std::string s;
         // Eight bytes a copy, 800000 in all, of which the second copy is already a duplicate.
         for (int i = 0; i < 100000; ++i) s += std::string("\x04Hint\x06\x01x", 8);
         return s;
       }(),
       "Property Hint is stored twice"},
      // No code here binds a handler's name: the stream is refused, not
      // read with the event left out.
      {"a read-only property", "\x0AHintLength\x02\x05", "Invalid property value of HintLength"},
      {"an event named by its handler", "\x08OnChange\x07\x0CLayoutChange", "Invalid property value of OnChange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two zeros end the property list and the child list, so a case is refused for its content
    // and not for a missing end.
    std::string bytes = head + c.body + std::string(2, '\0');
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    TLayout target;
    try {
      ReadComponent(s, target);
      // Reached only when nothing was thrown. A try block stands here instead of EXPECT_THROW
      // because the message is checked too.
      ADD_FAILURE() << "read";
    } catch (const TQXException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    ClearFirstError();
    // In the repeated case the first Hint is valid by itself, and even that one must not have been
    // set.
    EXPECT_EQ(target.Hint(), "");
  }
}

// A class that publishes an event besides a property.
class TEventSample : public TComponent {
 public:
  using TComponent::TComponent;
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  void Changed(TObject*) {}
  TNotifyEvent OnChange;
  QX_PUBLISHED();

 private:
  std::string hint_;
};

// The description is built once, on the first call, and shared from then on. Hint goes through its
// getter and setter, while the event is bound straight to the public field.
const TMetaClass& TEventSample::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TEventSample, TComponent>("TEventSample", [](auto& b) {
    b.String("Hint", &TEventSample::Hint, &TEventSample::SetHint);
    b.Event("OnChange", "TNotifyEvent", &TEventSample::OnChange);
  });
  return meta;
}

// An event is listed with the published properties and tells whether a
// handler is bound, yet a stream neither writes a handler nor binds one by
// name: a stream that names one is refused before anything is set.
TEST_F(StreamTest, EventsArePublishedButNeverStreamed) {
  TEventSample sample;
  const TPropInfo* event = sample.ClassInfo().FindProperty("onchange");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Kind, TTypeKind::Method);
  EXPECT_FALSE(event->MethodAssigned(sample));
  sample.OnChange = TNotifyEvent(&sample, &TEventSample::Changed);
  EXPECT_TRUE(event->MethodAssigned(sample));
  // A bound handler does not make the event stored. The bytes below are thus only the header and
  // two closing zeros, the empty Hint being left out as well.
  EXPECT_FALSE(event->Stored(sample));
  auto written = Write(sample);
  const std::string head = std::string("TPF0") + "\x0CTEventSample" + '\0';
  EXPECT_EQ(std::string(written.begin(), written.end()), head + std::string(2, '\0'));

  // Hint comes first and is valid, and Changed is a real method of the class. If values were set
  // as they are read, Hint would hold "x" by the time OnChange is refused.
  std::string bytes = head + "\x04Hint\x06\x01x" + "\x08OnChange\x07\x07" + "Changed" + std::string(2, '\0');
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  s.SetPosition(0);
  TEventSample target;
  try {
    ReadComponent(s, target);
    ADD_FAILURE() << "read";
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid property value of OnChange"), std::string::npos) << e.what();
  }
  ClearFirstError();
  EXPECT_EQ(target.Hint(), "");
  EXPECT_FALSE(target.OnChange.Assigned());
}

// A child's string list and binary value read back as written; a binary
// value its class refuses is refused before anything is applied.
TEST_F(StreamTest, StringListsAndBinaryValuesReadBack) {
  TLayout source;
  auto* child = new TChild(&source);
  child->SetName("Child1");
  // One line for each string form: short, empty, one character past what a one-byte length can
  // count, and non-ASCII.
  child->SetLines({"a", "", std::string(256, 'b'), Ansi("ы")});
  child->SetData(std::string("\x00\xFF\x01\x02", 4));
  auto bytes = Write(source);
  std::string s(bytes.begin(), bytes.end());
  // The first two lines have type 06h and a one-byte length, which may be zero. The third has 0Ch
  // and the length 00000100h, which is 256.
  EXPECT_NE(s.find(std::string("\x0DLines.Strings\x01\x06\x01" "a\x06\x00", 20) +
                   std::string("\x0C\x00\x01\x00\x00", 5) + std::string(256, 'b')),
            std::string::npos);
  EXPECT_NE(s.find(std::string("\x04" "Data\x0A\x04\x00\x00\x00\x00\xFF\x01\x02", 14)), std::string::npos);
  TLayout copy;
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  in.SetPosition(0);
  ReadComponent(in, copy);
  auto* read = dynamic_cast<TChild*>(copy.FindComponent("Child1"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Lines(), child->Lines());
  EXPECT_EQ(read->Data(), child->Data());
  EXPECT_EQ(Write(copy), bytes);

  std::string odd = s;
  // Replaces type, length and four data bytes (9 bytes) with a length of 3 and three data bytes (8
  // bytes). The stream stays well formed, so it is the class's own check of Data that refuses it.
  odd.replace(odd.find(std::string("\x0A\x04\x00\x00\x00", 5)), 9, std::string("\x0A\x03\x00\x00\x00\x00\xFF\x01", 8));
  TLayout target;
  TMemoryStream bad;
  bad.WriteBuffer(odd.data(), static_cast<std::int64_t>(odd.size()));
  bad.SetPosition(0);
  try {
    ReadComponent(bad, target);
    ADD_FAILURE() << "read";
  } catch (const TQXException& e) {
    EXPECT_NE(std::string(e.what()).find("Data of an odd length"), std::string::npos) << e.what();
  }
  ClearFirstError();
  // The child's header was read before its bad value, yet no child may remain in the target.
  EXPECT_EQ(target.ComponentCount(), 0);
}

TEST_F(StreamTest, RandomDamageNeverCrashes) {
  TLayout source;
  for (int i = 0; i < 3; ++i) {
    TColumn* c = source.Columns()->AddColumn();
    c->Title()->SetCaption(Ansi("Колонка"));
    c->SetWidth(100 * i);
    c->Title()->Font()->SetStyle(fsBold);
  }
  auto good = Write(source);
  // A fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 rng(24);
  for (int round = 0; round < 2000; ++round) {
    auto bytes = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    // Places may coincide and a new byte may equal the old one, so a round can also leave the
    // stream as it was.
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    TLayout target;
    // Both outcomes pass, since a damaged stream can still be readable. Only the library error is
    // caught: an exception of another type fails the test.
    try {
      ReadComponent(s, target);
    } catch (const TQXException&) {
      ClearFirstError();
    }
  }
}

}  // namespace
}  // namespace qx::platform
