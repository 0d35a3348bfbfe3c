// The link between a dataset and the controls that show it: a TDataSource
// follows one dataset through a data link of the dataset's own
// (platform/dataset.h), and passes every data event on to the
// TDataSourceLink of each data-aware control that names the source. A
// source that is not Enabled passes nothing on, and its links read as
// inactive.
//
// The dataset does not own its sources, nor a source its links: each side
// lets go when it is destroyed, so either may go first (the source hears of
// its dataset's end through the components' free notification).
#pragma once

#include <memory>
#include <vector>

#include "platform/class_info.h"
#include "platform/dataset.h"

namespace qx::platform {

class TDataSourceLink;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;
  void BeforeDestruction() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state; dsInactive without an open dataset or disabled.
  TDataSetState State() const;

  // Fired after the links heard of a state change, or of a change of data
  // (Field: the field for a field change, else null).
  TNotifyEvent OnStateChange;
  TEvent<void(TObject* Sender, TField* Field)> OnDataChange;
  QX_PUBLISHED();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSourceLink;
  class TFollower;
  // The dataset's news, passed to every link.
  void DataEvent(TDataEvent event, TField* field);
  // Every link hears that the source's dataset came or went.
  void NotifyLinksActive();

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  std::unique_ptr<TFollower> follower_;
  std::vector<TDataSourceLink*> links_;
};

// What a data-aware control holds to follow a data source. The control
// derives its own link and overrides what it needs to hear.
class TDataSourceLink {
 public:
  TDataSourceLink() = default;
  virtual ~TDataSourceLink();
  TDataSourceLink(const TDataSourceLink&) = delete;
  TDataSourceLink& operator=(const TDataSourceLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  // The source's dataset, or null.
  TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
  // Linked to an enabled source whose dataset is open.
  bool Active() const;
  // The dataset is editing or inserting.
  bool Editing() const;

 protected:
  friend class TDataSource;
  // The dataset opened or closed, or the link reached another dataset.
  virtual void ActiveChanged() {}
  // The records changed; the active record moved.
  virtual void DataSetChanged() {}
  virtual void DataSetScrolled() { DataSetChanged(); }
  // A value of the record being edited changed (field: which one, or
  // null for the record as a whole).
  virtual void RecordChanged(TField* /*field*/) {}
  // The dataset entered or left an edit.
  virtual void EditingChanged() {}
  // The dataset is about to post or to leave the edit: write what the
  // control holds into its field.
  virtual void UpdateData() {}

 private:
  void Event(TDataEvent event, TField* field);

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
};

}  // namespace qx::platform
