// Deutsch: the update card and banner.
export default {
  update: {
    title: 'Aktualisierung',
    check: 'Nach Updates suchen',
    current: 'Installiert: v{{version}}',
    available: 'Version {{version}} verfügbar',
    install: 'Jetzt aktualisieren',
    downloading: 'Wird heruntergeladen …',
    restart: 'Fertig — bitte Zelkor·Core neu starten.',
    im_browser: 'Die neue Fassung lädt im Browser. Danach die Datei antippen und „Installieren“ wählen.',
    pending: 'Version {{version}} ist installiert — bitte Zelkor·Core neu starten.',
    none: 'Diese Fassung ist aktuell.',
    offline: 'Update-Server nicht erreichbar.',
    failed: 'Aktualisierung fehlgeschlagen',
  },
};
