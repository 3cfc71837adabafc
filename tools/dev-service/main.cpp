// dev-service: the account service and update feed on loopback, for development and tests.
#include <pthread.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <httplib.h>

#include "service.hpp"
#include "tls_files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: dev-service --port PORT --tls-dir DIR [--release DIR]... [--update-dir DIR]\n"
    "                   [--ready-file FILE] [--state-dir DIR]\n";

struct CommandLine {
  int port = -1;
  fs::path tls_dir;
  std::optional<fs::path> ready_file;
  devservice::Options options;
};

std::optional<CommandLine> parse(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
      cl.port = static_cast<int>(port);
    } else if (arg == "--tls-dir") {
      cl.tls_dir = value;
    } else if (arg == "--release") {
      cl.options.release_dir = fs::absolute(value);
    } else if (arg == "--update-dir") {
      cl.options.update_dir = fs::absolute(value);
    } else if (arg == "--ready-file") {
      cl.ready_file = value;
    } else if (arg == "--state-dir") {
      cl.options.state_dir = fs::absolute(value);
    } else {
      return std::nullopt;
    }
  }
  if (cl.port < 0 || cl.tls_dir.empty()) return std::nullopt;
  return cl;
}

bool write_ready_file(const fs::path& path, int port) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  const auto cl = parse(argc, argv);
  if (!cl) {
    std::cerr << kUsage;
    return 2;
  }

  // Signals are taken by sigwait below, so every thread started later must block them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  devservice::TlsFiles tls;
  try {
    tls = devservice::ensure_tls_files(cl->tls_dir);
  } catch (const std::exception& e) {
    std::cerr << "dev-service: " << e.what() << "\n";
    return 1;
  }

  httplib::SSLServer server(tls.server_cert.c_str(), tls.server_key.c_str());
  if (!server.is_valid()) {
    std::cerr << "dev-service: the TLS files in " << cl->tls_dir << " cannot be used\n";
    return 1;
  }
  // Delayed replies and kept-alive connections each hold a thread.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // As a production service would, a connection serves many requests (the library's
  // default closes it after 5), so a client's connection reuse can be measured.
  server.set_keep_alive_max_count(1000);
  // The library gives a request 5 s to arrive, which a loaded machine's clients outlast
  // (their TLS handshake alone); the limits under test are the client's, at 15 s.
  server.set_read_timeout(60, 0);
  server.set_write_timeout(60, 0);
  // The library's default adds SO_REUSEPORT, which lets a second service bind the same
  // port and take half the connections; a busy port must fail instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });

  const int port = cl->port == 0                                ? server.bind_to_any_port("127.0.0.1")
                   : server.bind_to_port("127.0.0.1", cl->port) ? cl->port
                                                                : -1;
  if (port <= 0) {
    std::cerr << "dev-service: cannot listen on 127.0.0.1:" << cl->port << "\n";
    return 1;
  }

  devservice::Service service(cl->options);
  service.attach(server, "https://127.0.0.1:" + std::to_string(port));

  std::thread listener([&] { server.listen_after_bind(); });
  if (cl->ready_file && !write_ready_file(*cl->ready_file, port)) {
    std::cerr << "dev-service: cannot write " << *cl->ready_file << "\n";
    server.stop();
    listener.join();
    return 1;
  }
  std::cerr << "dev-service: listening on https://127.0.0.1:" << port << "\n";

  int signal = 0;
  sigwait(&signals, &signal);
  service.shut_down();
  // Kept-alive connections hold their threads until the client's idle timeout; state is
  // already saved after every change, so a stop that takes longer simply ends here.
  std::thread stopper([&] {
    server.stop();
    listener.join();
    std::_Exit(0);
  });
  stopper.detach();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::_Exit(0);
}
