#include "client/part_search.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/description_search.h"
#include "client/form_parts.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/position_windows.h"
#include "foundation/scope_guards.h"
#include "client/search_texts.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "platform/abort_error.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "client/ansi_literal.h"

namespace qx::client {

using namespace platform;
using components::TQXComTable;
using components::TQXCustomField;
using controls::TQXDWGrid;
using controls::TQXGridColumn;

namespace {

// What the window leaves behind for the next one in this process.
std::vector<std::string> g_searchMRUList;
bool g_searchPriorEnabled = false;
bool g_searchNextEnabled = false;

constexpr int kStatusKinds = 8;
// Strip and text colours of the status kinds; 0 entries keep the designed
// colours (the strip's brush and the label's font as built).
struct StatusLook {
  TColor Back;
  TColor Text;
  bool Designed;
};
constexpr StatusLook kStatusLooks[kStatusKinds] = {
    {0, 0, true},           {0, 0, true},           {clWhite, clBlack, false}, {clRed, clYellow, false},
    {clYellow, clBlack, false}, {clLime, clBlack, false}, {0, 0, true},         {clAqua, clBlack, false},
};

// The answer sheets of a search and the fields their columns go into.
const std::vector<const char*> kCompColumns = {"ID",       "MAN_ID",   "MAN_NAME", "INDEKS", "GRP_ID", "GRP_NAME",
                                               "MOD_ID",   "MOD_NAME", "NAZWA",    "Q_CAT",  "REF_ID", "SIGN"};
const std::vector<const char*> kReferColumns = {"ID", "MAN_ID", "MAN_NAME", "INDEKS", "Q_CAT", "REF_ID", "NAZWA", "SIGN"};
const std::vector<const char*> kIDRefsColumns = {"ID", "MAN_ID", "MAN_NAME", "INDEKS", "Q_CAT", "REF_ID", "SIGN"};
const std::vector<const char*> kAddReferColumns = {"ID",     "MAN_ID",    "MAN_NAME", "INDEKS", "Q_CAT",
                                                   "REF_ID", "AMOUNT",    "PRICE_EUR", "SUB_PRC", "AMT",
                                                   "SIGN",   "EXP_DATE",  "NAZWA",    "INV_PRICE"};
const std::vector<const char*> kAddIDRefsColumns = {"ID",     "MAN_ID",    "MAN_NAME", "INDEKS", "Q_CAT",
                                                    "REF_ID", "AMOUNT",    "PRICE_EUR", "SUB_PRC", "AMT",
                                                    "SIGN",   "EXP_DATE",  "INV_PRICE"};
// Row 0 of the price answer's "Comp", columns 0-6, into the current part.
const std::vector<const char*> kPriceColumns = {"AMOUNT", "PRICE_EUR", "SUB_PRC", "AMT",
                                                "SIGN",   "EXP_DATE",  "INV_PRICE"};

// The short legend line of a discount kind: "С - спеццена".
std::string DiscountKindLegend(std::int32_t kind) {
  return DiscountKindTextEx(kind, false, true) + " - " + DiscountKindTextEx(kind, true, true);
}

}  // namespace

TFDM* SearchDataModule(TFDM* dm) {
  if (dm) return dm;
  if (TFMain* main = FMain(); main && main->DataModule()) return main->DataModule();
  throw EComponentError("The search windows need the data module");
}

// ---------------------------------------------------------------------------
// Building

TFSearch::TFSearch(TComponent* owner, TFDM* dm) : TForm(owner), dm_(SearchDataModule(dm)) {
  SetName("FSearch");
  BuildComponents();
}

TFSearch::~TFSearch() = default;

void TFSearch::BeforeDestruction() {
  FormDestroy(this);
  TForm::BeforeDestruction();
}

void TFSearch::BuildComponents() {
  SetCaption(A(texts::kSearchCaption));
  SetClientSize(780, 560);
  Constraints()->SetMinWidth(442);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetKeyPreview(true);
  SetPosition(poMainFormCenter);
  OnCreate = TNotifyEvent(this, &TFSearch::FormCreate);
  OnKeyDown = TKeyEvent(this, &TFSearch::FormKeyDown);
  OnShortCut = TShortCutEvent(this, &TFSearch::FormShortCut);

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  FindAction = NewAction(this, ActionList, "FindAction", texts::kFindButton, texts::kFindHint,
                         ShortCut('F', ssCtrl), TNotifyEvent(this, &TFSearch::FindActionExecute));
  FindAnalogAction = NewAction(this, ActionList, "FindAnalogAction", texts::kFindAnalogButton,
                               texts::kFindAnalogHint, ShortCut('E', ssCtrl),
                               TNotifyEvent(this, &TFSearch::FindAnalogActionExecute));
  FindDescAction = NewAction(this, ActionList, "FindDescAction", texts::kFindDescButton, texts::kFindDescHint,
                             ShortCut(VK_F4, 0), TNotifyEvent(this, &TFSearch::FindDescActionExecute));
  FindPriorAction = NewAction(this, ActionList, "FindPriorAction", texts::kPriorPageButton, texts::kPriorPageHint, 0,
                              TNotifyEvent(this, &TFSearch::FindPriorActionExecute));
  FindPriorAction->SetEnabled(false);
  FindNextAction = NewAction(this, ActionList, "FindNextAction", texts::kNextPageButton, texts::kNextPageHint, 0,
                             TNotifyEvent(this, &TFSearch::FindNextActionExecute));
  FindNextAction->SetEnabled(false);
  PriceAmountAction = NewAction(this, ActionList, "PriceAmountAction", texts::kPriceAmountCaption,
                                texts::kPriceAmountHint, ShortCut(VK_RETURN, ssCtrl),
                                TNotifyEvent(this, &TFSearch::PriceAmountActionExecute));
  InfoAction = NewAction(this, ActionList, "InfoAction", texts::kInfoActionCaption, texts::kInfoActionHint,
                         ShortCut('I', ssCtrl), TNotifyEvent(this, &TFSearch::InfoActionExecute));
  ChoiceAction = NewAction(this, ActionList, "ChoiceAction", texts::kChoiceButton, texts::kChoiceHint, 0,
                           TNotifyEvent(this, &TFSearch::ChoiceActionExecute));

  Timer = new TTimer(this);
  Timer->SetName("Timer");
  Timer->SetEnabled(false);
  Timer->SetInterval(10000);
  Timer->SetOnTimer(TNotifyEvent(this, &TFSearch::TimerTimer));

  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetFlat(true);
  ToolBar->SetShowCaptions(true);
  ToolBar->SetList(true);
  ToolBar->SetWrapable(false);
  ToolBar->SetButtonHeight(24);
  ToolBar->SetHeight(26);
  PriorPageToolButton = NewToolButton(this, ToolBar, "PriorPageToolButton", FindPriorAction);
  NextPageToolButton = NewToolButton(this, ToolBar, "NextPageToolButton", FindNextAction);
  ComboBoxPanel = NewPanel(this, ToolBar, "ComboBoxPanel", alNone, 0);
  ComboBoxPanel->SetBounds(0, 0, 200, 26);
  SearchComboBox = new TComboBox(this);
  SearchComboBox->SetName("SearchComboBox");
  SearchComboBox->SetParent(ComboBoxPanel);
  SearchComboBox->SetWidth(200);
  SearchComboBox->SetShowHint(true);
  SearchComboBox->SetAutoComplete(false);
  SearchComboBox->OnEnter = TNotifyEvent(this, &TFSearch::SearchComboBoxEnter);
  SearchComboBox->OnKeyDown = TKeyEvent(this, &TFSearch::SearchComboBoxKeyDown);
  FindToolButton = NewToolButton(this, ToolBar, "FindToolButton", FindAction);
  FindAnalogToolButton = NewToolButton(this, ToolBar, "FindAnalogToolButton", FindAnalogAction);
  ChoiceToolButton = NewToolButton(this, ToolBar, "ChoiceToolButton", ChoiceAction);
  PriceAmountToolButton = NewToolButton(this, ToolBar, "PriceAmountToolButton", PriceAmountAction);
  FindDescToolButton = NewToolButton(this, ToolBar, "FindDescToolButton", FindDescAction);
  InfoToolButton = NewToolButton(this, ToolBar, "InfoToolButton", InfoAction);

  StatusPanel = NewPanel(this, this, "StatusPanel", alBottom, 21);
  StatusPanel->SetBevelOuter(bvLowered);
  GridStaticText = new TStaticText(this);
  GridStaticText->SetName("GridStaticText");
  GridStaticText->SetParent(StatusPanel);
  GridStaticText->SetAlign(alLeft);
  GridStaticText->SetWidth(130);
  GridStaticText->SetBorderStyleCut(bvLowered);
  MessagePanel = NewPanel(this, StatusPanel, "MessagePanel", alClient, 0);
  StatusShape = new TShape(this);
  StatusShape->SetName("StatusShape");
  StatusShape->SetParent(MessagePanel);
  StatusShape->SetAlign(alClient);
  StatusShape->Pen()->SetStyle(psClear);
  StatusShape->Brush()->SetColor(clBtnFace);
  StatusLabel = new TLabel(this);
  StatusLabel->SetName("StatusLabel");
  StatusLabel->SetParent(MessagePanel);
  StatusLabel->SetAlign(alClient);
  StatusLabel->SetAutoSize(false);
  StatusLabel->SetTransparent(true);
  StatusLabel->SetLayout(tlCenter);
  StatusLabel->SetShowAccelChar(false);
  StatusLabel->Font()->SetStyle(fsBold);
  StatusLabel->Font()->SetColor(clWindowText);

  // The details of the current part: its group, model and description.
  DetailsScrollBox = new TScrollBox(this);
  DetailsScrollBox->SetName("DetailsScrollBox");
  DetailsScrollBox->SetParent(this);
  DetailsScrollBox->SetBounds(0, 26, 780, 52);
  DetailsScrollBox->SetAlign(alTop);
  auto caption = [&](const char* name, const char* text, int top) {
    auto* label = new TLabel(this);
    label->SetName(name);
    label->SetParent(DetailsScrollBox);
    label->SetCaption(A(text));
    label->SetBounds(6, top, 70, 14);
    label->Font()->SetStyle(fsBold);
  };
  caption("GroupCaptionLabel", texts::kGroupLabel, 2);
  caption("ModelCaptionLabel", texts::kModelLabel, 17);
  caption("NazwaCaptionLabel", texts::kDescriptionLabel, 32);
  auto bound = [&](const char* name, const char* field, int top) {
    auto* text = new controls::TQXDWText(this);
    text->SetName(name);
    text->SetParent(DetailsScrollBox);
    text->SetBounds(80, top, 680, 14);
    text->SetField(dm_->Field(dm_->SPartsTable, field));
    return text;
  };
  GroupText = bound("GroupText", "GRP_NAME", 2);
  ModelText = bound("ModelText", "MOD_NAME", 17);
  NazwaLabel = new TLabel(this);
  NazwaLabel->SetName("NazwaLabel");
  NazwaLabel->SetParent(DetailsScrollBox);
  NazwaLabel->SetShowAccelChar(false);
  NazwaLabel->SetAutoSize(false);
  NazwaLabel->SetBounds(80, 32, 680, 14);

  PartsDWGrid = new TQXDWGrid(this);
  PartsDWGrid->SetName("PartsDWGrid");
  PartsDWGrid->SetParent(this);
  PartsDWGrid->SetBounds(0, 78, 780, 220);
  PartsDWGrid->SetAlign(alTop);
  PartsDWGrid->Constraints()->SetMinHeight(90);
  BuildColumns(PartsDWGrid, false);
  PartsDWGrid->SetDataSource(dm_->SPartsTable);
  PartsDWGrid->OnOutOfFrame = controls::TQXGridOutOfFrameEvent(this, &TFSearch::PartsDWGridOutOfFrame);
  PartsDWGrid->OnColumnResized = controls::TQXGridColumnEvent(this, &TFSearch::PartsDWGridColumnResized);

  PartsSplitter = new TSplitter(this);
  PartsSplitter->SetName("PartsSplitter");
  PartsSplitter->SetParent(this);
  PartsSplitter->SetAlign(alTop);
  PartsSplitter->SetBounds(0, 298, 780, 4);
  PartsSplitter->SetMinSize(90);

  RefPanel = NewPanel(this, this, "RefPanel", alClient, 0);
  RefPanel->Constraints()->SetMinHeight(103);
  RefsDWGrid = new TQXDWGrid(this);
  RefsDWGrid->SetName("RefsDWGrid");
  RefsDWGrid->SetParent(RefPanel);
  RefsDWGrid->SetAlign(alTop);
  RefsDWGrid->SetBounds(0, 0, 780, 120);
  BuildColumns(RefsDWGrid, true);
  RefsDWGrid->SetDataSource(dm_->SRefsTable);
  RefersSplitter = new TSplitter(this);
  RefersSplitter->SetName("RefersSplitter");
  RefersSplitter->SetParent(RefPanel);
  RefersSplitter->SetAlign(alTop);
  RefersSplitter->SetBounds(0, 120, 780, 4);
  IDRefsDWGrid = new TQXDWGrid(this);
  IDRefsDWGrid->SetName("IDRefsDWGrid");
  IDRefsDWGrid->SetParent(RefPanel);
  IDRefsDWGrid->SetAlign(alClient);
  BuildColumns(IDRefsDWGrid, true);
  IDRefsDWGrid->SetDataSource(dm_->SIDRefsTable);

  for (TQXDWGrid* grid : {PartsDWGrid, RefsDWGrid, IDRefsDWGrid}) {
    grid->OnActivateRecord = TNotifyEvent(this, &TFSearch::GridActivateRecord);
    grid->OnDblClick = TNotifyEvent(this, &TFSearch::GridDblClick);
    grid->OnEnter = TNotifyEvent(this, &TFSearch::GridEnter);
    grid->OnExit = TNotifyEvent(this, &TFSearch::GridExit);
    grid->OnKeyDown = TKeyEvent(this, &TFSearch::GridKeyDown);
    grid->OnUpdateObject = controls::TQXControlUpdateObjectEvent(this, &TFSearch::GridUpdateObject);
    grid->OnDrawColumnCell = controls::TQXGridDrawColumnCellEvent(this, &TFSearch::GridDrawColumnCell);
  }
}

void TFSearch::BuildColumns(TQXDWGrid* grid, bool analogue) {
  struct ColumnDef {
    const char* Field;  // null: the special mark, supplied on demand
    const char* Title;
    int Width;
    platform::TAlignment Alignment;
  };
  const ColumnDef defs[] = {
      {"MAN_NAME", texts::kColMaker, 150, platform::taLeftJustify},  {"INDEKS", texts::kColIndeks, 188, platform::taLeftJustify},
      {nullptr, texts::kColMark, 16, platform::taCenter},           {"CKesPrice", texts::kColKesPrice, 80, platform::taRightJustify},
      {"CCliPrice", texts::kColCliPrice, 59, platform::taRightJustify},
      {"CCliPriceEUR", texts::kColCliPriceEUR, 58, platform::taRightJustify},
      {"CAmount", texts::kColAmount, 50, platform::taRightJustify},
      {"EXP_DATE", texts::kColExpected, analogue ? 64 : 65, platform::taLeftJustify},
  };
  TQXComTable* table = analogue ? (grid == RefsDWGrid ? dm_->SRefsTable : dm_->SIDRefsTable) : dm_->SPartsTable;
  for (const ColumnDef& def : defs) {
    TQXGridColumn* column = AddGridColumn(grid, def.Field ? dm_->Field(table, def.Field) : nullptr, def.Title, def.Width);
    if (!def.Field) {
      column->SetOnNeedData(controls::TQXGridColumnNeedDataEvent(this, &TFSearch::GridMarkNeedData));
      column->Title()->SetHint(A(texts::kColMarkHint));
    }
    column->SetAlignment(def.Alignment);
  }
  // Only the parts grid has a title row.
  if (analogue) grid->SetOptions(grid->Options() & ~(1u << controls::qgTitles));
}

// ---------------------------------------------------------------------------
// Creation and destruction

void TFSearch::FormCreate(TObject* /*sender*/) {
  TParamsList* params = Params();
  TFMain* main = FMain();
  if (params) {
    params->LoadFormSettings(this, kPlaceAll, false);
    // After the settings dialog changed the euro price display, the
    // designed columns are used once.
    if (!main || !main->PriceDisplayChanged)
      params->LoadFormLayout(this, {PartsDWGrid, RefPanel, RefsDWGrid, IDRefsDWGrid});
    const TVariant selColor = params->ReadValue("Settings", "SelColor");
    if (!selColor.IsEmptyOrNull())
      for (TQXDWGrid* grid : {PartsDWGrid, RefsDWGrid, IDRefsDWGrid})
        grid->SetSelectedColor(static_cast<TColor>(selColor.ToInt64()));
  }
  if (main) main->PriceDisplayChanged = false;

  ComboBoxPanel->SetHeight(ToolBar->Height());
  SearchComboBox->SetLeft(0);
  SearchComboBox->SetTop((ComboBoxPanel->Height() - SearchComboBox->Height()) >> 1);
  SearchComboBox->SetHint(A(texts::kSearchComboHint));
  ComboBoxPanel->SetWidth(SearchComboBox->Width());

  StatusBackColor = StatusShape->Brush()->Color();
  StatusTextColor = StatusLabel->Font()->Color();
  ChosenID = 0;
  ChosenManID = 0;
  ChosenManName.clear();
  ChosenIndeks.clear();
  ChosenCliPrice = ChosenKesPrice = 0;
  TrackActivation = true;
  ChoiceMode = false;

  LastSearchText = FillMRUCombo(SearchComboBox, g_searchMRUList);
  FindPriorAction->SetEnabled(g_searchPriorEnabled);
  FindNextAction->SetEnabled(g_searchNextEnabled);

  ShowPriceColumns(false);
  GridStaticText->SetCaption("");
  if (TQXGridColumn* mark =
          PartsDWGrid->ColumnByNeedData(controls::TQXGridColumnNeedDataEvent(this, &TFSearch::GridMarkNeedData)))
    mark->Title()->SetHint(A(texts::kMarkHintHead) + DiscountKindLegend(1) + "\r   " + DiscountKindLegend(3));
  if (!dm_->SPartsTable->Empty()) NazwaLabel->SetCaption(FieldText(dm_->SPartsTable, "NAZWA"));
}

void TFSearch::FormDestroy(TObject* /*sender*/) {
  g_searchPriorEnabled = FindPriorAction->Enabled();
  g_searchNextEnabled = FindNextAction->Enabled();
  StoreMRUCombo(SearchComboBox, g_searchMRUList);
  if (TParamsList* params = Params()) {
    params->SaveFormLayout(this, {PartsDWGrid, RefPanel, RefsDWGrid, IDRefsDWGrid});
    params->StoreFormPlacement(this, kPlaceAll);
  }
}

// ---------------------------------------------------------------------------
// Small helpers

std::string TFSearch::FieldText(TQXComTable* table, const char* field) const {
  if (!table->Active() || table->Empty()) return "";
  return dm_->Field(table, field)->AsString();
}

std::int64_t TFSearch::FieldInt(TQXComTable* table, const char* field) const {
  if (!table->Active() || table->Empty()) return 0;
  TQXCustomField* f = dm_->Field(table, field);
  return f->IsEmpty() ? 0 : f->AsInteger();
}

int TFSearch::PageSize() const { return std::max(1, PartsDWGrid->GetPageRowCount() - 1); }

TQXDWGrid* TFSearch::SelectedGrid() const {
  TWinControl* active = ActiveControl();
  if (active == RefsDWGrid) return RefsDWGrid;
  if (active == IDRefsDWGrid) return IDRefsDWGrid;
  return PartsDWGrid;
}

TQXComTable* TFSearch::TableOf(const TQXDWGrid* grid) const {
  if (grid == RefsDWGrid) return dm_->SRefsTable;
  if (grid == IDRefsDWGrid) return dm_->SIDRefsTable;
  return dm_->SPartsTable;
}

void TFSearch::ShowStatus(int kind) {
  if (kind < 0 || kind >= kStatusKinds) kind = kStatusNone;
  statusKind_ = kind;
  StatusLabel->SetCaption(" " + A(texts::kStatusTexts[kind]));
  const StatusLook& look = kStatusLooks[kind];
  StatusShape->Brush()->SetColor(look.Designed ? StatusBackColor : look.Back);
  StatusLabel->Font()->SetColor(look.Designed ? StatusTextColor : look.Text);
  if (kind == kStatusSearching) {
    if (Cursor() != crHourGlass) SavedCursor = Cursor();
    SetCursor(crHourGlass);
    // What is pending, the status strip among it, is painted before the
    // request blocks the window; the parts that did not change are not
    // painted again.
    Update();
  } else {
    SetCursor(SavedCursor);
    StatusPanel->Repaint();
  }
}

void TFSearch::ShowPriceColumns(bool show) {
  const bool euro = show && Params() && Params()->ReadValue("Settings", "CliPriceEUR").ToBoolean();
  for (TQXDWGrid* grid : {PartsDWGrid, RefsDWGrid, IDRefsDWGrid}) {
    TQXComTable* table = TableOf(grid);
    SetGridColumnVisible(grid, dm_->Field(table, "CKesPrice"), show);
    SetGridColumnVisible(grid, dm_->Field(table, "CCliPrice"), show);
    SetGridColumnVisible(grid, dm_->Field(table, "CCliPriceEUR"), euro);
  }
}

bool TFSearch::Request(const std::string& name, const std::vector<TVariant>& values) {
  TFMain* main = FMain();
  if (!main) throw EComponentError("The search windows need the main window");
  TrackActivation = false;
  TQXScopeExit track([this] { TrackActivation = true; });
  requestRaised_ = false;
  try {
    return main->ExecuteRequest(name, values);
  } catch (const EAbort&) {
    requestRaised_ = true;
    return false;
  } catch (const std::exception&) {
    // No connection, a refused login or version: the user is told as for
    // any failure, and the window goes on with what it showed.
    requestRaised_ = true;
    TApplication::Instance().HandleException(this, std::current_exception());
    return false;
  }
}

void TFSearch::LoadSearchSheets(bool reversed, const std::function<void()>& partsPlaced) {
  TQXMemoryBook* book = FMain()->AnswerBook.get();
  auto load = [&](TQXComTable* table, const char* sheetName, const std::vector<const char*>& columns,
                  bool forward) {
    TQXMemorySheet* sheet = book->FindSheetByName(sheetName);
    if (!sheet) return;
    std::vector<TQXCustomField*> fields;
    for (const char* column : columns) fields.push_back(dm_->Field(table, column));
    table->ReadDump(sheet, fields, forward, 0);
  };
  TrackActivation = false;
  TQXScopeExit track([this] { TrackActivation = true; });
  // The grids stay silent while the three tables fill and the parts go to
  // their row: each grid then paints its page once. The parts come first,
  // and only when nothing holds them any more do the analogues speak: an
  // analogue table tells its grid nothing while its master is silent, so
  // earlier its grid would keep the rows of the part it showed before.
  TQXComTable* const parts = dm_->SPartsTable;
  TQXComTable* const tables[] = {parts, dm_->SRefsTable, dm_->SIDRefsTable};
  std::int32_t levels[3];
  for (int i = 0; i < 3; ++i) levels[i] = tables[i]->DisableControls(false);
  int enabled = 0;
  auto enableUpTo = [&](int end) {
    while (enabled < end) {
      const int i = enabled++;
      tables[i]->EnableControls(levels[i]);
    }
  };
  // The analogues follow the parts to the row the parts grid stops on when
  // it speaks again and walks its page: not at the move to the page's edge,
  // nor at every step of the walk. Each analogue load still ranges its rows
  // on the part current then.
  TQXScopeExit enableOnError([&] { enableUpTo(3); });
  // The parts load before that hold: the load ends on a row whose
  // calculated fields (stock text, prices) are worked out anew, and empty,
  // as a search brings no price or stock. While the hold lasts nothing works
  // them out again, so the grid's walk shows every row with these empty
  // values, not with those of the part priced before.
  load(parts, "Comp", kCompColumns, !reversed);
  const std::int32_t updates = parts->DisableAutoUpdate(false);
  bool updatesHeld = true;
  auto releaseUpdates = [&] {
    if (!updatesHeld) return;
    updatesHeld = false;
    parts->EnableAutoUpdate(updates);
  };
  TQXScopeExit releaseOnError([&] { releaseUpdates(); });
  load(dm_->SRefsTable, "Refer", kReferColumns, true);
  load(dm_->SIDRefsTable, "IDRefs", kIDRefsColumns, true);
  // A previous page is entered at its bottom, next to the page the user
  // came from.
  if (reversed)
    parts->Last();
  else
    parts->First();
  enableUpTo(1);
  if (partsPlaced) partsPlaced();
  releaseUpdates();
  releaseOnError.Dismiss();
  enableUpTo(3);
  enableOnError.Dismiss();
}

bool TFSearch::MoreAfterPage() {
  return FieldInt(dm_->SPartsTable, "ID") > 0 && dm_->SPartsTable->RecordCount() >= PageSize();
}

void TFSearch::ShowNazwa(TQXDWGrid* grid) {
  if (grid == PartsDWGrid) {
    NazwaLabel->SetCaption(FieldText(dm_->SPartsTable, "NAZWA"));
  } else if (grid == RefsDWGrid) {
    const std::string nazwa = FieldText(dm_->SRefsTable, "NAZWA");
    if (!nazwa.empty()) NazwaLabel->SetCaption(nazwa);
  } else {
    NazwaLabel->SetCaption("");
  }
}

// ---------------------------------------------------------------------------
// Searches

void TFSearch::FindActionExecute(TObject* /*sender*/) {
  const std::string text = SearchComboBox->Text();
  if (text.empty()) return;
  LastSearchText = text;
  AddToMRUCombo(SearchComboBox);
  ShowStatus(kStatusSearching);
  {
    TQXScopeExit timer([this] { Timer->SetEnabled(true); });
    if (Request("FindPosRefIDR", {TVariant::Int64(PageSize()), TVariant(LastSearchText)})) {
      LoadSearchSheets(false);
      const bool same = NormalizePartNumber(FieldText(dm_->SPartsTable, "INDEKS")) == NormalizePartNumber(text);
      ShowStatus(same ? kStatusFound : kStatusNotFound);
      if (!dm_->SPartsTable->Empty() && PartsDWGrid->CanFocus()) PartsDWGrid->SetFocus();
      // The description is the found part's, and none when nothing was found.
      NazwaLabel->SetCaption(FieldText(dm_->SPartsTable, "NAZWA"));
      FindPriorAction->SetEnabled(false);
      FindNextAction->SetEnabled(MoreAfterPage());
    }
  }
  // Nothing found, or the search failed with nothing to show: the analogue
  // search follows, unless the server could not be reached at all (it would
  // only fail the same way).
  if (dm_->SPartsTable->Empty() && !requestRaised_) FindAnalogActionExecute(this);
  ShowPriceColumns(false);
}

void TFSearch::FindAnalogActionExecute(TObject* /*sender*/) {
  const std::string text = SearchComboBox->Text();
  if (text.empty()) return;
  AddToMRUCombo(SearchComboBox);
  ShowStatus(kStatusSearching);
  TQXScopeExit timer([this] { Timer->SetEnabled(true); });
  if (!Request("FindAnalogPosRefIDR", {TVariant(text)})) return;
  LoadSearchSheets(false);
  NazwaLabel->SetCaption(FieldText(dm_->SPartsTable, "NAZWA"));
  if (dm_->SPartsTable->Empty()) {
    ShowStatus(kStatusNotInStock);
  } else {
    ShowStatus(kStatusFoundByAnalogue);
    if (PartsDWGrid->CanFocus()) PartsDWGrid->SetFocus();
  }
}

void TFSearch::FindPriorActionExecute(TObject* /*sender*/) { Page(false); }
void TFSearch::FindNextActionExecute(TObject* /*sender*/) { Page(true); }

void TFSearch::Page(bool forward) {
  TQXComTable* parts = dm_->SPartsTable;
  if (!parts->Active() || parts->Empty() || LastSearchText.empty()) return;
  ShowStatus(kStatusSearching);
  TQXScopeExit timer([this] { Timer->SetEnabled(true); });
  // The boundary row is looked at with the grid silent, and the current row
  // comes back at once: a page that fails to load leaves the rows and the
  // position as the user had them. The grid stays silent until the new page
  // is in, so that it paints once a page.
  std::int64_t boundary = 0;
  const std::int64_t current = parts->RecordNo();
  const std::int32_t level = parts->DisableControls(false);
  bool held = true, back = false;
  auto release = [&] {
    if (!held) return;
    held = false;
    parts->EnableControls(level);
  };
  TQXScopeExit restore([&] {
    if (!back) parts->GotoRecordNo(current);
    release();
  });
  {
    // Only a stored field is read there: the analogues need not follow the
    // parts table to the boundary and back, they are told once at the end.
    const std::int32_t updates = parts->DisableAutoUpdate(false);
    TQXScopeExit enableUpdates([&] { parts->EnableAutoUpdate(updates); });
    if (forward)
      parts->Last();
    else
      parts->First();
    boundary = FieldInt(parts, "ID");
    parts->GotoRecordNo(current);
    back = true;
    enableUpdates.Dismiss();
    parts->EnableAutoUpdate(updates);
  }
  const bool ok = Request("GetFindPosBlock", {TVariant::Int64(PageSize()), TVariant(LastSearchText),
                                              TVariant(forward), TVariant::Int64(boundary)});
  if (!ok) return;
  TQXMemorySheet* comp = FMain()->AnswerBook->FindSheetByName("Comp");
  if (!comp || comp->GetRowCount() == 0) {
    release();
    (forward ? FindNextAction : FindPriorAction)->SetEnabled(false);
    ShowStatus(kStatusNone);
    return;
  }
  // The parts grid speaks again once the page is in, before the analogues
  // do (they follow the row it shows).
  LoadSearchSheets(!forward, [&] {
    restore.Dismiss();
    release();
  });
  NazwaLabel->SetCaption(FieldText(parts, "NAZWA"));
  ShowStatus(kStatusNone);
  if (forward) {
    FindPriorAction->SetEnabled(true);
    FindNextAction->SetEnabled(MoreAfterPage());
  } else {
    FindPriorAction->SetEnabled(MoreAfterPage());
    FindNextAction->SetEnabled(true);
  }
}

void TFSearch::FindPosition(std::int32_t id) {
  if (id <= 0) return;
  ShowStatus(kStatusSearching);
  TQXScopeExit timer([this] { Timer->SetEnabled(true); });
  if (!Request("FindPosition", {TVariant::Int64(id)})) return;
  LoadSearchSheets(false);
  ShowStatus(kStatusNone);
  NazwaLabel->SetCaption(FieldText(dm_->SPartsTable, "NAZWA"));
  if (!dm_->SPartsTable->Empty() && PartsDWGrid->CanFocus()) PartsDWGrid->SetFocus();
}

void TFSearch::FindDescActionExecute(TObject* /*sender*/) { ShowDescriptionSearch(this, dm_); }

// ---------------------------------------------------------------------------
// Prices and stock

void TFSearch::PriceAmountActionExecute(TObject* /*sender*/) {
  TQXDWGrid* grid = SelectedGrid();
  TQXComTable* selected = TableOf(grid);
  TQXComTable* parts = dm_->SPartsTable;
  const std::int64_t manId = FieldInt(selected, "MAN_ID");
  const std::int64_t id = FieldInt(selected, "ID");
  const std::string indeks = FieldText(selected, "INDEKS");
  const std::int64_t partId = FieldInt(parts, "ID");
  if (manId == 0 || partId == 0) return;
  ShowStatus(kStatusExtendedRequest);
  TQXScopeExit after([this] {
    ShowPriceColumns(true);
    Timer->SetEnabled(true);
  });
  if (!Request("GetPosPriceAmount",
               {TVariant::Int64(partId), TVariant::Int64(id), TVariant::Int64(manId), TVariant(indeks)}))
    return;
  ShowStatus(kStatusNone);
  Application::Instance().ProcessMessages();
  TQXMemoryBook* book = FMain()->AnswerBook.get();
  TQXMemorySheet* comp = book->FindSheetByName("Comp");
  if (!comp) return;

  TQXComTable* refs = dm_->SRefsTable;
  TQXComTable* idRefs = dm_->SIDRefsTable;
  struct RowKey {
    std::int64_t ID, ManID;
    std::string Indeks;
    bool Any() const { return ID > 0 || ManID > 0 || !Indeks.empty(); }
  };
  auto keyOf = [&](TQXComTable* t) {
    return RowKey{FieldInt(t, "ID"), FieldInt(t, "MAN_ID"), FieldText(t, "INDEKS")};
  };
  const RowKey refKey = keyOf(refs), idRefKey = keyOf(idRefs);
  // Each analogue table back on the row it stood on (its first row when
  // that row is gone).
  auto relocate = [&] {
    for (auto [t, key] : {std::pair{refs, refKey}, std::pair{idRefs, idRefKey}}) {
      if (!key.Any()) continue;
      if (!t->Locate({"ID", "MAN_ID", "INDEKS"},
                     {std::to_string(key.ID), std::to_string(key.ManID), key.Indeks}, false, 0))
        t->First();
    }
  };

  // The current part takes its price and stock from row 0. This comes
  // before the analogues are placed: posting the parts row makes the
  // analogue tables follow their master again, back to their first rows,
  // and the row the user asked about must stay the current one (a choice
  // made next takes that row).
  parts->Edit(false);
  try {
    for (std::size_t c = 0; c < kPriceColumns.size(); ++c) {
      TQXCustomField* field = dm_->Field(parts, kPriceColumns[c]);
      const TQXMemoryCell* cell = comp->Entry(0, static_cast<std::int32_t>(c));
      if (cell)
        field->SetAsVariant(cell->GetAsVariant());
      else
        field->Empty();
    }
    parts->Post();
  } catch (...) {
    parts->Cancel();
    throw;
  }

  if (id <= 0) relocate();
  if (id > 0) {
    const std::int32_t refsLevel = refs->DisableControls(false);
    const std::int32_t idRefsLevel = idRefs->DisableControls(false);
    const bool filtered = refs->FilteredRecords();
    TQXScopeExit restore([&] {
      refs->SetFilteredRecords(filtered);
      refs->EnableControls(refsLevel);
      idRefs->EnableControls(idRefsLevel);
    });
    refs->SetFilteredRecords(false);
    // The rows each table shows now are the current part's analogues (its
    // master link limits them): they make way for the priced ones.
    for (TQXComTable* t : {refs, idRefs}) {
      for (std::int64_t guard = t->RecordCount() + 1; guard > 0 && !t->Empty(); --guard) {
        t->First();
        if (t->Eof()) break;
        t->Delete();
      }
    }
    auto append = [&](TQXComTable* t, const char* sheetName, const std::vector<const char*>& columns) {
      TQXMemorySheet* sheet = book->FindSheetByName(sheetName);
      if (!sheet) return;
      std::vector<TQXCustomField*> fields;
      for (const char* column : columns) fields.push_back(dm_->Field(t, column));
      t->ReadDump(sheet, fields, true, 1);
    };
    append(refs, "AddRefer", kAddReferColumns);
    append(idRefs, "AddIDRefs", kAddIDRefsColumns);
    refs->SetFilteredRecords(filtered);
    relocate();
  }

  // Nothing in stock and nothing expected for the part: the analogues tell
  // whether to order or to wait.
  if (FieldInt(parts, "ID") > 0 && FieldInt(parts, "AMOUNT") + FieldInt(parts, "AMT") == 0 &&
      FieldText(parts, "EXP_DATE").empty()) {
    std::int64_t sum = 0;
    bool expected = false;
    {
      const std::int64_t current = refs->RecordNo();
      const std::int32_t level = refs->DisableControls(false);
      TQXScopeExit back([&] {
        if (current > 0) refs->GotoRecordNo(current);
        refs->EnableControls(level);
      });
      for (refs->First(); !refs->Eof(); refs->Next()) {
        sum += FieldInt(refs, "AMOUNT") + FieldInt(refs, "AMT");
        if (!FieldText(refs, "EXP_DATE").empty()) expected = true;
      }
    }
    if (sum == 0) ShowStatus(expected ? kStatusExpected : kStatusNotInStock);
  }
}

// ---------------------------------------------------------------------------
// Choosing, the card

void TFSearch::ChooseFrom(TQXDWGrid* grid) {
  if (!ChoiceMode) return;
  TQXComTable* table = TableOf(grid);
  if (FieldInt(table, "AMOUNT") <= 0) return;
  TQXCustomField* stale = dm_->Field(table, "INV_PRICE");
  if (!stale->IsEmpty() && stale->AsVariant().ToBoolean()) {
    std::string phone;
    if (TFMain* main = FMain()) phone = main->Deployment().ContactPhone;
    Application::Instance().MessageBox(InvalidPriceMessage(phone), ChoiceAction->Hint(), MB_OK | MB_ICONWARNING);
    return;
  }
  ChosenID = static_cast<std::int32_t>(FieldInt(table, "ID"));
  ChosenManID = static_cast<std::int16_t>(FieldInt(table, "MAN_ID"));
  ChosenManName = FieldText(table, "MAN_NAME");
  ChosenIndeks = FieldText(table, "INDEKS");
  ChosenCliPrice = dm_->Field(table, "CCliPrice")->AsVariant().ToCurrency();
  ChosenKesPrice = dm_->Field(table, "CKesPrice")->AsVariant().ToCurrency();
  if (Modal())
    SetModalResult(mrOk);
  else
    Close();
}

void TFSearch::ChoiceActionExecute(TObject* /*sender*/) { ChooseFrom(SelectedGrid()); }

void TFSearch::EnterOrDoubleClick(TQXDWGrid* grid) {
  TQXComTable* table = TableOf(grid);
  if (ChoiceMode && GetGridColumnVisible(grid, dm_->Field(table, "CKesPrice")) && FieldInt(table, "AMOUNT") > 0)
    ChooseFrom(grid);
  else
    PriceAmountActionExecute(grid);
}

void TFSearch::InfoActionExecute(TObject* /*sender*/) {
  const std::int64_t id = FieldInt(TableOf(SelectedGrid()), "ID");
  if (id != 0) ShowPositionInfo(static_cast<std::int32_t>(id), this);
}

// ---------------------------------------------------------------------------
// Keys, focus, rows

void TFSearch::FormKeyDown(TObject* /*sender*/, std::uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE && (shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    key = 0;
    Close();
  }
}

void TFSearch::FormShortCut(std::uint16_t& key, TShiftState shift, bool& handled) {
  if (key != VK_RETURN) return;
  const TShiftState mods = shift & (ssShift | ssCtrl | ssAlt);
  // In the search box Ctrl+Enter searches through the analogues; elsewhere
  // it asks for prices and stock, as Shift+Enter does everywhere.
  if (mods == ssCtrl && ActiveControl() == SearchComboBox) {
    FindAnalogAction->Execute();
    handled = true;
  } else if (mods == ssShift) {
    PriceAmountAction->Execute();
    handled = true;
  }
}

void TFSearch::SearchComboBoxEnter(TObject* /*sender*/) {
  // A number typed now replaces the last one.
  SearchComboBox->SelectAll();
  NazwaLabel->SetCaption(FieldText(dm_->SPartsTable, "NAZWA"));
}

void TFSearch::SearchComboBoxKeyDown(TObject* /*sender*/, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    key = 0;
    FindAction->Execute();
  }
}

void TFSearch::TimerTimer(TObject* /*sender*/) {
  ShowStatus(kStatusNone);
  Timer->SetEnabled(false);
}

void TFSearch::GridActivateRecord(TObject* sender) {
  if (sender == PartsDWGrid) {
    if (TrackActivation) ShowNazwa(PartsDWGrid);
  } else if (sender == ActiveControl()) {
    ShowNazwa(static_cast<TQXDWGrid*>(sender));
  }
}

void TFSearch::GridDblClick(TObject* sender) { EnterOrDoubleClick(static_cast<TQXDWGrid*>(sender)); }

void TFSearch::GridEnter(TObject* sender) {
  const char* which = sender == RefsDWGrid      ? texts::kGridAnalogue
                      : sender == IDRefsDWGrid ? texts::kGridIndirectAnalogue
                                               : texts::kGridPosition;
  GridStaticText->SetCaption(A(which));
  ShowNazwa(static_cast<TQXDWGrid*>(sender));
}

void TFSearch::GridExit(TObject* /*sender*/) { GridStaticText->SetCaption(""); }

void TFSearch::GridKeyDown(TObject* sender, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    key = 0;
    EnterOrDoubleClick(static_cast<TQXDWGrid*>(sender));
    return;
  }
  // The paging keys page the search only from the edge row itself: a key
  // that moved the current row stays within the frame.
  if (sender == PartsDWGrid) {
    keyArmed_ = true;
    recordAtKey_ = dm_->SPartsTable->RecordNo();
  }
}

void TFSearch::PartsDWGridOutOfFrame(TObject* /*sender*/, controls::TQXGridNavigation navigation) {
  const bool stayed = keyArmed_ && dm_->SPartsTable->RecordNo() == recordAtKey_;
  keyArmed_ = false;
  if (!stayed) return;
  const bool forward = navigation == controls::qgnDown || navigation == controls::qgnNext;
  TAction* action = forward ? FindNextAction : FindPriorAction;
  if (action->Enabled()) action->Execute();
}

void TFSearch::PartsDWGridColumnResized(TObject* /*sender*/, TQXGridColumn* column) {
  const int index = column->Index();
  for (TQXDWGrid* grid : {RefsDWGrid, IDRefsDWGrid})
    if (index < grid->Columns()->Count()) grid->Columns()->Items(index)->SetWidth(column->Width());
}

void TFSearch::GridUpdateObject(TObject* sender, TObject*& object, controls::TQXControlUpdateObjectMode mode) {
  TQXComTable* table = TableOf(static_cast<TQXDWGrid*>(sender));
  if (mode == controls::qumUpdateValue && (!table->Active() || table->Empty())) mode = controls::qumEmptyValue;
  if (mode != controls::qumUpdateValue) {
    UpdateDWGridObject(object, mode, "", false, 0);
    return;
  }
  UpdateDWGridObject(object, mode, dm_->Field(table, "CAmount")->AsString(), false,
                     static_cast<std::int32_t>(FieldInt(table, "Q_CAT")));
}

void TFSearch::GridDrawColumnCell(TObject* sender, const TRect& rect, int dataIndex, TQXGridColumn* /*column*/,
                                  TGridDrawState state, TObject* gridObject) {
  DrawDWGridCell(static_cast<TQXDWGrid*>(sender), rect, gridObject, state, dataIndex);
}

void TFSearch::GridMarkNeedData(TObject* sender, TQXGridColumn* /*column*/, std::string& value,
                                TObject* /*gridObject*/) {
  auto* grid = dynamic_cast<TQXDWGrid*>(sender);
  TQXComTable* table = grid ? TableOf(grid) : dm_->SPartsTable;
  value = DiscountKindTextEx(static_cast<std::int32_t>(FieldInt(table, "SIGN")), false, true);
}

// ---------------------------------------------------------------------------
// Openers

TModalResult ShowPartSearch(TComponent* owner, TFDM* dm) {
  std::unique_ptr<TFSearch> form(Construct<TFSearch>(owner, dm));
  return form->ShowModal();
}

bool ChoosePosition(TComponent* owner, TChosenPosition& chosen, TFDM* dm) {
  std::unique_ptr<TFSearch> form(Construct<TFSearch>(owner, dm));
  form->ChoiceMode = true;
  form->ShowModal();
  if (form->ChosenID <= 0) return false;
  chosen = TChosenPosition{form->ChosenID,       form->ChosenManID,     form->ChosenManName,
                           form->ChosenIndeks,   form->ChosenCliPrice,  form->ChosenKesPrice};
  return true;
}

}  // namespace qx::client
