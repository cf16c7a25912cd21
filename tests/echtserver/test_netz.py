"""The server's address as clouds hand it over: a private address on the
interface, the public one mapped onto it outside."""
from conftest import SERVER


def test_nur_private_adresse_auf_der_schnittstelle(app, server):
    server.nur_privat(True)
    try:
        assert server.aus("ip -4 -o addr show scope global | awk '{print $4}'").split() == ["10.0.0.2/24"]
        info = app.ok("server_pruefen")
        # The address the app connects over is public: that is the server's.
        assert info["ipv4"] == [SERVER] and info["ipv4_ok"] is True, info
        assert app.ok("server_vorbereiten", timeout=900)[-1] == "FERTIG"
    finally:
        server.nur_privat(False)
    assert app.ok("server_pruefen")["ipv4"] == [SERVER]
