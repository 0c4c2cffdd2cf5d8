#!/usr/bin/env python3
"""keshctl watch as a user runs it: one snapshot with --once, plain snapshots into a pipe, and the
live view on a pseudo-terminal, each on a throwaway ask-each-time profile. Expected codes come
from an independent RFC 4226/6238 implementation (hmac, hashlib)."""
import base64
import fcntl
import hmac
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import unittest
from pathlib import Path

KESHCTL = sys.argv.pop(1) if len(sys.argv) > 1 else "keshctl"
PASSCODE = "Wätch-pässcode 7"
SHA1_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
SEED = "JBSWY3DPEHPK3PXP"
TIMEOUT = 30


class Account:
    def __init__(self, url, issuer, account, seed, digits=6, period=30, algorithm="sha1",
                 counter=None):
        self.url, self.issuer, self.account = url, issuer, account
        self.seed, self.digits, self.period = seed, digits, period
        self.algorithm, self.counter = algorithm, counter

    def code(self, now):
        key = base64.b32decode(self.seed + "=" * (-len(self.seed) % 8))
        step = self.counter if self.counter is not None else int(now // self.period)
        mac = hmac.new(key, struct.pack(">Q", step), self.algorithm).digest()
        offset = mac[-1] & 0x0F
        value = struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF
        return str(value % 10 ** self.digits).zfill(self.digits)


ACCOUNTS = [
    Account(f"otpauth://totp/ACME:alice?secret={SHA1_SEED}&digits=8", "ACME", "alice",
            SHA1_SEED, digits=8),
    Account(f"otpauth://totp/B%C3%A4nk%20%E6%9D%B1%E4%BA%AC:bob?secret={SEED}&algorithm=SHA256"
            "&period=60", "Bänk 東京", "bob", SEED, period=60, algorithm="sha256"),
    Account(f"otpauth://hotp/Hoppy:carol?secret={SEED}&counter=5", "Hoppy", "carol", SEED,
            counter=5),
    # A name that tries to drive the terminal.
    Account(f"otpauth://totp/Evil%1B%5B2J:mallory?secret={SEED}&algorithm=SHA512&digits=8",
            "Evil\ufffd[2J", "mallory", SEED, digits=8, algorithm="sha512"),
]


def formatted(code, separator):
    if not separator:
        return code
    return (code[:3] + (separator if len(code) > 3 else "") + code[3:6] +
            (separator if len(code) > 7 else "") + code[6:])


class Profile:
    """A store and a settings folder of their own; nothing the user has is touched."""

    def __init__(self, root):
        self.store, self.config = Path(root, "store"), Path(root, "config")
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def args(self, *args):
        return [KESHCTL, "--store-dir", str(self.store), "--config-dir", str(self.config), *args]

    def run(self, *args, passcode=PASSCODE):
        stdin = (passcode + "\n").encode() if passcode is not None else b""
        return subprocess.run(self.args(*args), input=stdin, capture_output=True,
                              timeout=TIMEOUT, env=self.env)

    def create(self, accounts):
        steps = [["init", "--ask-each-time", "--passcode-stdin"]]
        if accounts:
            steps.append(["add", "--passcode-stdin", *[a.url for a in accounts]])
        for args in steps:
            result = self.run(*args)
            assert result.returncode == 0, result.stderr.decode()

    def set_preferences(self, **values):
        suite = self.config / "group.org.kesh.Davezeziv.ini"
        text = suite.read_text(encoding="utf-8")
        lines = "".join(f"{key}={value}\n" for key, value in values.items())
        suite.write_text(text.replace("[General]\n", "[General]\n" + lines, 1), encoding="utf-8")


def row_of(lines, account):
    for line in lines:
        if line.startswith(account.issuer + " ") and f" {account.account} " in line + " ":
            return line
    raise AssertionError(f"no line for {account.issuer}: {lines}")


def assert_codes(test, lines, accounts, started, ended, separator=""):
    for account in accounts:
        line = row_of(lines, account)
        codes = {formatted(account.code(t), separator) for t in (started, ended)}
        test.assertTrue(any(f"  {code}" in line for code in codes), (line, codes))
        countdown = re.search(r" (\d+)s$", line)
        if account.counter is not None:
            test.assertIsNone(countdown, line)
        else:
            test.assertIsNotNone(countdown, line)
            test.assertTrue(1 <= int(countdown.group(1)) <= account.period, line)


class OnceAndPlain(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.profile = Profile(self.root.name)

    def tearDown(self):
        self.root.cleanup()

    def test_once_prints_every_account_with_its_code(self):
        self.profile.create(ACCOUNTS)
        self.profile.set_preferences(separatorString="·")
        started = time.time()
        result = self.profile.run("watch", "--once", "--passcode-stdin")
        ended = time.time()
        out = result.stdout.decode("utf-8")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\x1b", result.stdout)
        self.assertNotIn(PASSCODE.encode(), result.stdout + result.stderr)
        lines = out.splitlines()
        self.assertEqual(len(lines), len(ACCOUNTS), out)
        assert_codes(self, lines, ACCOUNTS, started, ended, separator="·")

    def test_once_says_why_it_cannot_show_codes(self):
        def no_payload(profile):
            profile.create([])
            (profile.store / "tokens").unlink()

        cases = [
            ("sync off", lambda p: None, ["--passcode-stdin"], PASSCODE, "Sync is off"),
            ("wrong passcode", lambda p: p.create(ACCOUNTS), ["--passcode-stdin"], "wrong",
             "wrong passcode or damaged payload"),
            ("damaged payload", lambda p: (p.create(ACCOUNTS), (p.store / "tokens").write_bytes(
                (p.store / "tokens").read_bytes()[:-1] + b"\0")), ["--passcode-stdin"], PASSCODE,
             "wrong passcode or damaged payload"),
            ("no payload", no_payload, ["--passcode-stdin"], PASSCODE, "no payload in the store"),
            ("no passcode, no terminal", lambda p: p.create(ACCOUNTS), [], None,
             "asks for the passcode each time"),
        ]
        for name, prepare, args, passcode, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                profile = Profile(root)
                prepare(profile)
                result = subprocess.run(profile.args("watch", "--once", *args),
                                        input=(passcode + "\n").encode() if passcode else b"",
                                        capture_output=True, timeout=TIMEOUT, env=profile.env,
                                        start_new_session=True)
                self.assertEqual(result.returncode, 1, result)
                self.assertIn(message, result.stdout.decode())
                self.assertNotIn(b"\x1b", result.stdout)

    def test_usage_errors(self):
        for args, stdin, status, message in [
            (["--frobnicate"], PASSCODE, 2, "unknown argument"),
            (["--passcode-stdin", "--once"], None, 1, "no passcode on standard input"),
        ]:
            with self.subTest(args=args):
                result = self.profile.run("watch", *args, passcode=stdin)
                self.assertEqual(result.returncode, status)
                self.assertIn(message, result.stderr.decode())

    def test_pipe_gets_a_new_snapshot_when_the_list_changes_and_leaves_on_sigint(self):
        self.profile.create(ACCOUNTS[:1])
        with subprocess.Popen(self.profile.args("watch", "--passcode-stdin"),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              env=self.profile.env) as watch:
            try:
                watch.stdin.write((PASSCODE + "\n").encode())
                watch.stdin.close()
                reader = LineReader(watch.stdout.fileno())
                self.assertTrue(reader.wait_for(b"ACME"), reader.data)
                later = Account(f"otpauth://totp/Later:dave?secret={SEED}", "Later", "dave",
                                SEED)
                self.assertEqual(self.profile.run("add", "--passcode-stdin", later.url).returncode,
                                 0)
                self.assertTrue(reader.wait_for(b"Later"), reader.data)
                watch.send_signal(signal.SIGINT)
                self.assertEqual(watch.wait(TIMEOUT), 0)
            finally:
                if watch.poll() is None:
                    watch.kill()
        snapshots = reader.data.decode().split("\n\n")
        self.assertGreaterEqual(len(snapshots), 2)
        self.assertNotIn("Later", snapshots[0])
        self.assertIn("ACME", snapshots[-1])
        self.assertNotIn(b"\x1b", reader.data)


class LineReader:
    """Collects what a descriptor gives, polling with a deadline instead of fixed sleeps."""

    def __init__(self, fd):
        self.fd, self.data = fd, b""

    def wait_for(self, needle, after=0, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while needle not in self.data[after:]:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not self.read(remaining):
                return False
        return True

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], min(timeout, 1.0))
        if not ready:
            return True
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # the pseudo-terminal's other side has closed
            return False
        self.data += chunk
        return bool(chunk)


def columns_of(text):
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class LiveView(unittest.TestCase):
    COLUMNS, ROWS = 40, 20

    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.profile = Profile(self.root.name)
        self.profile.create(ACCOUNTS)
        self.profile.set_preferences(changeColorWhenCodeWillChange="true")
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ,
                    struct.pack("HHHH", self.ROWS, self.COLUMNS, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)

        def take_terminal():
            fcntl.ioctl(1, termios.TIOCSCTTY, 0)

        self.watch = subprocess.Popen(self.profile.args("watch", "--passcode-stdin"),
                                      stdin=subprocess.PIPE, stdout=self.slave,
                                      stderr=self.slave, env=self.profile.env,
                                      start_new_session=True, preexec_fn=take_terminal)
        self.watch.stdin.write((PASSCODE + "\n").encode())
        self.watch.stdin.close()
        self.screen = LineReader(self.master)

    def tearDown(self):
        if self.watch.poll() is None:
            self.watch.kill()
            self.watch.wait()
        os.close(self.master)
        os.close(self.slave)
        self.root.cleanup()

    def leave_with(self, key):
        os.write(self.master, key)
        self.assertEqual(self.watch.wait(TIMEOUT), 0)
        self.screen.wait_for(b"\x1b[?1049l", timeout=5)
        self.assertEqual(termios.tcgetattr(self.slave)[3], self.modes_before[3])
        out = self.screen.data
        order = [out.index(b"\x1b[?1049h"), out.index(b"\x1b[?25l"),
                 out.rindex(b"\x1b[?25h"), out.rindex(b"\x1b[?1049l")]
        self.assertEqual(order, sorted(order), out[-200:])
        self.assertTrue(out.rstrip().endswith(b"\x1b[?1049l"), out[-200:])
        return out

    def assert_frames_fit(self, output, columns):
        """Lines cut to the width, never inside a character; names cannot move the cursor."""
        frames = output.decode("utf-8").split("\x1b[H")[1:]
        self.assertTrue(frames)
        for frame in frames:
            visible = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", frame)
            # The terminal's own output processing turns each line feed into "\r\n".
            lines = visible.replace("\r", "").split("\n")
            self.assertLessEqual(len(lines), self.ROWS + 1)
            for line in lines:
                self.assertLessEqual(columns_of(line), columns, repr(line))
                self.assertNotIn("\x1b", line)

    def test_follows_changes_and_resizes_and_leaves_on_q(self):
        self.assertTrue(self.screen.wait_for(b"ACME"), self.screen.data)
        # The colour preference is on: bars are green, red in their last quarter.
        self.assertRegex(self.screen.data, rb"\x1b\[3[12]m")
        mark = len(self.screen.data)
        later = Account(f"otpauth://totp/Later:dave?secret={SEED}", "Later", "dave", SEED)
        self.assertEqual(self.profile.run("add", "--passcode-stdin", later.url).returncode, 0)
        self.assertTrue(self.screen.wait_for(b"Later", after=mark), self.screen.data[mark:])

        narrow = 24
        mark = len(self.screen.data)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", self.ROWS, narrow, 0, 0))
        self.assertTrue(self.screen.wait_for(b"\x1b[2J\x1b[H", after=mark))
        resized = self.screen.data.index(b"\x1b[2J\x1b[H", mark)
        out = self.leave_with(b"q")

        self.assert_frames_fit(out[:mark], self.COLUMNS)
        self.assert_frames_fit(out[resized:], narrow)
        text = out.decode("utf-8")
        self.assertIn("Bänk", text)
        self.assertNotIn(PASSCODE, text)

    def test_ctrl_c_leaves_cleanly(self):
        self.assertTrue(self.screen.wait_for(b"ACME"), self.screen.data)
        self.leave_with(b"\x03")


if __name__ == "__main__":
    unittest.main()
