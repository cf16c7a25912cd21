// Errors at the field they belong to: the field is marked invalid, the
// sentence stands under it and is read with it, and the focus goes to the
// first wrong field. A toast may still sum it up; this is where it is fixed.

let zaehler = 0;

const element = (root, feld) => (typeof feld === 'string' ? root.querySelector(feld) : feld);

// The field's own caption, so that its name stays the caption alone once
// the sentence stands inside the same label.
function beschriftungHalten(feld) {
  if (feld.hasAttribute('aria-label') || feld.hasAttribute('aria-labelledby')) return;
  const titel = feld.closest('label')?.querySelector(':scope > span:not(.feld-fehler)');
  if (!titel) return;
  if (!titel.id) titel.id = `feldtitel-${++zaehler}`;
  feld.setAttribute('aria-labelledby', titel.id);
}

function beschreibung(feld, id, an) {
  const ids = (feld.getAttribute('aria-describedby') ?? '').split(/\s+/).filter((x) => x && x !== id);
  if (an) ids.push(id);
  if (ids.length) feld.setAttribute('aria-describedby', ids.join(' '));
  else feld.removeAttribute('aria-describedby');
}

// Takes the mark and the sentence off one field.
export function feldFehlerAus(feld) {
  if (!feld) return;
  const id = feld.dataset.feldFehler;
  if (id) {
    document.getElementById(id)?.remove();
    beschreibung(feld, id, false);
    delete feld.dataset.feldFehler;
  }
  feld.removeAttribute('aria-invalid');
}

// Takes every mark in root off.
export function feldFehlerWeg(root) {
  for (const feld of root?.querySelectorAll('[data-feld-fehler], [aria-invalid="true"]') ?? []) feldFehlerAus(feld);
}

// Marks one field with its sentence; the mark goes once the field is changed.
export function feldFehler(feld, text) {
  if (!feld) return null;
  feldFehlerAus(feld);
  const satz = document.createElement('span');
  satz.className = 'feld-fehler';
  satz.id = `feldfehler-${++zaehler}`;
  satz.textContent = String(text ?? '');
  beschriftungHalten(feld);
  // Under the field's row: after a box's label, or after a wrapper that holds
  // the field beside a button.
  const label = feld.closest('label');
  let ort = feld.type === 'checkbox' && label ? label : feld;
  while (label && ort !== label && ort.parentElement && ort.parentElement !== label) ort = ort.parentElement;
  if (!label && feld.parentElement?.querySelector(':scope > button')) ort = feld.parentElement;
  ort.after(satz);
  feld.dataset.feldFehler = satz.id;
  feld.setAttribute('aria-invalid', 'true');
  beschreibung(feld, satz.id, true);
  // Whichever comes first takes the mark off, and both listeners with it.
  const ende = new AbortController();
  const weg = () => { ende.abort(); if (feld.dataset.feldFehler === satz.id) feldFehlerAus(feld); };
  feld.addEventListener('input', weg, { signal: ende.signal });
  feld.addEventListener('change', weg, { signal: ende.signal });
  return satz;
}

// Shows the errors [{ feld: element or selector in root, text }] after
// clearing the old ones, and moves the focus to the first wrong field.
// Answers how many fields were marked.
export function feldFehlerZeigen(root, fehler, { fokus = true } = {}) {
  feldFehlerWeg(root);
  const felder = [];
  for (const f of fehler ?? []) {
    const feld = element(root, f.feld);
    if (feld && !felder.includes(feld)) {
      feldFehler(feld, f.text);
      felder.push(feld);
    }
  }
  if (fokus && felder[0]) {
    felder[0].focus();
    // Its sentence in sight as well, not just the field.
    document.getElementById(felder[0].dataset.feldFehler)?.scrollIntoView?.({ block: 'nearest' });
  }
  return felder.length;
}

// The marks in root as [{ feld, text }] by the fields' ids, to show them
// again once a screen has drawn itself anew.
export function feldFehlerSammeln(root) {
  return [...root?.querySelectorAll('[data-feld-fehler][id]') ?? []].map((f) => ({
    feld: `#${CSS.escape(f.id)}`, text: document.getElementById(f.dataset.feldFehler)?.textContent ?? '',
  }));
}
