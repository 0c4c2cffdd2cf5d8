#!/usr/bin/env python3
"""keshctl's sync commands on throwaway profiles, as a user runs them: the payload, the shared
settings and the session's keychain are the real ones (the test sandbox's). Codes are checked
against RFC 6238 and RFC 4226 vectors and an independent HOTP. Every run has no controlling
terminal unless a test gives it one, so nothing can wait for a prompt."""
import hashlib
import hmac
import json
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

KESHCTL = sys.argv.pop(1) if len(sys.argv) > 1 else "keshctl"
PASSCODE = "Pässcode ✓ 1"

# RFC 6238 seeds as Base32 (the RFC 4226 seed is the SHA-1 one).
SHA1_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
SHA256_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA"
SHA512_SEED = ("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
               "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA")
MAX_COUNTER = 2**64 - 1
# An issuer that JSON must escape and a terminal must not receive raw: quote, backslash, a
# control character, non-ASCII.
AWKWARD = 'Q"\\\x01✓'
AWKWARD_URL_PART = "Q%22%5C%01%E2%9C%93"

URLS = [
    f"otpauth://totp/ACME:alice?secret={SHA1_SEED}&digits=8",
    f"otpauth://totp/B:bob?secret={SHA256_SEED}&algorithm=SHA256&digits=8",
    f"otpauth://totp/C:carol?secret={SHA512_SEED}&algorithm=SHA512&digits=8",
    f"otpauth://hotp/D:dave?secret={SHA1_SEED}&counter=9",
    f"otpauth://hotp/{AWKWARD_URL_PART}:erin?secret={SHA1_SEED}&counter={MAX_COUNTER}"
    f"&issuer={AWKWARD_URL_PART}",
]
# (time, [codes of URLS in order]); the HOTP codes do not depend on the time.
RFC_CODES = [
    ("59", ["94287082", "46119246", "90693936"]),
    ("1111111109", ["07081804", "68084774", "25091201"]),
]


def hotp(counter, secret=b"12345678901234567890", digits=6):
    mac = hmac.new(secret, counter.to_bytes(8, "big"), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    value = int.from_bytes(mac[offset:offset + 4], "big") & 0x7FFFFFFF
    return str(value % 10**digits).zfill(digits)


def line(passcode):
    return passcode.encode() + b"\n"


class Profile:
    """One store folder and one settings folder."""

    def __init__(self, root, name):
        self.store = Path(root) / name / "store"
        self.config = Path(root) / name / "config"
        self.payload = self.store / "tokens"

    def args(self, *args):
        return [KESHCTL, "--store-dir", str(self.store), "--config-dir", str(self.config), *args]

    def run(self, *args, stdin=b""):
        return subprocess.run(self.args(*args), input=stdin, capture_output=True, timeout=60,
                              start_new_session=True)

    def status(self):
        result = self.run("status", "--json")
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    def codes_json(self, *args, stdin=b""):
        result = self.run("codes", "--json", *args, stdin=stdin)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    def on_terminal(self, args, answers):
        """Runs on a new pseudo-terminal, typing each answer after its prompt appears (answers
        are (prompt, text, hidden)); returns the exit status and everything the terminal
        showed."""
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(KESHCTL, self.args(*args))
        shown = b""
        pending = list(answers)
        deadline = time.monotonic() + 60
        try:
            while time.monotonic() < deadline:
                # A passcode prompt turns echo off after it is shown, discarding what was typed
                # before; answer once it has.
                if pending and pending[0][0] in shown and not (
                        pending[0][2] and termios.tcgetattr(fd)[3] & termios.ECHO):
                    prompt, answer, _ = pending.pop(0)
                    shown = shown.replace(prompt, b"<" + prompt + b">", 1)
                    os.write(fd, answer + b"\n")
                if select.select([fd], [], [], 0.05)[0]:
                    try:
                        data = os.read(fd, 4096)
                    except OSError:
                        break
                    if not data:
                        break
                    shown += data
        finally:
            os.close(fd)
            _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status), shown.decode()


class BusMonitor:
    """Watches the product's cross-process signals on the session bus."""

    def __enter__(self):
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session", "interface='org.kesh.Davezeziv.Notify'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.seen = b""
        # The bus greets a new monitor; from then on it hears everything.
        assert self.wait_for(b"NameLost"), self.seen
        return self

    def __exit__(self, *_):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.seen and time.monotonic() < deadline:
            if select.select([self.process.stdout], [], [], 0.1)[0]:
                self.seen += os.read(self.process.stdout.fileno(), 65536)
        return text in self.seen


class SyncCommands(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = folder.name
        self.profile = Profile(self.root, "main")
        # The keychain item is shared by every profile: leave none behind.
        self.addCleanup(lambda: self.profile.run("disable"))

    def assertFails(self, result, words, status=1):
        self.assertEqual((result.returncode, result.stdout), (status, b""), result.stderr)
        self.assertIn(words, result.stderr.decode())

    def init_with_tokens(self, profile, *flags):
        self.assertEqual(profile.run("init", "--passcode-stdin", *flags,
                                     stdin=line(PASSCODE)).returncode, 0)
        added = profile.run("add", "--passcode-stdin", *URLS, stdin=line(PASSCODE))
        self.assertEqual(added.returncode, 0, added.stderr)

    def test_init_add_and_codes(self):
        profile = self.profile
        fresh = profile.status()
        self.assertEqual(fresh, {"syncEnabled": False, "passcodeMode": None,
                                 "payloadPresent": False, "lastError": None,
                                 "storeFolder": str(profile.store),
                                 "configFolder": str(profile.config)})

        self.assertEqual(profile.run("init", "--passcode-stdin", stdin=line(PASSCODE)).returncode,
                         0)
        self.assertEqual(profile.status() | {"storeFolder": "", "configFolder": ""},
                         {"syncEnabled": True, "passcodeMode": "saved", "payloadPresent": True,
                          "lastError": None, "storeFolder": "", "configFolder": ""})
        empty = profile.payload.read_bytes()
        self.assertFails(profile.run("init", "--passcode-stdin", stdin=line("other")),
                         "already holds a payload")
        self.assertEqual(profile.payload.read_bytes(), empty)
        self.assertEqual(profile.codes_json(), [])

        # One unreadable URL stops the lot, and its secret is not repeated.
        bad = profile.run("add", URLS[0], "otpauth://hotp/x?secret=SECRETSECRET")
        self.assertFails(bad, "URL 2 of 2", status=2)
        self.assertNotIn("SECRETSECRET", bad.stderr.decode())
        self.assertEqual(profile.payload.read_bytes(), empty)

        # The saved passcode writes the list back.
        added = profile.run("add", *URLS)
        self.assertEqual(added.returncode, 0, added.stderr)

        for moment, totp_codes in RFC_CODES:
            with self.subTest(time=moment):
                saved = profile.run("codes", "--json", "--time", moment)
                given = profile.run("codes", "--json", "--time", moment, "--passcode-stdin",
                                    stdin=line(PASSCODE))
                self.assertEqual(saved.returncode, 0, saved.stderr)
                self.assertEqual(saved.stdout, given.stdout)
                self.assertIn(b'"counter":18446744073709551615', saved.stdout)
                records = json.loads(saved.stdout)
                self.assertEqual([r["code"] for r in records],
                                 totp_codes + ["520489", hotp(MAX_COUNTER)])

        first, *_, last = records
        self.assertEqual(first, {"recordID": first["recordID"], "issuer": "ACME",
                                 "accountName": "alice", "type": "totp", "period": 30,
                                 "algorithm": "SHA1", "digits": 8, "accentColor": None,
                                 "code": "07081804"})
        self.assertEqual((last["issuer"], last["type"], last["counter"]),
                         (AWKWARD, "hotp", MAX_COUNTER))
        self.assertRegex(first["recordID"], r"^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}$")
        self.assertEqual(len({r["recordID"] for r in records}), len(URLS))

        table = profile.run("codes", "--time", "59").stdout.decode().splitlines()
        self.assertEqual(table[0].split(), ["ACME", "alice", "94287082", "1s"])
        self.assertEqual(table[-1].split(), ['Q"\\\ufffd✓', "erin", hotp(MAX_COUNTER)])
        self.assertNotIn("\x01", "".join(table))

    def test_failures_leave_standard_output_empty(self):
        profile = self.profile
        self.assertFails(profile.run("codes"), "sync is off")
        self.assertFails(profile.run("codes", "--passcode-stdin", stdin=line(PASSCODE)),
                         "no payload in the store")
        self.assertFails(profile.run("enable", "--passcode-stdin", stdin=line(PASSCODE)),
                         "no payload in the store")

        self.init_with_tokens(profile, "--ask-each-time")
        payload = profile.payload.read_bytes()
        cases = [
            (["codes", "--passcode-stdin"], line("wrong"), "wrong passcode or damaged payload"),
            (["codes", "--passcode-stdin"], b"", "no passcode on standard input"),
            # Ask-each-time mode without a terminal to ask on.
            (["codes"], b"", "no terminal"),
            (["add", URLS[0]], b"", "no terminal"),
            (["add", "--passcode-stdin", URLS[0]], line("wrong"), "wrong passcode"),
            (["reset"], b"", "no terminal"),
            (["import", "--replace", "/nonexistent/file"], b"", "/nonexistent/file"),
            (["import", "--replace", "-"], b"plain text, not a container" * 4, "not a passcode"),
            (["import", "--replace", "-"], bytes([3, 1]) + bytes(79), "shorter than"),
            (["import", "--replace", "-"], bytes([3, 1]) + bytes(100), "whole cipher blocks"),
            (["import", "--replace", "-"], bytes([3, 1]) + bytes(600000), "larger than 512000"),
        ]
        for args, stdin, words in cases:
            with self.subTest(args=args, words=words):
                self.assertFails(profile.run(*args, stdin=stdin), words)
                self.assertEqual(profile.payload.read_bytes(), payload)
        self.assertEqual(profile.status()["lastError"], None)

    def test_enable_disable_and_passcode_change(self):
        profile = self.profile
        self.init_with_tokens(profile)
        expected = profile.codes_json("--time", "59")

        self.assertEqual(profile.run("disable").returncode, 0)
        self.assertEqual(profile.status()["syncEnabled"], False)
        self.assertTrue(profile.payload.exists())
        self.assertFails(profile.run("codes"), "sync is off")
        self.assertEqual(profile.codes_json("--time", "59", "--passcode-stdin",
                                            stdin=line(PASSCODE)), expected)

        self.assertFails(profile.run("enable", "--passcode-stdin", stdin=line("wrong")),
                         "wrong passcode")
        self.assertEqual(profile.status()["syncEnabled"], False)
        self.assertEqual(profile.run("enable", "--passcode-stdin",
                                     stdin=line(PASSCODE)).returncode, 0)
        self.assertEqual(profile.codes_json("--time", "59"), expected)

        # Saved passcode: the keychain gets the new one.
        changed = profile.run("passcode-change", "--passcode-stdin", stdin=line("new ✓"))
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertFails(profile.run("codes", "--passcode-stdin", stdin=line(PASSCODE)),
                         "wrong passcode")
        self.assertEqual(profile.codes_json("--time", "59", "--passcode-stdin",
                                            stdin=line("new ✓")), expected)
        self.assertEqual(profile.codes_json("--time", "59"), expected)

        # Ask-each-time: the new passcode, then the current one.
        self.assertEqual(profile.run("enable", "--ask-each-time", "--passcode-stdin",
                                     stdin=line("new ✓")).returncode, 0)
        self.assertEqual(profile.status()["passcodeMode"], "ask-each-time")
        self.assertFails(profile.run("passcode-change", "--passcode-stdin",
                                     stdin=line("newer") + line("wrong")), "wrong passcode")
        changed = profile.run("passcode-change", "--passcode-stdin",
                              stdin=line("newer") + line("new ✓"))
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(profile.codes_json("--time", "59", "--passcode-stdin",
                                            stdin=line("newer")), expected)

    def test_changes_reach_the_other_programs_before_exit(self):
        profile = self.profile
        settings = b"org.kesh.Davezeziv.iCloudManagerDidChangeSettingsDarwinNotification"
        commands = [
            (["init", "--passcode-stdin"], line(PASSCODE)),
            (["add", URLS[0]], b""),
            (["passcode-change", "--passcode-stdin"], line("new")),
            (["enable", "--ask-each-time", "--passcode-stdin"], line("new")),
            (["disable"], b""),
        ]
        for args, stdin in commands:
            with self.subTest(args=args), BusMonitor() as monitor:
                result = profile.run(*args, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(monitor.wait_for(settings), monitor.seen)

    def test_prompts_on_the_terminal(self):
        profile = self.profile
        self.init_with_tokens(profile, "--ask-each-time")

        status, shown = profile.on_terminal(["codes", "--time", "59"],
                                            [(b"Sync passcode:", PASSCODE.encode(), True)])
        self.assertEqual(status, 0, shown)
        self.assertIn("94287082", shown)
        self.assertNotIn(PASSCODE, shown)

        status, shown = profile.on_terminal(["codes"], [(b"Sync passcode:", b"wrong", True)])
        self.assertEqual(status, 1, shown)
        self.assertIn("wrong passcode or damaged payload", shown)

        status, shown = profile.on_terminal(["reset"], [(b"[y/N]", b"n", False)])
        self.assertEqual(status, 1, shown)
        self.assertTrue(profile.payload.exists())
        status, shown = profile.on_terminal(["reset"], [(b"[y/N]", b"y", False)])
        self.assertEqual(status, 0, shown)
        self.assertFalse(profile.payload.exists())

    def test_import_and_reset(self):
        source = Profile(self.root, "source")
        self.init_with_tokens(source, "--ask-each-time")
        expected = source.codes_json("--time", "59", "--passcode-stdin", stdin=line(PASSCODE))

        profile = self.profile
        imported = profile.run("import", str(source.payload))
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.assertEqual(profile.payload.read_bytes(), source.payload.read_bytes())
        self.assertEqual(profile.codes_json("--time", "59", "--passcode-stdin",
                                            stdin=line(PASSCODE)), expected)

        other = Profile(self.root, "other")
        self.assertEqual(other.run("init", "--ask-each-time", "--passcode-stdin",
                                   stdin=line("other")).returncode, 0)
        self.assertFails(profile.run("import", str(other.payload)), "already holds a payload")
        self.assertEqual(profile.payload.read_bytes(), source.payload.read_bytes())
        self.assertEqual(profile.run("import", "--replace", str(other.payload)).returncode, 0)
        self.assertEqual(profile.payload.read_bytes(), other.payload.read_bytes())

        self.assertEqual(profile.run("enable", "--ask-each-time", "--passcode-stdin",
                                     stdin=line("other")).returncode, 0)
        reset = profile.run("reset", "--yes")
        self.assertEqual(reset.returncode, 0, reset.stderr)
        self.assertFalse(profile.payload.exists())
        self.assertEqual(profile.status() | {"storeFolder": "", "configFolder": ""},
                         {"syncEnabled": False, "passcodeMode": None, "payloadPresent": False,
                          "lastError": None, "storeFolder": "", "configFolder": ""})


if __name__ == "__main__":
    unittest.main()
