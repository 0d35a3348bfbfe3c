#include "platform/data_source.h"

#include <algorithm>

#include "platform/class_info.h"

namespace qx::platform {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) {
    auto& list = dataSet_->dataSources_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->dataSources_.push_back(this);
  NotifyLinksActive();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyLinksActive();
}

TDataSetState TDataSource::State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }

void TDataSource::NotifyLinksActive() {
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->Event(deUpdateState, 0);
  OnStateChange(this);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  if (!enabled_) return;
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->Event(event, info);
  if (event == deUpdateState)
    OnStateChange(this);
  else if (event == deFieldChange)
    OnDataChange(this, reinterpret_cast<TField*>(info));
  else if (event == deDataSetChange || event == deDataSetScroll || event == deRecordChange)
    OnDataChange(this, nullptr);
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

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) {
    auto& list = source_->links_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  source_ = source;
  if (source_) source_->links_.push_back(this);
  Event(deUpdateState, 0);
}

bool TDataLink::Active() const {
  return source_ && source_->Enabled() && source_->DataSet() && source_->DataSet()->Active();
}

bool TDataLink::Editing() const {
  const TDataSetState s = source_ ? source_->State() : dsInactive;
  return s == dsEdit || s == dsInsert;
}

void TDataLink::Event(TDataEvent event, std::intptr_t info) {
  switch (event) {
    case deUpdateState: {
      // Opening, closing and editing all come as a state change; each
      // part tells what changed for it.
      const bool active = Active();
      if (active != active_) {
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
      if (active_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deLayoutChange:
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
