// A thin data source over the engine's table, for the tests of the data
// source and of the controls bound to one.
#pragma once

#include <cstdint>

#include "components/data_source.h"
#include "tables/datasets/table.h"

namespace qx::components {

// The data source over the engine's table. The table component will do
// this over its provider; here it forwards straight to a TQXTable, with the
// Before events relayed through DoQuery so that a veto reaches ExecuteFlag.
class TableDataSource : public TQXComDataSource {
 public:
  explicit TableDataSource(TQXTable& table) : table_(table) {
    auto relay = [this](std::uint8_t kind, const TQXExecuteQuery& (TQXComDataSource::*handler)() const) {
      return [this, kind, handler](bool& allow) { DoQuery(kind, allow, (this->*handler)()); };
    };
    table_.OnBeforeDelete = relay(qqkDelete, &TQXComDataSource::OnBeforeDelete);
    table_.OnBeforePost = relay(qqkPost, &TQXComDataSource::OnBeforePost);
    table_.OnBeforeScroll = relay(qqkScroll, &TQXComDataSource::OnBeforeScroll);
    table_.OnBeforeEdit = relay(qqkEdit, &TQXComDataSource::OnBeforeEdit);
    table_.OnBeforeInsert = relay(qqkInsert, &TQXComDataSource::OnBeforeInsert);
  }
  ~TableDataSource() override {
    for (auto* event : {&table_.OnBeforeDelete, &table_.OnBeforePost, &table_.OnBeforeScroll, &table_.OnBeforeEdit,
                        &table_.OnBeforeInsert})
      *event = nullptr;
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
  // Whether a key field changed is the provider's to tell; the test says.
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

 private:
  TQXTable& table_;
};

}  // namespace qx::components
