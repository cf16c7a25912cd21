// fr: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Appareils et synchronisation",
    wozu: "Une clé, un état : ordinateur et téléphone affichent les mêmes comptes, bots, analyses et réglages. Tu connectes un nouvel appareil avec un code d'ici. L'état est stocké chiffré sur ton serveur.",
    aktiv: "Synchronisation active.",
    zuletzt: "Dernière à {{zeit}}.",
    koppeln: "Associer un autre appareil",
    jetzt: "Synchroniser",
    code_hinweis: "Saisis ce code sur le nouvel appareil avec l'adresse de ton serveur. Valable jusqu'à {{bis}}.",
    neu_titel: "Connecter un nouvel appareil",
    neu_text: "Sur l'appareil déjà configuré, touche « Associer un autre appareil » dans Réglages › Appareils et synchronisation et saisis le code ici.",
    adresse: "Adresse de ton serveur",
    code: "Code de l'autre appareil",
    einloesen: "Connecter",
    fehlt: "Saisis l'adresse et le code.",
    erfolg: "Connecté. {{anzahl}} entrées chargées.",
    abgeglichen: "Synchronisé : {{neu}} reçues, {{gesendet}} envoyées.",
    ersetzt: "Le fichier de synchronisation sur ton serveur n'a pas pu être ouvert. Le dernier état valide l'a remplacé ; le fichier endommagé est conservé à côté sous le nom {{datei}}.",
    loesen: "Quitter la synchronisation",
    loesen_frage: "Retirer cet appareil de la synchronisation ? Ses comptes, bots et réglages restent ici, mais il n'échange plus rien avec tes autres appareils. Tu pourras le reconnecter plus tard avec un nouveau code.",
    geloest: "Cet appareil ne participe plus à la synchronisation.",
  },
};
