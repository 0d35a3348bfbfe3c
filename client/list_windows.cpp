/*
 * Builds the client's list windows and the dialogs that pick a route or a date. A list window
 * sends a request through the main window, copies the answer's sheet into a table of the data
 * module and shows it in a read-only grid. The delivery and meeting dialogs open the route window
 * and afterwards read the picked route from the current row of the shared route table, so that row
 * is the link between them. Dates and times are judged by the server's clock, once more when a
 * dialog is closed with OK.
 */
#include "client/list_windows.h"

#include <cmath>
#include <memory>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/form_parts.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/prices.h"
#include "components/table.h"
#include "network/orders_dates.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"
#include "platform/number_text.h"

namespace qx::client {

using namespace platform;
using components::TQXComTable;
using controls::TQXGridColumn;
using controls::TQXNavigateType;

namespace {

// The texts of these windows (UTF-8; set through Utf8ToAnsi).
namespace text {
constexpr const char* kRouteCaption = "Маршруты";
constexpr const char* kNewArrCaption = "Новые поступления";
constexpr const char* kMeetingHistoryCaption = "История встреч";
constexpr const char* kDeliveryCaption = "Доставка";
constexpr const char* kMeetingCaption = "Встреча";
constexpr const char* kEOrderCaption = "Завершение заказа";
constexpr const char* kRouteLabel = "&Маршрут";
constexpr const char* kBrowse = "&Выбрать...";
constexpr const char* kBrowseHint = "Выбрать маршрут";
constexpr const char* kCommentLabel = "&Комментарий";
constexpr const char* kDateLabel = "&Дата";
constexpr const char* kPlainDateLabel = "Дата";
constexpr const char* kTimeLabel = "Время";
constexpr const char* kOrderTimeLabel = "Время окончание заказа";
constexpr const char* kApply = "&Применить";
constexpr const char* kCancel = "&Отменить";
constexpr const char* kNumber = " №";
constexpr const char* kEOrderInfo =
    "Для оперативной обработки, укажите дату и время завершения текущего заказа";
constexpr const char* kNoRoute = "Не указан маршрут!";
constexpr const char* kTimePassed = orders::kOrderTimePassed;
constexpr const char* kBadMeetingDate = orders::kBadMeetingDate;
constexpr const char* kBadOrderDate = "Не правильно указана дата!";
}  // namespace text

// The longest comment the dialogs take.
constexpr int kCommentLength = 100;
// The dialogs' rows: a label column wide enough for the longest label
// ("Время окончание заказа"), then the values.
constexpr int kLabelWidth = 160;
// The values start at 8 + 160 + 6 = 174; Row and PlaceButtons both count from here.
constexpr int kValueLeft = 8 + kLabelWidth + 6;

TLabel* NewLabel(TComponent* owner, TWinControl* parent, const char* name, const char* captionUtf8) {
  auto* label = new TLabel(owner);
  label->SetName(name);
  label->SetParent(parent);
  label->SetCaption(Utf8ToAnsi(captionUtf8));
  return label;
}

TButton* NewButton(TComponent* owner, TWinControl* parent, const char* name, const char* captionUtf8) {
  auto* button = new TButton(owner);
  button->SetName(name);
  button->SetParent(parent);
  button->SetCaption(Utf8ToAnsi(captionUtf8));
  return button;
}

// A sunken panel that shows a value the user cannot type.
TPanel* ValuePanel(TComponent* owner, TWinControl* parent, const char* name) {
  auto* panel = new TPanel(owner);
  panel->SetName(name);
  panel->SetParent(parent);
  panel->SetCaption("");
  panel->SetBevelOuter(bvLowered);
  panel->SetAlignment(platform::taLeftJustify);
  return panel;
}

// The default at the end serves three cases: no parameter list, an empty or null setting, and a
// value that does not convert to an integer.
TColor SettingsSelColor() {
  if (TParamsList* params = Params()) {
    const TVariant value = params->ReadValue("Settings", "SelColor");
    if (!value.IsEmptyOrNull()) {
      try {
        return static_cast<TColor>(value.ToInteger());
      } catch (const std::exception&) {
        // A colour that is no number: the default below.
      }
    }
  }
  return LightenColor(clWindow, false);
}

// Turns a missing main window into an exception, so callers can use the reference without a test
// of their own.
TFMain& Main() {
  TFMain* main = FMain();
  if (!main) throw Exception("The main window is not there");
  return *main;
}

// The text follows the locale's long format, so its separator and the width of the hour vary;
// HoursAndMinutes copes with both.
std::string TimeText(TDateTime time) { return FormatDateTime(FormatSettings().LongTimeFormat, time); }

}  // namespace

// ---------------------------------------------------------------------------
// List windows

TClientListForm::TClientListForm(TComponent* owner, TFDM* dm, TQXComTable* table, const char* name)
    : TForm(owner), dm_(dm), table_(table) {
  // The name is also the stem of the layout file: "FRoute" is kept in "FRoute.STM". Renaming a
  // window therefore loses the layout its users have saved.
  SetName(name);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetPosition(poOwnerFormCenter);

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  GetDataAction = new TAction(this);
  GetDataAction->SetName("GetDataAction");
  GetDataAction->SetActionList(ActionList);
  GetDataAction->OnExecute = TNotifyEvent(this, &TClientListForm::GetDataActionExecute);

  ToolBar = NewPanel(this, this, "ToolBar", alTop, 26);
  DWNavigator = new controls::TQXDWNavigator(this);
  DWNavigator->SetName("DWNavigator");
  DWNavigator->SetParent(ToolBar);
  DWNavigator->SetVisibleButtons(controls::NavigateSet({controls::qntFirst, controls::qntLast, controls::qntRefresh}));
  DWNavigator->SetFlat(true);
  DWNavigator->SetBounds(2, 1, 72, 24);
  DWNavigator->SetDataSource(table_);
  // Refresh has to fetch from the server, so the navigator asks this handler before it acts on a
  // button.
  DWNavigator->CanActionProc =
      controls::TQXNavigatorCanActionProc(this, &TClientListForm::DWNavigatorCanActionProc);

  DWGrid = new controls::TQXDWGrid(this);
  DWGrid->SetName("DWGrid");
  DWGrid->SetParent(this);
  DWGrid->SetAlign(alClient);
  DWGrid->SetReadOnly(true);
  DWGrid->SetDataSource(table_);

  // FormCreate restores the layout of columns that the derived constructors add after this one.
  // The event must therefore fire once the whole object is built; raised from here it would find a
  // grid without columns.
  OnCreate = TNotifyEvent(this, &TClientListForm::FormCreate);
  OnDestroy = TNotifyEvent(this, &TClientListForm::FormDestroy);
}

TClientListForm::~TClientListForm() = default;

// Returns the new column so that a caller can adjust it further, as the meeting history does with
// alignment and hint.
TQXGridColumn* TClientListForm::AddColumn(const char* field, const char* titleUtf8, int width) {
  return AddGridColumn(DWGrid, dm_->Field(table_, field), titleUtf8, width);
}

void TClientListForm::FormCreate(TObject*) {
  if (TParamsList* params = Params()) {
    params->LoadFormSettings(this, kPlaceAll, false);
    // The list must be the same as in FormDestroy, because the layout file is matched to the
    // controls by order alone.
    params->LoadFormLayout(this, {DWGrid});
  }
  // Stands outside the test for the parameter list, since the colour has a default for that case.
  DWGrid->SetSelectedColor(SettingsSelColor());
}

// The form's teardown runs this before any control goes, so the grid's
// layout is still there to save.
void TClientListForm::FormDestroy(TObject*) {
  if (TParamsList* params = Params()) {
    params->SaveFormLayout(this, {DWGrid});
    params->StoreFormPlacement(this, kPlaceAll);
  }
}

void TClientListForm::DWNavigatorCanActionProc(TObject*, TQXNavigateType button, bool& canAction) {
  if (button != controls::qntRefresh) return;
  // The rows come from the server: reading the memory table again would
  // show nothing new.
  canAction = false;
  // Running the action leads through GetDataActionExecute to the window's own GetData, the same
  // path that ShowList takes for the first fill. Buttons other than refresh return above with
  // canAction as it came.
  GetDataAction->Execute();
}

// The result is dropped: after a failed refresh the window simply goes on showing its old rows.
void TClientListForm::GetDataActionExecute(TObject*) { GetData(); }

// Sends the request, finds the named sheet in the answer and reads it into the window's table.
// Both false returns come before ReadDump, so the table then still holds the rows it had.
bool TClientListForm::Load(const std::string& request, const TQXValues& values, const char* sheet,
                           const std::vector<const char*>& fields) {
  TFMain& main = Main();
  if (!main.ExecuteRequest(request, values)) return false;
  TQXMemorySheet* answer = main.AnswerBook->FindSheetByName(sheet);
  // An answer without the sheet is no list: what was shown stays.
  if (!answer) return false;
  std::vector<components::TQXCustomField*> targets;
  // The targets keep the caller's order, which has nothing to do with the order of the grid's
  // columns: the route window shows TRANS_NO first but lists END_POINTS first.
  for (const char* field : fields) targets.push_back(dm_->Field(table_, field));
  table_->ReadDump(answer, targets, true, 0);
  // The newest rows come last: every list stands on its last row.
  table_->Last();
  return true;
}

// The grid usually has the focus, so the form must preview keys to see Escape at all. New arrivals
// and meeting history call this; the route window does not.
void TClientListForm::CloseOnEscape() {
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TClientListForm::FormKeyDown);
}

void TClientListForm::FormKeyDown(TObject*, std::uint16_t& key, TShiftState) {
  if (key != VK_ESCAPE) return;
  // A zeroed key counts as handled and does not travel on to the focused control.
  key = 0;
  Close();
}

// ---- routes ---------------------------------------------------------------------------

TFRoute::TFRoute(TComponent* owner, TFDM* dm) : TClientListForm(owner, dm, dm->TimeRouteTable, "FRoute") {
  SetCaption(Utf8ToAnsi(text::kRouteCaption));
  SetClientSize(560, 300);
  // The same navigator under a second member, not a second control. Its handler is replaced by one
  // that forwards to the base class, so refresh still goes to the server.
  KitDWNavigator = DWNavigator;
  KitDWNavigator->SetName("KitDWNavigator");
  KitDWNavigator->CanActionProc = controls::TQXNavigatorCanActionProc(this, &TFRoute::KitDWNavigatorCanActionProc);
  AddColumn("TRANS_NO", "|№|маршрута", 75);
  AddColumn("TRANSPORT", "||Транспорт", 75);
  AddColumn("END_POINTS", "||Пункты", 150);
  AddColumn("PERIODS", "||Период", 75);
  AddColumn("TIME_IO", "|Время|отправки", 55);
  AddColumn("EndOrdTime", "Время|окончания|заказа", 61);
  DWGrid->OnDblClick = TNotifyEvent(this, &TFRoute::DWGridDblClick);
  DWGrid->OnKeyDown = TKeyEvent(this, &TFRoute::DWGridKeyDown);
}

void TFRoute::KitDWNavigatorCanActionProc(TObject* sender, TQXNavigateType button, bool& canAction) {
  DWNavigatorCanActionProc(sender, button, canAction);
}

bool TFRoute::GetData() {
  // ForDelivery is part of the request and must be set before this call. EndOrdTime has a grid
  // column but is not among the fields filled here.
  return Load("GetClientRoutes", {TVariant(ForDelivery)}, "Kit",
              {"END_POINTS", "ID", "PERIODS", "TIME_IO", "TIME_OUT", "TRANS_NO", "TRANSPORT"});
}

// Double click and Enter both end here. With no rows there is nothing to choose and the window
// stays open.
void TFRoute::Choose() {
  if (Table()->Empty()) return;
  // ShowRoutes returns this flag, not the modal result, so closing the window in another way
  // counts as no choice.
  RouteChosen = true;
  SetModalResult(mrOk);
  // A modal result ends only a modal window; one shown normally has to be closed explicitly.
  if (!Modal()) Close();
}

void TFRoute::DWGridDblClick(TObject*) { Choose(); }

void TFRoute::DWGridKeyDown(TObject*, std::uint16_t& key, TShiftState) {
  if (key != VK_RETURN) return;
  // Cleared before Choose, so the grid does not act on the same Enter.
  key = 0;
  Choose();
}

// Fills the route table and lets the user pick a row; true means a route was chosen. The form is
// destroyed on return, but the table belongs to the data module and keeps its current row, which
// RouteText and ChosenRouteID then read.
bool ShowRoutes(bool forDelivery, TComponent* owner, TFDM* dm) {
  std::unique_ptr<TFRoute> form(Construct<TFRoute>(owner, dm));
  // Must precede GetData, which sends the flag to the server.
  form->ForDelivery = forDelivery;
  form->GetData();
  // For a delivery an empty list opens no window and the answer is false; for a meeting the window
  // opens even when it is empty.
  if (!forDelivery || !dm->TimeRouteTable->Empty()) form->ShowModal();
  return form->RouteChosen;
}

// ---- new arrivals and meeting history --------------------------------------------------

TFNewArr::TFNewArr(TComponent* owner, TFDM* dm) : TClientListForm(owner, dm, dm->NewArrTable, "FNewArr") {
  SetCaption(Utf8ToAnsi(text::kNewArrCaption));
  SetClientSize(800, 400);
  // Wide enough for a whole date in the dialogs' font.
  AddColumn("DATE", "Дата", 70);
  AddColumn("MAN_NAME", "Производитель", 122);
  AddColumn("COMMENT", "Комментарий", 600);
  CloseOnEscape();
}

bool TFNewArr::GetData() { return Load("GetNewArrData", {}, "Comp", {"DATE", "MAN_NAME", "COMMENT"}); }

TFMeetingHistory::TFMeetingHistory(TComponent* owner, TFDM* dm)
    : TClientListForm(owner, dm, dm->TrDetHistTable, "FMeetingHistory") {
  SetCaption(Utf8ToAnsi(text::kMeetingHistoryCaption));
  SetClientSize(900, 400);
  AddColumn("PACK_DATE", "Дата", 70);
  AddColumn("OUT_TIME", "Время", 55);
  // At 15 pixels the column has room for one letter, so the whole word goes into the title's hint.
  TQXGridColumn* sent = AddColumn("SENDED", "О", 15);
  sent->Title()->SetAlignment(platform::taCenter);
  sent->Title()->SetHint(Utf8ToAnsi("Отправлено"));
  AddColumn("CARGO", "Груз", 300);
  AddColumn("COMMENT", "Комментарий", 480);
  AddColumn("DESTINAT", "Куда", 225);
  AddColumn("RATE", "Курс", 57)->SetAlignment(platform::taRightJustify);
  CloseOnEscape();
}

bool TFMeetingHistory::GetData() {
  return Load("GetMeetingHistoryData", {}, "Comp",
              {"CARGO", "COMMENT", "DESTINAT", "OUT_TIME", "PACK_DATE", "RATE", "SENDED"});
}

namespace {
// The rows are fetched before the window opens. The window opens even if the request fails, and
// the user can then try again with the refresh button.
template <class Form>
void ShowList(TComponent* owner, TFDM* dm) {
  std::unique_ptr<Form> form(Construct<Form>(owner, dm));
  form->GetDataAction->Execute();
  form->ShowModal();
}
}  // namespace

void ShowNewArrivals(TComponent* owner, TFDM* dm) { ShowList<TFNewArr>(owner, dm); }
void ShowMeetingHistory(TComponent* owner, TFDM* dm) { ShowList<TFMeetingHistory>(owner, dm); }

// ---------------------------------------------------------------------------
// Dialogs

std::string RouteText(TFDM* dm) {
  // Number 12, transport Bus and end points A-B give ' 12 - Bus "A-B"'. Without a number the text
  // is 'Bus "A-B"', with no leading space; an empty table gives an empty text.
  TQXComTable* t = dm->TimeRouteTable;
  if (t->Empty()) return "";
  const std::string number = dm->Field(t, "TRANS_NO")->AsString();
  const std::string route =
      dm->Field(t, "TRANSPORT")->AsString() + " \"" + dm->Field(t, "END_POINTS")->AsString() + "\"";
  return number.empty() ? route : " " + number + " - " + route;
}

// Zero stands for no route, whether the table has no rows or the row has no ID. The dialogs rely
// on this when they enable OK and when they close.
std::int64_t ChosenRouteID(TFDM* dm) {
  TQXComTable* t = dm->TimeRouteTable;
  if (t->Empty()) return 0;
  components::TQXCustomField* id = dm->Field(t, "ID");
  return id->IsEmpty() ? 0 : id->AsInteger();
}

std::string HoursAndMinutes(TDateTime time) {
  const std::string full = TimeText(time);
  const std::string separator(1, FormatSettings().TimeSeparator);
  // Only a text with seconds loses its last field: a format of hours and
  // minutes alone is already what is wanted.
  if (CountSubStr(separator, full) < 2) return full;
  // LastCharPos counts from one, so the position less one is the length of what precedes the
  // separator. In "9:05:30" the last colon is at 5, and the first 4 characters give "9:05".
  return full.substr(0, static_cast<std::size_t>(LastCharPos(separator[0], full) - 1));
}

// Takes the lead time off the departure and returns a time of day only; a date in the departure is
// lost in the remainder. Departure 9:00 is 540 minutes, less 60 is 480, which is 8:00.
TDateTime OrderEndTime(TDateTime departure, std::int64_t leadMinutes) {
  // Whole minutes, so that no rounding of the day fraction shows a minute
  // early.
  constexpr std::int64_t kMinutesPerDay = 1440;
  std::int64_t end = (std::llround(static_cast<double>(departure) * kMinutesPerDay) - leadMinutes) % kMinutesPerDay;
  // The remainder keeps the sign of a negative number. Departure 0:30 with a lead of 90 gives -60,
  // which becomes 1380, or 23:00 of the day before; the change of day is not reported.
  if (end < 0) end += kMinutesPerDay;
  return static_cast<double>(end) / kMinutesPerDay;
}

// Creates the parts that the delivery and meeting dialogs share. Placing them and hooking up the
// browse, change, create and close events is left to the derived constructors.
TRouteDialog::TRouteDialog(TComponent* owner, TFDM* dm, const char* name, const char* captionUtf8)
    : TForm(owner), dm_(dm) {
  SetName(name);
  SetCaption(Utf8ToAnsi(captionUtf8));
  SetFormBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  TransLabel = NewLabel(this, this, "TransLabel", text::kRouteLabel);
  TransPanel = ValuePanel(this, this, "TransPanel");
  BrowseBitBtn = NewButton(this, this, "BrowseBitBtn", text::kBrowse);
  BrowseBitBtn->SetHint(Utf8ToAnsi(text::kBrowseHint));
  BrowseBitBtn->SetShowHint(true);
  // A label cannot take the focus, so its accelerator key is passed to the control named here; for
  // the route that is the button, as the panel beside it takes no typing.
  TransLabel->SetFocusControl(BrowseBitBtn);
  CommentLabel = NewLabel(this, this, "CommentLabel", text::kCommentLabel);
  CommentEdit = new TEdit(this);
  CommentEdit->SetName("CommentEdit");
  CommentEdit->SetParent(this);
  CommentEdit->SetMaxLength(kCommentLength);
  CommentLabel->SetFocusControl(CommentEdit);
  DateLabel = NewLabel(this, this, "DateLabel", text::kDateLabel);
  DateTimePicker = new TDateTimePicker(this);
  DateTimePicker->SetName("DateTimePicker");
  DateTimePicker->SetParent(this);
  DateLabel->SetFocusControl(DateTimePicker);
  OkButton = NewButton(this, this, "OkButton", text::kApply);
  OkButton->SetDefault(true);
  OkButton->SetModalResult(mrOk);
  // Stays disabled until a browse click has found a route with a positive ID.
  OkButton->SetEnabled(false);
  CancelButton = NewButton(this, this, "CancelButton", text::kCancel);
  CancelButton->SetCancel(true);
  // With this result the close handlers return at once, so cancelling is never held up by a bad
  // date or a missing route.
  CancelButton->SetModalResult(mrCancel);
}

std::string TRouteDialog::Comment() const { return CommentEdit->Text(); }

void TRouteDialog::Warn(const char* textUtf8) {
  ShowMessageBox(Utf8ToAnsi(textUtf8), Caption(), MB_OK | MB_ICONWARNING);
}

// Places one label and its value and returns the top of the next row: 8, then 38, then 68. The
// label sits 4 pixels lower to line up with the text in the taller control.
int TRouteDialog::Row(TLabel* label, TControl* control, int top) {
  label->SetBounds(8, top + 4, kLabelWidth, 15);
  // The route panel is 80 pixels narrower to leave room for a gap of 4 and the browse button of
  // 76, so that row ends where the others do.
  control->SetBounds(kValueLeft, top, control == TransPanel ? 240 : 320, 22);
  return top + 30;
}

// The width comes to 174 + 320 + 8 = 502, which puts OK at 326 and Cancel at 414 with 8 pixels
// between them. The height is the buttons' top plus 33.
void TRouteDialog::PlaceButtons(int top) {
  // The dialog's width follows its widest row (label, value, 8 to spare);
  // the buttons sit at its right edge.
  const int width = kValueLeft + 320 + 8;
  SetClientSize(width, top + 25 + 8);
  OkButton->SetBounds(width - 8 - 80 - 8 - 80, top, 80, 25);
  CancelButton->SetBounds(width - 8 - 80, top, 80, 25);
}

// ---- delivery ----------------------------------------------------------------------------

TFDelivery::TFDelivery(TComponent* owner, TFDM* dm) : TRouteDialog(owner, dm, "FDelivery", text::kDeliveryCaption) {
  TimeLabel = NewLabel(this, this, "TimeLabel", text::kTimeLabel);
  TimePanel = ValuePanel(this, this, "TimePanel");
  OrderTimeLabel = NewLabel(this, this, "OrderTimeLabel", text::kOrderTimeLabel);
  OrderTimePanel = ValuePanel(this, this, "OrderTimePanel");
  OrderTimePanel->Font()->SetStyle(fsBold);
  DateTimePicker->SetKind(dtkDate);

  int top = 8;
  top = Row(TransLabel, TransPanel, top);
  // Left edge 174 + 244 = 418 and width 76 end at 494, the right edge of the full-width rows.
  BrowseBitBtn->SetBounds(kValueLeft + 240 + 4, 8 - 1, 76, 24);
  top = Row(CommentLabel, CommentEdit, top);
  top = Row(DateLabel, DateTimePicker, top);
  // Has to follow Row, which sets the full width of 320; the same goes for the two time panels
  // below.
  DateTimePicker->SetWidth(120);
  top = Row(TimeLabel, TimePanel, top);
  TimePanel->SetWidth(120);
  top = Row(OrderTimeLabel, OrderTimePanel, top);
  OrderTimePanel->SetWidth(120);
  // Five rows bring top to 158, so the buttons stand at 162 and the client height is 195.
  PlaceButtons(top + 4);

  BrowseBitBtn->OnClick = TNotifyEvent(this, &TFDelivery::BrowseBitBtnClick);
  // Another day can turn a passed order time into a valid one or the reverse, so the colour is
  // worked out again on each change.
  DateTimePicker->OnChange = TNotifyEvent(this, &TFDelivery::UpdateOrderTimeColor);
  OnCreate = TNotifyEvent(this, &TFDelivery::FormCreate);
  OnCloseQuery = TCloseQueryEvent(this, &TFDelivery::FormCloseQuery);
}

void TFDelivery::FormCreate(TObject*) {
  TQXComTable* kits = DM()->OSKitTable;
  // With no kit row the caption still gets the number sign, with nothing after it.
  const std::string number = kits->Empty() ? "" : DM()->Field(kits, "K_NUMB")->AsString();
  SetCaption(Caption() + Utf8ToAnsi(text::kNumber) + number);
  TFMain& main = Main();
  // The server's date and time are used because the later checks compare with them; the PC's own
  // clock may differ.
  DateTimePicker->SetDateTime(main.GetServerDate() + main.GetServerTime());
}

// The whole part of a TDateTime is the day and the fraction the time, so 45000.75 becomes 45000.
// Without the cut, a pick of today would never equal the server's date in OrderTimePassed.
TDateTime TFDelivery::DepartureDate() const { return std::floor(DateTimePicker->DateTime()); }

// The departure time is kept only as the panel's caption, so it is read back from there: first
// without the leading space that BrowseBitBtnClick adds, then normalised for parsing and for the
// request.
std::string TFDelivery::DepartureTimeText() const { return NormaliseTimeText(TrimText(TimePanel->Caption())); }

TQXValues TFDelivery::DeliveryValues(std::int32_t kitId) const {
  // The day travels as a plain number without a time, and the time as a text of its own. The route
  // ID is passed as a 64-bit value.
  return {TVariant(kitId), TVariant::Int64(RouteID()), TVariant(static_cast<double>(DepartureDate())),
          TVariant(DepartureTimeText()), TVariant(Comment())};
}

void TFDelivery::BrowseBitBtnClick(TObject*) {
  if (!ShowRoutes(true, this, DM())) return;
  TQXComTable* routes = DM()->TimeRouteTable;
  TransPanel->SetCaption(RouteText(DM()));
  // Hours and minutes of the departure: the locale's format may write a
  // one-digit hour, so the text is cut at its separator, not at a fixed
  // width.
  const TVariant out = DM()->Field(routes, "TIME_OUT")->AsVariant();
  // The leading space keeps the text off the panel's sunken edge. A route without a departure time
  // leaves just that space, which DepartureTimeText trims to nothing.
  TimePanel->SetCaption(" " + (out.IsEmptyOrNull() ? std::string() : HoursAndMinutes(out.ToDate())));
  TDateTime departure = 0;
  const std::string normalised = DepartureTimeText();
  if (!normalised.empty() && TryStrToTime(normalised, departure)) {
    // A departure at 14:00 with a lead of 90 minutes shows 12:30 as the end of ordering.
    OrderTimePanel->SetCaption(" " + HoursAndMinutes(OrderEndTime(departure, SettingsDispDelMin())));
  }
  // Must come after the caption above is set, because the check parses that caption.
  UpdateOrderTimeColor();
  OkButton->SetEnabled(RouteID() > 0);
}

// Tells whether ordering for the picked day has already ended on the server. Without a readable
// end time the answer is false, so a dialog with no route yet shows no red and gets only the route
// warning.
bool TFDelivery::OrderTimePassed() const {
  TDateTime end = 0;
  const std::string normalised = NormaliseTimeText(TrimText(OrderTimePanel->Caption()));
  if (normalised.empty() || !TryStrToTime(normalised, end)) return false;
  TFMain& main = Main();
  const TDateTime serverDate = main.GetServerDate();
  const TDateTime picked = DepartureDate();
  // With an end of 12:30, today at 12:30 exactly still passes, while a second later is too late.
  // An earlier day has passed whatever the time, and a later day never has.
  return picked < serverDate || (picked == serverDate && main.GetServerTime() > end);
}

void TFDelivery::UpdateOrderTimeColor(TObject*) {
  OrderTimePanel->Font()->SetColor(OrderTimePassed() ? clRed : clWindowText);
}

void TFDelivery::FormCloseQuery(TObject*, bool& canClose) {
  // The checks matter only for OK; otherwise canClose keeps the value it came with.
  if (ModalResult() != mrOk) return;
  // Both checks run, so the user learns of both problems at once.
  if (RouteID() == 0) {
    Warn(text::kNoRoute);
    canClose = false;
  }
  if (OrderTimePassed()) {
    // The server's clock has moved on since the last pick, so a time that was still black then may
    // have run out by now.
    UpdateOrderTimeColor();
    Warn(text::kTimePassed);
    canClose = false;
  }
}

// ---- meeting --------------------------------------------------------------------------------

TFMeeting::TFMeeting(TComponent* owner, TFDM* dm) : TRouteDialog(owner, dm, "FMeeting", text::kMeetingCaption) {
  DateTimePicker->SetKind(dtkDate);
  int top = 8;
  top = Row(TransLabel, TransPanel, top);
  BrowseBitBtn->SetBounds(kValueLeft + 240 + 4, 8 - 1, 76, 24);
  top = Row(CommentLabel, CommentEdit, top);
  top = Row(DateLabel, DateTimePicker, top);
  DateTimePicker->SetWidth(120);
  PlaceButtons(top + 4);

  BrowseBitBtn->OnClick = TNotifyEvent(this, &TFMeeting::BrowseBitBtnClick);
  DateTimePicker->OnChange = TNotifyEvent(this, &TFMeeting::UpdateDateColor);
  OnCreate = TNotifyEvent(this, &TFMeeting::FormCreate);
  OnCloseQuery = TCloseQueryEvent(this, &TFMeeting::FormCloseQuery);
}

void TFMeeting::FormCreate(TObject*) {
  TFMain& main = Main();
  DateTimePicker->SetDateTime(main.GetServerDate() + main.GetServerTime());
}

// Only whole days are compared, so today is accepted at any hour and yesterday is refused.
bool TFMeeting::DateBeforeServer() const { return std::floor(DateTimePicker->DateTime()) < Main().GetServerDate(); }

TQXValues TFMeeting::MeetingValues() const {
  // Unlike the delivery's day, the date here is sent as the picker holds it, with no cut to the
  // whole day.
  return {TVariant::Int64(RouteID()), TVariant(static_cast<double>(DateTimePicker->DateTime())), TVariant(Comment())};
}

void TFMeeting::UpdateDateColor(TObject*) { DateTimePicker->Font()->SetColor(DateBeforeServer() ? clRed : clWindowText); }

void TFMeeting::BrowseBitBtnClick(TObject*) {
  // Asks for the routes without the delivery flag. If none is chosen, the caption, the colour and
  // the OK button stay as they were.
  if (!ShowRoutes(false, this, DM())) return;
  TransPanel->SetCaption(RouteText(DM()));
  UpdateDateColor();
  OkButton->SetEnabled(RouteID() > 0);
}

void TFMeeting::FormCloseQuery(TObject*, bool& canClose) {
  if (ModalResult() != mrOk) return;
  // As in the delivery dialog, a missing route does not end the checks, so both warnings can
  // appear on one attempt.
  if (RouteID() == 0) {
    Warn(text::kNoRoute);
    canClose = false;
  }
  if (DateBeforeServer()) {
    UpdateDateColor();
    Warn(text::kBadMeetingDate);
    canClose = false;
  }
}

// ---- order date ------------------------------------------------------------------------------

TFEOrder::TFEOrder(TComponent* owner) : TForm(owner) {
  SetName("FEOrder");
  SetCaption(Utf8ToAnsi(text::kEOrderCaption));
  SetFormBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  InfoLabel = NewLabel(this, this, "InfoLabel", text::kEOrderInfo);
  InfoLabel->SetWordWrap(true);
  InfoLabel->SetBounds(8, 8, 280, 30);
  DateLabel = NewLabel(this, this, "DateLabel", text::kPlainDateLabel);
  DateLabel->SetBounds(8, 52, 60, 15);
  DatePicker = new TDateTimePicker(this);
  DatePicker->SetName("DatePicker");
  DatePicker->SetParent(this);
  DatePicker->SetKind(dtkDate);
  DatePicker->SetBounds(72, 48, 120, 22);
  OkButton = NewButton(this, this, "OkButton", text::kApply);
  OkButton->SetDefault(true);
  OkButton->SetModalResult(mrOk);
  OkButton->SetBounds(120, 84, 80, 25);
  CancelButton = NewButton(this, this, "CancelButton", text::kCancel);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);
  CancelButton->SetBounds(208, 84, 80, 25);
  SetClientSize(296, 117);
  OnCreate = TNotifyEvent(this, &TFEOrder::FormCreate);
  OnCloseQuery = TCloseQueryEvent(this, &TFEOrder::FormCloseQuery);
}

// Starting at the server's present moment means that an untouched date passes the check on
// closing, unless the server's day changes while the dialog is open.
void TFEOrder::FormCreate(TObject*) { DatePicker->SetDateTime(Main().ServerClock->GetNow()); }

// The picker starts with a time of day in it; callers get the day alone, which is also what the
// check below compares.
TDateTime TFEOrder::GetOrderEndDate() const { return std::floor(DatePicker->DateTime()); }

void TFEOrder::FormCloseQuery(TObject*, bool& canClose) {
  if (ModalResult() != mrOk) return;
  // Today is accepted, since only a server day later than the picked one is refused.
  if (Main().GetServerDate() > GetOrderEndDate()) {
    ShowMessageBox(Utf8ToAnsi(text::kBadOrderDate), Caption(), MB_OK | MB_ICONWARNING);
    canClose = false;
    // The date is typed again from its day.
    DatePicker->SelectFirstField();
  }
}

}  // namespace qx::client
