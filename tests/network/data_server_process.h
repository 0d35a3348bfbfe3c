// The data server as the tests meet it: a separate process (the qxdataserver
// program) started on 127.0.0.1 with a settings file written for the test,
// and a data client set up to reach it. The hello, the password and the
// refusal value are made per run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "network/client.h"
#include "network/password_hash.h"
#include "platform/process.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace qx::test {

struct ServerOptions {
  bool compress = false;
  bool substitute = false;
  std::string extra;  // further settings lines
};

inline std::string RandomHex(int bytes) {
  static std::random_device device;
  std::string out;
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < bytes; ++i) {
    unsigned v = device() & 0xFF;
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

class DataServerProcess {
 public:
  // earlier: a server this one is started again in place of; its
  // connection secrets are kept, so that its clients reach this one.
  explicit DataServerProcess(const ServerOptions& options = {}, const DataServerProcess* earlier = nullptr) {
    user_ = earlier ? earlier->user_ : "user" + RandomHex(2);
    password_ = earlier ? earlier->password_ : RandomHex(10);
    hello_ = earlier ? earlier->hello_ : RandomHex(16);
    refusal_ = earlier ? earlier->refusal_ : -1000 - static_cast<std::int32_t>(std::random_device()() % 1000);
    std::ofstream conf(dir_ / "server.conf");
    conf << "# written by the test\n"
         << "address = 127.0.0.1\nport = 0\n"
         << "hello = " << hello_ << "\n"
         << "refusal_value = " << refusal_ << "\n"
         << "user = " << user_ << " " << HashPassword(password_) << "\n"
         << "user = second " << HashPassword("other " + password_) << "\n"
         << "module = Test\n"
         << "compress = " << (options.compress ? "yes" : "no") << "\n"
         << "substitute = " << (options.substitute ? "yes" : "no") << "\n"
         << options.extra;
    conf.close();
    if (!process_.Start(QX_DATA_SERVER, {dir_ / "server.conf"}, dir_ / "server.log")) return;
    auto line = process_.ReadLine(30000);
    if (line && line->rfind("LISTENING ", 0) == 0) port_ = line->substr(10);
  }
  ~DataServerProcess() {
    if (killed_) return;
    process_.RequestStop();
    auto code = process_.Wait(30000);
    if (!code) process_.Kill();
    EXPECT_EQ(code.value_or(-1), 0) << "the server did not stop cleanly:\n" << Log();
  }
  DataServerProcess(const DataServerProcess&) = delete;
  DataServerProcess& operator=(const DataServerProcess&) = delete;

  bool Running() const { return !port_.empty(); }
  int Pid() const { return process_.Pid(); }
  // Waits (at most timeoutMs) for a log line that holds text.
  bool WaitForLog(const std::string& text, int timeoutMs = 60000) const {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Log().find(text) != std::string::npos;
  }
  // Ends the server with SIGKILL, as a crash would: nothing of it runs on.
  void Kill() {
    process_.Kill();
    process_.Wait(30000);
    killed_ = true;
  }
  const std::string& Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& HelloHex() const { return hello_; }
  std::int32_t RefusalValue() const { return refusal_; }
  TQXHello Hello() const {
    TQXHello h{};
    for (int i = 0; i < kHelloSize; ++i) h[i] = static_cast<std::uint8_t>(std::stoi(hello_.substr(2 * i, 2), nullptr, 16));
    return h;
  }
  std::string Log() const {
    std::ifstream in(dir_ / "server.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A client with this server's address, deployment settings and the
  // first account's credentials; errors are raised.
  void SetUp(TQXClient& client) const {
    client.SetServerName("127.0.0.1");
    client.SetServerPort(port_);
    client.SetHello(Hello());
    client.SetRefusalValue(refusal_);
    client.UserName = user_;
    client.Password = password_;
    client.SessionName = "tests";
    client.SetTimeOut(30000);
    client.TerminateOnError = false;
  }

 private:
  ScratchDir dir_;
  platform::TChildProcess process_;
  std::string port_;
  std::string user_;
  std::string password_;
  std::string hello_;
  std::int32_t refusal_ = 0;
  bool killed_ = false;
};

}  // namespace qx::test
