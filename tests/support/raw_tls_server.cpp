/*
 * Implements the loopback HTTPS endpoint. The constructor loads the certificate chain and key into
 * one OpenSSL context and binds a listening socket on a loopback port the kernel picks. It starts
 * the serving thread only after both succeed, so a throw never leaves a thread running. serve
 * takes one connection at a time on that thread: handshake, read until the head and its announced
 * body are in, record the text under mutex_, send reply_, then shut down and close. requests()
 * copies the record under the same mutex. The destructor raises stopping_, joins the thread, and
 * only then frees the socket and context the thread used.
 */
#include "raw_tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <stdexcept>

namespace jorv::test {

RawTlsServer::RawTlsServer(const std::filesystem::path& tls_dir, std::string reply) : reply_(std::move(reply)) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, (tls_dir / "server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (tls_dir / "server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    // SSL_CTX_free does nothing for a null context, so this one path covers a failed SSL_CTX_new
    // as well as a file that will not load.
    SSL_CTX_free(ctx);
    throw std::runtime_error("the TLS files cannot be used");
  }
  ssl_ctx_ = ctx;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays zero from the value-initialization, so bind lets the kernel choose a free port,
  // and getsockname then reads the chosen one back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawTlsServer::~RawTlsServer() {
  // An idle serve loop sees the flag within one 50 ms poll; the socket and context are released
  // only after the join, because serve still uses them until then.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string RawTlsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawTlsServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawTlsServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // A timeout or an interrupted poll just loops back to recheck stopping_; accept4 runs only
    // once a connection is waiting.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(ssl, connection);
    std::string request;
    if (SSL_accept(ssl) == 1) {
      // The head, then as many body bytes as its Content-Length names.
      char buffer[4096];
      // npos means the head has not been parsed yet, so Content-Length is read only once, on the
      // first read that completes the head.
      std::size_t need = std::string::npos;
      for (;;) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        const auto head_end = request.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        if (need == std::string::npos) {
          std::size_t body = 0;
          const auto at = request.find("\r\nContent-Length: ");
          // The header name is matched with this exact case and its 18 characters are skipped. For
          // example, a head ending at index 100 with Content-Length: 12 gives need = 100 + 4 + 12
          // = 116; a head without the header gives head_end + 4.
          if (at != std::string::npos && at < head_end) body = std::stoul(request.substr(at + 18));
          need = head_end + 4 + body;
        }
        // A peer that closes or fails (n <= 0) also ends the loop, and whatever arrived is still
        // recorded.
        if (request.size() >= need) break;
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      // The request is recorded before the reply goes out, so a client that has its answer already
      // finds its request in requests().
      SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(connection);
  }
}

}  // namespace jorv::test
