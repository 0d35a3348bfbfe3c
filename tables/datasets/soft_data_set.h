// TQXSoftDataSet: the data set that can hide records. Two independent
// filters decide whether a record is visible: a filter expression (Filter,
// switched on by ApplyFilter) and a filter-record event (switched on by
// SetFilteredRecords). Moves, searches, counts and bookmarks reach accepted
// records only; after every operation the data set stands on an accepted
// record or the view is empty. A locate-key expression finds the first or
// next record for which it is true.
//
// Filter and locate texts are expressions over the data set's fields that
// can never assign: a text that reaches them from outside cannot write a
// field or a variable. A caller that builds one from values puts the values
// in as quoted literals, never as expression text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tables/datasets/safe_data_set.h"
#include "tables/storage/expression.h"

namespace qx {

class TQXSoftDataSet : public TQXSafeDataSet {
 public:
  TQXSoftDataSet();
  ~TQXSoftDataSet() override;

  // ---- filters -------------------------------------------------------
  // A text set before the table's fields are known waits until it opens.
  void SetFilter(const std::string& text);
  std::string GetFilter() const;
  void ApplyFilter();
  void CancelFilter();
  void SaveFilter();
  void RestoreFilter();
  void SetFilteredRecords(bool value);
  bool GetFilteredRecords() const { return FilteredRecords; }
  bool FilterActive() const { return Filtered || FilteredRecords; }
  // The current record passes both filters.
  bool IsRecordAccepted();
  void SetLocateKey(const std::string& text);
  std::string GetLocateKey() const { return LocateKeyExpression->Text(); }
  // The first record (or, with next, the next one) whose locate key is
  // true; false leaves the data set where it was.
  bool FindLocateKey(bool next);

  // ---- along accepted records ----------------------------------------
  void OpenTable() override;
  void First();
  void Last();
  std::int64_t Next();
  std::int64_t Prior();
  std::int64_t MoveBy(std::int64_t count);
  std::int64_t GetRecordNo() override;
  std::int64_t GetRecordCount() override;
  // A view that was empty and that another user's records filled again
  // stands on an accepted record afterwards, or is empty when they brought
  // none.
  bool GetEmpty() override;
  bool RecordExists(std::int64_t recNo) override;
  void GotoRecordNo(std::int64_t recNo);
  void GotoBookmark(const TQXBookmark& bookmark);
  void GotoSavedBookmark();
  bool BookmarkValid(const TQXBookmark& bookmark);
  bool TryGotoBookmark(const TQXBookmark& bookmark);
  bool TryGotoSavedBookmark();
  bool GotoKey();
  void GotoNearest();
  void GotoKeyRecord(const std::string& tagName, std::int16_t parts, const std::uint8_t* key, std::int64_t recNo);
  void ApplyRange();
  void RestoreRange();
  void CancelRange();
  void SetIndexName(const std::string& name);
  // On a shared table the record is found again first; when another user
  // moved it, "Record/key deleted". With a lock the QD header is held for
  // that check only.
  void Edit(std::uint8_t lockMode = 0) override;
  void Post() override;
  void Delete() override;
  // With a filter active the start also checks that the record it stands
  // on is still an accepted one ("Transactions conflict" otherwise).
  bool StartTransaction(bool noWait) override;
  // Also true when the edited record no longer passes the filters.
  bool IsKeyFieldModified();
  std::unique_ptr<TQXDataArrayCursor> CreateCursor() override;

  // ---- state -----------------------------------------------------------
  bool Filtered = false;
  std::unique_ptr<TQXExpression> FilterExpression;
  std::string SavedFilter;
  bool SavedFiltered = false;
  std::unique_ptr<TQXExpression> LocateKeyExpression;
  bool FilteredRecords = false;
  // The filter-record event: Accept comes preset to true.
  std::function<void(TQXSoftDataSet& sender, bool& accept)> OnFilterRecord;
  std::string PendingFilter;
  bool EmptyCheckRunning = false;
  // Runs before a record is tested (the table recalculates its calculated
  // and lookup fields there).
  std::function<void(TQXSoftDataSet& sender)> OnPrepareRecord;

 protected:
  void PrepareRecord();
  void ClearPosition();
  void SkipForward();
  bool StepOverRejected(bool forward);
  bool SkipToAccepted(bool forward);
  // After an operation that may have landed on a rejected record: forward
  // to the next accepted one, else back to the one before.
  void SyncToAccepted(bool backwardOnly);
  void Resynchronize();
  void CheckRecordAccepted(const char* operation, std::int64_t target, std::int64_t previous);

 private:
  void CompileFilter(const std::string& text);
  bool FilterCompiled() const { return FilterExpression->Compiled() && !FilterExpression->Text().empty(); }
};

// Saved cursors that move through accepted records only.
class TQXSoftDataSetCursor : public TQXDataSetCursor {
 public:
  explicit TQXSoftDataSetCursor(TQXSoftDataSet* dataSet) : TQXDataSetCursor(dataSet), soft_(dataSet) {}
  void Next() override { soft_->Next(); }
  void Prior() override { soft_->Prior(); }
  void GotoRecNo(std::int64_t recNo) override { soft_->GotoRecordNo(recNo); }
  std::int64_t GetRecNo() override { return soft_->GetRecordNo(); }

  using TQXDataSetCursor::GotoBookmarkData;
  void GotoBookmarkData(const TQXDataSetCursorRec& bookmark) override {
    soft_->GotoKeyRecord(bookmark.TagName, bookmark.Parts, KeyOf(bookmark), bookmark.RecNo);
  }

 private:
  TQXSoftDataSet* soft_;
};

}  // namespace qx
