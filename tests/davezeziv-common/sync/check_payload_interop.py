#!/usr/bin/env python3
"""Builds a token payload without any of our code, the way another writer might: a keyed archive
from plistlib (objects in an order Apple's archiver never uses, one string shared by two tokens,
a counter above 2^63 as a 16-byte integer), sealed in the version-3 container by hashlib, hmac
and openssl enc. Our reader must give back every record as written, in list order, with the
codes this script computes itself (RFC 4226 / RFC 6238 with hmac and struct).

usage: check_payload_interop.py PATH_TO_payload_read_tool
"""
import hashlib
import hmac
import json
import plistlib
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
from plistlib import UID

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_cryptor_interop import python_seal  # noqa: E402

PASSCODE = "sync passcode ✓"
TIME = 1700000000.25
BIG_COUNTER = 2**63 + 0x123456789ABC

# In list order. "accent" is what the archive holds; "color" what the record shows.
TOKENS = [
    dict(uniqueID="0B6F9A51-7C1E-4E0A-9D2B-6A1F3C5E7D01", type="totp", algorithm="SHA1",
         secret=b"12345678901234567890", issuer="ACME Co", accountName="alice@example.com",
         digits=6, period=30, accent="FF0000FF", color="FF0000FF"),
    dict(uniqueID="1C7A0B62-8D2F-4F1B-8E3C-7B2A4D6F8E02", type="totp", algorithm="SHA256",
         secret=bytes(range(32)), issuer="Bänk ✓ 銀行", accountName="bob",
         digits=8, period=60),
    dict(uniqueID="2D8B1C73-9E30-4A2C-9F4D-8C3B5E7A9F03", type="hotp", algorithm="SHA1",
         secret=hashlib.sha256(b"big counter").digest(), issuer="ACME Co",
         accountName="carol", digits=6, counter=BIG_COUNTER),
    dict(uniqueID="3E9C2D84-AF41-4B3D-A05E-9D4C6F8BA004", type="hotp", algorithm="MD5",
         secret=b"\x00\xff" * 11, issuer=None, accountName="device", digits=7, counter=7),
    dict(uniqueID="4FAD3E95-B052-4C4E-B16F-AE5D7A9CB105", type="totp", algorithm="SHA512",
         secret=hashlib.sha512(b"long secret").digest(), issuer="Example", accountName="dave",
         digits=8, period=30, accent="#0a0", color="00AA00FF"),
]


def token_class():
    return {"$classname": "varnokCommon.OTPToken", "$classes": ["varnokCommon.OTPToken",
                                                                "NSObject"]}


def keyed_archive(tokens):
    """$null first as UID 0 means nil; then both class records, then the tokens from last to
    first, then their values, and the root array last."""
    objects = ["$null", token_class(),
               {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}]
    token_class_uid, array_class_uid = UID(1), UID(2)
    shared = {}

    def add(value):
        # Equal strings share one object, as in any archive with uniquing.
        key = (type(value), value)
        if key not in shared:
            shared[key] = UID(len(objects))
            objects.append(value)
        return shared[key]

    slots = {}
    for position in reversed(range(len(tokens))):
        slots[position] = len(objects)
        objects.append(None)
    for position in reversed(range(len(tokens))):
        token = tokens[position]
        record = {"$class": token_class_uid,
                  "secret": add(token["secret"]),
                  "numDigits": token["digits"],
                  "algorithm": add(token["algorithm"]),
                  "uniqueID": add(token["uniqueID"]),
                  "type": add(token["type"])}
        if token["issuer"] is not None:
            record["issuer"] = add(token["issuer"])
        record["accountName"] = add(token["accountName"])
        if "period" in token:
            record["period"] = token["period"]
        if "counter" in token:
            record["counter"] = add(token["counter"])
        if "accent" in token:
            record["accentColor"] = add(token["accent"])
        objects[slots[position]] = record
    root = {"$class": array_class_uid,
            "NS.objects": [UID(slots[position]) for position in range(len(tokens))]}
    objects.append(root)
    archive = {"$archiver": "NSKeyedArchiver", "$version": 100000,
               "$top": {"root": UID(len(objects) - 1)}, "$objects": objects}
    return plistlib.dumps(archive, fmt=plistlib.FMT_BINARY, sort_keys=False)


def hotp(secret, counter, algorithm, digits):
    digest = hmac.new(secret, struct.pack(">Q", counter), algorithm.lower()).digest()
    offset = digest[-1] & 0x0F
    # A short digest (MD5) can put the four bytes past its end; the system then shows 0.
    value = 0
    if offset + 4 <= len(digest):
        value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return str(value % 10**digits).zfill(digits)


def expected_code(token):
    counter = token["counter"] if "counter" in token else int(TIME // token["period"])
    return hotp(token["secret"], counter, token["algorithm"], token["digits"])


def read_payload(tool, store, config, passcode):
    return subprocess.run([tool, str(store), str(config), repr(TIME)],
                          input=(passcode + "\n").encode("utf-8"), capture_output=True)


def main(tool):
    # The code function itself, against RFC 4226 appendix D.
    assert [hotp(b"12345678901234567890", c, "SHA1", 6) for c in (0, 1, 9)] == \
        ["755224", "287082", "520489"]

    archive = keyed_archive(TOKENS)
    # plistlib must really have written the big counter as a 16-byte integer.
    assert b"\x14" + bytes(8) + BIG_COUNTER.to_bytes(8, "big") in archive
    payload = python_seal(archive, PASSCODE.encode("utf-8"))

    with tempfile.TemporaryDirectory() as folder:
        store, config = Path(folder) / "store", Path(folder) / "config"
        store.mkdir(mode=0o700)
        config.mkdir(mode=0o700)
        (store / "tokens").write_bytes(payload)

        result = read_payload(tool, store, config, PASSCODE)
        assert result.returncode == 0, result.stderr.decode()
        records = json.loads(result.stdout)
        assert len(records) == len(TOKENS), records
        for position, (record, token) in enumerate(zip(records, TOKENS)):
            expected = {
                "recordID": token["uniqueID"],
                "issuer": token["issuer"],
                "accountName": token["accountName"],
                "type": token["type"],
                "algorithm": token["algorithm"],
                "digits": str(token["digits"]),
                "accentColor": token.get("color"),
                "secret": token["secret"].hex(),
                "code": expected_code(token),
            }
            if "period" in token:
                expected["period"] = str(token["period"])
            else:
                expected["counter"] = str(token["counter"])
            assert record == expected, (position, record, expected)

        wrong = read_payload(tool, store, config, PASSCODE + " ")
        assert wrong.returncode == 1 and not wrong.stdout, wrong

        damaged = bytearray(payload)
        damaged[len(damaged) // 2] ^= 0x01
        (store / "tokens").write_bytes(bytes(damaged))
        refused = read_payload(tool, store, config, PASSCODE)
        assert refused.returncode == 1 and not refused.stdout, refused

    print(f"{len(TOKENS)} tokens written by plistlib, hashlib, hmac and openssl read back")


if __name__ == "__main__":
    main(sys.argv[1])
