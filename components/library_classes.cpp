/*
 * Hands the static metaclasses of three component classes to the platform's class registry; naming
 * them here also makes the program link their code.
 */
#include "components/library_classes.h"

#include "components/application_client.h"
#include "components/client_table.h"
#include "components/std_table.h"
#include "platform/class_info.h"

namespace qx::components {

void RegisterLibraryClasses() {
  platform::RegisterClass(TQXApplicationClient::StaticClass());
  platform::RegisterClass(TQXClientTable::StaticClass());
  platform::RegisterClass(TQXStdTable::StaticClass());
}

}  // namespace qx::components
