// Italiano: the update card and banner.
export default {
  update: {
    title: 'Aggiornamenti',
    check: 'Cerca aggiornamenti',
    current: 'Installato: v{{version}}',
    available: 'Versione {{version}} disponibile',
    install: 'Aggiorna ora',
    downloading: 'Download …',
    restart: 'Fatto — riavvia Zelkor·Core.',
    im_browser: 'La nuova versione si scarica nel browser. Poi tocca il file e scegli Installa.',
    pending: 'La versione {{version}} è installata — riavvia Zelkor·Core.',
    none: 'Questa versione è aggiornata.',
    offline: 'Server aggiornamenti non raggiungibile.',
    failed: 'Aggiornamento fallito',
  },
};
