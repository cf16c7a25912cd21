"""A test CA and a server certificate for 127.0.0.1, made with openssl."""

import os
import subprocess


def erzeugen(ordner):
    """Returns (ca certificate, server certificate, server key) in `ordner`."""
    os.makedirs(ordner, exist_ok=True)
    p = lambda name: os.path.join(ordner, name)

    def lauf(*argumente):
        subprocess.run(["openssl", *argumente], check=True, capture_output=True)

    lauf("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=Zelkor Test CA")
    lauf("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1")
    with open(p("ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
    lauf("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
         "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("ext.cnf"))
    return p("ca.pem"), p("server.pem"), p("server.key")
