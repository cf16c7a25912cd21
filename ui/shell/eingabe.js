// Checks of what the user typed, made on the page before anything is sent,
// so that the sentence stands at the field in the user's language. They
// follow the core's own rules; the core checks again and has the last word.
// Each answers null (fine) or a text key of the "feld" table with its values.

const leer = (text) => String(text ?? '').trim() === '';
const fehler = (key, werte = {}) => ({ key: `feld.${key}`, werte });

// A server as ssh reaches it: a host name of letters, digits and hyphens in
// labels of 1 to 63, an IPv4 address in dotted form, or a bare IPv6 address.
// Short or hexadecimal IPv4 forms do not read back as themselves.
export function hostFehler(text) {
  const host = String(text ?? '').trim();
  if (!host) return fehler('fehlt');
  const nein = fehler('server_adresse');
  if (host.length > 253) return nein;
  if (host.includes(':')) {
    try {
      return new URL(`https://[${host}]/`).hostname ? null : nein;
    } catch {
      return nein;
    }
  }
  for (const label of host.split('.')) {
    if (!/^[A-Za-z0-9-]{1,63}$/.test(label) || label.startsWith('-') || label.endsWith('-')) return nein;
  }
  try {
    return new URL(`https://${host}/`).hostname === host.toLowerCase() ? null : nein;
  } catch {
    return nein;
  }
}

// The host of an address typed as "https://host:port/path", "[v6]:port" or
// plainly "host".
export function hostAusEingabe(text) {
  let s = String(text ?? '').trim();
  const schema = s.lastIndexOf('://');
  if (schema >= 0) s = s.slice(schema + 3);
  const pfad = s.indexOf('/');
  if (pfad >= 0) s = s.slice(0, pfad);
  if (s.startsWith('[')) {
    const zu = s.indexOf(']');
    return zu < 0 ? s : s.slice(1, zu);
  }
  const doppelpunkt = s.lastIndexOf(':');
  if (doppelpunkt >= 0 && s.indexOf(':') === doppelpunkt && /^\d*$/.test(s.slice(doppelpunkt + 1))) s = s.slice(0, doppelpunkt);
  return s;
}

// A user name on the server: a lower-case letter or "_" first, then
// lower-case letters, digits, "_" and "-", at most 32.
export function benutzerFehler(text) {
  const user = String(text ?? '').trim();
  if (!user) return null;
  return /^[a-z_][a-z0-9_-]{0,31}$/.test(user) ? null : fehler('benutzer');
}

// A bot's or service's address: https, plain http only to this computer.
export function httpsFehler(text) {
  const t = String(text ?? '').trim();
  if (!t) return fehler('fehlt');
  let u;
  try { u = new URL(t); } catch { return fehler('https'); }
  if (!u.hostname) return fehler('https');
  if (u.protocol === 'https:') return null;
  if (u.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname)) return null;
  return fehler('https');
}

// A pairing code: twelve of the code's characters; blanks and hyphens do
// not count, the case does not matter.
const CODE_ZEICHEN = /^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{12}$/;
export function codeFehler(text) {
  if (leer(text)) return fehler('fehlt');
  const n = String(text).toUpperCase().replace(/[^A-Z0-9]/g, '');
  return CODE_ZEICHEN.test(n) ? null : fehler('code');
}

// 0x and hexadecimal digits: a private key has 64 of them, an address 40.
const hex = (text, n) => {
  let s = String(text ?? '').trim();
  if (/^0x/i.test(s)) s = s.slice(2);
  return s.length === n && /^[0-9a-fA-F]+$/.test(s);
};
const ohneHl = (text) => String(text ?? '').trim().replace(/^hl:/i, '');

export function privateKeyFehler(text) {
  if (leer(text)) return fehler('fehlt');
  if (hex(text, 64)) return null;
  return hex(ohneHl(text), 40) ? fehler('ist_adresse') : fehler('private_key');
}

export function adresseFehler(text) {
  if (leer(text)) return fehler('fehlt');
  if (hex(ohneHl(text), 40)) return null;
  return hex(ohneHl(text), 64) ? fehler('ist_private_key') : fehler('adresse_0x');
}

// A stored key of an account, by the key's base name (the part before "__").
export function schluesselFehler(key, text) {
  const basis = String(key ?? '').split('__')[0];
  if (basis === 'hl_private_key') return privateKeyFehler(text);
  if (basis === 'hl_master_address' || basis === 'hl_account_address') return adresseFehler(text);
  return leer(text) ? fehler('fehlt') : null;
}
