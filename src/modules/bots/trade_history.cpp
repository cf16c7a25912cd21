#include "modules/bots/trade_history.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "kern/app.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/kalender.hpp"
#include "platform/uhr.hpp"

namespace trade_history {
namespace {

using json = nlohmann::json;

struct Unlesbar : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool utf8_gueltig(const std::string& s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t laenge;
    char32_t wert;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      laenge = 2, wert = c & 0x1f;
    } else if ((c >> 4) == 0xe) {
      laenge = 3, wert = c & 0x0f;
    } else if ((c >> 3) == 0x1e) {
      laenge = 4, wert = c & 0x07;
    } else {
      return false;
    }
    if (i + laenge > n) return false;
    for (std::size_t k = 1; k < laenge; ++k) {
      auto f = static_cast<unsigned char>(s[i + k]);
      if ((f >> 6) != 0x2) return false;
      wert = (wert << 6) | (f & 0x3f);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((laenge == 2 && wert < 0x80) || (laenge == 3 && wert < 0x800) || (laenge == 4 && wert < 0x10000) ||
        (wert >= 0xd800 && wert <= 0xdfff) || wert > 0x10ffff)
      return false;
    i += laenge;
  }
  return true;
}

const char* typname(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "Wahrheitswert";
    case json::value_t::string:
      return "Text";
    case json::value_t::array:
      return "Liste";
    case json::value_t::object:
      return "Objekt";
    default:
      return "Zahl";
  }
}

constexpr const char* kFelder[] = {"id", "timestamp", "symbol", "direction", "size", "price", "type", "source", "note"};

std::string text_feld(const json& w, std::size_t nr, const char* name) {
  if (!w.is_string()) throw Unlesbar(fmt::format("Eintrag {}: „{}“ muss Text sein, nicht {}", nr, name, typname(w)));
  return w.get<std::string>();
}

double zahl_feld(const json& w, std::size_t nr, const char* name) {
  if (!w.is_number())
    throw Unlesbar(fmt::format("Eintrag {}: „{}“ muss eine Zahl sein, nicht {}", nr, name, typname(w)));
  return w.get<double>();
}

TradeEntry eintrag(const json& j, std::size_t nr) {
  TradeEntry e;
  auto setze = [&](std::size_t feld, const json& w) {
    switch (feld) {
      case 0:
        e.id = text_feld(w, nr, kFelder[0]);
        break;
      case 1:
        e.timestamp = text_feld(w, nr, kFelder[1]);
        break;
      case 2:
        e.symbol = text_feld(w, nr, kFelder[2]);
        break;
      case 3:
        e.direction = text_feld(w, nr, kFelder[3]);
        break;
      case 4:
        e.size = zahl_feld(w, nr, kFelder[4]);
        break;
      case 5:
        e.price = zahl_feld(w, nr, kFelder[5]);
        break;
      case 6:
        e.type = text_feld(w, nr, kFelder[6]);
        break;
      case 7:
        e.source = text_feld(w, nr, kFelder[7]);
        break;
      case 8:
        e.note = text_feld(w, nr, kFelder[8]);
        break;
    }
  };
  if (j.is_array()) {
    if (j.size() != 8 && j.size() != 9)
      throw Unlesbar(fmt::format("Eintrag {}: Liste mit {} Werten, erwartet 8 oder 9", nr, j.size()));
    for (std::size_t i = 0; i < j.size(); ++i) setze(i, j[i]);
    return e;
  }
  if (!j.is_object()) throw Unlesbar(fmt::format("Eintrag {}: Objekt erwartet, {} gefunden", nr, typname(j)));
  for (std::size_t i = 0; i < 9; ++i) {
    auto it = j.find(kFelder[i]);
    if (it == j.end()) {
      if (i == 8) continue;
      throw Unlesbar(fmt::format("Eintrag {}: „{}“ fehlt", nr, kFelder[i]));
    }
    setze(i, *it);
  }
  return e;
}

using json_hilfe::ohne_vorsilbe;

}  // namespace

void to_json(nlohmann::ordered_json& j, const TradeEntry& e) {
  j = nlohmann::ordered_json{
      {"id", e.id},     {"timestamp", e.timestamp}, {"symbol", e.symbol}, {"direction", e.direction},
      {"size", e.size}, {"price", e.price},         {"type", e.type},     {"source", e.source},
      {"note", e.note}};
}

std::string iso_aus(std::int64_t sekunden) { return kalender::iso_utc(sekunden < 0 ? 0 : sekunden); }

std::string iso_now() { return iso_aus(uhr::jetzt_s()); }

std::expected<std::filesystem::path, std::string> file_path(App& app) {
  const auto& ordner = app.datenordner();
  if (ordner.empty()) return std::unexpected(std::string("Kein Datenverzeichnis: kein Pfad bekannt"));
  std::error_code ec;
  if (!std::filesystem::exists(ordner, ec)) {
    std::filesystem::create_directories(ordner, ec);
    if (ec) return std::unexpected("Datenverzeichnis nicht anlegbar: " + ec.message());
  }
  return ordner / "trade_history.json";
}

std::expected<std::vector<TradeEntry>, std::string> read_file(const std::filesystem::path& pfad) {
  std::error_code ec;
  auto status = std::filesystem::status(pfad, ec);
  if (ec || !std::filesystem::exists(status)) return std::vector<TradeEntry>{};
  if (std::filesystem::is_directory(status)) return std::unexpected(std::string("nicht lesbar: Ist ein Verzeichnis"));
  std::ifstream ein(pfad, std::ios::binary);
  std::stringstream puffer;
  puffer << ein.rdbuf();
  if (!ein) return std::unexpected("nicht lesbar: " + std::error_code(errno, std::generic_category()).message());
  std::string text = puffer.str();
  if (!utf8_gueltig(text)) return std::unexpected(std::string("nicht lesbar: Datei ist kein gültiges UTF-8"));
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::vector<TradeEntry>{};
  try {
    // A member given twice inside an entry makes the file unreadable.
    auto gelesen = json_hilfe::streng_lesen(text, {.nur_an = {"/[]"}});
    if (!gelesen && gelesen.error().art == fehler::Art::doppeltes_feld)
      throw Unlesbar(fmt::format("„{}“ kommt in einem Eintrag doppelt vor", gelesen.error().doppelt));
    if (!gelesen) return std::unexpected("kein gültiges JSON: " + gelesen.error().text);
    json j = std::move(*gelesen);
    if (!j.is_array()) throw Unlesbar(fmt::format("Liste erwartet, {} gefunden", typname(j)));
    std::vector<TradeEntry> r;
    r.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) r.push_back(eintrag(j[i], i + 1));
    return r;
  } catch (const Unlesbar& e) {
    return std::unexpected(std::string("kein gültiges JSON: ") + e.what());
  } catch (const json::exception& e) {
    return std::unexpected("kein gültiges JSON: " + ohne_vorsilbe(e.what()));
  }
}

std::expected<std::vector<TradeEntry>, std::string> load(App& app) {
  auto pfad = file_path(app);
  if (!pfad) return std::unexpected(pfad.error());
  return read_file(*pfad);
}

std::expected<std::vector<TradeEntry>, std::string> get_trade_history(App& app) { return load(app); }

}  // namespace trade_history
