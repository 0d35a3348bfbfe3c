// The small list windows and dialogs of the order packages: the route list
// (TFRoute, opened through ShowRoutes), the delivery, meeting and order
// date dialogs (TFDelivery, TFMeeting, TFEOrder) the main window's package
// commands show, and the new arrivals and meeting history lists
// (ShowNewArrivals, ShowMeetingHistory).
//
// Every request goes through the main window's executor (FMain) without an
// input book; an answer sheet replaces the rows of its table in the data
// module, column i into the i-th field the window names. A failed request
// leaves the table as it was. Dates and times are the server's, from the
// main window's clock.
//
// The list windows restore their placement and their grid's layout file at
// creation and keep them at destruction; the dialogs keep nothing. A dialog
// closed with OK checks its input first: a failed check shows a warning
// box captioned with the dialog's caption and keeps the dialog open, with
// everything the user entered still in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/data_grid.h"
#include "controls/navigator.h"
#include "foundation/utils.h"
#include "platform/datetime.h"
#include "platform/ui/actions.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::components {
class TQXComTable;
}  // namespace qx::components

namespace qx::client {

class TFDM;

// ---- list windows ---------------------------------------------------------------

// What the three list windows share: a tool bar with a navigator (first,
// last, refresh) on the window's table, the data grid filling the rest,
// placement and layout file kept across runs, the selection colour of
// Settings SelColor. The navigator's refresh is vetoed and sends the
// window's request again instead.
class TClientListForm : public platform::TForm {
 public:
  ~TClientListForm() override;

  platform::TPanel* ToolBar = nullptr;
  controls::TQXDWNavigator* DWNavigator = nullptr;
  controls::TQXDWGrid* DWGrid = nullptr;
  platform::TActionList* ActionList = nullptr;
  platform::TAction* GetDataAction = nullptr;

  components::TQXComTable* Table() const { return table_; }
  TFDM* DM() const { return dm_; }

  void FormCreate(platform::TObject* sender);
  void FormDestroy(platform::TObject* sender);
  void DWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);
  void GetDataActionExecute(platform::TObject* sender);
  // Escape closes the window (after CloseOnEscape).
  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  // Sends the window's request and loads its sheet; true when loaded.
  virtual bool GetData() = 0;

 protected:
  // name: the form's name (the placement keys and the layout file name).
  TClientListForm(platform::TComponent* owner, TFDM* dm, components::TQXComTable* table, const char* name);
  // A grid column on the table's field, with its title and width.
  controls::TQXGridColumn* AddColumn(const char* field, const char* titleUtf8, int width);
  // Sends request with values and, on success, replaces the table's rows by
  // the answer's sheet, its columns going into fields in order, and stands
  // on the last row.
  bool Load(const std::string& request, const TQXValues& values, const char* sheet,
            const std::vector<const char*>& fields);
  void CloseOnEscape();

 private:
  TFDM* dm_;
  components::TQXComTable* table_;
};

// "Маршруты": the routes the client may choose for a delivery or a meeting,
// standing on the last row once loaded. A double-click or Enter in the grid
// chooses the current route and closes the window; TimeRouteTable keeps the
// routes and the chosen row afterwards.
class TFRoute : public TClientListForm {
 public:
  TFRoute(platform::TComponent* owner, TFDM* dm);

  // The navigator under the name the window gives it.
  controls::TQXDWNavigator* KitDWNavigator = nullptr;
  bool ForDelivery = true;
  bool RouteChosen = false;

  void DWGridDblClick(platform::TObject* sender);
  void DWGridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void KitDWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);
  // "GetClientRoutes" with ForDelivery, sheet "Kit".
  bool GetData() override;

 private:
  void Choose();
};

// Opens the route list owned by owner: sends the request, shows the window
// modally unless this is for a delivery and no route is there (a failed
// request keeps the routes of an earlier one), and answers whether a route
// was chosen. The chosen route is TimeRouteTable's current row.
bool ShowRoutes(bool forDelivery, platform::TComponent* owner, TFDM* dm);

// "Новые поступления": "GetNewArrData", sheet "Comp", into NewArrTable.
class TFNewArr : public TClientListForm {
 public:
  TFNewArr(platform::TComponent* owner, TFDM* dm);
  bool GetData() override;
};

// "История встреч": "GetMeetingHistoryData", sheet "Comp", into
// TrDetHistTable.
class TFMeetingHistory : public TClientListForm {
 public:
  TFMeetingHistory(platform::TComponent* owner, TFDM* dm);
  bool GetData() override;
};

// Create the window owned by owner (the main window), load its data, show
// it modally (it stands on the last row), free it.
void ShowNewArrivals(platform::TComponent* owner, TFDM* dm);
void ShowMeetingHistory(platform::TComponent* owner, TFDM* dm);

// ---- dialogs ------------------------------------------------------------------------

// The route's text in the dialogs: " TRANS_NO - TRANSPORT "END_POINTS"", or
// without a train number TRANSPORT "END_POINTS"; from TimeRouteTable's
// current row.
std::string RouteText(TFDM* dm);
// The route identifier of TimeRouteTable's current row; 0 without one.
std::int64_t ChosenRouteID(TFDM* dm);
// A time of day as the locale's long time format writes it, without its
// seconds: cut before the last time separator when the text has two.
std::string HoursAndMinutes(platform::TDateTime time);

// The time of day ordering ends for a departure: leadMinutes before it, in
// whole minutes; a lead that reaches past midnight gives the time of the
// day before (1:00 less 90 minutes is 23:30).
platform::TDateTime OrderEndTime(platform::TDateTime departure, std::int64_t leadMinutes);

// The route row the delivery and meeting dialogs share: the label, the
// route panel and the browse button.
class TRouteDialog : public platform::TForm {
 public:
  platform::TLabel* TransLabel = nullptr;
  platform::TPanel* TransPanel = nullptr;
  platform::TButton* BrowseBitBtn = nullptr;
  platform::TLabel* CommentLabel = nullptr;
  platform::TEdit* CommentEdit = nullptr;
  platform::TLabel* DateLabel = nullptr;
  platform::TDateTimePicker* DateTimePicker = nullptr;
  platform::TButton* OkButton = nullptr;
  platform::TButton* CancelButton = nullptr;

  TFDM* DM() const { return dm_; }
  std::string Comment() const;
  // TimeRouteTable's ID; 0 when no route was chosen.
  std::int64_t RouteID() const { return ChosenRouteID(dm_); }

 protected:
  TRouteDialog(platform::TComponent* owner, TFDM* dm, const char* name, const char* captionUtf8);
  // A warning box captioned with the dialog's caption.
  void Warn(const char* textUtf8);
  // Places a label and its control in a row at top; answers the next row's top.
  int Row(platform::TLabel* label, platform::TControl* control, int top);
  void PlaceButtons(int top);

 private:
  TFDM* dm_;
};

// "Доставка" of the current order package: route, comment, date, the
// route's departure time and the time ordering ends (the departure time
// less Settings DispDelMin minutes, red once passed).
class TFDelivery : public TRouteDialog {
 public:
  TFDelivery(platform::TComponent* owner, TFDM* dm);

  platform::TLabel* TimeLabel = nullptr;
  platform::TPanel* TimePanel = nullptr;
  platform::TLabel* OrderTimeLabel = nullptr;
  platform::TPanel* OrderTimePanel = nullptr;

  void FormCreate(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& canClose);
  void BrowseBitBtnClick(platform::TObject* sender);

  // The picker's date, without the time of day.
  platform::TDateTime DepartureDate() const;
  // The departure time panel's text, trimmed and normalised ("09:00:00");
  // empty before a route was chosen.
  std::string DepartureTimeText() const;
  // The values of "OSKitDelivery" for the package kitId: the package, the
  // route, the date, the departure time text and the comment.
  TQXValues DeliveryValues(std::int32_t kitId) const;
  // Whether the order end time has passed on the server's clock (false
  // when the panel holds no valid time).
  bool OrderTimePassed() const;

 private:
  void UpdateOrderTimeColor(platform::TObject* sender = nullptr);
};

// "Встреча": route, comment and the date of the meeting.
class TFMeeting : public TRouteDialog {
 public:
  TFMeeting(platform::TComponent* owner, TFDM* dm);

  void FormCreate(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& canClose);
  void BrowseBitBtnClick(platform::TObject* sender);

  // The values of "OSKitMeeting": the route, the picker's date and time,
  // the comment.
  TQXValues MeetingValues() const;
  // The picked day lies before the server's.
  bool DateBeforeServer() const;

 private:
  void UpdateDateColor(platform::TObject* sender = nullptr);
};

// "Завершение заказа": the date by which the current order should be done.
class TFEOrder : public platform::TForm {
 public:
  explicit TFEOrder(platform::TComponent* owner);

  platform::TLabel* InfoLabel = nullptr;
  platform::TLabel* DateLabel = nullptr;
  platform::TDateTimePicker* DatePicker = nullptr;
  platform::TButton* OkButton = nullptr;
  platform::TButton* CancelButton = nullptr;

  void FormCreate(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& canClose);
  // The picker's date without the time of day.
  platform::TDateTime GetOrderEndDate() const;
};

}  // namespace qx::client
