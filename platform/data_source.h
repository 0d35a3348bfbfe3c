// The link between a dataset and the controls that show it: a TDataSource
// names one dataset, any number of data links (one per data-aware control)
// name the source, and the dataset's events (TDataEvent) reach every link
// through its source. A source that is not Enabled passes nothing on, and
// its links read as inactive.
//
// The dataset does not own its sources, nor a source its links: each side
// unlinks itself when it is destroyed, so either may go first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/class_info.h"
#include "platform/dataset.h"

namespace qx::platform {

class TDataLink;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state; dsInactive without an open dataset or disabled.
  TDataSetState State() const;

  // Fired after a link heard of a state change or a data change (info: the
  // field for a field change, else null).
  TNotifyEvent OnStateChange;
  TEvent<void(TObject* Sender, TField* Field)> OnDataChange;

  // The dataset calls this; it passes the event to every link.
  void DataEvent(TDataEvent event, std::intptr_t info);
  QX_PUBLISHED();

 private:
  friend class TDataLink;
  // Every link hears that the source's dataset came or went.
  void NotifyLinksActive();

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  std::vector<TDataLink*> links_;
};

// What a data-aware control holds to follow a data source. The control
// derives its own link and overrides what it needs to hear.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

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
  // A value of the record being edited changed (field: which one).
  virtual void RecordChanged(TField* /*field*/) {}
  // The dataset entered or left an edit.
  virtual void EditingChanged() {}
  // The dataset is about to post or to move: write what the control
  // holds into its field.
  virtual void UpdateData() {}

 private:
  void Event(TDataEvent event, std::intptr_t info);

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
};

}  // namespace qx::platform
