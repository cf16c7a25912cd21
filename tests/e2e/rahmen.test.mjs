// The frame: navigation, shortcuts, feedback, languages, theme, phone layout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern, starteBrowser, neueSeite, VERSION } from './harness.mjs';
import { einstellungWird, bekannt, oeffne, ansicht, navigiere, bis, setzen, ruhig, druecken, sprache } from './seite.mjs';

let kern;
let browser;
before(async () => {
  kern = await starteKern();
  await bekannt(kern);
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  assert.equal(await kern?.beenden(), 0);
});

const toasts = (seite) => seite.locator('#toast-host .toast').allInnerTexts();

test('Seitenleiste, Links, Zurück und unbekannte Ansichten', async () => {
  const seite = await oeffne(browser, kern);
  // Only screens that exist are offered; "Mehr" is for phones only.
  const sichtbar = await seite.locator('#sidebar .nav-item:visible').evaluateAll((els) => els.map((e) => e.dataset.view));
  assert.deepEqual(sichtbar, ['strategy', 'uebersicht', 'setup', 'optuna', 'chart', 'bots', 'bot', 'briefing', 'history', 'controlpanel']);

  await seite.click('#sidebar [data-view="controlpanel"]');
  assert.equal(await ansicht(seite), 'controlpanel');
  assert.equal(await seite.getAttribute('#sidebar [data-view="controlpanel"]', 'aria-current'), 'page');
  assert.equal(await seite.getAttribute('#sidebar [data-view="uebersicht"]', 'aria-current'), null);
  await einstellungWird(kern, 'last_view', 'controlpanel');

  // A data-gehe link inside the screen.
  await navigiere(seite, 'uebersicht');
  await seite.click('#main [data-gehe="einrichtung"]');
  assert.equal(await ansicht(seite), 'einrichtung');

  // Unregistered views show the start screen.
  await navigiere(seite, 'gibtsnicht');
  assert.equal(await ansicht(seite), 'uebersicht');

  // The phone's back gesture walks the stack; nothing is left on the start.
  await navigiere(seite, 'controlpanel');
  await navigiere(seite, 'setup');
  // An open assistant's panel is closed first by the gesture.
  await seite.click('#claude-toggle');
  assert.equal(await seite.locator('#claude-panel').isVisible(), true);
  assert.equal(await seite.evaluate(() => window.__zelkorZurueck()), true);
  assert.equal(await ansicht(seite), 'setup');
  assert.equal(await seite.locator('#claude-panel').isVisible(), false);
  assert.equal(await seite.evaluate(() => window.__zelkorZurueck()), true);
  assert.equal(await ansicht(seite), 'controlpanel');
  await navigiere(seite, 'uebersicht');
  assert.equal(await seite.evaluate(() => window.__zelkorZurueck()), false);
  // The closed panel is the user's choice; open it again for the next tests.
  await seite.click('#claude-toggle');
  await einstellungWird(kern, 'claude_leiste', '1');
  assert.deepEqual(seite.konsolenFehler, []);
});

test('Tastenkürzel: Strg+Zahl auch im Textfeld, Strg+R und Strg+B nur außerhalb', async () => {
  const seite = await oeffne(browser, kern);
  await seite.keyboard.press('Control+4');
  assert.equal(await ansicht(seite), 'setup');

  // A text field (outside the screen, which redraws itself while loading).
  await seite.evaluate(() => {
    const f = document.createElement('input');
    f.type = 'text';
    f.id = 'probe-feld';
    document.body.append(f);
  });
  await seite.focus('#probe-feld');
  await seite.keyboard.press('Control+R');
  await seite.keyboard.press('Control+B');
  // Keys are handled in order: once Control+2 has shown its view (the
  // scan), the two before it have had their turn.
  await seite.keyboard.press('Control+2');
  await seite.waitForSelector('#main[data-ansicht="optuna"]');
  assert.deepEqual(await toasts(seite), []);
  assert.equal(await seite.locator('#sidebar.is-collapsed').count(), 0);

  await seite.evaluate(() => document.getElementById('probe-feld').remove());
  await seite.keyboard.press('Control+R');
  await seite.waitForSelector('#toast-host .toast-info:text("Ansicht aktualisiert")');

  await seite.keyboard.press('Control+B');
  assert.equal(await seite.locator('#sidebar.is-collapsed').count(), 1);
  assert.equal(await seite.getAttribute('#sidebar .nav-collapse', 'title'), 'Ausklappen');
  await einstellungWird(kern, 'sidebar_collapsed', '1');
  // Kept across a start, without writing the setting again.
  await seite.reload();
  await seite.waitForSelector('html[data-bereit="ja"]');
  assert.equal(await seite.locator('#sidebar.is-collapsed').count(), 1);
  await seite.click('#sidebar .nav-collapse');
  await einstellungWird(kern, 'sidebar_collapsed', '0');
});

test('Meldungen, Fehlerbanner, Escape und Arbeitsanzeige', async () => {
  const seite = await oeffne(browser, kern);
  const fb = (text) => seite.evaluate((t) => import('/shell/rueckmeldung.js').then((m) => { m.fehlerBanner(t); }), text);

  // Outside text is shown as text.
  await fb('<img src=x onerror="window.__boese=1">erste');
  await fb('<b>zweite</b>');
  const banner = seite.locator('#error-host .error-banner');
  assert.equal(await banner.count(), 1);
  assert.equal(await banner.locator('.error-text').innerText(), '⚠ <b>zweite</b>');
  assert.equal(await seite.locator('#error-host img, #error-host b').count(), 0);
  assert.equal(await banner.getAttribute('role'), 'alert');

  // A connection error says what to do next, by the kind the core names
  // beside its sentence (not by the sentence); its link leads to the card.
  const kernFehler = (text, art) => seite.evaluate(([t, a]) => Promise.all([import('/shell/rueckmeldung.js'), import('/shell/kernfehler.js')])
    .then(([m, k]) => { m.fehlerBanner(new k.KernFehler(t, a)); }), [text, art]);
  await fb('127.0.0.1 ist nicht erreichbar (SSH, Port 22).');
  assert.equal(await banner.locator('.naechster-schritt').count(), 0);
  await kernFehler('Port 22 von 127.0.0.1 antwortet nicht.', 'ssh_nicht_erreichbar');
  assert.match(await banner.locator('.error-text').innerText(), /^⚠ Port 22 von 127\.0\.0\.1 antwortet nicht\./);
  assert.match(await banner.locator('.naechster-schritt').innerText(), /^Prüfe, ob der Server läuft und die Adresse stimmt; seine Firewall muss Port 22 zulassen/);
  await banner.locator('.naechster-schritt [data-gehe="bots"]').click();
  await seite.waitForSelector('#main[data-ansicht="bots"] #karte-server');
  assert.equal(await banner.count(), 0);
  await fb('<b>zweite</b>');
  assert.equal(await banner.locator('.naechster-schritt').count(), 0);

  // Escape with a dialog open leaves the banner; without one it removes it.
  await seite.evaluate(() => import('/shell/rueckmeldung.js').then((m) => { m.formularDialog('<p id="probe">Hallo</p>'); }));
  await seite.keyboard.press('Escape');
  assert.equal(await seite.locator('#probe').count(), 0);
  assert.equal(await banner.count(), 1);
  await seite.keyboard.press('Escape');
  assert.equal(await banner.count(), 0);

  // A slow call shows the busy indicator after 350 ms, and hides it after.
  await seite.route('**/ipc/get_recent_activity', async (route) => {
    await new Promise((ok) => setTimeout(ok, 900));
    await route.continue();
  });
  await navigiere(seite, 'controlpanel');
  await seite.waitForSelector('#zc-busy:visible');
  assert.equal(await seite.locator('#zc-busy .zc-busy-label').innerText(), 'Arbeitet …');
  await seite.waitForSelector('#zc-busy', { state: 'hidden' });
  await seite.unroute('**/ipc/get_recent_activity');
  assert.equal(await seite.evaluate(() => window.__boese ?? null), null);
});

test('die Arbeitsanzeige spricht nach einem Sprachwechsel mitten im Aufruf die neue Sprache', async () => {
  const seite = await oeffne(browser, kern);
  let freigeben;
  const frei = new Promise((ok) => { freigeben = ok; });
  await seite.route('**/ipc/get_recent_activity', async (route) => {
    await frei;
    await route.continue();
  });
  try {
    await navigiere(seite, 'controlpanel');
    await seite.waitForSelector('#zc-busy:visible');
    assert.equal(await seite.locator('#zc-busy .zc-busy-label').innerText(), 'Arbeitet …');
    await sprache(seite, 'ru');
    assert.equal(await seite.locator('#zc-busy .zc-busy-label').innerText(), 'Выполняется …');
  } finally {
    freigeben();
  }
  await seite.waitForSelector('#zc-busy', { state: 'hidden' });
  await sprache(seite, 'de');
  await einstellungWird(kern, 'language', 'de');
  await seite.close();
});

test('Meldungen über einem offenen Dialog verdecken nichts von ihm', async () => {
  const kurz = '<h2>Neuer Bot</h2><label><span>Konto</span><select><option>—</option></select></label>';
  const lang = `<h2>Neuer Bot</h2>${'<label><span>Feld</span><input type="text"></label>'.repeat(30)}`;
  const faelle = [
    [1280, 800, kurz, 1], [1280, 800, lang, 3], [390, 844, kurz, 1], [390, 844, lang, 1], [390, 844, lang, 3],
  ];
  for (const [breite, hoehe, html, anzahl] of faelle) {
    const seite = await oeffne(browser, kern, { breite, hoehe });
    await seite.evaluate(([h, n]) => import('/shell/rueckmeldung.js').then((m) => {
      m.formularDialog(h);
      for (let i = 0; i < n; i++) m.meldung(`Gespeichert ${i}: ein Satz, der auf einem Telefon zwei Zeilen braucht.`, 'ok');
    }), [html, anzahl]);
    await ruhig(seite);
    const lage = await seite.evaluate(() => ({
      dialog: document.querySelector('.modal').getBoundingClientRect().toJSON(),
      toasts: [...document.querySelectorAll('#toast-host .toast')].map((t) => t.getBoundingClientRect().toJSON()),
    }));
    const fall = `${breite}×${hoehe}, ${anzahl} Meldung(en), ${html.length} Zeichen`;
    assert.equal(lage.toasts.length, anzahl, fall);
    for (const t of lage.toasts) {
      const d = lage.dialog;
      const ueber = t.left < d.right && d.left < t.right && t.top < d.bottom && d.top < t.bottom;
      assert.equal(ueber, false, `${fall}: Meldung ${JSON.stringify(t)} über Dialog ${JSON.stringify(d)}`);
      assert.ok(t.top >= 0 && t.bottom <= hoehe && t.left >= 0 && t.right <= breite, `${fall}: Meldung außerhalb`);
    }
    assert.ok(lage.dialog.top >= 0 && lage.dialog.bottom <= hoehe, `${fall}: Dialog außerhalb`);
    await seite.context().close();
  }
});

test('Sprachwechsel in der Titelleiste erneuert Rahmen und Ansicht', async () => {
  const seite = await oeffne(browser, kern);
  await navigiere(seite, 'controlpanel');
  await seite.click('#lang-switch [data-lang="en"]');
  await seite.waitForSelector('#main h1:text("Log data")');
  assert.equal(await seite.getAttribute('html', 'lang'), 'en');
  assert.equal(await ansicht(seite), 'controlpanel');
  assert.equal(await seite.locator('#sidebar [data-view="uebersicht"] .nav-label').innerText(), 'Overview');
  assert.equal(await seite.locator('#item-claude .status-text').innerText(), 'Claude: Disconnected');
  assert.match(await seite.getAttribute('#item-db', 'title'), /^The app’s database on this computer/);
  assert.match(await seite.getAttribute('#item-claude', 'title'), /under Setup → Claude connection/);
  assert.equal(await seite.getAttribute('#theme-toggle', 'aria-label'), 'Appearance: System');
  assert.equal(await seite.getAttribute('#lang-switch [data-lang="en"]', 'aria-pressed'), 'true');
  assert.equal(await seite.getAttribute('#lang-switch [data-lang="de"]', 'aria-pressed'), 'false');
  await einstellungWird(kern, 'language', 'en');
  // The activity log tells of the change in the new language.
  await seite.waitForSelector('.akt-text:text("Setting changed: Language → EN")');

  await seite.reload();
  await seite.waitForSelector('html[data-bereit="ja"]');
  assert.equal(await seite.locator('#main h1').innerText(), 'Log data');

  for (const [code, titel] of [['zh', '日志'], ['ru', 'Журнал'], ['de', 'Log-Daten']]) {
    await seite.click(`#lang-switch [data-lang="${code}"]`);
    await seite.waitForSelector(`#main h1:text("${titel}")`);
  }
  assert.deepEqual(seite.konsolenFehler, []);
});

test('Sprachknöpfe bis 1100 px: erst aufklappen, dann wählen', async () => {
  const seite = await oeffne(browser, kern, { breite: 1000, hoehe: 700 });
  await navigiere(seite, 'uebersicht');
  const sichtbar = () => seite.locator('#lang-switch button:visible').count();
  assert.equal(await sichtbar(), 1);
  const breite = await seite.locator('.lang-wrap').evaluate((e) => e.offsetWidth);
  await seite.click('#lang-switch [data-lang="de"]');
  assert.equal(await sichtbar(), 9);
  assert.equal(await seite.locator('.lang-wrap').evaluate((e) => e.offsetWidth), breite);
  // A click elsewhere folds it again and changes nothing (the heading: the
  // middle of the start page holds a tile).
  await seite.click('#main h1');
  assert.equal(await sichtbar(), 1);
  await seite.click('#lang-switch [data-lang="de"]');
  await seite.click('#lang-switch [data-lang="it"]');
  await seite.waitForSelector('#sidebar [data-view="setup"][title="Setup"]');
  await seite.waitForSelector('#main h1:text("Panoramica")');
  assert.equal(await sichtbar(), 1);
  await seite.click('#lang-switch [data-lang="it"]');
  await seite.click('#lang-switch [data-lang="de"]');
  await seite.waitForSelector('#main h1:text("Übersicht")');
});

test('Darstellung: hell → System → dunkel → hell, gespeichert', async () => {
  const seite = await oeffne(browser, kern);
  const thema = () => seite.getAttribute('html', 'data-theme');
  assert.equal(await thema(), 'system');
  await seite.click('#theme-toggle');
  assert.equal(await thema(), 'dark');
  assert.equal(await seite.locator('#theme-label').innerText(), 'Dunkel');
  await seite.click('#theme-toggle');
  assert.equal(await thema(), 'light');
  await einstellungWird(kern, 'theme', 'light');
  await seite.click('#theme-toggle');
  assert.equal(await thema(), 'system');
  await einstellungWird(kern, 'theme', 'system');
  // The log names each value as the switch does, in the chosen language.
  await navigiere(seite, 'controlpanel');
  for (const wert of ['Dunkel', 'Hell', 'System']) {
    await seite.waitForSelector(`.akt-text:text-is("Einstellung geändert: Darstellung → ${wert}")`);
  }
  await seite.click('#lang-switch [data-lang="en"]');
  await seite.waitForSelector('.akt-text:text-is("Setting changed: Appearance → Light")');
  await seite.click('#lang-switch [data-lang="de"]');
  await einstellungWird(kern, 'language', 'de');
});

test('Statusleiste mit der Tastatur: jede Anzeige erreichbar, mit ihrer Erklärung', async () => {
  const seite = await oeffne(browser, kern);
  await navigiere(seite, 'controlpanel');
  await seite.locator('#main h1').click();
  const fokus = () => seite.evaluate(() => document.activeElement?.id ?? '');
  for (let i = 0; i < 150 && (await fokus()) !== 'item-wecker'; i += 1) await seite.keyboard.press('Tab');
  const erklaerung = seite.locator('#status-erklaerung');
  for (const id of ['item-wecker', 'item-claude', 'item-vps', 'item-db']) {
    assert.equal(await fokus(), id);
    assert.ok(await erklaerung.isVisible(), `${id}: keine Erklärung`);
    assert.equal(await erklaerung.innerText(), await seite.getAttribute(`#${id}`, 'title'));
    assert.equal(await seite.getAttribute(`#${id}`, 'aria-describedby'), 'status-erklaerung');
    // Inside the window, above the status bar.
    const [box, leiste] = await Promise.all([erklaerung.boundingBox(), seite.locator('.status-bar').boundingBox()]);
    assert.ok(box.x >= 0 && box.x + box.width <= 1280 && box.y + box.height <= leiste.y, `${id}: ${JSON.stringify(box)}`);
    if (id !== 'item-db') await seite.keyboard.press('Tab');
  }
  await seite.keyboard.press('Escape');
  assert.ok(await erklaerung.isHidden());
  await seite.keyboard.press('Shift+Tab');
  assert.equal(await fokus(), 'item-vps');
  assert.match(await erklaerung.innerText(), /^Wie viele deiner Bots/);
});

test('Statusleiste und Börsen-Chip vor den ersten Daten', async () => {
  const seite = await neueSeite(browser);
  // The exchanges' answer and the status events are held back: this is the
  // chip and the status bar before them.
  await seite.route('**/ipc/boersen_status', () => {});
  await seite.route('**/events?*', (route) => route.fulfill({
    status: 200, contentType: 'text/event-stream', body: 'retry: 60000\n\nevent: bruecke-bereit\ndata: {}\n\n',
  }));
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-bereit="ja"]');
  const texte = await seite.locator('.status-bar .status-text').allInnerTexts();
  assert.deepEqual(texte, ['Zelkor·Signal: —', 'Claude: Getrennt', 'VPS: —', 'DB: —']);
  assert.equal(await seite.locator('#status-version').innerText(), `v${VERSION}`);
  assert.equal(await seite.getAttribute('#hl-status', 'data-state'), 'unknown');
  assert.equal(await seite.locator('#hl-status-name').innerText(), 'Börse');
  assert.equal(await seite.getAttribute('#hl-status', 'aria-label'), 'Börse: Wird geprüft');
  // The assistant has registered its panel, the voice commands their button.
  assert.equal(await seite.locator('#claude-toggle').isVisible(), true);
  assert.equal(await seite.locator('#mic-toggle').isVisible(), true);
});

test('Handy-Breite: Tab-Leiste, „Mehr“ und der Weg zurück', async () => {
  const seite = await oeffne(browser, kern, { breite: 390, hoehe: 800 });
  assert.equal(await seite.locator('.status-bar').isVisible(), false);
  const tabs = await seite.locator('#sidebar .nav-item:visible').evaluateAll((els) => els.map((e) => e.dataset.view));
  assert.deepEqual(tabs, ['uebersicht', 'optuna', 'chart', 'bots', 'mehr']);
  assert.equal(await seite.locator('#sidebar [data-view="uebersicht"] .nav-kurz').innerText(), 'Start');

  // The bots tab carries both bot screens, with a switcher between them.
  await seite.click('#sidebar [data-view="bots"]');
  assert.deepEqual(await seite.locator('#main > .bots-umschalter button').allInnerTexts(), ['Bots', 'Bot Monitor']);
  await seite.click('#main > .bots-umschalter [data-gehe="bot"]');
  assert.equal(await ansicht(seite), 'bot');
  assert.equal(await seite.getAttribute('#sidebar [data-view="bots"]', 'aria-current'), 'page');
  assert.equal(await seite.getAttribute('#main > .bots-umschalter [data-gehe="bot"]', 'aria-current'), 'page');

  await seite.click('#sidebar [data-view="mehr"]');
  const zeilen = await seite.locator('.mehr-zeile').evaluateAll((els) => els.map((e) => e.dataset.gehe));
  assert.deepEqual(zeilen, ['setup', 'briefing', 'history', 'controlpanel']);
  await seite.click('.mehr-zeile[data-gehe="controlpanel"]');
  assert.equal(await ansicht(seite), 'controlpanel');
  // The screen of the "Mehr" list marks the "Mehr" tab and leads back to it.
  assert.equal(await seite.getAttribute('#sidebar [data-view="mehr"]', 'aria-current'), 'page');
  assert.equal(await seite.locator('#main > .zurueck-knopf').innerText(), '‹ Mehr');
  await seite.click('#main > .zurueck-knopf');
  assert.equal(await ansicht(seite), 'mehr');
  assert.deepEqual(seite.konsolenFehler, []);
});

// Whether two boxes share any area.
const ueberlappen = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('Claude-Leiste: unter 1440 px anfangs zu, darüber offen, die Wahl des Nutzers bleibt', async () => {
  const eigener = await starteKern();
  try {
    await bekannt(eigener);
    const offen = async (groesse) => {
      const seite = await oeffne(browser, eigener, groesse);
      const ja = await seite.locator('#claude-panel').isVisible();
      const griff = await seite.locator('#claude-griff').isVisible();
      await seite.context().close();
      return [ja, griff];
    };
    // Nothing chosen yet: closed with its handle at 1280, open at 1600.
    assert.deepEqual(await offen({ breite: 1280 }), [false, true]);
    assert.deepEqual(await offen({ breite: 1600 }), [true, false]);
    // Closed by the user on a wide window: it stays closed there.
    const seite = await oeffne(browser, eigener, { breite: 1600 });
    await seite.click('#claude-toggle');
    await einstellungWird(eigener, 'claude_leiste', '0');
    await seite.context().close();
    assert.deepEqual(await offen({ breite: 1600 }), [false, true]);
    // Opened by the user: it stays open at 1280 too.
    await setzen(eigener, { claude_leiste: '1' });
    assert.deepEqual(await offen({ breite: 1280 }), [true, false]);
  } finally {
    assert.equal(await eigener.beenden(), 0);
  }
});

test('Arbeitsanzeige, Update-Hinweis und Claude-Griff verdecken nichts, auch auf dem Handy', async () => {
  for (const groesse of [{ breite: 1280, hoehe: 800 }, { breite: 390, hoehe: 844 }]) {
    const seite = await oeffne(browser, kern, groesse);
    const handy = groesse.breite < 700;
    // The panel's handle: on a phone the title bar's button takes its place.
    if (handy) {
      assert.equal(await seite.locator('#claude-griff').isVisible(), false);
      assert.equal(await seite.locator('#claude-toggle').isVisible(), true);
    }
    // The update notice: a row of its own above the screen, one line.
    await seite.route('**/ipc/check_for_update', (r) => r.fulfill({
      contentType: 'application/json', body: JSON.stringify({ ok: { available: true, version: '0.9.0' } }),
    }));
    await seite.evaluate(() => import('/update/banner.js').then((m) => m.updatePruefen()));
    const banner = await seite.locator('#update-banner').boundingBox();
    const zeile = await seite.locator('#update-banner .update-text').boundingBox();
    assert.ok(zeile.height < 30, `text ${zeile.height} px high`);
    assert.ok(!ueberlappen(banner, await seite.locator('#main').boundingBox()));
    await seite.click('#update-banner .update-zu');

    // The busy indicator sits in the title bar's gap, clear of every control.
    // The call is held until the boxes are measured, however slow the machine.
    let freigeben;
    const frei = new Promise((ok) => { freigeben = ok; });
    await seite.route('**/ipc/get_recent_activity', async (route) => {
      await frei;
      await route.continue();
    });
    await navigiere(seite, 'controlpanel');
    await seite.waitForSelector('#zc-busy:visible');
    const pille = await seite.locator('#zc-busy').boundingBox();
    for (const el of await seite.locator('.titlebar button:visible, .titlebar .hl-status, .titlebar .brand').all()) {
      assert.ok(!ueberlappen(pille, await el.boundingBox()), await el.evaluate((e) => e.outerHTML.slice(0, 80)));
    }
    assert.ok(pille.y + pille.height <= 48);
    freigeben();
    await seite.waitForSelector('#zc-busy', { state: 'hidden' });
    assert.deepEqual(seite.konsolenFehler, []);
    await seite.context().close();
  }
});

test('Bildschirmschutz: ein sichtbarer Kopplungscode schaltet ihn an und wieder aus', async () => {
  const seite = await oeffne(browser, kern);
  const anfragen = [];
  seite.on('request', (r) => { if (r.url().endsWith('/ipc/bildschirm_schuetzen')) anfragen.push(r.postDataJSON()); });
  await seite.evaluate(() => {
    const el = document.createElement('code');
    el.className = 'geraete-code-wert';
    el.textContent = '123-456';
    document.getElementById('main').append(el);
  });
  await bis(() => anfragen.length === 1);
  await seite.evaluate(() => document.querySelector('.geraete-code-wert').remove());
  await bis(() => anfragen.length === 2);
  // A control-panel password made visible counts the same.
  await seite.evaluate(() => {
    const f = document.createElement('input');
    f.type = 'password';
    f.id = 'panel-passwort-neu';
    document.getElementById('main').append(f);
  });
  await seite.evaluate(() => { document.getElementById('panel-passwort-neu').type = 'text'; });
  await bis(() => anfragen.length === 3);
  assert.deepEqual(anfragen, [{ an: true }, { an: false }, { an: true }]);
});

// Each case: the field that has the focus when the button is pressed (the
// press moves the focus away from it), or none.
for (const fokusFeld of [null, '#api-key']) {
  test(`Ein Klick geht nicht verloren, wenn die Seite zwischen Drücken und Loslassen neu zeichnet (Fokus: ${fokusFeld ?? 'keiner'})`, async () => {
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'setup');
    const knopf = seite.locator('#karte-geraete [data-geraete="koppeln"]');
    // The page's own loads are done once the button outlives half a second.
    await bis(() => seite.evaluate(async () => {
      const vorher = document.querySelector('#karte-geraete [data-geraete="koppeln"]');
      await new Promise((ok) => setTimeout(ok, 500));
      return vorher?.isConnected === true;
    }));
    if (fokusFeld) await seite.fill(fokusFeld, 'sk-ant-angefangen');
    await knopf.scrollIntoViewIfNeeded();
    const box = await knopf.boundingBox();
    await druecken(seite, box);
    // What the page's loads do when an answer arrives: the markup is replaced.
    await seite.evaluate(() => import('/kern/setup.js').then((m) => m.neuZeichnen()));
    await seite.mouse.up();
    // The click reached the card: its action ran and failed (no keyring here).
    await seite.locator('#karte-geraete .geraete-fehler').waitFor({ timeout: 10000 });
    // Released, the redraw that waited has run, and redraws run at once again.
    await seite.evaluate(() => { document.querySelector('#karte-geraete h2').dataset.alt = '1'; });
    await seite.evaluate(() => import('/kern/setup.js').then((m) => m.neuZeichnen()));
    assert.equal(await seite.locator('#karte-geraete h2[data-alt]').count(), 0);
    assert.deepEqual(seite.konsolenFehler, []);
  });
}
