// One request to the vendor's messages interface, and the images it carries.
#include "kern/app.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/ascii.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"

namespace api::claude {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::size_t kBildHoechstens = 6'900'000;
constexpr std::string_view kMarke = ";base64,";

bool base64_zeichen(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const PromptAnswer& a) {
  j = ojson::object();
  j["text"] = a.text;
  j["session_id"] = json_hilfe::opt(a.session_id);
}

std::expected<Bild, std::string> bild_aus_data_url(std::string_view text) {
  text = leerraum::trimmen(text);
  auto marke = text.find(kMarke);
  if (marke == std::string_view::npos) return std::unexpected(std::string("Das Bild kam nicht als data:-Adresse an."));
  std::string_view kopf = text.substr(0, marke);
  while (kopf.starts_with("data:")) kopf.remove_prefix(5);
  const std::string art = ascii::klein(kopf);
  if (art != "image/png" && art != "image/jpeg" && art != "image/webp" && art != "image/gif")
    return std::unexpected("Diese Bildart nimmt Claude nicht an (" + art + ") — PNG, JPEG, WebP oder GIF.");
  std::string_view daten = leerraum::trimmen(text.substr(marke + kMarke.size()));
  if (daten.empty() ||
      !std::ranges::all_of(daten, [](char c) { return base64_zeichen(static_cast<unsigned char>(c)); }))
    return std::unexpected(std::string("Das Bild ist beschädigt (kein base64)."));
  if (daten.size() > kBildHoechstens)
    return std::unexpected(std::string("Das Bild ist zu groß (höchstens rund 5 MB)."));
  return Bild{art, std::string(daten)};
}

nlohmann::ordered_json inhalt_mit_bildern(const std::string& text, const std::vector<Bild>& bilder) {
  ojson inhalt = ojson::array();
  for (const auto& b : bilder) {
    ojson quelle;
    quelle["type"] = "base64";
    quelle["media_type"] = b.media_type;
    quelle["data"] = b.data;
    ojson block;
    block["type"] = "image";
    block["source"] = std::move(quelle);
    inhalt.push_back(std::move(block));
  }
  ojson block;
  block["type"] = "text";
  block["text"] = text;
  inhalt.push_back(std::move(block));
  return inhalt;
}

nlohmann::ordered_json api_nachrichten(const std::vector<ChatTurn>& turns, const std::vector<Bild>& bilder) {
  std::optional<std::size_t> frage;
  for (std::size_t i = turns.size(); i-- > 0;) {
    if (turns[i].role != "assistant") {
      frage = i;
      break;
    }
  }
  ojson liste = ojson::array();
  for (std::size_t i = 0; i < turns.size(); ++i) {
    ojson n;
    n["role"] = turns[i].role == "assistant" ? "assistant" : "user";
    if (frage == i && !bilder.empty())
      n["content"] = inhalt_mit_bildern(turns[i].text, bilder);
    else
      n["content"] = turns[i].text;
    liste.push_back(std::move(n));
  }
  return liste;
}

std::string anfrage_koerper(const std::string& modell, const std::string& system,
                            const nlohmann::ordered_json& nachrichten) {
  ojson k;
  k["model"] = modell;
  k["max_tokens"] = 16000;
  k["system"] = system;
  k["thinking"] = ojson{{"type", "adaptive"}};
  k["cache_control"] = ojson{{"type", "ephemeral"}};
  k["messages"] = nachrichten;
  return json_hilfe::kompakt(k);
}

std::expected<std::string, std::string> send_messages_api_key(const std::string& key, const std::string& modell,
                                                              const std::string& system,
                                                              const nlohmann::ordered_json& nachrichten) {
  if (leerraum::ist_leer(modell)) return std::unexpected(std::string("kein Modell angegeben"));
  auto r = vendor_anfrage("POST", "/v1/messages", key, anfrage_koerper(modell, system, nachrichten),
                          std::chrono::seconds(180));
  if (!r) return std::unexpected("Anthropic API nicht erreichbar: " + r.error());
  nlohmann::json antwort;
  try {
    antwort = nlohmann::json::parse(r->koerper);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected("unerwartete Antwort der API: " + json_hilfe::ohne_vorsilbe(e.what()));
  }
  if (r->status < 200 || r->status > 299) {
    std::string meldung = "unbekannter Fehler";
    if (auto fehler = antwort.find("error"); antwort.is_object() && fehler != antwort.end() && fehler->is_object()) {
      if (auto m = fehler->find("message"); m != fehler->end() && m->is_string()) meldung = m->get<std::string>();
    }
    return std::unexpected("Anthropic API (" + http_status::text(r->status) + "): " + meldung);
  }
  std::string text;
  bool erster = true;
  if (auto inhalt = antwort.find("content"); antwort.is_object() && inhalt != antwort.end() && inhalt->is_array()) {
    for (const auto& block : *inhalt) {
      if (!block.is_object()) continue;
      auto art = block.find("type");
      auto t = block.find("text");
      if (art == block.end() || *art != "text" || t == block.end() || !t->is_string()) continue;
      if (!erster) text += '\n';
      text += t->get_ref<const std::string&>();
      erster = false;
    }
  }
  if (leerraum::ist_leer(text)) return std::unexpected(std::string("die API lieferte keinen Text zurück"));
  return text;
}

asio::awaitable<std::expected<std::string, std::string>> send_prompt(ClaudeAuth auth, App& app, std::string system,
                                                                     std::vector<ChatTurn> turns,
                                                                     std::vector<Bild> bilder) {
  if (auth != ClaudeAuth::ApiKey) co_return std::unexpected(std::string(kNurApiSchluessel));
  auto arbeit = [&app, system = std::move(system), turns = std::move(turns),
                 bilder = std::move(bilder)]() -> std::expected<std::string, std::string> {
    auto key = credential_store::get_credential(kSchluessel);
    if (!key || !*key) return std::unexpected(std::string(kKeinSchluessel));
    const std::string modell = api_model(app, **key);
    auto nachrichten = api_nachrichten(turns, bilder);
    if (nachrichten.empty()) return std::unexpected(std::string("keine Nachricht zum Senden"));
    return send_messages_api_key(**key, modell, system, nachrichten);
  };
  co_return co_await auf_blockierend(app, std::move(arbeit));
}

}  // namespace api::claude
