// The enumerations the database and table components publish, named for
// form streaming once.
#pragma once

#include "platform/class_info.h"

namespace qx::components {

// TQXCodePage: qcpDefault .. qcpISO8859_4.
const platform::TEnumType& CodePageInfo();
// TQXDataSourceType: qstLocal, qstRemote.
const platform::TEnumType& DataSourceTypeInfo();

}  // namespace qx::components
