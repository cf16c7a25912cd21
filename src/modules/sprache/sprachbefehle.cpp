#include "modules/sprache/sprachbefehle.hpp"

#include <array>
#include <initializer_list>

#include "platform/ascii.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/utf8.hpp"

namespace microphone {

namespace {

using Liste = std::initializer_list<const char*>;

// The twelve commands in matching order; the views are the same in every
// language.
constexpr std::array<std::pair<const char*, const char*>, 12> kBefehle{{
    {"bot_monitor", "bot"},
    {"uebersicht", "uebersicht"},
    {"strategy", "strategy"},
    {"settings", "setup"},
    {"scan", "optuna"},
    {"chart", "chart"},
    {"bots", "bots"},
    {"briefing", "briefing"},
    {"history", "history"},
    {"controlpanel", "controlpanel"},
    {"refresh", nullptr},
    {"close", nullptr},
}};

struct Sprache {
  const char* code;
  std::array<Liste, 12> phrasen;
  Liste fuellwoerter;
};

const std::array<Sprache, 9>& sprachen() {
  static const std::array<Sprache, 9> s{{
      {"de",
       {{{"bot monitor", "botmonitor", "monitor"},
         {"übersicht", "uebersicht", "überblick"},
         {"ki claude", "claude", "ki", "assistent", "strategie"},
         {"setup", "einstellungen", "einrichtung"},
         {"zelkor scan", "scan", "optimierung", "optimierer", "parameter", "analyse", "auswertung", "bericht",
          "backtest", "strategie tester", "strategietester", "datenbank", "strategien"},
         {"chart", "kerzen", "kursbild"},
         {"bots", "bot"},
         {"morning briefing", "briefing", "morgenbriefing"},
         {"historie", "verlauf", "trades"},
         {"log daten", "logdaten", "log", "logs", "protokoll"},
         {"aktualisieren", "neu laden", "auffrischen"},
         {"schließen", "schliessen", "abbrechen", "zu"}}},
       {"bitte",  "mal", "doch", "den", "die", "das", "dem", "der", "zeig", "zeige", "öffne",
        "oeffne", "geh", "gehe", "zu",  "zur", "zum", "auf", "ich", "will", "möchte"}},
      {"en",
       {{{"bot monitor", "botmonitor", "monitor"},
         {"overview", "dashboard"},
         {"ai claude", "claude", "ai", "assistant"},
         {"setup", "settings", "preferences"},
         {"zelkor scan", "scan", "optimizer", "optimization", "analysis", "report", "backtest", "database",
          "strategies"},
         {"chart", "candles"},
         {"bots", "bot"},
         {"morning briefing", "briefing", "morning"},
         {"history", "trades"},
         {"logs", "log", "activity log", "log data"},
         {"refresh", "reload", "update view"},
         {"close", "dismiss", "cancel"}}},
       {"please", "could", "you", "the", "a", "now", "open", "show", "go", "to", "me"}},
      {"es",
       {{{"monitor de bots", "monitor"},
         {"resumen", "vista general"},
         {"ia claude", "claude", "asistente"},
         {"configuración", "configuracion", "ajustes"},
         {"zelkor scan", "scan", "escaneo", "optimización", "análisis", "backtest"},
         {"gráfico", "grafico", "chart"},
         {"bots", "bot"},
         {"briefing matutino", "briefing"},
         {"historial", "operaciones"},
         {"registros", "registro", "logs"},
         {"actualizar", "recargar"},
         {"cerrar", "cancelar"}}},
       {"por", "favor", "abre", "abrir", "muestra", "muéstrame", "ve", "a", "al", "el", "la", "los", "las"}},
      {"fr",
       {{{"moniteur de bots", "moniteur"},
         {"vue densemble", "aperçu", "tableau de bord"},
         {"ia claude", "claude", "assistant"},
         {"configuration", "réglages", "paramètres"},
         {"zelkor scan", "scan", "optimisation", "analyse", "backtest"},
         {"graphique", "chart"},
         {"bots", "bot"},
         {"briefing matinal", "briefing"},
         {"historique", "transactions"},
         {"journaux", "journal", "logs"},
         {"actualiser", "recharger"},
         {"fermer", "annuler"}}},
       {"sil", "vous", "plaît", "plait", "ouvre", "ouvrir", "ouvrez", "affiche", "montre", "moi", "va", "à", "au", "le",
        "la", "les"}},
      {"it",
       {{{"monitor bot", "monitor"},
         {"panoramica", "riepilogo"},
         {"ia claude", "claude", "assistente"},
         {"configurazione", "impostazioni"},
         {"zelkor scan", "scan", "ottimizzazione", "analisi", "backtest"},
         {"grafico", "chart"},
         {"bot", "bots"},
         {"briefing mattutino", "briefing"},
         {"cronologia", "storico"},
         {"log", "registro"},
         {"aggiorna", "ricarica"},
         {"chiudi", "annulla"}}},
       {"per", "favore", "apri", "aprire", "mostra", "mostrami", "vai", "a", "al", "il", "lo", "la", "gli", "le"}},
      {"pt",
       {{{"monitor de bots", "monitor"},
         {"visão geral", "visao geral", "resumo"},
         {"ia claude", "claude", "assistente"},
         {"configuração", "configuracao", "definições"},
         {"zelkor scan", "scan", "otimização", "análise", "backtest"},
         {"gráfico", "grafico", "chart"},
         {"bots", "bot"},
         {"briefing matinal", "briefing"},
         {"histórico", "historico"},
         {"registros", "registo", "logs"},
         {"atualizar", "recarregar"},
         {"fechar", "cancelar"}}},
       {"por", "favor", "abre", "abrir", "abra", "mostra", "mostre", "vai", "para", "o", "a", "os", "as"}},
      {"ru",
       {{{"монитор ботов", "монитор"},
         {"обзор", "сводка"},
         {"ии claude", "claude", "клод", "ассистент"},
         {"настройка", "настройки"},
         {"zelkor scan", "scan", "скан", "сканер", "оптимизация", "анализ", "бэктест"},
         {"график", "чарт", "chart"},
         {"боты", "бот"},
         {"утренний брифинг", "брифинг"},
         {"история", "сделки"},
         {"журнал", "логи"},
         {"обновить", "перезагрузить"},
         {"закрыть", "отмена"}}},
       {"пожалуйста", "открой", "открыть", "откройте", "покажи", "покажите", "перейди", "в", "на"}},
      {"tr",
       {{{"bot monitörü", "monitör"},
         {"genel bakış", "özet"},
         {"yz claude", "claude", "asistan"},
         {"kurulum", "ayarlar"},
         {"zelkor scan", "scan", "tarama", "optimizasyon", "analiz", "backtest"},
         {"grafik", "chart"},
         {"botlar", "bot"},
         {"sabah brifing", "brifing"},
         {"geçmiş", "işlemler"},
         {"kayıtlar", "kayıt", "log"},
         {"yenile", "güncelle"},
         {"kapat", "iptal"}}},
       {"lütfen", "aç", "göster", "git", "bana"}},
      {"zh",
       {{{"机器人监控", "监控"},
         {"概览", "总览"},
         {"ai claude", "claude", "助手"},
         {"设置"},
         {"zelkor scan", "scan", "扫描", "优化", "分析", "回测"},
         {"图表", "k线", "chart"},
         {"机器人"},
         {"早间简报", "简报"},
         {"历史记录", "历史"},
         {"日志"},
         {"刷新"},
         {"关闭", "取消"}}},
       {"请", "打开", "显示", "进入"}},
  }};
  return s;
}

const Sprache& waehle(std::string_view code) {
  for (const auto& s : sprachen())
    if (code == s.code) return s;
  return sprachen()[0];
}

std::vector<std::string> woerter(std::string_view text) {
  std::vector<std::string> r;
  std::string wort;
  for (char32_t c : utf8::zeichen(text)) {
    if (c == U' ') {
      if (!wort.empty()) r.push_back(std::move(wort));
      wort.clear();
    } else {
      utf8::anhaengen(wort, c);
    }
  }
  if (!wort.empty()) r.push_back(std::move(wort));
  return r;
}

std::string ohne_leer(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != ' ') r.push_back(c);
  return r;
}

}  // namespace

std::string sprache(std::string_view language) {
  if (language.size() < 2) return "de";
  // Two ASCII bytes only: a multi-byte character never makes a code.
  auto a = static_cast<unsigned char>(language[0]), b = static_cast<unsigned char>(language[1]);
  if (a >= 0x80 || b >= 0x80) return "de";
  std::string code{ascii::klein(language[0]), ascii::klein(language[1])};
  for (const auto& s : sprachen())
    if (code == s.code) return code;
  return "de";
}

std::vector<VoiceCommand> catalog(std::string_view language) {
  const Sprache& s = waehle(sprache(language));
  std::vector<VoiceCommand> r;
  for (std::size_t i = 0; i < kBefehle.size(); ++i) {
    VoiceCommand v{kBefehle[i].first, std::nullopt, {}};
    if (kBefehle[i].second) v.view = kBefehle[i].second;
    for (const char* p : s.phrasen[i]) v.phrases.emplace_back(p);
    r.push_back(std::move(v));
  }
  return r;
}

std::string normalize(std::string_view transcript, std::string_view code) {
  std::string sauber;
  for (char32_t c : utf8::zeichen(utf8::klein(transcript))) {
    if (c == U'-' || c == U'_' || utf8::leerraum(c))
      sauber.push_back(' ');
    else if (utf8::buchstabe_oder_ziffer(c))
      utf8::anhaengen(sauber, c);
  }
  auto alle = woerter(sauber);
  const Sprache& s = waehle(code);
  std::vector<std::string> behalten;
  for (const auto& w : alle) {
    bool fuell = false;
    for (const char* f : s.fuellwoerter) fuell = fuell || w == f;
    if (!fuell) behalten.push_back(w);
  }
  if (behalten.empty()) behalten = std::move(alle);
  std::string r;
  for (const auto& w : behalten) {
    if (!r.empty()) r += ' ';
    r += w;
  }
  return r;
}

VoiceMatch match(std::string_view transcript, std::optional<std::string> language) {
  std::string code = sprache(language.value_or("de"));
  VoiceMatch m{std::nullopt, std::nullopt, std::string(transcript), std::nullopt, "Befehl nicht erkannt."};
  std::string text = normalize(transcript, code);
  if (text.empty()) {
    m.message = "Nichts verstanden.";
    return m;
  }
  const std::string gepolstert = " " + text + " ";
  const std::string kompakt = ohne_leer(text);
  for (const auto& befehl : catalog(code)) {
    for (const auto& phrase : befehl.phrases) {
      bool treffer = code == "zh" ? kompakt.find(ohne_leer(phrase)) != std::string::npos
                                  : text == phrase || gepolstert.find(" " + phrase + " ") != std::string::npos;
      if (!treffer) continue;
      m.command = befehl.id;
      m.view = befehl.view;
      m.matched = phrase;
      m.message = "Befehl erkannt: " + befehl.id;
      return m;
    }
  }
  return m;
}

nlohmann::ordered_json match_voice_command(const std::string& transcript, const std::optional<std::string>& language) {
  VoiceMatch m = match(transcript, language);
  return {{"command", json_hilfe::opt(m.command)},
          {"view", json_hilfe::opt(m.view)},
          {"transcript", m.transcript},
          {"matched", json_hilfe::opt(m.matched)},
          {"message", m.message}};
}

nlohmann::ordered_json voice_commands(const std::optional<std::string>& language) {
  auto r = nlohmann::ordered_json::array();
  for (const auto& v : catalog(language.value_or("de")))
    r.push_back({{"id", v.id}, {"view", json_hilfe::opt(v.view)}, {"phrases", v.phrases}});
  return r;
}

}  // namespace microphone
