// Português: the update card and banner.
export default {
  update: {
    title: 'Atualizações',
    check: 'Verificar atualizações',
    current: 'Instalado: v{{version}}',
    available: 'Versão {{version}} disponível',
    install: 'Atualizar agora',
    downloading: 'Baixando …',
    restart: 'Pronto — por favor reinicie o Zelkor·Core.',
    im_browser: 'A nova versão está sendo baixada no navegador. Depois toque no arquivo e escolha Instalar.',
    pending: 'A versão {{version}} está instalada — por favor reinicie o Zelkor·Core.',
    none: 'Esta versão está atualizada.',
    offline: 'Servidor de atualizações inacessível.',
    failed: 'Atualização falhou',
  },
};
