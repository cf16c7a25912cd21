// An error the core answered: its German sentence and, where the core names
// one, its kind ("art" beside "fehler" in the answer). Screens decide by the
// kind; in text it reads as the sentence alone, so that String(e), `${e}` and
// e.message show just that. An Error, so that a console line shows the
// sentence rather than the bare class name.
export class KernFehler extends Error {
  constructor(text, art = null) {
    super(String(text ?? ''));
    this.art = typeof art === 'string' && art ? art : null;
  }

  toString() {
    return this.message;
  }
}
Object.defineProperty(KernFehler.prototype, 'name', { value: 'KernFehler', configurable: true, writable: true });

// The kind of any caught error; null for a text or an error without one.
export const artVon = (fehler) => (fehler instanceof KernFehler ? fehler.art : null);
