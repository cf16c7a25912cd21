// Français: the update card and banner.
export default {
  update: {
    title: 'Mises à jour',
    check: 'Rechercher des mises à jour',
    current: 'Installé : v{{version}}',
    available: 'Version {{version}} disponible',
    install: 'Mettre à jour maintenant',
    downloading: 'Téléchargement …',
    restart: 'Terminé — veuillez redémarrer Zelkor·Core.',
    im_browser: 'La nouvelle version se télécharge dans le navigateur. Touchez ensuite le fichier et choisissez Installer.',
    pending: 'La version {{version}} est installée — veuillez redémarrer Zelkor·Core.',
    none: 'Cette version est à jour.',
    offline: 'Serveur de mises à jour inaccessible.',
    failed: 'Mise à jour échouée',
  },
};
