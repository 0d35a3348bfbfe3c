// The library's component classes that a program links and registers for
// form streaming although it places none of them itself: the
// application-server client, the client table and the dataset adapter.
#pragma once

namespace qx::components {

// Registers the three classes (once; later calls change nothing), so that
// FindClass answers them and a form that holds one can be read.
void RegisterLibraryClasses();

}  // namespace qx::components
