// Counts open command calls; the busy indicator appears only when a call
// is still open after the delay, and stays while any call is open.
export function neuerZaehler({ zeigen, verbergen, verzoegerung = 350, planen = setTimeout, abbrechen = clearTimeout }) {
  let offen = 0;
  let timer = null;
  const sicher = (f) => { try { f(); } catch { /* drawing never breaks a call */ } };
  return {
    beginn() {
      offen += 1;
      if (offen === 1 && timer === null) {
        timer = planen(() => {
          timer = null;
          if (offen > 0) sicher(zeigen);
        }, verzoegerung);
      }
    },
    ende() {
      offen = Math.max(0, offen - 1);
      if (offen === 0) {
        if (timer !== null) { abbrechen(timer); timer = null; }
        sicher(verbergen);
      }
    },
    get offen() { return offen; },
  };
}
