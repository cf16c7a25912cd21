import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fnv1a32, rechtsVersion, rechtsHtml } from './recht-text.js';

const datei = (n) => readFileSync(new URL(`../recht/${n}`, import.meta.url), 'utf8');

test('FNV-1a 32 matches the reference values and hashes code points', () => {
  assert.equal(fnv1a32(''), 0x811c9dc5);
  assert.equal(fnv1a32('a'), 0xe40c292c);
  assert.equal(fnv1a32('foobar'), 0xbf9cf968);
  // One code point above U+FFFF is one step, not two UTF-16 halves.
  const h = Math.imul(0x811c9dc5 ^ 0x1f319, 16777619) >>> 0;
  assert.equal(fnv1a32('\u{1F319}'), h);
});

test('the legal version ignores line ends and the German copies', () => {
  const v = rechtsVersion('Terms\r\nline\r', 'Privacy\r\n');
  assert.equal(v, rechtsVersion('Terms\nline\n', 'Privacy\n'));
  assert.match(v, /^[0-9a-f]{8}$/);
  assert.notEqual(v, rechtsVersion('Terms\nline\n', 'Privacy\n\n'));
  // The separator keeps "ab"+"c" apart from "a"+"bc".
  assert.notEqual(rechtsVersion('ab', 'c'), rechtsVersion('a', 'bc'));
});

test('the shipped texts have CRLF line ends and a stable version', () => {
  for (const n of ['agb.en.md', 'agb.de.md', 'datenschutz.en.md', 'datenschutz.de.md']) {
    const t = datei(n);
    assert.ok(t.includes('\r\n') && !/[^\r]\n/.test(t), `${n}: CRLF erwartet`);
  }
  assert.match(rechtsVersion(datei('agb.en.md'), datei('datenschutz.en.md')), /^[0-9a-f]{8}$/);
});

test('the Markdown form: headings, rules, quotes, lists, emphasis, escaping', () => {
  const md = [
    '# Titel', '', 'Erste Zeile', 'zweite **fett** und *schräg*.', '', '---', '',
    '> Zitat eins', '>zwei', '', '- Punkt eins', '  weiter', '- Punkt <b>zwei</b>', '', '### Klein',
  ].join('\r\n');
  assert.equal(rechtsHtml(md), [
    '<h2>Titel</h2>',
    '<p>Erste Zeile zweite <strong>fett</strong> und <em>schräg</em>.</p>',
    '<hr>',
    '<blockquote><p>Zitat eins zwei</p></blockquote>',
    '<ul><li>Punkt eins weiter</li><li>Punkt &lt;b&gt;zwei&lt;/b&gt;</li></ul>',
    '<h4>Klein</h4>',
  ].join('\n'));
  assert.equal(rechtsHtml('<script>alert(1)</script>'), '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>');
  assert.equal(rechtsHtml('#### vier'), '<p>#### vier</p>');
});
