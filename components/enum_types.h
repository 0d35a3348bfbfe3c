// The enumerations the database and table components publish, named for
// form streaming once.
#pragma once

#include "platform/class_info.h"

namespace qx::components {

// TQXCodePage: qcpDefault .. qcpISO8859_4.
const platform::TEnumType& CodePageInfo();
// TQXDataSourceType: qstLocal, qstRemote.
const platform::TEnumType& DataSourceTypeInfo();
// TQXFieldType: qftUnknown .. qftGUID, by the engine's type codes.
const platform::TEnumType& FieldTypeInfo();
// TFieldType: the platform dataset interface's field types, ftUnknown ..
// ftWideMemo, by its ordinals.
const platform::TEnumType& StdFieldTypeInfo();

}  // namespace qx::components
