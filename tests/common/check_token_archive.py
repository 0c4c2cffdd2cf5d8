#!/usr/bin/env python3
"""Reads a token list archive written by token_archive_writer with Python's plistlib, an
independent reader, and checks its keys and value kinds.

usage: check_token_archive.py PATH_TO_token_archive_writer
"""
import plistlib
import subprocess
import sys
import tempfile
from pathlib import Path
from plistlib import UID


def main(writer):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "tokens.archive"
        subprocess.run([writer, str(path)], check=True)
        raw = path.read_bytes()
    archive = plistlib.loads(raw)
    objects = archive["$objects"]

    def deref(uid):
        assert isinstance(uid, UID), f"{uid!r} is not a UID"
        return objects[uid.data]

    def classname(obj):
        return deref(obj["$class"])["$classname"]

    assert archive["$archiver"] == "NSKeyedArchiver"
    assert archive["$version"] == 100000
    assert objects[0] == "$null"
    root = deref(archive["$top"]["root"])
    assert classname(root) == "NSArray", classname(root)
    first, second = (deref(uid) for uid in root["NS.objects"])

    for token in (first, second):
        cls = deref(token["$class"])
        assert cls["$classname"] == "varnokCommon.OTPToken"
        assert cls["$classes"] == ["varnokCommon.OTPToken", "NSObject"], cls["$classes"]

    # Objects by reference, integers inline.
    assert deref(first["secret"]) == b"12345678901234567890"
    assert deref(first["issuer"]) == "ACME Co"
    assert deref(first["accountName"]) == "john@example.com"
    assert first["numDigits"] == 6 and type(first["numDigits"]) is int
    assert deref(first["algorithm"]) == "SHA256"
    assert deref(first["uniqueID"]) == "5D2C2A6E-2F0B-4E7B-9A53-8D1B1C9E0A11"
    assert deref(first["type"]) == "totp"
    assert first["period"] == 30 and type(first["period"]) is int
    assert "counter" not in first
    assert deref(first["accentColor"]) == "FF0000FF"
    expected_keys = {"$class", "secret", "issuer", "accountName", "numDigits", "algorithm",
                     "uniqueID", "type", "period", "accentColor"}
    assert set(first) == expected_keys, set(first)

    assert deref(second["secret"]) == b"\xff"
    assert deref(second["algorithm"]) == "MD5"
    assert deref(second["type"]) == "hotp"
    # Above 2^63 - 1: must read as the unsigned value, not a negative number.
    assert deref(second["counter"]) == 2**64 - 1, deref(second["counter"])
    assert not {"issuer", "accountName", "period", "accentColor"} & set(second)
    # The 16-byte integer marker, as Apple writes large unsigned values.
    assert b"\x14" + b"\x00" * 8 + b"\xff" * 8 in raw
    print("token archive reads back in plistlib")


if __name__ == "__main__":
    main(sys.argv[1])
