// A form written with the component stream and read back: the components
// that sit in no parent (image lists, menus, timers) go with it, references
// to them survive, and writing what was read gives the same bytes.
#include <QTest>

#include <cctype>

#include "foundation/object.h"
#include "platform/class_info.h"
#include "platform/codepage.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/listbox.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "foundation/property_stream.h"
#include "qt_harness.h"
#include "tests/platform/ui/free_pascal.h"

namespace qx::platform::testing {
namespace {

// Forms are written to bytes, read into a fresh form and compared, both by their properties and by
// writing the copy again. Two builders supply the source: one rich in references and components
// without a parent, the other in string lists and pictures. Names tie it together: references and
// look-ups go by them, and a form's name has to be free before a copy can take it. Free Pascal
// turns the same bytes into text, which checks the format independently of our own reader. The
// last test damages the bytes in chosen places and expects the target form to stay as it was.
std::vector<std::uint8_t> Write(const TComponent& c) {
  TMemoryStream s;
  WriteComponent(s, c);
  return s.Bytes();
}

void Read(const std::vector<std::uint8_t>& bytes, TComponent& into) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Writing leaves the position at the end, so it has to go back before anything can be read.
  s.SetPosition(0);
  ReadComponent(s, into);
}

// Provides the registered classes and the form used by the tests of references, order and names.
class FormStreamTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The stream names classes and the reader creates components from those names, so a component
    // type added to a form in these tests must be added here too. The root form is passed in
    // ready-made and needs no entry.
    for (const TMetaClass* meta : {&TImageList::StaticClass(), &TMainMenu::StaticClass(),
                                   &TPopupMenu::StaticClass(), &TMenuItem::StaticClass(), &TTimer::StaticClass(),
                                   &TToolBar::StaticClass(), &TToolButton::StaticClass(), &TPanel::StaticClass(),
                                   &TMemo::StaticClass(), &TListBox::StaticClass(), &TComboBox::StaticClass()})
      RegisterClass(*meta);
  }

  // Makes a component owned by owner and named, but without a parent; controls get theirs
  // separately. The name is what the stream's references and FindComponent go by.
  template <class T>
  static T* Make(TComponent* owner, const std::string& name) {
    auto* c = new T(owner);
    c->SetName(name);
    return c;
  }

  // A form with an image list, a main menu using it, a pop-up menu, a
  // timer, a tool bar using the images and a panel with the pop-up menu.
  static std::unique_ptr<TForm> Designed() {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetName("FOrders");
    form->SetCaption(Utf8ToAnsi("Заказы"));
    auto* images = Make<TImageList>(form.get(), "Images");
    auto* menu = Make<TMainMenu>(form.get(), "MainMenu");
    menu->SetImages(images);
    auto* file = Make<TMenuItem>(form.get(), "FileItem");
    file->SetCaption(Utf8ToAnsi("&Файл"));
    // The form owns the item while the menu contains it. The stream has to bring back both
    // relations.
    menu->Items()->Add(file);
    auto* open = Make<TMenuItem>(form.get(), "OpenItem");
    open->SetCaption("Open");
    open->SetImageIndex(1);
    file->Add(open);
    auto* help = Make<TMenuItem>(form.get(), "HelpItem");
    help->SetCaption("Help");
    menu->Items()->Add(help);
    form->SetMenu(menu);
    auto* popup = Make<TPopupMenu>(form.get(), "Popup");
    auto* copy = Make<TMenuItem>(form.get(), "CopyItem");
    copy->SetCaption("Copy");
    popup->Items()->Add(copy);
    auto* clock = Make<TTimer>(form.get(), "Clock");
    clock->SetInterval(250);
    // Keeps the timer from firing during the test and gives the reader a second value to restore
    // besides the interval.
    clock->SetEnabled(false);
    auto* tools = Make<TToolBar>(form.get(), "Tools");
    tools->SetParent(form.get());
    // The menu refers to the same list, so after reading both references must lead to one object.
    tools->SetImages(images);
    auto* button = Make<TToolButton>(form.get(), "OpenButton");
    button->SetParent(tools);
    button->SetImageIndex(1);
    auto* panel = Make<TPanel>(form.get(), "Body");
    panel->SetParent(form.get());
    panel->SetAlign(alClient);
    panel->SetPopupMenu(popup);
    return form;
  }
};

TEST_F(FormStreamTest, AFormReadBackHasItsComponentsAndReferencesAndWritesTheSameBytes) {
  std::vector<std::uint8_t> first;
  {
    // The inner block destroys this form before the bytes are read. While it lived it would hold
    // the name "FOrders", the copy would get another one and the bytes at the end would differ.
    auto designed = Designed();
    first = Write(*designed);
  }
  auto copyForm = std::make_unique<TForm>(nullptr);
  TForm& copy = *copyForm;
  Read(first, copy);
  EXPECT_EQ(copy.Name(), "FOrders");
  EXPECT_EQ(copy.Caption(), Utf8ToAnsi("Заказы"));
  auto* images = dynamic_cast<TImageList*>(copy.FindComponent("Images"));
  auto* menu = dynamic_cast<TMainMenu*>(copy.FindComponent("MainMenu"));
  auto* popup = dynamic_cast<TPopupMenu*>(copy.FindComponent("Popup"));
  auto* clock = dynamic_cast<TTimer*>(copy.FindComponent("Clock"));
  // A cast gives null both for a missing component and for one of another class, so this stops the
  // test before any of them is used.
  ASSERT_TRUE(images && menu && popup && clock);
  EXPECT_EQ(copy.Menu(), menu);
  EXPECT_EQ(menu->Images(), images);
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(menu->Items()->Items(0)->Name(), "FileItem");
  ASSERT_EQ(menu->Items()->Items(0)->Count(), 1);
  EXPECT_EQ(menu->Items()->Items(0)->Items(0)->Caption(), "Open");
  EXPECT_EQ(menu->Items()->Items(0)->Items(0)->ImageIndex(), 1);
  ASSERT_EQ(popup->Items()->Count(), 1);
  EXPECT_EQ(popup->Items()->Items(0)->Caption(), "Copy");
  EXPECT_EQ(clock->Interval(), 250);
  EXPECT_FALSE(clock->Enabled());
  auto* tools = dynamic_cast<TToolBar*>(copy.FindComponent("Tools"));
  auto* panel = dynamic_cast<TPanel*>(copy.FindComponent("Body"));
  ASSERT_TRUE(tools && panel);
  EXPECT_EQ(tools->Images(), images);
  EXPECT_EQ(panel->PopupMenu(), popup);
  // Catches whatever the single checks above do not look at, the order of components and
  // properties included.
  EXPECT_EQ(Write(copy), first);
}

TEST_F(FormStreamTest, FreePascalReadsTheFormAsWeWroteIt) {
  auto designed = Designed();
  int status = 0;
  std::string text = FreePascalText(Write(*designed), &status);
  ASSERT_EQ(status, 0) << text;
  // The components without a parent come first, menu items inside their
  // menus, then the controls.
  std::vector<std::string> order = {"object FOrders: TForm",  "Caption = ",
                                    "Menu = MainMenu",        "object Images: TImageList",
                                    "object MainMenu: TMainMenu", "Images = Images",
                                    "object FileItem: TMenuItem", "object OpenItem: TMenuItem",
                                    "object HelpItem: TMenuItem", "object Popup: TPopupMenu",
                                    "object CopyItem: TMenuItem", "object Clock: TTimer",
                                    "Interval = 250",         "object Tools: TToolBar",
                                    "object OpenButton: TToolButton", "object Body: TPanel",
                                    "PopupMenu = Popup"};
  // Each search starts behind the previous match, so the entries must appear in this order, while
  // other text may stand between them.
  std::size_t at = 0;
  for (const std::string& expected : order) {
    std::size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after position " << at << " in\n" << text;
    at = found + expected.size();
  }
}

TEST_F(FormStreamTest, TheRootTakesTheStreamsNameUnlessAnotherFormHasIt) {
  auto designed = Designed();
  std::vector<std::uint8_t> bytes = Write(*designed);
  // The designed form is still registered under "FOrders".
  auto secondForm = std::make_unique<TForm>(nullptr);
  TForm& second = *secondForm;
  Read(bytes, second);
  // The name is taken, so the second form gets a suffix and reading goes on without an error.
  EXPECT_EQ(second.Name(), "FOrders_1");
  // Frees the name. The second form is still alive but holds "FOrders_1", so the third can take
  // the original.
  designed.reset();
  auto thirdForm = std::make_unique<TForm>(nullptr);
  TForm& third = *thirdForm;
  Read(bytes, third);
  EXPECT_EQ(third.Name(), "FOrders");
}

// A form with string lists and an image list holding pictures.
std::unique_ptr<TForm> WithListsAndPictures() {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetName("FNotes");
  auto* glyphs = new TImageList(form.get());
  glyphs->SetName("Glyphs");
  // Each image is 3 wide, so the strip of 6 is cut into two.
  glyphs->SetSize(3, 2);
  TBitmap strip(6, 2);
  // The factor runs from 1 to 9, so the largest component is 3 * 9 = 27 and none spills into the
  // next. Neighbouring pixels differ, which would reveal a shifted or swapped picture.
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 2; ++y) strip.Canvas()->SetPixel(x, y, static_cast<TColor>(0x010203 * (x + 3 * y + 1)));
  glyphs->Add(strip);
  auto* memo = new TMemo(form.get());
  memo->SetName("Notes");
  memo->SetParent(form.get());
  // Covers text outside ASCII and an empty line between two others, which must not be lost or
  // taken for the end of the list.
  memo->SetLines({Utf8ToAnsi("Первая строка"), "", "third"});
  auto* list = new TListBox(form.get());
  list->SetName("Parts");
  list->SetParent(form.get());
  // 300 characters do not fit a length of one byte, so this item needs the long form of a string;
  // the empty one stands last, right before the end of the list.
  list->SetItems({"B-12", std::string(300, 'x'), ""});
  auto* combo = new TComboBox(form.get());
  combo->SetName("Kind");
  combo->SetParent(form.get());
  combo->SetItems({"one", "two"});
  return form;
}

TEST_F(FormStreamTest, StringListsAndPicturesSurviveARoundTrip) {
  std::vector<std::uint8_t> first;
  {
    // Destroyed before reading, so that the copy can be called "FNotes" and produce the same
    // bytes.
    auto designed = WithListsAndPictures();
    first = Write(*designed);
  }
  auto copyForm = std::make_unique<TForm>(nullptr);
  Read(first, *copyForm);
  auto* glyphs = dynamic_cast<TImageList*>(copyForm->FindComponent("Glyphs"));
  auto* memo = dynamic_cast<TMemo*>(copyForm->FindComponent("Notes"));
  auto* list = dynamic_cast<TListBox*>(copyForm->FindComponent("Parts"));
  auto* combo = dynamic_cast<TComboBox*>(copyForm->FindComponent("Kind"));
  ASSERT_TRUE(glyphs && memo && list && combo);
  EXPECT_EQ(memo->Lines(), (std::vector<std::string>{Utf8ToAnsi("Первая строка"), "", "third"}));
  EXPECT_EQ(list->Items(), (std::vector<std::string>{"B-12", std::string(300, 'x'), ""}));
  EXPECT_EQ(combo->Items(), (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(glyphs->Count(), 2);
  // The new form had no image list at all, so the size can only have come from the stream.
  EXPECT_EQ(glyphs->Width(), 3);
  EXPECT_EQ(glyphs->Height(), 2);
  TBitmap second;
  // Index 1 is the second image, which starts at column 3 of the strip. The factor expected at (4,
  // 1) is 4 + 3 * 1 + 1 = 8.
  glyphs->GetBitmap(1, second);
  // Pixel (1, 1) of the second image is (4, 1) of the strip.
  EXPECT_EQ(second.Canvas()->Pixel(1, 1), static_cast<TColor>(0x010203 * 8));
  EXPECT_EQ(Write(*copyForm), first);
}

TEST_F(FormStreamTest, FreePascalReadsStringListsAndPictures) {
  auto designed = WithListsAndPictures();
  int status = 0;
  std::string text = FreePascalText(Write(*designed), &status);
  ASSERT_EQ(status, 0) << text;
  std::vector<std::string> order = {"object Glyphs: TImageList", "Height = 2", "Width = 3", "Pictures = {",
                                    "object Notes: TMemo", "Lines.Strings = (", "'third'", ")",
                                    "object Parts: TListBox", "Items.Strings = (", "'B-12'",
                                    "object Kind: TComboBox", "Items.Strings = (", "'one'", "'two'", ")"};
  std::size_t at = 0;
  for (const std::string& expected : order) {
    std::size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after position " << at << " in\n" << text;
    at = found + expected.size();
  }
  // The pictures: 3x2, two images, then 2 x 6 pixels of 4 bytes.
  std::size_t open = text.find("Pictures = {");
  std::string hex;
  // The 12 skipped characters are "Pictures = {" itself. Keeping hex digits only drops the line
  // breaks and indentation of the text form.
  for (std::size_t i = open + 12; i < text.size() && text[i] != '}'; ++i)
    if (std::isxdigit(static_cast<unsigned char>(text[i]))) hex += text[i];
  // 8 bytes of header and 48 of pixels make 56 bytes, hence 112 digits.
  EXPECT_EQ(hex.size(), 2 * (8 + 2 * 3 * 2 * 4u)) << text;
  // The header, then the first pixel: colour 010203h (BGR) opaque, as AARRGGBB.
  EXPECT_EQ(hex.substr(0, 24), "0300020002000000010203FF");
}

// A string list or a binary value that cannot be read is refused before
// anything of the stream is applied.
TEST_F(FormStreamTest, BadStringListsAndPicturesChangeNothing) {
  std::vector<std::uint8_t> good;
  {
    auto designed = WithListsAndPictures();
    good = Write(*designed);
  }
  // A string makes find and replace available; it is built from iterators, so zero bytes inside
  // the stream are kept.
  std::string s(good.begin(), good.end());
  // Changes the first match in a fresh copy, so the cases do not build on one another. If the
  // pattern is not there the test fails, since the case would otherwise run on an undamaged
  // stream.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string copy = s;
    auto at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) copy.replace(at, from.size(), to);
    return copy;
  };
  // The property name behind its length, the mark of a binary value and its size: 38h = 56 bytes,
  // low byte first. The second part is given its length explicitly, because its zero bytes would
  // end a plain literal.
  std::string pictures = std::string("\x08Pictures\x0A") + std::string("\x38\x00\x00\x00", 4);
  // Width 3, height 2 and 2 images, low byte first. Searching for it together with the property
  // name keeps the replacement from hitting equal bytes elsewhere.
  std::string header = std::string("\x03\x00\x02\x00\x02\x00\x00\x00", 8);
  // The message needs to be only a part of the error text, so wording around it may change.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Each entry has one fault. Three images of 3x2 would need 72 bytes, but 48 follow. The list
  // without its end is cut 6 bytes after the match begins: the length byte and "third". The
  // literal before "B-12" is split because B would otherwise be read as another hex digit of the
  // escape.
  const Case cases[] = {
      {"a binary length beyond the stream",
       replace(pictures, std::string("\x08Pictures\x0A\xF0\xFF\xFF\x7F", 14)), "Binary is truncated"},
      {"more images than bytes",
       replace(pictures + header, pictures + std::string("\x03\x00\x02\x00\x03\x00\x00\x00", 8)),
       "3 images of 3x2 do not match 48 bytes"},
      {"an image size of 0", replace(pictures + header, pictures + std::string("\x00\x00\x02\x00\x02\x00\x00\x00", 8)),
       "Invalid image size 0x2"},
      {"a colour above its alpha", replace(pictures + header + std::string("\x01\x02\x03\xFF", 4),
                                           pictures + header + std::string("\x01\x02\x03\x00", 4)),
       "Invalid pixel 0 in image 0"},
      {"a nil in a string list", replace("\x06\x04" "B-12", std::string("\x0D", 1)), "a list holds strings only"},
      {"a list without its end", s.substr(0, s.find("\x05third") + 6), "is truncated"},
      {"a string list stored under its own name", replace("\x0DLines.Strings", "\x05Lines"),
       "Property Lines does not exist"},
      {"a list for a string", replace("\x0DLines.Strings\x01", std::string("\x04Hint\x01")),
       "Invalid property value of Hint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = std::make_unique<TForm>(nullptr);
    // Differs from the stream's "FNotes", so a root renamed before the failure would show in the
    // bytes compared below.
    target->SetName("FTarget");
    auto before = Write(*target);
    try {
      Read(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()), *target);
      // Reached only if reading did not throw; the trace names the case.
      ADD_FAILURE() << "read";
    } catch (const qx::TQXException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    qx::ClearFirstError();
    // Components read before the fault was met must not remain either.
    EXPECT_EQ(target->ComponentCount(), 0);
    EXPECT_EQ(Write(*target), before);
  }
}

}  // namespace
}  // namespace qx::platform::testing
