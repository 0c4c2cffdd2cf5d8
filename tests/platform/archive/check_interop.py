#!/usr/bin/env python3
"""Checks keyed archives against Python's plistlib, an independent binary property-list reader
and writer: what archive_interop_tool writes must read back with the right keys, kinds and
values, and what plistlib writes the way Apple does must decode through our unarchiver.

usage: check_interop.py PATH_TO_archive_interop_tool
"""
import json
import plistlib
import random
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = None
UINT64_MAX = 2**64 - 1


class Archive:
    def __init__(self, path):
        self.raw = Path(path).read_bytes()
        self.plist = plistlib.loads(self.raw)
        self.objects = self.plist["$objects"]

    def deref(self, value):
        assert isinstance(value, plistlib.UID), f"{value!r} is not a UID"
        return self.objects[value.data]

    def root(self):
        return self.deref(self.plist["$top"]["root"])

    def classes(self, obj):
        cls = self.deref(obj["$class"])
        return cls["$classname"], cls["$classes"]


class WrittenByUs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subprocess.run([TOOL, "write", cls.dir.name], check=True)
        cls.tokens = Archive(Path(cls.dir.name) / "tokens.archive")
        cls.values = Archive(Path(cls.dir.name) / "values.archive")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_container_layout(self):
        for archive in (self.tokens, self.values):
            self.assertEqual(archive.plist["$archiver"], "NSKeyedArchiver")
            self.assertEqual(archive.plist["$version"], 100000)
            self.assertEqual(list(archive.plist["$top"]), ["root"])
            self.assertEqual(archive.objects[0], "$null")

    def test_token_list(self):
        t = self.tokens
        root = t.root()
        self.assertEqual(t.classes(root), ("NSArray", ["NSArray", "NSObject"]))
        hotp, totp = (t.deref(uid) for uid in root["NS.objects"])
        for token in (hotp, totp):
            self.assertEqual(t.classes(token),
                             ("varnokCommon.OTPToken", ["varnokCommon.OTPToken", "NSObject"]))

        self.assertEqual(t.deref(hotp["secret"]), b"12345678901234567890")
        self.assertEqual(t.deref(hotp["issuer"]), "Grüße 🔑")
        self.assertEqual(t.deref(hotp["accountName"]), "alice@example.org")
        self.assertIs(type(hotp["numDigits"]), int)  # inline
        self.assertEqual(hotp["numDigits"], 8)
        self.assertEqual(t.deref(hotp["algorithm"]), "SHA512")
        self.assertEqual(t.deref(hotp["uniqueID"]), "2F0F3B5C-6B64-4A7B-9C53-0A1D5E8F7A11")
        self.assertEqual(t.deref(hotp["type"]), "hotp")
        counter = t.deref(hotp["counter"])  # a number object
        self.assertIs(type(counter), int)
        self.assertEqual(counter, UINT64_MAX)
        self.assertEqual(t.deref(hotp["accentColor"]), "FF0000FF")
        self.assertNotIn("period", hotp)
        # Apple's 16-byte form: marker 0x14, zero high half.
        self.assertIn(b"\x14" + bytes(8) + b"\xff" * 8, t.raw)

        self.assertEqual(t.deref(totp["secret"]), b"\x00\xff\x10")
        self.assertEqual(totp["period"], -30)  # negative inline integer
        self.assertEqual(totp["numDigits"], 6)
        for absent in ("issuer", "accountName", "counter", "accentColor"):
            self.assertNotIn(absent, totp)
        self.assertEqual(t.deref(totp["type"]), "totp")
        self.assertEqual(t.deref(totp["algorithm"]), "SHA1")

    def test_values(self):
        v = self.values
        root = v.root()
        self.assertEqual(v.classes(root)[0], "NSDictionary")
        keys = [v.deref(uid) for uid in root["NS.keys"]]
        entries = dict(zip(keys, (v.deref(uid) for uid in root["NS.objects"])))
        self.assertEqual(entries["text"], "plain")
        self.assertEqual(entries["unicode"], "été 🔑")
        self.assertEqual(entries["data"], b"\x01\x02\x03")
        self.assertEqual(entries["minusOne"], -1)
        self.assertEqual(entries["uint64Max"], UINT64_MAX)
        self.assertEqual(entries["twoTo63"], 2**63)
        self.assertEqual(entries["int64Max"], 2**63 - 1)
        self.assertIs(type(entries["real"]), float)
        self.assertEqual(entries["real"], -2.75)
        self.assertIs(entries["yes"], True)

        self.assertEqual(v.classes(entries["list"])[0], "NSArray")
        self.assertEqual([v.deref(u) for u in entries["list"]["NS.objects"]], ["a", 2])
        self.assertEqual(v.classes(entries["set"])[0], "NSSet")
        self.assertEqual([v.deref(u) for u in entries["set"]["NS.objects"]], ["only"])
        nested = entries["nested"]
        self.assertEqual(v.classes(nested)[0], "NSDictionary")
        inner = v.deref(nested["NS.objects"][0])
        self.assertEqual(inner["NS.objects"], [])
        self.assertEqual(v.classes(entries["uuid"]), ("NSUUID", ["NSUUID", "NSObject"]))
        self.assertEqual(entries["uuid"]["NS.uuidbytes"].hex(), "a8f5c718d23449b0a891136f94c41213")
        self.assertEqual(v.classes(entries["date"]), ("NSDate", ["NSDate", "NSObject"]))
        self.assertEqual(entries["date"]["NS.time"], 625945468.5)

        inline = entries["inline"]
        self.assertEqual(v.classes(inline), ("Kesh.Inline", ["Kesh.Inline", "Kesh.Base", "NSObject"]))
        self.assertEqual(inline["negative"], -42)
        self.assertEqual(inline["minimum"], -2**63)
        self.assertEqual(inline["small"], 300)
        self.assertIs(inline["flag"], True)
        self.assertEqual(inline["half"], 0.5)
        self.assertEqual(inline["nothing"], plistlib.UID(0))
        self.assertEqual(v.deref(inline["counter"]), UINT64_MAX)


class WrittenByPython(unittest.TestCase):
    """A token list laid out by hand with $objects shuffled; plistlib writes 2**64-1 as a 16-byte
    integer and negative numbers in 8 bytes, as Apple does."""

    def make_archive(self):
        uid = plistlib.UID
        slots = {}

        def add(name, value):
            slots[name] = value

        add("array_class", {"$classname": "NSMutableArray",
                            "$classes": ["NSMutableArray", "NSArray", "NSObject"]})
        add("token_class", {"$classname": "varnokCommon.OTPToken",
                            "$classes": ["varnokCommon.OTPToken", "NSObject"]})
        add("root", {"$class": "array_class", "NS.objects": ["token1", "token2"]})
        add("token1", {"$class": "token_class", "secret": "secret1", "issuer": "issuer1",
                       "numDigits": 8, "algorithm": "sha256", "uniqueID": "id1", "type": "hotp",
                       "counter": "counter1", "period": -1})
        add("token2", {"$class": "token_class", "secret": "secret2", "numDigits": 6,
                       "algorithm": "sha1", "type": "totp", "period": 30, "accountName": "acct2"})
        add("secret1", b"\x01\x02")
        add("secret2", b"")
        add("issuer1", "Café 🔑")
        add("sha256", "SHA256")
        add("sha1", "SHA1")
        add("id1", "ID-ONE")
        add("hotp", "hotp")
        add("totp", "totp")
        add("counter1", UINT64_MAX)
        add("acct2", "bob")

        names = list(slots)
        random.Random(7).shuffle(names)
        order = ["$null"] + names
        index = {name: i for i, name in enumerate(order)}

        def resolve(value):
            if isinstance(value, dict):
                out = {}
                for key, item in value.items():
                    if isinstance(item, str) and item in index and key not in ("$classname",):
                        out[key] = uid(index[item])
                    elif isinstance(item, list) and key == "NS.objects":
                        out[key] = [uid(index[name]) for name in item]
                    else:
                        out[key] = item
                return out
            return value

        objects = ["$null"] + [resolve(slots[name]) for name in names]
        return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver",
                               "$top": {"root": uid(index["root"])}, "$objects": objects},
                              fmt=plistlib.FMT_BINARY)

    def test_decodes(self):
        data = self.make_archive()
        self.assertIn(b"\x14" + bytes(8) + b"\xff" * 8, data)
        self.assertIn(b"\x13" + b"\xff" * 8, data)
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "python.archive"
            path.write_bytes(data)
            out = subprocess.run([TOOL, "dump", str(path)], check=True, capture_output=True,
                                 text=True).stdout
        token1, token2 = (entry["token"] for entry in json.loads(out))
        self.assertEqual(token1, {"secret": "0102", "issuer": "Café 🔑", "accountName": None,
                                  "numDigits": 8, "algorithm": "SHA256", "uniqueID": "ID-ONE",
                                  "type": "hotp", "period": -1, "counter": UINT64_MAX,
                                  "accentColor": None})
        self.assertEqual(token2, {"secret": "", "issuer": None, "accountName": "bob",
                                  "numDigits": 6, "algorithm": "SHA1", "uniqueID": "fresh",
                                  "type": "totp", "period": 30, "counter": None,
                                  "accentColor": None})

    def test_rejects_a_negative_counter(self):
        data = self.make_archive().replace(b"\x14" + bytes(8) + b"\xff" * 8,
                                           b"\x14" + b"\xff" * 16)
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "bad.archive"
            path.write_bytes(data)
            result = subprocess.run([TOOL, "dump", str(path)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("NSInvalidUnarchiveOperationException", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    TOOL = sys.argv.pop(1)
    unittest.main()
