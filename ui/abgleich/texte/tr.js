// tr: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Cihazlar ve eşitleme",
    wozu: "Tek anahtar, tek durum: bilgisayar ve telefon aynı hesapları, botları, analizleri ve ayarları gösterir. Yeni bir cihazı buradan alacağın bir kodla bağlarsın. Durum sunucunda şifreli saklanır.",
    aktiv: "Eşitleme etkin.",
    zuletzt: "Son eşitleme {{zeit}}.",
    koppeln: "Başka cihaz bağla",
    jetzt: "Şimdi eşitle",
    code_hinweis: "Bu kodu yeni cihazda sunucu adresinle birlikte gir. {{bis}} saatine kadar geçerli.",
    neu_titel: "Yeni cihaz bağla",
    neu_text: "Kurulu cihazda Kurulum › Cihazlar ve eşitleme altında «Başka cihaz bağla»ya dokun ve kodu buraya gir.",
    adresse: "Sunucunun adresi",
    code: "Diğer cihazdaki kod",
    einloesen: "Bağla",
    fehlt: "Lütfen adres ve kodu gir.",
    erfolg: "Bağlandı. {{anzahl}} kayıt yüklendi.",
    abgeglichen: "Eşitlendi: {{neu}} alındı, {{gesendet}} gönderildi.",
    ersetzt: "Sunucundaki eşitleme dosyası açılamadı. Yerini son sağlam durum aldı; bozuk dosya yanında {{datei}} olarak saklanıyor.",
    loesen: "Eşitlemeden çık",
    loesen_frage: "Bu cihaz eşitlemeden çıkarılsın mı? Hesapları, botları ve ayarları burada kalır, ancak diğer cihazlarınla artık bir şey paylaşmaz. Daha sonra yeni bir kodla yeniden bağlayabilirsin.",
    geloest: "Bu cihaz artık eşitlemede değil.",
  },
};
