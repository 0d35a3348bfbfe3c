// A small form of the layer's controls, rendered to a PNG for a person to
// look at (the test command runs it under Xvfb and leaves the picture in
// the build folder; QX_DEMO_PNG names the file).
#include <QImage>

#include <cstdlib>
#include <set>

#include "components/double_progress_bar.h"
#include "components/numeric_edits.h"
#include "platform/codepage.h"
#include "platform/ui/grids.h"
#include "../platform/ui/qt_harness.h"

namespace qx::components {
namespace {

using namespace platform;

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

class DemoForm : public testing::WidgetTest {};

TEST_F(DemoForm, RendersToAPicture) {
  TForm* form = ShownForm(520, 380);
  form->SetCaption(Ansi("Демонстрация"));
  auto* top = new TPanel(form);
  top->SetParent(form);
  top->SetAlign(alTop);
  top->SetHeight(70);
  top->SetCaption("");
  struct Field {
    const char* label;
    TCustomEdit* edit;
    const char* text;
  } fields[] = {
      {"Количество:", new TQXIntegerEdit(form), "12"},
      {"Цена:", new TQXCurrencyEdit(form), "1\xC2\xA0" "234,50"},
      {"Дата:", new TQXDateEdit(form), "14.12.2026"},
  };
  int x = 8;
  for (const Field& f : fields) {
    auto* label = new TLabel(form);
    label->SetParent(top);
    label->SetCaption(Ansi(f.label));
    label->SetLeft(x);
    label->SetTop(8);
    f.edit->SetParent(top);
    f.edit->SetBounds(x, 26, 110, 22);
    f.edit->SetText(Ansi(f.text));
    x += 124;
  }
  auto* box = new TCheckBox(form);
  box->SetParent(top);
  box->SetBounds(x, 28, 110, 20);
  box->SetCaption(Ansi("В наличии"));
  box->SetChecked(true);

  auto* bottom = new TPanel(form);
  bottom->SetParent(form);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(54);
  bottom->SetBevelOuter(bvNone);
  auto* progress = new TProgressBar(form);
  progress->SetParent(bottom);
  progress->SetBounds(8, 6, 200, 16);
  progress->SetPosition(60);
  auto* twoLevel = new TQXDoubleProgressBar(form);
  twoLevel->SetParent(bottom);
  twoLevel->SetBounds(8, 28, 200, twoLevel->Height());
  twoLevel->SetCount(4);
  twoLevel->SetItem(2);
  twoLevel->SetPosition(60);
  auto* ok = new TButton(form);
  ok->SetParent(bottom);
  ok->SetBounds(430, 14, 80, 26);
  ok->SetCaption("OK");

  auto* grid = new TStringGrid(form);
  grid->SetParent(form);
  grid->SetAlign(alClient);
  grid->SetColCount(8);
  grid->SetRowCount(50);
  grid->SetDefaultRowHeight(18);
  grid->SetColWidths(1, 110);
  const char* titles[] = {"", "Деталь", "Кол.", "Цена", "Сумма", "Склад", "Срок", "Примечание"};
  for (int c = 0; c < 8; ++c) grid->SetCells(c, 0, Ansi(titles[c]));
  for (int r = 1; r < 50; ++r) {
    grid->SetCells(0, r, std::to_string(r));
    grid->SetCells(1, r, "A" + std::to_string(1000 + r * 7));
    for (int c = 2; c < 8; ++c) grid->SetCells(c, r, std::to_string(r * c % 97));
  }
  grid->SetSelection({2, 3, 4, 5});
  grid->SetFocus();

  QApplication::processEvents();
  QImage image = Grab(form);
  ASSERT_EQ(image.width(), 520);
  ASSERT_EQ(image.height(), 380);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  // Text, bevels, selection and bars: far more than a blank window.
  EXPECT_GT(colours.size(), 20u);
  // The selected cells show the selection colour.
  TRect selected = grid->CellRect(3, 4);
  QPoint inGrid = WidgetOf(grid)->mapTo(WidgetOf(form), QPoint(selected.Left + 1, selected.Top + 1));
  EXPECT_EQ(testing::PixelOf(image, inGrid.x(), inGrid.y()), ColorToRGB(clHighlight));

  const char* out = std::getenv("QX_DEMO_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "demo_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

}  // namespace
}  // namespace qx::components
