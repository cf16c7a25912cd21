// One attempt of a run, without any input or output: stamping this
// installation's state, merging it with the file, choosing what to take
// over, the index after applying, and the map to write back.
#include <algorithm>
#include <limits>

#include "modules/abgleich/abgleich.hpp"

namespace abgleich {
namespace {

int rang(std::string_view key) {
  auto a = art(key);
  if (a == "konto") return 0;
  if (a == "geheimnis") return 1;
  if (a == "bot") return 2;
  return 3;
}

// A stamp after `vorher` that never runs over.
std::int64_t nach(std::int64_t jetzt, std::int64_t vorher) {
  return std::max(jetzt, vorher == std::numeric_limits<std::int64_t>::max() ? vorher : vorher + 1);
}

Karte daten(const Karte& k) {
  Karte d;
  for (const auto& [key, e] : k)
    if (!eigener_eintrag(key)) d.emplace(key, e);
  return d;
}

bool gleiche_karten(const Karte& a, const Karte& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || i->second.t != j->second.t || !gleich(i->second.v, j->second.v)) return false;
  return true;
}

std::optional<Json> wert_von(const Schnappschuss& s, const std::string& key) {
  auto f = s.find(key);
  if (f == s.end()) return std::nullopt;
  return f->second;
}

// What a deletion here removes: the value agreed on, while the file still
// holds that agreement (or nothing); otherwise the file's later value.
std::optional<std::string> geloescht(const Schluessel& g, const IndexEintrag* i, const Eintrag* r) {
  if (i && i->h != fingerabdruck(g, std::nullopt) && (!r || r->t == i->t)) return i->h;
  if (r && r->v) return fingerabdruck(g, r->v);
  return std::nullopt;
}

}  // namespace

std::string_view art(std::string_view key) {
  auto i = key.find(':');
  return i == std::string_view::npos ? key : key.substr(0, i);
}

bool eigener_eintrag(std::string_view key) {
  if (key.find(':') == std::string_view::npos) return false;
  auto a = art(key);
  return a == "abgleich" || a == "geraet";
}

Plan planen(const Eingang& e) {
  Plan p;
  const Karte rd = daten(e.entfernt);

  std::set<std::string> schluessel;
  for (const auto& [k, _] : e.lokal)
    if (!eigener_eintrag(k)) schluessel.insert(k);
  for (const auto& [k, _] : e.index)
    if (!eigener_eintrag(k)) schluessel.insert(k);

  for (const auto& k : schluessel) {
    auto v = wert_von(e.lokal, k);
    auto h = fingerabdruck(e.geheimnis, v);
    auto i = e.index.find(k);
    auto r = rd.find(k);
    bool im_index = i != e.index.end();
    bool entfernt = r != rd.end();
    if (im_index && i->second.h == h) {
      // Unchanged since the last run; a tombstone missing from the file
      // (cleaned up by an older version) is sent again.
      p.lokal[k] = Eintrag{i->second.t, v};
    } else if (entfernt && gleich(r->second.v, v)) {
      // Already what the file says, whichever way it got here.
      p.lokal[k] = Eintrag{r->second.t, v};
    } else if (!im_index && entfernt && (r->second.v || r->second.w == h)) {
      // A key this installation has not agreed on yet (first run after
      // pairing): the file's value wins, and so does a deletion of the very
      // value held here. A deletion that names another value, or none (an
      // older writer), leaves what is here: it was set since, or unknown.
      continue;
    } else {
      // Changed here: a stamp after every stamp it replaces, so that a clock
      // set back cannot lose it.
      std::optional<std::int64_t> vorher;
      if (im_index) vorher = i->second.t;
      if (entfernt) vorher = std::max(vorher.value_or(r->second.t), r->second.t);
      std::optional<std::string> war;
      if (!v) war = geloescht(e.geheimnis, im_index ? &i->second : nullptr, entfernt ? &r->second : nullptr);
      p.lokal[k] = Eintrag{vorher ? nach(e.jetzt, *vorher) : e.jetzt, v, war};
    }
  }

  p.zusammen = rd;
  for (const auto& [k, l] : p.lokal) {
    auto m = p.zusammen.find(k);
    if (m == p.zusammen.end() || m->second.t < l.t) p.zusammen[k] = l;
  }

  for (const auto& [k, m] : p.zusammen) {
    auto l = p.lokal.find(k);
    auto i = e.index.find(k);
    auto r = rd.find(k);
    bool wie_hier = l != p.lokal.end() && l->second.t == m.t && gleich(l->second.v, m.v);
    bool wie_vereinbart = false;
    if (!wie_hier && i != e.index.end() && i->second.t == m.t &&
        fingerabdruck(e.geheimnis, wert_von(e.lokal, k)) == i->second.h) {
      auto fm = fingerabdruck(e.geheimnis, m.v);
      wie_vereinbart = fm == i->second.h || (i->second.q && fm == *i->second.q);
    }
    if (!wie_hier && !wie_vereinbart) p.uebernehmen.push_back(k);
    if (r == rd.end() || r->second.t != m.t || !gleich(r->second.v, m.v)) ++p.gesendet;
  }
  std::stable_sort(p.uebernehmen.begin(), p.uebernehmen.end(),
                   [](const std::string& a, const std::string& b) { return rang(a) < rang(b); });
  return p;
}

Index neuer_index(const Eingang& e, const Plan& p, const std::map<std::string, std::optional<Json>>& gespeichert,
                  const std::optional<Karte>& neu) {
  std::set<std::string> uebernommen(p.uebernehmen.begin(), p.uebernehmen.end());
  Index n;
  for (const auto& [k, m] : p.zusammen) {
    if (neu && !neu->contains(k)) continue;
    std::optional<std::string> h;
    if (auto g = gespeichert.find(k); g != gespeichert.end()) {
      h = fingerabdruck(e.geheimnis, g->second);
    } else if (uebernommen.contains(k)) {
      // Not applied: what was agreed before stays, so the next run tries again.
      if (auto i = e.index.find(k); i != e.index.end()) n[k] = i->second;
      continue;
    } else {
      h = fingerabdruck(e.geheimnis, wert_von(e.lokal, k));
    }
    auto fm = fingerabdruck(e.geheimnis, m.v);
    n[k] = IndexEintrag{*h, m.t, fm != *h ? std::optional<std::string>(fm) : std::nullopt};
  }
  return n;
}

std::optional<Karte> zu_schreiben(const Eingang& e, const Plan& p) {
  if (gleiche_karten(p.zusammen, daten(e.entfernt))) return std::nullopt;
  // Every entry stays: a tombstone dropped from the file would let a device
  // that has not seen it yet write the deleted value back. Entries of the
  // sync's own bookkeeping that older versions wrote are carried as they are.
  Karte neu = p.zusammen;
  for (const auto& [k, eintrag] : e.entfernt)
    if (eigener_eintrag(k)) neu.emplace(k, eintrag);
  return neu;
}

}  // namespace abgleich
