#!/usr/bin/env python3
"""orvane-launcher-tool report-send against the demo portal's report server on loopback.

Usage: report_send_command_test.py TOOL DEMO_SERVE

Runs in temporary XDG folders, so the user's own spacing between sends is not touched.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def main(tool, serve):
    root = tempfile.mkdtemp(prefix="orvane-tool-")
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"))
    server = subprocess.Popen([sys.executable, serve], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = server.stdout.readline().strip().rstrip("/")
        if not address.startswith("http://127.0.0.1:"):
            fail("the demo server said %r" % address)

        def send(*args):
            return subprocess.run([tool, "report-send", *args], env=env, capture_output=True, text=True, timeout=60)

        first = send("brm", "crashed", "--description", "It froze.", "--character", "Ada", "--server", address)
        if first.returncode != 0 or first.stdout != '{"status":"sent","id":"1"}\n':
            fail("the first send gave %d %r %r" % (first.returncode, first.stdout, first.stderr))
        heading = server.stdout.readline()
        if heading != "report #1 from OrvaneLauncher/3.5.0:\n":
            fail("the server printed %r" % heading)
        lines = []
        while not lines or lines[-1] != "}\n":
            lines.append(server.stdout.readline())
        payload = json.loads("".join(lines))
        if payload["shortDesc"] != "Crashed: Brackenmoor" or payload["problemDesc"] != "It froze." \
                or payload["gamechar"] != "Ada":
            fail("the server got %r" % payload)
        with open(os.path.join(root, "config", "nimbo", "reports", "last-send")) as f:
            if not f.read().isdigit():
                fail("last-send is not a time")

        second = send("brm", "slow", "--server", address)
        if second.returncode != 0 or second.stdout != '{"status":"wait"}\n':
            fail("the second send gave %d %r" % (second.returncode, second.stdout))

        os.remove(os.path.join(root, "config", "nimbo", "reports", "last-send"))
        nobody = send("brm", "slow", "--server", "http://127.0.0.1:1")
        outcome = json.loads(nobody.stdout)
        if nobody.returncode != 0 or outcome["status"] != "failed" or not outcome["message"]:
            fail("a send to nobody gave %d %r" % (nobody.returncode, nobody.stdout))

        for args in (["brm"], ["brm", "crashy"], ["brm", "crashed", "--server", "https://host/path"],
                     ["brm", "crashed", "--ca-file"]):
            usage = send(*args)
            if usage.returncode != 2 or usage.stdout or "orvane-launcher-tool: " not in usage.stderr:
                fail("%r gave %d %r %r" % (args, usage.returncode, usage.stdout, usage.stderr))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
    print("PASS")
