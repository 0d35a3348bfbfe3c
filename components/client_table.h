// TQXCustomClientTable: a memory table that mirrors a table of the
// application server's "Advance" module page by page through an
// application client (components/application_client.h).
//
// Opening, refreshing, and moving to the first or the last record or past
// the loaded page fetch a dump of records ("RPC_AdvanceGetDump"); deleting
// a record and posting changed fields go to the server
// ("RPC_AdvanceDeleteRecord", "RPC_AdvancePostFields") and the table loads
// the page the server answers. With the client's blocking reflection
// active, a dump request is not sent but registered, and several tables
// are loaded by one call.
//
// The table is built by its owner as any memory table (CreateTable,
// AddFieldDef, the field components); the data field components, in
// component order, are the columns asked from the server, and the key
// field is the one whose Int64 value names the current record on the
// server.
//
// A record on the server is named by its key value only: no record number
// or address of this side is meaningful there. Server refusals come back
// from the application client as a failed call (with a warning box and its
// ErrorText): a failed fetch leaves the loaded page as it was, a failed
// post raises and leaves the record in its edit, a failed delete raises
// and keeps the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/application_client.h"
#include "components/table.h"
#include "components/table_request.h"

namespace qx::components {

class TQXCustomClientTable : public TQXComTable, public TQXReflectedTable, public TQXRequestTable {
 public:
  // Flag bits: posts of edited and of inserted records go to the server;
  // page fetches are made.
  enum : std::uint8_t { kServerEdits = 1, kServerInserts = 2, kFetchPages = 8, kAllFlags = 15 };
  // Fetch modes of FetchPage.
  enum : std::int32_t { qfmFirst = 1, qfmLast = 2, qfmNext = 3, qfmPrior = 4, qfmRefresh = 5 };

  explicit TQXCustomClientTable(TComponent* owner = nullptr);
  ~TQXCustomClientTable() override;
  void BeforeDestruction() override;

  TQXCustomApplicationClient* ApplicationClient() const { return appClient_; }
  void SetApplicationClient(TQXCustomApplicationClient* client);
  TQXCustomField* KeyField() const { return keyField_; }
  void SetKeyField(TQXCustomField* field);
  std::uint8_t Flags() const { return flags_; }
  void SetFlags(std::uint8_t flags) { flags_ = flags; }
  // The module this table's requests belong to; a reflection of another
  // session refuses the table.
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name) { sessionName_ = name; }
  TQXClientTableRequest& Request() { return request_; }
  // The end flag of the last dump answer: nothing lies beyond the page in
  // the direction of the move.
  bool EndReached() const { return endReached_; }
  bool PageLoaded() const { return pageLoaded_; }
  std::int32_t LastFetchMode() const { return fetchMode_; }

  // Set, with a key field, and its data client open or openable.
  bool ApplicationClientReady() const override;

  // Fetches a page (qfm*). With a frame size of 0 or less only a refresh
  // fetches, and it fetches every record. False when nothing was loaded.
  virtual bool FetchPage(std::int32_t mode);
  // Loads a dump answer (rows, then the server's time and the end flag)
  // and positions the table by the server mode it answered; answers the
  // number of columns.
  virtual std::int32_t LoadDump(TQXMemorySheet& sheet, const std::vector<TQXCustomField*>& fields,
                                std::int32_t serverMode);
  // Replaces the table's records by the sheet's rows, column j into
  // fields[j] (a null entry skips its column), inside the before and after
  // events.
  virtual void LoadRows(TQXMemorySheet& sheet, const std::vector<TQXCustomField*>& fields);

  // ---- navigation with pages ------------------------------------------------
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  void Refresh() override;
  void SetFrameSize(std::int32_t size) override;

  // Bof and Eof are the loaded page's own flags, also right after a page
  // fetch. Bof after a previous page (Eof after a next one) as the table's
  // empty flag alone would hide the data's true start (end) once a fetch
  // reached it: a loop of Prior until Bof would then fetch the same first
  // page for ever. The page's flags need no help either: a fetched page
  // ends at (starts from) the record the move was asked from, so the move
  // lands inside it and a page flag is up only where the move could not
  // leave its record, which is where the data ends for the table.

  // While its events are held (EventsLevel below 0, see SwapEventsLevel)
  // the table relays none of the engine's events: a page load, the settling
  // of a server post or delete and a paged move's own steps are not the
  // application's cancels or scrolls.
  bool EventsDisabled() const override;

  // While a page loads the controls count as disabled.
  bool ControlsEnabled() const override;
  std::int32_t DisableControls(bool reset) override;
  void EnableControls(std::int32_t level) override;

  void InternalOpen() override;
  void InternalRefresh() override;
  void InternalEdit(bool flag) override;
  bool InternalPost() override;
  void InternalDelete() override;

  void Notification(TComponent* component, platform::TOperation operation) override;

  // ---- what the reflection and the request packet ask ------------------------
  std::string ReflectionSessionName() const override { return sessionName_; }
  std::string ReflectionAlias() const override { return Alias(); }
  // The aliases name this table's data fields; one no longer here skips
  // its column.
  void LoadReflection(TQXMemorySheet& answer, const std::vector<std::string>& fields, std::int32_t mode) override;
  bool Loading() const override { return loading_; }
  void SetLoading(bool loading) override { loading_ = loading; }

  TQXNotifyEvent OnBeforeLoadRows;
  TQXNotifyEvent OnAfterLoadRows;

 protected:
  // The data field components bound to this table, in component order.
  std::vector<TQXCustomField*> DataFields();
  std::int64_t KeyValue();

 private:
  bool SendDump(std::int32_t serverMode);
  // Positions after a load by the server mode it answered.
  void Position(std::int32_t serverMode);
  bool FindKey(std::int64_t key);
  // Runs a move inside the scroll events; code 14 after it.
  template <class Move>
  void PagedMove(Move&& move);
  // Runs work with the table's events held.
  template <class Work>
  void Quietly(Work&& work);

  TQXCustomApplicationClient* appClient_ = nullptr;
  TQXCustomField* keyField_ = nullptr;
  std::uint8_t flags_ = kAllFlags;
  TQXClientTableRequest request_{this};
  std::string sessionName_;
  std::int64_t rememberedKey_ = -1;
  std::int32_t fetchMode_ = 0;
  bool loading_ = false;
  bool pageLoaded_ = false;
  bool endReached_ = false;
  // Nothing lies before / after the loaded page on the server.
  bool atStart_ = false;
  bool atEnd_ = false;
  // The key of the record being edited, as it was when the edit began.
  std::int64_t editKey_ = -1;
};

// Publishes what the table component publishes.
class TQXClientTable : public TQXCustomClientTable {
 public:
  using TQXCustomClientTable::TQXCustomClientTable;
  QX_PUBLISHED();
};

}  // namespace qx::components
