// velmora-portal: the reference portal server. Prints
// "listening on http://ADDR:PORT/" as its first line once it accepts
// connections, and serves until SIGTERM or SIGINT, then exits 0.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "portal/src/portal.h"

int main(int argc, char** argv) {
  using namespace vxo::portal;
  PortalConfig cfg;
  std::string error;
  const int parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cfg, error);
  if (parsed == 1) {
    std::cout << UsageText();
    return 0;
  }
  if (parsed < 0) {
    std::cerr << "velmora-portal: " << error << "\n" << UsageText();
    return 2;
  }

  // Signals are taken by one thread with sigwait; every other thread
  // (the server's workers too) inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-answer must not end the server.
  signal(SIGPIPE, SIG_IGN);

  try {
    Portal portal(cfg);
    httplib::Server server;
    server.set_keep_alive_timeout(2);
    RegisterRoutes(server, portal);

    int port = cfg.port;
    if (port == 0) {
      port = server.bind_to_any_port(cfg.listenAddress);
      if (port < 0) {
        std::cerr << "velmora-portal: cannot listen on " << cfg.listenAddress << "\n";
        return 1;
      }
    } else if (!server.bind_to_port(cfg.listenAddress, port)) {
      std::cerr << "velmora-portal: cannot listen on " << cfg.listenAddress << ":" << port << "\n";
      return 1;
    }
    portal.set_bound_port(port);
    const std::string host =
        cfg.listenAddress.find(':') != std::string::npos ? "[" + cfg.listenAddress + "]" : cfg.listenAddress;
    const std::string base = "http://" + host + ":" + std::to_string(port) + "/";
    if (!cfg.clientConfigFile.empty() &&
        !WriteClientConfig(cfg.clientConfigFile, cfg.publicBase.empty() ? base : cfg.publicBase,
                           cfg.quotesApiKey)) {
      std::cerr << "velmora-portal: cannot write " << cfg.clientConfigFile << "\n";
      return 1;
    }

    std::thread signalWaiter([&server, stopSignals]() {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      server.stop();
    });

    std::printf("listening on %s\n", base.c_str());
    std::fflush(stdout);
    const bool ok = server.listen_after_bind();
    if (!ok && server.is_running()) {
      std::cerr << "velmora-portal: the server stopped unexpectedly\n";
    }
    // listen_after_bind returns after stop(); the waiter has then done its
    // work. If the server ended on its own, wake the waiter to let it end.
    if (signalWaiter.joinable()) {
      pthread_kill(signalWaiter.native_handle(), SIGTERM);
      signalWaiter.join();
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velmora-portal: " << e.what() << "\n";
    return 1;
  }
}
