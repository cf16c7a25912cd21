// es: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Dispositivos y sincronización",
    wozu: "Una clave, un estado: ordenador y móvil muestran las mismas cuentas, bots, análisis y ajustes. Un dispositivo nuevo se conecta con un código desde aquí. El estado se guarda cifrado en tu servidor.",
    aktiv: "Sincronización activa.",
    zuletzt: "Última a las {{zeit}}.",
    koppeln: "Vincular otro dispositivo",
    jetzt: "Sincronizar ahora",
    code_hinweis: "Introduce este código en el nuevo dispositivo junto con la dirección de tu servidor. Válido hasta las {{bis}}.",
    neu_titel: "Conectar un dispositivo nuevo",
    neu_text: "En el dispositivo ya configurado, pulsa «Vincular otro dispositivo» en Ajustes › Dispositivos y sincronización e introduce aquí el código.",
    adresse: "Dirección de tu servidor",
    code: "Código del otro dispositivo",
    einloesen: "Conectar",
    fehlt: "Introduce la dirección y el código.",
    erfolg: "Conectado. {{anzahl}} entradas cargadas.",
    abgeglichen: "Sincronizado: {{neu}} recibidas, {{gesendet}} enviadas.",
    ersetzt: "No se pudo abrir el archivo de sincronización de tu servidor. El último estado correcto lo ha sustituido; el archivo dañado se conserva al lado como {{datei}}.",
    loesen: "Salir de la sincronización",
    loesen_frage: "¿Sacar este dispositivo de la sincronización? Sus cuentas, bots y ajustes se quedan aquí, pero ya no intercambia nada con tus otros dispositivos. Más adelante puedes volver a conectarlo con un código nuevo.",
    geloest: "Este dispositivo ya no participa en la sincronización.",
  },
};
