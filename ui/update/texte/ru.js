// Русский: the update card and banner.
export default {
  update: {
    title: 'Обновления',
    check: 'Проверить обновления',
    current: 'Установлено: v{{version}}',
    available: 'Доступна версия {{version}}',
    install: 'Обновить сейчас',
    downloading: 'Загрузка …',
    restart: 'Готово — пожалуйста, перезапустите Zelkor·Core.',
    im_browser: 'Новая версия загружается в браузере. Затем нажмите на файл и выберите «Установить».',
    pending: 'Версия {{version}} установлена — пожалуйста, перезапустите Zelkor·Core.',
    none: 'Эта версия актуальна.',
    offline: 'Сервер обновлений недоступен.',
    failed: 'Обновление не удалось',
  },
};
