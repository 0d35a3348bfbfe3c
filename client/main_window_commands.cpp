// The main window's commands that open the client's other windows: each
// window is owned by the main window, shown modally and freed when it
// closes.
#include <memory>

#include "client/about_box.h"
#include "client/data_module.h"
#include "client/history_window.h"
#include "client/list_windows.h"
#include "client/main_window.h"
#include "client/main_window_texts.h"
#include "client/modal_form.h"
#include "client/order_windows.h"
#include "client/part_search.h"
#include "client/settings_dialog.h"
#include "platform/codepage.h"

namespace qx::client {

using namespace platform;

void TFMain::HelpAboutActionExecute(TObject* /*sender*/) {
  ShowModalForm<TFAbout>(this, Restricted, deployment_.EMail, deployment_.Site);
}

void TFMain::SettingsActionExecute(TObject* /*sender*/) {
  // The repaint below runs unconditionally once the dialog returns, so the main window is redrawn
  // whether or not a setting changed.
  ShowSettingsDialog(PriceDisplayChanged, this, dm_);
  Repaint();
}

void TFMain::SearchActionExecute(TObject* /*sender*/) { ShowModalForm<TFSearch>(this, dm_); }

void TFMain::OrderActionExecute(TObject* /*sender*/) { ShowModalForm<TFOrder>(this, dm_, deployment_); }

void TFMain::HistoryActionExecute(TObject* /*sender*/) { ShowHistory(this); }

void TFMain::OrderStateActionExecute(TObject* /*sender*/) { ShowOrdersState(this, dm_); }

void TFMain::NewArrActionExecute(TObject* /*sender*/) { ShowNewArrivals(this, dm_); }

void TFMain::MeetingHistoryActionExecute(TObject* /*sender*/) { ShowMeetingHistory(this, dm_); }

void TFMain::BasketAddPresActionExecute(TObject* /*sender*/) {
  // The search opened for choosing; nothing chosen adds nothing.
  TChosenPosition chosen;
  // The result decides, not the contents of chosen: on false the default-built position never
  // reaches AddStockLine.
  if (ChoosePosition(this, chosen, dm_)) AddStockLine(chosen);
}

// Unlike the stock command, it ignores how the window was closed: whatever Chosen() returns goes
// on to AddOfferLine.
void TFMain::BasketAddOrdActionExecute(TObject* /*sender*/) {
  std::unique_ptr<TFOrder> order(Construct<TFOrder>(this, dm_, deployment_));
  order->ShowModal();
  // Taken into a local value before the reset below, because order can't be asked once its window
  // is freed.
  const TChosenOffer chosen = order->Chosen();
  order.reset();
  AddOfferLine(chosen);
}

// Each step guards the next: a refused check opens no window, and a cancelled window sends no
// request.
void TFMain::OSKitDeliveryActionExecute(TObject* /*sender*/) {
  if (!CheckPackageChangeable(OSKitDeliveryAction, Utf8ToAnsi(texts::kCannotChangeDelivery))) return;
  std::unique_ptr<TFDelivery> delivery(Construct<TFDelivery>(this, dm_));
  if (delivery->ShowModal() != mrOk) return;
  // Read after the dialog closes, from the row OSKitTable stands on at that moment; the same id
  // then goes into both the request and the refresh.
  const std::int32_t kitId = static_cast<std::int32_t>(F(dm_->OSKitTable, "ID")->AsInteger());
  const TQXValues values = delivery->DeliveryValues(kitId);
  delivery.reset();
  // The packages are refreshed only when the request succeeds.
  if (ExecuteRequest("OSKitDelivery", values)) ExecuteActiveKits(Utf8ToAnsi(texts::kRefreshCaption), 0, kitId, "");
}

void TFMain::OSKitMeetingActionExecute(TObject* /*sender*/) {
  std::unique_ptr<TFMeeting> meeting(Construct<TFMeeting>(this, dm_));
  if (meeting->ShowModal() != mrOk) return;
  const TQXValues values = meeting->MeetingValues();
  meeting.reset();
  ExecuteRequest("OSKitMeeting", values);
}

// Writes date only on mrOk; on false the caller's value is left as it was.
bool TFMain::AskOrderEndDate(TDateTime& date) {
  std::unique_ptr<TFEOrder> end(Construct<TFEOrder>(this));
  if (end->ShowModal() != mrOk) return false;
  date = end->GetOrderEndDate();
  return true;
}

}  // namespace qx::client
