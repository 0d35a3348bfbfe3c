// The application-server client: runs named procedures of an application
// module on the data server through a data client of its own. It connects
// on demand, sends a value list and, by call kind, a memory book, a buffer
// or a large transfer block, shows a progress window with a stop button
// while the call runs, retries a call that failed on the connection once
// after reconnecting, and keeps the answer in a memory book, a formatted
// report sheet or a result value list.
//
// The request's values travel with two more at their end: the data client's
// client handle and the request name, upper-cased and trimmed. The module is
// the data client's session name (network/advance_protocol.h).
//
// Endpoint and credentials. The data client starts with the server
// "LocalHost" and the port "4128": a default for a program that sets
// nothing, which its deployment settings replace (ServerName, ServerPort,
// Servers of the data client). It is never tried behind the configured
// servers' back. The login comes only from those settings too, and no error
// text or log line of this component carries it.
//
// Errors. A call the server refuses (its procedure answers False, or it
// reports an error) returns False with the server's text in ErrorText and
// in a warning box; it is not retried, and the component never ends the
// program. A broken connection closes the data client and the call is tried
// once more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/client_form.h"
#include "components/com_client.h"
#include "components/datetime_synchronizer.h"
#include "components/table_request.h"
#include "documents/sheet_report_formatted.h"
#include "foundation/memory_book.h"
#include "platform/ui/dialogs.h"

namespace qx::components {

class TQXCustomApplicationClient;

// The data client an application client owns; a class of its own so that a
// stream names it.
class TQXAppComClient : public TQXComClient {
 public:
  using TQXComClient::TQXComClient;
};

// The name of the call in progress.
class TQXApplicationClientInfo : public platform::TObject {
 public:
  explicit TQXApplicationClientInfo(TQXCustomApplicationClient* client) : client_(client) {}
  virtual void SetName(const std::string& name) { name_ = name; }
  virtual void EndCall() {}
  TQXCustomApplicationClient* Client() const { return client_; }
  const std::string& Name() const { return name_; }

 private:
  TQXCustomApplicationClient* client_;
  std::string name_;
};

// One line of the call log: a text, a time (a moment or a duration, 0 for
// none) and a number (-1 start, -2 stop, 0 a call).
class TQXApplicationClientMonitorQuery : public platform::TObject {
 public:
  std::string Text;
  double Time = 0;
  std::int32_t Number = 0;
};

// A line of the call log with the number of its entry.
struct TQXMonitorLine {
  std::string Text;
  std::int32_t Number = 0;
};

// Logs the duration of every call of the data client while active.
class TQXApplicationClientMonitor : public platform::TObject {
 public:
  explicit TQXApplicationClientMonitor(TQXCustomApplicationClient* client) : client_(client) {}
  ~TQXApplicationClientMonitor() override;

  virtual std::unique_ptr<TQXApplicationClientMonitorQuery> CreateQuery();
  virtual void Append(const std::string& text, double time, std::int32_t number);
  virtual std::string MarkerText(const std::string& text) const { return "[" + text + "]"; }

  void Clear() { queries_.clear(); }
  // Once: clears the log, chains itself in front of the data client's
  // OnAfterQuery and logs the start.
  void Start();
  // Logs the stop and unchains.
  void Stop();
  bool Active() const { return active_; }
  // Each entry: its text, then (with a time) the list separator and the
  // time as date-time text with milliseconds, then the separator and the
  // number.
  std::vector<std::string> Lines() const;
  // Appends the lines to list, each with its entry's number (-1 the start,
  // -2 the stop, 0 a call), so that a viewer can tell them apart.
  void AddLinesTo(std::vector<TQXMonitorLine>& list) const;
  std::int32_t Count() const { return static_cast<std::int32_t>(queries_.size()); }
  const TQXApplicationClientMonitorQuery& Query(std::int32_t i) const { return *queries_.at(static_cast<std::size_t>(i)); }

 private:
  void AfterQuery(platform::TObject* sender);
  static std::string LineOf(const TQXApplicationClientMonitorQuery& query);
  TQXCustomApplicationClient* client_;
  platform::TNotifyEvent chained_;
  bool active_ = false;
  std::vector<std::unique_ptr<TQXApplicationClientMonitorQuery>> queries_;
};

// What the blocking reflection needs of a client table that registers with
// it. The table is identified by its registration index, never by its
// address.
class TQXReflectedTable {
 public:
  virtual ~TQXReflectedTable() = default;
  virtual std::string ReflectionSessionName() const = 0;
  // The answer sheet of this table is ReflectionSheetName(alias).
  virtual std::string ReflectionAlias() const = 0;
  virtual bool ApplicationClientReady() const = 0;
  virtual void ClearPendingReload() {}
  // Loads this table's answer sheet into the fields its request named
  // (their aliases, from row 1 of its sheet) with the fetch mode it
  // registered.
  virtual void LoadReflection(TQXMemorySheet& answer, const std::vector<std::string>& fields, std::int32_t mode) = 0;
};

// What the blocking reflection raises when it refuses a second table of an
// alias it already holds: the answers come back one sheet per alias, so the
// second table could only load the first one's answer. A table asking to
// join shows it and keeps its page; a direct caller of RegisterTable gets it
// raised.
class TQXReflectionRefused : public TQXException {
 public:
  using TQXException::TQXException;
};

// Batches the dump requests of several client tables into one call.
class TQXBlockingReflection : public platform::TObject {
 public:
  explicit TQXBlockingReflection(TQXCustomApplicationClient* client) : client_(client) {}

  // Clears the registered tables and becomes active.
  void Begin();
  // When active, executes; then clears and becomes inactive. False when
  // the call failed.
  bool End();
  bool Active() const { return active_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  // While active, the table joins: its sheet, in which it writes row 0 its
  // request values and cell (2, 0) its fetch mode. A table of another
  // session than the reflection's raises "Forbidden session"; a second table
  // of an alias already joined raises TQXReflectionRefused and is not
  // joined. The same table joining again keeps its one sheet.
  TQXMemorySheet* RegisterTable(TQXReflectedTable* table);
  // A table going away leaves the reflection; its request is not sent, or,
  // when the call runs, its answer is not loaded.
  void UnregisterTable(TQXReflectedTable* table);
  // The tables registered and still there.
  std::int32_t Count() const;

  virtual bool Execute();

 private:
  TQXCustomApplicationClient* client_;
  // The session the reflection belongs to: its own name, else the data
  // client's session name; upper-cased and trimmed.
  std::string Session() const;

  TQXMemoryBook book_{0};
  // By registration index; a table that went away leaves a null slot, so
  // that the indexes of the others stay their sheets' numbers.
  std::vector<TQXReflectedTable*> tables_;
  bool active_ = false;
  std::string name_;
};

class TQXCustomApplicationClient : public platform::TComponent {
 public:
  // Call kinds of Execute.
  enum : std::int32_t { kMemBook = 1, kRepSheet = 2, kMemBuffer = 3, kVarArray = 4, kTransBuffer = 5 };
  static constexpr std::int64_t kDefaultTransferChunk = 102400;

  explicit TQXCustomApplicationClient(platform::TComponent* owner = nullptr);
  ~TQXCustomApplicationClient() override;

  // Runs the request name of the module named by the data client's session
  // name: kind 1 sends the result book and loads the answer book into it,
  // 2 loads the answer into the report sheet, 3 sends the answer block and
  // receives it in place, 4 sends values and keeps the results, 5 sends the
  // transfer block in chunks and receives the answer block. values gets the
  // client handle and the name appended. False when the client has failed
  // for good, the name is empty, the kind is unknown, or the call failed.
  bool Execute(std::int32_t kind, const std::string& name, const std::string& text, TQXValues& values);
  // Connects the data client when it is not connected.
  void Connect();
  // The data client's server-error flag and its terminate-on-error flag are
  // both set: no further call is made.
  bool FailedForGood() const;

  // The "Advance" sheet of the result book, created when missing.
  virtual TQXMemorySheet* GetAdvanceSheet();

  TQXAppComClient* Client() const { return client_; }
  TQXClientForm* Form() const { return form_; }
  platform::TSaveDialog* SaveDialog() const { return saveDialog_; }
  platform::TOpenDialog* OpenDialog() const { return openDialog_; }
  TQXMemoryBook& ResultBook() { return resultBook_; }
  TQXFormattedSheetReport& ReportSheet() { return reportSheet_; }
  TQXDateTimeSynchronizer& Synchronizer() { return synchronizer_; }
  TQXClientParameters& Parameters() { return parameters_; }
  TQXClientResults& Results() { return results_; }
  TQXBlockingReflection& Reflection() { return reflection_; }
  TQXApplicationClientMonitor& Monitor();
  TQXApplicationClientInfo& Info();

  // The buffer calls' blocks. The answer block is what kind 3 sends and
  // both kinds 3 and 5 receive; the transfer block is what kind 5 sends, in
  // chunks of TransferChunk bytes. Both are owned here.
  void SetAnswerBlock(const std::string& bytes);
  std::string AnswerBlock() const;
  void SetTransferBlock(const std::string& bytes) { transfer_ = bytes; }
  std::int64_t TransferChunk() const { return transferChunk_; }
  void SetTransferChunk(std::int64_t size) { transferChunk_ = size > 0 ? size : kDefaultTransferChunk; }

  // The last call's failure as the server or the connection reported it;
  // empty after a call that worked.
  const std::string& ErrorText() const { return errorText_; }
  // The stop button was pressed during the running call.
  bool Cancelled() const { return form_ && form_->StopRequested(); }
  bool FirstConnectEnabled() const { return firstConnectEnabled_; }
  void SetFirstConnectEnabled(bool on) { firstConnectEnabled_ = on; }

  void SetName(const std::string& name) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void BeforeDestruction() override;

  platform::TNotifyEvent OnFirstConnect;
  platform::TNotifyEvent OnBeforeConnect;
  platform::TNotifyEvent OnAfterConnect;
  platform::TNotifyEvent OnBeforeExecute;
  platform::TNotifyEvent OnAfterExecute;
  platform::TNotifyEvent OnShowForm;
  platform::TNotifyEvent OnHideForm;
  platform::TEvent<bool(platform::TObject*)> OnQuery;

 protected:
  virtual TQXClientForm* CreateForm();
  virtual std::unique_ptr<TQXApplicationClientMonitor> CreateMonitor();
  virtual std::unique_ptr<TQXApplicationClientInfo> CreateInfo();
  // Each fires its event; nothing and True once the client failed for good.
  bool DoFirstConnect();
  bool DoBeforeConnect();
  bool DoBeforeExecute();
  bool DoAfterExecute();
  bool DoAfterConnect();
  bool DoQuery();
  // The data client's progress and error callbacks.
  virtual void ProgressStart(int progressMax);
  virtual void ProgressStep(bool& terminate, int step);
  virtual int RPCError(const std::string& message, int code);

 private:
  bool Fire(const platform::TNotifyEvent& event);
  bool CallWithRetry(std::int32_t kind, const std::string& text, const TQXValues& values);
  bool CallOnce(std::int32_t kind, const std::string& text, const TQXValues& values);
  void ShowWarning(const std::string& text);
  void ClientAfterConnect(platform::TObject* sender);
  void FormShow(platform::TObject* sender);
  void FormHide(platform::TObject* sender);
  void StopClick(platform::TObject* sender);
  void ShowProgressForm();

  TQXAppComClient* client_ = nullptr;
  TQXClientForm* form_ = nullptr;
  platform::TSaveDialog* saveDialog_ = nullptr;
  platform::TOpenDialog* openDialog_ = nullptr;
  TQXMemoryBook resultBook_{1};
  TQXFormattedSheetReport reportSheet_{4096, 2, 1024, 16};
  TQXDateTimeSynchronizer synchronizer_;
  TQXClientParameters parameters_;
  TQXClientResults results_;
  TQXBlockingReflection reflection_{this};
  std::unique_ptr<TQXApplicationClientMonitor> monitor_;
  std::unique_ptr<TQXApplicationClientInfo> info_;
  std::string answer_;
  std::string transfer_;
  std::int64_t transferChunk_ = kDefaultTransferChunk;
  std::string errorText_;
  bool firstConnectFired_ = false;
  bool firstConnectEnabled_ = true;
  bool formShownByCall_ = false;
};

// Publishes nothing of its own: its events are public only.
class TQXApplicationClient : public TQXCustomApplicationClient {
 public:
  using TQXCustomApplicationClient::TQXCustomApplicationClient;
  QX_PUBLISHED();
};

}  // namespace qx::components
