// The message and information windows and the about box, as real windows
// driven with real mouse and key input. Modal windows are worked from a
// timer once they are up. Each test that shows a window leaves its picture
// in the build folder (or where QX_<NAME>_PNG says, for the run on a real
// X server).
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <functional>

#include "../platform/ui/qt_harness.h"
#include "client/about_box.h"
#include "client/message_windows.h"
#include "client/open_with_shell.h"
#include "client/params_list.h"
#include "platform/codepage.h"
#include "platform/ui/services.h"
#include "window_checks.h"
#include "ansi_text.h"

namespace qx::client {
namespace {

using namespace platform;
using platform::testing::PixelOf;

using qx::test::A;

// Stands in for the shell service when an opening must fail. It answers false to each address and
// keeps it in tried, so a test can tell an address that was refused here from one that did not get
// this far.
class RefusingShell : public IShell {
 public:
  bool Open(const std::string& address) override {
    tried.push_back(address);
    return false;
  }
  std::vector<std::string> tried;
};

class MessageWindows : public platform::testing::WidgetTest {
 protected:
  void TearDown() override {
    // The operation window is reached through free functions, not through the fixture, so a test
    // that ends early would leave it up for the next one. Hiding it when none is up does no harm.
    // It goes before the base class takes down its own part.
    HideOperation();
    WidgetTest::TearDown();
  }
  // Sends the click to the form's native window at the point where the control's centre lies, so
  // Qt itself finds the widget under it and a covered control fails to react. The form must have
  // been shown: windowHandle() is null before it has a native window.
  static void Click(TControl* control) {
    QWidget* form = WidgetOf(control->ParentForm());
    QWidget* w = WidgetOf(control);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(form, w->rect().center()));
  }
  // The key goes to the window, not to a chosen widget, so it reaches whatever has the focus
  // there.
  static void Key(TCustomForm* form, Qt::Key key) { QTest::keyClick(WidgetOf(form)->windowHandle(), key); }
  // The newest form of class T on the screen, exposed.
  template <class T>
  static T* Newest() {
    const auto& forms = TScreen::Instance().Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
      if (auto* form = dynamic_cast<T*>(*it)) {
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a function that returns T*.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
        return form;
      }
    return nullptr;
  }
  // Runs what once the modal window of class T is up.
  template <class T>
  static void WhenShown(std::function<void(T*)> what) {
    // Call this before the call that blocks: the zero timer fires when the modal loop begins to
    // take events. The function is copied into the timer's lambda because WhenShown has returned
    // by then. What it captures by reference must still exist at that time.
    QTimer::singleShot(0, [what] {
      T* form = Newest<T>();
      // A failed ASSERT leaves just this lambda, not the test, which is why the tests also keep a
      // flag that their steps have run.
      ASSERT_NE(form, nullptr);
      what(form);
    });
  }
  // Saves the screen's picture of the window for a person to look at and
  // checks it is drawn (more than one colour), and checks what
  // that person would see from the widgets (window_checks.h).
  static void SavePicture(TControl* form, const char* variable, const char* fallback) {
    // Lets waiting paint and layout events finish, so the picture shows the window as it stands
    // now.
    QApplication::processEvents();
    const char* out = std::getenv(variable);
    const QImage picture = ScreenGrab(form);
    EXPECT_TRUE(picture.save(out ? out : fallback, "PNG"));
    EXPECT_GT(orders_test::ColourCount(picture), 1) << form->Name() << " is drawn in one colour";
    // A control that is no form gets the picture checks alone.
    if (auto* window = dynamic_cast<TCustomForm*>(form)) {
      std::string lines;
      // Gathered into one string, so a single failure names each cut text and not just the first.
      for (const std::string& c : orders_test::CutTexts(window)) lines += "\n  " + c;
      EXPECT_TRUE(lines.empty()) << window->Name() << " cuts texts:" << lines;  // these windows cut none
      const std::string misplaced = orders_test::MisplacedBy(window);
      EXPECT_TRUE(misplaced.empty()) << misplaced;
      orders_test::CheckFixedDialogOffers(window);
    }
  }
};

TEST_F(MessageWindows, TheOperationWindowIsOneReusedWindowUntilHidden) {
  TForm* owner = ShownForm(600, 400);
  // An empty caption and an empty text choose the defaults checked below.
  ShowOperation("", owner, "");
  TFMessage* window = OperationWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption(), A("Операция"));
  EXPECT_EQ(window->MessageLabel->Caption(), A("Подождите, пожалуйста, операция выполняется..."));
  EXPECT_TRUE(window->Visible());
  EXPECT_TRUE(window->Animate->Active());
  ShowOperation(A("Корзина"), owner, A("Сохранение корзины"));
  // The same pointer shows that the second call changed the open window's texts and did not build
  // another window.
  EXPECT_EQ(OperationWindow(), window);
  EXPECT_EQ(window->Caption(), A("Корзина"));
  EXPECT_EQ(window->MessageLabel->Caption(), A("Сохранение корзины"));
  SavePicture(window, "QX_OPERATION_PNG", "client_operation_window.png");
  HideOperation();
  EXPECT_EQ(OperationWindow(), nullptr);
  HideOperation();  // nothing to hide

  // Freed with its owner, it is forgotten, not left dangling.
  auto* other = new TForm(nullptr);
  ShowOperation("", other, "");
  delete other;
  // A pointer kept past the owner's end would come back here as freed memory, and TearDown's
  // HideOperation would then work on it.
  EXPECT_EQ(OperationWindow(), nullptr);
}

TEST_F(MessageWindows, TheTextWindowShowsTheTextPlainAndClosesOnEscape) {
  TForm* owner = ShownForm(600, 400);
  // Counted with the owner already up, so an equal count later means that no text window was left
  // behind.
  int before = TScreen::Instance().FormCount();
  ShowInfoText("caption", "", owner);  // an empty text shows nothing
  EXPECT_EQ(TScreen::Instance().FormCount(), before);

  // Markup, an ampersand, a link and a line break in one text: the memo must give it back
  // character for character, and the link in it must not be opened.
  const std::string text = "<b>not bold</b> & <A HREF=\"file:///etc/passwd\">x</A>\r\nline 2";
  bool seen = false;
  WhenShown<TFInfo>([&](TFInfo* window) {
    seen = true;
    // The caption the window takes when it is given an empty one, with the space after the colon.
    EXPECT_EQ(window->Caption(), A("Информация: "));
    EXPECT_EQ(window->Memo->Text(), text);
    EXPECT_TRUE(window->Memo->ReadOnly());
    SavePicture(window, "QX_INFO_TEXT_PNG", "client_info_text.png");
    // Ends the modal loop; without it ShowInfoText below would not return.
    Key(window, Qt::Key_Escape);
  });
  ShowInfoText("", text, owner);
  // Without this check a window that did not come up would pass, since the checks inside the
  // lambda would not have run.
  EXPECT_TRUE(seen);
  EXPECT_EQ(TScreen::Instance().FormCount(), before);
  EXPECT_TRUE(shell.opened.empty());
}

TEST_F(MessageWindows, TheMessageBoxShowsItsIconAndOpensTheSite) {
  TParamsList params("unused.ini", "");
  params.WriteValue("Settings", "Site", TVariant::String("shop.example.com"));
  // Hands over a pointer to a local object, so it is taken back with SetParams(nullptr) before
  // params goes out of scope.
  SetParams(&params);
  TForm* owner = ShownForm(600, 400);
  TImageList icons(owner);
  icons.SetSize(32, 32);
  // The order of adding sets the numbers: red becomes image 0 and blue image 1. Two plain colours
  // let one pixel tell which image the box took.
  for (TColor colour : {clRed, clBlue}) {
    TBitmap icon(32, 32);
    icon.Canvas()->Brush()->SetColor(colour);
    icon.Canvas()->FillRect(Rect(0, 0, 32, 32));
    icons.Add(icon);
  }
  // Kind 0 (information) takes image 1, kind 1 (error) image 0, other kinds
  // none.
  struct Case {
    int kind;
    TColor icon;
    bool hasImage;
  };
  // The last case's colour is not read, because its hasImage is false.
  for (const Case& c : {Case{kMessageInformation, clBlue, true}, Case{kMessageError, clRed, true}, Case{2, 0, false}}) {
    bool seen = false;
    WhenShown<TFFmtMsg>([&](TFFmtMsg* window) {
      seen = true;
      EXPECT_EQ(window->Caption(), A("Информация"));
      // The tags and the ampersand must stay in the caption as they were given.
      EXPECT_EQ(window->MessageLabel->Caption(), "<i>2.6.0</i> &Version");
      EXPECT_EQ(window->SiteLabel->Caption(), "http://shop.example.com");
      EXPECT_EQ(!window->Image->Picture()->Empty(), c.hasImage);
      QImage picture = Grab(window);
      if (c.hasImage) {
        EXPECT_EQ(PixelOf(picture, 32, 32), c.icon);
      }
      if (c.kind == kMessageInformation) {
        SavePicture(window, "QX_MESSAGE_BOX_PNG", "client_message_box.png");
        // Clicked for one of the three kinds, so exactly one address is expected after the loop.
        Click(window->SiteLabel);
        EXPECT_TRUE(window->Visible());
      }
      Key(window, Qt::Key_Return);  // the default button
    });
    ShowFormattedMessage(c.kind, A("Информация"), "<i>2.6.0</i> &Version", owner, &icons);
    EXPECT_TRUE(seen) << c.kind;
  }
  EXPECT_EQ(shell.opened, std::vector<std::string>{"http://shop.example.com"});
  SetParams(nullptr);
}

TEST_F(MessageWindows, InformationBlocksStackTheirLinesAndOpenOnlyWebAndMailLinks) {
  TForm* owner = ShownForm(600, 400);
  std::unique_ptr<TFFomattedInfo> window(Construct<TFFomattedInfo>(owner));
  EXPECT_EQ(window->BlockCount(), 0);
  // The first block starts 3 pixels down, the same margin as the title's left edge checked below.
  EXPECT_EQ(window->NextTop(), 3);
  window->AddBlock(A("01.12.2026"), A("Новый склад"), A("Открыт склад в Харькове.\r\nЗвоните!"));
  // Title, subtitle and the two lines that the line break makes of the text: four labels.
  ASSERT_EQ(window->Labels().size(), 4u);
  TLabel *title = window->Labels()[0], *subtitle = window->Labels()[1];
  TLabel *line1 = window->Labels()[2], *line2 = window->Labels()[3];
  EXPECT_EQ(title->BoundsRect().Left, 3);
  EXPECT_EQ(title->Top(), 3);
  EXPECT_EQ(subtitle->Left(), title->Left() + title->Width() + 6);
  EXPECT_EQ(subtitle->Top(), 3);
  EXPECT_TRUE(subtitle->Font()->Bold());
  // Measured against the title's size, so the check holds whatever font the window starts with.
  EXPECT_EQ(subtitle->Font()->Size(), title->Font()->Size() + 1);
  EXPECT_EQ(line1->Top(), subtitle->Top() + subtitle->Height() + 3);
  EXPECT_EQ(line2->Top(), line1->Top() + line1->Height() + 1);
  // The next block starts 24 pixels below the last line's bottom edge. Were that edge at 60,
  // NextTop would be 84.
  EXPECT_EQ(window->NextTop(), line2->Top() + line2->Height() + 24);
  EXPECT_EQ(window->BlockCount(), 1);

  // Which lines are links: the exact form only, with upper-case tags and
  // nothing after the closing tag. Any other line shows as it stands.
  const std::string web = "<A HREF=\"https://example.com/news?id=1\">" + A("Новости") + "</A>";
  const std::string file = "<A HREF=\"file:///etc/passwd\">passwd</A>";
  const std::string lower = "<a href=\"https://example.com\">x</a>";
  const std::string trailing = "<A HREF=\"https://example.com\">x</A> more";
  const std::string markup = "<b>bold</b> & <script>";
  // Five lines, each a different case: an accepted link, a refused address, lower-case tags, text
  // after the closing tag, and other markup.
  window->AddBlock("t", "s", web + "\r\n" + file + "\r\n" + lower + "\r\n" + trailing + "\r\n" + markup);
  // Four labels from the first block, then a title, a subtitle and five lines: 4 + 2 + 5 = 11. The
  // second block's lines therefore start at index 6.
  ASSERT_EQ(window->Labels().size(), 11u);
  TLabel* webLabel = window->Labels()[6];
  TLabel* fileLabel = window->Labels()[7];
  EXPECT_EQ(webLabel->Caption(), A("Новости"));
  EXPECT_EQ(window->LinkOf(webLabel), "https://example.com/news?id=1");
  EXPECT_EQ(webLabel->Hint(), "https://example.com/news?id=1");
  EXPECT_TRUE(webLabel->Font()->Underline());
  EXPECT_EQ(webLabel->Cursor(), crHandPoint);
  EXPECT_EQ(fileLabel->Caption(), "passwd");
  // A refused address is drawn as plain text, not as a link.
  EXPECT_EQ(window->LinkOf(fileLabel), "");
  EXPECT_FALSE(fileLabel->Font()->Underline());
  // Label 8 is a line shown as it stands, so it serves as the sample of plain text colour.
  EXPECT_EQ(fileLabel->Font()->Color(), window->Labels()[8]->Font()->Color());
  EXPECT_NE(fileLabel->Font()->Color(), clBlue);
  EXPECT_NE(fileLabel->Cursor(), crHandPoint);
  EXPECT_FALSE(fileLabel->ShowHint());
  EXPECT_EQ(window->Labels()[8]->Caption(), lower);
  EXPECT_EQ(window->LinkOf(window->Labels()[8]), "");
  EXPECT_EQ(window->Labels()[9]->Caption(), trailing);
  EXPECT_EQ(window->Labels()[10]->Caption(), markup);
  // With accelerator characters on, the ampersand would be taken as a shortcut mark and not drawn.
  EXPECT_FALSE(window->Labels()[10]->ShowAccelChar());

  bool seen = false;
  WhenShown<TFFomattedInfo>([&](TFFomattedInfo* shown) {
    seen = true;
    SavePicture(shown, "QX_INFO_BLOCKS_PNG", "client_info_blocks.png");
    Click(fileLabel);  // a file address opens nothing and asks nothing
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(boxes.Shown().empty());
    Click(webLabel);
    Click(window->Labels()[8]);  // plain text: no link
    Key(shown, Qt::Key_Escape);
  });
  EXPECT_EQ(window->ShowModal(), mrCancel);
  EXPECT_TRUE(seen);
  // Three labels were clicked and one address came out, the web link's.
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.com/news?id=1"});
}

TEST_F(MessageWindows, TheWheelScrollsTheBlocksAllTheWayBackToTheTop) {
  TForm* owner = ShownForm(600, 400);
  auto* window = Construct<TFFomattedInfo>(owner);
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + (i < 59 ? "\r\n" : "");
  window->AddBlock("t", "s", text);
  window->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(window)));
  TControlScrollBar* bar = window->ScrollBox->VertScrollBar();
  // With nothing to scroll, both loops below would end at once and prove nothing, so the test
  // stops here.
  ASSERT_GT(bar->MaxPosition(), 0);
  QWidget* box = WidgetOf(window->ScrollBox);
  // One notch of the wheel is 120; a negative value scrolls down towards the end. The pixel delta
  // stays empty, so the notch is all the box has to go by.
  auto turn = [&](int delta) {
    QPoint at = box->rect().center();
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // An event built in code does not count as coming from the window system; this marks it as one
    // that does, like a real wheel's.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(box, &wheel);
  };
  turn(-120);
  turn(-120);
  // Each notch moves the bar by one Increment, so two notches make two.
  EXPECT_EQ(bar->Position(), 2 * bar->Increment());
  // The limit of 1000 turns makes a bar that sticks fail at the next check instead of hanging the
  // test.
  for (int i = 0; i < 1000 && bar->Position() < bar->MaxPosition(); ++i) turn(-120);
  EXPECT_EQ(bar->Position(), bar->MaxPosition());
  for (int i = 0; i < 1000 && bar->Position() > 0; ++i) turn(120);
  EXPECT_EQ(bar->Position(), 0);
  delete window;
}

// ---------------------------------------------------------------------------

class AboutBox : public MessageWindows {
 protected:
  TFAbout* ShownAbout(bool restricted) {
    TForm* owner = ShownForm(600, 400);
    auto* about = Construct<TFAbout>(owner, restricted);
    // Shown without a modal loop, so the test goes on in its own body and needs no timer. The
    // caller gets a plain pointer and may delete the box itself.
    about->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(about)));
    return about;
  }
};

TEST_F(AboutBox, ItsLinesComeFromTheVersionBlockAndStackAroundThePicture) {
  TFAbout* about = ShownAbout(false);
  const TVersionBlock& version = ProgramVersion();
  EXPECT_EQ(about->Caption(), A("О приложении"));
  EXPECT_EQ(about->Name(), "FAbout");
  EXPECT_EQ(about->BorderIcons(), 0);
  // Compared with the version block and not with fixed words, because the build sets these values.
  EXPECT_EQ(about->ProductLabel->Caption(), version.Value("ProductName"));
  EXPECT_TRUE(about->ProductLabel->Visible());
  EXPECT_EQ(about->ApplicationLabel->Caption(), version.Value("OriginalFilename"));
  EXPECT_EQ(about->VersionLabel->Caption(), A("версия ") + version.FileVersion(3, "."));
  EXPECT_EQ(about->CopyrightLabel->Caption(), version.Value("LegalCopyright"));
  EXPECT_EQ(about->MailToLabel->Caption(), version.Value("EMail"));
  EXPECT_EQ(about->HTTPLabel->Caption(), version.Value("Site"));
  // The build writes both (its settings default to the sample deployment's).
  EXPECT_NE(about->MailToLabel->Caption().find('@'), std::string::npos) << about->MailToLabel->Caption();
  EXPECT_FALSE(about->HTTPLabel->Caption().empty());

  // The layout is measured from the picture's width. With w = 300 the panel is 316 wide (8 on each
  // side of the picture) and the client area 332.
  const int w = about->Image->Width();
  auto bottom = [](const TControl* c) { return c->Top() + c->Height(); };
  // Whole-number division, as the layout rounds: with w = 300 a label 101 wide has 199 / 2 = 99 to
  // its left and stands at 107.
  auto centred = [w](const TControl* c) { return c->Left() == 8 + (w - c->Width()) / 2; };
  EXPECT_EQ(about->Panel->BoundsRect(), Bounds(8, 8, w + 16, about->Panel->Height()));
  EXPECT_EQ(about->Image->BoundsRect(), Bounds(8, 8, w, about->Image->Height()));
  EXPECT_EQ(about->ClientWidth(), w + 32);
  EXPECT_EQ(about->TopBevel->BoundsRect(), Bounds(8, bottom(about->Image) + 8, w, about->TopBevel->Height()));
  EXPECT_EQ(about->ProductLabel->Top(), bottom(about->TopBevel) + 8);
  EXPECT_EQ(about->ApplicationLabel->Top(), bottom(about->ProductLabel) + 4);
  EXPECT_EQ(about->VersionLabel->Top(), bottom(about->ApplicationLabel) + 4);
  EXPECT_TRUE(centred(about->ProductLabel) && centred(about->ApplicationLabel) && centred(about->VersionLabel));
  EXPECT_EQ(about->BottomBevel->Top(), bottom(about->VersionLabel) + 8);
  EXPECT_EQ(about->CopyrightLabel->Top(), bottom(about->BottomBevel) + 8);
  EXPECT_TRUE(centred(about->CopyrightLabel));
  // The names end 2 pixels left of this line and the links start 2 pixels right of it. With w =
  // 300 the middle is 158, so a name ends at 156 and its link starts at 160.
  const int middle = 8 + w / 2;
  EXPECT_EQ(about->EMailLabel->Top(), bottom(about->CopyrightLabel) + 4);
  EXPECT_EQ(about->EMailLabel->Left() + about->EMailLabel->Width(), middle - 2);
  EXPECT_EQ(about->MailToLabel->Left(), middle + 2);
  EXPECT_EQ(about->MailToLabel->Top(), about->EMailLabel->Top());
  EXPECT_EQ(about->HttpNameLabel->Top(), bottom(about->EMailLabel) + 4);
  EXPECT_EQ(about->HttpNameLabel->Left() + about->HttpNameLabel->Width(), middle - 2);
  EXPECT_EQ(about->HTTPLabel->Left(), middle + 2);
  EXPECT_EQ(about->ButtonPanel->BoundsRect(),
            Bounds(8, bottom(about->HttpNameLabel) + 8, w, about->Button->Height() + 16));
  EXPECT_EQ(about->Button->Left() + about->Button->Width(), w - 8);
  EXPECT_EQ(about->Button->Top(), 8);
  EXPECT_EQ(about->Panel->Height(), bottom(about->ButtonPanel) + 8);
  EXPECT_EQ(about->ClientHeight(), about->Panel->Height() + 16);
  EXPECT_EQ(about->Button->Caption(), A("Продолжить"));
  SavePicture(about, "QX_ABOUT_PNG", "client_about_box.png");

  // On the screen: the mail line stands just under the copyright line (one
  // line of copyright text, then the 4 pixels), and both links carry an
  // underline: a row of their blue as wide as the text.
  const QImage picture = ScreenGrab(about);
  // The picture starts at the client area's corner while controls answer in screen coordinates, so
  // this origin is taken off to get a place in the picture.
  const TPoint origin = about->ClientToScreen({0, 0});
  auto placeOf = [&](const TControl* c) {
    const TPoint at = c->ClientToScreen({0, 0});
    return QRect(at.X - origin.X, at.Y - origin.Y, c->Width(), c->Height());
  };
  // The rows of a rectangle that hold at least one dark pixel (grey below 128). The break enters a
  // row once, and the rows come from top to bottom, so front() and back() are the first and last
  // row with ink.
  auto inkRows = [&](const QRect& r) {
    std::vector<int> rows;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qGray(picture.pixel(x, y)) < 128) {
          rows.push_back(y);
          break;
        }
    return rows;
  };
  const std::vector<int> copyright = inkRows(placeOf(about->CopyrightLabel));
  const std::vector<int> mail = inkRows(placeOf(about->EMailLabel));
  ASSERT_FALSE(copyright.empty());
  ASSERT_FALSE(mail.empty());
  EXPECT_LE(mail.front() - copyright.back(), orders_test::TextHeightIn(*about->EMailLabel->Font()))
      << "empty rows between the copyright line (last ink at " << copyright.back() << ") and the mail line (first ink at "
      << mail.front() << ")";
  for (const TLabel* link : {about->MailToLabel, about->HTTPLabel}) {
    const QRect r = placeOf(link);
    int fullest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      int blue = 0;
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = picture.pixel(x, y);
        // Counts a pixel of strong blue as 1. Pure blue (0, 0, 255) counts; a letter's softened
        // edge such as (128, 128, 255) does not.
        blue += qBlue(p) > 160 && qRed(p) < 96 && qGreen(p) < 96;
      }
      fullest = std::max(fullest, blue);
    }
    // Letters have gaps between them, so a row that is nine tenths blue must be the underline. A
    // label 95 pixels wide needs 95 * 9 / 10 = 85.
    EXPECT_GE(fullest, r.width() * 9 / 10) << link->Name() << " has no underline: its fullest blue row has " << fullest
                                           << " of " << r.width() << " pixels";
  }

  // Restricted: the product line is hidden, the rest keeps its place.
  const int applicationTop = about->ApplicationLabel->Top(), height = about->ClientHeight();
  delete about;
  TFAbout* restricted = Construct<TFAbout>(form_.get(), true);
  EXPECT_FALSE(restricted->ProductLabel->Visible());
  // The same top shows that the hidden product line still takes up its room in the layout.
  EXPECT_EQ(restricted->ApplicationLabel->Top(), applicationTop);
  EXPECT_EQ(restricted->ClientHeight(), height);
  delete restricted;
}

TEST_F(AboutBox, TheDeploymentsMailAndSiteFillWhatTheVersionBlockLeavesEmpty) {
  ShownForm(600, 400);
  const TVersionBlock& version = ProgramVersion();
  // The last two arguments are the deployment's mail and site, used where the version block has no
  // value of its own.
  std::unique_ptr<TFAbout> about(Construct<TFAbout>(form_.get(), false, "desk@shop.example", "shop.example"));
  const std::string mail = version.Value("EMail"), site = version.Value("Site");
  // Works for either build: the version block's value wins where it has one.
  EXPECT_EQ(about->MailToLabel->Caption(), mail.empty() ? "desk@shop.example" : mail);
  EXPECT_EQ(about->HTTPLabel->Caption(), site.empty() ? "shop.example" : site);
  // The product is named in the program's language, never left empty.
  EXPECT_FALSE(about->ProductLabel->Caption().empty());
}

TEST_F(AboutBox, ItsLinksOpenTheSiteAndTheMailAddressAndReportAFailedOpening) {
  TFAbout* about = ShownAbout(false);
  // The address is built from the caption at the time of the click, so changing the captions is
  // enough to direct both links.
  about->HTTPLabel->SetCaption("www.example.com");
  about->MailToLabel->SetCaption("orders@example.com");
  Click(about->HTTPLabel);
  Click(about->MailToLabel);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://www.example.com", "mailto:orders@example.com"}));
  EXPECT_TRUE(boxes.Shown().empty());

  // No program for the link: the prefix and the opener's code; the window
  // stays.
  RefusingShell refusing;
  // The refusing opener is a local object, so the fixture's own is put back before this test ends.
  SetShellService(&refusing);
  Click(about->MailToLabel);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, A("Не установлен почтовый клиент по-умолчанию: ошибка 31"));
  EXPECT_TRUE(about->Visible());
  // An empty site is "http://" alone: no address, nothing tried.
  about->HTTPLabel->SetCaption("");
  // Asks directly with the address that an empty site caption gives; the list checked next still
  // holds the mail address alone, so the shell was not asked.
  EXPECT_FALSE(OpenWithShell("http://" + about->HTTPLabel->Caption(), "x"));
  EXPECT_EQ(refusing.tried, std::vector<std::string>{"mailto:orders@example.com"});
  SetShellService(&shell);

  // The button closes the modal box.
  delete about;
  auto* modal = Construct<TFAbout>(form_.get(), false);
  // Set before ShowModal, which returns once this click has closed the box.
  WhenShown<TFAbout>([](TFAbout* shown) { Click(shown->Button); });
  EXPECT_EQ(modal->ShowModal(), mrOk);
  delete modal;
}

}  // namespace
}  // namespace qx::client
