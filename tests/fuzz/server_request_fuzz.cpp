// libFuzzer target over the data server's reading of client requests: the
// input is a sequence of client messages (each a 16-bit little-endian
// length and the message bytes) served in turn by one logged-in session,
// so that transfers and agents keep their state across messages. Every
// message must end in a reply, an error reply or the end of the session;
// nothing may escape, crash or allocate beyond the session's limits. The
// session has no peer: its callbacks fail as on a lost connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/byte_order.h"
#include "network/data_server.h"
#include "network/server_managers.h"

namespace {

constexpr std::int32_t kClientHandle = 1;

struct Setup {
  Setup() {
    qx::RegisterServerClasses();
    auto module = std::make_shared<qx::TQXServerModule>("Fuzz");
    module->Add("Echo", [](qx::TQXRPCCall& call) {
      call.Results = call.Params;
      call.Output = call.Input;
      return true;
    });
    module->Add("Ask", [](qx::TQXRPCCall& call) {
      bool stop = call.Progress(1);
      bool ok = call.Confirm("%s?", "x");
      call.Results = {qx::platform::TVariant::Boolean(stop), qx::platform::TVariant::Boolean(ok),
                      qx::platform::TVariant::Integer(call.Dialog("t", "c", 0)),
                      qx::platform::TVariant::Integer(call.ProcedureError("e", 1))};
      return true;
    });
    module->Add("Soft", [](qx::TQXRPCCall&) -> bool { throw qx::TQXSoftException("soft"); });
    module->Add("Close", [](qx::TQXRPCCall& call) {
      call.CloseConnection();
      return true;
    });
    qx::RegisterServerModule(module);
    config.Modules = {"Fuzz"};
    config.MaxTransferSize = 1 << 20;
  }
  qx::TQXServerConfig config;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  qx::ClearFirstError();
  qx::TQXServerSettings settings;
  settings.MaxFrameLength = 1 << 20;
  qx::TQXServerSocket socket;
  qx::TQXServerConnection session(setup.config, settings, socket, kClientHandle);
  std::size_t at = 0;
  while (at + 2 <= size) {
    std::size_t n = qx::GetLE16(data + at);
    at += 2;
    if (n > size - at) n = size - at;
    qx::TQXDynamicBuffer& b = session.Analyser().Buffer();
    b.SetSize(static_cast<std::int64_t>(n));
    b.SetEndOffset(static_cast<std::int64_t>(n));
    b.Write(data + at, static_cast<std::int64_t>(n));
    at += n;
    qx::TQXServeAction action = session.Serve();
    qx::TQXMessageManager& m = session.Analyser().Manager();
    // What goes back is a whole message of this session.
    if (!m.SendMode() || m.HeaderPending() || b.GetPosition() < qx::TQXMessageManager::kHeaderSize) std::abort();
    if (action == qx::TQXServeAction::kReplyAndClose) break;
  }
  return 0;
}
