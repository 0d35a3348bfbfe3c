// The client's routines over the data grid: drawing a cell from the row
// object, showing and finding columns by field, and the grid's entry in a
// window's layout file.
#include <exception>
#include <memory>

#include "client/common_routines.h"
#include "client/layout_file.h"
#include "components/fields.h"
#include "controls/data_grid.h"
#include "platform/streams.h"
#include "platform/ui/db_grids.h"
#include "platform/ui/graphics.h"

namespace qx::client {

using controls::TQXCustomGrid;
using controls::TQXGridColumn;

namespace {

// Puts the canvas font colour, font style and brush colour back when the
// cell's painting ends, however it ends.
class TCanvasLook {
 public:
  explicit TCanvasLook(platform::TCanvas& canvas)
      : canvas_(canvas),
        fontColor_(canvas.Font()->Color()),
        fontStyle_(canvas.Font()->Style()),
        brushColor_(canvas.Brush()->Color()) {}
  ~TCanvasLook() {
    canvas_.Font()->SetColor(fontColor_);
    canvas_.Font()->SetStyle(fontStyle_);
    canvas_.Brush()->SetColor(brushColor_);
  }
  TCanvasLook(const TCanvasLook&) = delete;
  TCanvasLook& operator=(const TCanvasLook&) = delete;

 private:
  platform::TCanvas& canvas_;
  TColor fontColor_;
  std::uint8_t fontStyle_;
  TColor brushColor_;
};

}  // namespace

void DrawDWGridCell(TQXCustomGrid* grid, const platform::TRect& rect, platform::TObject* object,
                    platform::TGridDrawState state, int dataIndex) {
  if (!grid) return;
  const auto* look = dynamic_cast<const TDWGridObject*>(object);
  if (!look) {
    grid->DefaultDrawColumnCell(rect, dataIndex, state);
    return;
  }
  platform::TCanvas& canvas = *grid->Canvas();
  TCanvasLook restore(canvas);
  if (look->Colour != platform::clWindowText) canvas.Font()->SetColor(look->Colour);
  if (look->Bold) canvas.Font()->SetStyle(canvas.Font()->Style() | platform::fsBold);
  if (!(state & (platform::gdSelected | platform::gdFocused)) && look->Highlight)
    canvas.Brush()->SetColor(ShiftColorChannels(platform::clYellow, 1, 224));
  grid->DefaultDrawColumnCell(rect, dataIndex, state);
}

void SetGridColumnVisible(TQXCustomGrid* grid, components::TQXCustomField* field, bool visible) {
  if (!grid) return;
  if (TQXGridColumn* column = grid->ColumnByField(field)) column->SetVisible(visible);
}

bool GetGridColumnVisible(TQXCustomGrid* grid, components::TQXCustomField* field) {
  if (!grid) return false;
  const TQXGridColumn* column = grid->ColumnByField(field);
  return column && column->Visible();
}

int FindDBGridColumn(const controls::TQXGridColumns* columns, const components::TQXCustomField* field) {
  if (!columns || !field) return -1;
  for (int i = 0; i < columns->Count(); ++i)
    if (columns->Items(i)->Field() == field) return i;
  const std::string name = field->FieldName();
  for (int i = 0; i < columns->Count(); ++i) {
    const components::TQXCustomField* f = columns->Items(i)->Field();
    if (f && f->FieldName() == name) return i;
  }
  return -1;
}

int FindDBGridColumn(const platform::TDBGridColumns* columns, const platform::TField* field) {
  if (!columns || !field) return -1;
  for (int i = 0; i < columns->Count(); ++i)
    if (columns->Items(i)->Field() == field) return i;
  for (int i = 0; i < columns->Count(); ++i)
    if (columns->Items(i)->FieldName() == field->FieldName()) return i;
  return -1;
}

int FindDBGridColumn(const platform::TDBGrid* grid, const platform::TField* field) {
  return FindDBGridColumn(grid ? grid->Columns() : nullptr, field);
}

// ---- the grids' layout entries ------------------------------------------------

void TGridLayout::SaveLayout(std::vector<std::uint8_t>& out) const {
  platform::TMemoryStream stream;
  grid_->SaveColumnsToStream(stream);
  out.insert(out.end(), stream.Bytes().begin(), stream.Bytes().end());
}

std::function<void()> TGridLayout::ReadLayout(TQXByteReader& in) const {
  // The stream knows its own end only by being read: read it into a
  // detached grid (which changes nothing here) to learn its length and that
  // it reads at all; the grid itself takes exactly those bytes later.
  auto bytes = std::make_shared<platform::TMemoryStream>();
  const std::span<const std::uint8_t> rest = in.Rest();
  platform::TMemoryStream probe;
  probe.WriteBuffer(rest.data(), static_cast<std::int64_t>(rest.size()));
  probe.SetPosition(0);
  {
    TQXCustomGrid detached(nullptr);
    detached.SetOptions(grid_->Options());
    detached.LoadColumnsFromStream(probe);
  }
  const auto length = static_cast<std::size_t>(probe.Position());
  const std::span<const std::uint8_t> own = in.Bytes(length, "Grid layout");
  bytes->WriteBuffer(own.data(), static_cast<std::int64_t>(own.size()));
  TQXCustomGrid* grid = grid_;
  return [grid, bytes] {
    bytes->SetPosition(0);
    try {
      grid->LoadColumnsFromStream(*bytes);
    } catch (const std::exception&) {
      // Read once already; should it fail now, the grid keeps its columns.
    }
  };
}

}  // namespace qx::client

namespace qx::client {

void TDBGridLayout::SaveLayout(std::vector<std::uint8_t>& out) const {
  platform::TMemoryStream stream;
  grid_->Columns()->SaveToStream(stream);
  out.insert(out.end(), stream.Bytes().begin(), stream.Bytes().end());
}

std::function<void()> TDBGridLayout::ReadLayout(TQXByteReader& in) const {
  // As for the data grid: the stream is read into detached columns to learn
  // its length and that it reads; the grid takes the columns read only
  // when the whole file was read.
  const std::span<const std::uint8_t> rest = in.Rest();
  platform::TMemoryStream probe;
  probe.WriteBuffer(rest.data(), static_cast<std::int64_t>(rest.size()));
  probe.SetPosition(0);
  auto columns = std::make_shared<platform::TDBGridColumns>(nullptr);
  columns->LoadFromStream(probe);
  in.Bytes(static_cast<std::size_t>(probe.Position()), "DB grid layout");
  platform::TDBGrid* grid = grid_;
  return [grid, columns] {
    grid->Columns()->Assign(*columns);
    grid->Columns()->SetState(platform::csCustomized);
  };
}

}  // namespace qx::client
