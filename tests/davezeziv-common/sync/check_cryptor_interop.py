#!/usr/bin/env python3
"""Checks the version-3 container against an independent implementation: Python's hashlib
(PBKDF2-HMAC-SHA1) and hmac (HMAC-SHA256) with the openssl command line (AES-256-CBC, PKCS#7).
Containers written by cryptor_interop_tool must open here, and containers built here must open
in the tool.

usage: check_cryptor_interop.py PATH_TO_cryptor_interop_tool
"""
import hashlib
import hmac
import os
import subprocess
import sys
import unicodedata

HMAC_MISMATCH_EXIT = 10 + 1
UNKNOWN_HEADER_EXIT = 10 + 2


def aes(direction, key, iv, data):
    flag = "-e" if direction == "encrypt" else "-d"
    return subprocess.run(
        ["openssl", "enc", flag, "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
        input=data, capture_output=True, check=True).stdout


def make_key(password, salt):
    return hashlib.pbkdf2_hmac("sha1", password, salt, 10000, 32)


def tool(path, args, data):
    return subprocess.run([path, *args], input=data, capture_output=True)


def padded(length):
    return 16 * (length // 16 + 1)


def python_open(container, password):
    assert container[0] == 3 and container[1] == 1, container[:2]
    encryption_salt, hmac_salt, iv = container[2:10], container[10:18], container[18:34]
    body, tag = container[:-32], container[-32:]
    expected = hmac.new(make_key(password, hmac_salt), body, hashlib.sha256).digest()
    assert hmac.compare_digest(expected, tag), "HMAC does not verify"
    return aes("decrypt", make_key(password, encryption_salt), iv, container[34:-32])


def python_seal(plain, password):
    encryption_salt, hmac_salt, iv = os.urandom(8), os.urandom(8), os.urandom(16)
    header = bytes([3, 1]) + encryption_salt + hmac_salt + iv
    body = header + aes("encrypt", make_key(password, encryption_salt), iv, plain)
    return body + hmac.new(make_key(password, hmac_salt), body, hashlib.sha256).digest()


def main(path):
    passwords = [
        "correct horse battery staple",
        "",
        unicodedata.normalize("NFC", "pässwörd ✓ 🔑"),
        "x" * 100,  # longer than a SHA-1 block
    ]
    lengths = [0, 1, 15, 16, 17, 1000, 100000]
    for text in passwords:
        password = text.encode("utf-8")
        for length in lengths:
            plain = os.urandom(length)
            where = f"password {text!r}, {length} bytes"

            ours = tool(path, ["encrypt", password.hex()], plain)
            assert ours.returncode == 0, (where, ours.stderr)
            container = ours.stdout
            assert len(container) == 34 + padded(length) + 32, where
            assert python_open(container, password) == plain, where

            theirs = python_seal(plain, password)
            opened = tool(path, ["decrypt", password.hex()], theirs)
            assert opened.returncode == 0, (where, opened.stderr)
            assert opened.stdout == plain, where

        changed = bytearray(theirs)
        changed[40] ^= 0x01
        result = tool(path, ["decrypt", password.hex()], bytes(changed))
        assert result.returncode == HMAC_MISMATCH_EXIT and not result.stdout, (text, result)

    # The same text in another normalisation form is another password.
    nfc = unicodedata.normalize("NFC", "café").encode("utf-8")
    nfd = unicodedata.normalize("NFD", "café").encode("utf-8")
    assert nfc != nfd
    result = tool(path, ["decrypt", nfd.hex()], python_seal(b"token list", nfc))
    assert result.returncode == HMAC_MISMATCH_EXIT, result

    result = tool(path, ["decrypt", b"pw".hex()], bytes([2]) + python_seal(b"x", b"pw")[1:])
    assert result.returncode == UNKNOWN_HEADER_EXIT, result

    # Key form: 03 00, IV, ciphertext, HMAC.
    encryption_key, hmac_key = os.urandom(32), os.urandom(32)
    keys = [encryption_key.hex(), hmac_key.hex()]
    for length in lengths:
        plain = os.urandom(length)
        ours = tool(path, ["encrypt-keys", *keys], plain)
        assert ours.returncode == 0, ours.stderr
        container = ours.stdout
        assert len(container) == 18 + padded(length) + 32
        assert container[:2] == bytes([3, 0])
        tag = hmac.new(hmac_key, container[:-32], hashlib.sha256).digest()
        assert hmac.compare_digest(tag, container[-32:])
        assert aes("decrypt", encryption_key, container[2:18], container[18:-32]) == plain

        iv = os.urandom(16)
        body = bytes([3, 0]) + iv + aes("encrypt", encryption_key, iv, plain)
        theirs = body + hmac.new(hmac_key, body, hashlib.sha256).digest()
        opened = tool(path, ["decrypt-keys", *keys], theirs)
        assert opened.returncode == 0 and opened.stdout == plain, opened.stderr

    print("containers agree with hashlib, hmac and openssl enc")


if __name__ == "__main__":
    main(sys.argv[1])
