/*
 * Builds the history window and its period dialog and ties their grids, buttons and keys to
 * requests and exports. A load starts at a refresh button, a double click or Ctrl+A, sends a
 * request through the main window, and LoadAnswer copies a sheet of the answer into the data
 * module's table behind the grid. Moving to another package empties the lines table, which then
 * waits for LoadKitLines. TReload switches that reaction off through TrackKits, since a reload
 * moves the cursor too. ExportGrid walks a grid's table row by row, with ExportHost supplying the
 * callbacks into the main window.
 */
#include "client/history_window.h"

#include <memory>

#include "client/data_module.h"
#include "client/form_parts.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/table_routines.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "client/ansi_literal.h"

namespace qx::client {

using namespace platform;
using components::TQXComTable;
using components::TQXCustomField;
using controls::TQXDWGrid;
using controls::TQXDWNavigator;
using controls::TQXGridColumn;

namespace {

// The marker a packages row carries while its ON_LINE is 1; shared by the
// rows, so the grid never frees it.
TObject& OnLineMarker() {
  // Built on the first call and alive until the program ends. Only its address matters:
  // OSKitDWGridUpdateObject hands it to a row and OSKitDWGridDrawColumnCell compares pointers with
  // it.
  static TObject marker;
  return marker;
}

// A colour of section Settings, or fallback when missing or no number.
TColor SettingColour(const char* name, TColor fallback) {
  // Without a parameter list the caller's fallback stands, so a grid can still be painted and
  // created. The numeric check comes before ToInt64, so a stored text is never converted to a
  // colour.
  TParamsList* params = Params();
  if (!params) return fallback;
  const TVariant value = params->ReadValue("Settings", name);
  return value.IsNumeric() ? static_cast<TColor>(value.ToInt64()) : fallback;
}

// The bounds leave 2 px above and below in a 26 px toolbar (2 + 22 + 2) and end at x = 71, which
// is why the text buttons beside it start at 80. The table may be null when there is no data
// module.
TQXDWNavigator* NewNavigator(TComponent* owner, TWinControl* parent, const char* name, TQXComTable* table) {
  auto* navigator = new TQXDWNavigator(owner);
  navigator->SetName(name);
  navigator->SetParent(parent);
  navigator->SetFlat(true);
  navigator->SetVisibleButtons(controls::kDefaultVisibleButtons);
  navigator->SetBounds(2, 2, 69, 22);
  navigator->SetDataSource(table);
  return navigator;
}

// The grid is read-only because its table mirrors a server answer; changes come from a reload and
// not from typing. It fills what its panel's toolbar leaves, so the toolbar has to be aligned to
// the top of the same parent.
TQXDWGrid* NewGrid(TComponent* owner, TWinControl* parent, const char* name, const char* hint, TQXComTable* table) {
  auto* grid = new TQXDWGrid(owner);
  grid->SetName(name);
  grid->SetParent(parent);
  grid->SetAlign(alClient);
  grid->SetReadOnly(true);
  grid->SetHint(A(hint));
  grid->SetDataSource(table);
  return grid;
}

// Caption, hint and click come from the action, so the button sets none of them itself; the action
// has to be complete before it is passed in.
TSpeedButton* TextButton(TComponent* owner, TWinControl* parent, const char* name, TAction* action, int left,
                         int width) {
  auto* button = new TSpeedButton(owner);
  button->SetName(name);
  button->SetParent(parent);
  button->SetFlat(true);
  button->SetAction(action);
  button->SetShowHint(true);
  button->SetBounds(left, 2, width, 22);
  return button;
}

// A grid column as the history grids list them.
struct TColumnDef {
  // A null here also skips the field lookup in AddColumns and leaves the column unbound, which
  // keeps it out of the exports.
  const char* Field;  // nullptr: the mark column
  const char* Title;
  int Width;
  bool Right;
  bool Hidden;
};

// Adds the columns in the order of defs. Without a data module or table they are still created,
// but bound to no field. The mark handler is attached to columns with a null Field only, so a grid
// without such a column passes an empty handler.
void AddColumns(TQXDWGrid* grid, TFDM* dm, TQXComTable* table, std::initializer_list<TColumnDef> defs,
                const controls::TQXGridColumnNeedDataEvent& mark) {
  for (const TColumnDef& def : defs) {
    TQXGridColumn* column =
        AddGridColumn(grid, def.Field && dm && table ? dm->Field(table, def.Field) : nullptr, def.Title, def.Width);
    // The font goes on both the title and the cells, because the title "|)" and the cell text ")"
    // are meant as symbols of that font and not as a bracket. The cell text comes from the mark
    // handler, as there is no field to read.
    if (!def.Field) {
      // "Заказная": a line ordered from a supplier, marked with a symbol.
      column->Title()->SetHint(A("Заказная"));
      TFont symbols;
      symbols.SetName("Wingdings");
      symbols.SetCharset(2);
      column->SetFont(symbols);
      column->Title()->SetFont(symbols);
      column->Title()->SetAlignment(taCenter);
      column->SetAlignment(taCenter);
      column->SetOnNeedData(mark);
    }
    // Runs after the mark block, so Right on a mark column would override its centring; the
    // definitions in this file keep it false there.
    if (def.Right) column->SetAlignment(platform::taRightJustify);
    if (def.Hidden) column->SetVisible(false);
  }
}

// Loads the answer's sheet into the table's fields, column i into the i-th
// named field; an answer without the sheet leaves the table as it was.
void LoadAnswer(TFDM* dm, TQXComTable* table, const char* sheet, std::initializer_list<const char*> fields) {
  // The callers check dm before coming here. The names must follow the sheet's column order: with
  // {"ID", "INDEKS", ...} sheet column 0 goes to ID and column 1 to INDEKS, so a name inserted in
  // the middle shifts those after it. Fields shown in a grid but not named, such as SumGRN, are
  // not filled by this load.
  TFMain* main = FMain();
  if (!main || !main->AnswerBook) return;
  std::vector<TQXCustomField*> targets;
  for (const char* f : fields) targets.push_back(dm->Field(table, f));
  table->ReadDump(main->AnswerBook->FindSheetByName(sheet), targets, true, 0);
}

// TrackKits is off while a table reloads and comes back on every path; the
// reloaded table ends at its last row in any case.
class TReload {
 public:
  // Create it before the request is sent: tracking is then off for the request, the load and the
  // final move alike. The table may be null or closed, and the destructor then skips the move.
  TReload(TFHistory& window, TQXComTable* table) : window_(window), table_(table) { window_.TrackKits = false; }
  ~TReload() {
    try {
      // The move happens while TrackKits is still false. Were the flag restored first, the jump to
      // the last package would reach OSKitDWGridActivateRecord as a user's move and could empty
      // the lines.
      if (table_ && table_->Active()) table_->Last();
    } catch (...) {
      // Moving is a courtesy; the reload's own error is the one to report.
    }
    window_.TrackKits = true;
  }
  // A copy's destructor would turn TrackKits back on while the first object is still guarding the
  // reload.
  TReload(const TReload&) = delete;
  TReload& operator=(const TReload&) = delete;

 private:
  TFHistory& window_;
  TQXComTable* table_;
};

// Replaces the navigator's own refresh by a request to the server: canAction = false stops the
// built-in action, and load runs in its place. For the other buttons canAction is left as it came,
// so they move through the table as usual.
void VetoRefreshAnd(controls::TQXNavigateType button, bool& canAction, const std::function<void()>& load) {
  if (button != controls::qntRefresh) return;
  canAction = false;
  load();
}

}  // namespace

// ---------------------------------------------------------------------------
// The period dialog

TFFTDate::TFFTDate(TComponent* owner) : TForm(owner) {
  // The controls are owned by the form, which frees them. Positions are in pixels on a client
  // width of 260: the right picker (152 + 100) and the Apply button (164 + 88) both end at 252,
  // leaving the same margin of 8 as the prompt has on the left.
  SetName("FFTDate");
  SetCaption(A(texts::kPeriodCaption));
  SetFormBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientSize(260, 104);
  OnCreate = TNotifyEvent(this, &TFFTDate::FormCreate);
  OnCloseQuery = TCloseQueryEvent(this, &TFFTDate::FormCloseQuery);

  auto label = [this](const char* name, const char* text, int left, int top) {
    auto* l = new TLabel(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetCaption(A(text));
    l->SetBounds(left, top, l->Width(), 14);
    return l;
  };
  PromptLabel = label("PromptLabel", texts::kPeriodPrompt, 8, 8);
  FromLabel = label("FromLabel", texts::kPeriodFrom, 8, 35);
  ToLabel = label("ToLabel", texts::kPeriodTo, 134, 35);
  auto picker = [this](const char* name, int left) {
    auto* p = new TDateTimePicker(this);
    p->SetName(name);
    p->SetParent(this);
    p->SetKind(dtkDate);
    p->SetBounds(left, 31, 100, 21);
    return p;
  };
  FromDatePicker = picker("FromDatePicker", 26);
  ToDatePicker = picker("ToDatePicker", 152);
  auto button = [this](const char* name, const char* text, int left, TModalResult result) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetCaption(A(text));
    b->SetBounds(left, 68, 88, 25);
    b->SetModalResult(result);
    return b;
  };
  // The modal results close the dialog without click handlers, and FormCloseQuery tells the two
  // buttons apart by them. SetCancel and SetDefault give Esc and Enter the same effect as the
  // buttons.
  CancelButton = button("CancelButton", texts::kPeriodCancel, 68, mrCancel);
  CancelButton->SetCancel(true);
  ApplyButton = button("ApplyButton", texts::kPeriodApply, 164, mrOk);
  ApplyButton->SetDefault(true);
}

// Uses the main window's server clock, so a wrong local clock does not shift the proposed period;
// the local time serves only when there is no main window.
void TFFTDate::FormCreate(TObject*) {
  const TDateTime now = FMain() ? FMain()->ServerClock->GetNow() : Now();
  FromDatePicker->SetDateTime(now);
  ToDatePicker->SetDateTime(now);
}

// Date() drops the time that FormCreate put in with SetDateTime, so two pickers set to the same
// day compare equal in the period check.
TDateTime TFFTDate::GetFromDate() const { return FromDatePicker->Date(); }
TDateTime TFFTDate::GetToDate() const { return ToDatePicker->Date(); }

// Runs on each attempt to close. Any result but mrOk passes unchecked, so a bad period never keeps
// the user from cancelling.
void TFFTDate::FormCloseQuery(TObject*, bool& canClose) {
  if (ModalResult() != mrOk) return;
  const TDateTime today = FMain() ? FMain()->GetServerDate() : Date();
  const char* failure = CheckReconciliationPeriod(GetFromDate(), GetToDate(), today);
  // CheckReconciliationPeriod reports success as an empty string and not as null, hence the test
  // of the first character.
  if (!*failure) return;
  // Keeps the dialog open with the dates as entered, so the user can correct them after the
  // message.
  canClose = false;
  Application::Instance().MessageBox(A(failure), A(texts::kPeriodCaption), MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------------------
// The history window

TFHistory::TFHistory(TComponent* owner) : TForm(owner), dm_(FMain() ? FMain()->DataModule() : nullptr) {
  SetName("FHistory");
  SetCaption(A(texts::kHistoryCaption));
  SetPosition(poOwnerFormCenter);
  // With key preview the form sees a key before the focused grid does, so Esc in FormKeyDown works
  // wherever the focus is.
  SetKeyPreview(true);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientSize(900, 560);
  OnCreate = TNotifyEvent(this, &TFHistory::FormCreate);
  OnDestroy = TNotifyEvent(this, &TFHistory::FormDestroy);
  OnKeyDown = TKeyEvent(this, &TFHistory::FormKeyDown);

  // These three tables belong to the data module and outlive the window; the grids, the navigators
  // and the loads below share them.
  TQXComTable* kits = dm_ ? dm_->OSKitHistTable : nullptr;
  TQXComTable* lines = dm_ ? dm_->OSDetHistTable : nullptr;
  TQXComTable* book = dm_ ? dm_->OBDetHistTable : nullptr;

  // The actions have to exist before the toolbars, because TextButton takes its caption and
  // handler from them.
  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  auto action = [this](const char* name, const char* text, TNotifyEvent execute) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetActionList(ActionList);
    a->SetCaption(A(text));
    a->SetHint(A(text));
    a->OnExecute = execute;
    return a;
  };
  OSExportAction = action("OSExportAction", texts::kHistoryExport, TNotifyEvent(this, &TFHistory::OSExportActionExecute));
  OBExportAction = action("OBExportAction", texts::kHistoryExport, TNotifyEvent(this, &TFHistory::OBExportActionExecute));
  PeriodReconciliationAction = action("PeriodReconciliationAction", texts::kReconciliationAction,
                                      TNotifyEvent(this, &TFHistory::PeriodReconciliationActionExecute));

  SaveDialog = new TSaveDialog(this);
  SaveDialog->SetName("SaveDialog");
  ConfigureExportDialog(*SaveDialog);

  // Top to bottom: packages, the selected package's lines, the order book.
  OSKitPanel = NewPanel(this, this, "OSKitPanel", alTop, 180);
  // The least height holds the 26 px toolbar and the grid's own minimum of 112 (138 together), so
  // dragging the splitter cannot squeeze the grid away.
  OSKitPanel->Constraints()->SetMinHeight(140);
  OSKitToolBar = NewPanel(this, OSKitPanel, "OSKitToolBar", alTop, 26);
  OSKitDWNavigator = NewNavigator(this, OSKitToolBar, "OSKitDWNavigator", kits);
  OSKitDWNavigator->CanActionProc =
      controls::TQXNavigatorCanActionProc(this, &TFHistory::OSKitDWNavigatorCanActionProc);
  OSKitDWNavigator->OnClick = controls::TQXNavigatorClickEvent(this, &TFHistory::OSKitDWNavigatorClick);
  PeriodReconciliationButton =
      TextButton(this, OSKitToolBar, "PeriodReconciliationButton", PeriodReconciliationAction, 80, 120);
  OSKitDWGrid = NewGrid(this, OSKitPanel, "OSKitDWGrid", "История продаж", kits);
  OSKitDWGrid->Constraints()->SetMinHeight(112);
  // With default drawing off, cells appear only through OSKitDWGridDrawColumnCell, which therefore
  // has to paint ordinary rows as well as marked ones.
  OSKitDWGrid->SetDefaultDrawing(false);
  AddColumns(OSKitDWGrid, dm_, kits,
             {{"K_NUMB", "№|п\\п", 44, true, false},
              {"K_DATE", "Дата|открытия", 57, false, false},
              {"C_DATE", "Дата|закрытия", 56, false, false},
              {"SUMM_DM", "Сумма,|EUR", 55, true, false},
              {"CUR_COURSE", "|Курс", 57, true, false},
              {"CLI_COM", "Комментарий|к заказу", 279, false, false},
              {"DISP_COM", "Комментарий|к отправке", 298, false, false}},
             {});
  OSKitDWGrid->OnActivateRecord = TNotifyEvent(this, &TFHistory::OSKitDWGridActivateRecord);
  OSKitDWGrid->OnDblClick = TNotifyEvent(this, &TFHistory::OSKitDWGridDblClick);
  OSKitDWGrid->OnKeyDown = TKeyEvent(this, &TFHistory::OSKitDWGridKeyDown);
  OSKitDWGrid->OnKeyPress = TKeyPressEvent(this, &TFHistory::OSKitDWGridKeyPress);
  OSKitDWGrid->OnUpdateObject = controls::TQXControlUpdateObjectEvent(this, &TFHistory::OSKitDWGridUpdateObject);
  OSKitDWGrid->OnDrawColumnCell = controls::TQXGridDrawColumnCellEvent(this, &TFHistory::OSKitDWGridDrawColumnCell);
  OSKitSplitter = new TSplitter(this);
  OSKitSplitter->SetName("OSKitSplitter");
  OSKitSplitter->SetParent(this);
  OSKitSplitter->SetAlign(alTop);
  OSKitSplitter->SetHeight(3);

  // The bottom panel and its splitter come before the client panel, which takes what remains. At
  // the opening size that is 560 - 180 - 3 - 150 - 3 = 224 px for the lines, before a saved layout
  // is applied.
  OBDetPanel = NewPanel(this, this, "OBDetPanel", alBottom, 150);
  OSDetSplitter = new TSplitter(this);
  OSDetSplitter->SetName("OSDetSplitter");
  OSDetSplitter->SetParent(this);
  OSDetSplitter->SetAlign(alBottom);
  OSDetSplitter->SetHeight(3);
  OSDetPanel = NewPanel(this, this, "OSDetPanel", alClient, 0);
  OSDetPanel->Constraints()->SetMinHeight(140);

  OSDetToolBar = NewPanel(this, OSDetPanel, "OSDetToolBar", alTop, 26);
  OSDetDWNavigator = NewNavigator(this, OSDetToolBar, "OSDetDWNavigator", lines);
  OSDetDWNavigator->CanActionProc =
      controls::TQXNavigatorCanActionProc(this, &TFHistory::OSDetDWNavigatorCanActionProc);
  OSExportButton = TextButton(this, OSDetToolBar, "OSExportButton", OSExportAction, 80, 70);
  OSDetDWGrid = NewGrid(this, OSDetPanel, "OSDetDWGrid", "Перечень продажи", lines);
  // PERCENT is created but hidden, so it is bound to its field and yet left out of the export. Of
  // the ten columns, the mark and PERCENT drop out and eight are exported while the layout is as
  // built here.
  AddColumns(OSDetDWGrid, dm_, lines,
             {{nullptr, "|)", 17, false, false},
              {"MAN_NAME", "|Производитель", 150, false, false},
              {"INDEKS", "№|производителя", 85, false, false},
              {"NUMB", "Кол-|во", 30, true, false},
              {"PRICE_GRN", "Входная|цена, грн.", 59, true, false},
              {"PRICE_DM", "Входная|цена, EUR", 58, true, false},
              {"PERCENT", "Скидка,|%", 57, true, true},
              {"SumGRN", "Входная|сумма, грн.", 64, true, false},
              {"SumDM", "Входная|сумма, EUR", 63, true, false},
              {"DESC", "|Описание", 323, false, false}},
             controls::TQXGridColumnNeedDataEvent(this, &TFHistory::DetailDWGridColumns0NeedData));

  OBDetToolBar = NewPanel(this, OBDetPanel, "OBDetToolBar", alTop, 26);
  OBDetDWNavigator = NewNavigator(this, OBDetToolBar, "OBDetDWNavigator", book);
  OBDetDWNavigator->CanActionProc =
      controls::TQXNavigatorCanActionProc(this, &TFHistory::OBDetDWNavigatorCanActionProc);
  OBExportButton = TextButton(this, OBDetToolBar, "OBExportButton", OBExportAction, 80, 70);
  OBDetDWGrid = NewGrid(this, OBDetPanel, "OBDetDWGrid", "Возвраты", book);
  AddColumns(OBDetDWGrid, dm_, book,
             {{nullptr, "|)", 17, false, false},
              {"K_DATE", "|Дата", 47, false, false},
              {"MAN_NAME", "|Производитель", 150, false, false},
              {"INDEKS", "№|производителя", 85, false, false},
              {"NUMB", "Кол-|во", 30, true, false},
              {"PRICE_GRN", "Цена,|грн.", 37, true, false},
              {"PRICE_EUR", "Цена,|EUR", 37, true, false},
              {"SumGRN", "Сумма,|грн.", 42, true, false},
              {"SumEUR", "Сумма,|EUR", 42, true, false},
              // Ends beside the vertical bar at the window's opening size:
              // 7 px wider, it ran under the bar and the grid showed a
              // horizontal bar for those few pixels.
              {"DESC", "|Описание", 357, false, false}},
             controls::TQXGridColumnNeedDataEvent(this, &TFHistory::OBDetDWGridColumns0NeedData));
}

// One list for both loading and saving the layout, so the two cannot drift apart. A new grid or
// resizable panel has to be added here to have its layout kept.
std::vector<TControl*> TFHistory::LayoutControls() const {
  return {OSDetPanel, OBDetPanel, OSDetDWGrid, OSKitDWGrid, OBDetDWGrid};
}

void TFHistory::FormCreate(TObject*) {
  if (TParamsList* params = Params()) {
    params->LoadFormSettings(this, kPlaceAll, false);
    params->LoadFormLayout(this, LayoutControls());
  }
  // Each grid's present colour is the fallback, so a missing or non-numeric SelColor changes
  // nothing.
  for (TQXDWGrid* grid : {OSKitDWGrid, OSDetDWGrid, OBDetDWGrid})
    grid->SetSelectedColor(SettingColour("SelColor", grid->SelectedColor()));
  // The tables may still hold rows from an earlier opening, but this window has seen no package
  // yet; 0 makes the first activated package with a nonzero ID count as a change.
  LastKitID = 0;
  TrackKits = true;
  CtrlDown = false;
}

// Mirrors FormCreate with the same control list and the same kPlaceAll, so what is saved here is
// what the next opening restores.
void TFHistory::FormDestroy(TObject*) {
  if (TParamsList* params = Params()) {
    params->SaveFormLayout(this, LayoutControls());
    params->StoreFormPlacement(this, kPlaceAll);
  }
}

void TFHistory::FormKeyDown(TObject*, std::uint16_t& key, TShiftState) {
  if (key != VK_ESCAPE) return;
  // Zeroing the key marks it as handled, so the focused control does not get Esc as well.
  key = 0;
  Close();
}

// ---- loading -------------------------------------------------------------

void TFHistory::RefreshKits() {
  TFMain* main = FMain();
  if (!main || !dm_) return;
  // Declared ahead of the request, so its destructor also runs when the request fails or throws:
  // tracking returns and the cursor goes to the last row of whatever the table then holds.
  TReload reload(*this, dm_->OSKitHistTable);
  if (main->ExecuteRequest(kClosedKitsRequest, {}))
    LoadAnswer(dm_, dm_->OSKitHistTable, "Kit",
               {"C_DATE", "CLI_COM", "CUR_COURSE", "ID", "K_DATE", "K_NUMB", "SUMM_DM", "DISP_COM"});
}

// Asks for the lines of the package under the cursor, by its ID. An empty packages table has no
// current row to read an ID from, so nothing is sent. No TReload is needed, since this load leaves
// the packages table and its cursor alone.
void TFHistory::LoadKitLines() {
  TFMain* main = FMain();
  if (!main || !dm_ || dm_->OSKitHistTable->Empty()) return;
  const auto id = static_cast<std::int32_t>(dm_->Field(dm_->OSKitHistTable, "ID")->AsInteger());
  if (main->ExecuteRequest(kClosedDetailsRequest, {TVariant::Integer(id)}))
    LoadAnswer(dm_, dm_->OSDetHistTable, "Detail",
               {"ID", "INDEKS", "MAN_NAME", "NUMB", "ORD_NO", "PERCENT", "PRICE_DM", "PRICE_GRN", "DESC"});
}

// Independent of the selected package, so the request has no parameters. The guard here serves
// mainly for the move to the last row of the order book.
void TFHistory::RefreshOrderBook() {
  TFMain* main = FMain();
  if (!main || !dm_) return;
  TReload reload(*this, dm_->OBDetHistTable);
  if (main->ExecuteRequest(kOrderBookRequest, {}))
    LoadAnswer(dm_, dm_->OBDetHistTable, "Detail",
               {"ID", "INDEKS", "K_DATE", "MAN_NAME", "NUMB", "ORD_NO", "PRICE_EUR", "PRICE_GRN", "DESC"});
}

// ---- the packages --------------------------------------------------------

void TFHistory::OSKitDWNavigatorCanActionProc(TObject*, controls::TQXNavigateType button, bool& canAction) {
  // Leaves early for the other buttons because ClearTable below must not run for them here; their
  // clearing is done in OSKitDWNavigatorClick.
  if (button != controls::qntRefresh || !dm_) return;
  // The refresh is a click like the others: the lines go with it.
  ClearTable(dm_->OSDetHistTable);
  VetoRefreshAnd(button, canAction, [this] { RefreshKits(); });
}

// Clears on any button, even one that leaves the cursor where it was, such as "next" on the last
// row.
void TFHistory::OSKitDWNavigatorClick(TObject*, controls::TQXNavigateType) {
  if (dm_) ClearTable(dm_->OSDetHistTable);
}

// Empties the lines when the cursor reaches a different package, so they are not shown beside the
// wrong one. Activation of the same row again is ignored: with LastKitID = 5, a second activation
// of package 5 keeps its loaded lines, while package 6 clears them and becomes the new LastKitID.
void TFHistory::OSKitDWGridActivateRecord(TObject*) {
  if (!TrackKits || !dm_ || dm_->OSKitHistTable->Empty()) return;
  const auto id = static_cast<std::int32_t>(dm_->Field(dm_->OSKitHistTable, "ID")->AsInteger());
  if (id == LastKitID) return;
  ClearTable(dm_->OSDetHistTable);
  LastKitID = id;
}

void TFHistory::OSKitDWGridDblClick(TObject*) { LoadKitLines(); }

// A key press event carries no shift state, so the Ctrl state is kept here for
// OSKitDWGridKeyPress, which follows the key-down.
void TFHistory::OSKitDWGridKeyDown(TObject*, std::uint16_t&, TShiftState shift) { CtrlDown = (shift & ssCtrl) != 0; }

void TFHistory::OSKitDWGridKeyPress(TObject*, char& key) {
  // Ctrl+A arrives as character 1.
  if (key == 1 && CtrlDown) LoadKitLines();
}

// Gives a row its marker when the grid asks for the row's object. The value is read from the
// table's current row, and a row whose ON_LINE is not 1 gets null, which the drawing takes as
// ordinary.
void TFHistory::OSKitDWGridUpdateObject(TObject*, TObject*& object, controls::TQXControlUpdateObjectMode mode) {
  if (mode == controls::qumUpdateValue && dm_)
    object = dm_->Field(dm_->OSKitHistTable, "ON_LINE")->AsInteger() == 1 ? &OnLineMarker() : nullptr;
  else if (mode == controls::qumDestroyObject)
    object = nullptr;  // the marker is shared, never freed by a row
}

void TFHistory::OSKitDWGridDrawColumnCell(TObject*, const TRect& rect, int dataIndex, TQXGridColumn*,
                                          TGridDrawState state, TObject* gridObject) {
  if (gridObject != &OnLineMarker()) {
    OSKitDWGrid->DefaultDrawColumnCell(rect, dataIndex, state);
    return;
  }
  // The font belongs to the grid's canvas and is shared by the cells drawn after this one, so its
  // colour is put back on both the normal and the throwing path. WrnColor is read at each marked
  // cell, so a changed setting shows at the next repaint.
  TFont* font = OSKitDWGrid->Canvas()->Font();
  const TColor saved = font->Color();
  font->SetColor(SettingColour("WrnColor", clRed));
  try {
    OSKitDWGrid->DefaultDrawColumnCell(rect, dataIndex, state);
  } catch (...) {
    font->SetColor(saved);
    throw;
  }
  font->SetColor(saved);
}

// ---- the lines and the order book ------------------------------------------

void TFHistory::OSDetDWNavigatorCanActionProc(TObject*, controls::TQXNavigateType button, bool& canAction) {
  // Refresh here repeats LoadKitLines for the package under the cursor; the packages table itself
  // is not requested again.
  VetoRefreshAnd(button, canAction, [this] { LoadKitLines(); });
}

void TFHistory::OBDetDWNavigatorCanActionProc(TObject*, controls::TQXNavigateType button, bool& canAction) {
  VetoRefreshAnd(button, canAction, [this] { RefreshOrderBook(); });
}

// Supplies the text of the mark column, which has no field: an ORD_NO of 7 gives ")", and 0 or
// less gives an empty cell. OBDetDWGridColumns0NeedData does the same over the order book's table.
void TFHistory::DetailDWGridColumns0NeedData(TObject*, TQXGridColumn*, std::string& value, TObject*) {
  if (dm_) value = dm_->Field(dm_->OSDetHistTable, "ORD_NO")->AsInteger() > 0 ? ")" : "";
}

void TFHistory::OBDetDWGridColumns0NeedData(TObject*, TQXGridColumn*, std::string& value, TObject*) {
  if (dm_) value = dm_->Field(dm_->OBDetHistTable, "ORD_NO")->AsInteger() > 0 ? ")" : "";
}

// ---- the exports -----------------------------------------------------------

TExportHost TFHistory::ExportHost() {
  // The callbacks look up the main window at each call and fall back when it is gone: a null book,
  // the local date, an empty name. Repaint holds this window and SaveDialog is borrowed from it,
  // so the host must not be kept longer than the window.
  TExportHost host;
  host.SaveDialog = SaveDialog;
  host.ExecuteRequest = [](const std::string& request, const std::vector<TVariant>& values) -> TQXMemoryBook* {
    TFMain* main = FMain();
    if (!main || !main->ExecuteRequest(request, TQXValues(values.begin(), values.end()))) return nullptr;
    // The book stays owned by the main window, so the caller must not free it. Null covers both a
    // failed request and an answer without a book.
    return main->AnswerBook.get();
  };
  host.SetProgress = [](bool full) {
    if (TFMain* main = FMain()) main->ProgressBar->SetPosition(full ? main->ProgressBar->Max() : 0);
  };
  host.Repaint = [this] { Repaint(); };
  host.ServerDate = [] { return FMain() ? FMain()->GetServerDate() : Date(); };
  host.ClientName = [] { return FMain() ? FMain()->ClientName() : std::string(); };
  host.AddPercent = [] { return Params() ? Params()->ReadValue("Settings", "AddPercent") : TVariant(); };
  return host;
}

// Exports a grid as it stands now, so widths and visibility changed by the user count. A missing,
// closed or empty table ends as Cancelled before any dialog appears.
TExportOutcome TFHistory::ExportGrid(TQXDWGrid* grid) {
  auto* table = dynamic_cast<TQXComTable*>(grid->DataSource());
  if (!table || !table->Active() || table->Empty()) return TExportOutcome::Cancelled;
  std::vector<TListExportColumn> columns;
  std::vector<TQXCustomField*> fields;  // the exported columns' fields, in order
  for (int i = 0; i < grid->Columns()->Count(); ++i) {
    TQXGridColumn* column = grid->Columns()->Items(i);
    TQXCustomField* field = column->Field();
    // A hidden column is passed on with width 0, since TListExportColumn has no flag of its own
    // for it.
    const int width = column->Visible() ? column->Width() : 0;
    columns.push_back({column->Title()->Caption(), field ? field->FieldName() : std::string(), width});
    // Must pick the same columns as ExportedColumns does, bound and visible. Otherwise the values
    // from next would land under the wrong titles.
    if (field && width > 0) fields.push_back(field);
  }
  const TExportHost host = ExportHost();
  TExportOutcome outcome = TExportOutcome::Cancelled;
  // The export walks the user's own table, so the row is remembered and restored on success and on
  // an exception. Both restores happen inside WithControlsDisabled, before the controls are
  // switched on again, so the grid does not show the walk.
  const std::int64_t position = table->RecordNo();
  table->WithControlsDisabled([&] {
    bool started = false;
    // The reader for the report. The first call goes to the first row and later calls step on:
    // with three rows it returns true three times and false on the fourth. Values are appended, so
    // the vector has to arrive empty for each row.
    auto next = [&](std::vector<TVariant>& values) {
      if (!started) {
        table->First();
        started = true;
      } else {
        table->Next();
      }
      if (table->Eof()) return false;
      for (TQXCustomField* f : fields) values.push_back(f->AsVariant());
      return true;
    };
    try {
      // The table was found non-empty above, hence the constant false. All columns are passed,
      // with the filtering left to the export.
      outcome = ExportLineList(host, false, columns, next);
    } catch (...) {
      table->GotoRecordNo(position);
      throw;
    }
    table->GotoRecordNo(position);
  });
  return outcome;
}

void TFHistory::OSExportActionExecute(TObject*) { LastExport = ExportGrid(OSDetDWGrid); }

void TFHistory::OBExportActionExecute(TObject*) { LastExport = ExportGrid(OBDetDWGrid); }

void TFHistory::PeriodReconciliationActionExecute(TObject*) {
  // Set first, so that dismissing the period dialog does not leave the outcome of an earlier
  // export in LastExport.
  LastExport = TExportOutcome::Cancelled;
  std::unique_ptr<TFFTDate> period(Construct<TFFTDate>(this));
  if (period->ShowModal() != mrOk) return;
  // The dates are copied out before the dialog is destroyed. Freeing it at this point means it no
  // longer exists while the save dialog and the request run.
  const TDateTime from = period->GetFromDate(), to = period->GetToDate();
  period.reset();
  LastExport = ExportReconciliation(ExportHost(), from, to);
}

// Returns when the user closes the window, which is then destroyed here and not left to its owner.
// The loaded rows survive, because the tables belong to the data module.
void ShowHistory(TComponent* owner) {
  if (!FMain() || !FMain()->DataModule()) return;
  std::unique_ptr<TFHistory> window(Construct<TFHistory>(owner));
  window->ShowModal();
}

}  // namespace qx::client
