// A redraw that replaces the element under a pressed pointer swallows the
// click: press and release land on different elements, so the browser sends
// none. Screens that redraw when an answer arrives wrap their redraw here; a
// redraw asked for while a pointer is down runs once it is released, after
// the click.

let gedrueckt = false;
const wartend = new Map();

function losgelassen() {
  if (!gedrueckt) return;
  gedrueckt = false;
  // The click follows the release in the same task.
  setTimeout(() => {
    if (gedrueckt) return;
    const alle = [...wartend];
    wartend.clear();
    for (const [f, args] of alle) {
      try { f(...args); } catch (e) { console.error('[zelkor-core] Neuzeichnen:', e); }
    }
  }, 0);
}

if (typeof window !== 'undefined') {
  window.addEventListener('pointerdown', () => { gedrueckt = true; }, true);
  // Released elsewhere, cancelled, or the window lost the pointer: never
  // leave the screen frozen. Only the window's own blur counts: the press
  // itself takes the focus from a field, and that blur reaches a capturing
  // listener on the window too.
  for (const art of ['pointerup', 'pointercancel']) window.addEventListener(art, losgelassen, true);
  window.addEventListener('blur', (e) => { if (e.target === window) losgelassen(); });
  document.addEventListener('visibilitychange', losgelassen);
}

// `f` as it is, except that while a pointer is pressed its last call waits.
export function nachDemKlick(f) {
  return (...args) => {
    if (!gedrueckt) return f(...args);
    wartend.set(f, args);
    return undefined;
  };
}
