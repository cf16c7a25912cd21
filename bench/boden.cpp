// The bridge's floor: the same Asio setup (one thread, loopback, keep-alive
// HTTP/1.1, no delay) answering every request with one fixed body. What the
// bridge reaches beside it in one run is the share its own work leaves.
//
// Prints "ZELKOR_URL=http://127.0.0.1:<port>/" once it listens; ends on
// SIGTERM or SIGINT.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>
#include <asio/write.hpp>

#include <array>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

using asio::ip::tcp;

namespace {

constexpr std::string_view kAntwort =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\nContent-Length: 11\r\n\r\n"
    "{\"ok\":\"de\"}";

// The Content-Length of a head ("" when absent counts as 0).
std::size_t laenge(std::string_view kopf) {
  for (std::size_t i = 0; (i = kopf.find('\n', i)) != std::string_view::npos;) {
    ++i;
    auto zeile = kopf.substr(i, kopf.find('\r', i) - i);
    if (zeile.size() > 15 && (zeile[0] | 0x20) == 'c' &&
        (zeile.substr(0, 15) == "Content-Length:" || zeile.substr(0, 15) == "content-length:")) {
      auto w = zeile.substr(15);
      while (!w.empty() && w.front() == ' ') w.remove_prefix(1);
      std::size_t n = 0;
      std::from_chars(w.data(), w.data() + w.size(), n);
      return n;
    }
  }
  return 0;
}

class Verbindung : public std::enable_shared_from_this<Verbindung> {
 public:
  explicit Verbindung(tcp::socket s) : sock_(std::move(s)) {}
  void lesen() {
    sock_.async_read_some(asio::buffer(puffer_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
      if (ec) return;
      self->eingang_.append(self->puffer_.data(), n);
      self->verarbeiten();
    });
  }

 private:
  void verarbeiten() {
    std::size_t antworten = 0;
    for (;;) {
      auto ende = eingang_.find("\r\n\r\n");
      if (ende == std::string::npos) break;
      std::size_t ganz = ende + 4 + laenge(std::string_view(eingang_).substr(0, ende + 2));
      if (eingang_.size() < ganz) break;
      eingang_.erase(0, ganz);
      ++antworten;
    }
    if (antworten == 0) return lesen();
    raus_.clear();
    for (std::size_t i = 0; i < antworten; ++i) raus_ += kAntwort;
    asio::async_write(sock_, asio::buffer(raus_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (!ec) self->lesen();
    });
  }

  tcp::socket sock_;
  std::array<char, 64 * 1024> puffer_;
  std::string eingang_, raus_;
};

void annehmen(tcp::acceptor& a) {
  a.async_accept([&a](std::error_code ec, tcp::socket s) {
    if (!ec) {
      s.set_option(tcp::no_delay(true), ec);
      std::make_shared<Verbindung>(std::move(s))->lesen();
    }
    annehmen(a);
  });
}

}  // namespace

int main() {
  asio::io_context io{1};
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  a.listen(asio::socket_base::max_listen_connections);
  asio::signal_set ende(io, SIGINT, SIGTERM);
  ende.async_wait([&](std::error_code, int) { io.stop(); });
  annehmen(a);
  std::cout << "ZELKOR_URL=http://127.0.0.1:" << a.local_endpoint().port() << "/" << std::endl;
  io.run();
}
