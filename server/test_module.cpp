// Procedures of the "Test" module (parameters by position):
//   Echo        results = parameters; output block = input block; True
//   Fail        the same, answering False
//   Raise       raises an error with the text p0 (the client drops the
//               connection)
//   SoftError   raises a soft error with the text p0 (the connection stays)
//   Progress    p0 progress steps; when the client asks to stop after step
//               i: results [i], False; else results [p0], True
//   Confirm     results [the client's answer to prompt p0 with argument p1]
//   Dialog      results [the client's answer to text p0, caption p1, flags p2]
//   ProcError   results [the client's answer to text p0, code p1]
//   Close       the server ends the session instead of replying
//   Slow        waits p0 milliseconds (at most a minute), then as Echo
//   Reverse     output block = the input block reversed
//   Generate    output block of p0 bytes, byte i = (i * 7 + 3) mod 251
//   Script      the script host's property or method named p0 (the rest
//               are its arguments), run as a table script would: results
//               [the value or the method's result]
#include "server/test_module.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "foundation/object.h"
#include "network/data_server.h"
#include "network/table_script.h"
#include "platform/codepage.h"

namespace qx {

namespace {

const platform::TVariant& Param(const TQXRPCCall& call, std::size_t i) {
  static const platform::TVariant empty;
  return i < call.Params.size() ? call.Params[i] : empty;
}

bool Echo(TQXRPCCall& call) {
  call.Results = call.Params;
  call.Output = call.Input;
  return true;
}

}  // namespace

void RegisterTestModule() {
  auto m = std::make_shared<TQXServerModule>("Test");
  m->Add("Echo", Echo);
  m->Add("Fail", [](TQXRPCCall& call) {
    Echo(call);
    return false;
  });
  m->Add("Raise", [](TQXRPCCall& call) -> bool {
    RaiseQXClassError("Raise", "TQXTestModule", Param(call, 0).ToString());
  });
  m->Add("SoftError", [](TQXRPCCall& call) -> bool {
    throw TQXSoftException(Param(call, 0).ToString());
  });
  m->Add("Progress", [](TQXRPCCall& call) {
    std::int32_t count = Param(call, 0).ToInteger();
    for (std::int32_t i = 1; i <= count; ++i) {
      if (call.Progress(i)) {
        call.Results = {platform::TVariant::Integer(i)};
        return false;
      }
    }
    call.Results = {platform::TVariant::Integer(count)};
    return true;
  });
  m->Add("Confirm", [](TQXRPCCall& call) {
    call.Results = {platform::TVariant::Boolean(call.Confirm(Param(call, 0).ToString(), Param(call, 1).ToString()))};
    return true;
  });
  m->Add("Dialog", [](TQXRPCCall& call) {
    std::int32_t answer = call.Dialog(Param(call, 0).ToString(), Param(call, 1).ToString(), Param(call, 2).ToInteger());
    call.Results = {platform::TVariant::Integer(answer)};
    return true;
  });
  m->Add("ProcError", [](TQXRPCCall& call) {
    std::int32_t answer = call.ProcedureError(Param(call, 0).ToString(), Param(call, 1).ToInteger());
    call.Results = {platform::TVariant::Integer(answer)};
    return true;
  });
  m->Add("Close", [](TQXRPCCall& call) {
    call.CloseConnection();
    return true;
  });
  m->Add("Slow", [](TQXRPCCall& call) {
    std::int64_t ms = std::clamp<std::int64_t>(Param(call, 0).ToInt64(), 0, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Echo(call);
  });
  m->Add("Reverse", [](TQXRPCCall& call) {
    call.Output.assign(call.Input.rbegin(), call.Input.rend());
    return true;
  });
  m->Add("Generate", [](TQXRPCCall& call) {
    std::int64_t size = std::clamp<std::int64_t>(Param(call, 0).ToInt64(), 0, 1LL << 30);
    call.Output.resize(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) call.Output[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    return true;
  });
  m->Add("Script", [](TQXRPCCall& call) {
    TQXPTContext context;
    TQXRPCScriptHost host(call, context);
    std::string name = platform::AnsiUpperCase(Param(call, 0).ToString());
    TQXValues args(call.Params.begin() + std::min<std::size_t>(1, call.Params.size()), call.Params.end());
    TVariant result;
    for (const auto& p : HostProperties()) {
      if (name == p.Name) {
        p.Getter(host, result);
        call.Results = {result};
        return true;
      }
    }
    for (const auto& method : HostMethods()) {
      if (name == method.Name && (method.ArgCount == args.size() || method.ArgCount == kPTAnyArgs)) {
        method.Routine(host, args, result);
        call.Results = {result};
        return true;
      }
    }
    return false;
  });
  RegisterServerModule(std::move(m));
}

}  // namespace qx
