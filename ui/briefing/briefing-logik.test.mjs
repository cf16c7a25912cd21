import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  gewaehlteGruppen, hatAuswahl, dialogSymbole, freieSymbole, sammeln, kursStellen, zeitLesen, verlaufTitel, zusammenfassungHtml,
  marktName, hinweisMitLinks, SCHLUESSEL_SEITEN,
} from './briefing-logik.js';

const m = (gruppen) => ({ markets: gruppen });

test('chosen groups and whether anything is chosen', () => {
  const a = m({ stocks: { enabled: true, symbols: ['MSFT'] }, indices: { enabled: true, symbols: [] },
    forex: { enabled: false, symbols: ['X'] }, anders: { enabled: true, symbols: ['Y'] }, crypto: { enabled: true, symbols: ['A', 'B'] } });
  assert.deepEqual(gewaehlteGruppen(a), [{ key: 'crypto', anzahl: 2 }, { key: 'stocks', anzahl: 1 }]);
  assert.equal(hatAuswahl(a), true);
  for (const leer of [null, m({}), m({ stocks: { enabled: false, symbols: ['A'] } }), m({ stocks: { enabled: true, symbols: [] } })])
    assert.equal(hatAuswahl(leer), false);
});

test('the dialog lists defaults first, then stored symbols, ticked as stored', () => {
  const liste = dialogSymbole('stocks', m({ stocks: { enabled: true, symbols: ['MSFT', 'TSLA'] } }));
  assert.deepEqual(liste.map((s) => [s.symbol, s.an]), [['AAPL', false], ['TSLA', true], ['NVDA', false], ['MSFT', true]]);
  assert.equal(liste[3].label, null);
  assert.equal(dialogSymbole('commodities', null)[1].label, 'Öl (WTI)');
});

test('free symbols: split, trimmed, upper-cased, once, after the ticked ones', () => {
  assert.deepEqual(freieSymbole('msft, ,AMZN,msft'), ['MSFT', 'AMZN']);
  assert.deepEqual(freieSymbole(' aapl, nvda ', ['AAPL']), ['NVDA']);
  const c = sammeln({ stocks: { enabled: true, symbols: ['AAPL'], frei: 'msft, ,AMZN,msft,aapl' }, indices: { enabled: false, symbols: ['SPY'] } });
  assert.deepEqual(c.markets.stocks, { enabled: true, symbols: ['AAPL', 'MSFT', 'AMZN'] });
  assert.deepEqual(Object.keys(c.markets), ['indices', 'forex', 'crypto', 'commodities', 'futures', 'stocks']);
  assert.deepEqual(c.markets.forex, { enabled: false, symbols: [] });
});

test('shown values', () => {
  assert.equal(kursStellen(1.08456), 4);
  assert.equal(kursStellen(64000.5), 2);
  assert.equal(kursStellen(10), 2);
  assert.equal(zeitLesen('2026-12-16 07:05').toISOString(), '2026-12-16T07:05:00.000Z');
  assert.equal(zeitLesen('gestern'), null);
  assert.equal(verlaufTitel(''), null);
  assert.equal(verlaufTitel('ä'.repeat(95)), 'ä'.repeat(90));
  assert.equal(verlaufTitel('**Trend ETH** steigt, `BTC` ruhig'), 'Trend ETH steigt, BTC ruhig');
  // The chat's subset, and outside markup stays text.
  const faelle = [
    ['<b>a</b>\nb & "c"', '<p>&lt;b&gt;a&lt;/b&gt;<br>b &amp; &quot;c&quot;</p>'],
    ['**Trend ETH** hält.\n\n`BTC` ruhig', '<p><strong>Trend ETH</strong> hält.</p><p><code>BTC</code> ruhig</p>'],
    ['**<img src=x onerror=alert(1)>**', '<p><strong>&lt;img src=x onerror=alert(1)&gt;</strong></p>'],
    ['[Link](javascript:x) # Titel', '<p>[Link](javascript:x) # Titel</p>'],
  ];
  for (const [ein, aus] of faelle) assert.equal(zusammenfassungHtml(ein), aus, ein);
});

test('market names that are words come in the chosen language; tickers and unknown symbols keep their label', async () => {
  const { default: zh } = await import('./texte/zh.js');
  const zhUebersetze = (k) => k.split('.').reduce((o, t) => o?.[t], zh);
  for (const [symbol, label, soll] of [
    ['GC=F', 'Gold', '黄金'], ['CL=F', 'Öl (WTI)', '原油 (WTI)'], ['DX-Y.NYB', 'Dollar-Index', '美元指数'],
    ['SPY', 'S&P 500 · SPY', 'S&P 500 · SPY'], ['ES=F', 'ES · S&P-Future', 'ES · S&P-Future'], ['MSFT', null, null],
  ]) assert.equal(marktName(symbol, label, zhUebersetze), soll, symbol);
});

test('the key page in every language\'s source hint becomes a link; other addresses stay text', async () => {
  const { TABELLEN } = await import('../shell/texte.js');
  const { CODES } = await import('../shell/sprachen.js');
  const ohne = (x) => x.replace(/[<>&"]/g, '');
  for (const code of CODES) {
    for (const [quelle, ziel] of [['fmp', 'fmp_schluessel'], ['fred', 'fred_schluessel']]) {
      const html = hinweisMitLinks(TABELLEN[code].briefing[`source_${quelle}_hint`], ohne);
      const links = [...html.matchAll(/<a [^>]*href="([^"]+)"[^>]*data-ziel="(\w+)">(https:[^<]+)<\/a>/g)]
        .map((m) => [m[2], m[3], m[1]]);
      assert.equal(links.length, 1, `${code} ${quelle}: ${html}`);
      assert.equal(links[0][0], ziel);
      assert.equal(SCHLUESSEL_SEITEN[links[0][1]], ziel);
      assert.equal(links[0][2], links[0][1]);
    }
  }
  assert.equal(hinweisMitLinks('Siehe https://example.org/x.', ohne), 'Siehe https://example.org/x.');
  assert.equal(hinweisMitLinks('<b>', (x) => x.replace(/</g, '&lt;')), '&lt;b>');
});
