/*
 * Shows one parts position in modal windows: an information card, and lists of its quantity
 * discounts, its stock by store and its expected deliveries. Each Show function takes a position
 * id, sends a request through the main window's executor and shows what was copied from the
 * answer's sheet "Comp" into a table of the data module. The card keeps its position in
 * TempPosTable, and its buttons read that row back to decide whether to open a list and for which
 * id. The three lists share one base form that loads, refreshes and stores its layout; the derived
 * forms only supply the request, table, fields and columns.
 */
#include "client/position_windows.h"

#include <memory>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/form_parts.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/prices.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"
#include "platform/number_text.h"
#include "client/ansi_literal.h"

namespace qx::client {

using namespace platform;
using components::TQXComTable;
using components::TQXCustomField;
using controls::TQXDWText;
using controls::TQXGridColumn;

namespace {

// The position ID as the requests send it.
TQXValues IdValues(std::int32_t id) { return {TVariant::Integer(id)}; }

// The answer's sheet "Comp" of the last request; nullptr when it has none.
TQXMemorySheet* AnswerComp() {
  TFMain* main = FMain();
  return main && main->AnswerBook ? main->AnswerBook->FindSheetByName("Comp") : nullptr;
}

// A boolean of section Settings; false when missing or no boolean.
bool SettingFlag(const TParamsList& params, const char* name) {
  const TVariant value = params.ReadValue("Settings", name);
  bool flag = false;
  try {
    // The empty test comes first so that a missing setting never reaches the conversion. When
    // ToBoolean throws, the assignment has not happened and flag is still false.
    flag = !value.IsEmptyOrNull() && value.ToBoolean();
  } catch (const std::exception&) {
  }
  return flag;
}

// Escape closes the window (the form previews its keys).
void CloseOnEscape(TCustomForm* form, std::uint16_t& key) {
  if (key != VK_ESCAPE) return;
  // A zeroed key counts as handled, so Escape goes no further to the focused control.
  key = 0;
  form->Close();
}

}  // namespace

std::string InvalidPriceMessage(const std::string& contactPhone) {
  // The breaks are bare "\r"; a caller that puts the text into a memo has to widen them to "\r\n",
  // as TFPosInfo::Fill does.
  return A(texts::kInvalidPrice) + "\r\r" + A(texts::kInvalidPriceCall) + "\r" + contactPhone;
}

// The position's text comes first and the maker's second, the reverse of the parameter order. Each
// header appears only with its text, and the blank line between them only when both are there; two
// empty texts give an empty result.
std::string PositionMemoText(const std::string& makerText, const std::string& positionText) {
  std::string text;
  if (!positionText.empty()) text = A(texts::kPositionTextHeader) + positionText;
  if (!makerText.empty()) {
    const std::string maker = A(texts::kMakerTextHeader) + makerText;
    text = text.empty() ? maker : text + "\r\n\r\n" + maker;
  }
  return text;
}

// ---------------------------------------------------------------------------
// The information card

namespace {

// The columns of row 0 of "GetPosInfo"'s answer, in order; nullptr for the
// two texts that go to the memo (columns 11 and 12).
constexpr const char* kPosInfoFields[] = {"GRP_ID", "GRP_NAME", "ID",     "INDEKS",  "MAN_ID",  "MAN_NAME", "MOD_ID",
                                          "MOD_NAME", "NAZWA",  "Q_CAT",  "REF_ID",  nullptr,   nullptr,    "AMOUNT",
                                          "AMT",    "EXP_DATE", "PRICE_EUR", "SIGN", "SUB_PRC", "INV_PRICE"};
// Counted from 0, these are the two nullptr places in kPosInfoFields: "REF_ID" is column 10 and
// "AMOUNT" column 13. A column inserted before them moves these numbers too.
constexpr int kMakerTextColumn = 11, kPositionTextColumn = 12;

// One line of the card: its caption and the TempPosTable field shown beside it.
struct TCardLine {
  const char* Label;
  const char* Field;
};
// The order here is the order on the screen. The constructor compares the field names to attach
// the EUR panel and the three buttons, so a renamed field must be changed there as well. Names
// that are not in kPosInfoFields, such as "CSignStr" or "CAmount", are not written by Fill.
constexpr TCardLine kCardLines[] = {
    {"Производитель", "MAN_NAME"},     {"№ производителя", "INDEKS"},  {"Группа", "GRP_NAME"},
    {"Модель", "MOD_NAME"},            {"Отметка", "CSignStr"},         {"Описание", "NAZWA"},
    {"Входная цена, EUR", "CCliPriceEUR"}, {"Входная цена, грн.", "CCliPrice"}, {"Цена продажи, грн.", "CKesPrice"},
    {"Наличие", "CAmount"},            {"Филиалы", "CAmt"},             {"Ожидается", "EXP_DATE"},
};
// The columns fit side by side: a label runs from 8 to 132, a text from 136 to 372, and an 18 wide
// button from 376 to 394, inside the client width of 404.
constexpr int kLineHeight = 18, kLabelLeft = 8, kTextLeft = 136, kTextWidth = 236, kButtonLeft = 376;

}  // namespace

// Builds the card line by line from kCardLines. Without a data module the texts are still created
// but bound to no field, so the other methods can rely on the controls and need only check dm_.
TFPosInfo::TFPosInfo(TComponent* owner) : TForm(owner), dm_(FMain() ? FMain()->DataModule() : nullptr) {
  SetName("FPosInfo");
  SetCaption(A(texts::kPosInfoCaption));
  SetFormBorderStyle(bsSizeToolWin);
  SetPosition(poOwnerFormCenter);
  SetKeyPreview(true);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  Constraints()->SetMinWidth(320);
  Constraints()->SetMinHeight(250);
  SetClientSize(404, 340);
  OnKeyDown = TKeyEvent(this, &TFPosInfo::FormKeyDown);
  // FormCreate uses the EUR panel, the branch button and the labels created further down, so it
  // must not run before this constructor is through.
  OnCreate = TNotifyEvent(this, &TFPosInfo::FormCreate);

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  DiscAmountAction = NewAction(this, ActionList, "DiscAmountAction", "?", texts::kDiscAmountHint, 0,
                               TNotifyEvent(this, &TFPosInfo::DiscAmountActionExecute));
  PresenceAction = NewAction(this, ActionList, "PresenceAction", "?", texts::kPresenceHint, 0,
                               TNotifyEvent(this, &TFPosInfo::PresenceActionExecute));
  ExpectAction = NewAction(this, ActionList, "ExpectAction", "?", texts::kExpectHint, 0,
                               TNotifyEvent(this, &TFPosInfo::ExpectActionExecute));

  TopPanel = new TPanel(this);
  TopPanel->SetName("TopPanel");
  TopPanel->SetParent(this);
  TopPanel->SetCaption("");
  TopPanel->SetBevelOuter(bvNone);
  TopPanel->SetAlign(alTop);
  // With 12 lines this is 8 + 18 * 12 + 4 = 228, which leaves 112 of the initial height of 340 to
  // the memo. An added line takes its 18 from the memo.
  TopPanel->SetHeight(8 + kLineHeight * static_cast<int>(std::size(kCardLines)) + 4);

  TQXComTable* table = dm_ ? dm_->TempPosTable : nullptr;
  int top = 8;
  for (const TCardLine& line : kCardLines) {
    const std::string field = line.Field;
    TWinControl* parent = TopPanel;
    if (field == "CCliPriceEUR") {
      // The EUR price sits on a panel of its own that hides with its label.
      CCliPriceEURPanel = new TPanel(this);
      CCliPriceEURPanel->SetName("CCliPriceEURPanel");
      CCliPriceEURPanel->SetParent(TopPanel);
      CCliPriceEURPanel->SetCaption("");
      CCliPriceEURPanel->SetBevelOuter(bvNone);
      CCliPriceEURPanel->SetBounds(kTextLeft, top, kTextWidth, kLineHeight - 2);
      parent = CCliPriceEURPanel;
    }
    auto* label = new TLabel(this);
    label->SetName(field == "CCliPriceEUR" ? "CCliPriceEURLabel"
                   : field == "CAmount"    ? "CAmountLabel"
                   : field == "CAmt"       ? "CAmtLabel"
                                           : field + "Label");
    label->SetParent(TopPanel);
    label->SetCaption(A(line.Label));
    label->SetBounds(kLabelLeft, top + 1, kTextLeft - kLabelLeft - 4, kLineHeight - 4);
    auto* text = new TQXDWText(this);
    text->SetName(field == "CAmount" ? "CAmountDWText" : field == "CAmt" ? "CAmtDWText" : field + "DWText");
    text->SetParent(parent);
    // Inside the EUR panel the coordinates are relative to the panel, which already stands at
    // kTextLeft and top, so 0 and 1 put the text level with the other lines.
    if (parent == TopPanel)
      text->SetBounds(kTextLeft, top + 1, kTextWidth, kLineHeight - 4);
    else
      text->SetBounds(0, 1, kTextWidth, kLineHeight - 4);
    text->SetShowAccelChar(false);
    text->Font()->SetStyle(fsBold);
    if (table) text->SetField(dm_->Field(table, field));
    if (field == "NAZWA") {
      label->SetHint(A("Описание позиции"));
      label->SetShowHint(true);
    }
    if (field == "CCliPriceEUR") CCliPriceEURLabel = label;
    if (field == "CAmount") {
      CAmountLabel = label;
      CAmountDWText = text;
    }
    if (field == "CAmt") {
      CAmtLabel = label;
      CAmtDWText = text;
    }
    // Captures top by reference and so places the button on the line being built; it has to be
    // called before top moves on.
    auto button = [&](const char* name, TAction* action) {
      auto* b = new TSpeedButton(this);
      b->SetName(name);
      b->SetParent(TopPanel);
      b->SetFlat(true);
      b->SetAction(action);
      b->SetShowHint(true);
      b->Font()->SetColor(clMaroon);
      b->Font()->SetStyle(fsBold | fsUnderline);
      b->SetBounds(kButtonLeft, top - 1, 18, kLineHeight - 1);
      return b;
    };
    if (field == "CSignStr") SignSpeedButton = button("SignSpeedButton", DiscAmountAction);
    if (field == "CAmt") AmtSpeedButton = button("AmtSpeedButton", PresenceAction);
    if (field == "EXP_DATE") ExpDateSpeedButton = button("ExpDateSpeedButton", ExpectAction);
    // Fill restyles everything in DataTexts, so a text left out of it would keep its bold font and
    // default colour.
    Labels.push_back(label);
    DataTexts.push_back(text);
    top += kLineHeight;
  }

  Memo = new TMemo(this);
  Memo->SetName("Memo");
  Memo->SetParent(this);
  Memo->SetAlign(alClient);
  Memo->SetReadOnly(true);
  Memo->SetScrollBars(ssBoth);
}

void TFPosInfo::FormCreate(TObject*) {
  TParamsList* params = Params();
  // Without a parameter list the EUR line stays hidden. The lines have fixed positions, so hiding
  // it leaves its place blank and does not move the lines below.
  const bool euro = params && SettingFlag(*params, "CliPriceEUR");
  CCliPriceEURLabel->SetVisible(euro);
  CCliPriceEURPanel->SetVisible(euro);
  const bool branches = FMain() && !FMain()->Restricted;
  AmtSpeedButton->SetEnabled(branches);
  // The action follows the button: a restricted user cannot open the
  // stock by store through a shortcut either.
  PresenceAction->SetEnabled(branches);
  // For a restricted user the figures disappear altogether, while their labels stay in place,
  // greyed.
  for (TQXDWText* text : {CAmountDWText, CAmtDWText}) text->SetVisible(branches);
  for (TLabel* label : {CAmountLabel, CAmtLabel}) label->SetEnabled(branches);
}

void TFPosInfo::FormKeyDown(TObject*, std::uint16_t& key, TShiftState) { CloseOnEscape(this, key); }

// Reads the shared TempPosTable, so the answer is whatever position was last filled in there; 0
// without a data module, which the Show functions turn away.
std::int32_t TFPosInfo::PositionID() const {
  return dm_ ? static_cast<std::int32_t>(dm_->Field(dm_->TempPosTable, "ID")->AsInteger()) : 0;
}

// Copies row 0 of the sheet into the first row of TempPosTable, then sets the memo and the look of
// the texts from it. It only switches warning colours on and bold off in the texts, never back, so
// each card is filled once; ShowPositionInfo makes a new one per call.
void TFPosInfo::Fill(const TQXMemorySheet& comp) {
  if (!dm_) return;
  TQXComTable* table = dm_->TempPosTable;
  auto cellText = [&](int column) {
    const TQXMemoryCell* cell = comp.Entry(0, column);
    return cell ? cell->GetAsString() : std::string();
  };
  // The first row is reused when there is one, and a row is appended only to an empty table, so
  // repeated cards do not pile up rows.
  table->First();
  if (table->Empty()) table->Append(false);
  else table->Edit(false);
  try {
    for (int c = 0; c < static_cast<int>(std::size(kPosInfoFields)); ++c) {
      if (!kPosInfoFields[c]) continue;
      // A missing or empty cell, an empty text among them, is the field's
      // empty value whatever the field's type.
      const TQXMemoryCell* cell = comp.Entry(0, c);
      TQXCustomField* field = dm_->Field(table, kPosInfoFields[c]);
      const TVariant value = cell && cell->HasValue() ? cell->GetAsVariant() : TVariant();
      if (value.IsEmptyOrNull() || (value.IsText() && value.ToString().empty()))
        field->Empty();
      else
        field->SetAsVariant(value);
    }
    table->Post();
  } catch (...) {
    // Drops the half-written row before the error goes on; the memo and the fonts have not been
    // touched yet.
    table->Cancel();
    throw;
  }

  Memo->SetText(PositionMemoText(cellText(kMakerTextColumn), cellText(kPositionTextColumn)));

  // Stock counts as missing when the displayed text of CAmount is empty, not when a number is 0.
  // All the texts then lose bold, while their colour depends on Q_CAT alone.
  const bool noStock = dm_->Field(table, "CAmount")->AsString().empty();
  const TColor colour = KindColor(static_cast<std::int32_t>(dm_->Field(table, "Q_CAT")->AsInteger()));
  for (TQXDWText* text : DataTexts) {
    if (noStock) text->Font()->SetStyle(static_cast<std::uint8_t>(text->Font()->Style() & ~fsBold));
    text->Font()->SetColor(colour);
  }

  // Comes after the memo was filled because the warning replaces the position's and the maker's
  // texts. An empty INV_PRICE counts as a valid price and is tested before the conversion.
  if (TQXCustomField* stale = dm_->Field(table, "INV_PRICE"); !stale->IsEmpty() && stale->AsVariant().ToBoolean()) {
    std::string message;
    for (char c : InvalidPriceMessage(FMain() ? FMain()->Deployment().ContactPhone : std::string())) {
      message += c;
      // The memo needs "\r\n": "a\r\rb" becomes "a\r\n\r\nb", two line breaks.
      if (c == '\r') message += '\n';
    }
    Memo->SetText(message);
    Memo->SetColor(clYellow);
    Memo->Font()->SetColor(clRed);
    Memo->Font()->SetStyle(fsBold);
  }
}

void TFPosInfo::DiscAmountActionExecute(TObject*) {
  // Any other sign has no quantity discounts to list, so the click does nothing.
  if (!dm_ || dm_->Field(dm_->TempPosTable, "SIGN")->AsInteger() != kQuantityDiscount) return;
  ShowDiscAmount(PositionID(), dm_->FormatTempPosName(), this);
}

void TFPosInfo::PresenceActionExecute(TObject*) {
  if (!dm_) return;
  // Both figures as the signed small numbers they are stored as.
  const auto stock = static_cast<std::int8_t>(dm_->Field(dm_->TempPosTable, "AMOUNT")->AsInteger());
  const auto branches = static_cast<std::int8_t>(dm_->Field(dm_->TempPosTable, "AMT")->AsInteger());
  // The sum is taken as int and cannot wrap: 100 and 100 give 200 and open the list, while 1 and
  // -1 give 0 and no request is sent.
  if (stock + branches <= 0) return;
  ShowPresence(PositionID(), dm_->FormatTempPosName(), this);
}

// Unlike the stock list, this one has no test of its own beforehand: the server is asked even when
// EXP_DATE is empty.
void TFPosInfo::ExpectActionExecute(TObject*) {
  if (!dm_) return;
  ShowExpected(PositionID(), dm_->FormatTempPosName(), this);
}

// The request runs before the window is made, so a bad id, a failed request or an answer without
// "Comp" ends here with no card shown and TempPosTable unchanged.
void ShowPositionInfo(std::int32_t id, TComponent* owner) {
  TFMain* main = FMain();
  if (id <= 0 || !main || !main->DataModule()) return;
  if (!main->ExecuteRequest(kPosInfoRequest, IdValues(id))) return;
  TQXMemorySheet* comp = AnswerComp();
  if (!comp) return;
  std::unique_ptr<TFPosInfo> card(Construct<TFPosInfo>(owner));
  // The sheet belongs to the main window's answer book, and the card's buttons send requests of
  // their own, so everything is copied out before the card opens.
  card->Fill(*comp);
  card->ShowModal();
}

// ---------------------------------------------------------------------------
// The list windows

TPositionListForm::TPositionListForm(TComponent* owner, const char* name, const char* request,
                                     TQXComTable* TFDM::*table, const std::vector<const char*>& fields)
    : TForm(owner), dm_(FMain() ? FMain()->DataModule() : nullptr), request_(request) {
  SetName(name);
  SetKeyPreview(true);
  SetPosition(poOwnerFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  OnKeyDown = TKeyEvent(this, &TPositionListForm::FormKeyDown);
  OnCreate = TNotifyEvent(this, &TPositionListForm::FormCreate);
  OnDestroy = TNotifyEvent(this, &TPositionListForm::FormDestroy);
  // The derived form names its table as a member of TFDM, and it is looked up here because the
  // fields, the navigator and the grid below all bind to it. Without a data module it stays null
  // and no fields are collected.
  table_ = dm_ ? dm_->*table : nullptr;
  if (table_)
    for (const char* f : fields) fields_.push_back(dm_->Field(table_, f));

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  GetDataAction = new TAction(this);
  GetDataAction->SetName("GetDataAction");
  GetDataAction->SetActionList(ActionList);
  GetDataAction->OnExecute = TNotifyEvent(this, &TPositionListForm::GetDataActionExecute);

  ToolBar = new TPanel(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetCaption("");
  ToolBar->SetBevelOuter(bvNone);
  ToolBar->SetAlign(alTop);
  ToolBar->SetHeight(26);
  DWNavigator = new controls::TQXDWNavigator(this);
  DWNavigator->SetName("DWNavigator");
  DWNavigator->SetParent(ToolBar);
  DWNavigator->SetFlat(true);
  DWNavigator->SetVisibleButtons(controls::kDefaultVisibleButtons);
  DWNavigator->SetBounds(2, 2, 69, 22);
  DWNavigator->SetDataSource(table_);
  DWNavigator->CanActionProc =
      controls::TQXNavigatorCanActionProc(this, &TPositionListForm::DWNavigatorCanActionProc);

  DWGrid = new controls::TQXDWGrid(this);
  DWGrid->SetName("DWGrid");
  DWGrid->SetParent(this);
  DWGrid->SetAlign(alClient);
  DWGrid->SetReadOnly(true);
  DWGrid->SetDataSource(table_);
}

// A null field, or a form without a table, gives an unbound column; the caller can then supply its
// text through OnNeedData on the returned column.
TQXGridColumn* TPositionListForm::AddColumn(const char* field, const char* title, int width, bool right) {
  TQXGridColumn* column = AddGridColumn(DWGrid, field && table_ ? dm_->Field(table_, field) : nullptr, title, width);
  if (right) column->SetAlignment(platform::taRightJustify);
  return column;
}

void TPositionListForm::FormCreate(TObject*) {
  if (TParamsList* params = Params()) {
    params->LoadFormSettings(this, kPlaceAll, false);
    // The columns are added by the derived constructor, which runs after the base one, so the
    // stored layout can be applied only here.
    params->LoadFormLayout(this, {DWGrid});
    const TVariant colour = params->ReadValue("Settings", "SelColor");
    if (colour.IsNumeric()) DWGrid->SetSelectedColor(static_cast<TColor>(colour.ToInt64()));
  }
}

void TPositionListForm::FormDestroy(TObject*) {
  if (TParamsList* params = Params()) {
    params->SaveFormLayout(this, {DWGrid});
    params->StoreFormPlacement(this, kPlaceAll);
  }
}

void TPositionListForm::FormKeyDown(TObject*, std::uint16_t& key, TShiftState) { CloseOnEscape(this, key); }

// Needs ID set beforehand; with ID 0 or less, or without a table, it does nothing. It serves both
// the first load and the navigator's refresh.
void TPositionListForm::GetDataActionExecute(TObject*) {
  TFMain* main = FMain();
  if (ID <= 0 || !main || !table_) return;
  if (!main->ExecuteRequest(request_, IdValues(ID))) return;
  // An answer without the sheet leaves the rows as they were.
  table_->ReadDump(AnswerComp(), fields_, true, 0);
}

void TPositionListForm::DWNavigatorCanActionProc(TObject*, controls::TQXNavigateType button, bool& canAction) {
  if (button != controls::qntRefresh) return;
  // Refusing the button keeps the navigator from its own refresh; the action asks the server for
  // the rows again instead. Other buttons keep the canAction they came with.
  canAction = false;
  GetDataAction->Execute();
}

TFDiscAmount::TFDiscAmount(TComponent* owner)
    : TPositionListForm(owner, "FDiscAmount", kDiscAmountRequest, &TFDM::DiscAmountTable,
                        {"AMOUNT", "DISCOUNT", "CLI_PRICE_EUR"}) {
  // No position yet: GetDataActionExecute ignores ids of 0 or less until ShowPositionList sets the
  // real one.
  ID = -1;
  SetCaption(A(texts::kDiscAmountCaption));
  SetClientSize(190, 200);
  AddColumn("AMOUNT", "|Кол-во", 42, true);
  // This column has no field; its text is worked out from CLI_PRICE_EUR, which therefore has to
  // stay in the list of loaded fields although no column shows it directly.
  TQXGridColumn* price = AddColumn(nullptr, "Входная|цена, грн.", 59, true);
  price->SetOnNeedData(controls::TQXGridColumnNeedDataEvent(this, &TFDiscAmount::DWGridColumns1NeedData));
}

// Converts the EUR price of the table's current record to local currency and formats it with the
// locale's number of currency decimals.
void TFDiscAmount::DWGridColumns1NeedData(TObject*, TQXGridColumn*, std::string& value, TObject*) {
  if (!dm_) return;
  const TCurrencyValue price = OwnPriceInLocalCurrency(dm_->Field(Table(), "CLI_PRICE_EUR"), nullptr);
  value = CurrToStrCurrency(price, FormatSettings().CurrencyDecimals);
}

// Sets no caption, since ShowPositionList supplies one. AMOUNT is what gets loaded, but the grid
// shows the table's CAmount.
TFPres::TFPres(TComponent* owner)
    : TPositionListForm(owner, "FPres", kPresenceRequest, &TFDM::SPresTable, {"AMOUNT", "CITY_NAME", "STORE_NAME"}) {
  SetClientSize(400, 200);
  AddColumn("CITY_NAME", "|Город", 150, false);
  AddColumn("STORE_NAME", "Магазин/|филиал", 150, false);
  AddColumn("CAmount", "Нали-|чие", 36, false);
}

// The caption set here lasts only until ShowPositionList replaces it with the position's name and
// suffix.
TFExpect::TFExpect(TComponent* owner)
    : TPositionListForm(owner, "FExpect", kExpectRequest, &TFDM::ExpectTable, {"MAN_NAME", "INDEKS", "AMOUNT", "DATE"}) {
  SetCaption(A(texts::kExpectCaption));
  SetClientSize(380, 200);
  AddColumn("MAN_NAME", "Производитель", 122, false);
  AddColumn("INDEKS", "№ производителя", 102, false);
  AddColumn("CAmount", "Кол-во", 42, true);
  AddColumn("DATE", "Дата", 45, false);
}

namespace {

// Creates the list window, sets its position and caption, loads it and
// shows it (when show allows), freeing it in every case.
template <class Form>
void ShowPositionList(std::int32_t id, const std::string& caption, TComponent* owner,
                      bool (*show)(Form& form) = nullptr) {
  TFMain* main = FMain();
  if (id <= 0 || !main || !main->DataModule()) return;
  std::unique_ptr<Form> form(Construct<Form>(owner));
  form->ID = id;
  form->SetCaption(caption);
  // ID must be set before this, as the handler reads it, and the load comes before show so that
  // show can judge the loaded rows.
  form->GetDataAction->Execute();
  if (show && !show(*form)) return;
  form->ShowModal();
}

}  // namespace

// The caption is used as given, whereas the other two functions append a suffix to the name.
void ShowDiscAmount(std::int32_t id, const std::string& caption, TComponent* owner) {
  ShowPositionList<TFDiscAmount>(id, caption, owner);
}

// An empty table means there is no store to list, so the form is freed without being shown.
void ShowPresence(std::int32_t id, const std::string& name, TComponent* owner) {
  ShowPositionList<TFPres>(id, name + A(texts::kPresenceSuffix), owner,
                           [](TFPres& form) { return form.Table() && !form.Table()->Empty(); });
}

// Passes no show test, so the window opens even when nothing is expected and the list is empty.
void ShowExpected(std::int32_t id, const std::string& name, TComponent* owner) {
  ShowPositionList<TFExpect>(id, name + A(texts::kExpectSuffix), owner);
}

}  // namespace qx::client
