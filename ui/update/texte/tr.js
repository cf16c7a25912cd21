// Türkçe: the update card and banner.
export default {
  update: {
    title: 'Güncellemeler',
    check: 'Güncellemeleri kontrol et',
    current: 'Yüklü: v{{version}}',
    available: '{{version}} sürümü mevcut',
    install: 'Şimdi güncelle',
    downloading: 'İndiriliyor …',
    restart: "Tamamlandı — lütfen Zelkor·Core'u yeniden başlat.",
    im_browser: "Yeni sürüm tarayıcıda iniyor. Ardından dosyaya dokun ve Yükle'yi seç.",
    pending: "Sürüm {{version}} kuruldu — lütfen Zelkor·Core'u yeniden başlat.",
    none: 'Bu sürüm güncel.',
    offline: 'Güncelleme sunucusuna ulaşılamıyor.',
    failed: 'Güncelleme başarısız',
  },
};
