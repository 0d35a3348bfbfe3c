// The main window's commands that open the other windows of the client.
#include "client/main_window.h"

namespace qx::client {

using namespace platform;

void TFMain::SettingsActionExecute(TObject* /*sender*/) {}
void TFMain::SearchActionExecute(TObject* /*sender*/) {}
void TFMain::OrderActionExecute(TObject* /*sender*/) {}
void TFMain::HistoryActionExecute(TObject* /*sender*/) {}
void TFMain::OrderStateActionExecute(TObject* /*sender*/) {}
void TFMain::NewArrActionExecute(TObject* /*sender*/) {}
void TFMain::MeetingHistoryActionExecute(TObject* /*sender*/) {}
void TFMain::BasketAddPresActionExecute(TObject* /*sender*/) {}
void TFMain::BasketAddOrdActionExecute(TObject* /*sender*/) {}
void TFMain::OSKitDeliveryActionExecute(TObject* /*sender*/) {}
void TFMain::OSKitMeetingActionExecute(TObject* /*sender*/) {}
bool TFMain::AskOrderEndDate(TDateTime& /*date*/) { return false; }

}  // namespace qx::client
