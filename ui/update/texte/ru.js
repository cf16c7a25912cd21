// Русский: the update card and banner.
export default {
  update: {
    title: 'Обновления',
    check: 'Проверить обновления',
    current: 'Установлено: v{{version}}',
    available: 'Доступна версия {{version}}',
    install: 'Обновить сейчас',
    downloading: 'Загрузка …',
    restart: 'Готово — перезапусти Zelkor·Core.',
    im_browser: 'Новая версия загружается в браузере. Затем нажми на файл и выбери «Установить».',
    pending: 'Версия {{version}} установлена — перезапусти Zelkor·Core.',
    none: 'Эта версия актуальна.',
    offline: 'Сервер обновлений недоступен.',
    failed: 'Обновление не удалось',
  },
};
