// A thin data source over the table provider, for the tests of the data
// source and of the controls bound to one, and for the provider bench.
#pragma once

#include <cstdint>

#include "components/data_source.h"
#include "components/provider_table.h"

namespace qx::components {

// The data source over a table provider, as the table component does it:
// every operation forwards to the provider, and the provider's Before
// events are relayed through DoQuery so that a veto reaches ExecuteFlag.
class TableDataSource : public TQXComDataSource {
 public:
  explicit TableDataSource(TQXProviderTable& table) : table_(table) {
    table_.SetOnBeforeDelete(TQXProviderQueryEvent(this, &TableDataSource::BeforeDelete));
    table_.SetOnBeforePost(TQXProviderQueryEvent(this, &TableDataSource::BeforePost));
    table_.SetOnBeforeScroll(TQXProviderQueryEvent(this, &TableDataSource::BeforeScroll));
    table_.SetOnBeforeEdit(TQXProviderQueryEvent(this, &TableDataSource::BeforeEdit));
    table_.SetOnBeforeInsert(TQXProviderQueryEvent(this, &TableDataSource::BeforeInsert));
  }
  ~TableDataSource() override {
    for (auto set : {&TQXProviderTable::SetOnBeforeDelete, &TQXProviderTable::SetOnBeforePost,
                     &TQXProviderTable::SetOnBeforeScroll, &TQXProviderTable::SetOnBeforeEdit,
                     &TQXProviderTable::SetOnBeforeInsert})
      (table_.*set)(TQXProviderQueryEvent());
  }

  bool GetTableActive() const override { return table_.GetActive(); }
  void InternalOpen() override { table_.OpenTable(); }
  void InternalClose(TQXCloseMode mode) override { table_.CloseTable(mode == qcmSave); }
  void InternalFirst() override { table_.First(); }
  void InternalLast() override { table_.Last(); }
  void InternalNext() override { table_.Next(); }
  void InternalPrior() override { table_.Prior(); }
  std::int64_t InternalMoveBy(std::int64_t distance) override { return table_.MoveBy(distance); }
  void InternalGotoRecordNo(std::int64_t recNo) override { table_.GotoRecordNo(recNo); }
  void InternalRefresh() override { table_.Refresh(); }
  void InternalAppend(bool flag) override { table_.Append(flag ? 1 : 0); }
  void InternalEdit(bool flag) override { table_.Edit(flag ? 1 : 0); }
  void InternalCancel() override { table_.Cancel(); }
  void InternalDelete() override { table_.Delete(); }
  void InternalRecall() override { table_.Recall(); }
  // Whether a key field changed is the table component's to tell (it
  // depends on the index it shows); the test says.
  bool InternalPost() override {
    table_.Post();
    return keyChanged;
  }
  bool GetReadOnly() override { return table_.GetReadOnly(); }
  bool GetRecordDeleted() override { return table_.GetDeleted(); }
  bool GetDeletedRecords() override { return table_.GetDeletedRecords(); }
  bool GetBofFlag() override { return table_.GetBof(); }
  bool GetEofFlag() override { return table_.GetEof(); }
  bool GetEmptyFlag() override { return table_.GetEmpty(); }
  std::uint8_t GetState() override { return table_.GetState(); }
  std::int64_t GetRecordNo() override { return table_.GetRecordNo(); }
  std::int32_t DisableAutoUpdate(bool reset) override { return table_.DisableAutoUpdate(reset); }
  void EnableAutoUpdate(std::int32_t level) override { table_.EnableAutoUpdate(level); }

  bool keyChanged = false;

 protected:
  TQXProviderTable& Table() { return table_; }

 private:
  void BeforeDelete(bool& allow) { DoQuery(qqkDelete, allow, OnBeforeDelete()); }
  void BeforePost(bool& allow) { DoQuery(qqkPost, allow, OnBeforePost()); }
  void BeforeScroll(bool& allow) { DoQuery(qqkScroll, allow, OnBeforeScroll()); }
  void BeforeEdit(bool& allow) { DoQuery(qqkEdit, allow, OnBeforeEdit()); }
  void BeforeInsert(bool& allow) { DoQuery(qqkInsert, allow, OnBeforeInsert()); }

  TQXProviderTable& table_;
};

}  // namespace qx::components
