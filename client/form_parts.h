// Small builders the client's windows make their areas with.
#pragma once

#include "components/fields.h"
#include "controls/data_grid.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"

namespace qx::client {

// A borderless, captionless panel named name on parent, aligned as given;
// size is its width when it lies at a side, its height when at the top or
// bottom, and unused when it fills the rest.
platform::TPanel* NewPanel(platform::TComponent* owner, platform::TWinControl* parent, const char* name,
                           platform::TAlign align, int size);

// An action named name in list, its caption and hint given in UTF-8
// (null: none), its shortcut and its handler.
platform::TAction* NewAction(platform::TComponent* owner, platform::TCustomActionList* list, const char* name,
                             const char* captionUtf8, const char* hintUtf8, platform::TShortCut shortCut = 0,
                             platform::TNotifyEvent execute = {});

// A tool button named name on bar, working action and showing its hint.
platform::TToolButton* NewToolButton(platform::TComponent* owner, platform::TToolBar* bar, const char* name,
                                     platform::TAction* action);

// A new last column of grid showing field (none: a column its handlers
// fill), its title given in UTF-8 with its lines split by "|", and its
// designed width, widened to what FittedColumnWidth asks; its alignment is
// left to the caller (unset, it follows the field).
controls::TQXGridColumn* AddGridColumn(controls::TQXDWGrid* grid, components::TQXCustomField* field,
                                       const char* titleUtf8, int width);

// The width column needs at least to show its title's widest line and,
// for a date field, a date whole, in the faces drawn here; width when that
// is enough. The windows' widths were designed for a face whose texts run
// a little narrower than the one drawn, so a designed width can fall a few
// pixels short.
int FittedColumnWidth(const controls::TQXGridColumn* column, int width);

// The width grid needs to show every column whole beside its vertical
// scroll bar, its edges included.
int GridWidthForColumns(const controls::TQXCustomGrid* grid);

}  // namespace qx::client
