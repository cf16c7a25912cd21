// English: the update card and banner.
export default {
  update: {
    title: 'Updates',
    check: 'Check for updates',
    current: 'Installed: v{{version}}',
    available: 'Version {{version}} available',
    install: 'Update now',
    downloading: 'Downloading …',
    restart: 'Done — please restart Zelkor·Core.',
    im_browser: 'The new version is downloading in your browser. Then tap the file and choose Install.',
    pending: 'Version {{version}} is installed — please restart Zelkor·Core.',
    none: 'This version is up to date.',
    offline: 'Update server unreachable.',
    failed: 'Update failed',
  },
};
