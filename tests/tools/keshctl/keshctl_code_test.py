#!/usr/bin/env python3
"""Runs keshctl code as a user would and checks its output and exit status."""
import subprocess
import sys
import unittest

KESHCTL = sys.argv.pop(1) if len(sys.argv) > 1 else "keshctl"

# RFC 6238 seeds as Base32.
SHA1_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
SHA256_SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA"
SHA512_SEED = ("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
               "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA")


def keshctl(*args):
    return subprocess.run([KESHCTL, *args], capture_output=True, text=True, timeout=30)


class CodeCommand(unittest.TestCase):
    def test_prints_rfc6238_codes(self):
        cases = [
            ("59", "SHA1", SHA1_SEED, "94287082"),
            ("1111111109.9", "SHA1", SHA1_SEED, "07081804"),
            ("1234567890", "SHA256", SHA256_SEED, "91819424"),
            ("20000000000", "SHA512", SHA512_SEED, "47863826"),
        ]
        for time, algorithm, seed, code in cases:
            url = f"otpauth://totp/ACME:alice?secret={seed}&algorithm={algorithm}&digits=8"
            for args in (["--time", time, url], [f"--time={time}", url], [url, "--time", time]):
                with self.subTest(args=args):
                    result = keshctl("code", *args)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, code + "\n", ""))

    def test_hotp_uses_the_counter(self):
        result = keshctl("code", f"otpauth://hotp/x?secret={SHA1_SEED}&counter=9")
        self.assertEqual((result.returncode, result.stdout), (0, "520489\n"))

    def test_now_by_default(self):
        result = keshctl("code", f"otpauth://totp/x?secret={SHA1_SEED}")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^[0-9]{6}\n$")

    def test_unreadable_urls_fail_with_one_line_and_status_2(self):
        for url in ["https://example.org/?secret=AAAA", "otpauth://totp/x?issuer=A",
                    "otpauth://hotp/x?secret=AAAA", "otpauth://totp/x y?secret=AAAA",
                    "otpauth://totp?secret=AAAA", "not a url"]:
            with self.subTest(url=url):
                result = keshctl("code", url)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_bad_arguments_are_usage_errors(self):
        for args in [[], ["--time"], ["--time", "soon", "otpauth://totp/x?secret=AA"],
                     ["--time", "nan", "otpauth://totp/x?secret=AA"], ["--bogus"],
                     ["otpauth://totp/x?secret=AA", "otpauth://totp/y?secret=AA"]]:
            with self.subTest(args=args):
                result = keshctl("code", *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertIn("usage:", result.stderr)

    def test_help_lists_the_commands(self):
        result = keshctl("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("keshctl code [--time SECONDS] URL", result.stdout)
        self.assertNotEqual(keshctl("frobnicate").returncode, 0)


if __name__ == "__main__":
    unittest.main()
