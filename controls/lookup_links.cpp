/*
 * Finds the fields that link one table to a lookup table and reads the lookup record's values for
 * them. A caller gets the field list from LookupLinkFields and hands it to LookupLinkValues; both
 * pass the work on to the engine tables, local or remote, behind the two components.
 */
#include "controls/lookup_links.h"

#include "network/field_client.h"
#include "network/table_client.h"
#include "tables/datasets/field.h"
#include "tables/datasets/table.h"

namespace qx::controls {

TQXLinkFields LookupLinkFields(components::TQXCustomTable* table, components::TQXCustomTable* lookupTable,
                               components::TQXCustomField* field) {
  TQXLinkFields fields;
  if (!table || !lookupTable) return fields;
  TQXProviderTable* own = table->Provider();
  TQXProviderTable* other = lookupTable->Provider();
  // A missing field or provider field leaves this null. A dynamic_cast of null gives null again,
  // so the engine call below is still made, but with a null field.
  TQXBaseField* engine = field && field->ProviderField() ? field->ProviderField()->EngineField() : nullptr;
  if (own->LocalTable() && other->LocalTable())
    own->LocalTable()->GetLinkFields(other->LocalTable(), fields, dynamic_cast<const TQXField*>(engine));
  else if (own->RemoteTable() && other->RemoteTable())
    own->RemoteTable()->GetLinkFields(other->RemoteTable(), fields, dynamic_cast<const TQXFieldClient*>(engine));
  return fields;
}

TQXLinkValues LookupLinkValues(components::TQXCustomTable* table, components::TQXCustomTable* lookupTable,
                               const TQXLinkFields& fields) {
  TQXLinkValues values;
  if (!table || !lookupTable) return values;
  TQXProviderTable* own = table->Provider();
  TQXProviderTable* other = lookupTable->Provider();
  if (own->LocalTable() && other->LocalTable())
    own->LocalTable()->GetLinkValues(other->LocalTable(), fields, values);
  else if (own->RemoteTable() && other->RemoteTable())
    own->RemoteTable()->GetLinkValues(other->RemoteTable(), fields, values);
  return values;
}

}  // namespace qx::controls
