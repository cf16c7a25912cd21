// Français: the update card and banner.
export default {
  update: {
    title: 'Mises à jour',
    check: 'Rechercher des mises à jour',
    current: 'Installé : v{{version}}',
    available: 'Version {{version}} disponible',
    install: 'Mettre à jour maintenant',
    downloading: 'Téléchargement …',
    restart: 'Terminé — redémarre Zelkor·Core.',
    im_browser: 'La nouvelle version se télécharge dans le navigateur. Touche ensuite le fichier et choisis Installer.',
    pending: 'La version {{version}} est installée — redémarre Zelkor·Core.',
    none: 'Cette version est à jour.',
    offline: 'Serveur de mises à jour inaccessible.',
    failed: 'Mise à jour échouée',
  },
};
