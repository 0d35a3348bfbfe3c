/*
 * Builds panels, actions, tool buttons and grid columns for the windows and measures the widths
 * that grids need. Objects are created with the caller's owner and handed back as plain pointers
 * for further setup. A new column gets its field and title first, because the fitting step
 * measures both. The grid's total width is then summed from the widths its columns ended up with.
 */
#include "client/form_parts.h"

#include <algorithm>

#include "components/fields.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/ui/services.h"

namespace qx::client {

using namespace platform;

TPanel* NewPanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align, int size) {
  auto* panel = new TPanel(owner);
  panel->SetName(name);
  panel->SetParent(parent);
  panel->SetCaption("");
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(align);
  // An align other than left, right or client takes size as the height.
  if (align == alLeft || align == alRight)
    panel->SetWidth(size);
  else if (align != alClient)
    panel->SetHeight(size);
  return panel;
}

TAction* NewAction(TComponent* owner, TCustomActionList* list, const char* name, const char* captionUtf8,
                   const char* hintUtf8, TShortCut shortCut, TNotifyEvent execute) {
  auto* action = new TAction(owner);
  action->SetName(name);
  action->SetActionList(list);
  // Null skips the call, while an empty string is still set as the caption.
  if (captionUtf8) action->SetCaption(Utf8ToAnsi(captionUtf8));
  if (hintUtf8) action->SetHint(Utf8ToAnsi(hintUtf8));
  action->SetShortCut(shortCut);
  action->OnExecute = execute;
  return action;
}

TToolButton* NewToolButton(TComponent* owner, TToolBar* bar, const char* name, TAction* action) {
  auto* button = new TToolButton(owner);
  button->SetName(name);
  button->SetParent(bar);
  button->SetAction(action);
  button->SetShowHint(true);
  return button;
}

controls::TQXGridColumn* AddGridColumn(controls::TQXDWGrid* grid, components::TQXCustomField* field,
                                       const char* titleUtf8, int width) {
  controls::TQXGridColumn* column = grid->Columns()->Add();
  if (field) column->SetField(field);
  column->Title()->SetCaption(Utf8ToAnsi(titleUtf8));
  // Fitted last: before the field and title are set there would be nothing to measure, and the
  // designed width would come back unchanged.
  column->SetWidth(FittedColumnWidth(column, width));
  return column;
}

int FittedColumnWidth(const controls::TQXGridColumn* column, int width) {
  const controls::TQXCustomGrid* grid = column->Grid();
  // A column outside a grid has nothing to measure with, so it keeps the designed width.
  if (!grid) return width;
  // The margins are those the grid draws with: a title starts 4 pixels in
  // and keeps 1 free at the right, a cell's text starts 3 pixels in and
  // keeps 1.
  if (!column->Title()->Caption().empty()) width = std::max(width, column->Title()->TextWidth() + 5);
  if (const components::TQXCustomField* field = column->Field(); field && field->FieldType() == qftDate) {
    // Tahoma's digits are all one width, so any date measures as the widest.
    const std::string date = DateToStr(EncodeDate(2000, 12, 28));
    // Only ever widens: with a designed width of 60 and a date measuring 62, the column becomes
    // 66; at 70 it stays 70.
    width = std::max(width, grid->MeasureWidth(*column->Font(), date) + 4);
  }
  return width;
}

int GridWidthForColumns(const controls::TQXCustomGrid* grid) {
  // Outer width less client width gives the edges; the scroll bar's width is added whether or not
  // the bar is showing.
  int width = grid->Width() - grid->ClientWidth() + platform::GetSystemMetrics(platform::SM_CXVSCROLL);
  // A column of width 0 adds no grid line either. Widths 100, 0 and 50 with a line of 1 add 152.
  for (int c = 0; c < grid->ColCount(); ++c)
    if (grid->ColWidths(c) > 0) width += grid->ColWidths(c) + grid->GridLineWidth();
  return width;
}

}  // namespace qx::client
