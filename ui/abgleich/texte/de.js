// de: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Geräte und Abgleich",
    wozu: "Ein Schlüssel, ein Stand: Rechner und Handy zeigen dieselben Konten, Bots, Analysen und Einstellungen. Ein neues Gerät verbindest du mit einem Code von hier. Der Stand liegt verschlüsselt auf deinem Server.",
    aktiv: "Abgleich aktiv.",
    zuletzt: "Zuletzt {{zeit}} Uhr.",
    koppeln: "Weiteres Gerät koppeln",
    jetzt: "Jetzt abgleichen",
    code_hinweis: "Diesen Code auf dem neuen Gerät eingeben, zusammen mit der Adresse deines Servers. Gültig bis {{bis}} Uhr.",
    neu_titel: "Neues Gerät verbinden",
    neu_text: "Auf dem eingerichteten Gerät unter Setup › Geräte und Abgleich „Weiteres Gerät koppeln“ tippen und den Code hier eingeben.",
    adresse: "Adresse deines Servers",
    code: "Code vom anderen Gerät",
    einloesen: "Verbinden",
    fehlt: "Bitte Adresse und Code eingeben.",
    erfolg: "Verbunden. {{anzahl}} Einträge übernommen.",
    abgeglichen: "Abgeglichen: {{neu}} übernommen, {{gesendet}} gesendet.",
    ersetzt: "Die Datei des Abgleichs auf deinem Server ließ sich nicht öffnen. Der letzte gute Stand ersetzt sie; die beschädigte Datei liegt daneben als {{datei}}.",
    loesen: "Vom Abgleich lösen",
    loesen_frage: "Dieses Gerät vom Abgleich lösen? Seine Konten, Bots und Einstellungen bleiben hier, es tauscht aber nichts mehr mit deinen anderen Geräten aus. Danach kannst du es mit einem neuen Code wieder verbinden.",
    geloest: "Dieses Gerät ist nicht mehr im Abgleich.",
  },
};
