// it: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Dispositivi e sincronizzazione",
    wozu: "Una chiave, uno stato: computer e telefono mostrano gli stessi conti, bot, analisi e impostazioni. Un nuovo dispositivo si collega con un codice da qui. Lo stato è salvato cifrato sul tuo server.",
    aktiv: "Sincronizzazione attiva.",
    zuletzt: "Ultima alle {{zeit}}.",
    koppeln: "Associa un altro dispositivo",
    jetzt: "Sincronizza ora",
    code_hinweis: "Inserisci questo codice sul nuovo dispositivo insieme all'indirizzo del tuo server. Valido fino alle {{bis}}.",
    neu_titel: "Collega un nuovo dispositivo",
    neu_text: "Sul dispositivo già configurato tocca «Associa un altro dispositivo» in Impostazioni › Dispositivi e sincronizzazione e inserisci qui il codice.",
    adresse: "Indirizzo del tuo server",
    code: "Codice dall'altro dispositivo",
    einloesen: "Collega",
    fehlt: "Inserisci indirizzo e codice.",
    erfolg: "Collegato. {{anzahl}} voci caricate.",
    abgeglichen: "Sincronizzato: {{neu}} ricevute, {{gesendet}} inviate.",
    ersetzt: "Non è stato possibile aprire il file di sincronizzazione sul tuo server. L'ultimo stato valido lo ha sostituito; il file danneggiato è conservato accanto come {{datei}}.",
    loesen: "Esci dalla sincronizzazione",
    loesen_frage: "Togliere questo dispositivo dalla sincronizzazione? Conti, bot e impostazioni restano qui, ma non scambia più nulla con gli altri tuoi dispositivi. Potrai ricollegarlo in seguito con un nuovo codice.",
    geloest: "Questo dispositivo non partecipa più alla sincronizzazione.",
  },
};
