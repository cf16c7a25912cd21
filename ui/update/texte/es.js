// Español: the update card and banner.
export default {
  update: {
    title: 'Actualizaciones',
    check: 'Buscar actualizaciones',
    current: 'Instalado: v{{version}}',
    available: 'Versión {{version}} disponible',
    install: 'Actualizar ahora',
    downloading: 'Descargando …',
    restart: 'Listo — por favor reinicia Zelkor·Core.',
    im_browser: 'La nueva versión se descarga en el navegador. Después toca el archivo y elige Instalar.',
    pending: 'La versión {{version}} está instalada — por favor reinicia Zelkor·Core.',
    none: 'Esta versión está actualizada.',
    offline: 'Servidor de actualizaciones inaccesible.',
    failed: 'Actualización fallida',
  },
};
