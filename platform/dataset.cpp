#include "platform/dataset.h"

#include <algorithm>
#include <utility>

#include "platform/codepage.h"

namespace qx::platform {

namespace {

bool SameName(const std::string& a, const std::string& b) { return AnsiUpperCase(a) == AnsiUpperCase(b); }

std::string TrimSpaces(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Definitions

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
  for (const TFieldDef& d : items_)
    if (SameName(d.Name, name)) return &d;
  return nullptr;
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
  for (const TIndexDef& d : items_)
    if (SameName(d.Name, name)) return &d;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Fields

TField::TField(TDataSet* dataSet, const TFieldDef& def, TFieldKind kind)
    : dataSet_(dataSet), name_(def.Name), fieldNo_(def.FieldNo), dataType_(def.DataType), kind_(kind), size_(def.Size) {}

TVariant TField::AsVariant() const { return dataSet_->GetFieldData(this); }
bool TField::IsNull() const { return AsVariant().IsEmptyOrNull(); }
std::string TField::AsString() const {
  const TVariant v = AsVariant();
  return v.IsEmptyOrNull() ? std::string() : v.ToString();
}
std::int64_t TField::AsInteger() const {
  const TVariant v = AsVariant();
  return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
void TField::SetAsVariant(const TVariant& value) { dataSet_->SetFieldData(this, value); }

// ---------------------------------------------------------------------------
// Master link

TMasterDataLink::~TMasterDataLink() { SetDataSet(nullptr); }

void TMasterDataLink::SetDataSet(TDataSet* master) {
  if (master == master_) return;
  if (master == detail_) throw Exception("A dataset cannot be its own master");
  if (master_) {
    auto& list = master_->details_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  master_ = master;
  if (master_) master_->details_.push_back(this);
}

bool TMasterDataLink::Active() const { return master_ && master_->Active() && !TrimSpaces(fieldNames_).empty(); }

std::vector<TField*> TMasterDataLink::Fields() const {
  if (!master_) return {};
  return master_->GetFieldList(fieldNames_);
}

// ---------------------------------------------------------------------------
// Dataset

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // Details lose their master; this one leaves its own.
  for (TMasterDataLink* link : details_) link->master_ = nullptr;
  details_.clear();
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    InternalOpen();
    state_ = dsBrowse;
    active_.Bytes.assign(static_cast<std::size_t>(GetRecordSize()), 0);
    active_.Values.assign(fields_.size(), TVariant());
    cursorMoved_ = false;
    First();
  } else {
    NotifyDetails(true);
    InternalClose();
    state_ = dsInactive;
    active_ = TRecordBuffer();
    bof_ = eof_ = true;
  }
}

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (SameName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) throw Exception("Field '" + name + "' not found");
  return f;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> list;
  std::size_t start = 0;
  while (start <= names.size()) {
    const std::size_t end = names.find(';', start);
    const std::string name = TrimSpaces(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!name.empty()) list.push_back(FieldByName(name));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return list;
}

void TDataSet::CreateFields() {
  if (!fields_.empty()) return;
  for (std::int32_t i = 0; i < fieldDefs_.Count(); ++i) {
    auto f = std::make_unique<TField>(this, fieldDefs_[i], fkData);
    f->index_ = i;
    fields_.push_back(std::move(f));
  }
}

void TDataSet::ReadCurrent() {
  if (GetRecord(active_, gmCurrent, false) == grOK) {
    bof_ = eof_ = false;
  } else {
    bof_ = eof_ = true;
  }
  cursorMoved_ = false;
}

void TDataSet::UpdateCursorPos() {
  if (cursorMoved_ && !IsEmpty()) InternalSetToRecord(active_);
  cursorMoved_ = false;
}

void TDataSet::First() {
  if (!Active()) return;
  InternalFirst();
  cursorMoved_ = false;
  if (GetRecord(active_, gmNext, true) == grOK) {
    bof_ = true;
    eof_ = false;
  } else {
    bof_ = eof_ = true;
  }
  NotifyDetails(false);
}

void TDataSet::Last() {
  if (!Active()) return;
  InternalLast();
  cursorMoved_ = false;
  if (GetRecord(active_, gmPrior, true) == grOK) {
    eof_ = true;
    bof_ = false;
  } else {
    bof_ = eof_ = true;
  }
  NotifyDetails(false);
}

void TDataSet::Step(TGetMode mode) {
  if (!Active() || IsEmpty()) return;
  if (mode == gmNext ? eof_ : bof_) return;
  UpdateCursorPos();
  TRecordBuffer next{std::vector<std::uint8_t>(active_.Bytes.size(), 0), std::vector<TVariant>(active_.Values.size())};
  const TGetResult r = GetRecord(next, mode, true);
  if (r == grOK) {
    std::swap(active_, next);
    bof_ = eof_ = false;
    NotifyDetails(false);
  } else {
    // The active record stays; the cursor went past it.
    (mode == gmNext ? eof_ : bof_) = true;
    cursorMoved_ = true;
  }
}

void TDataSet::Next() { Step(gmNext); }
void TDataSet::Prior() { Step(gmPrior); }

void TDataSet::Resync() {
  if (!Active()) return;
  ReadCurrent();
  NotifyDetails(false);
}

TBookmark TDataSet::GetBookmark() {
  if (!Active() || IsEmpty()) return {};
  return GetBookmarkData(active_);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (!Active() || bookmark.empty()) return;
  InternalGotoBookmark(bookmark);
  Resync();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) { return !bookmark.empty(); }

std::int32_t TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  return a == b ? 0 : (a < b ? -1 : 1);
}

bool TDataSet::Locate(const std::string&, const std::vector<TVariant>&, std::uint8_t) { return false; }

TVariant TDataSet::Lookup(const std::string&, const std::vector<TVariant>&, const std::string&) { return TVariant::Null(); }

void TDataSet::NotifyDetails(bool closed) {
  // A copy: a detail may link or unlink while it follows.
  const std::vector<TMasterDataLink*> links = details_;
  for (TMasterDataLink* link : links) {
    if (!link->detail_->Active()) continue;
    if (closed)
      link->detail_->MasterDisabled();
    else
      link->detail_->MasterChanged();
  }
}

}  // namespace qx::platform
