// The link fields between a table component and a lookup table, read from
// the engine objects behind both components.
//
// A lookup control writes the key values of a lookup record into the link
// fields of its field's table; which fields those are, and what the lookup
// record's key values are in link order, is the engine link's knowledge.
// Both tables must stand on the same side (local or remote); on mixed sides
// the answer is empty, and a control with empty link fields writes nothing.
#pragma once

#include "components/fields.h"
#include "components/table.h"
#include "tables/datasets/table_relations.h"

namespace qx::controls {

// The numbers of table's fields of the link to lookupTable that holds
// field (the field's engine field); empty when there is no such link.
TQXLinkFields LookupLinkFields(components::TQXCustomTable* table, components::TQXCustomTable* lookupTable,
                               components::TQXCustomField* field);
// The lookup table's current values of the link's key fields, in the order
// of fields (Null for an empty value).
TQXLinkValues LookupLinkValues(components::TQXCustomTable* table, components::TQXCustomTable* lookupTable,
                               const TQXLinkFields& fields);

}  // namespace qx::controls
