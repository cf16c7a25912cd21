// pt: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "Dispositivos e sincronização",
    wozu: "Uma chave, um estado: computador e telemóvel mostram as mesmas contas, bots, análises e definições. Um dispositivo novo liga-se com um código daqui. O estado fica cifrado no teu servidor.",
    aktiv: "Sincronização ativa.",
    zuletzt: "Última às {{zeit}}.",
    koppeln: "Parear outro dispositivo",
    jetzt: "Sincronizar agora",
    code_hinweis: "Digite este código no novo dispositivo junto com o endereço do seu servidor. Válido até {{bis}}.",
    neu_titel: "Conectar um novo dispositivo",
    neu_text: "No dispositivo já configurado, toque em «Parear outro dispositivo» em Configuração › Dispositivos e sincronização e digite o código aqui.",
    adresse: "Endereço do seu servidor",
    code: "Código do outro dispositivo",
    einloesen: "Conectar",
    fehlt: "Digite o endereço e o código.",
    erfolg: "Conectado. {{anzahl}} itens carregados.",
    abgeglichen: "Sincronizado: {{neu}} recebidos, {{gesendet}} enviados.",
    ersetzt: "Não foi possível abrir o ficheiro de sincronização no teu servidor. O último estado válido substituiu-o; o ficheiro danificado fica guardado ao lado como {{datei}}.",
    loesen: "Sair da sincronização",
    loesen_frage: "Retirar este dispositivo da sincronização? As contas, bots e definições ficam aqui, mas ele deixa de trocar dados com os seus outros dispositivos. Mais tarde pode voltar a conectá-lo com um novo código.",
    geloest: "Este dispositivo já não participa na sincronização.",
  },
};
