// A small form of the layer's controls, rendered to a PNG for a person to
// look at (the test command runs it under Xvfb and leaves the picture in
// the build folder; QX_DEMO_PNG names the file).
#include <QImage>

#include <cmath>

#include <cstdlib>
#include <set>

#include "components/double_progress_bar.h"
#include "components/numeric_edits.h"
#include "platform/codepage.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/menus.h"
#include "../platform/ui/qt_harness.h"
#include "test_paths.h"

namespace qx::components {
namespace {

using namespace platform;

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

class DemoForm : public testing::WidgetTest {};

// A square glyph of one colour with a white centre, for the tool bar.
void AddGlyph(TImageList& images, TColor colour) {
  TBitmap glyph;
  glyph.SetSize(images.Width(), images.Height());
  glyph.Canvas()->Brush()->SetColor(colour);
  glyph.Canvas()->FillRect(Rect(0, 0, images.Width(), images.Height()));
  glyph.Canvas()->Brush()->SetColor(clWhite);
  glyph.Canvas()->FillRect(Rect(5, 5, images.Width() - 5, images.Height() - 5));
  images.Add(glyph);
}

// Share of pixels whose channels differ from the reference by more than
// the tolerance; fonts and the window system's antialiasing move a few
// edges, a moved or missing part of the window moves thousands.
double DifferingShare(const QImage& image, const QImage& reference, int tolerance) {
  if (image.size() != reference.size()) return 1.0;
  long differing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
          std::abs(qBlue(a) - qBlue(b)) > tolerance)
        ++differing;
    }
  return static_cast<double>(differing) / (image.width() * image.height());
}

TEST_F(DemoForm, RendersToAPicture) {
  TForm* form = ShownForm(520, 380);
  form->SetCaption(Ansi("Демонстрация"));

  auto* menu = new TMainMenu(form);
  for (const char* title : {"&Файл", "&Правка", "&Вид", "&Справка"}) {
    auto* item = new TMenuItem(form);
    item->SetCaption(Ansi(title));
    menu->Items()->Add(item);
    auto* sub = new TMenuItem(form);
    sub->SetCaption(Ansi("Открыть"));
    item->Add(sub);
  }
  form->SetMenu(menu);

  auto* images = new TImageList(form);
  images->SetSize(16, 16);
  const TColor glyphs[] = {clRed, clGreen, clBlue, clPurple};
  for (TColor c : glyphs) AddGlyph(*images, c);
  auto* tools = new TToolBar(form);
  tools->SetParent(form);
  tools->SetImages(images);
  tools->SetButtonWidth(27);
  tools->SetButtonHeight(26);
  tools->SetHeight(28);
  std::vector<TToolButton*> toolButtons;
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      auto* separator = new TToolButton(form);
      separator->SetParent(tools);
      separator->SetStyle(tbsSeparator);
    }
    auto* b = new TToolButton(form);
    b->SetParent(tools);
    b->SetImageIndex(i);
    toolButtons.push_back(b);
  }

  auto* status = new TStatusBar(form);
  status->SetParent(form);
  for (auto [text, width] : {std::pair{"Строк: 49", 120}, std::pair{"Склад: Москва", 160}, std::pair{"Готово", 50}}) {
    TStatusPanel* panel = status->AddPanel();
    panel->SetText(Ansi(text));
    panel->SetWidth(width);
  }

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
  ASSERT_GE(image.height(), 380);
  // The menu bar above the client area, then the tool bar, the panels and
  // the grid, and the status bar at the bottom.
  int menuBar = WidgetOf(form)->height() - form->ClientHeight();
  EXPECT_GT(menuBar, 10);
  EXPECT_EQ(tools->Top(), 0);
  EXPECT_EQ(top->Top(), tools->Height());
  EXPECT_EQ(status->Top() + status->Height(), form->ClientHeight());
  EXPECT_EQ(bottom->Top() + bottom->Height(), status->Top());
  // Each tool button shows its glyph: its colour frame around a white
  // centre.
  for (int i = 0; i < 4; ++i) {
    TRect r = toolButtons[static_cast<std::size_t>(i)]->BoundsRect();
    QPoint centre = WidgetOf(tools)->mapTo(WidgetOf(form), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(testing::PixelOf(image, centre.x(), centre.y()), clWhite) << i;
    EXPECT_EQ(testing::PixelOf(image, centre.x() - 6, centre.y()), glyphs[i]) << i;
  }
  // The separator keeps the second pair apart from the first.
  EXPECT_GT(toolButtons[2]->Left(), toolButtons[1]->Left() + toolButtons[1]->Width());
  // The status bar's panels are framed where their widths say.
  QPoint panelEdge = WidgetOf(status)->mapTo(WidgetOf(form), QPoint(120, status->Height() / 2));
  EXPECT_NE(testing::PixelOf(image, panelEdge.x(), panelEdge.y()), ColorToRGB(clBtnFace));
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  // Text, bevels, selection and bars: far more than a blank window.
  EXPECT_GT(colours.size(), 20u);
  // The selected cells show the selection colour.
  TRect selected = grid->CellRect(3, 4);
  QPoint inGrid = WidgetOf(grid)->mapTo(WidgetOf(form), QPoint(selected.Left + 1, selected.Top + 1));
  EXPECT_EQ(testing::PixelOf(image, inGrid.x(), inGrid.y()), ColorToRGB(clHighlight));
  // The square between the grid's two scroll bars is plain face colour, not
  // a piece of the cell that runs on under the bars.
  QPoint gridCorner = WidgetOf(grid)->mapTo(WidgetOf(form), QPoint(grid->ClientWidth() - 3, grid->ClientHeight() - 3));
  EXPECT_EQ(testing::PixelOf(image, gridCorner.x(), gridCorner.y()), ColorToRGB(clBtnFace));

  const char* out = std::getenv("QX_DEMO_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "demo_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;

  // The whole picture against the one a person looked at: the same within
  // a tolerance for the edges of glyphs and text.
  QImage reference(QString::fromUtf8(QX_TEST_SOURCE_DIR) + QStringLiteral("/components/demo_form_reference.png"));
  ASSERT_FALSE(reference.isNull());
  reference = reference.convertToFormat(image.format());
  EXPECT_LT(DifferingShare(image, reference, 48), 0.04) << "compare " << path << " with the reference";
}

}  // namespace
}  // namespace qx::components
