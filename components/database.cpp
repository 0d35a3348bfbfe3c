// The database component: settings propagation to its linked tables, the
// schema's creation with its progress relays, and the rebuilding of one
// table component's structure from its definition.
#include "components/database.h"

#include <exception>
#include <vector>

#include "components/enum_types.h"
#include "components/table.h"
#include "platform/class_info.h"
#include "platform/ui/stdctrls.h"

namespace qx::components {

using platform::TClassBuilder;
using platform::TMetaClass;
using platform::TOperation;

// ---------------------------------------------------------------------------
// TQXDataBaseLinkComponents

TQXDataBaseLinkComponents::~TQXDataBaseLinkComponents() { ReleaseAll(); }

void TQXDataBaseLinkComponents::AddLink(TComponent* component, const TQXDataBaseLinkCallback& callback) {
  if (!component || !callback) return;
  auto entry = std::make_unique<TEntry>(TEntry{component, callback});
  // A new entry is the registry's; a repeated one only counted the match up.
  if (Add(entry.get())) entry.release();
}

void TQXDataBaseLinkComponents::RemoveLink(TComponent* component) {
  if (!component) return;
  TEntry probe{component, nullptr};
  Remove(&probe);
}

void TQXDataBaseLinkComponents::ReleaseItem(void* item) { delete static_cast<TEntry*>(item); }

bool TQXDataBaseLinkComponents::MatchItem(void* entryItem, void* item) const {
  const auto* a = static_cast<const TEntry*>(entryItem);
  const auto* b = static_cast<const TEntry*>(item);
  if (a->Component != b->Component) return false;
  return !a->Callback || !b->Callback || a->Callback == b->Callback;
}

void TQXDataBaseLinkComponents::NotifyItem(void* item) {
  auto* entry = static_cast<TEntry*>(item);
  entry->Callback(dynamic_cast<TQXComDataBase*>(dataBase_), entry->Component);
}

// ---------------------------------------------------------------------------
// TQXCustomDataBase

TQXCustomDataBase::TQXCustomDataBase(TComponent* owner)
    : TComponent(owner),
      provider_(std::make_unique<TQXProviderDataBase>(Designing())),
      links_(std::make_unique<TQXDataBaseLinkComponents>(this)) {}

TQXCustomDataBase::~TQXCustomDataBase() {
  // No table hears of a change once teardown has begun; the client lets go
  // before the provider that holds its network client.
  links_.reset();
  if (client_) RemoveFreeNotification(client_);
  client_ = nullptr;
  provider_.reset();
}

void TQXCustomDataBase::AddLinkComponent(TComponent* component, const TQXDataBaseLinkCallback& callback) {
  links_->AddLink(component, callback);
}

void TQXCustomDataBase::RemoveLinkComponent(TComponent* component) {
  if (links_) links_->RemoveLink(component);
}

void TQXCustomDataBase::NotifyLinks() {
  if (links_) links_->Notify();
}

TQXTableDef* TQXCustomDataBase::AddTableDef(const std::string& name) { return provider_->AddTableDef(name); }

void TQXCustomDataBase::ClearTableDefs() { provider_->Clear(); }

void TQXCustomDataBase::CreateDataBase(std::uint8_t mode) {
  if (progressBar_) {
    progressBar_->SetMin(0);
    progressBar_->SetMax(static_cast<std::uint16_t>(provider_->GetTableDefsCount()));
    progressBar_->SetPosition(0);
    progressBar_->SetStep(1);
  }
  ClearDisplayLabel();
  provider_->CreateDatabase(mode);
  ClearDisplayLabel();
  if (progressBar_) progressBar_->SetPosition(0);
}

void TQXCustomDataBase::ClearDisplayLabel() {
  if (!displayLabel_) return;
  displayLabel_->SetCaption("");
  displayLabel_->Repaint();
}

void TQXCustomDataBase::ShowTableName(int index) {
  if (!displayLabel_) return;
  const TQXTableDef* def = provider_->GetTableDef(index);
  displayLabel_->SetCaption(def ? def->TableName : std::string());
  displayLabel_->Repaint();
}

void TQXCustomDataBase::StepProgress(int /*index*/) {
  if (progressBar_) progressBar_->StepIt();
  ClearDisplayLabel();
}

void TQXCustomDataBase::SetDisplayLabel(platform::TLabel* label) {
  if (label == displayLabel_) return;
  if (displayLabel_) RemoveFreeNotification(displayLabel_);
  displayLabel_ = label;
  if (label) FreeNotification(label);
  provider_->SetBeforeCreateTable(label ? TQXProviderTableDefEvent(this, &TQXCustomDataBase::ShowTableName)
                                        : TQXProviderTableDefEvent());
}

void TQXCustomDataBase::SetProgressBar(platform::TProgressBar* bar) {
  if (bar == progressBar_) return;
  if (progressBar_) RemoveFreeNotification(progressBar_);
  progressBar_ = bar;
  if (bar) FreeNotification(bar);
  provider_->SetAfterCreateTable(bar ? TQXProviderTableDefEvent(this, &TQXCustomDataBase::StepProgress)
                                     : TQXProviderTableDefEvent());
}

void TQXCustomDataBase::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == displayLabel_) SetDisplayLabel(nullptr);
  if (component == progressBar_) SetProgressBar(nullptr);
  if (component != this || !Owner()) return;
  // Leaving the owner: the tables beside it that name it let go of it.
  const std::vector<TComponent*> siblings = Owner()->Components();
  for (TComponent* sibling : siblings) {
    auto* table = dynamic_cast<TQXCustomTable*>(sibling);
    if (table && !table->Destroying() && static_cast<TQXCustomDataBase*>(table->DataBase()) == this)
      table->SetDataBase(nullptr);
  }
}

// ---------------------------------------------------------------------------
// TQXComDataBase

TQXComDataBase::TQXComDataBase(TComponent* owner) : TQXCustomDataBase(owner) {}

TQXComDataBase::~TQXComDataBase() = default;

TQXCustomClient* TQXComDataBase::GetClient() const { return client_; }

void TQXComDataBase::SetClient(TQXCustomClient* client) {
  if (client == client_) return;
  if (client_) RemoveFreeNotification(client_);
  client_ = client;
  if (client) FreeNotification(client);
  provider_->SetClient(client ? &client->NetClient() : nullptr);
  NotifyLinks();
}

TQXCodePage TQXComDataBase::CodePage() const { return provider_->GetCodePage(); }
void TQXComDataBase::SetCodePage(TQXCodePage value) {
  provider_->SetCodePage(value);
  NotifyLinks();
}

bool TQXComDataBase::Flushing() const { return provider_->GetFlushing(); }
void TQXComDataBase::SetFlushing(bool value) {
  provider_->SetFlushing(value);
  NotifyLinks();
}

std::string TQXComDataBase::Location() const { return provider_->GetLocation(); }
void TQXComDataBase::SetLocation(const std::string& value) {
  provider_->SetLocation(value);
  NotifyLinks();
}

std::string TQXComDataBase::Password() const { return provider_->GetPassword(); }
void TQXComDataBase::SetPassword(const std::string& value) {
  provider_->SetPassword(value);
  NotifyLinks();
}

bool TQXComDataBase::ReadOnly() const { return provider_->GetReadOnly(); }
void TQXComDataBase::SetReadOnly(bool value) {
  provider_->SetReadOnly(value);
  NotifyLinks();
}

TQXDataSourceType TQXComDataBase::SourceType() const { return provider_->IsRemote() ? qstRemote : qstLocal; }

void TQXComDataBase::Notification(TComponent* component, TOperation operation) {
  TQXCustomDataBase::Notification(component, operation);
  // A client going away takes its network client with it: back to local.
  if (operation == TOperation::opRemove && component && component == client_) SetClient(nullptr);
}

namespace {

// The table component's settings that restructuring forces.
struct TQXRestructureSettings {
  std::string IndexName;
  bool Exclusive = false;
  bool AutoLinks = false;
  bool AutoLookupFields = false;
  bool AutoMasters = false;
  bool AutoOpenRelations = false;
  // The engine table's relations flag: while it is off, opening the bare
  // table prepares no links or masters against fields it does not have yet.
  bool Relations = false;

  static TQXRestructureSettings Of(TQXCustomTable& table) {
    return {table.IndexName(),        table.Exclusive(),
            table.AutoLinks(),        table.AutoLookupFields(),
            table.AutoMasters(),      table.AutoOpenRelations(),
            table.Provider()->GetRelationsFlag()};
  }
  void ApplyTo(TQXCustomTable& table) const {
    table.SetIndexName(IndexName);
    table.SetExclusive(Exclusive);
    table.SetAutoLinks(AutoLinks);
    table.SetAutoLookupFields(AutoLookupFields);
    table.SetAutoMasters(AutoMasters);
    table.SetAutoOpenRelations(AutoOpenRelations);
    table.Provider()->SetRelationsFlag(Relations);
  }
};

const TQXTableDef* FindTableDef(const TQXProviderDataBase& provider, const std::string& tableName) {
  const int count = provider.GetTableDefsCount();
  for (int i = 0; i < count; ++i) {
    const TQXTableDef* def = provider.GetTableDef(i);
    // Exact: a definition serves only the name spelled as it is.
    if (def && def->TableName == tableName) return def;
  }
  return nullptr;
}

// Builds the bare table: created, its fields added, opened, its tags added.
void BuildStructure(TQXCustomTable& table, const TQXTableDef& def) {
  table.CreateTable();
  for (const auto& field : def.Fields.Items)
    table.AddFieldDef(field->Name, field->FieldType, field->Size, field->Coded, field->Required, field->Param);
  table.Open();
  for (const auto& index : def.Indexes.Items) {
    TQXIndexInfo info;
    info.FileName = index->FileName;
    info.TagName = index->TagName;
    info.Expression = index->Expression;
    info.Options = index->Options;
    info.StripSet = index->StripSet;
    info.BlockKind = index->BlockKind;
    info.BuildMode = index->BuildMode;
    table.AddIndex(info);
  }
}

// Closes the table without saving a memory table's files, then gives it
// back its settings, also when the close raises (which then propagates).
void RestoreTable(TQXCustomTable& table, const TQXRestructureSettings& saved) {
  std::exception_ptr closeError;
  try {
    table.CloseTable(qcmDiscard);
  } catch (...) {
    closeError = std::current_exception();
  }
  saved.ApplyTo(table);
  if (closeError) std::rethrow_exception(closeError);
}

}  // namespace

void TQXComDataBase::RestructureTable(TQXCustomTable* table) {
  if (!table || table->DataBase() != this) return;
  if (table->Device() != qdtMemory) {
    // The files may have been made since the table last looked (by the
    // schema's own creation): ask the disk, not the cached answer.
    if (TQXTable* local = table->Provider()->LocalTable()) local->Invalidate();
    if (table->Provider()->GetExists()) return;
  }
  const TQXTableDef* def = FindTableDef(*provider_, table->TableName());
  if (!def || def->Fields.GetCount() == 0) return;

  const TQXRestructureSettings saved = TQXRestructureSettings::Of(*table);
  TQXRestructureSettings forced;
  forced.Exclusive = true;
  try {
    forced.ApplyTo(*table);
    BuildStructure(*table, *def);
  } catch (...) {
    // The first error is the one the caller hears of.
    try {
      RestoreTable(*table, saved);
    } catch (...) {
    }
    throw;
  }
  RestoreTable(*table, saved);
}

void TQXComDataBase::RestructureTables(TComponent* owner) {
  if (!owner) owner = Owner();
  if (!owner) return;
  // A restructure may add components (field views); walk a copy.
  const std::vector<TComponent*> components = owner->Components();
  for (TComponent* component : components) {
    auto* table = dynamic_cast<TQXCustomTable*>(component);
    if (table && table->DataBase() == this) RestructureTable(table);
  }
}

// ---------------------------------------------------------------------------

const TMetaClass& TQXComDataBase::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXComDataBase, TComponent>("TQXComDataBase", [](TClassBuilder<TQXComDataBase>& b) {
        b.Component("Client", &TQXComDataBase::GetClient, &TQXComDataBase::SetClient);
        b.Enum("CodePage", CodePageInfo(), &TQXComDataBase::CodePage, &TQXComDataBase::SetCodePage)
            .Default(qcpDefault);
        b.Component("DisplayLabel", &TQXCustomDataBase::DisplayLabel, &TQXCustomDataBase::SetDisplayLabel);
        b.Boolean("Flushing", &TQXComDataBase::Flushing, &TQXComDataBase::SetFlushing).Default(0);
        b.String("Location", &TQXComDataBase::Location, &TQXComDataBase::SetLocation);
        // The password comes from the deployment settings; a form file never
        // holds it.
        b.String("Password", &TQXComDataBase::Password, &TQXComDataBase::SetPassword).StoredNever();
        b.Component("ProgressBar", &TQXCustomDataBase::ProgressBar, &TQXCustomDataBase::SetProgressBar);
        b.Boolean("ReadOnly", &TQXComDataBase::ReadOnly, &TQXComDataBase::SetReadOnly).Default(0);
        b.Enum("SourceType", DataSourceTypeInfo(), &TQXComDataBase::SourceType);
      });
  return meta;
}

}  // namespace qx::components
