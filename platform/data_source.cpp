/*
 * Relays a dataset's events to any number of links, which turn them into typed hooks. The follower
 * receives each event from the dataset and hands it to the source, which passes it to its links
 * first and then fires its own handlers. Source and links point at each other, and SetDataSource
 * keeps both sides in step. Links cache whether they are active and editing, so a state event
 * reaches their hooks only when one of those has changed.
 */
#include "platform/data_source.h"

#include <algorithm>

namespace qx::platform {

// The source's link to its dataset.
class TDataSource::TFollower : public TDataLink {
 public:
  explicit TFollower(TDataSource* source) : source_(source) {}
  void DataEvent(TDataEvent event, TField* field) override { source_->DataEvent(event, field); }

 private:
  TDataSource* source_;
};

TDataSource::TDataSource(TComponent* owner) : TComponent(owner), follower_(std::make_unique<TFollower>(this)) {}

TDataSource::~TDataSource() { TDataSource::BeforeDestruction(); }

void TDataSource::BeforeDestruction() {
  SetDataSet(nullptr);
  // Iterates over a copy because SetDataSource(nullptr) erases the link from links_.
  const std::vector<TDataSourceLink*> links = links_;
  for (TDataSourceLink* link : links) link->SetDataSource(nullptr);
  TComponent::BeforeDestruction();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) RemoveFreeNotification(dataSet_);
  // The new dataset must be stored before the links are told, since their Active() reads it back
  // through the source.
  dataSet_ = dataSet;
  follower_->SetDataSet(dataSet);
  if (dataSet_) FreeNotification(dataSet_);
  NotifyLinksActive();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The dataset goes: its controls go blank while it is still whole.
  if (operation == TOperation::opRemove && component == dataSet_) SetDataSet(nullptr);
}

// Disabling leaves the dataset as it is, but links see dsInactive. They are notified directly
// because DataEvent drops everything while enabled_ is false.
void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyLinksActive();
}

TDataSetState TDataSource::State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }

void TDataSource::NotifyLinksActive() {
  const std::vector<TDataSourceLink*> links = links_;
  for (TDataSourceLink* link : links) link->Event(deUpdateState, nullptr);
  OnStateChange(this);
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  if (!enabled_) return;
  // A copy: a control may let go of the source while it follows.
  const std::vector<TDataSourceLink*> links = links_;
  // A link that has left links_ since the copy was taken is skipped; its pointer is only compared,
  // not followed.
  for (TDataSourceLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->Event(event, field);
  // deUpdateRecord and deCheckBrowseMode reach the links but fire no handler here.
  if (event == deUpdateState)
    OnStateChange(this);
  else if (event == deFieldChange || event == deRecordChange || event == deDataSetChange || event == deDataSetScroll)
    OnDataChange(this, event == deFieldChange ? field : nullptr);
}

const TMetaClass& TDataSource::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TDataSource, TComponent>("TDataSource", [](TClassBuilder<TDataSource>& b) {
        b.Component("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
        b.Boolean("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled).Default(true);
      });
  return meta;
}

// ---------------------------------------------------------------------------

TDataSourceLink::~TDataSourceLink() { SetDataSource(nullptr); }

void TDataSourceLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) {
    auto& list = source_->links_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  source_ = source;
  if (source_) source_->links_.push_back(this);
  Event(deUpdateState, nullptr);
}

bool TDataSourceLink::Active() const {
  return source_ && source_->Enabled() && source_->DataSet() && source_->DataSet()->Active();
}

bool TDataSourceLink::Editing() const {
  const TDataSetState s = source_ ? source_->State() : dsInactive;
  return s == dsEdit || s == dsInsert;
}

void TDataSourceLink::Event(TDataEvent event, TField* field) {
  switch (event) {
    case deUpdateState: {
      // Opening, closing and editing all come as a state change; each
      // part tells what changed for it.
      const bool active = Active();
      if (active != active_) {
        // Both flags are stored before the hook runs, so a nested state event finds nothing new.
        // Closing during dsEdit turns active_ and editing_ from true to false, yet calls
        // ActiveChanged alone.
        active_ = active;
        editing_ = Editing();
        ActiveChanged();
        return;
      }
      if (Editing() != editing_) {
        editing_ = Editing();
        EditingChanged();
      }
      break;
    }
    case deFieldChange:
    case deRecordChange:
      // Tests the cached flag, so data hooks stay silent until a state event has made the link
      // active.
      if (active_) RecordChanged(field);
      break;
    case deDataSetChange:
      if (active_) DataSetChanged();
      break;
    case deDataSetScroll:
      if (active_) DataSetScrolled();
      break;
    case deUpdateRecord:
    case deCheckBrowseMode:
      if (active_) UpdateData();
      break;
  }
}

}  // namespace qx::platform
