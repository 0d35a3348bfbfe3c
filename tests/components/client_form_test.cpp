// The progress window of the application-server client, driven with real
// input: the window manager's close is ignored, and its stop button stops a
// progress call of the data server's test module (the real server process
// on loopback). The test leaves client_form.png (or QX_CLIENT_FORM_PNG) for
// a person to look at.
#include <QCloseEvent>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "components/client_form.h"
#include "network/client.h"
#include "network/data_server_process.h"
#include "../platform/ui/qt_harness.h"

namespace qx::components {
namespace {

using namespace platform;

class ClientForm : public testing::WidgetTest {
 protected:
  // The form over a shown owner, itself shown and exposed.
  TQXClientForm* ShownClientForm() {
    TForm* owner = ShownForm(700, 500);
    auto* form = Construct<TQXClientForm>(owner);
    form->Show();
    QWidget* w = WidgetOf(form);
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return form;
  }
  void ClickStop(TQXClientForm* form) {
    QWidget* button = WidgetOf(form->TerminateButton);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  }
};

TEST_F(ClientForm, ShowsItsTextsBarAndButtonWhereTheyBelong) {
  TQXClientForm* form = ShownClientForm();
  EXPECT_EQ(form->Caption(), "Operation");
  EXPECT_EQ(form->MessageText->Caption(), "Executng...");
  EXPECT_EQ(form->TerminateButton->Caption(), "&Terminate");
  EXPECT_EQ(form->ClientWidth(), 491);
  EXPECT_EQ(form->ClientHeight(), 163);
  EXPECT_EQ(form->ActiveControl(), form->TerminateButton);
  EXPECT_EQ(form->Cursor(), crHourGlass);
  EXPECT_EQ(form->TerminateButton->Cursor(), crHourGlass);
  // The bar sits right above the bottom panel, the button at its designed
  // place in that panel.
  EXPECT_EQ(form->Panel2->Top() + form->Panel2->Height(), 163);
  EXPECT_EQ(form->ProgressBar->Top() + form->ProgressBar->Height(), form->Panel2->Top());
  EXPECT_EQ(form->ProgressBar->Height(), 8);
  EXPECT_EQ(form->TerminateButton->BoundsRect(), Bounds(395, 12, 81, 29));
  // Centred on its owner.
  TCustomForm* owner = dynamic_cast<TCustomForm*>(form->Owner());
  ASSERT_NE(owner, nullptr);
  QRect ownerFrame = WidgetOf(owner)->geometry(), frame = WidgetOf(form)->geometry();
  EXPECT_NEAR(frame.center().x(), ownerFrame.center().x(), 2);
  EXPECT_NEAR(frame.center().y(), ownerFrame.center().y(), 2);

  form->ProgressBar->SetCount(4);
  form->ProgressBar->SetItem(1);
  form->ProgressBar->SetPosition(40);
  QApplication::processEvents();
  QImage image = Grab(form);
  const char* out = std::getenv("QX_CLIENT_FORM_PNG");
  EXPECT_TRUE(image.save(out ? out : "client_form.png", "PNG"));
  // The bar is drawn: its completed part stands out from the empty rest.
  QWidget* bar = WidgetOf(form->ProgressBar);
  QPoint done = bar->mapTo(WidgetOf(form), QPoint(form->ProgressBar->ItemPixels() / 2, 4));
  QPoint empty = bar->mapTo(WidgetOf(form), QPoint(form->ProgressBar->Width() - 10, 4));
  EXPECT_GT(form->ProgressBar->ItemPixels(), 100);
  EXPECT_NE(testing::PixelOf(image, done.x(), done.y()), testing::PixelOf(image, empty.x(), empty.y()));
}

TEST_F(ClientForm, TheWindowManagersCloseLeavesItOpen) {
  TQXClientForm* form = ShownClientForm();
  QWidget* w = WidgetOf(form);
  // What Alt+F4 or the title bar's close button sends the window.
  EXPECT_FALSE(w->close());
  QCloseEvent close;
  QApplication::sendEvent(w, &close);
  QTest::keyClick(w, Qt::Key_F4, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(w->isVisible());
  form->Close();
  EXPECT_TRUE(form->Visible());
  // Its owner hides it.
  form->Hide();
  EXPECT_FALSE(w->isVisible());
}

TEST_F(ClientForm, TheStopButtonStopsAProgressCallOfTheServer) {
  test::DataServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  TQXClient client;
  server.SetUp(client);
  client.Connect();
  TQXClientForm* form = ShownClientForm();
  form->SetStopRequested(false);
  int steps = 0;
  // As the application client does: each step advances the bar, lets the
  // window take its input, and asks the call to stop when the button was
  // pressed. The user presses it during the third step.
  client.OnRPCUpdate = [&](bool& terminate, int) {
    ++steps;
    form->ProgressBar->StepBy(1);
    if (steps == 3) ClickStop(form);
    QApplication::processEvents();
    terminate = form->StopRequested();
  };
  TQXValues results;
  EXPECT_FALSE(client.RemoteCall("Test", "Progress", {TVariant::Integer(50)}, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToInteger(), 3) << "the server stopped after the step the button was pressed in";
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(form->Visible());
  client.Disconnect();
}

}  // namespace
}  // namespace qx::components
