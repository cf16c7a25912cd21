// The registry of screens. Each screen module is {id, icon, render, mount?};
// a screen is registered when its subsystem has built it.

// Every view in sidebar order: the main list, the bottom list, and views
// reached by links only.
export const REIHENFOLGE = [
  { id: 'strategy', liste: 'haupt' },
  { id: 'uebersicht', liste: 'haupt' },
  { id: 'setup', liste: 'haupt' },
  { id: 'optuna', liste: 'haupt' },
  { id: 'chart', liste: 'haupt' },
  { id: 'bots', liste: 'haupt' },
  { id: 'bot', liste: 'haupt' },
  { id: 'briefing', liste: 'haupt' },
  { id: 'mehr', liste: 'haupt' },
  { id: 'history', liste: 'unten' },
  { id: 'controlpanel', liste: 'unten' },
  { id: 'einrichtung', liste: 'keine' },
];

export const START = 'uebersicht';
// Screens that the phone layout reaches through "Mehr".
export const MEHR_LISTE = ['setup', 'briefing', 'history', 'controlpanel'];
// The phone's bottom tab bar.
export const TABLEISTE = ['uebersicht', 'optuna', 'chart', 'bots', 'mehr'];
// Views with a short label on phones.
export const KURZLABEL = ['uebersicht', 'optuna'];

const module = new Map();

export function registriere(modul) {
  if (!modul?.id || typeof modul.render !== 'function') throw new Error('Ansicht ohne id oder render');
  module.set(modul.id, modul);
}

export const modul = (id) => module.get(id);
export const registriert = (id) => typeof id === 'string' && module.has(id);
export const registrierte = (liste) =>
  REIHENFOLGE.filter((a) => a.liste === liste && module.has(a.id)).map((a) => module.get(a.id));

// The back stack: at most `max` ids, the oldest dropped first.
export function neuerRueckstapel(max = 40) {
  const s = [];
  return {
    push(id) {
      s.push(id);
      while (s.length > max) s.shift();
    },
    // The newest entry that differs from the current view, or null.
    pop(aktuell) {
      while (s.length) {
        const id = s.pop();
        if (id !== aktuell) return id;
      }
      return null;
    },
    get eintraege() { return [...s]; },
  };
}

// Which sidebar item marks a view: on phones the tab that stands for it.
export function markierteAnsicht(id, schmal) {
  if (!schmal) return id;
  if (MEHR_LISTE.includes(id)) return 'mehr';
  if (id === 'bot') return 'bots';
  if (id === 'einrichtung') return 'uebersicht';
  if (id === 'strategy') return null;
  return id;
}

// The view a phone's back gesture leads to when the stack is empty.
export const leererStapelZiel = (id) => (MEHR_LISTE.includes(id) ? 'mehr' : START);
