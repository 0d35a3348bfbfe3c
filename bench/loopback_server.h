// The data server the network benchmarks run in their own process, reached
// over 127.0.0.1 by one data client: a deployment made for the run (hello,
// refusal value, one account), frames neither compressed nor substituted.
#pragma once

#include <memory>
#include <string>

#include "network/client.h"
#include "network/data_server.h"
#include "network/password_hash.h"

namespace qx::bench {

// The settings of the benchmark's server; the caller adds aliases,
// modules and the data folder.
inline TQXServerConfig LoopbackConfig() {
  TQXServerConfig config;
  for (std::size_t i = 0; i < config.Hello.size(); ++i) config.Hello[i] = static_cast<std::uint8_t>(i * 37 + 11);
  config.RefusalValue = -4321;
  config.Accounts.push_back({"bench", HashPassword("bench-password")});
  return config;
}

// Connects a client to the server of config listening on port.
inline void ConnectLoopback(const TQXServerConfig& config, std::uint16_t port, TQXClient& c) {
  c.SetServerName("127.0.0.1");
  c.SetServerPort(std::to_string(port));
  c.SetHello(config.Hello);
  c.SetRefusalValue(config.RefusalValue);
  c.UserName = "bench";
  c.Password = "bench-password";
  c.TerminateOnError = false;
  c.Connect();
}

// Starts the server and connects the client to it.
inline std::unique_ptr<TQXDataServer> StartLoopback(const TQXServerConfig& config, TQXClient& c) {
  auto server = std::make_unique<TQXDataServer>(config);
  ConnectLoopback(config, server->Start(), c);
  return server;
}

}  // namespace qx::bench
