// Pure rules of the bot creation form: prefill from a scan's values, the
// checks before anything is sent, the call's input, and how long a setup
// can take at worst.
import { zahlAusFeld, zahlenFehler, ZEITRAHMEN } from './karten-logik.js';

// Chart symbols of the exchange's "xyz" section.
const ALIASE = {
  'xyz:GOLD': ['XAUUSD', 'GOLD', 'GC1!', 'GC', 'XAU'],
  'xyz:SILVER': ['XAGUSD', 'SILVER', 'SI1!', 'SI', 'XAG'],
  'xyz:PLATINUM': ['XPTUSD', 'PLATINUM', 'PL1!', 'XPT'],
  'xyz:PALLADIUM': ['XPDUSD', 'PALLADIUM', 'PA1!', 'XPD'],
  'xyz:COPPER': ['COPPER', 'XCUUSD', 'HG1!'],
  'xyz:CL': ['USOIL', 'WTI', 'CL1!', 'WTIUSD', 'CL'],
  'xyz:BRENTOIL': ['UKOIL', 'BRENT', 'BRN1!', 'BCOUSD', 'BZ'],
  'xyz:NATGAS': ['NATGAS', 'NG1!', 'XNGUSD'],
  'xyz:EUR': ['EURUSD'],
  'xyz:GBP': ['GBPUSD'],
  'xyz:JPY': ['USDJPY'],
  'xyz:SP500': ['SPX500', 'SP500', 'US500', 'ES1!', 'SPY'],
  'xyz:XYZ100': ['NDX', 'NAS100', 'US100', 'NQ1!', 'QQQ'],
  'xyz:JP225': ['NI225', 'JP225', 'JPN225', 'NKD1!'],
  'xyz:KR200': ['KOSPI200', 'KR200'],
};
const AKTIEN = new Set(['AAPL', 'MSFT', 'NVDA', 'TSLA', 'AMZN', 'GOOGL', 'META', 'NFLX', 'AMD', 'INTC', 'PLTR',
  'HOOD', 'MSTR', 'ORCL', 'MU', 'TSM', 'AVGO', 'COST', 'LLY', 'BABA']);

// The twelve strategy values, in the order the bot reads them.
export const EINGABEN = ['linreg_smooth', 'linreg_length', 'ut_key', 'ut_atr', 'stc_length', 'stc_fast', 'stc_slow',
  'stc_factor', 'adx_length', 'adx_threshold', 'exhaust_lookback', 'exhaust_max_fall'];

const ohnePunktP = (s) => s.replace(/\.P$/i, '');

// "BINANCE:XAUUSD.P" → "XAUUSD".
export function signalSymbol(text) {
  const t = String(text ?? '').trim();
  return ohnePunktP(t.slice(t.lastIndexOf(':') + 1)).toUpperCase();
}

// "4h" → "240", "1d" → "1D", "2 w" → "2W"; anything else as typed.
export function zeitrahmenAusScan(text) {
  const t = String(text ?? '').trim();
  const m = /^(\d+)\s*([mhdw]?)$/i.exec(t);
  if (!m) return t;
  const n = Number(m[1]);
  switch (m[2].toLowerCase()) {
    case 'h': return String(n * 60);
    case 'd': return `${n}D`;
    case 'w': return `${n}W`;
    default: return String(n);
  }
}

// The exchange coin for a signal symbol.
export function muenzeAusSymbol(symbol) {
  const s = ohnePunktP(String(symbol ?? '').trim().toUpperCase());
  if (!s) return '';
  const ohneUsdt = s.replace(/USDT$/, '');
  for (const [muenze, namen] of Object.entries(ALIASE)) {
    if (namen.includes(s) || namen.includes(ohneUsdt)) return muenze;
  }
  if (AKTIEN.has(s)) return `xyz:${s}`;
  return s.replace(/(USDT|USDC|USD|PERP)$/, '');
}

// "GOLD Bot" and "gold" from "xyz:GOLD".
export function nameUndKennung(muenze) {
  const teil = String(muenze ?? '').slice(String(muenze ?? '').lastIndexOf(':') + 1);
  if (!teil) return { name: '', kennung: '' };
  return { name: `${teil} Bot`, kennung: teil.toLowerCase().replace(/[^a-z0-9]/g, '') };
}

// Accounts a bot already uses cannot take a second one.
export function belegteKonten(bots) {
  const belegt = new Map();
  for (const b of Array.isArray(bots) ? bots : []) {
    if (b?.account_id && !belegt.has(b.account_id)) belegt.set(b.account_id, b.name);
  }
  return belegt;
}

// The one account no bot uses, when there is exactly one.
export function freiesKonto(konten, bots) {
  const belegt = belegteKonten(bots);
  const frei = (Array.isArray(konten) ? konten : []).filter((k) => k?.id && !belegt.has(k.id));
  return frei.length === 1 ? frei[0].id : null;
}

// The account choice after the lists were loaded again.
export function kontoHalten(gewaehlt, konten, bots) {
  const belegt = belegteKonten(bots);
  const da = (Array.isArray(konten) ? konten : []).some((k) => k?.id === gewaehlt);
  if (gewaehlt && da && !belegt.has(gewaehlt)) return gewaehlt;
  return freiesKonto(konten, bots);
}

// The values of a scan (report symbol, timeframe, recommended leverage) as
// the form's first texts. Without a scan everything but the reserve is empty.
export function vorbelegen({ symbol, timeframe, leverage } = {}, konten = [], bots = []) {
  const hebel = Number(leverage);
  const sig = signalSymbol(symbol);
  const muenze = muenzeAusSymbol(sig);
  const { name, kennung } = nameUndKennung(muenze);
  return {
    form: {
      leverage: leverage === null || leverage === undefined || leverage === '' || !Number.isFinite(hebel)
        ? '' : String(Math.min(20, Math.max(1, Math.round(hebel)))),
      reserve: '15',
      max: '',
      symbol: sig,
      timeframe: zeitrahmenAusScan(timeframe),
    },
    neu: { name, slug: kennung, coin: muenze, accountId: freiesKonto(konten, bots), cross: false, dryRun: false },
  };
}

// The twelve values from the first source that has them, all finite, else null.
export function eingabenAus(...quellen) {
  const quelle = quellen.find((q) => q && typeof q === 'object' && EINGABEN.every((k) => k in q));
  if (!quelle) return null;
  const werte = EINGABEN.map((k) => Number(quelle[k]));
  return werte.every(Number.isFinite) ? werte : null;
}

// "xyz:gold" → "xyz:GOLD"; "eth" → "ETH".
export function muenzeNormal(text) {
  const t = String(text ?? '').trim();
  const i = t.indexOf(':');
  return i < 0 ? t.toUpperCase() : `${t.slice(0, i).toLowerCase()}:${t.slice(i + 1).toUpperCase()}`;
}

// The checks of "Bot einrichten": { warnung } or { eingabe } for bot_einrichten.
export function eingabePruefen(form, neu, eingaben = null) {
  const leverage = zahlAusFeld(form.leverage);
  const reservePct = zahlAusFeld(form.reserve);
  const maxText = String(form.max ?? '').trim();
  const maxUsdt = maxText === '' ? null : zahlAusFeld(maxText);
  const sig = signalSymbol(form.symbol);
  const timeframe = String(form.timeframe ?? '').trim();
  if (!Number.isInteger(leverage) || !Number.isFinite(reservePct) || (maxUsdt !== null && !(maxUsdt > 0))
    || !sig || !timeframe) {
    return { warnung: 'optuna.bot_fields_missing' };
  }
  const name = String(neu.name ?? '').trim();
  const slug = String(neu.slug ?? '').trim().toLowerCase();
  const symbol = muenzeNormal(neu.coin);
  if (!name || !slug || !symbol || !(neu.accountId || neu.dryRun)) return { warnung: 'optuna.bot_new_fields' };
  return {
    eingabe: {
      name, slug, symbol, signalSymbol: sig, timeframe, leverage, reservePct, maxUsdt, slPct: null,
      accountId: neu.accountId || '', cross: Boolean(neu.cross), dryRun: Boolean(neu.dryRun), testnet: false,
      eingaben: Array.isArray(eingaben) ? eingaben : null,
    },
  };
}

// What the core takes: an identifier of 1 to 24 lower-case letters and
// digits (typed in any case), none of the names the server's folder or
// Python's standard library already use; a reserve of 0 to 90 %; and a
// timeframe as the signal service sends it: minutes as digits, or a count
// with S, D, W or M ("1D"), at most six characters.
export const KENNUNG = /^[a-z0-9]{1,24}$/;
const VERGEBEN = new Set(['venv', 'panel', 'status', 'config', 'control', 'updates', 'webhook',
  'abc', 'aifc', 'annotationlib', 'antigravity', 'argparse', 'array', 'ast', 'asynchat', 'asyncio', 'asyncore',
  'atexit', 'audioop', 'base64', 'bdb', 'binascii', 'bisect', 'builtins', 'bz2', 'calendar', 'cgi', 'cgitb', 'chunk',
  'cmath', 'cmd', 'code', 'codecs', 'codeop', 'collections', 'colorsys', 'compileall', 'compression', 'concurrent',
  'configparser', 'contextlib', 'contextvars', 'copy', 'copyreg', 'crypt', 'csv', 'ctypes', 'curses', 'dataclasses',
  'datetime', 'dbm', 'decimal', 'difflib', 'dis', 'distutils', 'doctest', 'email', 'encodings', 'ensurepip', 'enum',
  'errno', 'faulthandler', 'fcntl', 'filecmp', 'fileinput', 'fnmatch', 'fractions', 'ftplib', 'functools', 'gc',
  'genericpath', 'getopt', 'getpass', 'gettext', 'glob', 'graphlib', 'grp', 'gzip', 'hashlib', 'heapq', 'hmac',
  'html', 'http', 'idlelib', 'imaplib', 'imghdr', 'imp', 'importlib', 'inspect', 'io', 'ipaddress', 'itertools',
  'json', 'keyword', 'lib2to3', 'linecache', 'locale', 'logging', 'lzma', 'mailbox', 'mailcap', 'marshal', 'math',
  'mimetypes', 'mmap', 'modulefinder', 'msilib', 'msvcrt', 'multiprocessing', 'netrc', 'nis', 'nntplib', 'nt',
  'ntpath', 'nturl2path', 'numbers', 'opcode', 'operator', 'optparse', 'os', 'ossaudiodev', 'pathlib', 'pdb',
  'pickle', 'pickletools', 'pipes', 'pkgutil', 'platform', 'plistlib', 'poplib', 'posix', 'posixpath', 'pprint',
  'profile', 'pstats', 'pty', 'pwd', 'pyclbr', 'pydoc', 'pyexpat', 'queue', 'quopri', 'random', 're', 'readline',
  'reprlib', 'resource', 'rlcompleter', 'runpy', 'sched', 'secrets', 'select', 'selectors', 'shelve', 'shlex',
  'shutil', 'signal', 'site', 'smtpd', 'smtplib', 'sndhdr', 'socket', 'socketserver', 'spwd', 'sqlite3', 'ssl',
  'stat', 'statistics', 'string', 'stringprep', 'struct', 'subprocess', 'sunau', 'symtable', 'sys', 'sysconfig',
  'syslog', 'tabnanny', 'tarfile', 'telnetlib', 'tempfile', 'termios', 'textwrap', 'this', 'threading', 'time',
  'timeit', 'tkinter', 'token', 'tokenize', 'tomllib', 'trace', 'traceback', 'tracemalloc', 'tty', 'turtle',
  'turtledemo', 'types', 'typing', 'unicodedata', 'unittest', 'urllib', 'uu', 'uuid', 'venv', 'warnings', 'wave',
  'weakref', 'webbrowser', 'winreg', 'winsound', 'wsgiref', 'xdrlib', 'xml', 'xmlrpc', 'zipapp', 'zipfile',
  'zipimport', 'zlib', 'zoneinfo',
]);

// null, or the text key of what is wrong with the identifier.
export function kennungFehler(text) {
  const k = String(text ?? '').trim().toLowerCase();
  if (!KENNUNG.test(k)) return 'feld.kennung';
  return VERGEBEN.has(k) ? 'feld.kennung_vergeben' : null;
}

// Each wrong field of the form, in its order: [{ feld, key, werte }]. The
// leverage is held to 1 to 20 here as in the parameter editor.
export function feldFehlerListe(form, neu) {
  const fehler = zahlenFehler(form);
  const reserve = zahlAusFeld(form.reserve);
  if (!fehler.some((x) => x.feld === 'reserve') && !(reserve >= 0 && reserve <= 90)) {
    fehler.splice(fehler.filter((x) => x.feld === 'leverage').length, 0,
      { feld: 'reserve', key: 'feld.bereich', werte: { von: 0, bis: 90 } });
  }
  if (!signalSymbol(form.symbol)) fehler.push({ feld: 'symbol', key: 'feld.fehlt' });
  const timeframe = String(form.timeframe ?? '').trim();
  if (!timeframe) fehler.push({ feld: 'timeframe', key: 'feld.fehlt' });
  else if (!ZEITRAHMEN.test(timeframe)) fehler.push({ feld: 'timeframe', key: 'feld.zeitrahmen' });
  for (const name of ['name', 'slug', 'coin']) {
    if (!String(neu[name] ?? '').trim()) fehler.push({ feld: name, key: 'feld.fehlt' });
    else if (name === 'slug' && kennungFehler(neu.slug)) fehler.push({ feld: name, key: kennungFehler(neu.slug) });
  }
  if (!(neu.accountId || neu.dryRun)) fehler.push({ feld: 'accountId', key: 'feld.konto' });
  return fehler;
}

// The fields of the bot itself (not its values) that the form still needs.
export const NEU_FELDER = ['name', 'slug', 'coin', 'accountId'];

// The steps of a setup as the core runs them, each with its time limit in
// seconds: the account checks (at most four exchange requests of 15 s),
// the port survey, the install script, the strategy file (only with
// strategy values) and the registration (three status reads of 5 s, two
// pauses of 2 s).
export function schritte(mitStrategie) {
  const alle = [
    { id: 'konto', key: 'optuna.schritt_konto', sekunden: 60 },
    { id: 'port', key: 'optuna.schritt_port', sekunden: 30 },
    { id: 'installation', key: 'optuna.schritt_installation', sekunden: 180 },
    { id: 'strategie', key: 'optuna.schritt_strategie', sekunden: 60 },
    { id: 'anmelden', key: 'optuna.schritt_anmelden', sekunden: 19 },
  ];
  return mitStrategie ? alle : alle.filter((s) => s.id !== 'strategie');
}

// The worst case in whole minutes, rounded up.
export const hoechstMinuten = (mitStrategie) =>
  Math.ceil(schritte(mitStrategie).reduce((n, s) => n + s.sekunden, 0) / 60);

// m:ss of a duration in seconds.
export function dauer(sekunden) {
  const s = Math.max(0, Math.floor(sekunden));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Each step's state from the step the core last reported: done, running or
// waiting. Without any report nothing is known to be done.
export function schrittStand(liste, aktuell) {
  const i = liste.findIndex((s) => s.id === aktuell);
  return liste.map((s, n) => ({ ...s, stand: i < 0 ? 'wartet' : n < i ? 'fertig' : n === i ? 'laeuft' : 'wartet' }));
}
