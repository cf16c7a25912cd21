"""ssh for the application under test: the real client, unless the file named
first holds a line of output (and, on a second line, a text the script must
contain); then the first such run that prints that line loses
its connection right after it (the client is killed, the server goes on as
it does when a connection breaks), and answers as ssh does: exit 255."""
import os
import signal
import subprocess
import sys
import threading

ECHT = "/usr/bin/ssh"
steuerung, argumente = sys.argv[1], sys.argv[2:]
try:
    with open(steuerung) as f:
        zeile, _, muss = f.read().partition("\n")
except FileNotFoundError:
    zeile = muss = ""

skript = sys.stdin.buffer.read()
if not zeile.strip() or muss.strip().encode() not in skript:
    r = subprocess.run([ECHT, *argumente], input=skript, capture_output=True)
    sys.stdout.buffer.write(r.stdout)
    sys.stderr.buffer.write(r.stderr)
    sys.exit(r.returncode)

p = subprocess.Popen([ECHT, *argumente], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def weiter():
    # The server's standard error reaches the application as it comes, as
    # through the real client, also what came before the cut.
    for stueck in iter(lambda: p.stderr.read1(4096), b""):
        sys.stderr.buffer.write(stueck)
        sys.stderr.buffer.flush()


leser = threading.Thread(target=weiter, daemon=True)
leser.start()
p.stdin.write(skript)
p.stdin.close()
geschnitten = False
for roh in p.stdout:
    sys.stdout.buffer.write(roh)
    if roh.decode("utf-8", "replace").strip() == zeile.strip():
        try:
            os.unlink(steuerung)
        except FileNotFoundError:
            break  # another run took it first
        p.send_signal(signal.SIGKILL)
        geschnitten = True
        break
p.wait()
leser.join(5)
if geschnitten:
    sys.stdout.flush()
    sys.stderr.write("client_loop: send disconnect: Broken pipe\r\n")
    sys.exit(255)
sys.exit(p.returncode)
