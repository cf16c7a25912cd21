#include "modules/briefing/briefing_daten.hpp"

#include <fmt/format.h>

#include "platform/json_hilfe.hpp"

namespace briefing {
namespace {

using json = nlohmann::json;

struct Unlesbar {
  std::string grund;
};

const json& glied(const json& o, const char* name) {
  if (!o.is_object()) throw Unlesbar{fmt::format("Objekt erwartet, {} gefunden", o.type_name())};
  auto it = o.find(name);
  if (it == o.end()) throw Unlesbar{fmt::format("„{}“ fehlt", name)};
  return *it;
}

const json* kann_glied(const json& o, const char* name) {
  auto it = o.find(name);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

std::string text(const json& o, const char* name) {
  const json& w = glied(o, name);
  if (!w.is_string()) throw Unlesbar{fmt::format("„{}“: Text erwartet, {} gefunden", name, w.type_name())};
  return w.get<std::string>();
}

std::optional<std::string> kann_text(const json& o, const char* name) {
  const json* w = kann_glied(o, name);
  if (!w) return std::nullopt;
  if (!w->is_string()) throw Unlesbar{fmt::format("„{}“: Text erwartet, {} gefunden", name, w->type_name())};
  return w->get<std::string>();
}

double zahl(const json& w, const char* name) {
  if (!w.is_number()) throw Unlesbar{fmt::format("„{}“: Zahl erwartet, {} gefunden", name, w.type_name())};
  return w.get<double>();
}

std::optional<double> kann_zahl(const json& o, const char* name) {
  const json* w = kann_glied(o, name);
  if (!w) return std::nullopt;
  return zahl(*w, name);
}

void lies(const json& o, Quote& q) {
  q.symbol = text(o, "symbol");
  q.label = text(o, "label");
  q.price = zahl(glied(o, "price"), "price");
  q.change_pct = kann_zahl(o, "change_pct");
  q.currency = kann_text(o, "currency");
}

void lies(const json& o, EarningsItem& e) {
  e.symbol = text(o, "symbol");
  e.time = kann_text(o, "time");
  e.eps_estimate = kann_zahl(o, "eps_estimate");
}

void lies(const json& o, MacroItem& m) {
  m.series = text(o, "series");
  m.label = text(o, "label");
  m.value = text(o, "value");
  m.date = text(o, "date");
}

void lies(const json& o, NewsItem& n) {
  n.title = text(o, "title");
  n.site = kann_text(o, "site");
  n.published = kann_text(o, "published");
}

template <class T>
Section<T> abschnitt(const json& d, const char* name) {
  const json& o = glied(d, name);
  Section<T> s;
  s.status = text(o, "status");
  s.message = kann_text(o, "message");
  const json& liste = glied(o, "items");
  if (!liste.is_array()) throw Unlesbar{fmt::format("„{}.items“: Liste erwartet", name)};
  for (const auto& e : liste) {
    if (!e.is_object()) throw Unlesbar{fmt::format("„{}.items“: Objekte erwartet", name)};
    T t;
    lies(e, t);
    s.items.push_back(std::move(t));
  }
  return s;
}

template <class T>
ojson opt(const std::optional<T>& w) {
  return json_hilfe::opt(w);
}

}  // namespace

void to_json(ojson& j, const Quote& q) {
  j = ojson::object();
  j["symbol"] = q.symbol;
  j["label"] = q.label;
  j["price"] = q.price;
  j["change_pct"] = opt(q.change_pct);
  j["currency"] = opt(q.currency);
}

void to_json(ojson& j, const EarningsItem& e) {
  j = ojson::object();
  j["symbol"] = e.symbol;
  j["time"] = opt(e.time);
  j["eps_estimate"] = opt(e.eps_estimate);
}

void to_json(ojson& j, const MacroItem& m) {
  j = ojson::object();
  j["series"] = m.series;
  j["label"] = m.label;
  j["value"] = m.value;
  j["date"] = m.date;
}

void to_json(ojson& j, const NewsItem& n) {
  j = ojson::object();
  j["title"] = n.title;
  j["site"] = opt(n.site);
  j["published"] = opt(n.published);
}

void to_json(ojson& j, const BriefingData& d) {
  j = ojson::object();
  j["quotes"] = d.quotes;
  j["earnings"] = d.earnings;
  j["news"] = d.news;
  j["macro_data"] = d.macro_data;
  j["futures"] = d.futures;
}

void to_json(ojson& j, const BriefingResult& r) {
  j = ojson::object();
  j["id"] = opt(r.id);
  j["summary"] = r.summary;
  j["raw_data"] = r.raw_data;
  j["generated_at"] = r.generated_at;
}

std::string als_json(const BriefingData& d) { return json_hilfe::kompakt(ojson(d)); }

std::expected<BriefingData, std::string> lies_daten(std::string_view text) {
  auto j = json_hilfe::streng_lesen(text);
  if (!j) return std::unexpected(j.error().text);
  try {
    BriefingData d;
    d.quotes = abschnitt<Quote>(*j, "quotes");
    d.earnings = abschnitt<EarningsItem>(*j, "earnings");
    d.news = abschnitt<NewsItem>(*j, "news");
    d.macro_data = abschnitt<MacroItem>(*j, "macro_data");
    d.futures = abschnitt<MacroItem>(*j, "futures");
    return d;
  } catch (const Unlesbar& u) {
    return std::unexpected(u.grund);
  }
}

BriefingData rueckfall() {
  return {Section<Quote>::error("Rohdaten unlesbar"), Section<EarningsItem>::not_configured(),
          Section<NewsItem>::not_configured(), Section<MacroItem>::not_configured(),
          Section<MacroItem>::not_configured()};
}

}  // namespace briefing
