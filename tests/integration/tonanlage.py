"""A PulseAudio daemon of the test's own: a null sink whose monitor is the
default microphone. Silence plays into the sink all the time, as a real
microphone hears a quiet room (an idle null sink feeds its monitor only in
fits and starts); speech is made with espeak-ng and played into the sink with
paplay. Unplugging unloads the sink, and its monitor with it."""
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest


def vorhanden():
    return all(shutil.which(p) for p in ("pulseaudio", "pactl", "pacat", "parec", "paplay", "espeak-ng"))


class Tonanlage:
    def __init__(self, ordner: Path):
        self.ordner = ordner
        ordner.mkdir(parents=True, exist_ok=True)
        self.socket = ordner / "native"
        self.server = f"unix:{self.socket}"
        self.umgebung = dict(os.environ, HOME=str(ordner), XDG_RUNTIME_DIR=str(ordner),
                             PULSE_RUNTIME_PATH=str(ordner / "laufzeit"), PULSE_STATE_PATH=str(ordner / "zustand"),
                             PULSE_SERVER=self.server)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-module-loading=no", "--log-target=stderr", "--log-level=error",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=self.umgebung, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        ende = time.monotonic() + 10
        while subprocess.run(["pactl", "info"], env=self.umgebung, capture_output=True).returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > ende:
                self.proc.kill()
                raise RuntimeError("PulseAudio startet nicht: " + self.proc.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
        self.einstecken()

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.umgebung, capture_output=True, text=True, check=True).stdout

    def einstecken(self):
        self.modul = self.pactl("load-module", "module-null-sink", "sink_name=leitung", "rate=48000", "channels=1",
                                "format=s16le", "sink_properties=device.description=Testmikrofon").strip()
        self.pactl("set-default-source", "leitung.monitor")
        self.stille = subprocess.Popen(
            ["pacat", "--playback", "--device=leitung", "--latency-msec=30", "--raw", "--format=s16le",
             "--rate=48000", "--channels=1", "/dev/zero"], env=self.umgebung,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A freshly loaded null sink gives its first reader nothing at all:
        # short readings here until one is served, so the tests' streams are.
        for _ in range(10):
            gelesen = subprocess.run(["timeout", "0.4", "parec", "-d", "leitung.monitor", "--raw"],
                                     env=self.umgebung, capture_output=True).stdout
            if gelesen:
                break

    def abziehen(self):
        self.pactl("unload-module", self.modul)
        self.stille.wait(10)

    def sprich(self, text, stimme="de", pause_davor=0.0):
        """Plays spoken text into the microphone (waits until it is played)."""
        wav = self.ordner / "sprache.wav"
        subprocess.run(["espeak-ng", "-v", stimme, "-s", "140", "-w", str(wav), text], check=True,
                       capture_output=True, env=self.umgebung)
        if pause_davor:
            time.sleep(pause_davor)
        subprocess.run(["paplay", "--device=leitung", str(wav)], env=self.umgebung, check=True, timeout=30)

    def beenden(self):
        if self.stille.poll() is None:
            self.stille.kill()
            self.stille.wait()
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


@pytest.fixture
def tonanlage(tmp_path):
    if not vorhanden():
        pytest.skip("pulseaudio, pactl, paplay oder espeak-ng fehlen (scripts/install-deps)")
    t = Tonanlage(tmp_path / "ton")
    yield t
    t.beenden()
