// The "Test" module of the data server: one procedure for every path of the
// data client, so that each can be exercised against the real server.
#pragma once

namespace qx {

// Registers the module under the name "Test"; a deployment offers it only
// when its settings say "module = Test".
void RegisterTestModule();

}  // namespace qx
