// 中文: the update card and banner.
export default {
  update: {
    title: '更新',
    check: '检查更新',
    current: '已安装：v{{version}}',
    available: '{{version}} 版本可用',
    install: '立即更新',
    downloading: '下载中 …',
    restart: '完成 — 请重启 Zelkor·Core。',
    im_browser: '新版本正在浏览器中下载。下载完成后点按文件并选择“安装”。',
    pending: '版本 {{version}} 已安装 — 请重启 Zelkor·Core。',
    none: '此版本已是最新。',
    offline: '更新服务器不可达。',
    failed: '更新失败',
  },
};
