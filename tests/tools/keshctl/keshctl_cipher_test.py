#!/usr/bin/env python3
"""keshctl encrypt and decrypt as a user runs them, cross-checked against an independent
implementation of the container: PBKDF2 and HMAC from Python's hashlib/hmac, AES-256-CBC from the
openssl command line."""
import hashlib
import hmac
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

KESHCTL = sys.argv.pop(1) if len(sys.argv) > 1 else "keshctl"
PASSCODE = "Pässcode ✓ 1"


def keshctl(*args, stdin=b""):
    return subprocess.run([KESHCTL, *args], input=stdin, capture_output=True, timeout=60)


def encrypt(plain, passcode=PASSCODE, *args):
    return keshctl("encrypt", "--passcode-stdin", *args, stdin=passcode.encode() + b"\n" + plain)


def decrypt(container, passcode=PASSCODE, *args):
    return keshctl("decrypt", "--passcode-stdin", *args, stdin=passcode.encode() + b"\n" + container)


def derive(passcode, salt):
    return hashlib.pbkdf2_hmac("sha1", passcode.encode("utf-8"), salt, 10000, 32)


def openssl_aes(direction, data, key, iv):
    return subprocess.run(["openssl", "enc", direction, "-aes-256-cbc", "-K", key.hex(),
                           "-iv", iv.hex()], input=data, capture_output=True, check=True).stdout


def independent_encrypt(plain, passcode):
    encryption_salt, hmac_salt, iv = os.urandom(8), os.urandom(8), os.urandom(16)
    header = bytes([3, 1]) + encryption_salt + hmac_salt + iv
    ciphertext = openssl_aes("-e", plain, derive(passcode, encryption_salt), iv)
    mac = hmac.new(derive(passcode, hmac_salt), header + ciphertext, "sha256").digest()
    return header + ciphertext + mac


def independent_decrypt(container, passcode):
    header, ciphertext, mac = container[:34], container[34:-32], container[-32:]
    assert header[:2] == bytes([3, 1]), header[:2]
    expected = hmac.new(derive(passcode, header[10:18]), header + ciphertext, "sha256").digest()
    assert hmac.compare_digest(expected, mac), "HMAC mismatch"
    return openssl_aes("-d", ciphertext, derive(passcode, header[2:10]), header[18:34])


class CipherCommands(unittest.TestCase):
    def test_round_trip_and_sizes(self):
        for plain in [b"", b"x", bytes(range(256)) * 3, os.urandom(70000)]:
            with self.subTest(length=len(plain)):
                result = encrypt(plain)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(len(result.stdout), 34 + 16 * (len(plain) // 16 + 1) + 32)
                back = decrypt(result.stdout)
                self.assertEqual((back.returncode, back.stdout, back.stderr), (0, plain, b""))

    def test_independent_implementation_reads_what_we_write(self):
        plain = "tokens ✓ ".encode() * 100
        container = encrypt(plain).stdout
        self.assertEqual(independent_decrypt(container, PASSCODE), plain)

    def test_we_read_what_an_independent_implementation_writes(self):
        for plain in [b"", b"sixteen bytes!!!", os.urandom(1000)]:
            with self.subTest(length=len(plain)):
                container = independent_encrypt(plain, PASSCODE)
                result = decrypt(container)
                self.assertEqual((result.returncode, result.stdout), (0, plain))

    def test_wrong_passcode_or_damage_writes_nothing_and_says_both(self):
        container = bytearray(encrypt(b"secret tokens" * 10).stdout)
        damaged = bytes(container[:40]) + bytes([container[40] ^ 1]) + bytes(container[41:])
        for passcode, data in [("wrong", bytes(container)), (PASSCODE, damaged),
                               ("", bytes(container))]:
            with self.subTest(passcode=passcode):
                result = decrypt(data, passcode)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                message = result.stderr.decode()
                self.assertEqual(message.count("\n"), 1, message)
                self.assertIn("passcode", message)
                self.assertIn("damaged", message)

    def test_other_failures_are_named(self):
        cases = [(b"", "not an encrypted container"), (b"\x02" + bytes(100), "not an encrypted"),
                 (b"\x03\x01abc", "header"), (bytes([3, 0]) + bytes(80), "not made with a passcode")]
        for data, words in cases:
            with self.subTest(data=data[:4]):
                result = decrypt(data)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn(words, result.stderr.decode())

    def test_output_file_appears_only_after_authentication(self):
        with tempfile.TemporaryDirectory() as folder:
            source, out = Path(folder) / "in", Path(folder) / "out"
            plain = os.urandom(200000)
            source.write_bytes(encrypt(plain).stdout)
            result = keshctl("decrypt", "--passcode-stdin", str(source), "-o", str(out),
                             stdin=b"wrong\n")
            self.assertEqual(result.returncode, 1)
            self.assertEqual(sorted(p.name for p in Path(folder).iterdir()), ["in"])

            result = keshctl("decrypt", "--passcode-stdin", str(source), "-o", str(out),
                             stdin=PASSCODE.encode() + b"\n")
            self.assertEqual((result.returncode, result.stdout), (0, b""))
            self.assertEqual(out.read_bytes(), plain)
            self.assertEqual(out.stat().st_mode & 0o777, 0o600)
            self.assertEqual(sorted(p.name for p in Path(folder).iterdir()), ["in", "out"])

            encrypted = Path(folder) / "again"
            result = keshctl("encrypt", "--passcode-stdin", str(out), "-o", str(encrypted),
                             stdin=PASSCODE.encode() + b"\n")
            self.assertEqual(result.returncode, 0)
            self.assertEqual(independent_decrypt(encrypted.read_bytes(), PASSCODE), plain)

    def test_passcode_problems(self):
        self.assertEqual(encrypt(b"data", "").returncode, 1)  # empty passcode refused
        no_line = keshctl("decrypt", "--passcode-stdin", stdin=b"")
        self.assertEqual(no_line.returncode, 1)
        self.assertIn("passcode", no_line.stderr.decode())
        missing = keshctl("decrypt", "--passcode-stdin", "/nonexistent/file")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("/nonexistent/file", missing.stderr.decode())
        self.assertEqual(keshctl("decrypt", "--bogus").returncode, 2)


if __name__ == "__main__":
    unittest.main()
