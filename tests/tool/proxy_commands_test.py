#!/usr/bin/env python3
"""The tool's network commands behind an HTTPS proxy on loopback.

Usage: proxy_commands_test.py TOOL

A CONNECT proxy stands in front of an HTTPS server whose certificate nothing trusts.
Report sending, Play's page read and the doctor's portal check must each say they
couldn't reach the server: the proxy's "200 Connection established" is no answer of the
server's. Then the proxy setting holds a password with a raw "#", which libcurl cannot
read: every command says what was wrong, and no output holds the password.
"""
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Page(BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<html><body>hello</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def do_HEAD(self):
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def connect_proxy():
    """A CONNECT proxy on loopback; returns its port and the list of tunnels it made."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    tunnels = []

    def relay(client):
        try:
            tunnel(client)
        except OSError:
            pass  # either end went away

    def tunnel(client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                got = client.recv(4096)
                if not got:
                    return
                head += got
            words = head.split(b" ")
            if words[0] != b"CONNECT":
                return
            host, port = words[1].decode().rsplit(":", 1)
            tunnels.append(words[1].decode())
            with socket.create_connection((host, int(port))) as server:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                ends = [client, server]
                while True:
                    ready, _, _ = select.select(ends, [], [], 30)
                    if not ready:
                        return
                    for end in ready:
                        data = end.recv(16384)
                        if not data:
                            return
                        (server if end is client else client).sendall(data)

    def serve():
        while True:
            client, _ = listener.accept()
            threading.Thread(target=relay, args=(client,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1], tunnels


def main(tool):
    root = tempfile.mkdtemp(prefix="orvane-proxy-")
    try:
        key, certificate = os.path.join(root, "key.pem"), os.path.join(root, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        server = ThreadingHTTPServer(("127.0.0.1", 0), Page)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        origin = "https://127.0.0.1:%d" % server.server_address[1]
        proxy_port, tunnels = connect_proxy()

        base = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        base.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                    XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_DATA_HOME=os.path.join(root, "data"))

        def run(env, *args):
            return subprocess.run([tool, *args], env=env, capture_output=True, text=True, timeout=60)

        def outputs(env):
            """What report sending, Play's page read and the doctor's portal check say."""
            sent = run(env, "report-send", "brm", "crashed", "--server", origin)
            report = json.loads(sent.stdout)
            play = json.loads(run(env, "player-command", origin + "/game").stdout)
            doctor = json.loads(run(env, "doctor", origin + "/", "--json").stdout)
            portal = [c for c in doctor["checks"] if c["name"] == "portal"][0]
            return sent, report, play, portal, doctor

        env = dict(base, https_proxy="http://127.0.0.1:%d" % proxy_port)
        sent, report, play, portal, _ = outputs(env)
        if report.get("status") != "failed" or "Couldn't reach 127.0.0.1" not in report.get("message", ""):
            fail("report-send through the proxy gave %r" % sent.stdout)
        if os.path.exists(os.path.join(root, "config", "nimbo", "reports", "last-send")):
            fail("a report that never reached the server counted as sent")
        if not play.get("error", "").startswith("Couldn't reach 127.0.0.1"):
            fail("player-command through the proxy gave %r" % play)
        if portal["status"] != "fail" or not portal["finding"].startswith("Couldn't reach 127.0.0.1"):
            fail("the doctor's portal check through the proxy gave %r" % portal)
        if len(tunnels) < 3:
            fail("the proxy made only %r" % tunnels)

        # A raw "#" in the password: libcurl cannot read the setting and names it whole.
        env = dict(base, https_proxy="http://alice:pa#ss@127.0.0.1:%d" % proxy_port)
        sent, report, play, portal, doctor = outputs(env)
        texts = {"report-send": sent.stdout + sent.stderr, "player-command": json.dumps(play),
                 "doctor": json.dumps(doctor)}
        for command, text in texts.items():
            if "pa#ss" in text or "alice" in text:
                fail("%s shows the proxy's credentials: %s" % (command, text))
        for command, message in (("report-send", report.get("message", "")), ("player-command", play.get("error", "")),
                                 ("doctor", portal["finding"])):
            if "Couldn't reach 127.0.0.1" not in message or "proxy" not in message:
                fail("%s does not say what was wrong: %r" % (command, message))
        # The doctor names the proxy the setting gives, though the library never said it took one.
        if "(through the proxy http://127.0.0.1:%d (from https_proxy))" % proxy_port not in portal["finding"]:
            fail("the doctor does not name the proxy: %r" % portal["finding"])
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1])
    print("PASS")
