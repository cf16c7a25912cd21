#pragma once
// Shared by the tests of server access: a recording stand-in for ssh first on
// PATH, and an application with a stored address and a key file.
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/prozess.hpp"
#include "platform/schluesselbund.hpp"

namespace test::ssh {

using test::lies;
using test::modus;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class T>
inline T warte(App& app, asio::awaitable<T> a) {
  return asio::co_spawn(app.aufgaben(), std::move(a), asio::use_future).get();
}

inline void schreibe(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

inline schluesselbund::ImSpeicher& frischer_speicher() {
  auto s = std::make_unique<schluesselbund::ImSpeicher>();
  auto& ref = *s;
  schluesselbund::installieren(std::move(s));
  return ref;
}

inline std::string sh(const std::string& befehl) {
  auto r = prozess::ausfuehren_jetzt({"sh", {"-c", befehl}, std::nullopt, 30s, false});
  return r ? r->aus : "";
}

// A stand-in for ssh, first on PATH: records argv (NUL-separated), standard
// input and its pid next to itself, then plays back what the test put there:
// for its n-th run the files of the folder n when there is one (spiele_lauf),
// else those beside it. A file "signal" makes it kill itself with that signal.
struct FalschesSsh {
  test::TempOrdner ordner;
  fs::path bin = ordner.pfad / "bin";
  std::string alter_pfad = std::getenv("PATH") ? std::getenv("PATH") : "";

  FalschesSsh() {
    fs::create_directories(bin);
    schreibe(bin / "ssh", R"SH(#!/bin/bash
d=$(dirname "$0")
n=$(( $(cat "$d/laeufe" 2>/dev/null || echo 0) + 1 ))
echo $n > "$d/laeufe"
echo $$ > "$d/pid"
printf '%s\0' "$@" > "$d/argv"
cat > "$d/stdin"
q=$d
[[ -d $d/$n ]] && q=$d/$n
[[ -f $q/aus ]] && cat "$q/aus"
[[ -f $q/err ]] && cat "$q/err" >&2
[[ -f $q/signal ]] && kill -s "$(cat "$q/signal")" $$
[[ -f $q/schlaf ]] && exec sleep "$(cat "$q/schlaf")"
exit "$(cat "$q/code" 2>/dev/null || echo 0)"
)SH");
    fs::permissions(bin / "ssh", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + alter_pfad).c_str(), 1);
  }
  ~FalschesSsh() { ::setenv("PATH", alter_pfad.c_str(), 1); }

  void spiele(std::string_view aus, std::string_view err, int code) {
    schreibe(bin / "aus", aus);
    schreibe(bin / "err", err);
    schreibe(bin / "code", std::to_string(code));
  }
  // What the n-th run (from 1) plays; signal: ends it by that signal instead.
  void spiele_lauf(int n, std::string_view aus, int code, std::string_view signal = "") {
    fs::path d = bin / std::to_string(n);
    fs::create_directories(d);
    schreibe(d / "aus", aus);
    schreibe(d / "code", std::to_string(code));
    if (!signal.empty()) schreibe(d / "signal", signal);
  }
  int laeufe() const { return gestartet() ? std::stoi("0" + lies(bin / "laeufe")) : 0; }
  bool gestartet() const { return fs::exists(bin / "argv"); }
  std::vector<std::string> argv() const {
    std::vector<std::string> a;
    std::string s = lies(bin / "argv");
    for (std::size_t i = 0, j; (j = s.find('\0', i)) != std::string::npos; i = j + 1) a.push_back(s.substr(i, j - i));
    return a;
  }
};

// An application with a stored address and a key file (the runner only looks
// for its presence).
struct MitZiel {
  test::TestApp t;
  schluesselbund::ImSpeicher& speicher = frischer_speicher();
  fs::path ssh = t.daten / "ssh";
  MitZiel(std::string host = "203.0.113.10") {
    if (!host.empty()) (void)credential_store::set_credential("server_host", host);
    fs::create_directories(ssh);
    schreibe(ssh / "zelkor_core_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  }
  std::expected<server_zugang::SshErgebnis, fehler::Fehler> lauf(std::string skript, std::uint64_t frist = 30) {
    return warte(t.app, server_zugang::ausfuehren(std::move(skript), frist, t.app));
  }
  std::string merker(const std::string& key) {
    return test::wert(t.ohne_sperre(), "SELECT value FROM app_settings WHERE key = '" + key + "'");
  }
};

}  // namespace test::ssh
