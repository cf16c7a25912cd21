// Every language addresses the user in one way and quotes in one way,
// across the texts of all areas.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BEREICHSTEXTE } from './texte.js';
import { CODES } from './sprachen.js';

// What each language must not contain: the other form of address, and
// quotation marks other than its own.
const VERBOTEN = {
  de: {
    // "du" is written small, except at the start of a sentence.
    anrede: [/(?<=[\p{Ll}\d,;)]\s+)(?:Du|Dich|Dir|Dein\p{L}*|Euch|Euer\p{L}*)(?!\p{L})/u,
      /(?<=[\p{Ll}\d,;)]\s+)(?:Sie|Ihnen|Ihr\p{L}*)(?!\p{L})/u],
    zeichen: /[«»”"]/u, // „…“
  },
  en: { anrede: [], zeichen: /[«»„"]/u }, // “…”
  es: { anrede: [/(?<!\p{L})(?:usted|ustedes|vosotros|vuestr\p{L}*)(?!\p{L})/iu], zeichen: /[“”„"]/u }, // «…»
  fr: {
    anrede: [/(?<![\p{L}-])(?:vous|votre|vos|veuillez)(?![\p{L}-])/iu,
      // Imperatives of "vous" ("Appuyez", "Réessayez"); "chez" and "assez" are no verbs.
      /(?<!\p{L})(?!(?:chez|assez)(?!\p{L}))\p{L}+ez(?![\p{L}-])/iu],
    zeichen: /[“”„"]/u, // « … »
  },
  it: { anrede: [/(?<!\p{L})(?:voi|vostr\p{L}+)(?!\p{L})/iu], zeichen: /[“”„"]/u },
  // Portuguese still mixes "tu" and "você" in too many texts for one rule.
  pt: { anrede: [], zeichen: /[“”„"]/u },
  ru: {
    anrede: [/(?<!\p{L})(?:вы|вас|вам|вами|ваш\p{L}*)(?!\p{L})/iu,
      // Imperatives of "вы" ("Нажмите", "Проверьте"); "сайте" is a noun.
      /(?<!\p{L})(?!сайте(?!\p{L}))\p{L}{2,}(?:ите|йте|ьте)(?!\p{L})/iu],
    zeichen: /[“”„"]/u,
  },
  tr: {
    anrede: [/(?<!\p{L})(?:siz|size|sizi|sizin|sizden)(?!\p{L})/iu,
      // "-(y)in" and "-iniz" of "siz" ("deneyin", "Kaydınız").
      // "Onayın" is "your consent".
      /(?<!\p{L})(?!onayın)\p{L}{3,}(?:yin|yın|yun|yün|ınız|iniz|unuz|ünüz)(?!\p{L})/iu,
      /(?<!\p{L})(?:basın|dokunun|başlatın|çalıştırın|edin)(?!\p{L})/iu],
    zeichen: /[“”„"]/u,
  },
  zh: { anrede: [/您/u], zeichen: /[«»„「」『』"]/u }, // “…”
};

// [key, text] for every text, list entries each on their own.
function texte(obj, pfad = '', aus = []) {
  for (const [k, w] of Object.entries(obj)) {
    const p = pfad ? `${pfad}.${k}` : k;
    if (Array.isArray(w)) w.forEach((e, i) => aus.push([`${p}.${i}`, String(e)]));
    else if (w && typeof w === 'object') texte(w, p, aus);
    else aus.push([p, String(w)]);
  }
  return aus;
}

test('the table names every language', () => {
  assert.deepEqual(Object.keys(VERBOTEN).sort(), [...CODES].sort());
});

for (const [art, worum] of [['anrede', 'one form of address'], ['zeichen', 'one kind of quotation marks']]) {
  test(`each language uses ${worum} in every area`, () => {
    const funde = [];
    for (const code of CODES) {
      const muster = [VERBOTEN[code][art]].flat();
      for (const [bereich, tabellen] of Object.entries(BEREICHSTEXTE)) {
        for (const [key, text] of texte(tabellen[code])) {
          for (const m of muster) {
            const f = m.exec(text);
            if (f) funde.push(`${code} ${bereich} ${key}: „${f[0]}“`);
          }
        }
      }
    }
    assert.deepEqual(funde, []);
  });
}
