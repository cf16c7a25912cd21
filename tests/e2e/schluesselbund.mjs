// A keyring of the test's own: a D-Bus session bus and gnome-keyring-daemon,
// unlocked from standard input, with its files in a temporary folder. Keys of
// one test never meet another's, and never the user's own keyring.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { starteKern } from './harness.mjs';
import { bekannt } from './seite.mjs';

const warte = (ms) => new Promise((ok) => setTimeout(ok, ms));

function bereit(umgebung) {
  try {
    const aus = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
    { env: umgebung, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return aus.includes('boolean true');
  } catch {
    return false;
  }
}

// Returns { umgebung, beenden() }; `umgebung` goes to starteKern.
export async function starteSchluesselbund() {
  const heim = mkdtempSync(join(tmpdir(), 'zelkor-e2e-schluesselbund-'));
  mkdirSync(join(heim, 'run'), { mode: 0o700 });
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const adresse = await new Promise((ok, nein) => {
    const rl = createInterface({ input: bus.stdout });
    rl.once('line', (l) => { rl.close(); ok(l.trim()); });
    bus.once('exit', (c) => nein(new Error(`dbus-daemon beendet (${c})`)));
  });
  const umgebung = { ...process.env, DBUS_SESSION_BUS_ADDRESS: adresse };
  const gk = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...umgebung, HOME: heim, XDG_DATA_HOME: join(heim, 'daten'), XDG_RUNTIME_DIR: join(heim, 'run') },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  gk.stdin.end('zelkor-test');
  for (let i = 0; i < 200 && !bereit(umgebung); i += 1) await warte(50);
  if (!bereit(umgebung)) throw new Error('gnome-keyring-daemon meldet sich nicht');
  return {
    umgebung: { DBUS_SESSION_BUS_ADDRESS: adresse },
    async beenden() {
      for (const p of [gk, bus]) {
        if (p.exitCode !== null) continue;
        const ende = new Promise((ok) => p.once('exit', ok));
        p.kill('SIGTERM');
        await ende;
      }
      rmSync(heim, { recursive: true, force: true });
    },
  };
}

// A core with a keyring of its own, past the first start; `umgebung` adds to
// the core's environment. Both stop after f, the core with exit code 0.
export async function mitKernUndSchluesselbund(f, umgebung = {}) {
  const sb = await starteSchluesselbund();
  const kern = await starteKern({ umgebung: { ...sb.umgebung, ...umgebung } });
  try {
    await bekannt(kern);
    await f(kern);
  } finally {
    assert.equal(await kern.beenden(), 0);
    await sb.beenden();
  }
}
