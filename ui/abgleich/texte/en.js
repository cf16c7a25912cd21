// en: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Devices and sync",
    wozu: "One key, one state: computer and phone show the same accounts, bots, analyses and settings. You connect a new device with a code from here. The state is stored encrypted on your server.",
    aktiv: "Sync active.",
    zuletzt: "Last at {{zeit}}.",
    koppeln: "Pair another device",
    jetzt: "Sync now",
    code_hinweis: "Enter this code on the new device together with your server address. Valid until {{bis}}.",
    neu_titel: "Connect a new device",
    neu_text: "On the device that is already set up, tap “Pair another device” under Setup › Devices and sync and enter the code here.",
    adresse: "Your server address",
    code: "Code from the other device",
    einloesen: "Connect",
    fehlt: "Please enter address and code.",
    erfolg: "Connected. {{anzahl}} entries loaded.",
    abgeglichen: "Synced: {{neu}} received, {{gesendet}} sent.",
    ersetzt: "The sync file on your server could not be opened. The last good state has replaced it; the damaged file is kept next to it as {{datei}}.",
    loesen: "Leave sync",
    loesen_frage: "Take this device out of the sync? Its accounts, bots and settings stay here, but it no longer exchanges anything with your other devices. You can connect it again later with a new code.",
    geloest: "This device no longer takes part in the sync.",
  },
};
