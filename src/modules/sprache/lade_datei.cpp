#include "modules/sprache/lade_datei.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "kern/app.hpp"
#include "platform/datei.hpp"
#include "platform/http_status.hpp"
#include "platform/tls_pin.hpp"

namespace spracherkennung {

namespace {

struct MdLoeschen {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Md = std::unique_ptr<EVP_MD_CTX, MdLoeschen>;

Md sha256_neu() {
  Md c(EVP_MD_CTX_new());
  if (c && EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr) != 1) c.reset();
  return c;
}

std::string hex_ende(EVP_MD_CTX* c) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(c, d, &n);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < n; ++i) {
    r += kHex[d[i] >> 4];
    r += kHex[d[i] & 15];
  }
  return r;
}

std::string systemtext(int e) { return std::system_category().message(e); }

void fortschritt(App& app, const std::string& ereignis, std::uint64_t geladen, std::uint64_t gesamt) {
  nlohmann::ordered_json f{{"geladen", geladen}, {"gesamt", gesamt}};
  app.ereignisse().senden(ereignis, f);
}

// One download in progress: the part file, the hash and the counters.
struct Lauf {
  App& app;
  const std::string& ereignis;
  const std::filesystem::path& teil;
  std::uint64_t bytes;
  int fd = -1;
  Md sha;
  std::uint64_t geladen = 0, gesamt = 0;
  std::chrono::steady_clock::time_point letztes;
  long status = 0;
  std::optional<std::string> fehler;

  ~Lauf() {
    if (fd >= 0) ::close(fd);
  }

  bool beginn(long s, std::optional<std::uint64_t> laenge) {
    status = s;
    if (s < 200 || s > 299) return false;
    // A length of 0 says nothing about a file we expect to be large.
    gesamt = laenge.value_or(bytes);
    fd = ::open(teil.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      fehler = systemtext(errno);
      return false;
    }
    sha = sha256_neu();
    if (!sha) {
      fehler = "SHA-256 nicht verfügbar";
      return false;
    }
    letztes = std::chrono::steady_clock::now();
    return true;
  }

  bool stueck(std::span<const char> t) {
    if (t.empty()) return true;
    // Never more than the expected file: a longer body is the wrong one.
    if (geladen + t.size() > bytes) {
      fehler = "pruefsumme";
      return false;
    }
    for (std::size_t ab = 0; ab < t.size();) {
      ssize_t n = ::write(fd, t.data() + ab, t.size() - ab);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fehler = n < 0 ? systemtext(errno) : "Die Datei nahm keine Daten an.";
        return false;
      }
      ab += static_cast<std::size_t>(n);
    }
    EVP_DigestUpdate(sha.get(), t.data(), t.size());
    geladen += t.size();
    auto jetzt = std::chrono::steady_clock::now();
    if (jetzt - letztes >= std::chrono::milliseconds(200)) {
      letztes = jetzt;
      fortschritt(app, ereignis, geladen, gesamt);
    }
    return true;
  }
};

}  // namespace

std::filesystem::path teil_pfad(const std::filesystem::path& ziel) {
  std::filesystem::path p = ziel;
  if (p.has_extension())
    p.replace_extension("teil");
  else
    p += ".teil";
  return p;
}

std::expected<std::string, std::string> sha256_datei(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(systemtext(errno));
  Md sha = sha256_neu();
  std::vector<char> puffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, puffer.data(), puffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return std::unexpected(systemtext(e));
    }
    if (n == 0) break;
    EVP_DigestUpdate(sha.get(), puffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return hex_ende(sha.get());
}

std::expected<void, std::string> lade_datei_roh(App& app, const std::string& url, const std::filesystem::path& ziel,
                                                std::uint64_t bytes, const std::string& sha256,
                                                const std::string& ereignis, Ladefristen fristen) {
  const auto teil = teil_pfad(ziel);
  if (ziel.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(ziel.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // The limit of the whole transfer is not used: only connect and stall count.
  auto client = tls_pin::eigene_server(fristen.verbinden);
  if (!client) return std::unexpected(client.error());

  Lauf lauf{app, ereignis, teil, bytes};
  tls_pin::Empfang empfang{[&](long s, std::optional<std::uint64_t> l) { return lauf.beginn(s, l); },
                           [&](std::span<const char> t) { return lauf.stueck(t); }};
  auto r = client->empfangen(url, empfang, {fristen.verbinden, fristen.stille});
  if (lauf.fehler) return std::unexpected(*lauf.fehler);
  if (!r) return std::unexpected("netz: " + r.error().text);
  if (lauf.status < 200 || lauf.status > 299) return std::unexpected("netz: " + http_status::text(lauf.status));

  // On the disk before it counts: a crash after the rename must not leave a
  // verified name over unwritten bytes.
  if (::fsync(lauf.fd) != 0 || ::close(std::exchange(lauf.fd, -1)) != 0) return std::unexpected(systemtext(errno));
  if (lauf.geladen != bytes || hex_ende(lauf.sha.get()) != sha256) return std::unexpected(std::string("pruefsumme"));
  std::error_code ec;
  std::filesystem::rename(teil, ziel, ec);
  if (ec) return std::unexpected(ec.message());
  if (ziel.has_parent_path()) datei::sync(ziel.parent_path());
  fortschritt(app, ereignis, lauf.geladen, lauf.geladen);
  return {};
}

asio::awaitable<std::expected<void, std::string>> lade_datei(App& app, std::string url, std::filesystem::path ziel,
                                                             std::uint64_t bytes, std::string sha256,
                                                             std::string ereignis, Ladefristen fristen) {
  auto arbeit = [&app, url = std::move(url), ziel = std::move(ziel), bytes, sha256 = std::move(sha256),
                 ereignis = std::move(ereignis), fristen]() -> std::expected<void, std::string> {
    auto r = lade_datei_roh(app, url, ziel, bytes, sha256, ereignis, fristen);
    if (!r) {
      std::error_code ec;
      std::filesystem::remove(teil_pfad(ziel), ec);
    }
    return r;
  };
  co_return co_await auf_blockierend(app, std::move(arbeit));
}

}  // namespace spracherkennung
