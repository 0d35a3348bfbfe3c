/*
 * Runs the ordering windows: a search by part number, the offers for the number found, and the
 * state of placed orders. Their rows live in tables of the shared data module, which RequestInto
 * fills from the main window's last answer. TFOrder searches into CRPartsTable; choosing a row
 * builds a TFOrderDetail, which reads that current row, loads CRDetailsTable and leaves a
 * TChosenOffer for TFOrder to keep. LoadOfferDetails must therefore run before the detail window
 * is shown. Because the tables outlive the windows, a window that sets an index or a range on one
 * takes it off again when it closes.
 */
#include "client/order_windows.h"

#include <algorithm>
#include <memory>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/form_parts.h"
#include "client/main_window.h"
#include "client/open_with_shell.h"
#include "client/params_list.h"
#include "client/position_windows.h"
#include "client/prices.h"
#include "client/reserve_exchange.h"
#include "client/window_texts.h"
#include "foundation/memory_book.h"
#include "foundation/utils.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "client/ansi_literal.h"

namespace qx::client {

using namespace platform;
using controls::TQXGridColumn;

namespace {

// ---- texts ----
constexpr const char* kOrderCaption = "Заказать";
constexpr const char* kDetailCaption = "Детализация позиции";
constexpr const char* kStateCaption = "Заказы";
constexpr const char* kSearching = "Идет выборка по запросу...";
constexpr const char* kNotFound = "Извините, такой номер не найден...";
constexpr const char* kNotOffered = "Извините, такого номера нет в наличии...";
constexpr const char* kNotesStart =
    "- цены указаны без стоимости доставки и габаритов;\r\n"
    "- срок поставки является ориентировочным сроком, заявленным поставщиком. Это количество рабочих дней, "
    "необходимых для осуществления поставки;\r\n"
    "- необходимо учитывать тот факт, что оригинальные номера могут не соответствовать действующим, поскольку "
    "производители часто прибегают к\r\n"
    "  модификации узлов и деталей, с целью увеличения надёжности и безопасности своей продукции;";
constexpr const char* kRefund = "- срок на возврат 0 дней означает, что позиция возврату не подлежит;";
constexpr const char* kNotesEnd = "- за правильность подбора номера несет ответственность покупатель.";
constexpr const char* kOrderDesk = " Для правильного выбора обращайтесь в стол заказов тел.";
constexpr const char* kContacts = "- контакты.";
// Both price titles end in a comma because SetPriceTitles appends a space and the currency name:
// "Цена|продажи," becomes "Цена|продажи, грн".
constexpr const char* kSalePriceTitle = "Цена|продажи,";
constexpr const char* kInPriceTitle = "Входная|цена,";
constexpr const char* kHryvnia = "грн";
// "<head>id<tail>": an offer whose identifier the reserve request cannot carry.
constexpr const char* kOfferIdTooWideHead = "Это предложение нельзя заказать: его номер ";
constexpr const char* kOfferIdTooWideTail =
    " не помещается в запрос бронирования.\rВыберите другое предложение или обратитесь в стол заказов.";

// The columns each request's answer sheet "Comp" loads, in sheet order.
const char* const kCRPartsColumns[] = {"ID", "MAN_NAME", "POS_NAME", "REF_ID", "DESC", "MAN_ID"};
// CKesPrice, CCliPrice and CSupDaysStr appear in the offers grid but not here, since they are not
// loaded from the answer. Adding a loaded column means adding it at its place in the sheet.
const char* const kCRDetailsColumns[] = {"DATE",    "DESC",     "EXP_DATE", "ID",       "IN_PRC_EUR", "MAN_ID",
                                         "MAN_NAME", "PARTNER", "POS_NAME", "PRES",     "PRICE_EUR",  "Q_CAT",
                                         "RETURN",  "SIGN",     "SUB_PRC",  "SUP_DAYS", "SUP_ID",     "SUP_NAME",
                                         "KES_ID",  "ANALOG",   "ADD_PRC",  "KES_MAN_ID"};
// CKesPrice is again shown in the grid without being loaded. Some loaded fields, such as MARK and
// PART_NO, have no grid column.
const char* const kOrdersStateColumns[] = {"K_DATE",  "K_TIME",   "MAN_ID", "MAN_NAME",     "MARK",   "O_NUMB",
                                           "PART_NO", "POS_NO",   "PRICE_GRN", "KES_ID",    "COMMENT", "I_NUMB",
                                           "IN_PRICE_GRN", "STATUS", "OUT_DATE", "EXE_DATE", "BK_DAYS"};

// Turns a list of names into the table's field objects, keeping the order of the names. The array
// length is deduced, so a list can grow without a separate count to keep in step.
template <std::size_t N>
std::vector<components::TQXCustomField*> FieldsOf(TFDM* dm, TQXComTable* table, const char* const (&names)[N]) {
  std::vector<components::TQXCustomField*> fields;
  for (const char* name : names) fields.push_back(dm->Field(table, name));
  return fields;
}

// Sends a request through the main window's executor and loads the
// answer's sheet "Comp" into table, replacing its rows. False (the table
// as it was) when there is no main window or the request failed.
bool RequestInto(TQXComTable* table, const std::string& request, const TQXValues& values,
                 const std::vector<components::TQXCustomField*>& fields) {
  // ExecuteRequest leaves its result in the main window's AnswerBook, a single place shared by all
  // requests. Whatever else is wanted from an answer must be read before the next request replaces
  // it.
  TFMain* main = FMain();
  if (!main || !main->ExecuteRequest(request, values)) return false;
  TQXMemorySheet* sheet = main->AnswerBook ? main->AnswerBook->FindSheetByName("Comp") : nullptr;
  // An answer without its sheet is no answer: the rows stay as they were.
  if (!sheet) return false;
  table->ReadDump(sheet, fields, true, 0);
  return true;
}

// The server's message in the answer's optional sheet "Temp" (cell 0, 0,
// when it holds text); empty otherwise.
std::string ServerMessage() {
  // Reads the same AnswerBook as RequestInto, so its result belongs to the latest request.
  // FindActionExecute calls it straight after a successful load for that reason.
  TFMain* main = FMain();
  if (!main || !main->AnswerBook) return {};
  TQXMemorySheet* temp = main->AnswerBook->FindSheetByName("Temp");
  if (!temp) return {};
  const TQXMemoryCell* cell = temp->Entry(0, 0);
  // A missing cell, a number or an empty value is not a message; both narrow and wide strings are.
  if (!cell || (cell->ValueType != qmcAnsiString && cell->ValueType != qmcWideString)) return {};
  return cell->GetAsString();
}

TQXGridColumn* AddColumn(controls::TQXDWGrid* grid, components::TQXCustomField* field, const char* title, int width,
                         bool right = false) {
  // Without right the column keeps the alignment AddGridColumn gave it; the callers pass true
  // mainly for prices, quantities and day counts, so that their digits line up.
  TQXGridColumn* column = AddGridColumn(grid, field, title, width);
  if (right) column->SetAlignment(platform::taRightJustify);
  return column;
}

// Builds the list shared by the three windows. The grid belongs to owner, so the forms keep plain
// pointers and do not delete it. With alClient it takes the space left by the toolbar and the box
// docked at the bottom.
controls::TQXDWGrid* NewGrid(TComponent* owner, TWinControl* parent, TQXComTable* table) {
  auto* grid = new controls::TQXDWGrid(owner);
  grid->SetName("DWGrid");
  grid->SetParent(parent);
  grid->SetAlign(alClient);
  grid->SetDataSource(table);
  // Each list takes the selection colour the user set, when it is one.
  if (const TParamsList* params = Params()) {
    const TVariant color = params->ReadValue("Settings", "SelColor");
    if (!color.IsEmptyOrNull()) {
      try {
        const std::int64_t value = color.ToInt64();
        // Only plain 24-bit colours pass, 0 to 16777215. A value of -1 or 0x1000000 is skipped
        // without a message, and the grid keeps its own colour.
        if (value >= 0 && value <= 0xFFFFFF) grid->SetSelectedColor(static_cast<TColor>(value));
      } catch (const std::exception&) {
        // A colour that is no number leaves the grid's own.
      }
    }
  }
  return grid;
}

// Placement (position, size, state) and the layout file at creation ...
void RestoreWindow(TCustomForm* form, const std::vector<TControl*>& layout) {
  // Called after the components are built, because the layout is applied to controls that must
  // already exist. Without a parameter list the window simply keeps the size and columns set in
  // code.
  TParamsList* params = Params();
  if (!params) return;
  params->LoadFormSettings(form, kPlaceAll, false);
  params->LoadFormLayout(form, layout);
}

// ... and both stored at destruction.
void StoreWindow(TCustomForm* form, const std::vector<TControl*>& layout) {
  // Called from BeforeDestruction and not from the destructor: the form and the controls in layout
  // must still be whole while their sizes and columns are read.
  TParamsList* params = Params();
  if (!params) return;
  params->SaveFormLayout(form, layout);
  params->StoreFormPlacement(form, kPlaceAll);
}

// Escape counts only without modifiers, so combinations such as Shift+Escape are left to the
// focused control or the system.
bool IsEscape(std::uint16_t key, TShiftState shift) { return key == VK_ESCAPE && shift == 0; }

// The client's windows share the main window's font.
void ClientFont(TCustomForm* form) {
  // A negative font height measures the characters themselves in pixels. At 96 dots per inch 8
  // points give 8 * 96 / 72 = 10.67, rounded to 11.
  form->Font()->SetName("Tahoma");
  form->Font()->SetHeight(-11);
}

}  // namespace

// The recent search numbers live here as long as the program runs, while a TFOrder lives only as
// long as it is open. The window copies them into its combo box at creation and writes them back
// at destruction. The list is created on first use and returned by reference so that callers
// change the one copy.
std::vector<std::string>& OrderMRUList() {
  static std::vector<std::string> list;
  return list;
}

// ===========================================================================
// TFOrder

TFOrder::TFOrder(TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment)
    : TForm(owner), dm_(dm), deployment_(deployment) {
  // The order matters: restoring the window and filling the combo box both work on controls that
  // BuildComponents creates.
  SetName("FOrder");
  BuildComponents();
  RestoreWindow(this, {DWGrid, StatusScrollBox});
  FillMRUCombo(SearchComboBox, OrderMRUList());
  ClearStatus();
  chosen_ = TChosenOffer();
}

TFOrder::~TFOrder() = default;

void TFOrder::BeforeDestruction() {
  // The combo box is read before the base class goes on with the destruction, while its items
  // still exist.
  StoreMRUCombo(SearchComboBox, OrderMRUList());
  StoreWindow(this, {DWGrid, StatusScrollBox});
  TForm::BeforeDestruction();
}

void TFOrder::BuildComponents() {
  ClientFont(this);
  SetCaption(A(kOrderCaption));
  SetPosition(poOwnerFormCenter);
  SetClientSize(620, 420);
  Constraints()->SetMinWidth(383);
  Constraints()->SetMinHeight(380);
  // With key preview the form receives keys before the focused control does, so Escape closes the
  // window from the combo box and the grid alike.
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TFOrder::FormKeyDown);

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  FirstAction = NewAction(this, ActionList, "FirstAction", "В начало", "В начало");
  // This action and LastAction stay off until a search in this window has shown rows;
  // ShowSearchOutcome switches them together.
  FirstAction->SetEnabled(false);
  FirstAction->OnExecute = TNotifyEvent(this, &TFOrder::FirstActionExecute);
  LastAction = NewAction(this, ActionList, "LastAction", "В конец", "В конец");
  LastAction->SetEnabled(false);
  LastAction->OnExecute = TNotifyEvent(this, &TFOrder::LastActionExecute);
  FindAction = NewAction(this, ActionList, "FindAction", "Найти", "Найти позицию по неполному номеру");
  FindAction->SetShortCut(ShortCut('F', ssCtrl));
  FindAction->OnExecute = TNotifyEvent(this, &TFOrder::FindActionExecute);
  ChoiceAction = NewAction(this, ActionList, "ChoiceAction", "Выбрать", "Выбрать позицию");
  ChoiceAction->OnExecute = TNotifyEvent(this, &TFOrder::ChoiceActionExecute);

  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetHeight(29);
  ToolBar->SetShowCaptions(true);
  ToolBar->SetList(true);
  ToolBar->SetFlat(true);
  FirstToolButton = NewToolButton(this, ToolBar, "FirstToolButton", FirstAction);
  LastToolButton = NewToolButton(this, ToolBar, "LastToolButton", LastAction);
  // The panel gives the combo box a margin inside the toolbar, which would otherwise place it edge
  // to edge. The box starts at 2 and is 186 wide, so 2 pixels of the panel's 190 remain on the
  // right.
  ComboBoxPanel = new TPanel(this);
  ComboBoxPanel->SetName("ComboBoxPanel");
  ComboBoxPanel->SetParent(ToolBar);
  ComboBoxPanel->SetCaption("");
  ComboBoxPanel->SetBevelOuter(bvNone);
  ComboBoxPanel->SetBounds(0, 0, 190, 24);
  SearchComboBox = new TComboBox(this);
  SearchComboBox->SetName("SearchComboBox");
  SearchComboBox->SetParent(ComboBoxPanel);
  SearchComboBox->SetBounds(2, 1, 186, 21);
  SearchComboBox->SetDropDownCount(kMRUComboItems);
  SearchComboBox->SetHint(A("Номер для поиска (Enter)"));
  SearchComboBox->SetShowHint(true);
  SearchComboBox->OnEnter = TNotifyEvent(this, &TFOrder::SearchComboBoxEnter);
  SearchComboBox->OnKeyDown = TKeyEvent(this, &TFOrder::SearchComboBoxKeyDown);
  FindToolButton = NewToolButton(this, ToolBar, "FindToolButton", FindAction);
  ChoiceToolButton = NewToolButton(this, ToolBar, "ChoiceToolButton", ChoiceAction);
  MatchCheckBox = new TCheckBox(this);
  MatchCheckBox->SetName("MatchCheckBox");
  MatchCheckBox->SetParent(ToolBar);
  MatchCheckBox->SetCaption(A("Совпадение"));
  MatchCheckBox->SetHint(A("Полное совпадение"));
  MatchCheckBox->SetShowHint(true);
  MatchCheckBox->SetBounds(0, 0, 96, 22);
  // A search asks for an exact match unless the user clears this box. The state goes to the server
  // as the second value of the request.
  MatchCheckBox->SetChecked(true);

  StatusScrollBox = new TScrollBox(this);
  StatusScrollBox->SetName("StatusScrollBox");
  StatusScrollBox->SetParent(this);
  StatusScrollBox->SetAlign(alBottom);
  StatusScrollBox->SetHeight(24);
  StatusScrollBox->Constraints()->SetMinHeight(24);
  StatusScrollBox->Constraints()->SetMaxHeight(260);
  StatusLabel = new TLabel(this);
  StatusLabel->SetName("StatusLabel");
  StatusLabel->SetParent(StatusScrollBox);
  StatusLabel->SetShowAccelChar(false);  // the server's text as it stands
  StatusLabel->SetBounds(4, 4, 400, 14);
  StatusLabel->Font()->SetStyle(fsBold);
  Timer = new TTimer(this);
  Timer->SetName("Timer");
  Timer->SetEnabled(false);
  // A warning stays for 10000 milliseconds, ten seconds. The timer starts disabled and is switched
  // on only when there is a message to take away.
  Timer->SetInterval(10000);
  Timer->SetOnTimer(TNotifyEvent(this, &TFOrder::TimerTimer));

  DWGrid = NewGrid(this, this, dm_->CRPartsTable);
  AddColumn(DWGrid, dm_->Field(dm_->CRPartsTable, "MAN_NAME"), "Производитель", 150);
  AddColumn(DWGrid, dm_->Field(dm_->CRPartsTable, "POS_NAME"), "№ производителя", 180);
  AddColumn(DWGrid, dm_->Field(dm_->CRPartsTable, "DESC"), "Описание", 225);
  DWGrid->OnDblClick = TNotifyEvent(this, &TFOrder::DWGridDblClick);
  DWGrid->OnKeyDown = TKeyEvent(this, &TFOrder::DWGridKeyDown);
}

// Sets colours and text together so that no message keeps the colours of the one before. The
// repaint at the end draws at once: FindActionExecute sends its request right after setting the
// "searching" text, and without it the text might not appear until the request was over.
void TFOrder::SetStatus(const std::string& text, TColor color, TColor fontColor) {
  StatusScrollBox->SetColor(color);
  StatusLabel->Font()->SetColor(fontColor);
  StatusLabel->SetCaption(text);
  StatusScrollBox->Repaint();
}

void TFOrder::ClearStatus() { SetStatus("", clBtnFace, clWindowText); }

void TFOrder::TimerTimer(TObject*) {
  ClearStatus();
  // The timer switches itself off after one tick and rests until the next warning enables it.
  Timer->SetEnabled(false);
}

// Zeroing the key marks it as handled, so that nothing processes the same Escape again after
// Close.
void TFOrder::FormKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  if (IsEscape(key, shift)) {
    key = 0;
    Close();
  }
}

// The old number is selected on entry, so typing replaces it without deleting first.
void TFOrder::SearchComboBoxEnter(TObject*) { SearchComboBox->SelectAll(); }

// Enter goes through the action and not straight to the search, so the key, the toolbar button and
// Ctrl+F share one path. The key is zeroed to keep it from being handled a second time.
void TFOrder::SearchComboBoxKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && shift == 0) {
    key = 0;
    FindAction->Execute();
  }
}

void TFOrder::FindActionExecute(TObject*) {
  const std::string text = SearchComboBox->Text();
  // An empty number sends nothing and leaves the status and the rows as they are.
  if (text.empty()) return;
  SetStatus(A(kSearching), clBtnFace, clWindowText);
  // The number is remembered before the request goes out, so it can be picked again from the list
  // even when the request fails.
  AddToMRUCombo(SearchComboBox);
  std::string message;
  // The status and the first/last actions follow the table also when the
  // request fails (the table then as it was); the failure itself goes on.
  try {
    if (RequestInto(dm_->CRPartsTable, "FindCRParts", {TVariant(text), TVariant(MatchCheckBox->Checked())},
                    FieldsOf(dm_, dm_->CRPartsTable, kCRPartsColumns))) {
      message = ServerMessage();
      // With rows found the focus moves to the grid, where Enter chooses a row. The CanFocus test
      // is needed because focusing a control that is hidden or disabled raises an error.
      if (!dm_->CRPartsTable->Empty() && DWGrid->CanFocus()) DWGrid->SetFocus();
    }
  } catch (...) {
    ShowSearchOutcome("");
    throw;
  }
  ShowSearchOutcome(message);
}

// Picks one of three outcomes, in this order: a message from the server, an empty table, rows
// found. The message wins even over rows: an answer with three rows and a message shows the
// message in red and leaves the first and last actions disabled. After a failed request the
// message is empty, and the outcome is judged by the rows the table still holds.
void TFOrder::ShowSearchOutcome(const std::string& serverMessage) {
  bool found = false;
  if (!serverMessage.empty()) {
    SetStatus(serverMessage, clWhite, clRed);
    platform::WarningSound();
    // Only the two warnings start the timer. A successful search has already cleared the status,
    // so there is nothing to remove later.
    Timer->SetEnabled(true);
  } else if (dm_->CRPartsTable->Empty()) {
    SetStatus(A(kNotFound), clYellow, clWindowText);
    Timer->SetEnabled(true);
  } else {
    ClearStatus();
    found = true;
  }
  FirstAction->SetEnabled(found);
  LastAction->SetEnabled(found);
}

void TFOrder::FirstActionExecute(TObject*) { dm_->CRPartsTable->First(); }
void TFOrder::LastActionExecute(TObject*) { dm_->CRPartsTable->Last(); }

// Opens the offers of the current row. The detail window takes the number from CRPartsTable
// itself, so that table must have a row and must stay on it until the offers are loaded.
void TFOrder::ChoiceActionExecute(TObject*) {
  if (dm_->CRPartsTable->Empty()) return;
  // The form has this window as its owner, but the unique_ptr frees it on leaving the method,
  // whichever return is taken.
  std::unique_ptr<TFOrderDetail> detail(Construct<TFOrderDetail>(this, dm_, deployment_));
  if (!detail->LoadOfferDetails()) {
    // A failed request has said why; only an answer without offers is
    // "not in stock".
    if (detail->LoadSucceeded()) {
      SetStatus(A(kNotOffered), clYellow, clWindowText);
      Timer->SetEnabled(true);
    }
    return;
  }
  // The hook is optional and runs when the offers are loaded but the window is not yet on screen,
  // the last moment to change it before ShowModal blocks.
  if (OnDetailReady) OnDetailReady(detail.get());
  detail->ShowModal();
  // An offer id of 0 means that the window was closed without a choice. The search window then
  // stays open for another row or another number.
  if (detail->ChosenOfferID() != 0) {
    // The choice is taken over before the detail window is destroyed; setting the modal result
    // then closes this window too.
    chosen_ = detail->Chosen();
    SetModalResult(mrOk);
  }
}

void TFOrder::DWGridDblClick(TObject*) { ChoiceAction->Execute(); }

void TFOrder::DWGridKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && shift == 0) {
    key = 0;
    ChoiceAction->Execute();
  }
}

// ===========================================================================
// TFOrderDetail

TFOrderDetail::TFOrderDetail(TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment)
    : TForm(owner), dm_(dm), deployment_(deployment) {
  SetName("FOrderDetail");
  // The default only reorders the arguments for ShowDiscAmount. Kept as a member, the call can be
  // replaced, and an empty one turns the mark command off, as SignActionExecute tests it.
  ShowDiscount = [](TComponent* owner, std::int32_t kesId, const std::string& caption) {
    ShowDiscAmount(kesId, caption, owner);
  };
  BuildComponents();
  // The price titles are set before the window is restored because fitting them may widen the
  // columns; the stored layout is applied after that.
  SetPriceTitles();
  RestoreWindow(this, {NotesScrollBox, DWGrid});
  TQXComTable* parts = dm_->CRPartsTable;
  // The caption is read from the current row of the found numbers, so the window must be built
  // while that row is still the chosen one.
  SetCaption(dm_->Field(parts, "MAN_NAME")->AsString() + " " + dm_->Field(parts, "POS_NAME")->AsString());
  PlaceNotes();
  // All titles get the plain colour first, since DWGridTitleClick afterwards recolours only the
  // column it leaves and the one it enters.
  for (int i = 0; i < DWGrid->Columns()->Count(); ++i) DWGrid->Columns()->Items(i)->Title()->SetColor(clBtnFace);
  sortColumn_ = nullptr;
  // The first sorting is set up as if the user had clicked the sale price title, which marks the
  // column and records it in sortColumn_. LoadOfferDetails relies on that record to put the loaded
  // offers in order.
  DWGridTitleClick(DWGrid, ColumnOfField("CKesPrice"));
  chosen_ = TChosenOffer();
}

TFOrderDetail::~TFOrderDetail() = default;

// The offers table goes on living after this window. A range left on it would hide rows from the
// next user, and an index would keep them in this window's order. The range goes first because it
// is defined on the keys of the current index.
void TFOrderDetail::BeforeDestruction() {
  TQXComTable* offers = dm_->CRDetailsTable;
  if (offers->Active()) {
    CancelOfferRange();
    offers->SetIndexName("");
  }
  StoreWindow(this, {NotesScrollBox, DWGrid});
  TForm::BeforeDestruction();
}

void TFOrderDetail::BuildComponents() {
  ClientFont(this);
  SetCaption(A(kDetailCaption));
  SetPosition(poOwnerFormCenter);
  SetClientSize(840, 520);
  Constraints()->SetMinWidth(828);
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TFOrderDetail::FormKeyDown);
  TQXComTable* offers = dm_->CRDetailsTable;

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  // This action and ActionCRDetailsLast need no handler: bound to the offers table, they move in
  // it themselves.
  ActionCRDetailsFirst = new controls::TQXDataSourceFirst(this);
  ActionCRDetailsFirst->SetName("ActionCRDetailsFirst");
  ActionCRDetailsFirst->SetActionList(ActionList);
  ActionCRDetailsFirst->SetCaption(A("Первая"));
  ActionCRDetailsFirst->SetHint(A("В начало"));
  ActionCRDetailsFirst->SetDataSource(offers);
  ActionCRDetailsLast = new controls::TQXDataSourceLast(this);
  ActionCRDetailsLast->SetName("ActionCRDetailsLast");
  ActionCRDetailsLast->SetActionList(ActionList);
  ActionCRDetailsLast->SetCaption(A("Последняя"));
  ActionCRDetailsLast->SetHint(A("В конец"));
  ActionCRDetailsLast->SetDataSource(offers);
  AnalogsAction = NewAction(this, ActionList, "AnalogsAction", "Аналоги", "Отображение с аналогами");
  AnalogsAction->SetShortCut(ShortCut('A', ssCtrl));
  // With automatic checking the state flips before the handler runs, so ApplyOfferOrder already
  // reads the new state. Analogs are shown at the start.
  AnalogsAction->SetAutoCheck(true);
  AnalogsAction->SetChecked(true);
  AnalogsAction->OnExecute = TNotifyEvent(this, &TFOrderDetail::AnalogsActionExecute);
  SignAction = NewAction(this, ActionList, "SignAction", "Отметка", "Отметка позиции");
  SignAction->SetShortCut(ShortCut('O', ssCtrl));
  SignAction->OnExecute = TNotifyEvent(this, &TFOrderDetail::SignActionExecute);
  ChoiceAction = NewAction(this, ActionList, "ChoiceAction", "Выбрать", "Выбрать позицию");
  ChoiceAction->OnExecute = TNotifyEvent(this, &TFOrderDetail::ChoiceActionExecute);

  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetHeight(29);
  ToolBar->SetShowCaptions(true);
  ToolBar->SetList(true);
  ToolBar->SetFlat(true);
  FirstToolButton = NewToolButton(this, ToolBar, "FirstToolButton", ActionCRDetailsFirst);
  LastToolButton = NewToolButton(this, ToolBar, "LastToolButton", ActionCRDetailsLast);
  AnalogsToolButton = NewToolButton(this, ToolBar, "AnalogsToolButton", AnalogsAction);
  AnalogsToolButton->SetStyle(tbsCheck);
  // Only its shortcut reaches the mark command.
  SignToolButton = NewToolButton(this, ToolBar, "SignToolButton", SignAction);
  SignToolButton->SetVisible(false);
  RateDWLookupComboBox = new controls::TQXDWLookupComboBox(this);
  RateDWLookupComboBox->SetName("RateDWLookupComboBox");
  RateDWLookupComboBox->SetParent(ToolBar);
  RateDWLookupComboBox->SetBounds(0, 0, 90, 21);
  RateDWLookupComboBox->SetHint(A("Валюта отображения цен"));
  RateDWLookupComboBox->SetShowHint(true);
  // A currency chosen from the list is written and saved at once, as a
  // step with Up or Down is: the prices are shown in it right away.
  RateDWLookupComboBox->SetAutoSave(true);
  // The list edits the currency name in the settings table, the same field from which
  // SetPriceTitles takes the name for the titles.
  RateDWLookupComboBox->SetField(dm_->Field(dm_->SettingsTable, "LRateName"));
  RateDWLookupComboBox->OnActivate = TNotifyEvent(this, &TFOrderDetail::RateDWLookupComboBoxActivate);
  RateDWLookupComboBox->OnChange = TNotifyEvent(this, &TFOrderDetail::RateDWLookupComboBoxChange);
  OrderToolButton = NewToolButton(this, ToolBar, "OrderToolButton", ChoiceAction);

  NotesScrollBox = new TScrollBox(this);
  NotesScrollBox->SetName("NotesScrollBox");
  NotesScrollBox->SetParent(this);
  NotesScrollBox->SetAlign(alBottom);
  NotesScrollBox->SetColor(clWhite);
  // The height of 120 is provisional: PlaceNotes replaces both this minimum and the height once
  // the texts are in the labels.
  NotesScrollBox->Constraints()->SetMinHeight(120);
  NotesScrollBox->Constraints()->SetMinWidth(800);
  NotesScrollBox->SetHeight(120);
  // Makes a note label without a position; PlaceNotes stacks the labels later. An ampersand in a
  // text is shown as it is, and the white of the box shows through behind the letters.
  auto note = [&](const char* name) {
    auto* label = new TLabel(this);
    label->SetName(name);
    label->SetParent(NotesScrollBox);
    label->SetShowAccelChar(false);
    label->SetTransparent(true);
    return label;
  };
  NotesStartLabel = note("NotesStartLabel");
  RefundLabel = note("RefundLabel");
  RefundLabel->Font()->SetColor(clRed);
  RefundLabel->Font()->SetStyle(fsBold);
  NotesEndLabel = note("NotesEndLabel");
  ContactsLabel = note("ContactsLabel");
  ContactsLabel->Font()->SetColor(clBlue);
  ContactsLabel->Font()->SetStyle(fsUnderline);
  ContactsLabel->SetCursor(crHandPoint);
  ContactsLabel->OnClick = TNotifyEvent(this, &TFOrderDetail::ContactsLabelClick);

  DWGrid = NewGrid(this, this, offers);
  AddColumn(DWGrid, dm_->Field(offers, "MAN_NAME"), "|Производитель", 116);
  AddColumn(DWGrid, dm_->Field(offers, "POS_NAME"), "|№ производителя", 142);
  AddColumn(DWGrid, dm_->Field(offers, "DESC"), "|Описание", 126);
  AddColumn(DWGrid, dm_->Field(offers, "PRES"), "|Наличие", 50, true);
  TQXGridColumn* sale = AddColumn(DWGrid, dm_->Field(offers, "CKesPrice"), "Цена|продажи, грн", 76, true);
  // Maroon titles tell the user which columns can be sorted. DWGridTitleClick accepts just this
  // column and the delivery time, so the colours and that test must be changed together.
  sale->Title()->Font()->SetColor(clMaroon);
  sale->Title()->SetHint(A("Сортировка по цене продажи"));
  AddColumn(DWGrid, dm_->Field(offers, "CCliPrice"), "Входная|цена, грн", 55, true);
  TQXGridColumn* days = AddColumn(DWGrid, dm_->Field(offers, "CSupDaysStr"), "Срок|поставки", 54, true);
  days->Title()->Font()->SetColor(clMaroon);
  days->Title()->SetHint(A("Сортировка по сроку поставки"));
  AddColumn(DWGrid, dm_->Field(offers, "DATE"), "Наличие|от", 50);
  AddColumn(DWGrid, dm_->Field(offers, "RETURN"), "Срок|возврата", 54, true);
  DWGrid->OnUpdateObject =
      controls::TQXControlUpdateObjectEvent(this, &TFOrderDetail::DWGridUpdateObject);
  // Drawing takes two steps: DWGridUpdateObject prepares an object from the row's values, and
  // DWGridDrawColumnCell paints the cell with it.
  DWGrid->OnDrawColumnCell =
      controls::TQXGridDrawColumnCellEvent(this, &TFOrderDetail::DWGridDrawColumnCell);
  DWGrid->OnTitleClick = controls::TQXGridColumnEvent(this, &TFOrderDetail::DWGridTitleClick);
  DWGrid->OnDblClick = TNotifyEvent(this, &TFOrderDetail::DWGridDblClick);
  DWGrid->OnKeyDown = TKeyEvent(this, &TFOrderDetail::DWGridKeyDown);
}

// Finds a column by its field and not by a fixed position, which a changed layout could make
// wrong. The result of the search is used as an index without a test, so the method may be called
// only for fields that BuildComponents gave a column.
TQXGridColumn* TFOrderDetail::ColumnOfField(const char* fieldName) const {
  return DWGrid->Columns()->Items(FindDBGridColumn(DWGrid->Columns(), dm_->Field(dm_->CRDetailsTable, fieldName)));
}

// Names in both price titles the currency the prices are shown in. Hryvnia is the fallback:
// another name is taken only when a rate is in use, the settings table has a row and the stored
// rate is above zero. A rate that is null or 0 therefore leaves "грн" in the title.
void TFOrderDetail::SetPriceTitles() {
  std::string currency = A(kHryvnia);
  TQXComTable* settings = dm_->SettingsTable;
  if (SettingsRate() > 0 && settings->Active() && !settings->Empty()) {
    const TVariant value = dm_->Field(settings, "LRateValue")->AsVariant();
    if (!value.IsEmptyOrNull() && value.ToDouble() > 0) currency = dm_->Field(settings, "LRateName")->AsString();
  }
  const std::pair<const char*, const char*> titles[] = {{"CKesPrice", kSalePriceTitle}, {"CCliPrice", kInPriceTitle}};
  for (const auto& [field, title] : titles) {
    TQXGridColumn* column = ColumnOfField(field);
    // The present width is read before the caption changes and handed to the fitting, which so
    // knows the width the column had.
    const int width = column->Width();
    column->Title()->SetCaption(A(title) + " " + currency);
    column->SetWidth(FittedColumnWidth(column, width));
  }
}

void TFOrderDetail::PlaceNotes() {
  // Without a main window the user counts as restricted, and then neither the telephone numbers
  // nor the contacts link is shown.
  const bool restricted = !FMain() || FMain()->Restricted;
  NotesStartLabel->SetCaption(A(kNotesStart));
  RefundLabel->SetCaption(A(kRefund));
  std::string end = A(kNotesEnd);
  if (!restricted) {
    // The order desk's telephone numbers: a deployment setting, its
    // first line on this line and the rest on the next.
    const std::string& phone = deployment_.ContactPhone;
    const std::size_t split = phone.find("\r\n");
    // For the setting "A\r\nB" split is 1, so "A" goes on this line and the text from position 3,
    // "B", on the next one. Without a line break split is npos, and substr returns the whole
    // setting.
    end += A(kOrderDesk) + " " + phone.substr(0, split);
    if (split != std::string::npos) end += "\r\n  " + phone.substr(split + 2);
    ContactsLabel->SetCaption(A(kContacts));
  }
  NotesEndLabel->SetCaption(end);
  ContactsLabel->SetVisible(!restricted);
  // The visible labels are stacked without gaps, from 4 pixels below the upper edge: each top is
  // the bottom of the label before it. The texts must be set by now because the label heights
  // follow from them.
  int top = 4;
  TLabel* last = nullptr;
  for (TLabel* label : {NotesStartLabel, RefundLabel, NotesEndLabel, ContactsLabel}) {
    // A hidden contacts link takes no room, and last then points to the end note. The other three
    // labels are not hidden here, so last is set when the loop ends.
    if (!label->Visible()) continue;
    label->SetLeft(4);
    label->SetTop(top);
    top = label->Top() + label->Height();
    last = label;
  }
  // Notes wider than the area (a larger screen font) bring a horizontal
  // scroll bar, which must not hide the last line.
  int right = 0;
  for (TLabel* label : {NotesStartLabel, RefundLabel, NotesEndLabel, ContactsLabel})
    if (label->Visible()) right = std::max(right, label->Left() + label->Width());
  // The right side needs the same margin of 4 as the left. In a window 840 wide a label ending at
  // 837 needs 841, so the height of a scroll bar is added; one ending at 836 just fits.
  const int scrollBar = right + 4 > ClientWidth() ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  const int height = last->Top() + last->Height() + 8 + scrollBar;
  // The minimum is set first. The other way round, a height below the minimum still in force would
  // be raised to it.
  NotesScrollBox->Constraints()->SetMinHeight(height);
  NotesScrollBox->SetHeight(height);
}

// Asks the server for the offers of the current number and answers whether there is one to show.
// False has two meanings, which LoadSucceeded tells apart: the request did not go through, or it
// did and brought no offers. The search window reports "not in stock" only for the second.
bool TFOrderDetail::LoadOfferDetails() {
  TQXComTable* parts = dm_->CRPartsTable;
  TQXComTable* offers = dm_->CRDetailsTable;
  // Cleared before anything can return or raise, so an earlier success is not taken for this
  // call's.
  loadSucceeded_ = false;
  if (!parts->Active() || parts->Empty()) return false;
  // The number's ids go whole: part and maker ids are 64-bit in the request.
  const std::int64_t id = dm_->Field(parts, "ID")->AsVariant().ToInt64();
  const std::int64_t maker = dm_->Field(parts, "MAN_ID")->AsInteger();
  loadSucceeded_ = RequestInto(offers, "CRPartsDetail",
                               {TVariant::Int64(id), TVariant::Int64(maker),
                                TVariant(dm_->Field(parts, "POS_NAME")->AsString())},
                               FieldsOf(dm_, offers, kCRDetailsColumns));
  // After a failed request the table still holds the offers of whatever
  // number was asked for before: they are not this number's, so they are
  // not shown for it.
  if (!loadSucceeded_) return false;
  // The index is applied before moving to the first row, so the cursor lands on the first offer in
  // the order shown and not in the order received.
  ApplyOfferOrder();
  offers->First();
  return !offers->Empty();
}

// Callers need not know whether a range is set: on a closed table or one without a range this does
// nothing. The index is left alone.
void TFOrderDetail::CancelOfferRange() {
  TQXComTable* offers = dm_->CRDetailsTable;
  if (offers->Active() && offers->RangeActive()) offers->CancelRange();
}

// Chooses the index and, with analogs off, the range that make up the offers list. Three things
// decide: the sorted column, the main window's SortByPrice and the analogs check. It does nothing
// until a sort column is recorded or while the table is closed.
void TFOrderDetail::ApplyOfferOrder() {
  if (!sortColumn_) return;
  TQXComTable* offers = dm_->CRDetailsTable;
  if (!offers->Active()) return;
  const bool byDays = sortColumn_->Field() == dm_->Field(offers, "CSupDaysStr");
  const bool sortPrice = FMain() && FMain()->SortByPrice;
  // Sorting by delivery time takes PRT_PD. A sort by sale price takes PRT_SP when the main window
  // asks for it and PRT_INPRC otherwise. With analogs off the same name gets a prefix: delivery
  // time then uses ANG_PRT_PD.
  const std::string tag = byDays ? "PRT_PD" : sortPrice ? "PRT_SP" : "PRT_INPRC";
  if (AnalogsAction->Checked()) {
    // With analogs shown no range may remain from an earlier call, or part of the offers would
    // stay hidden.
    CancelOfferRange();
    offers->SetIndexName(tag);
    return;
  }
  // The prefixed indexes are used here because the range below works on ANALOG, which has to be
  // the first part of the key.
  offers->SetIndexName("ANG_" + tag);
  // The range names the first key element only (ANALOG); the later ones
  // are left open.
  const bool strict = offers->StrictSeek();
  // Strict seeking is a setting of the shared table, so the old value is put back both after
  // success and when setting the range raises.
  offers->SetStrictSeek(false);
  try {
    TQXCustomField* analog = dm_->Field(offers, "ANALOG");
    // Between EditRangeStart and ApplyRange an assignment to the field sets a bound of the range
    // and does not change the current offer. The bounds are 0 and 1, so only rows whose ANALOG
    // lies between them remain.
    offers->EditRangeStart();
    analog->SetAsInteger(0);
    offers->EditRangeEnd();
    analog->SetAsInteger(1);
    offers->ApplyRange();
  } catch (...) {
    offers->SetStrictSeek(strict);
    throw;
  }
  offers->SetStrictSeek(strict);
}

// Moves the sorting to the clicked column if it is one of the two that can be sorted. A click
// elsewhere keeps the old column, but the order is still applied again, because the range has been
// cancelled by then. The title colour is taken away before sortColumn_ changes and given back
// after, so one title is marked at a time.
void TFOrderDetail::DWGridTitleClick(TObject*, TQXGridColumn* column) {
  if (sortColumn_) sortColumn_->Title()->SetColor(clBtnFace);
  CancelOfferRange();
  if (column && column->Field()) {
    TQXComTable* offers = dm_->CRDetailsTable;
    if (column->Field() == dm_->Field(offers, "CKesPrice") || column->Field() == dm_->Field(offers, "CSupDaysStr"))
      sortColumn_ = column;
  }
  ApplyOfferOrder();
  if (sortColumn_) sortColumn_->Title()->SetColor(clWindow);
}

void TFOrderDetail::AnalogsActionExecute(TObject*) { ApplyOfferOrder(); }

// Prepares the drawing object for a cell. Row values are read only in the mode that updates the
// value; in other modes empty ones are passed on. The presence text and the Q_CAT number of an
// ordinary offer go to UpdateDWGridObject, which the cell's drawing then relies on.
void TFOrderDetail::DWGridUpdateObject(TObject*, TObject*& object, controls::TQXControlUpdateObjectMode mode) {
  TQXComTable* offers = dm_->CRDetailsTable;
  if (!offers->Active()) return;
  const TVariant partner =
      mode == controls::qumUpdateValue ? dm_->Field(offers, "PARTNER")->AsVariant() : TVariant();
  // A null PARTNER counts as no partner, so such an offer gets the ordinary drawing.
  if (!partner.IsEmptyOrNull() && partner.ToBoolean()) {
    // A partner's offer is drawn plainly.
    UpdateDWGridObject(object, mode, "", false, 0);
    return;
  }
  const std::string presence = mode == controls::qumUpdateValue ? dm_->Field(offers, "PRES")->AsString() : "";
  const std::int32_t kind =
      mode == controls::qumUpdateValue ? static_cast<std::int32_t>(dm_->Field(offers, "Q_CAT")->AsInteger()) : 0;
  UpdateDWGridObject(object, mode, presence, true, kind);
}

void TFOrderDetail::DWGridDrawColumnCell(TObject*, const TRect& rect, int dataIndex, TQXGridColumn*,
                                         TGridDrawState state, TObject* gridObject) {
  DrawDWGridCell(DWGrid, rect, gridObject, state, dataIndex);
}

// Copies the current offer into chosen_ and closes the window. The values are copied rather than
// read later, since the table may be reloaded once the window is gone.
void TFOrderDetail::ChoiceActionExecute(TObject*) {
  TQXComTable* offers = dm_->CRDetailsTable;
  if (!offers->Active() || offers->Empty()) return;
  auto f = [&](const char* name) { return dm_->Field(offers, name); };
  TChosenOffer c;
  c.KesID = static_cast<std::int32_t>(f("KES_ID")->AsInteger());
  // The whole 64-bit id: its low half alone could name another offer.
  c.OfferID = f("ID")->AsVariant().ToInt64();
  // A supplier's offer is reserved by its id, which must fit the request:
  // one that does not is refused now, while another offer can be chosen,
  // and not at the reserve, when the choice is over.
  if (c.KesID <= 0 && !OfferIdFitsReserve(c.OfferID)) {
    ShowMessageBox(A(kOfferIdTooWideHead) + std::to_string(c.OfferID) + A(kOfferIdTooWideTail), ChoiceAction->Caption(),
                   MB_OK | MB_ICONWARNING);
    return;
  }
  c.ManID = static_cast<std::int16_t>(f("MAN_ID")->AsInteger());
  c.ManName = f("MAN_NAME")->AsString();
  c.PosName = f("POS_NAME")->AsString();
  // The basket keeps hryvnia: the prices go in hryvnia whatever currency
  // the window shows them in.
  const TOfferPrices prices = OfferPricesInHryvnia(f("PRICE_EUR"), f("SUB_PRC"));
  c.CliPrice = prices.Purchase;
  c.KesPrice = prices.Sale;
  // A missing addition counts as 0, so the rest of the order can calculate with it.
  const TVariant add = f("ADD_PRC")->AsVariant();
  c.AddPrc = add.IsEmptyOrNull() ? 0 : add.ToDouble();
  c.KesManID = static_cast<std::int16_t>(f("KES_MAN_ID")->AsInteger());
  // An empty return period becomes -1 and so stays distinct from 0, which the notes explain as
  // "cannot be returned".
  c.Return = f("RETURN")->AsString().empty() ? std::int16_t{-1} : static_cast<std::int16_t>(f("RETURN")->AsInteger());
  // Assigned only when all fields have been read: after a refusal or an error chosen_ is still
  // what it was, and its id of 0 tells the search window that nothing was chosen.
  chosen_ = c;
  SetModalResult(mrOk);
}

void TFOrderDetail::DWGridDblClick(TObject*) { ChoiceAction->Execute(); }

void TFOrderDetail::DWGridKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && shift == 0) {
    key = 0;
    ChoiceAction->Execute();
  }
}

void TFOrderDetail::FormKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  if (IsEscape(key, shift)) {
    key = 0;
    Close();
  }
}

// Shows the discount window for the current offer. It needs a KES_ID above zero, a SIGN of 3 and a
// callback; for other offers Ctrl+O does nothing and gives no message.
void TFOrderDetail::SignActionExecute(TObject*) {
  TQXComTable* offers = dm_->CRDetailsTable;
  if (!offers->Active() || offers->Empty()) return;
  const std::int64_t kesId = dm_->Field(offers, "KES_ID")->AsInteger();
  if (kesId <= 0 || dm_->Field(offers, "SIGN")->AsInteger() != 3 || !ShowDiscount) return;
  // The caption joins number and maker, as in "12345 - Maker".
  ShowDiscount(this, static_cast<std::int32_t>(kesId),
               dm_->Field(offers, "POS_NAME")->AsString() + " - " + dm_->Field(offers, "MAN_NAME")->AsString());
}

// The currency table is shared, so its index is set again whenever the box is entered, in case
// something else has changed the order meanwhile.
void TFOrderDetail::RateDWLookupComboBoxActivate(TObject*) { dm_->RateTable->SetIndexName("INDEX"); }

// Both steps are needed: refreshing alone would leave the old currency name above the new prices.
void TFOrderDetail::RateDWLookupComboBoxChange(TObject*) {
  // The prices are worked out again in the currency just chosen.
  dm_->CRDetailsTable->Refresh();
  SetPriceTitles();
}

// The deployment's site comes first, and the stored setting is asked only when that is empty. If
// both are empty, the click does nothing. The scheme is put in front here, so the settings hold
// the host without it.
void TFOrderDetail::ContactsLabelClick(TObject*) {
  std::string site = deployment_.Site;
  if (site.empty())
    if (const TParamsList* params = Params()) site = params->ReadValue("Settings", "Site").ToString();
  if (site.empty()) return;
  OpenWithShell("http://" + site, A(texts::kNoBrowser));
}

// ===========================================================================
// TFOrderState

TFOrderState::TFOrderState(TComponent* owner, TFDM* dm) : TForm(owner), dm_(dm) {
  SetName("FOrderState");
  BuildComponents();
  // Restoring comes after BuildComponents has widened the window to its columns, so a size the
  // user left is applied last. No rows are loaded here; ShowOrdersState does that.
  RestoreWindow(this, {DWGrid});
}

TFOrderState::~TFOrderState() = default;

// Unlike the offers window this one puts no index or range on its table, so only the placement and
// the layout are stored.
void TFOrderState::BeforeDestruction() {
  StoreWindow(this, {DWGrid});
  TForm::BeforeDestruction();
}

void TFOrderState::BuildComponents() {
  ClientFont(this);
  SetCaption(A(kStateCaption));
  SetPosition(poOwnerFormCenter);
  SetClientSize(940, 420);
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TFOrderState::FormKeyDown);
  TQXComTable* state = dm_->OrdersStateTable;

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  // The action has no caption or hint because no button shows it. It is run by the navigator's
  // refresh button and by ShowOrdersState.
  GetDataAction = NewAction(this, ActionList, "GetDataAction", nullptr, nullptr);
  GetDataAction->OnExecute = TNotifyEvent(this, &TFOrderState::GetDataActionExecute);

  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetHeight(29);
  ToolBar->SetFlat(true);
  DWNavigator = new controls::TQXDWNavigator(this);
  DWNavigator->SetName("DWNavigator");
  DWNavigator->SetParent(ToolBar);
  // Only moving to the ends and refreshing are offered, for this list is there to be read and not
  // edited.
  DWNavigator->SetVisibleButtons(controls::NavigateSet({controls::qntFirst, controls::qntLast, controls::qntRefresh}));
  DWNavigator->SetFlat(true);
  DWNavigator->SetBounds(0, 0, 75, 25);
  DWNavigator->SetShowHint(true);
  DWNavigator->SetDataSource(state);
  // The navigator asks this procedure before it carries out a button, which lets the window put
  // its own action in place of the refresh.
  DWNavigator->CanActionProc = controls::TQXNavigatorCanActionProc(this, &TFOrderState::DWNavigatorCanActionProc);

  DWGrid = NewGrid(this, this, state);
  auto f = [&](const char* name) { return dm_->Field(state, name); };
  AddColumn(DWGrid, f("K_DATE"), "Дата|заказа", 41);
  AddColumn(DWGrid, f("MAN_NAME"), "|Производитель", 86);
  AddColumn(DWGrid, f("POS_NO"), "№|производителя", 85);
  AddColumn(DWGrid, f("COMMENT"), "|Описание", 178);
  AddColumn(DWGrid, f("CKesPrice"), "Цена|продажи, грн", 76, true);
  AddColumn(DWGrid, f("IN_PRICE_GRN"), "Входная|цена, грн", 55, true);
  AddColumn(DWGrid, f("O_NUMB"), "Кол-во|заказано", 53, true);
  AddColumn(DWGrid, f("I_NUMB"), "Кол-во|пришло", 45, true);
  AddColumn(DWGrid, f("OUT_DATE"), "|Ожидается", 65);
  // The title's first letter is the Latin C, as the users know it.
  AddColumn(DWGrid, f("STATUS"), "|Cостояние", 61);
  AddColumn(DWGrid, f("EXE_DATE"), "Дата|выполнения", 69);
  AddColumn(DWGrid, f("BK_DAYS"), "Дней|возврата", 54, true);
  // The columns widened to their titles and dates: the window widens with
  // them, so that the last one is not left under the scroll bar.
  SetClientWidth(std::max(ClientWidth(), GridWidthForColumns(DWGrid)));
}

void TFOrderState::FormKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
  if (IsEscape(key, shift)) {
    key = 0;
    Close();
  }
}

void TFOrderState::DWNavigatorCanActionProc(TObject*, controls::TQXNavigateType type, bool& canAction) {
  // Refreshing a memory table would only show the same rows: the button
  // asks the server again instead.
  if (type != controls::qntRefresh) return;
  // Refusing the navigator's own action keeps it from refreshing the table in addition to the
  // request.
  canAction = false;
  GetDataAction->Execute();
}

void TFOrderState::GetDataActionExecute(TObject*) {
  // The request has no parameters. Its result is not needed: on failure the rows from before
  // simply stay in the list.
  RequestInto(dm_->OrdersStateTable, "GetOrdersState", {}, FieldsOf(dm_, dm_->OrdersStateTable, kOrdersStateColumns));
}

void ShowOrdersState(TComponent* owner, TFDM* dm) {
  // The smart pointer frees the window also when the request raises; the error then goes on to the
  // caller and no window appears.
  std::unique_ptr<TFOrderState> window(Construct<TFOrderState>(owner, dm));
  // The first request is sent before the window is shown, so it opens with its rows. If the
  // request merely answers failure, the window still opens, with the rows the table already had.
  window->GetDataAction->Execute();
  window->ShowModal();
}

}  // namespace qx::client
