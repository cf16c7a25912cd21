// The legal texts' version fingerprint and their small Markdown form.
import { maskiere } from './format.js';

// FNV-1a, 32 bits, over the code points (not the UTF-8 bytes).
export function fnv1a32(text) {
  let h = 2166136261;
  for (const zeichen of text) {
    h = Math.imul(h ^ zeichen.codePointAt(0), 16777619) >>> 0;
  }
  return h >>> 0;
}

// The version of the binding texts: only the English terms and privacy
// policy count, line ends do not.
export function rechtsVersion(agbEn, datenschutzEn) {
  const text = `${agbEn}\u0000${datenschutzEn}`.replace(/\r\n?/g, '\n');
  return fnv1a32(text).toString(16).padStart(8, '0');
}

function inline(text) {
  return maskiere(text)
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>');
}

// Headings, rules, quotations, list items and paragraphs; nothing else.
export function rechtsHtml(md) {
  const aus = [];
  let block = null;
  const schliessen = () => {
    if (!block) return;
    if (block.art === 'p') aus.push(`<p>${inline(block.zeilen.join(' '))}</p>`);
    else if (block.art === 'quote') aus.push(`<blockquote><p>${inline(block.zeilen.join(' '))}</p></blockquote>`);
    else if (block.art === 'ul') aus.push(`<ul>${block.punkte.map((p) => `<li>${inline(p)}</li>`).join('')}</ul>`);
    block = null;
  };
  for (const roh of String(md ?? '').replace(/\r/g, '').split('\n')) {
    const zeile = roh.replace(/\s+$/, '');
    if (zeile.trim() === '') { schliessen(); continue; }
    const kopf = /^(#{1,3})\s+(.*)$/.exec(zeile);
    if (kopf) {
      schliessen();
      const stufe = kopf[1].length + 1;
      aus.push(`<h${stufe}>${inline(kopf[2])}</h${stufe}>`);
      continue;
    }
    if (/^-{3,}$/.test(zeile.trim()) && !/^\s/.test(zeile)) {
      schliessen();
      aus.push('<hr>');
      continue;
    }
    if (zeile.startsWith('>')) {
      if (block?.art !== 'quote') { schliessen(); block = { art: 'quote', zeilen: [] }; }
      block.zeilen.push(zeile.slice(1).replace(/^ /, ''));
      continue;
    }
    if (zeile.startsWith('- ')) {
      if (block?.art !== 'ul') { schliessen(); block = { art: 'ul', punkte: [] }; }
      block.punkte.push(zeile.slice(2).trim());
      continue;
    }
    if (block?.art === 'ul' && /^\s/.test(zeile)) {
      block.punkte[block.punkte.length - 1] += ` ${zeile.trim()}`;
      continue;
    }
    if (block?.art !== 'p') { schliessen(); block = { art: 'p', zeilen: [] }; }
    block.zeilen.push(zeile.trim());
  }
  schliessen();
  return aus.join('\n');
}
