// The table agent (table_agent.h).
#include "network/table_agent.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "foundation/base_file.h"
#include "foundation/object.h"
#include "foundation/string_kinds.h"
#include "foundation/value_conversions.h"
#include "platform/os_error.h"
#include "network/message_manager.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/field.h"
#include "tables/datasets/lookup_field.h"

namespace qx {

namespace {

// Serve reports this method name when a request's code has no handler; the code itself is not put
// into the message.
constexpr char kExecute[] = "Execute";
constexpr char kExceptionCaption[] = "Exception";
// An error box with the exclamation icon and an OK button.
constexpr std::int32_t kErrorDialogFlags = 48;
// The search calls take a key image as a bare pointer without a length, so ReadKeyImage compares
// the sizes first and raises this text.
constexpr char kKeyTooShort[] = "Key image is shorter than the key";
// The %s is filled from the argument list of RaiseErrorFmt, with the refused state as a decimal
// number.
constexpr char kInnerStateRefused[] = "Table state %s cannot be set";
constexpr char kBufferTooLarge[] = "Buffer of %s bytes is too large";
constexpr char kAgentLocationOutside[] = "Location \"%s\" is outside the data folder";

// Ends an operation whose error the client was shown (advanced mode): the
// request then gets an empty reply.
struct TQXErrorShown {};

// Message arguments travel as text. The 64-bit parameter takes both a one-byte state and a buffer
// size, so a state of 9 becomes "9" and a size of 70000 becomes "70000".
std::string ArgOf(std::int64_t v) { return std::to_string(v); }

// Opening and closing as the table does it, so that its events run and its
// record-update cycle starts (the data array's SetActive would only open
// the files).
void SetTableActive(TQXTable& table, bool value) {
  // Asking for the state the table already has does nothing: a second request to open neither
  // reopens the files nor runs the open events again.
  if (value == table.GetActive()) return;
  if (value)
    table.OpenTable();
  else
    table.CloseTable(true);
}

}  // namespace

// ---- object ------------------------------------------------------------------

TQXTableAgent::TQXTableAgent() = default;

// The handlers set by SetProc capture this and read the two field lists. C++ destroys a class's
// own members before its base destructor runs, so a handler still set at that point could reach
// lists that no longer exist.
TQXTableAgent::~TQXTableAgent() {
  // The table's handlers may call the procedures: they go first.
  OnFilterRecord = nullptr;
  // Both handlers are unset before either list is cleared, so no procedure is called with a
  // half-emptied list.
  OnCalcFields = nullptr;
  FilterProcFields.clear();
  CalcProcFields.clear();
}

// Sets the agent's own members after the base class has done its part. The null Manager matters
// later: ProcessRequest takes it as the sign of a first request, Settings raises on it, and
// RecordErrorFmt leaves the error to the base class while it lasts.
void TQXTableAgent::Create(int handle) {
  TQXTable::Create(handle);
  Manager = nullptr;
  FilterProc = nullptr;
  CalcProc = nullptr;
  LocationText.clear();
}

// The message names the place by LocationText, the text the client sent, and not by GetLocation,
// which holds the resolved server folder. The client so reads its own spelling.
void TQXTableAgent::RaiseError(const char* method, const std::string& msg) const {
  RaiseQXError(method, this, LocationText, GetTableName(), msg);
}

// As RaiseError, but fmt holds %s places that are filled from args, as in the refused state or the
// too large buffer.
void TQXTableAgent::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  RaiseQXError(method, this, LocationText, GetTableName(), fmt, args);
}

// An error recorded by the table has two ways out. In advanced mode with a manager, the client is
// shown the text and TQXErrorShown unwinds to ProcessRequest, which sends an empty reply;
// otherwise the base class deals with it. TQXErrorShown does not derive from std::exception, so a
// handler for that type lets it pass and the same error is not shown twice.
void TQXTableAgent::RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) {
  if (GetAdvancedMode() && Manager) {
    ShowToClient(BuildQXErrorText(method, this, LocationText, GetTableName(), fmt, args), soft);
    throw TQXErrorShown{};
  }
  TQXTable::RecordErrorFmt(method, fmt, soft, args);
}

// A soft error goes out as a plain error message, another one as a dialog box. Manager is used
// without a test, so a caller must make sure it is set: RecordErrorFmt tests it and ProcessRequest
// assigns it before any handler runs.
void TQXTableAgent::ShowToClient(const std::string& text, bool soft) {
  TQXRPCManager& rpc = Manager->RPCCollection->GetManager("");
  if (soft) {
    rpc.SendError(text, 0);
  } else {
    rpc.SendDialog(text, kExceptionCaption, kErrorDialogFlags);
  }
}

// A closed table gives its class name alone. For an open one, two fixed places follow, E for
// exclusive and T for a transaction, each blank when it does not apply. An exclusive table
// "orders" at "sales" without a transaction gives the class name, then: E  "orders" at "sales",
// with two blanks after the E.
std::string TQXTableAgent::GetDescription() const {
  std::string text = ClassName();
  if (!GetActive()) return text;
  text += ' ';
  text += GetExclusive() ? 'E' : ' ';
  text += InTransaction() ? 'T' : ' ';
  text += " \"" + GetTableName() + "\" at \"" + LocationText + "\"";
  return text;
}

// Hands out the manager's own settings by reference, not a copy. The operation is the method name
// the error reports if there is no manager or it has no settings.
const TQXServerSettings& TQXTableAgent::Settings(const char* operation) const {
  // Without the server's settings no name a client sends can be confined.
  if (!Manager || !Manager->ServerSettings) RaiseQXErrorMsg(operation, nullptr, kUndefinedMessageClientManager);
  return *Manager->ServerSettings;
}

// Takes one integer item from the request and lets the manager turn it into an object of class T.
// Reading moves the request forward, so the calls in a handler must stand in the order in which
// the client wrote the handles.
template <class T>
T& TQXTableAgent::ReadHandle(TQXMessageAnalyser& analyser, const char* operation) {
  return Manager->GetObjectAs<T>(analyser.ReadInteger(), operation);
}

// A negative handle, such as the -1 that HandleOf writes, means no object and gives null. Zero and
// above are looked up and fail in the same way as in ReadHandle.
template <class T>
T* TQXTableAgent::ReadOptionalHandle(TQXMessageAnalyser& analyser, const char* operation) {
  std::int32_t handle = analyser.ReadInteger();
  if (handle < 0) return nullptr;
  return &Manager->GetObjectAs<T>(handle, operation);
}

// ---- names and locations ---------------------------------------------------------

void TQXTableAgent::SetAgentTableName(const std::string& name) {
  // Names that are equal after UpperTrim count as the same name, so nothing is set and the file
  // name is not checked again.
  if (UpperTrim(name) == UpperTrim(GetTableName())) return;
  // The check comes before the change: a refused name leaves the table with the name it had.
  CheckServerFileName(TrimA(DefaultStringClass(), name), "SetTableName");
  TQXTable::SetTableName(name);
}

// Does not confine the folder itself. Both callers pass what ResolveServerLocation returned, and a
// new caller has to do the same.
void TQXTableAgent::SetAgentLocation(const std::string& folder) {
  if (UpperTrim(folder) == UpperTrim(GetLocation())) return;
  TQXTable::SetLocation(folder);
}

// Compared exactly, unlike the name and the location: a password that differs only in case is a
// new password.
void TQXTableAgent::SetAgentPassword(const std::string& password) {
  if (password == GetPassword()) return;
  TQXTable::SetPassword(password);
}

// Two forms of the location are kept: LocationText for messages and for paths shown to the client,
// and the resolved folder for the table's file work. The text is stored first, so after a refused
// location LocationText holds the new text while the table still has its former folder.
void TQXTableAgent::ReceiveLocation(TQXMessageAnalyser& analyser) {
  LocationText = analyser.ReadString(TQXTextRole::kLocation);
  SetAgentLocation(ResolveServerLocation(Settings("SetLocation"), LocationText, "SetLocation"));
}

// Puts the file's own name behind the client's location. With a server file
// "/srv/data/orders.dat", the location "sales" gives "sales\orders.dat", "sales\" gives the same
// without a second backslash, and an empty location gives "orders.dat".
std::string TQXTableAgent::ClientPath(const std::string& serverFile) const {
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole text is taken
  // as the name.
  const std::string name = serverFile.substr(serverFile.find_last_of('/') + 1);
  if (LocationText.empty() || LocationText.back() == '\\' || LocationText.back() == '/') return LocationText + name;
  return LocationText + "\\" + name;
}

void TQXTableAgent::ReceiveTableName(TQXMessageAnalyser& analyser) { SetAgentTableName(analyser.ReadString(TQXTextRole::kName)); }

// Turns the target of a copy or move into a server path in one of two ways. A plain name such as
// "copy" goes into the table's own folder. A target such as "archive\copy" is split at its last
// slash: "archive\" is resolved like any client location and "copy" is put behind it.
std::string TQXTableAgent::ConfineTarget(const std::string& target, const char* operation) const {
  // Both kinds of slash separate folders, whichever the client's platform uses.
  std::size_t slash = target.find_last_of("/\\");
  if (slash == std::string::npos) {
    // A plain name goes beside the table, never where the server runs:
    // the table's folder is one its location put inside the data folder
    // (or an alias), and a table without one has no folder to copy into.
    CheckServerFileName(target, operation);
    // This folder was resolved when the location was set, so it is not resolved a second time.
    const std::string folder = GetLocation();
    if (folder.empty()) RaiseQXErrorFmt(operation, nullptr, kAgentLocationOutside, {target});
    return AddTrailingBackslash(folder) + target;
  }
  // A target that ends in a slash leaves an empty name here, and it is CheckServerFileName that
  // has to judge it.
  std::string name = target.substr(slash + 1);
  CheckServerFileName(name, operation);
  // A folder part always names a folder: no alias lookup for it.
  std::string folder = target.substr(0, slash);
  // A target like "\copy" has its only slash in front, which leaves no folder to resolve; it is
  // refused and not taken as a plain name.
  if (folder.empty()) RaiseQXErrorFmt(operation, nullptr, kAgentLocationOutside, {target});
  return ResolveServerLocation(Settings(operation), folder + "\\", operation) + "/" + name;
}

// ---- the state machinery -------------------------------------------------------

std::vector<TQXNWView> TQXTableAgent::ViewLayout() const {
  // Builds one entry per view, in the order of Views->Items. UpdateState relies on that order when
  // it uses a position in this list as an index into Views->Items. A table without views gives an
  // empty list.
  std::vector<TQXNWView> views;
  if (!Views) return views;
  views.reserve(Views->Items.size());
  for (TQXField* f : Views->Items) {
    TQXNWView v;
    v.Entry.Handle = static_cast<std::uint32_t>(f->Handle);
    // Only a data field has a number in the record. Calculated and lookup fields get -1, and so
    // does a field marked as data whose object is not a TQXDataField.
    auto* data = f->FieldKind == qfkData ? dynamic_cast<TQXDataField*>(f) : nullptr;
    v.Entry.FieldNo = data ? data->FieldNo : std::int16_t{-1};
    v.Entry.DataSize = f->DataSize;
    v.Lookup = f->FieldKind == qfkLookup;
    views.push_back(v);
  }
  return views;
}

// Collects the fixed part of the state from the table as it is now. It must therefore be taken
// after the operation whose result the client is to see, as UpdateState does when a handler calls
// it last.
TQXNWStateBlock TQXTableAgent::StateHeader() {
  TQXNWStateBlock b;
  const bool active = GetActive();
  b.State = GetState();
  // A closed table has no current record: it reports 0 and the record number is not asked for.
  b.RecordNo = active ? TQXSoftDataSet::GetRecordNo() : 0;
  // Gives the bit when the condition holds and 0 otherwise, so the results can be joined with |.
  // With only kEof and kModified true, exactly those two bits are set. The cast is there because
  // the conditional expression has type int.
  auto flag = [](bool on, std::uint8_t bit) { return static_cast<std::uint8_t>(on ? bit : 0); };
  b.Flags = flag(GetEof(), TQXNWStateBlock::kEof) | flag(Filtered, TQXNWStateBlock::kFiltered) |
            flag(GetLinksApplied(), TQXNWStateBlock::kLinksApplied) |
            flag(GetModified(), TQXNWStateBlock::kModified) |
            flag(HasPrimaryKey(), TQXNWStateBlock::kHasPrimaryKey) | flag(GetRanged(), TQXNWStateBlock::kRanged) |
            flag(InTransaction(), TQXNWStateBlock::kInTransaction) |
            flag(GetFieldCount() > 0, TQXNWStateBlock::kHasViews);
  // The bits are one-byte values and eight conditions already go into Flags, so these four go into
  // a second set.
  b.Flags2 = flag(GetPasswordMatches(), TQXNWStateBlock::kPasswordAccepted) | flag(GetBof(), TQXNWStateBlock::kBof) |
             flag(GetDeleted(), TQXNWStateBlock::kDeleted) | flag(IsEmpty(), TQXNWStateBlock::kEmpty);
  return b;
}

// Fits the buffer to the present views, larger or smaller. Needed after a view is added or
// removed, because UpdateState by itself only lets the buffer grow.
void TQXTableAgent::ResizeStateBuffer() { StateBuffer.Resize(ViewLayout()); }

// Brings StateBuffer up to date with the table but sends nothing; WriteState or
// ReplyWithStateBuffer does that next. Pass true for withLayout when the client has to learn the
// views anew, and false after a move or an edit that leaves them as they were.
void TQXTableAgent::UpdateState(bool withLayout) {
  std::vector<TQXNWView> views = ViewLayout();
  // A view's data size may change when the table binds its fields: the
  // buffer grows rather than a reply failing.
  if (TQXNWStateBuffer::SizeFor(views) > StateBuffer.Size()) StateBuffer.Resize(views);
  TQXNWStateBlock header = StateHeader();
  // The function passed here is asked about one view at a time: it puts the value into the slot
  // and returns whether the view has one.
  StateBuffer.Update(header, views, withLayout, GetActive(), [&](std::size_t i, std::span<std::uint8_t> slot) {
    // Position i is valid here because ViewLayout built its list from the same Items in the same
    // order. Views must not change between the two.
    TQXField* f = Views->Items[i];
    // A view of no known kind counts as empty.
    if (f->FieldKind != qfkData && f->FieldKind != qfkCalculated && f->FieldKind != qfkLookup) return false;
    // An empty field returns before GetData, so its slot is not written here; the false result is
    // what marks it as having no value.
    if (f->IsEmpty()) return false;
    // A slot without room gets no data, yet the view still counts as filled. Otherwise the slot's
    // size goes along as the limit for GetData.
    if (!slot.empty()) f->GetData(slot.data(), slot.size());
    return true;
  });
}

// Sends the part of the buffer that StateReply picks for the present number of fields. It does not
// refresh anything, so UpdateState has to run first, and the span must be used before the buffer
// is resized again.
void TQXTableAgent::WriteState(TQXMessageAnalyser& analyser) {
  std::span<const std::uint8_t> bytes = StateBuffer.StateReply(static_cast<std::size_t>(GetFieldCount()));
  analyser.BeginReply();
  analyser.WriteRaw(qikView, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// The reply after the set of views has changed. The order matters: the buffer is first fitted to
// the new views, then filled together with their layout, then sent. ReplyUpdatedState is the
// shorter form for unchanged views.
void TQXTableAgent::ReplyState(TQXMessageAnalyser& analyser) {
  ResizeStateBuffer();
  UpdateState(true);
  WriteState(analyser);
}

// Writes a result of the caller's choice and behind it the whole buffer, as items of one reply.
// The span is taken before value runs, so value may write to the message but must not resize
// StateBuffer.
template <class Value>
void TQXTableAgent::ReplyWithStateBuffer(TQXMessageAnalyser& analyser, Value&& value) {
  std::span<const std::uint8_t> bytes = StateBuffer.Bytes();
  TQXMessageManager& m = analyser.Manager();
  analyser.BeginReply();
  m.WriteItems([&] {
    value(m);
    m.WriteItem(qikView, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  });
}

// The search is an argument of this call and so has finished before the body starts. The state
// collected here is therefore that of the record the search ended on.
void TQXTableAgent::ReplyBooleanState(TQXMessageAnalyser& analyser, bool result) {
  UpdateState(false);
  ReplyWithStateBuffer(analyser, [&](TQXMessageManager& m) { m.WriteBoolean(result); });
}

// Answers with the password result and the entries of the views. The entries are gathered before
// BeginReply, so an error while reading the views cannot cut a started reply short.
void TQXTableAgent::ReplyViewsInfo(TQXMessageAnalyser& analyser) {
  const bool loaded = GetPasswordMatches();
  std::vector<TQXNWViewEntry> entries;
  for (const TQXNWView& v : ViewLayout()) entries.push_back(v.Entry);
  analyser.BeginReply();
  WriteViewsInfo(analyser, loaded, entries);
  // Prepares the buffer for later requests and has no part in this reply. While the password does
  // not match, the buffer stays as it is.
  if (loaded) ResizeStateBuffer();
}

// ---- requests ----------------------------------------------------------------------

void TQXTableAgent::ProcessRequest(void* analyserPtr, void* managerPtr) {
  // Both arguments arrive as void pointers and are cast without a check, so the caller must pass
  // exactly a TQXMessageAnalyser and a TQXObjectsManager.
  auto& analyser = *static_cast<TQXMessageAnalyser*>(analyserPtr);
  auto* manager = static_cast<TQXObjectsManager*>(managerPtr);
  // Manager is still null only until the first request or ReplyProperties sets it, so the question
  // is installed once and keeps the manager of that request.
  if (!Manager) {
    // The table's "try again?" questions are asked of the client. A file
    // they name is named as the client named the table, not by this
    // server's folders (a record question names a record, no file).
    SetOnCollisionQuery([this, manager](const std::string& prompt, const std::string& argument) {
      // A slash marks the argument as a file path, which ClientPath rewrites. With the location
      // "sales", "/srv/data/orders.dat" is shown as "sales\orders.dat", while a record number such
      // as "17" goes out unchanged.
      return manager->Confirm(prompt, argument.find('/') == std::string::npos ? argument : ClientPath(argument));
    });
  }
  // Set before Serve, because the handlers find objects and settings through it and an error needs
  // it to reach the client.
  Manager = manager;
  const std::uint16_t code = analyser.Manager().Subcode();
  try {
    Serve(analyser, code);
  } catch (const TQXErrorShown&) {
    // The client has already seen the error, so the request only needs its answer.
    analyser.EmptyReply();
  } catch (const std::exception& e) {
    // Outside advanced mode the exception goes on to the caller with its own type. In advanced
    // mode it ends here: the client is shown the text and gets an empty reply.
    if (!GetAdvancedMode()) throw;
    ShowToClient(e.what(), dynamic_cast<const TQXSoftException*>(&e) != nullptr);
    analyser.EmptyReply();
  }
  // A code that answers nothing still gets its one reply.
  if (!analyser.Manager().SendMode()) analyser.EmptyReply();
}

// The usual end of a handler that moved, edited or searched: the state without the layout. The
// buffer is not refitted here, except that UpdateState lets it grow.
void TQXTableAgent::ReplyUpdatedState(TQXMessageAnalyser& analyser) {
  UpdateState(false);
  WriteState(analyser);
}

// ---- the handlers, one per method code ---------------------------------------------

// The handler of one code; the request's items are read from `a`.
#define QX_SERVE(code) template <> void TQXTableAgent::ServeMethod<code>([[maybe_unused]] TQXMessageAnalyser& a)

// ---- properties

QX_SERVE(qtmSetActive) { SetTableActive(*this, a.ReadBoolean()); }
// The setters in this group write nothing themselves. ProcessRequest notices that no reply was
// started and sends the empty one.
QX_SERVE(qtmSetAutoTransaction) { SetAutoTransaction(a.ReadBoolean()); }
QX_SERVE(qtmSetDeletedRecords) { SetDeletedRecords(a.ReadBoolean()); }
QX_SERVE(qtmSetExclusive) { SetExclusive(a.ReadBoolean()); }
QX_SERVE(qtmSetFlushing) { SetFlushing(a.ReadBoolean()); }
QX_SERVE(qtmSetReadOnly) { SetReadOnly(a.ReadBoolean()); }
QX_SERVE(qtmSetAutoCalcFields) { SetAutoCalcFields(a.ReadBoolean()); }
QX_SERVE(qtmSetAutoLinks) { SetAutoLinks(a.ReadBoolean()); }
QX_SERVE(qtmSetAutoLookupFields) { SetAutoLookupFields(a.ReadBoolean()); }
QX_SERVE(qtmSetAutoMasters) { SetAutoMasters(a.ReadBoolean()); }
QX_SERVE(qtmSetCodePage) { SetCodePage(static_cast<TQXCodePage>(a.ReadCodePage())); }
QX_SERVE(qtmSetGUID) { SetGUID(a.ReadGUID()); }
QX_SERVE(qtmSetIndexName) { SetIndexName(a.ReadString(TQXTextRole::kName)); }
QX_SERVE(qtmSetAlias) { TableAlias = a.ReadString(TQXTextRole::kName); }
QX_SERVE(qtmSetFilteredRecords) { SetFilteredRecords(a.ReadBoolean()); }
QX_SERVE(qtmSetStrictAppend) { SetStrictAppend(a.ReadBoolean()); }
QX_SERVE(qtmSetStrictSeek) { SetStrictSeek(a.ReadBoolean()); }
QX_SERVE(qtmSetFilter) { SetFilter(a.ReadString(TQXTextRole::kExpression)); }
QX_SERVE(qtmSetLocateKey) { SetLocateKey(a.ReadString(TQXTextRole::kExpression)); }
QX_SERVE(qtmSetIndexCreateMode) {
  // The value the index layer receives for each QI file created from
  // now on.
  SetIndexSplitMode(a.ReadIndexCreateMode());
}
QX_SERVE(qtmSetDevice) { SetDevice(static_cast<TQXDeviceType>(a.ReadDeviceType())); }
QX_SERVE(qtmSetCaching) { SetCaching(a.ReadBoolean()); }
QX_SERVE(qtmSetInnerState) {
  // Only between the states of an open table: a client cannot make a
  // closed table look open, nor an open one closed, behind the files'
  // back.
  std::uint8_t state = a.ReadDataSetState();
  // Refused are any state while the table is closed, the inactive state, and numbers beyond
  // qdsCalculating, the last one accepted. The check comes before SetState, so a refusal leaves
  // the state alone.
  if (!GetActive() || state == qdsInactive || state > qdsCalculating)
    RaiseErrorFmt("SetInnerState", kInnerStateRefused, {ArgOf(state)});
  SetState(state);
}
QX_SERVE(qtmSetAdvancedMode) { SetAdvancedMode(a.ReadBoolean()); }
// Location, name and fields: the views information.
QX_SERVE(qtmSetLocation) {
  ReceiveLocation(a);
  ReplyViewsInfo(a);
}
// The reply is made after the password is set, so its first value tells the client whether this
// password matches.
QX_SERVE(qtmSetPassword) {
  SetAgentPassword(a.ReadString(TQXTextRole::kPassword));
  ReplyViewsInfo(a);
}
QX_SERVE(qtmSetTableName) {
  ReceiveTableName(a);
  ReplyViewsInfo(a);
}
QX_SERVE(qtmGetViewProps) {
  // Binding first lets the reply carry the data sizes of the bound fields. Without a matching
  // password the binding is left out, and ReplyViewsInfo still answers, with that result as false.
  if (GetPasswordMatches() && Views) Views->BindFields(true, false);
  ReplyViewsInfo(a);
}
QX_SERVE(qtmInitialize) {
  Initialize(a);
  ReplyViewsInfo(a);
}

// Sets every property the client holds from one request. The items carry no names, so the order of
// these lines is the order in which the client writes them: moving or adding a line shifts each
// item after it. The properties take effect one by one, and an error halfway leaves the earlier
// ones set. The reply is left to the caller.
void TQXTableAgent::Initialize(TQXMessageAnalyser& a) {
  ReceiveLocation(a);
  ReceiveTableName(a);
  SetAgentPassword(a.ReadString(TQXTextRole::kPassword));
  SetGUID(a.ReadGUID());
  SetAutoCalcFields(a.ReadBoolean());
  SetAutoLinks(a.ReadBoolean());
  SetAutoLookupFields(a.ReadBoolean());
  SetAutoMasters(a.ReadBoolean());
  SetAutoTransaction(a.ReadBoolean());
  SetDeletedRecords(a.ReadBoolean());
  SetExclusive(a.ReadBoolean());
  SetFilteredRecords(a.ReadBoolean());
  SetFlushing(a.ReadBoolean());
  SetReadOnly(a.ReadBoolean());
  SetStrictAppend(a.ReadBoolean());
  SetStrictSeek(a.ReadBoolean());
  SetCodePage(static_cast<TQXCodePage>(a.ReadCodePage()));
  TableAlias = a.ReadString(TQXTextRole::kName);
  SetFilter(a.ReadString(TQXTextRole::kExpression));
  SetLocateKey(a.ReadString(TQXTextRole::kExpression));
  SetIndexName(a.ReadString(TQXTextRole::kName));
  SetDevice(static_cast<TQXDeviceType>(a.ReadDeviceType()));
  SetCaching(a.ReadBoolean());
  // Read last, so an error in one of the lines above is still handled in the mode the agent had
  // before this request.
  SetAdvancedMode(a.ReadBoolean());
}

// ---- structure, locks and transactions

QX_SERVE(qtmAddIndex) {
  // Each item is read in a statement of its own, here and in the handlers below. C++ does not fix
  // the order in which the arguments of a call are evaluated, so several reads inside one call
  // could take the items in the wrong order.
  std::string file = a.ReadString(TQXTextRole::kName);
  std::string tag = a.ReadString(TQXTextRole::kName);
  std::string expression = a.ReadString(TQXTextRole::kExpression);
  std::uint8_t options = a.ReadIndexOptions();
  TQXCharSet strip = a.ReadCharSet();
  std::uint8_t blockKind = a.ReadDeviceType();
  std::uint8_t buildMode = a.ReadIndexFlags();
  // Checked after the items are read but before AddIndex runs, so a refused file name changes
  // nothing.
  CheckServerFileName(file, "AddIndex");
  AddIndex(file, tag, expression, options, strip, blockKind, buildMode);
}
// The client sends tag, new tag and file, while AlterIndex takes tag, file and new tag. All three
// are strings, so the compiler would not notice a mix-up.
QX_SERVE(qtmAlterIndex) {
  std::string tag = a.ReadString(TQXTextRole::kName);
  std::string newTag = a.ReadString(TQXTextRole::kName);
  std::string file = a.ReadString(TQXTextRole::kName);
  std::string expression = a.ReadString(TQXTextRole::kExpression);
  std::uint8_t options = a.ReadIndexOptions();
  TQXCharSet strip = a.ReadCharSet();
  std::uint8_t blockKind = a.ReadDeviceType();
  std::uint8_t buildMode = a.ReadIndexFlags();
  CheckServerFileName(file, "AlterIndex");
  AlterIndex(tag, file, newTag, expression, options, strip, blockKind, buildMode);
}
QX_SERVE(qtmAddField) {
  std::string name = a.ReadString(TQXTextRole::kName);
  auto type = static_cast<TQXFieldType>(a.ReadFieldType());
  std::uint16_t size = a.ReadWord();
  bool coded = a.ReadBoolean();
  bool required = a.ReadBoolean();
  std::uint16_t param = a.ReadWord();
  AddField(name, type, size, coded, required, param);
}
QX_SERVE(qtmAlterField) {
  std::string name = a.ReadString(TQXTextRole::kName);
  std::string newName = a.ReadString(TQXTextRole::kName);
  auto type = static_cast<TQXFieldType>(a.ReadFieldType());
  std::uint16_t size = a.ReadWord();
  bool coded = a.ReadBoolean();
  bool required = a.ReadBoolean();
  std::uint16_t param = a.ReadWord();
  AlterField(name, newName, type, size, coded, required, param);
}
QX_SERVE(qtmAlterTable) {
  auto codePage = static_cast<TQXCodePage>(a.ReadCodePage());
  std::string name = a.ReadString(TQXTextRole::kName);
  std::string password = a.ReadString(TQXTextRole::kPassword);
  platform::TGUID guid = a.ReadGUID();
  CheckServerFileName(name, "AlterTable");
  AlterTable(codePage, name, password, guid);
}
QX_SERVE(qtmCommitTable) { CommitTable(); }
QX_SERVE(qtmCopyStructure) {
  CopyStructure(ConfineTarget(a.ReadString(TQXTextRole::kLocation), "CopyStructure"));
}
QX_SERVE(qtmCopyTable) { CopyTable(ConfineTarget(a.ReadString(TQXTextRole::kLocation), "CopyTable")); }
QX_SERVE(qtmCreateTable) {
  auto codePage = static_cast<TQXCodePage>(a.ReadCodePage());
  std::string name = a.ReadString(TQXTextRole::kName);
  std::string location = a.ReadString(TQXTextRole::kLocation);
  CheckServerFileName(name, "CreateTable");
  // The location belongs to this call alone and is resolved here; LocationText is not changed by
  // it.
  CreateTable(codePage, name, ResolveServerLocation(Settings("CreateTable"), location, "CreateTable"));
}
QX_SERVE(qtmDropField) { DropField(a.ReadString(TQXTextRole::kName)); }
QX_SERVE(qtmDropIndex) { DropIndex(a.ReadString(TQXTextRole::kName)); }
QX_SERVE(qtmDropTable) { DropTable(); }
QX_SERVE(qtmMoveTable) {
  std::string target = ConfineTarget(a.ReadString(TQXTextRole::kLocation), "MoveTable");
  MoveTable(target);
}
QX_SERVE(qtmFlushBuffers) { FlushBuffers(); }
QX_SERVE(qtmReindex) { Reindex(a.ReadString(TQXTextRole::kName)); }
QX_SERVE(qtmDropIndexes) { DropIndexes(); }
QX_SERVE(qtmInvalidate) { Invalidate(); }
QX_SERVE(qtmUpdateVersion) { UpdateVersion(); }
// Emptying and packing change which records there are, so these two answer with the state, unlike
// the other structure codes around them.
QX_SERVE(qtmEmptyTable) {
  EmptyTable();
  UpdateState(false);
  WriteState(a);
}
QX_SERVE(qtmPackTable) {
  PackTable();
  UpdateState(false);
  WriteState(a);
}
// Locks and transactions.
QX_SERVE(qtmStartTransaction) { a.ReplyBoolean(StartTransaction(a.ReadBoolean())); }
QX_SERVE(qtmCommitTransaction) { CommitTransaction(); }
QX_SERVE(qtmRollbackTransaction) { RollbackTransaction(); }
QX_SERVE(qtmFinalizeTransaction) { FinalizeTransaction(); }
// The item is signed and the method takes an unsigned byte, so a sent -1 arrives as 255.
QX_SERVE(qtmPrepareTransaction) { PrepareTransaction(static_cast<std::uint8_t>(a.ReadShortInt())); }
QX_SERVE(qtmLockTable) { LockTable(); }
QX_SERVE(qtmUnlockTable) { UnlockTable(); }
QX_SERVE(qtmLockRecord) { LockRecord(); }
QX_SERVE(qtmUnlockRecord) { UnlockRecord(); }

namespace {

// Key items: pairs of a value and its field type, as many as the request's
// item count holds.
TQXKeyItems ReadKeyItems(TQXMessageAnalyser& a) {
  // The count covers the items of the whole request, so a code using this must send nothing but
  // pairs. Four items make two keys; with five, the division drops the odd one and it stays
  // unread.
  TQXKeyItems items(a.Manager().ItemCount() / 2);
  for (TQXKeyItem& item : items) {
    item.Value = a.ReadVariant();
    item.FieldType = static_cast<TQXFieldType>(a.ReadFieldType());
  }
  return items;
}

// A buffer item, as the byte setters send their value.
std::string ReadBufferItem(TQXMessageAnalyser& a) { return a.Manager().ReadBytes(ItemKinds({qikBuffer})); }

}  // namespace

// FindKeyData and FindNearestData get only a pointer and read a key's length from it, so a shorter
// image must be stopped here. With a key size of 12, an image of 10 bytes raises the error and one
// of 12 or 16 passes.
std::string TQXTableAgent::ReadKeyImage(TQXMessageAnalyser& a, const char* operation) {
  std::string image = a.Manager().ReadBytes(ItemKinds({qikBuffer}));
  if (static_cast<std::int64_t>(image.size()) < GetKeySize()) RaiseError(operation, kKeyTooShort);
  return image;
}

// ---- opening, moves, edits and searches: most answer with the state

QX_SERVE(qtmCloseTable) {
  // The state is collected after the call, so the reply shows the closed table, with record number
  // 0.
  CloseTable(a.ReadBoolean());
  ReplyUpdatedState(a);
}
QX_SERVE(qtmOpenTable) {
  OpenTable();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmSafeCloseTable) {
  SafeCloseTable();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmSafeOpenTable) {
  SafeOpenTable();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmAppend) {
  Append(a.ReadBoolean() ? 1 : 0);
  ReplyUpdatedState(a);
}
QX_SERVE(qtmEdit) {
  Edit(a.ReadBoolean() ? 1 : 0);
  ReplyUpdatedState(a);
}
QX_SERVE(qtmPost) {
  Post();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmCancel) {
  Cancel();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmDelete) {
  Delete();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmRecall) {
  Recall();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmRefresh) {
  Refresh();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmFirst) {
  First();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmLast) {
  Last();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmNext) {
  Next();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmPrior) {
  Prior();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmGotoRecordNo) {
  GotoRecordNo(a.ReadInt64());
  ReplyUpdatedState(a);
}
QX_SERVE(qtmGotoSavedBookmark) {
  GotoSavedBookmark();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmGotoNearest) {
  GotoNearest();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmGotoBookmark) {
  GotoBookmark(ReadBookmark(a));
  ReplyUpdatedState(a);
}
QX_SERVE(qtmSetCursor) {
  SetCursor(a.ReadRawString());
  ReplyUpdatedState(a);
}
QX_SERVE(qtmFindNearest) {
  // The key pairs are the only items of this request, as ReadKeyItems requires.
  FindNearest(ReadKeyItems(a));
  ReplyUpdatedState(a);
}
QX_SERVE(qtmFindNearestData) {
  std::string image = ReadKeyImage(a, "FindNearestData");
  // The pointer leads into image, which therefore has to be a local that lives until the search
  // returns.
  FindNearestData(reinterpret_cast<const std::uint8_t*>(image.data()));
  ReplyUpdatedState(a);
}
QX_SERVE(qtmCancelFilter) {
  CancelFilter();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmApplyFilter) {
  ApplyFilter();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmRestoreFilter) {
  RestoreFilter();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmCancelRange) {
  CancelRange();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmApplyRange) {
  ApplyRange();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmRestoreRange) {
  RestoreRange();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmRestoreState) {
  RestoreState();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmGetView) {
  // Sends the present record together with the layout, without moving the table. A client can use
  // it to learn the views again.
  UpdateState(true);
  WriteState(a);
}
// Empty replies.
QX_SERVE(qtmEditRangeEnd) { EditRangeEnd(); }
QX_SERVE(qtmEditRangeStart) { EditRangeStart(); }
QX_SERVE(qtmSaveRange) { SaveRange(); }
QX_SERVE(qtmSaveState) { SaveState(); }
QX_SERVE(qtmSaveFilter) { SaveFilter(); }
QX_SERVE(qtmSetBookmark) { SetBookmark(); }
QX_SERVE(qtmSetKey) { SetKey(); }
// Searches: the result and the whole state buffer.
QX_SERVE(qtmGotoKey) { ReplyBooleanState(a, GotoKey()); }
QX_SERVE(qtmFindKey) { ReplyBooleanState(a, FindKey(ReadKeyItems(a))); }
QX_SERVE(qtmFindKeyData) {
  std::string image = ReadKeyImage(a, "FindKeyData");
  ReplyBooleanState(a, FindKeyData(reinterpret_cast<const std::uint8_t*>(image.data())));
}
// Any flag other than 0 counts as true.
QX_SERVE(qtmFindLocateKey) { ReplyBooleanState(a, FindLocateKey(a.ReadLocateFlag() != 0)); }
QX_SERVE(qtmLocate) {
  TQXNWLocateRequest request = TQXNWLocateRequest::Read(a);
  ReplyBooleanState(a, Locate(request.FieldNames, request.Texts, request.Flag != 0, request.Options));
}
// The qualified name calls the version of TQXSoftDataSet directly, whatever a class derived from
// it declares under the same name. The next handler does the same.
QX_SERVE(qtmTryGotoSavedBookmark) { ReplyBooleanState(a, TQXSoftDataSet::TryGotoSavedBookmark()); }
QX_SERVE(qtmTryGotoBookmark) { ReplyBooleanState(a, TQXSoftDataSet::TryGotoBookmark(ReadBookmark(a))); }
QX_SERVE(qtmReadFieldsInfo) {
  // Reading the fields may change what the views are bound to, so the buffer is refitted and the
  // layout goes along with the result.
  bool loaded = ReadFieldsInfo();
  ResizeStateBuffer();
  UpdateState(true);
  ReplyWithStateBuffer(a, [&](TQXMessageManager& m) { m.WriteBoolean(loaded); });
}
QX_SERVE(qtmMoveBy) {
  // The move comes first and its result is kept, so that the state sent behind it is the one after
  // the move.
  std::int64_t moved = MoveBy(a.ReadInt64());
  UpdateState(false);
  ReplyWithStateBuffer(a, [&](TQXMessageManager& m) { m.WriteInt64(moved); });
}

// ---- information

QX_SERVE(qtmGetExists) { a.ReplyBoolean(GetExists()); }
QX_SERVE(qtmGetRecordCount) { a.ReplyInt64(GetRecordCount()); }
QX_SERVE(qtmGetStoredCodePage) { a.ReplyCodePage(GetStoredCodePage()); }
QX_SERVE(qtmGetBookmark) {
  TQXMessageManager& m = a.Manager();
  TQXBookmark bookmark;
  GetBookmark(bookmark);
  // The reply starts only when the bookmark is at hand. An error raised before this point leaves
  // no half-written message, and the other information codes keep the same order.
  a.BeginReply();
  WriteBookmark(m, bookmark);
}
// ClientPath swaps the server's folder for the client's own location.
QX_SERVE(qtmGetFileName) { a.ReplyAnsiString(ClientPath(GetFileName())); }
QX_SERVE(qtmGetFieldsCount) { a.ReplySmallInt(static_cast<std::int16_t>(GetFieldsCount())); }
QX_SERVE(qtmGetIndexesCount) { a.ReplyByte(GetIndexesCount()); }
QX_SERVE(qtmRecordExists) { a.ReplyBoolean(RecordExists(a.ReadInt64())); }
QX_SERVE(qtmGetExtFieldDataSize) {
  std::string name = a.ReadString(TQXTextRole::kName);
  a.ReplyInt64(GetExtFieldDataSize(name, a.ReadSmallInt()));
}
QX_SERVE(qtmHasField) { a.ReplyBoolean(HasField(&ReadHandle<TQXField>(a, "HasField"))); }
QX_SERVE(qtmIndexOfFields) { a.ReplySmallInt(IndexOfFields(a.ReadString(TQXTextRole::kName))); }
QX_SERVE(qtmFieldIndex) { a.ReplySmallInt(FieldIndex(a.ReadString(TQXTextRole::kName))); }
QX_SERVE(qtmIndexOfIndexes) { a.ReplySmallInt(IndexOfIndexes(a.ReadString(TQXTextRole::kName))); }
QX_SERVE(qtmReadIndexesInfo) { a.ReplyBoolean(ReadIndexesInfo()); }
QX_SERVE(qtmReadInfo) {
  ReadInfo();
  a.ReplyGUID(GetGUID());
}
QX_SERVE(qtmGetFieldsInfo) {
  TQXMessageManager& m = a.Manager();
  TQXFieldInfo info;
  // The field number is read from the request before the reply is begun, since both use the same
  // message manager.
  GetFieldInfo(a.ReadSmallInt(), info);
  a.BeginReply();
  m.WriteItems([&] { m.WriteFieldInfo(info); });
}
QX_SERVE(qtmGetQXIndexInfo) {
  TQXMessageManager& m = a.Manager();
  TQXIndexInfo info;
  GetQXIndexesInfo(a.ReadSmallInt(), info);
  a.BeginReply();
  m.WriteItems([&] { m.WriteIndexInfo(info); });
}
QX_SERVE(qtmGetKeySize) { a.ReplyInt64(GetKeySize()); }
QX_SERVE(qtmIsKeyFieldModified) { a.ReplyBoolean(IsKeyFieldModified()); }
QX_SERVE(qtmGetFileNames) {
  TQXMessageManager& m = a.Manager();
  std::vector<std::string> names = TQXDataSet::GetFileNames();
  // The number of names goes out ahead of them, so the client knows how many strings to read. It
  // is computed before the reply starts.
  std::int16_t n = SmallIntCount(names.size());
  a.BeginReply();
  m.WriteItems([&] {
    m.WriteSmallInt(n);
    for (const auto& name : names) m.WriteAnsiString(name);
  });
}
QX_SERVE(qtmGetPrimaryFieldName) { a.ReplyAnsiString(GetPrimaryFieldName()); }
QX_SERVE(qtmGetCursor) { a.ReplyRawString(GetCursor()); }
QX_SERVE(qtmGetVersion) { a.ReplyDouble(GetFormatVersion()); }
QX_SERVE(qtmBookmarkValid) { a.ReplyBoolean(TQXSoftDataSet::BookmarkValid(ReadBookmark(a))); }
QX_SERVE(qtmUpdateProperties) {
  TQXNWPropertiesQuery query;
  query.Location = a.ReadString(TQXTextRole::kLocation);
  query.TableName = a.ReadString(TQXTextRole::kName);
  query.Password = a.ReadString(TQXTextRole::kPassword);
  ReplyProperties(a, *Manager, query);
}

// Sets the manager, location, name and password itself, so it also works on an agent that has not
// served a request yet. It then gathers everything into one structure and writes that at the end.
void TQXTableAgent::ReplyProperties(TQXMessageAnalyser& a, TQXObjectsManager& manager,
                                    const TQXNWPropertiesQuery& query) {
  // Must come before the call of Settings below, which raises an error while Manager is null.
  Manager = &manager;
  LocationText = query.Location;
  SetAgentLocation(ResolveServerLocation(Settings("UpdateProperties"), LocationText, "UpdateProperties"));
  SetAgentTableName(query.TableName);
  SetAgentPassword(query.Password);
  TQXNWTableProperties p;
  p.Exists = GetExists();
  // Filled in for a missing table too, so the client learns which file was looked for.
  p.FileName = ClientPath(GetFileName());
  // A table that does not exist is answered as such: the client asks in
  // order to learn that, and the session goes on.
  if (p.Exists) {
    ReadInfo();
    ReadIndexesInfo();
    if (GetPasswordMatches() && Views) Views->BindFields(true, false);
    p.CodePage = GetStoredCodePage();
    p.GUID = GetGUID();
    p.PrimaryFieldName = GetPrimaryFieldName();
    p.Version = GetFormatVersion();
    // The list gets its full length first and each entry is then filled in place: with three
    // fields, numbers 0 to 2 are asked for. The indexes below follow the same pattern.
    p.Fields.resize(GetFieldsCount());
    for (std::size_t i = 0; i < p.Fields.size(); ++i) GetFieldInfo(static_cast<int>(i), p.Fields[i]);
    p.Indexes.resize(GetIndexesCount());
    for (std::size_t i = 0; i < p.Indexes.size(); ++i) GetQXIndexesInfo(static_cast<int>(i), p.Indexes[i]);
  }
  a.BeginReply();
  p.Write(a);
}

// ---- field values

// A get code: a name and a field number; the value item, then the number
// of data bytes.
#define QX_GET(code, T, Getter, Write)                   \
  QX_SERVE(code) {                                       \
    TQXMessageManager& m = a.Manager();                  \
    std::string name = a.ReadString(TQXTextRole::kName); \
    std::int16_t no = a.ReadSmallInt();                  \
    T v{};                                               \
    std::int64_t n = Getter(name, v, no);                \
    a.BeginReply();                                      \
    m.WriteItems([&] {                                   \
      m.Write(v);                                        \
      m.WriteInt64(n);                                   \
    });                                                  \
  }
// Each line makes the handler of one code. The type must fit both the getter's output and the
// writer: currency travels as a 64-bit integer, float as a long double. The value starts out as
// zero or empty text, so that is what the client receives when a getter leaves it untouched.
QX_GET(qtmGetFieldBoolean, std::uint8_t, GetFieldBoolean, WriteBoolean)
QX_GET(qtmGetFieldCurrency, std::int64_t, GetFieldCurrency, WriteCurrency)
QX_GET(qtmGetFieldDateTime, double, GetFieldDateTime, WriteDateTime)
QX_GET(qtmGetFieldFloat, long double, GetFieldFloat, WriteExtended)
QX_GET(qtmGetFieldInteger, std::int64_t, GetFieldInteger, WriteInt64)
QX_GET(qtmGetFieldCardinal, std::uint64_t, GetFieldCardinal, WriteUInt64)
QX_GET(qtmGetFieldGUID, platform::TGUID, GetFieldGUID, WriteGUID)
QX_GET(qtmGetFieldString, std::string, GetFieldString, WriteAnsiString)
QX_GET(qtmGetFieldMemo, std::string, GetFieldMemo, WriteAnsiString)
QX_GET(qtmGetFieldLongString, std::string, GetFieldLongString, WriteAnsiString)
QX_GET(qtmGetFieldLongMemo, std::string, GetFieldLongMemo, WriteAnsiString)
QX_GET(qtmGetFieldRawString, std::string, GetFieldRawString, WriteRawString)
QX_GET(qtmGetFieldRawBytes, std::string, GetFieldRawBytes, WriteRawString)
QX_GET(qtmGetFieldWideString, std::u16string, GetFieldWideString, WriteWideString)
QX_GET(qtmGetFieldWideMemo, std::u16string, GetFieldWideMemo, WriteWideString)
QX_GET(qtmGetFieldUnicodeString, std::u16string, GetFieldUnicodeString, WriteWideString)
QX_GET(qtmGetFieldUnicodeMemo, std::u16string, GetFieldUnicodeMemo, WriteWideString)
#undef QX_GET

void TQXTableAgent::ReplyFieldBytes(TQXMessageAnalyser& a, bool varBytes) {
  // Picks the name of the code being served, so that an error names the right one of the two
  // methods.
  const char* operation = TableMethodName(varBytes ? qtmGetFieldVarBytes : qtmGetFieldBytes);
  std::string name = a.ReadString(TQXTextRole::kName);
  // The two codes send the size in different widths, a 64-bit integer or a 16-bit word. Reading
  // the wrong one would misread the request.
  std::int64_t size = varBytes ? a.ReadInt64() : std::int64_t{a.ReadWord()};
  std::int16_t no = a.ReadSmallInt();
  // The block is never larger than a reply can carry.
  if (size < 0 || size > GetServerMaxFrameLength(Settings("GetFieldVarBytes")))
    RaiseErrorFmt(operation, kBufferTooLarge, {ArgOf(size)});
  // Allocated only after the size was found to lie between 0 and the frame limit. The vector
  // starts out zeroed.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  std::int64_t copied = varBytes ? GetFieldVarBytes(name, block.data(), size, no)
                                 : GetFieldBytes(name, block.data(), static_cast<std::uint16_t>(size), no);
  // The result decides how much of the block is sent, so it is kept within it. For a size of 10, a
  // result of 25 becomes 10 and a result of -1 becomes 0.
  copied = std::clamp<std::int64_t>(copied, 0, size);
  a.BeginReply();
  a.WriteBuffer(block.data(), copied);
}
QX_SERVE(qtmGetFieldBytes) { ReplyFieldBytes(a, false); }
QX_SERVE(qtmGetFieldVarBytes) { ReplyFieldBytes(a, true); }

// A set code: a name, the value item, a field number; empty reply.
#define QX_SET(code, Read, Call)                         \
  QX_SERVE(code) {                                       \
    std::string name = a.ReadString(TQXTextRole::kName); \
    auto v = Read;                                       \
    std::int16_t no = a.ReadSmallInt();                  \
    Call;                                                \
  }
// The table's setters do not agree on their argument order: some take the value before the field
// number, others after it. For whole numbers both orders compile, so each line has to follow its
// own method. SetFieldBytes has a 16-bit count, hence its limit of 65535 bytes: 65536 would be cut
// to 0 by the cast.
QX_SET(qtmSetFieldBoolean, a.ReadBoolean(), SetFieldBoolean(name, v ? 1 : 0, no))
QX_SET(qtmSetFieldCurrency, a.ReadCurrency(), SetFieldCurrency(name, no, v))
QX_SET(qtmSetFieldDateTime, a.ReadDateTime(), SetFieldDateTime(name, no, v))
QX_SET(qtmSetFieldFloat, a.ReadExtended(), SetFieldFloat(name, no, v))
QX_SET(qtmSetFieldInteger, a.ReadInt64(), SetFieldInteger(name, no, v))
QX_SET(qtmSetFieldCardinal, a.ReadUInt64(), SetFieldCardinal(name, no, v))
QX_SET(qtmSetFieldGUID, a.ReadGUID(), SetFieldGUID(name, v, no))
QX_SET(qtmSetFieldString, a.ReadString(), SetFieldString(name, v, no))
QX_SET(qtmSetFieldMemo, a.ReadString(), SetFieldMemo(name, v, no))
QX_SET(qtmSetFieldLongString, a.ReadAnsiString(), SetFieldLongString(name, v, no))
QX_SET(qtmSetFieldLongMemo, a.ReadAnsiString(), SetFieldLongMemo(name, v, no))
QX_SET(qtmSetFieldRawString, a.ReadRawString(), SetFieldRawString(name, v, no))
QX_SET(qtmSetFieldRawBytes, a.ReadRawString(), SetFieldRawBytes(name, v, no))
QX_SET(qtmSetFieldWideString, a.ReadWideString(), SetFieldWideString(name, v, no))
QX_SET(qtmSetFieldWideMemo, a.ReadWideString(), SetFieldWideMemo(name, v, no))
QX_SET(qtmSetFieldUnicodeString, a.ReadUnicodeString(), SetFieldUnicodeString(name, v, no))
QX_SET(qtmSetFieldUnicodeMemo, a.ReadUnicodeString(), SetFieldUnicodeMemo(name, v, no))
QX_SET(qtmSetFieldBytes, ReadBufferItem(a), {
  if (v.size() > std::numeric_limits<std::uint16_t>::max())
    RaiseErrorFmt("SetFieldBytes", kBufferTooLarge, {ArgOf(static_cast<std::int64_t>(v.size()))});
  SetFieldBytes(name, v.data(), static_cast<std::uint16_t>(v.size()), no);
})
QX_SET(qtmSetFieldVarBytes, ReadBufferItem(a), SetFieldVarBytes(name, v.data(), static_cast<std::int64_t>(v.size()), no))
#undef QX_SET

QX_SERVE(qtmGetFieldAsString) {
  std::string text;
  GetFieldAsString(a.ReadSmallInt(), text);
  a.ReplyAnsiString(text);
}
QX_SERVE(qtmGetFieldAsVariant) {
  platform::TVariant value;
  GetFieldAsVariant(a.ReadSmallInt(), value);
  a.ReplyVariant(value);
}
QX_SERVE(qtmGetFieldAsStringByName) {
  std::string text;
  GetFieldAsStringByName(a.ReadString(TQXTextRole::kName), text);
  a.ReplyAnsiString(text);
}
QX_SERVE(qtmGetFieldAsVariantByName) {
  platform::TVariant value;
  GetFieldAsVariantByName(a.ReadString(TQXTextRole::kName), value);
  a.ReplyVariant(value);
}
QX_SERVE(qtmIsEmptyField) {
  std::string name = a.ReadString(TQXTextRole::kName);
  a.ReplyBoolean(IsEmptyField(name, a.ReadSmallInt()));
}
QX_SERVE(qtmEmptyField) {
  std::string name = a.ReadString(TQXTextRole::kName);
  EmptyField(name, a.ReadSmallInt());
}
QX_SERVE(qtmSetFieldAsStringByName) {
  // The name is taken from the request before the value, in the order the client sent them.
  std::string name = a.ReadString(TQXTextRole::kName);
  SetFieldAsString(name, a.ReadString());
}
QX_SERVE(qtmSetFieldAsStringSafe) {
  std::int16_t no = a.ReadSmallInt();
  SetFieldAsStringSafe(no, a.ReadString());
}
QX_SERVE(qtmSetFieldAsStringSafeByName) {
  std::string name = a.ReadString(TQXTextRole::kName);
  SetFieldAsStringSafeByName(name, a.ReadString());
}
QX_SERVE(qtmSetFieldAsVariant) {
  std::int16_t no = a.ReadSmallInt();
  SetFieldAsVariant(no, a.ReadVariant());
}
QX_SERVE(qtmSetFieldAsVariantByName) {
  std::string name = a.ReadString(TQXTextRole::kName);
  SetFieldAsVariantByName(name, a.ReadVariant());
}
QX_SERVE(qtmAddDefault) {
  std::string name = a.ReadString(TQXTextRole::kName);
  AddDefault(name, a.ReadVariant());
}
QX_SERVE(qtmClearDefaults) { ClearDefaults(); }

namespace {

// Gives -1 for a search without a result, the same sign for no object that ReadOptionalHandle
// understands.
std::int32_t HandleOf(const TQXField* field) { return field ? field->Handle : -1; }

}  // namespace

// ---- views

// The view is the field agent the handle names, of the class the code adds.
#define QX_ADD_VIEW(Code, FieldClass, Adder)                          \
  QX_SERVE(Code) {                                                    \
    TQXField* field = &ReadHandle<FieldClass>(a, #Adder);             \
    std::string name = a.ReadString(TQXTextRole::kName);              \
    std::string alias = a.ReadString(TQXTextRole::kName);             \
    Adder(field, name, alias);                                        \
    ReplyState(a);                                                    \
  }
// Builds the three names from the class word: VarBytes gives the code qtmAddVarBytesView, the
// class TQXVarBytesDataField and the method AddVarBytesView. A new class needs all three under
// exactly this pattern.
#define QX_DATA_VIEW(Class, type) QX_ADD_VIEW(qtmAdd##Class##View, TQX##Class##DataField, Add##Class##View)
#define QX_CALCULATED_VIEW(Class, type) \
  QX_ADD_VIEW(qtmAdd##Class##CalculatedView, TQX##Class##CalculatedField, Add##Class##CalculatedView)
// The lists expand to one handler per class. VarBytes stands on its own line, and it could not
// also be in the list, since C++ allows only one such handler for a code.
QX_DATA_FIELD_CLASSES(QX_DATA_VIEW)
QX_DATA_VIEW(VarBytes, qftVarBytes)
QX_CALCULATED_FIELD_CLASSES(QX_CALCULATED_VIEW)
#undef QX_CALCULATED_VIEW
#undef QX_DATA_VIEW
#undef QX_ADD_VIEW

QX_SERVE(qtmAddLookupView) {
  // Three handles come in a fixed order: the lookup field, then the source, then the result. All
  // are resolved before the view is added, so a wrong handle leaves the views as they were.
  TQXLookupField* field = &ReadHandle<TQXLookupField>(a, "AddLookupView");
  TQXField* source = &ReadHandle<TQXField>(a, "AddLookupView");
  TQXField* result = &ReadHandle<TQXField>(a, "AddLookupView");
  std::string name = a.ReadString(TQXTextRole::kName);
  std::string alias = a.ReadString(TQXTextRole::kName);
  AddLookupView(field, source, result, name, alias);
  ReplyState(a);
}
QX_SERVE(qtmDeleteView) {
  // The field is only taken out of the views here; the handler does not free the object behind the
  // handle. The reply carries the layout, because the views after it move up one place.
  TQXField* field = &ReadHandle<TQXField>(a, "DeleteView");
  DeleteView(field);
  ReplyState(a);
}
QX_SERVE(qtmClearView) {
  ClearView();
  ReplyState(a);
}
QX_SERVE(qtmViewByAlias) { a.ReplyInteger(HandleOf(ViewByAlias(a.ReadString(TQXTextRole::kName)))); }
QX_SERVE(qtmViewByName) { a.ReplyInteger(HandleOf(ViewByName(a.ReadString(TQXTextRole::kName)))); }
QX_SERVE(qtmViewByFieldIndex) { a.ReplyInteger(HandleOf(ViewByFieldIndex(a.ReadSmallInt()))); }

// ---- links and masters

namespace {

// The manager creates the object and keeps it under a handle, which is what the client gets. It
// starts without content; the caller fills Held.
TQXStoredObject& CreateStoredObject(TQXObjectsManager& manager) {
  auto* stored = dynamic_cast<TQXStoredObject*>(manager.CreateAgent("TQXStoredObject"));
  if (!stored) throw platform::EInvalidCast();
  return *stored;
}

// The copy a stored object holds, checked to be of the kind the code
// restores.
template <class Held>
Held& HeldBy(TQXObjectsManager& manager, std::int32_t handle, const char* operation) {
  // Two checks are made: the handle must name a stored object, and its content must be of the kind
  // asked for. A handle from storing masters is refused when links are restored, and so is a
  // stored object that holds nothing, since the cast of a null pointer gives null.
  auto* held = dynamic_cast<Held*>(manager.GetObjectAs<TQXStoredObject>(handle, operation).Held.get());
  if (!held) throw platform::EInvalidCast();
  return *held;
}

}  // namespace

QX_SERVE(qtmAddLink) {
  std::string ownerKeys = a.ReadString(TQXTextRole::kExpression);
  // The linked table is found through the same manager, so it must be an object that manager knows
  // by its handle.
  TQXTable& linked = ReadHandle<TQXTable>(a, "AddLink");
  std::string index = a.ReadString(TQXTextRole::kName);
  std::string linkedKeys = a.ReadString(TQXTextRole::kExpression);
  a.ReplyBoolean(AddLink(ownerKeys, &linked, index, linkedKeys));
}
QX_SERVE(qtmDeleteLink) { DeleteLink(&ReadHandle<TQXTable>(a, "DeleteLink")); }
QX_SERVE(qtmAddMaster) {
  TQXTable& master = ReadHandle<TQXTable>(a, "AddMaster");
  std::string index = a.ReadString(TQXTextRole::kName);
  std::string masterKeys = a.ReadString(TQXTextRole::kExpression);
  std::string detailKeys = a.ReadString(TQXTextRole::kExpression);
  AddMaster(&master, index, masterKeys, detailKeys);
  ReplyUpdatedState(a);
}
QX_SERVE(qtmDeleteMaster) {
  DeleteMaster(&ReadHandle<TQXTable>(a, "DeleteMaster"));
  ReplyUpdatedState(a);
}
QX_SERVE(qtmCancelLinks) { CancelLinks(); }
QX_SERVE(qtmApplyLinks) {
  ApplyLinks();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmClearLinks) { ClearLinks(); }
QX_SERVE(qtmCancelMasters) {
  CancelMasters();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmApplyMasters) {
  ApplyMasters();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmClearMasters) {
  ClearMasters();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmLocateMasters) {
  LocateMasters();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmDoUpdateLinks) { DoUpdateLinks(); }
QX_SERVE(qtmDoUpdateDetails) {
  DoUpdateDetails();
  ReplyUpdatedState(a);
}
QX_SERVE(qtmLinkIndex) {
  TQXTable* table = ReadOptionalHandle<TQXTable>(a, "LinkIndex");
  // Read even when no table was named, so the request is taken in full. Without a table the answer
  // is -1 and the field's handle is not looked up. With one, a negative field handle asks for the
  // link to the table, and any other for the link by that field.
  std::int32_t fieldHandle = a.ReadInteger();
  int index = -1;
  if (table) {
    index = fieldHandle < 0
                ? Links.LinkIndex(table)
                : Links.LinkIndexOfField(table, &Manager->GetObjectAs<TQXField>(fieldHandle, "LinkIndex"));
  }
  a.ReplySmallInt(static_cast<std::int16_t>(index));
}
QX_SERVE(qtmMasterIndex) {
  TQXTable* table = ReadOptionalHandle<TQXTable>(a, "MasterIndex");
  // No table gives -1 without a search.
  a.ReplySmallInt(static_cast<std::int16_t>(table ? Masters.MasterIndex(table) : -1));
}
QX_SERVE(qtmDisableAutoUpdate) { a.ReplyInteger(DisableAutoUpdate(a.ReadBoolean())); }
QX_SERVE(qtmEnableAutoUpdate) {
  EnableAutoUpdate(a.ReadInteger());
  ReplyUpdatedState(a);
}
QX_SERVE(qtmGetLinkFields) {
  TQXMessageManager& m = a.Manager();
  TQXTable& table = ReadHandle<TQXTable>(a, "GetLinkFields");
  // The field may be left out by a negative handle; GetLinkFields then receives null.
  TQXField* field = ReadOptionalHandle<TQXField>(a, "GetLinkFields");
  TQXLinkFields fields;
  GetLinkFields(&table, fields, field);
  a.BeginReply();
  m.WriteItems([&] { WriteSmallIntList(m, fields); });
}
QX_SERVE(qtmGetLinkValues) {
  TQXMessageManager& m = a.Manager();
  TQXTable& table = ReadHandle<TQXTable>(a, "GetLinkValues");
  // Here the client sends the list of field numbers, of the same type as the one qtmGetLinkFields
  // answers with.
  TQXLinkFields fields = ReadSmallIntList(a);
  TQXLinkValues values;
  GetLinkValues(&table, fields, values);
  a.BeginReply();
  m.WriteItems([&] { WriteCountedValues(m, values); });
}
QX_SERVE(qtmAllLinksFound) { a.ReplyBoolean(AllLinksFound()); }
QX_SERVE(qtmGetLinkFound) { a.ReplyBoolean(GetLinkFound(&ReadHandle<TQXTable>(a, "GetLinkFound"))); }
QX_SERVE(qtmStoreLinks) {
  // The links stay on the server: they are put into an object held by the manager, and only its
  // handle goes to the client. It remains there until qtmRestoreLinks uses and frees it.
  TQXStoredObject& stored = CreateStoredObject(*Manager);
  auto held = std::make_unique<TQXTablesLinksAgent>();
  GetLinks(held->Links);
  stored.Held = std::move(held);
  a.ReplyInteger(stored.Handle);
}
QX_SERVE(qtmRestoreLinks) {
  std::int32_t handle = a.ReadInteger();
  // The links must be set before FreeAgent, because they are read from inside the object it frees.
  // A handle therefore serves for one restore; if HeldBy raises, the object is not freed here.
  SetLinks(HeldBy<TQXTablesLinksAgent>(*Manager, handle, TableMethodName(qtmRestoreLinks)).Links);
  Manager->FreeAgent(handle);
}
QX_SERVE(qtmStoreMasters) {
  TQXStoredObject& stored = CreateStoredObject(*Manager);
  auto held = std::make_unique<TQXTablesMastersAgent>();
  GetMasters(held->Masters);
  stored.Held = std::move(held);
  a.ReplyInteger(stored.Handle);
}
QX_SERVE(qtmRestoreMasters) {
  std::int32_t handle = a.ReadInteger();
  // The same order as for links: first use the held masters, then free their object.
  SetMasters(HeldBy<TQXTablesMastersAgent>(*Manager, handle, TableMethodName(qtmRestoreMasters)).Masters);
  Manager->FreeAgent(handle);
}
QX_SERVE(qtmSetFilterProc) { a.ReplyBoolean(SetProc(a, true)); }
QX_SERVE(qtmClearFilterProc) { ClearProc(true); }
QX_SERVE(qtmSetCalcProc) { a.ReplyBoolean(SetProc(a, false)); }
QX_SERVE(qtmClearCalcProc) { ClearProc(false); }

#undef QX_SERVE

// ---- dispatch

void TQXTableAgent::Serve(TQXMessageAnalyser& analyser, std::uint16_t code) {
  using Handler = void (TQXTableAgent::*)(TQXMessageAnalyser&);
  // The handlers in the order of kTableMethodNames, so that a code's place
  // there is its handler's place here.
  static constexpr auto kHandlers = []<std::size_t... I>(std::index_sequence<I...>) {
    // Built at compile time, with one entry for each row of kTableMethodNames, so every code
    // listed there needs a ServeMethod. This function stands below the handlers because C++ wants
    // a specialization declared before its first use.
    return std::array<Handler, sizeof...(I)>{&TQXTableAgent::ServeMethod<kTableMethodNames[I].Code>...};
  }(std::make_index_sequence<std::size(kTableMethodNames)>{});
  // The position in the name table is also the position in kHandlers. A code that is not in the
  // table gives a negative number and must be refused before it is used as an index.
  const int index = TableMethodIndex(code);
  if (index < 0) RaiseError(kExecute, kUndefinedObjectMessage);
  (this->*kHandlers[static_cast<std::size_t>(index)])(analyser);
}

// ---- library procedures ---------------------------------------------------------

bool TQXTableAgent::SetProc(TQXMessageAnalyser& a, bool filter) {
  // Reads the library, the procedure and a count, then that many field handles. The result tells
  // the client whether the procedure was found.
  const char* operation = filter ? "SetFilterProc" : "SetCalcProc";
  std::string library = a.ReadString(TQXTextRole::kName);
  std::string procedure = a.ReadString(TQXTextRole::kProcedureName);
  std::int16_t count = a.ReadSmallInt();
  // Only the libraries the server's settings list can be found: a client
  // never makes the server load a file of its choice.
  void* proc = GetServerLibrarian(Settings(operation))->FindProc(library, procedure);
  if (!proc) {
    // A procedure that is not found also removes the one set before, so the table does not go on
    // with the old one after the client asked for another.
    ClearProc(filter);
    return false;
  }
  // The handles are gathered in a local list first. If one of them is wrong, the error leaves the
  // former procedure and its fields in place. A negative count gives an empty list.
  std::vector<TQXField*> fields;
  for (std::int16_t i = 0; i < count; ++i) fields.push_back(&ReadHandle<TQXField>(a, operation));
  if (filter) {
    // The librarian returns an untyped address and the cast checks nothing: the library's
    // procedure must have exactly the form of TQXFilterProc.
    FilterProc = reinterpret_cast<TQXFilterProc>(proc);
    FilterProcFields = std::move(fields);
    // The handler looks at the members each time it runs instead of keeping copies, so fields
    // removed by ForgetObject are left out from the next record on.
    OnFilterRecord = [this](TQXSoftDataSet&, bool& accept) {
      // A record is accepted unless the procedure says otherwise.
      accept = true;
      if (FilterProc)
        accept = FilterProc(FilterProcFields.data(), static_cast<std::int32_t>(FilterProcFields.size()));
    };
  } else {
    CalcProc = reinterpret_cast<TQXCalcProc>(proc);
    CalcProcFields = std::move(fields);
    OnCalcFields = [this] {
      if (CalcProc) CalcProc(CalcProcFields.data(), static_cast<std::int32_t>(CalcProcFields.size()));
    };
  }
  return true;
}

// Unsetting the handler is what stops the calls. The stored procedure address stays, but it is
// only used from inside that handler.
void TQXTableAgent::ClearProc(bool filter) {
  if (filter) {
    OnFilterRecord = nullptr;
    FilterProcFields.clear();
  } else {
    OnCalcFields = nullptr;
    CalcProcFields.clear();
  }
}

// ---- objects the connection frees ---------------------------------------------------

namespace {

// remove_if moves the entries to keep to the front in their order, and erase cuts off the rest:
// dropping a from a, b, a, c leaves b, c. Without the erase the list would keep its old length.
template <class List, class Pred>
void EraseIf(List& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

}  // namespace

// Removes each pointer the agent holds to an object that is about to go. It has to run while the
// object still exists, since dynamic_cast looks into it.
void TQXTableAgent::ForgetObject(const TQXObject& gone) {
  if (auto* field = dynamic_cast<const TQXField*>(&gone)) {
    auto same = [field](const TQXField* f) { return f == field; };
    // Taking a field out shortens the list the procedure is given: with three fields set, its next
    // call gets two, and those behind the removed one move up.
    EraseIf(FilterProcFields, same);
    EraseIf(CalcProcFields, same);
    // Only a field that is really one of the views leads to a deletion and a new buffer size.
    if (Views && Views->IndexOf(field) >= 0) {
      TQXField* view = const_cast<TQXField*>(field);
      Views->Delete(view);
      // The buffer must follow at once, or its slots would still be laid out for the removed view.
      ResizeStateBuffer();
    }
    return;
  }
  // One table may be tied to this one more than once, so each loop goes on until the search finds
  // nothing. Two links to the table take two rounds, provided Delete removes at least one each
  // time.
  if (auto* table = dynamic_cast<const TQXTable*>(&gone)) {
    // Each relation to the table goes while the table still exists: a
    // master relation signs off from its master.
    while (Masters.MasterIndex(table) >= 0) Masters.Delete(table);
    while (Links.LinkIndex(table) >= 0) Links.Delete(table);
  }
}

// Stored links point at tables on both ends. A link is dropped when either of them goes, so that a
// later restore does not bring back a pointer to a freed table.
void TQXTablesLinksAgent::ForgetObject(const TQXObject& gone) {
  if (auto* table = dynamic_cast<const TQXTable*>(&gone))
    EraseIf(Links, [&](const auto& l) { return l->LinkedTable == table || l->Owner == table; });
}

// The same rule for stored masters: a relation goes when its master or its detail table does.
void TQXTablesMastersAgent::ForgetObject(const TQXObject& gone) {
  if (auto* table = dynamic_cast<const TQXTable*>(&gone))
    EraseIf(Masters, [&](const auto& r) { return r->MasterTable == table || r->DetailTable == table; });
}

}  // namespace qx
