/*
 * Runs one named server request at a time through an owned data client. Execute is the way in: it
 * connects on demand, appends two values to the caller's list and hands over to CallWithRetry,
 * which lets CallOnce make the remote call for the chosen kind and repeats it after a broken
 * connection. Answers and failure texts stay in members of the client until a later call replaces
 * them. The reflection packs the requests of several tables into one such call, and the monitor
 * hooks the data client's OnAfterQuery to log durations. Events and message pumping run in between
 * and may destroy sub-components, so pointers are tested again after them.
 */
#include "components/application_client.h"

#include <cstring>
#include <utility>

#include "foundation/raw_memory.h"
#include "foundation/string_kinds.h"
#include "foundation/value_conversions.h"
#include "network/advance_protocol.h"
#include "platform/abort_error.h"
#include "platform/application.h"
#include "platform/locale_settings.h"

namespace qx::components {

using platform::TComponent;
using platform::TObject;

namespace {

// Owns a block of the network client's allocator for one call.
struct TQXCallBlock {
  // Null data with size 0 stands for an empty block. The remote buffer calls receive both fields
  // directly, so after a call they describe the answer instead of the bytes put in here.
  void* data = nullptr;
  std::int64_t size = 0;
  explicit TQXCallBlock(const std::string& bytes) {
    if (bytes.empty()) return;
    size = static_cast<std::int64_t>(bytes.size());
    AllocMemBlock(data, size);
    std::memcpy(data, bytes.data(), bytes.size());
  }
  // Frees whatever data points to at the end of the call, which need not be the block the
  // constructor allocated.
  ~TQXCallBlock() { FreeMemBlock(data); }
  // A copy would hold the same pointer, and the block would be freed twice.
  TQXCallBlock(const TQXCallBlock&) = delete;
  TQXCallBlock& operator=(const TQXCallBlock&) = delete;
  std::string Bytes() const {
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
  }
};

// The text in cell (0, 0) of a sheet, when it holds one.
std::string CellText(TQXMemorySheet* sheet) {
  // A missing sheet and a missing cell both give empty text, so the result of a sheet look-up can
  // be passed in without a check.
  const TQXMemoryCell* cell = sheet ? sheet->Entry(0, 0) : nullptr;
  if (!cell) return "";
  const TVariant v = cell->GetAsVariant();
  // A number or another non-text value is not taken for a message.
  return v.IsText() ? v.ToString() : std::string();
}

// The reason in an answer block that is a book image with an "Advance"
// sheet; empty for any other bytes.
std::string ReasonInBookImage(const std::string& bytes) {
  if (bytes.empty()) return "";
  // The bytes may be ordinary answer data that is no book at all. A failed load therefore means
  // "no reason given" and must not replace the call's own failure with an exception.
  try {
    TQXMemoryBook book;
    book.LoadFromString(bytes);
    return CellText(book.FindSheetByName(advance::kAdvanceSheet));
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

// ---------------------------------------------------------------------------

TQXApplicationClientMonitor::~TQXApplicationClientMonitor() {
  // A monitor going away unchains itself, so the data client never calls
  // into freed memory.
  if (active_ && client_ && client_->Client()) client_->Client()->OnAfterQuery = chained_;
}

// Append gets its entries from here, so a descendant can log a richer entry type by overriding
// this alone.
std::unique_ptr<TQXApplicationClientMonitorQuery> TQXApplicationClientMonitor::CreateQuery() {
  return std::make_unique<TQXApplicationClientMonitorQuery>();
}

void TQXApplicationClientMonitor::Append(const std::string& text, double time, std::int32_t number) {
  auto query = CreateQuery();
  query->Text = text;
  query->Time = time;
  query->Number = number;
  queries_.push_back(std::move(query));
}

void TQXApplicationClientMonitor::Start() {
  // The test of active_ matters beyond saving work: a second start would store the monitor's own
  // handler in chained_, and AfterQuery would then call itself without end.
  if (active_ || !client_->Client()) return;
  // The log is emptied at a start and not at a stop, so the lines of a finished run stay readable
  // until the next one.
  Clear();
  chained_ = client_->Client()->OnAfterQuery;
  client_->Client()->OnAfterQuery = platform::TNotifyEvent(this, &TQXApplicationClientMonitor::AfterQuery);
  active_ = true;
  Append(MarkerText("Start monitoring"), platform::Now(), -1);
}

void TQXApplicationClientMonitor::Stop() {
  if (!active_) return;
  // The marker is written while the monitor still counts as active; the number -2 lets a viewer
  // tell it from the start (-1) and from calls (0).
  Append(MarkerText("Stop monitoring"), platform::Now(), -2);
  if (client_->Client()) client_->Client()->OnAfterQuery = chained_;
  chained_ = nullptr;
  active_ = false;
}

void TQXApplicationClientMonitor::AfterQuery(TObject* sender) {
  TQXClientInfo& info = client_->Client()->ClientInfo();
  // The text joins the request name that Execute stored with the data client's query name: request
  // "Orders" and query "Load" give "Orders(Load)". The time here is a duration, while the start
  // and stop markers carry a moment.
  Append(client_->Info().Name() + "(" + info.QueryName() + ")", info.Time(), 0);
  // The handler that was installed before the monitor still gets its event, after the entry is
  // logged.
  chained_(sender);
}

std::string TQXApplicationClientMonitor::LineOf(const TQXApplicationClientMonitorQuery& query) {
  // The log is read by people: its parts are split as the locale splits a
  // list.
  const char separator = platform::FormatSettings().ListSeparator;
  std::string line = query.Text;
  // A zero time is left out with its separator. With ";" as the list separator, an entry "A" with
  // time 0 and number 0 becomes "A;0", two parts instead of three.
  if (query.Time != 0) line += separator + DateTimeToStrMs(query.Time);
  line += separator + std::to_string(query.Number);
  return line;
}

std::vector<std::string> TQXApplicationClientMonitor::Lines() const {
  std::vector<std::string> lines;
  for (const auto& q : queries_) lines.push_back(LineOf(*q));
  return lines;
}

void TQXApplicationClientMonitor::AddLinesTo(std::vector<TQXMonitorLine>& list) const {
  // The list is not cleared first, so the lines of several monitors can be gathered in one.
  for (const auto& q : queries_) list.push_back(TQXMonitorLine{LineOf(*q), q->Number});
}

// ---------------------------------------------------------------------------

void TQXBlockingReflection::Begin() {
  // Book and table list are cleared together because slot i of tables_ belongs to sheet i of
  // book_. Requests left from an earlier batch are dropped unsent.
  book_.Clear();
  tables_.clear();
  active_ = true;
}

bool TQXBlockingReflection::End() {
  // An inactive reflection reports success, as there was nothing to do. An active one without
  // tables reports False, because Execute refuses an empty batch.
  bool ok = true;
  if (active_) ok = Execute();
  book_.Clear();
  tables_.clear();
  active_ = false;
  return ok;
}

std::string TQXBlockingReflection::Session() const {
  // The reflection's own name wins; the data client's session is the fallback. An empty result
  // means that RegisterTable accepts a table of any session.
  const std::string own = UpperTrim(name_);
  if (!own.empty() || !client_->Client()) return own;
  return UpperTrim(client_->Client()->SessionName());
}

std::int32_t TQXBlockingReflection::Count() const {
  std::int32_t n = 0;
  for (const TQXReflectedTable* t : tables_)
    if (t) ++n;
  // Slots of departed tables are not counted, so this can be smaller than the number of slots and
  // must not be used as an index bound.
  return n;
}

TQXMemorySheet* TQXBlockingReflection::RegisterTable(TQXReflectedTable* table) {
  if (!active_ || !table) return nullptr;
  const std::string own = Session();
  const std::string theirs = UpperTrim(table->ReflectionSessionName());
  // Sessions are compared only when both sides name one: "SALES" against " sales " passes, "SALES"
  // against an empty name passes, "SALES" against "STOCK" is refused.
  if (!own.empty() && !theirs.empty() && own != theirs)
    RaiseQXErrorFmt("TQXBlockingReflection.RegisterTable", client_, "Forbidden session \"%s\"",
                    {table->ReflectionSessionName()});
  // A table is known by its registration index: no address is kept in a
  // sheet.
  for (std::size_t i = 0; i < tables_.size(); ++i)
    if (tables_[i] == table) return book_.GetSheet(static_cast<std::int32_t>(i));
  // The server answers each alias in one sheet named after it: a second
  // table of the alias would load the first one's answer, columns and all.
  const std::string alias = UpperTrim(table->ReflectionAlias());
  for (const TQXReflectedTable* other : tables_)
    if (other && UpperTrim(other->ReflectionAlias()) == alias)
      RaiseQXErrorClass("TQXBlockingReflection.RegisterTable", client_, "", "",
                        "Another table of \"%s\" is already in the reflection", {table->ReflectionAlias()},
                        ExceptClassOf<TQXReflectionRefused>());
  // The table is added first, so size() - 1 is its own index: the first table gets sheet 0, the
  // second sheet 1. Both refusals come before this line, so a refused table leaves no slot behind.
  tables_.push_back(table);
  TQXMemorySheet* sheet = book_.ForceSheet(TVariant::Integer(static_cast<std::int32_t>(tables_.size() - 1)));
  return sheet;
}

void TQXBlockingReflection::UnregisterTable(TQXReflectedTable* table) {
  // The slot is nulled and not erased. Erasing slot 1 of three would move the third table to index
  // 1 while its request stays in sheet 2.
  for (TQXReflectedTable*& t : tables_)
    if (t == table) t = nullptr;
}

bool TQXBlockingReflection::Execute() {
  // Without a live table no call is made, and the result is False.
  if (client_->FailedForGood() || Count() == 0) return false;
  TQXMemorySheet* advance = client_->GetAdvanceSheet();
  // The result book is what the call sends, so cells left in this sheet by an earlier call would
  // travel as requests.
  advance->Clear();
  // Remembers which tables were really asked, so that the answers are loaded into those and no
  // others.
  std::vector<bool> ready(tables_.size(), false);
  // A table may go away while the others are asked (connecting runs the
  // events and the message loop): each slot is read afresh.
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (!tables_[i]) continue;
    tables_[i]->ClearPendingReload();
    // The slot is tested again because ClearPendingReload belongs to the table and may have led to
    // its removal; the readiness question may do the same, hence the further test below.
    const bool isReady = tables_[i] && tables_[i]->ApplicationClientReady();
    TQXMemorySheet* sheet = book_.GetSheet(static_cast<std::int32_t>(i));
    if (!isReady || !tables_[i] || !sheet) continue;
    ready[i] = true;
    // Only the request row travels: the server needs nothing of the rest.
    TQXMemorySheet request(1, 1, 1, 1);
    request.AssignRow(0, *sheet, 0);
    // The request is packed as a string into cell (0, i), with i the registration index. A skipped
    // table leaves its cell unset, and the others keep their positions.
    advance->GetCell(0, static_cast<std::int32_t>(i))->SetAsString(request.SaveToString());
  }
  // Asking the tables may have connected the client and failed, so the state checked at the top is
  // checked again.
  if (client_->FailedForGood()) return false;
  const std::string session = client_->Client() ? UpperTrim(client_->Client()->SessionName()) : std::string();
  // The reflection's name is sent only when it differs from the data client's session. Name
  // "Sales" with session "SALES" sends an empty value.
  TQXValues values{TVariant(UpperTrim(name_) != session ? name_ : std::string())};
  const bool ok = client_->Execute(TQXCustomApplicationClient::kMemBook, advance::kReflection, name_, values);
  if (ok) {
    for (std::size_t i = 0; i < tables_.size(); ++i) {
      // Loading one table runs its events, which may free another.
      if (!ready[i] || !tables_[i]) continue;
      // The call has loaded the server's answer into the result book, where each table's part is
      // found by alias and not by index.
      TQXMemorySheet* answer = client_->ResultBook().FindSheetByName(advance::ReflectionSheetName(tables_[i]->ReflectionAlias()));
      TQXMemorySheet* sheet = book_.GetSheet(static_cast<std::int32_t>(i));
      if (!answer || !sheet) continue;
      // The fetch mode comes from the table's own request sheet, not from the answer; without such
      // a cell it counts as 0.
      const TQXMemoryCell* mode = sheet->Entry(2, 0);
      // The answer's columns are those of the fields the request named,
      // whatever the table holds by now.
      std::vector<std::string> fields;
      for (std::int32_t c = 0; c < sheet->GetColCount(); ++c) {
        const TQXMemoryCell* cell = sheet->Entry(1, c);
        // The first empty cell ends the field list: "ID", "NAME", empty gives two fields, however
        // many columns the sheet has.
        if (!cell || !cell->HasValue()) break;
        fields.push_back(cell->GetAsVariant().ToString());
      }
      tables_[i]->LoadReflection(*answer, fields, mode ? mode->GetAsVariant().ToInteger() : 0);
    }
  }
  // The answers are dropped after success and failure alike. A refusal's text is not lost, since
  // the client has already put it in ErrorText.
  client_->ResultBook().Clear();
  return ok;
}

// ---------------------------------------------------------------------------

TQXCustomApplicationClient::TQXCustomApplicationClient(TComponent* owner) : TComponent(owner) {
  client_ = new TQXAppComClient(this);
  // The data client, the form and the dialogs can be freed by others. The notification lets this
  // component null its pointer, which is why the methods test these pointers before use.
  client_->FreeNotification(this);
  // A default for a program that configures nothing; deployment settings
  // replace it through the data client's address properties.
  client_->SetServerName("LocalHost");
  client_->SetServerPort("4128");
  client_->SetSessionName("");
  // FailedForGood needs both this flag and a server error, so with the flag off one refused call
  // does not block the later ones.
  client_->SetTerminateOnError(false);
  client_->OnAfterConnect = platform::TNotifyEvent(this, &TQXCustomApplicationClient::ClientAfterConnect);
  client_->OnRPCInitalize = TQXRPCInitalizeEvent(this, &TQXCustomApplicationClient::ProgressStart);
  client_->OnRPCUpdate = TQXRPCClientUpdateEvent(this, &TQXCustomApplicationClient::ProgressStep);
  client_->OnRPCError = TQXRPCClientErrorEvent(this, &TQXCustomApplicationClient::RPCError);

  form_ = CreateForm();
  // A null form is allowed: progress calls then only process messages, and warnings appear with an
  // empty title.
  if (form_) {
    form_->FreeNotification(this);
    form_->OnShow = platform::TNotifyEvent(this, &TQXCustomApplicationClient::FormShow);
    form_->OnHide = platform::TNotifyEvent(this, &TQXCustomApplicationClient::FormHide);
  }

  saveDialog_ = new platform::TSaveDialog(this);
  saveDialog_->FreeNotification(this);
  saveDialog_->SetDefaultExt("HTM");
  saveDialog_->SetFilter(
      "Tabbed text files (*.TXT)|*.TXT|Web page files (*.HTM)|*.HTM|Microsoft Excel files (*.XLS)|*.XLS|"
      "Microsoft Excel files (*.XLSX)|*.XLSX");
  saveDialog_->SetTitle("A file to save");
  // Filter indexes count from 1, so 2 selects the HTM entry and agrees with the default extension.
  saveDialog_->SetFilterIndex(2);
  openDialog_ = new platform::TOpenDialog(this);
  openDialog_->FreeNotification(this);
  openDialog_->SetFilter("All files (*.*)|*.*");
  openDialog_->SetTitle("A file to load");
  openDialog_->SetFilterIndex(1);
  openDialog_->SetOptions(platform::ofHideReadOnly | platform::ofShowHelp | platform::ofPathMustExist |
                          platform::ofFileMustExist | platform::ofNoNetworkButton | platform::ofEnableSizing |
                          platform::ofDontAddToRecent);
}

TQXCustomApplicationClient::~TQXCustomApplicationClient() { Teardown(); }

void TQXCustomApplicationClient::BeforeDestruction() {
  // The monitor's destructor restores the data client's handler, so it must go while the data
  // client is still reachable.
  monitor_.reset();
  // The connection closes first, whatever it answers.
  if (client_) {
    try {
      client_->SetActive(false);
    } catch (...) {
      // An error while closing must not stop the destruction, so the exception ends here and the
      // connection is dropped instead.
      client_->NetClient().DropConnection();
    }
  }
  TComponent::BeforeDestruction();
}

TQXClientForm* TQXCustomApplicationClient::CreateForm() { return new TQXClientForm(this); }

std::unique_ptr<TQXApplicationClientMonitor> TQXCustomApplicationClient::CreateMonitor() {
  return std::make_unique<TQXApplicationClientMonitor>(this);
}

std::unique_ptr<TQXApplicationClientInfo> TQXCustomApplicationClient::CreateInfo() {
  return std::make_unique<TQXApplicationClientInfo>(this);
}

TQXApplicationClientMonitor& TQXCustomApplicationClient::Monitor() {
  // Created on first use. The monitor is also released when the data client goes away, so a
  // reference to it should not be kept for long.
  if (!monitor_) monitor_ = CreateMonitor();
  return *monitor_;
}

TQXApplicationClientInfo& TQXCustomApplicationClient::Info() {
  if (!info_) info_ = CreateInfo();
  return *info_;
}

void TQXCustomApplicationClient::SetName(const std::string& name) {
  TComponent::SetName(name);
  // An empty name leaves the parts with the names they have. Otherwise "App" names them "AppForm",
  // "AppClient", "AppSaveDialog" and "AppOpenDialog".
  if (name.empty()) return;
  if (form_) form_->SetName(name + "Form");
  if (client_) client_->SetName(name + "Client");
  if (saveDialog_) saveDialog_->SetName(name + "SaveDialog");
  if (openDialog_) openDialog_->SetName(name + "OpenDialog");
}

void TQXCustomApplicationClient::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != platform::TOperation::opRemove) return;
  if (component == form_) form_ = nullptr;
  if (component == client_) {
    // Released before client_ is nulled, because its destructor reaches the handler it has to
    // restore through that pointer.
    monitor_.reset();
    client_ = nullptr;
  }
  if (component == saveDialog_) saveDialog_ = nullptr;
  if (component == openDialog_) openDialog_ = nullptr;
}

TQXMemorySheet* TQXCustomApplicationClient::GetAdvanceSheet() {
  return resultBook_.ForceSheetByName(advance::kAdvanceSheet);
}

void TQXCustomApplicationClient::SetAnswerBlock(const std::string& bytes) { answer_ = bytes; }

std::string TQXCustomApplicationClient::AnswerBlock() const { return answer_; }

bool TQXCustomApplicationClient::FailedForGood() const {
  // A destroyed data client counts as failed for good too, so a False result here also tells
  // callers that client_ is not null.
  return !client_ || (client_->ServerError() && client_->TerminateOnError());
}

// --- events ----------------------------------------------------------------

bool TQXCustomApplicationClient::Fire(const platform::TNotifyEvent& event) {
  // The result reads the other way round than one may expect: True means the event was withheld,
  // False that it was fired.
  if (FailedForGood()) return true;
  event(this);
  return false;
}
bool TQXCustomApplicationClient::DoFirstConnect() { return Fire(OnFirstConnect); }
bool TQXCustomApplicationClient::DoBeforeConnect() { return Fire(OnBeforeConnect); }
bool TQXCustomApplicationClient::DoBeforeExecute() { return Fire(OnBeforeExecute); }
bool TQXCustomApplicationClient::DoAfterExecute() { return Fire(OnAfterExecute); }
bool TQXCustomApplicationClient::DoAfterConnect() { return Fire(OnAfterConnect); }
bool TQXCustomApplicationClient::DoQuery() {
  if (FailedForGood()) return true;
  // Unlike the other events, the result here is the handler's own answer.
  return OnQuery(this);
}

void TQXCustomApplicationClient::ClientAfterConnect(TObject*) {
  if (firstConnectEnabled_ && !firstConnectFired_) {
    // Marked before the event fires, so a handler that reconnects does not set it off again. While
    // the event is disabled the mark stays unset, and a later connection can still fire it.
    firstConnectFired_ = true;
    DoFirstConnect();
  }
}

void TQXCustomApplicationClient::ShowProgressForm() {
  if (!form_ || form_->Visible()) return;
  // Set only when the window was hidden, so Execute later hides a window the call opened but
  // leaves one the program had already shown.
  formShownByCall_ = true;
  form_->Show();
}

void TQXCustomApplicationClient::ProgressStart(int progressMax) {
  ShowProgressForm();
  if (form_) {
    form_->ProgressBar->SetMax(progressMax);
    form_->ProgressBar->SetPosition(0);
  }
  platform::Application::Instance().ProcessMessages();
}

void TQXCustomApplicationClient::ProgressStep(bool& terminate, int step) {
  ShowProgressForm();
  if (form_) {
    form_->BringToFront();
    form_->ProgressBar->StepBy(step);
  }
  platform::Application::Instance().ProcessMessages();
  // Read after the messages are processed, so a click on the stop button during this step already
  // ends the call.
  terminate = Cancelled();
}

int TQXCustomApplicationClient::RPCError(const std::string& message, int code) {
  std::string text = message;
  // A code of 0 adds nothing; message "Refused" with code 5 is shown as "Refused" and "Code: 5" on
  // the next line.
  if (code != 0) text += "\rCode: " + std::to_string(code);
  return ShowMessageBox(text, form_ ? form_->Caption() : std::string(), platform::MB_OK | platform::MB_ICONWARNING);
}

void TQXCustomApplicationClient::ShowWarning(const std::string& text) {
  ShowMessageBox(text, form_ ? form_->Caption() : std::string(), platform::MB_OK | platform::MB_ICONWARNING);
}

void TQXCustomApplicationClient::FormShow(TObject*) {
  // A stop request from an earlier call must not cancel the one this window is now shown for.
  form_->SetStopRequested(false);
  form_->ProgressBar->SetPosition(0);
  form_->TerminateButton->OnClick = platform::TNotifyEvent(this, &TQXCustomApplicationClient::StopClick);
  OnShowForm(this);
}

void TQXCustomApplicationClient::FormHide(TObject*) { OnHideForm(this); }

void TQXCustomApplicationClient::StopClick(TObject*) {
  // The click only leaves a mark; the running call ends when ProgressStep next reports it to the
  // data client.
  if (form_) form_->SetStopRequested(true);
}

// --- calls -----------------------------------------------------------------

void TQXCustomApplicationClient::Connect() {
  if (!client_) return;
  // Done before the test for an open connection, so the flag is cleared for a connected client as
  // well.
  client_->SetTerminateOnError(false);
  if (client_->Active()) return;
  DoBeforeConnect();
  // The event's handler may have destroyed the data client.
  if (!client_) return;
  // A failure to connect leaves by exception, so OnAfterConnect is not fired for it; Execute turns
  // the exception into a failed call.
  client_->SetActive(true);
  DoAfterConnect();
}

bool TQXCustomApplicationClient::Execute(std::int32_t kind, const std::string& name, const std::string& text,
                                         TQXValues& values) {
  errorText_.clear();
  // A call turned away here fires no events and shows no warning, and ErrorText stays empty.
  if (FailedForGood() || TrimA(DefaultStringClass(), name).empty()) return false;
  // Set before the events run, so their handlers and the monitor see the name of this call.
  Info().SetName(name);
  DoBeforeExecute();
  platform::Application::Instance().ProcessMessages();
  bool ok = false;
  try {
    Connect();
    platform::Application::Instance().ProcessMessages();
    // The data client is a sub-component that the events or the message
    // loop may have destroyed meanwhile: then there is no one to call.
    if (client_) {
      // Parameters are assigned before the two extra values are added, so they hold the caller's
      // own list. With three values from the caller, five travel: the client handle at index 3 and
      // the request name at index 4.
      parameters_.AssignValues(values);
      values.push_back(TVariant::Int64(client_->LoginResult()));
      values.push_back(TVariant(UpperTrim(name)));
      ok = CallWithRetry(kind, text, values);
    }
  } catch (const platform::EAbort&) {
    // An abort is silent: the error text stays empty, so no warning box follows.
    ok = false;
  } catch (const std::exception& e) {
    // The connection could not be made: the caller hears it as a failed
    // call with the connection's reason.
    errorText_ = e.what();
    ok = false;
  }
  // From here on the steps run for success, failure and abort alike, so OnAfterExecute and EndCall
  // match the start of the call.
  if (!ok && !errorText_.empty()) ShowWarning(errorText_);
  if (formShownByCall_ && form_) form_->Hide();
  formShownByCall_ = false;
  DoAfterExecute();
  Info().EndCall();
  return ok;
}

bool TQXCustomApplicationClient::CallWithRetry(std::int32_t kind, const std::string& text, const TQXValues& values) {
  // An unknown kind fails without an error text, and so without a warning.
  if (kind < kMemBook || kind > kTransBuffer) return false;
  // A second round is reached only through an exception that is neither an abort nor a server
  // error. A call that simply returns False ends the loop at once.
  for (int attempt = 0; attempt < 2 && client_; ++attempt) {
    // Clears the first round's message, so a call that succeeds on the second leaves ErrorText
    // empty.
    errorText_.clear();
    try {
      // Execute has normally connected already; this serves the second round, which starts with
      // the connection closed.
      if (!client_->Active()) {
        client_->SetActive(true);
        DoAfterConnect();
      }
      if (form_) form_->ProgressBar->SetPosition(0);
      return CallOnce(kind, text, values);
    } catch (const platform::EAbort&) {
      return false;
    } catch (const std::exception& e) {
      errorText_ = e.what();
      // The server answered with an error: asking again gets the same
      // answer. The call fails with the server's text.
      if (!client_ || client_->ServerError() || dynamic_cast<const TQXSoftException*>(&e)) return false;
    }
    // The connection broke: closed, and the call is tried once more on a
    // new one.
    client_->NetClient().DropConnection();
    client_->SetActive(false);
  }
  // Reached when both rounds broke the connection or the data client has gone; the error text is
  // that of the last failure.
  return false;
}

bool TQXCustomApplicationClient::CallOnce(std::int32_t kind, const std::string& text, const TQXValues& values) {
  const std::string module = client_->SessionName();
  bool ok = false;
  switch (kind) {
    case kMemBook: {
      // Called for its effect: the book must contain the sheet before it is sent.
      GetAdvanceSheet();
      // The same book is request and answer, so the request's content must not be expected in it
      // afterwards.
      ok = client_->RemoteCallBook(module, advance::kExecuteMemBook, values, &resultBook_, &resultBook_, text);
      if (!ok) errorText_ = CellText(GetAdvanceSheet());
      break;
    }
    case kRepSheet: {
      TQXCallBlock block("");
      ok = client_->RemoteCallBuffer(module, advance::kExecuteRepSheet, values, block.data, block.size, text);
      if (ok) {
        if (block.data) reportSheet_.ReadFromBuffer(block.data, block.size);
      } else {
        // The report sheet keeps nothing of a failed call; the answer holds
        // the reason in its first cell.
        reportSheet_.Clear();
        if (block.data) {
          // An answer that is no readable sheet leaves the error text empty; the call still counts
          // as failed.
          try {
            TQXFormattedSheetReport reason(1, 1, 1, 1);
            reason.ReadFromBuffer(block.data, block.size);
            errorText_ = CellText(&reason);
          } catch (const std::exception&) {
          }
        }
      }
      break;
    }
    case kMemBuffer: {
      TQXCallBlock block(answer_);
      answer_.clear();
      ok = client_->RemoteCallBuffer(module, advance::kExecuteMemBuffer, values, block.data, block.size, text);
      // The answer is kept for a refused call too, because its bytes may be the book image that
      // holds the reason.
      answer_ = block.Bytes();
      if (!ok) errorText_ = ReasonInBookImage(answer_);
      break;
    }
    case kVarArray: {
      TQXValues results;
      ok = client_->RemoteCall(module, advance::kExecuteVarArray, values, results, text);
      // Kept before the outcome is looked at, so Results also shows what a refused call returned.
      results_.AssignValues(results);
      if (!ok && !results.empty() && results[0].IsText()) errorText_ = results[0].ToString();
      break;
    }
    case kTransBuffer: {
      // The block is a copy and transfer_ keeps its bytes, so a second round sends the full
      // content again.
      TQXCallBlock block(transfer_);
      ok = client_->RemoteCallTransfer(module, advance::kExecuteTransBuffer, values, block.data, block.size,
                                       transferChunk_, text);
      answer_ = block.Bytes();
      if (!ok) errorText_ = ReasonInBookImage(answer_);
      break;
    }
    default:
      return false;
  }
  return ok;
}

const platform::TMetaClass& TQXApplicationClient::StaticClass() {
  // A function-local static is built once, at the first use, so it does not depend on the start-up
  // order of other static objects.
  static const platform::TMetaClass meta = platform::TMetaClass::Of<TQXApplicationClient, platform::TComponent>(
      "TQXApplicationClient", [](platform::TClassBuilder<TQXApplicationClient>&) {});
  return meta;
}

}  // namespace qx::components
