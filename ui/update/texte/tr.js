// Türkçe: the update card and banner.
export default {
  update: {
    title: 'Güncellemeler',
    check: 'Güncellemeleri kontrol et',
    current: 'Yüklü: v{{version}}',
    available: '{{version}} sürümü mevcut',
    install: 'Şimdi güncelle',
    downloading: 'İndiriliyor …',
    restart: "Tamamlandı — lütfen Zelkor·Core'u yeniden başlatın.",
    im_browser: "Yeni sürüm tarayıcıda iniyor. Ardından dosyaya dokunun ve Yükle'yi seçin.",
    pending: "Sürüm {{version}} kuruldu — lütfen Zelkor·Core'u yeniden başlatın.",
    none: 'Bu sürüm güncel.',
    offline: 'Güncelleme sunucusuna ulaşılamıyor.',
    failed: 'Güncelleme başarısız',
  },
};
