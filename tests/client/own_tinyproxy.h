// A tinyproxy of the test's own, run as a process beside the data server:
// an HTTP CONNECT proxy on a free port of the loopback interface that
// demands Basic authorisation, with its log in the test's folder.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "network/data_server_process.h"
#include "network/net_test_support.h"
#include "platform/process.h"

namespace qx::client::orders_test {

// A tinyproxy of the test's own that demands Basic authorisation with a
// password the settings record can hold (ten characters at most).
class OwnTinyproxy {
 public:
  explicit OwnTinyproxy(const std::string& folder) {
    const auto free = test::RunCommand(std::string(QX_PYTHON3) +
                                       " -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); "
                                       "print(s.getsockname()[1]); s.close()'");
    port_ = free.Output.substr(0, free.Output.find('\n'));
    password_ = test::RandomHex(4);
    log_ = folder + "/tinyproxy.log";
    const std::string conf = folder + "/tinyproxy.conf";
    std::ofstream(conf) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 5\nLogFile \"" << log_
                        << "\"\nLogLevel Info\nAllow 127.0.0.1\nBasicAuth qxhttp " << password_
                        << "\nDisableViaHeader Yes\n";
    if (!process_.Start("/usr/bin/tinyproxy", {"-d", "-c", conf}, folder + "/tinyproxy.err")) return;
    // Up once it accepts a connection (a cap against a hang, nothing timed).
    const auto up = test::RunCommand(std::string(QX_PYTHON3) +
                                     " -c 'import socket,time\nfor i in range(200):\n try:\n  socket.create_connection("
                                     "(\"127.0.0.1\"," + port_ + "),0.2).close(); break\n except OSError: time.sleep(0.05)'");
    ready_ = up.Status == 0;
  }
  ~OwnTinyproxy() {
    process_.RequestStop();
    if (!process_.Wait(10000)) process_.Kill();
  }
  bool Ready() const { return ready_ && process_.Started(); }
  const std::string& Port() const { return port_; }
  const std::string& Password() const { return password_; }
  std::string Log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  platform::TChildProcess process_;
  std::string port_, password_, log_;
  bool ready_ = false;
};

}  // namespace qx::client::orders_test
