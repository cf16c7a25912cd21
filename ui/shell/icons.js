// Sidebar icons: 24×24, stroked, drawn in the current text colour.
const svg = (pfade) =>
  `<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${pfade}</svg>`;

export const ICONS = {
  strategy: svg('<path d="M4 5h16v11H9l-5 4z"/><path d="M8 9h8M8 12h5"/>'),
  uebersicht: svg('<path d="M3 11l9-7 9 7"/><path d="M5 10v10h5v-6h4v6h5V10"/>'),
  setup: svg('<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>'),
  optuna: svg('<circle cx="11" cy="11" r="6.5"/><path d="M16 16l5 5"/><path d="M8 12l2-2 2 2 2-3"/>'),
  chart: svg('<path d="M4 20V4"/><path d="M4 20h16"/><path d="M8 16V10M12 16V7M16 16v-4"/>'),
  bots: svg('<rect x="5" y="8" width="14" height="11" rx="2"/><path d="M12 4v4M9 13h.01M15 13h.01M9 16h6"/>'),
  bot: svg('<path d="M3 12h4l2-5 4 10 2-5h6"/>'),
  briefing: svg('<path d="M6 4h10l3 3v13H6z"/><path d="M9 10h7M9 13h7M9 16h4"/>'),
  mehr: svg('<circle cx="6" cy="12" r="1.3"/><circle cx="12" cy="12" r="1.3"/><circle cx="18" cy="12" r="1.3"/>'),
  history: svg('<circle cx="12" cy="12" r="8"/><path d="M12 8v4l3 2"/>'),
  controlpanel: svg('<path d="M5 5h14M5 10h14M5 15h9M5 20h6"/>'),
  einrichtung: svg('<path d="M5 20l4-4"/><path d="M14 4l6 6-8 8-6-6z"/>'),
};
