/*
 * Builds the main window in code and drives its connection to the order server. Construction makes
 * the actions first, then the panels, tool bars and grids that use them, and last the grid
 * columns, before the saved placement and layout are restored. Showing the window starts a short
 * timer that connects when a user name and password are stored; a successful connect finishes a
 * pending reserve and reloads the packages. Requests leave their answer in one shared book, and
 * the window refuses to close while one is running. Teardown saves the layout before it lets the
 * data client go.
 */
#include "client/main_window.h"

#include <iostream>

#include "client/connect_glyph.h"
#include "client/data_module.h"
#include "client/form_parts.h"
#include "client/main_window_texts.h"
#include "client/table_routines.h"
#include "client/message_windows.h"
#include "client/params_list.h"
#include "client/prices.h"
#include "client/window_texts.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/ui/system_icons.h"

namespace qx::client {

using namespace platform;

namespace {

// The window that FMain() hands out. It is not owned here: the constructor sets it when it is
// empty, and the destructor clears it when it still points to the window being destroyed.
TFMain* g_mainWindow = nullptr;

// A filled rectangle without an outline that serves as the background of a strip, so a strip
// changes colour through the shape's brush. It is created before the label of its panel, whose
// transparent text then shows over it.
TShape* BackgroundShape(TComponent* owner, TWinControl* parent, const char* name) {
  auto* shape = new TShape(owner);
  shape->SetName(name);
  shape->SetParent(parent);
  shape->SetAlign(alClient);
  shape->Pen()->SetStyle(psClear);
  return shape;
}

// A label that shows server text as it stands ("&" is no accelerator).
TLabel* LineLabel(TComponent* owner, TWinControl* parent, const char* name) {
  auto* label = new TLabel(owner);
  label->SetName(name);
  label->SetParent(parent);
  label->SetShowAccelChar(false);
  label->SetTransparent(true);
  // With automatic sizing on, the label would shrink to its text, and neither the client alignment
  // nor the vertical centring would have a full strip to work in.
  label->SetAutoSize(false);
  label->SetLayout(tlCenter);
  label->SetAlign(alClient);
  label->Font()->SetStyle(fsBold);
  return label;
}

}  // namespace

TFMain* FMain() { return g_mainWindow; }
// Replaces the pointer whatever it held, null included, whereas the constructor registers its
// window only when none is registered yet.
void SetFMain(TFMain* window) { g_mainWindow = window; }

// dm may be null: the navigators and grids then stay without a source, the columns without fields,
// and the settings read as empty or 0. The steps of the body depend on their order, since the
// layout can be restored only into controls that BuildComponents has made.
TFMain::TFMain(TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment)
    : TForm(owner), dm_(dm), deployment_(deployment) {
  SetName("FMain");
  BuildComponents();
  // What the window owns beside its components.
  ServerClock = std::make_unique<components::TQXDateTimeSynchronizer>();
  AnswerBook = std::make_unique<TQXMemoryBook>();
  AnswerBook->GetSheet(0);
  // Gives the caption its plain form, the application title alone, until a client name is known.
  SetClientName("");
  // Without a parameter list the sizes and positions set by BuildComponents simply stay in force.
  if (TParamsList* params = Params()) {
    params->LoadFormSettings(this, kPlaceAll, false);
    params->ApplyButtonSizes(this);
    params->LoadFormLayout(this, LayoutControls());
  }
  // The notice strip's resting colours are read back from its controls instead of being repeated
  // as constants, so a colour changed in BuildAreas is picked up here by itself.
  NoticeBackColor = MsgShape->Brush()->Color();
  NoticeTextColor = MsgLabel->Font()->Color();
  UpdateActionStates();
  // Comes after ApplyButtonSizes and the layout, so the connect button is 30 wide whatever those
  // two did to it.
  ConnectSpeedButton->SetWidth(30);
  if (!g_mainWindow) g_mainWindow = this;
}

TFMain::~TFMain() {
  // The test matters when a second window exists: destroying that one must not unregister the
  // first.
  if (g_mainWindow == this) g_mainWindow = nullptr;
}

// Runs while the components still exist, which is why saving and disconnecting happen here and not
// in the destructor.
void TFMain::BeforeDestruction() {
  // The layout and the placement are written first: nothing the data client
  // does while it lets go may cost them.
  if (TParamsList* params = Params()) {
    // A layout that cannot be written is given up quietly, so that the placement is still stored
    // and the window still closes.
    try {
      params->SaveFormLayout(this, LayoutControls());
    } catch (const std::exception&) {
    }
    params->StoreFormPlacement(this, kPlaceAll);
  }
  // Stopped before the answer book and the connection go, so that no tick of it reaches a window
  // that is half taken down.
  MsgTimer->SetEnabled(false);
  AnswerBook.reset();
  // A data client that fails while it lets go keeps nothing from closing:
  // its failure comes back here as an error (never as the error box that
  // ends the program), and is dropped.
  try {
    if (Client) {
      Client->SetTerminateOnError(false);
      if (Client->Active()) Client->SetActive(false);
    }
  } catch (const std::exception&) {
  }
  TForm::BeforeDestruction();
}

// Creates what the window owns, in an order that later steps rely on: the data client and the
// actions, then the timers and commands, then the strips whose buttons take those actions, then
// the areas and their columns. Moving a block up can make it use a pointer that is still null.
void TFMain::BuildComponents() {
  SetClientSize(808, 599);
  SetPosition(poScreenCenter);  // until the user has placed it
  Constraints()->SetMinHeight(600);
  Constraints()->SetMinWidth(300);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  OnShow = TNotifyEvent(this, &TFMain::FormShow);
  OnCloseQuery = TCloseQueryEvent(this, &TFMain::FormCloseQuery);

  IconImageList = new TImageList(this);
  IconImageList->SetName("IconImageList");
  IconImageList->SetSize(32, 32);
  // The error icon goes in before the information icon. Code that picks an image by its index
  // depends on this order.
  AddSystemIcon(*IconImageList, TSystemIcon::Error);
  AddSystemIcon(*IconImageList, TSystemIcon::Information);

  Client = new components::TQXComClient(this);
  Client->SetName("Client");
  Client->SetServerName("LocalHost");
  Client->SetServerPort("4128");
  Client->SetSessionName("KOrder");
  Client->OnRPCError = components::TQXRPCClientErrorEvent(this, &TFMain::ClientRPCError);
  Client->OnRPCUpdate = components::TQXRPCClientUpdateEvent(this, &TFMain::ClientRPCUpdate);

  ActionManager = new TActionManager(this);
  ActionManager->SetName("ActionManager");
  ActionManager->SetStyle("XP Style");
  MainConnectAction = new TAction(this);
  MainConnectAction->SetName("MainConnectAction");
  MainConnectAction->SetActionList(ActionManager);
  MainConnectAction->SetHint(Utf8ToAnsi(texts::kConnectHint));
  // AutoCheck flips Checked before OnExecute runs, so the handler reads the state the user asks
  // for and not the state of the connection. Each Execute is therefore a toggle: calling it twice
  // connects and then disconnects.
  MainConnectAction->SetAutoCheck(true);
  MainConnectAction->SetGroupIndex(1);
  MainConnectAction->OnExecute = TNotifyEvent(this, &TFMain::MainConnectActionExecute);
  MainGetAction = new TAction(this);
  MainGetAction->SetName("MainGetAction");
  MainGetAction->SetActionList(ActionManager);
  MainGetAction->SetCaption(Utf8ToAnsi(texts::kInfoCaption));
  MainGetAction->OnExecute = TNotifyEvent(this, &TFMain::MainGetActionExecute);

  // Created disabled: FormShow starts it, and half a second (500 ms) later it fires once. The
  // window thus has time to appear before the connect request occupies it.
  ConnectTimer = new TTimer(this);
  ConnectTimer->SetName("ConnectTimer");
  ConnectTimer->SetEnabled(false);
  ConnectTimer->SetInterval(500);
  ConnectTimer->SetOnTimer(TNotifyEvent(this, &TFMain::ConnectTimerTimer));
  MsgTimer = new TTimer(this);
  MsgTimer->SetName("MsgTimer");
  MsgTimer->SetEnabled(false);
  // Ten seconds; like the connect timer it is created switched off.
  MsgTimer->SetInterval(10000);
  MsgTimer->SetOnTimer(TNotifyEvent(this, &TFMain::MsgTimerTimer));
  SaveDialog = new TSaveDialog(this);
  SaveDialog->SetName("SaveDialog");
  ConfigureExportDialog(*SaveDialog);
  // Has to come before BuildAreas, whose tool bar buttons are bound to the actions created here.
  BuildCommands();

  // The connection strip: the connect button and the information line.
  TopPanel = NewPanel(this, this, "TopPanel", alTop, 29);
  ButtonsPanel = NewPanel(this, TopPanel, "ButtonsPanel", alLeft, 126);
  ConnectSpeedButton = new TSpeedButton(this);
  ConnectSpeedButton->SetName("ConnectSpeedButton");
  ConnectSpeedButton->SetParent(ButtonsPanel);
  ConnectSpeedButton->SetAlign(alLeft);
  ConnectSpeedButton->SetFlat(true);
  // A group of one button: the group index lets the button stay down while connected, and
  // AllowAllUp lets the next click release it. Without AllowAllUp the user could not disconnect
  // with this button.
  ConnectSpeedButton->SetGroupIndex(1);
  ConnectSpeedButton->SetAllowAllUp(true);
  ConnectSpeedButton->SetAction(MainConnectAction);
  ConnectSpeedButton->SetShowHint(true);
  {
    TBitmap plug;
    DrawConnectGlyph(plug);
    ConnectSpeedButton->Glyph()->Assign(plug);
  }
  Panel4 = NewPanel(this, ButtonsPanel, "Panel4", alLeft, 3);
  InfoSpeedButton = new TSpeedButton(this);
  InfoSpeedButton->SetName("InfoSpeedButton");
  InfoSpeedButton->SetParent(ButtonsPanel);
  // Takes what the others leave of the panel's width of 126: with the connect button at 30 and
  // Panel4 at 3 that is 93.
  InfoSpeedButton->SetAlign(alClient);
  InfoSpeedButton->SetFlat(true);
  InfoSpeedButton->SetAction(MainGetAction);
  InfoSpeedButton->Font()->SetColor(clNavy);
  InfoSpeedButton->Font()->SetStyle(fsUnderline);
  InfoPanel = NewPanel(this, TopPanel, "InfoPanel", alClient, 0);
  MessageShape = BackgroundShape(this, InfoPanel, "MessageShape");
  MessageShape->Brush()->SetColor(clBtnFace);
  MessageLabel = LineLabel(this, InfoPanel, "MessageLabel");
  // One line, centred in the strip's height by its place.
  MessageLabel->SetAlign(alNone);
  // The strip is 29 high, so the label's top is (29 - 15) / 2 = 7. The width is the info panel's
  // present one, and the left and right anchors set next make the label follow when the panel is
  // resized.
  MessageLabel->SetBounds(0, (TopPanel->Height() - 15) / 2, InfoPanel->Width(), 15);
  MessageLabel->SetAnchors(akLeft | akTop | akRight);

  // The progress bar and the status line, from the bottom up.
  Panel1 = NewPanel(this, this, "Panel1", alBottom, 19);
  ProgressBar = new TProgressBar(this);
  ProgressBar->SetName("ProgressBar");
  ProgressBar->SetParent(Panel1);
  ProgressBar->SetBounds(0, 2, 325, 17);
  ProgressBar->SetStep(1);
  StatusPanel = NewPanel(this, this, "StatusPanel", alBottom, 20);
  StatusPanel->Font()->SetStyle(fsBold);
  StatusShape = BackgroundShape(this, StatusPanel, "StatusShape");
  StatusShape->Brush()->SetColor(clBtnFace);
  StatusAnimate = new TAnimate(this);
  StatusAnimate->SetName("StatusAnimate");
  StatusAnimate->SetParent(StatusPanel);
  StatusAnimate->SetCommonAVI(aviFindComputer);
  // The animation covers 2 to 18 across, and the status text starts at 22, so the text does not
  // move when ShowBusy shows or hides the animation.
  StatusAnimate->SetBounds(2, 2, 16, 16);
  StatusAnimate->SetVisible(false);
  StatusLabel = new TLabel(this);
  StatusLabel->SetName("StatusLabel");
  StatusLabel->SetParent(StatusPanel);
  StatusLabel->SetShowAccelChar(false);
  StatusLabel->SetTransparent(true);
  StatusLabel->SetBounds(22, 3, 600, 14);
  Bevel1 = new TBevel(this);
  Bevel1->SetName("Bevel1");
  Bevel1->SetParent(Panel1);
  Bevel1->SetBounds(325, 0, 2, 19);
  StatusBar = new TStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(Panel1);
  // The row adds up to the client width of 808: the progress bar takes 325, the bevel 2, and the
  // status bar starts at 327 and is 481 wide. The anchors give any further width to the status
  // bar, so a change to one of these numbers needs the others adjusted.
  StatusBar->SetBounds(327, 0, 481, 19);
  StatusBar->SetAnchors(akLeft | akTop | akRight);
  StatusBar->SetSimplePanel(true);
  // With automatic hints on, the hint of the control or command under the mouse appears in the
  // bar's single panel.
  StatusBar->SetAutoHint(true);
  BuildAreas();
  // Comes after BuildAreas because the columns are added to the grids made there.
  BuildColumns();
}

// ---------------------------------------------------------------------------
// Showing, closing and the connect command

void TFMain::FormShow(TObject* /*sender*/) { ConnectTimer->SetEnabled(true); }

void TFMain::FormCloseQuery(TObject* /*sender*/, bool& canClose) {
  // A request under way holds the window: closing it would pull the data
  // client and the answer book from under the call that uses them.
  if (depth_ > 0) canClose = false;
}

void TFMain::ConnectTimerTimer(TObject* /*sender*/) {
  // Switched off before anything else, which makes the timer fire once. ClientRPCUpdate lets
  // timers run during a request, so a timer left on could tick inside the connect and execute the
  // action again, which would toggle it back to disconnect.
  ConnectTimer->SetEnabled(false);
  // Goes through the action and not straight to the request, so that the check mark and the button
  // change with it. When the name or the password is missing, or the settings table is not open,
  // both read as empty or one does, and the user has to connect by hand.
  if (!SettingText("USR_NM").empty() && !SettingText("USR_PSW").empty()) MainConnectAction->Execute();
}

// Connects or disconnects according to the action's new check mark, then sets the mark and the
// button to what the data client really reports. After a successful connect it goes on to load the
// packages.
void TFMain::MainConnectActionExecute(TObject* /*sender*/) {
  // The action has checked itself already: checked means "connect".
  try {
    if (MainConnectAction->Checked())
      ExecuteRequest("Refresh", {});
    else
      Disconnect();
  } catch (...) {
    // The click has already flipped the mark, so a failure that throws would leave the button
    // showing a state that was not reached. Both are set back from the client before the error
    // travels on.
    MainConnectAction->SetChecked(Client->Active());
    ConnectSpeedButton->SetDown(Client->Active());
    throw;
  }
  // Needed without an exception too: ExecuteRequest can answer false, and then the mark returns to
  // unchecked if the client is not active.
  MainConnectAction->SetChecked(Client->Active());
  ConnectSpeedButton->SetDown(Client->Active());
  // Ends here after a disconnect, after a failed connect, and when there is no data module to load
  // the packages into.
  if (!ConnectSpeedButton->Down() || !dm_) return;
  // Connected: first a reserve that an earlier run left unfinished (the
  // server may hold its lines while the basket still does), then the open
  // packages and the current one's lines.
  FinishPendingReserve();
  components::TQXComTable* kits = dm_->OSKitTable;
  // The package the user stands on is passed along with the request; 0 stands for none, when the
  // table is closed or has no rows. The ID is a LongInt field, so the narrower type can hold it.
  const std::int32_t id =
      kits->Active() && !kits->Empty() ? static_cast<std::int32_t>(F(kits, "ID")->AsInteger()) : 0;
  ExecuteActiveKits(Utf8ToAnsi(texts::kRefreshCaption), 0, id, "");
}

// Asks the server for the client's information and shows the first cell of the sheet "Comp" in a
// text window.
void TFMain::MainGetActionExecute(TObject* /*sender*/) {
  if (!ExecuteRequest("GetCliInfo", {})) return;
  // The text is copied out of the book at once, since the next request puts its own answer there.
  const std::string text = AnswerText(AnswerBook->FindSheetByName("Comp"), 0, 0);
  // An empty answer opens no window.
  if (!text.empty()) ShowInfoText(Utf8ToAnsi(texts::kInfoCaption), text, this);
}

// ---------------------------------------------------------------------------
// The caption, the status line and the information line

void TFMain::SetClientName(const std::string& name) {
  // The name is kept apart from the caption because the exports ask for it through ExportHost.
  clientName_ = name;
  const std::string title = TApplication::Instance().Title();
  SetCaption(name.empty() ? title : title + Utf8ToAnsi(texts::kClientCaption) + name);
}

// Mode 0 begins the busy display and any other value ends it. The two branches are mirror images,
// so each call with 0 needs a later call with another value, or the animation keeps running.
void TFMain::ShowBusy(int mode) {
  if (mode == 0) {
    StatusAnimate->SetVisible(true);
    StatusAnimate->SetActive(true);
    SetStatusText(Utf8ToAnsi(texts::kBusyStatus));
    // What is pending is painted before the request blocks the window; the
    // parts that did not change are not painted again.
    Update();
  } else {
    SetStatusText("");
    StatusAnimate->SetActive(false);
    StatusAnimate->SetVisible(false);
  }
}

void TFMain::SetStatusText(const std::string& text) {
  StatusLabel->SetCaption(text);
  // Painted at once and not left to the message loop, which gets no turn while a request blocks
  // the window; otherwise the busy text could appear only after the work is done.
  StatusPanel->Repaint();
}

void TFMain::SetMessageText(const std::string& text) {
  // The text is remembered as it was given; the blank put before it in the label is only a margin
  // and must not find its way into messageText_.
  messageText_ = text;
  MessageLabel->SetCaption(" " + text);
}

// The colour of the information line lives in the brush of its background shape alone, so reading
// and setting cannot drift apart.
TColor TFMain::GetMessageColor() const { return MessageShape->Brush()->Color(); }
void TFMain::SetMessageColor(TColor color) { MessageShape->Brush()->SetColor(color); }

// The date and the time come from the synchronised clock and not from this computer, so that
// comparisons with server dates do not depend on the local setting.
TDateTime TFMain::GetServerDate() const { return ServerClock->GetDate(); }
TDateTime TFMain::GetServerTime() const { return ServerClock->GetTime(); }

// ---------------------------------------------------------------------------
// The data client's events

int TFMain::ClientRPCError(const std::string& message, int /*code*/) {
  // The data client's text names its classes and the system error behind
  // the failure: it goes to the log, and the user reads what happened in
  // the program's own words.
  std::cerr << "qxorders: " << AnsiToUtf8(message) << std::endl;
  // The button the user pressed is handed back to the data client as the result of the event.
  return ShowMessageBox(Utf8ToAnsi(texts::kNoConnection), Caption(), MB_OK | MB_ICONWARNING);
}

// Called as a request makes progress. The terminate argument is left as it came, so the window
// never asks for a request to be broken off from here.
void TFMain::ClientRPCUpdate(bool& /*terminate*/, int step) {
  ProgressBar->StepBy(step);
  // The window repaints and its timers run; what the user does meanwhile
  // is dropped, so no second command starts inside this one.
  TApplication::Instance().ProcessMessagesWithoutInput();
}

// ---------------------------------------------------------------------------
// The settings record

std::string TFMain::SettingText(const char* field) const {
  // A missing data module or a closed settings table reads as empty text, which callers treat like
  // a field that was never filled in.
  if (!dm_ || !dm_->SettingsTable->Active()) return {};
  return dm_->Field(dm_->SettingsTable, field)->AsString();
}

std::int64_t TFMain::SettingInteger(const char* field) const {
  if (!dm_ || !dm_->SettingsTable->Active()) return 0;
  TQXCustomField* f = dm_->Field(dm_->SettingsTable, field);
  // An empty field and a stored 0 give the same answer, so a caller cannot tell "not set" from
  // zero.
  return f->IsEmpty() ? 0 : f->AsInteger();
}

}  // namespace qx::client

// ---------------------------------------------------------------------------
// Commands, command bar and areas

namespace qx::client {

namespace {

// Makes a bar of flat buttons with the caption beside the picture. The hint arrives as UTF-8 and
// is converted here, so callers pass the text constants unchanged.
TToolBar* NewToolBar(TComponent* owner, TWinControl* parent, const char* name, const char* hint, int buttonWidth) {
  auto* bar = new TToolBar(owner);
  bar->SetName(name);
  bar->SetParent(parent);
  bar->SetAlign(alTop);
  bar->SetHeight(29);
  bar->SetButtonHeight(26);
  bar->SetButtonWidth(buttonWidth);
  bar->SetShowCaptions(true);
  bar->SetList(true);
  bar->SetFlat(true);
  // Keeps the buttons in one row: the bar is 29 high for buttons of 26, and a second row would be
  // cut off.
  bar->SetWrapable(false);
  bar->SetHint(Utf8ToAnsi(hint));
  bar->SetShowHint(true);
  return bar;
}

// Tool bar items are laid out in the order they are placed: each goes to
// the right of the last one.
int NextLeft(TToolBar* bar) {
  // Looks for the greatest right edge and does not trust the last child to be the rightmost. An
  // empty bar gives 0; with a control from 0 to 54 and a separator 8 wide after it, the next item
  // starts at 62.
  int right = 0;
  for (int i = 0; i < bar->ControlCount(); ++i) right = std::max(right, bar->Controls(i)->Left() + bar->Controls(i)->Width());
  return right;
}

void AddButton(TComponent* owner, TToolBar* bar, TAction* action) {
  auto* button = new TToolButton(owner);
  // The position is set before the parent, because the bar sorts the button in by its Left when it
  // is inserted. In the other order the button would arrive with Left at 0 and could land in front
  // of the earlier ones.
  button->SetLeft(NextLeft(bar));
  button->SetParent(bar);
  // The action supplies the caption, the hint and the enabled and visible states, so a button is
  // hidden or shown through its action and not directly.
  button->SetAction(action);
}

// As with the buttons, position, style and width are settled before the bar takes the item in, so
// that it is laid out as a gap of 8 from the start.
void AddSeparator(TComponent* owner, TToolBar* bar) {
  auto* button = new TToolButton(owner);
  button->SetLeft(NextLeft(bar));
  button->SetStyle(tbsSeparator);
  button->SetWidth(8);
  button->SetParent(bar);
}

controls::TQXDWNavigator* AddNavigator(TComponent* owner, TToolBar* bar, const char* name,
                                       components::TQXComDataSource* source, controls::TQXNavigateTypeSet buttons) {
  auto* navigator = new controls::TQXDWNavigator(owner);
  navigator->SetName(name);
  navigator->SetLeft(NextLeft(bar));
  navigator->SetParent(bar);
  navigator->SetFlat(true);
  navigator->SetVisibleButtons(buttons);
  navigator->SetButtonWidth(27);
  navigator->SetButtonHeight(26);
  // The source may be null when the window was made without a data module; the navigator then has
  // no table to move in.
  navigator->SetDataSource(source);
  navigator->SetShowHint(true);
  return navigator;
}

// The common grid of the three areas. multiRows adds the selection of several rows, which the
// lines and the basket use; the package grid goes without it, since the lines below it belong to
// one current package.
controls::TQXDWGrid* NewGrid(TComponent* owner, TWinControl* parent, const char* name, bool multiRows) {
  using namespace controls;
  auto* grid = new TQXDWGrid(owner);
  grid->SetName(name);
  grid->SetParent(parent);
  grid->SetAlign(alClient);
  // The values of TQXGridOption are bit numbers and not masks, so each is shifted into place
  // before it is joined to the set. The cast is needed because the joining is done in a wider
  // integer type.
  TQXGridOptions options = 0;
  for (TQXGridOption o : {qgFlat, qgTitles, qgIndicator, qgColLines, qgRowLines, qgColumnResize, qgRowSelect,
                          qgShowSelection, qgMultiSelectCols, qgConfirmDelete})
    options = static_cast<TQXGridOptions>(options | (1u << o));
  if (multiRows) options = static_cast<TQXGridOptions>(options | (1u << qgMultiSelectRows));
  grid->SetOptions(options);
  grid->SetShowHint(true);
  return grid;
}

}  // namespace

// Both the constructor's loading and the saving in BeforeDestruction take this list, so what is
// restored is the same set that was written. The package panel is in it for its height, which the
// splitter below it changes.
std::vector<TControl*> TFMain::LayoutControls() const { return {OSKitPanel, OSKitDWGrid, OSDetailDWGrid}; }

// Creates the commands with their handlers, then the backlog popup, then the command bar. Captions
// and hints come from the text constants, and a null hint means the command has none.
void TFMain::BuildCommands() {
  TActionManager* m = ActionManager;
  using namespace texts;
  HelpAboutAction = NewAction(this, m, "HelpAboutAction", kHelpAboutCaption, kHelpAboutHint, ShortCut(VK_F1, ssAlt));
  HelpAboutAction->OnExecute = TNotifyEvent(this, &TFMain::HelpAboutActionExecute);
  SettingsAction = NewAction(this, m, "SettingsAction", kActionSettingsCaption, kActionSettingsHint);
  SettingsAction->OnExecute = TNotifyEvent(this, &TFMain::SettingsActionExecute);
  SearchAction = NewAction(this, m, "SearchAction", kActionSearchCaption, kActionSearchHint, ShortCut('F', ssCtrl));
  SearchAction->OnExecute = TNotifyEvent(this, &TFMain::SearchActionExecute);
  // Starts hidden, as does OrderAction, although both get an entry on the command bar further
  // down. The entries follow their action, so making the action visible is enough to bring the
  // command up.
  SearchAction->SetVisible(false);
  OrderAction = NewAction(this, m, "OrderAction", kOrderCaption, kOrderHint, ShortCut('F', ssAlt));
  OrderAction->OnExecute = TNotifyEvent(this, &TFMain::OrderActionExecute);
  OrderAction->SetVisible(false);
  HistoryAction = NewAction(this, m, "HistoryAction", kActionHistoryCaption, kActionHistoryHint);
  HistoryAction->OnExecute = TNotifyEvent(this, &TFMain::HistoryActionExecute);
  OrderStateAction = NewAction(this, m, "OrderStateAction", kOrderStateCaption, kOrderStateHint);
  OrderStateAction->OnExecute = TNotifyEvent(this, &TFMain::OrderStateActionExecute);
  NewArrAction = NewAction(this, m, "NewArrAction", kNewArrCaption, kNewArrHint);
  NewArrAction->OnExecute = TNotifyEvent(this, &TFMain::NewArrActionExecute);
  MeetingHistoryAction = NewAction(this, m, "MeetingHistoryAction", kMeetingHistoryCaption, kMeetingHistoryHint);
  MeetingHistoryAction->OnExecute = TNotifyEvent(this, &TFMain::MeetingHistoryActionExecute);
  AdditionSpecPropositionAction =
      NewAction(this, m, "AdditionSpecPropositionAction", kSpecPropositionCaption, nullptr);
  AdditionSpecPropositionAction->OnExecute = TNotifyEvent(this, &TFMain::AdditionSpecPropositionActionExecute);
  PriceExportAction = NewAction(this, m, "PriceExportAction", kPriceExportCaption, nullptr);
  PriceExportAction->OnExecute = TNotifyEvent(this, &TFMain::PriceExportActionExecute);
  PresenceExportAction = NewAction(this, m, "PresenceExportAction", kPresenceExportCaption, nullptr);
  PresenceExportAction->OnExecute = TNotifyEvent(this, &TFMain::PresenceExportActionExecute);

  OSKitAddAction = NewAction(this, m, "OSKitAddAction", kKitAddCaption, kKitAddHint);
  OSKitAddAction->OnExecute = TNotifyEvent(this, &TFMain::OSKitAddActionExecute);
  OSKitDeleteAction = NewAction(this, m, "OSKitDeleteAction", kKitDeleteCaption, kKitDeleteHint);
  OSKitDeleteAction->OnExecute = TNotifyEvent(this, &TFMain::OSKitDeleteActionExecute);
  OSKitCommentAction = NewAction(this, m, "OSKitCommentAction", kKitCommentCaption, kKitCommentHint);
  OSKitCommentAction->OnExecute = TNotifyEvent(this, &TFMain::OSKitCommentActionExecute);
  OSKitDeliveryAction = NewAction(this, m, "OSKitDeliveryAction", kKitDeliveryCaption, kKitDeliveryHint);
  OSKitDeliveryAction->OnExecute = TNotifyEvent(this, &TFMain::OSKitDeliveryActionExecute);
  OSKitMeetingAction = NewAction(this, m, "OSKitMeetingAction", kKitMeetingCaption, kKitMeetingHint);
  OSKitMeetingAction->OnExecute = TNotifyEvent(this, &TFMain::OSKitMeetingActionExecute);
  OSDetailDeleteAction = NewAction(this, m, "OSDetailDeleteAction", kDetailDeleteCaption, kDetailDeleteHint);
  OSDetailDeleteAction->OnExecute = TNotifyEvent(this, &TFMain::OSDetailDeleteActionExecute);
  OSDetailSumAction = NewAction(this, m, "OSDetailSumAction", kSumCaption, kSumHint);
  OSDetailSumAction->OnExecute = TNotifyEvent(this, &TFMain::OSDetailSumActionExecute);

  // The basket commands use Insert and Delete with Ctrl or Shift, which leaves the plain keys to
  // the grid that has the focus.
  BasketAddPresAction = NewAction(this, m, "BasketAddPresAction", kBasketAddPresCaption, kBasketAddPresHint,
                                  ShortCut(VK_INSERT, ssCtrl));
  BasketAddPresAction->OnExecute = TNotifyEvent(this, &TFMain::BasketAddPresActionExecute);
  BasketAddOrdAction = NewAction(this, m, "BasketAddOrdAction", kBasketAddOrdCaption, kBasketAddOrdHint,
                                 ShortCut(VK_INSERT, ssShift));
  BasketAddOrdAction->OnExecute = TNotifyEvent(this, &TFMain::BasketAddOrdActionExecute);
  BasketDeleteAction = NewAction(this, m, "BasketDeleteAction", kBasketDeleteCaption, kBasketDeleteHint,
                                 ShortCut(VK_DELETE, ssCtrl));
  BasketDeleteAction->OnExecute = TNotifyEvent(this, &TFMain::BasketDeleteActionExecute);
  BasketSumAction = NewAction(this, m, "BasketSumAction", kSumCaption, kSumHint);
  BasketSumAction->OnExecute = TNotifyEvent(this, &TFMain::BasketSumActionExecute);
  // Hidden at the start together with BasketQueryAction, while both already have their buttons on
  // the basket's bar.
  BasketSumAction->SetVisible(false);
  BasketQueryAction = NewAction(this, m, "BasketQueryAction", kBasketQueryCaption, kBasketQueryHint);
  BasketQueryAction->OnExecute = TNotifyEvent(this, &TFMain::BasketQueryActionExecute);
  BasketQueryAction->SetVisible(false);
  BasketBacklogAction = NewAction(this, m, "BasketBacklogAction", kBacklogCaption, kBacklogHint);
  BasketBacklogAction->OnExecute = TNotifyEvent(this, &TFMain::BasketBacklogActionExecute);
  BasketBacklogAllAction = NewAction(this, m, "BasketBacklogAllAction", kBacklogAllCaption, nullptr);
  BasketBacklogAllAction->OnExecute = TNotifyEvent(this, &TFMain::BasketBacklogAllActionExecute);
  BasketBacklogSelAction = NewAction(this, m, "BasketBacklogSelAction", kBacklogSelCaption, nullptr);
  BasketBacklogSelAction->OnExecute = TNotifyEvent(this, &TFMain::BasketBacklogSelActionExecute);

  BasketBacklogPopupActionBar = new TPopupActionBar(this);
  BasketBacklogPopupActionBar->SetName("BasketBacklogPopupActionBar");
  // The two backlog choices are offered in this popup and have no buttons of their own. An item
  // takes its text and its handler from the action.
  for (TAction* action : {BasketBacklogAllAction, BasketBacklogSelAction}) {
    auto* item = new TMenuItem(this);
    item->SetAction(action);
    BasketBacklogPopupActionBar->Items()->Add(item);
  }

  // The command bar: a first entry on no bar for the help item (its
  // shortcut still works), then the tool bar's items.
  XPColorMap = new TXPColorMap(this);
  XPColorMap->SetName("XPColorMap");
  XPColorMap->SetHighlightColor(0xEEF6F7);
  XPColorMap->SetUnusedColor(0xEEF6F7);
  XPColorMap->SetBtnSelectedColor(clBtnFace);
  TActionBarItem* help = m->ActionBars()->Add();
  TActionClientItem* helpMenu = help->Items()->Add();
  helpMenu->SetCaption(Utf8ToAnsi(kHelpMenuCaption));
  helpMenu->Items()->AddAction(HelpAboutAction);
  ActionToolBar = new TActionToolBar(this);
  ActionToolBar->SetName("ActionToolBar");
  ActionToolBar->SetParent(this);
  ActionToolBar->SetAlign(alTop);
  ActionToolBar->SetHeight(66);
  ActionToolBar->SetShowHint(true);
  ActionToolBar->SetColorMap(XPColorMap);
  // The second entry of the manager is the one tied to a visible bar. The entries added below
  // appear on it from left to right in the order of these calls.
  TActionBarItem* bar = m->ActionBars()->Add();
  bar->SetActionBar(ActionToolBar);
  TActionClients* items = bar->Items();
  for (TAction* action : {HistoryAction, OrderStateAction, MeetingHistoryAction, SearchAction, OrderAction, NewArrAction})
    items->AddAction(action);
  items->AddSeparator();
  TActionClientItem* exports = items->Add();
  exports->SetCaption(Utf8ToAnsi(kExportMenuCaption));
  // These three commands have no shortcut, so the space for one is switched off in the submenu.
  for (TAction* action : {AdditionSpecPropositionAction, PriceExportAction, PresenceExportAction})
    exports->Items()->AddAction(action)->SetShowShortCut(false);
  items->AddSeparator();
  items->AddAction(SettingsAction);
  items->AddAction(HelpAboutAction);
  // The bar is attached to the manager last, when its entries are complete.
  ActionToolBar->SetActionManager(m);
}

// Stacks the three working areas below the connection strip: packages (140 high), lines (168) and
// the basket, which takes the rest, with a splitter 3 high between neighbours.
void TFMain::BuildAreas() {
  using namespace texts;
  using controls::NavigateSet;
  // The packages.
  OSKitPanel = NewPanel(this, this, "OSKitPanel", alTop, 140);
  OSKitPanel->Constraints()->SetMinHeight(140);
  // Controls aligned to the top are stacked by their Top, so each new one is first put at the
  // lower edge of the one before. Left at 0 it would slide in above the connection strip. The same
  // step is repeated for both splitters and the lines panel.
  OSKitPanel->SetTop(TopPanel->Top() + TopPanel->Height());
  OSKitToolBar = NewToolBar(this, OSKitPanel, "OSKitToolBar", kKitsBarHint, 98);
  OSKitDWNavigator = AddNavigator(this, OSKitToolBar, "OSKitDWNavigator", dm_ ? dm_->OSKitTable : nullptr,
                                  controls::kDefaultVisibleButtons);
  // Asked before a navigator button acts; the handler can refuse the built-in action by clearing
  // canAction and do something else instead.
  OSKitDWNavigator->CanActionProc = controls::TQXNavigatorCanActionProc(this, &TFMain::OSKitDWNavigatorCanActionProc);
  OSKitDWNavigator->OnClick = controls::TQXNavigatorClickEvent(this, &TFMain::OSKitDWNavigatorClick);
  AddSeparator(this, OSKitToolBar);
  for (TAction* action : {OSKitAddAction, OSKitDeleteAction, OSKitCommentAction}) AddButton(this, OSKitToolBar, action);
  AddSeparator(this, OSKitToolBar);
  AddButton(this, OSKitToolBar, OSKitDeliveryAction);
  AddSeparator(this, OSKitToolBar);
  AddButton(this, OSKitToolBar, OSKitMeetingAction);
  OSKitDWGrid = NewGrid(this, OSKitPanel, "OSKitDWGrid", false);
  OSKitDWGrid->OnActivateRecord = TNotifyEvent(this, &TFMain::OSKitDWGridActivateRecord);
  OSKitDWGrid->OnDblClick = TNotifyEvent(this, &TFMain::OSKitDWGridDblClick);
  OSKitDWGrid->OnKeyDown = TKeyEvent(this, &TFMain::OSKitDWGridKeyDown);
  OSKitDWGrid->OnKeyPress = TKeyPressEvent(this, &TFMain::OSKitDWGridKeyPress);
  OSKitDWGrid->OnUpdateObject = controls::TQXControlUpdateObjectEvent(this, &TFMain::OSKitDWGridUpdateObject);
  OSKitDWGrid->OnDrawColumnCell = controls::TQXGridDrawColumnCellEvent(this, &TFMain::OSKitDWGridDrawColumnCell);
  Splitter1 = new TSplitter(this);
  Splitter1->SetName("Splitter1");
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alTop);
  // A splitter resizes the neighbour it touches, so it must lie directly under the package panel;
  // elsewhere it would drag another area.
  Splitter1->SetTop(OSKitPanel->Top() + OSKitPanel->Height());
  Splitter1->SetHeight(3);

  // The current package's lines.
  OSDetailPanel = NewPanel(this, this, "OSDetailPanel", alTop, 168);
  OSDetailPanel->Constraints()->SetMinHeight(140);
  OSDetailPanel->SetTop(Splitter1->Top() + Splitter1->Height());
  OSDetailToolBar = NewToolBar(this, OSDetailPanel, "OSDetailToolBar", kDetailBarHint, 81);
  OSDetailDWNavigator = AddNavigator(this, OSDetailToolBar, "OSDetailDWNavigator",
                                     dm_ ? dm_->OSDetailTable : nullptr, controls::kDefaultVisibleButtons);
  OSDetailDWNavigator->CanActionProc =
      controls::TQXNavigatorCanActionProc(this, &TFMain::OSDetailDWNavigatorCanActionProc);
  AddSeparator(this, OSDetailToolBar);
  AddButton(this, OSDetailToolBar, OSDetailDeleteAction);
  AddSeparator(this, OSDetailToolBar);
  AddButton(this, OSDetailToolBar, OSDetailSumAction);
  OSDetailDWGrid = NewGrid(this, OSDetailPanel, "OSDetailDWGrid", true);
  Splitter = new TSplitter(this);
  Splitter->SetName("Splitter");
  Splitter->SetParent(this);
  Splitter->SetAlign(alTop);
  Splitter->SetTop(OSDetailPanel->Top() + OSDetailPanel->Height());
  Splitter->SetHeight(3);

  // The basket.
  BasketPanel = NewPanel(this, this, "BasketPanel", alClient, 0);
  // Of these 118 the notice strip takes 17 and the tool bar 29, which leaves the grid at least 72.
  BasketPanel->Constraints()->SetMinHeight(118);
  MsgPanel = NewPanel(this, BasketPanel, "MsgPanel", alTop, 17);
  MsgShape = BackgroundShape(this, MsgPanel, "MsgShape");
  MsgShape->Brush()->SetColor(clBtnFace);
  MsgLabel = LineLabel(this, MsgPanel, "MsgLabel");
  MsgLabel->Font()->SetColor(clWindowText);
  BasketToolBar = NewToolBar(this, BasketPanel, "BasketToolBar", kBasketBarHint, 97);
  // Puts the bar at 17, just under the notice strip; at 0 it would be stacked above it.
  BasketToolBar->SetTop(MsgPanel->Height());
  BasketDWNavigator = AddNavigator(this, BasketToolBar, "BasketDWNavigator", dm_ ? dm_->BasketTable : nullptr,
                                   NavigateSet({controls::qntFirst, controls::qntLast}));
  AddSeparator(this, BasketToolBar);
  for (TAction* action : {BasketAddPresAction, BasketAddOrdAction, BasketDeleteAction})
    AddButton(this, BasketToolBar, action);
  AddSeparator(this, BasketToolBar);
  for (TAction* action : {BasketSumAction, BasketQueryAction, BasketBacklogAction}) AddButton(this, BasketToolBar, action);
  BasketDWGrid = NewGrid(this, BasketPanel, "BasketDWGrid", true);
  // Opens the grid for typing as a whole. What may really be changed is decided per column in
  // BuildColumns, where the quantity alone is left open.
  BasketDWGrid->SetReadOnly(false);
  BasketDWGrid->OnUpdateObject = controls::TQXControlUpdateObjectEvent(this, &TFMain::BasketDWGridUpdateObject);
  BasketDWGrid->OnDrawColumnCell = controls::TQXGridDrawColumnCellEvent(this, &TFMain::BasketDWGridDrawColumnCell);
  // The three grids share the progress bar that the requests also use, so only one of them can
  // show its progress at a time.
  for (controls::TQXDWGrid* grid : {OSKitDWGrid, OSDetailDWGrid, BasketDWGrid}) grid->SetProgressBar(ProgressBar);
  // The basket grid has the focus at start.
  SetActiveControl(BasketDWGrid);
}

void TFMain::BuildColumns() {
  using controls::TQXGridColumn;
  auto column = [this](controls::TQXDWGrid* grid, components::TQXComTable* table, const char* field,
                       const char* title, int width, TAlignment alignment = platform::taLeftJustify) {
    // The test protects F, which uses the data module without checking it: table is null when
    // there is none. A null field is also how the mark columns ask for a column that belongs to no
    // field.
    TQXGridColumn* c = AddGridColumn(grid, field && table ? F(table, field) : nullptr, title, width);
    c->SetAlignment(alignment);
    return c;
  };
  // A column of marks drawn in the symbol font, filled by a handler.
  auto marks = [&](controls::TQXDWGrid* grid, const char* title, const char* hint, int width,
                   void (TFMain::*handler)(TObject*, TQXGridColumn*, std::string&, TObject*)) {
    // The column has no field behind it; its text comes from the handler, which is bound at the
    // end. It is read-only because there is no stored value an edit could go to.
    TQXGridColumn* c = column(grid, nullptr, nullptr, title, width, platform::taCenter);
    c->Title()->SetHint(Utf8ToAnsi(hint));
    // The heading is set in the symbol font as well as the cells, so its character shows as a sign
    // and not as the letter written in the source. The hint tells the user in words what the
    // column means.
    c->Title()->Font()->SetName("Wingdings");
    c->Title()->SetAlignment(platform::taCenter);
    c->Font()->SetName("Wingdings");
    c->Font()->SetSize(9);
    c->SetReadOnly(true);
    c->SetOnNeedData(controls::TQXGridColumnNeedDataEvent(this, handler));
    return c;
  };
  components::TQXComTable* kits = dm_ ? dm_->OSKitTable : nullptr;
  components::TQXComTable* lines = dm_ ? dm_->OSDetailTable : nullptr;
  components::TQXComTable* basket = dm_ ? dm_->BasketTable : nullptr;

  column(OSKitDWGrid, kits, "K_NUMB", "№|п/п", 44, platform::taRightJustify);
  column(OSKitDWGrid, kits, "K_DATE", "Дата|открытия", 57);
  column(OSKitDWGrid, kits, "CLI_COM", "|Комментарий", 225);
  column(OSKitDWGrid, kits, "OE_DATE", "Дата окончания|заказа", 90);
  column(OSKitDWGrid, kits, "OE_TIME", "Время окончания|заказа", 94);

  marks(OSDetailDWGrid, "|)", texts::kOrderedColumnHint, 17, &TFMain::OSDetailDWGridColumns0NeedData);
  column(OSDetailDWGrid, lines, "MAN_NAME", "|Производитель", 150);
  column(OSDetailDWGrid, lines, "INDEKS", "№|производителя", 188);
  column(OSDetailDWGrid, lines, "NUMB", "Кол-|во", 30, platform::taRightJustify);
  column(OSDetailDWGrid, lines, "CLI_PRICE_UAH", "Входная|цена, грн.", 59, platform::taRightJustify);
  // AddCliPriceUAH is a calculated field and exists only as a component, here and in the basket;
  // it cannot be found among the stored columns of either table.
  column(OSDetailDWGrid, lines, "AddCliPriceUAH", "Цена|продажи, грн.", 80, platform::taRightJustify);

  // Two mark columns lead the basket, each with its own handler. The handler belongs to the column
  // object, so the number in its name only echoes the position.
  marks(BasketDWGrid, "|)", texts::kOrderedColumnHint, 17, &TFMain::BasketDWGridColumns0NeedData);
  marks(BasketDWGrid, "|В", texts::kReturnColumnHint, 13, &TFMain::BasketDWGridColumns1NeedData);
  column(BasketDWGrid, basket, "MAN_NAME", "|Производитель", 150)->SetReadOnly(true);
  column(BasketDWGrid, basket, "INDEKS", "№|производителя", 188)->SetReadOnly(true);
  TQXGridColumn* numb = column(BasketDWGrid, basket, "NUMB", "Требуемое|кол-во", 75, platform::taRightJustify);
  numb->Title()->Font()->SetStyle(fsBold);
  // The one column a user types into: the quantity wanted. A grid column
  // is read-only unless told otherwise.
  numb->SetReadOnly(false);
  // Stays read-only beside the open quantity column; the bold type here is on the cells, while the
  // quantity has it on its heading.
  TQXGridColumn* amount = column(BasketDWGrid, basket, "AMOUNT", "Доступное|кол-во", 62, platform::taRightJustify);
  amount->Font()->SetStyle(fsBold);
  amount->SetReadOnly(true);
  column(BasketDWGrid, basket, "CLI_PRICE_UAH", "Входная|цена, грн.", 59, platform::taRightJustify)->SetReadOnly(true);
  column(BasketDWGrid, basket, "AddCliPriceUAH", "Цена|продажи, грн.", 80, platform::taRightJustify)->SetReadOnly(true);

  for (controls::TQXDWGrid* grid : {OSKitDWGrid, OSDetailDWGrid, BasketDWGrid}) {
    // Without a data module the grids keep their columns but show no rows.
    if (!dm_) continue;
    // The sources are given once all columns are in place. The choice has to match the tables
    // whose fields the columns took above, or a grid would follow one table and show the fields of
    // another.
    grid->SetDataSource(grid == OSKitDWGrid ? kits : grid == OSDetailDWGrid ? lines : basket);
  }
}

// Requires a data module. The callers here check first: the connect command returns early without
// one, and the column helper tests the table.
TQXCustomField* TFMain::F(components::TQXComTable* table, const char* field) const { return dm_->Field(table, field); }

// ---------------------------------------------------------------------------
// Window commands

void TFMain::AdditionSpecPropositionActionExecute(TObject* /*sender*/) { ExportSpecialOffer(ExportHost()); }
// Each export command makes a new host for its one run, so nothing is carried over from an earlier
// export.
void TFMain::PriceExportActionExecute(TObject* /*sender*/) { ExportPriceList(ExportHost()); }
void TFMain::PresenceExportActionExecute(TObject* /*sender*/) { ExportStockList(ExportHost()); }

// Lends the exports what they need of the window as a set of callbacks, so they work without
// knowing the window itself. The callbacks hold a plain pointer to the window, so a host must not
// be kept longer than the window lives.
TExportHost TFMain::ExportHost() {
  TExportHost host;
  host.SaveDialog = SaveDialog;
  // Answers the window's own book, or null when the request failed. The book stays the window's
  // property and the next request refills it, so an export has to finish reading one answer before
  // it sends another request.
  host.ExecuteRequest = [this](const std::string& request, const std::vector<TVariant>& values) -> TQXMemoryBook* {
    return ExecuteRequest(request, values) ? AnswerBook.get() : nullptr;
  };
  // The bar has two states here: full goes to its maximum, anything else back to 0. Going through
  // Max() keeps this right if the range of the bar changes.
  host.SetProgress = [this](bool full) { ProgressBar->SetPosition(full ? ProgressBar->Max() : 0); };
  host.Repaint = [this] { Repaint(); };
  // The date is read when the export asks and not when the host is made; the client name below
  // works in the same way.
  host.ServerDate = [this] { return GetServerDate(); };
  host.ClientName = [this] { return clientName_; };
  // The percentage the windows add to their prices (none when unset or out
  // of range), so that a list agrees with the windows and the server is
  // never sent an empty value, which it refuses.
  host.AddPercent = [] { return TVariant(SettingsAddPercent()); };
  return host;
}

}  // namespace qx::client
