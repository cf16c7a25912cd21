// zh: Texte der Karte „Geräte und Abgleich“.
export default {
  geraete: {
    titel: "设备与同步",
    wozu: "一把密钥，一个状态：电脑和手机显示相同的账户、机器人、分析和设置。新设备用这里生成的代码连接。状态加密保存在你的服务器上。",
    aktiv: "同步已开启。",
    zuletzt: "上次同步 {{zeit}}。",
    koppeln: "配对其他设备",
    jetzt: "立即同步",
    code_hinweis: "在新设备上输入此代码和你的服务器地址。有效至 {{bis}}。",
    neu_titel: "连接新设备",
    neu_text: "在已设置好的设备上，进入 设置 › 设备与同步，点击“配对其他设备”，然后在此输入代码。",
    adresse: "你的服务器地址",
    code: "另一台设备上的代码",
    einloesen: "连接",
    fehlt: "请输入地址和代码。",
    erfolg: "已连接。已载入 {{anzahl}} 条。",
    abgeglichen: "已同步：收到 {{neu}} 条，发送 {{gesendet}} 条。",
    ersetzt: "无法打开你服务器上的同步文件。已用最后一个完好的状态替换它；损坏的文件另存在旁边，名为 {{datei}}。",
    loesen: "退出同步",
    loesen_frage: "让此设备退出同步？它的账户、机器人和设置会保留在这里，但不再与你的其他设备交换任何数据。以后可以用新代码重新连接。",
    geloest: "此设备已退出同步。",
  },
};
