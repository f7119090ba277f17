"""Tests of the tool that signs and compresses the challenge definitions."""

import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path
from xml.etree import ElementTree

ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "pack_challenges.py"


class PackChallengesTest(unittest.TestCase):
    def pack(self, banks: str, key_bits: int = 1024) -> subprocess.CompletedProcess[str]:
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        (self.folder / "source").write_text("<Any><!-- A remark. --><Banken/></Any>")
        (self.folder / "banks").write_text(banks)
        subprocess.run(["openssl", "genrsa", "-out", "key", str(key_bits)], cwd=self.folder, check=True)
        command = [sys.executable, "-B", TOOL, "source", "key", "packed", "modulus", "banks"]
        return subprocess.run(command, cwd=self.folder, capture_output=True, text=True, check=False)

    def test_the_banks_of_a_packager_are_built_in(self) -> None:
        self.assertEqual(self.pack(f"# Ours.\n\n10020030 {'ab' * 20}\n").stderr, "")
        content = zlib.decompress((self.folder / "packed").read_bytes())[128:].decode()
        self.assertEqual(content, f'<Any><Banken><Bank BLZ="10020030" Hash="{"AB" * 20}" /></Banken></Any>')

    def test_what_the_library_could_not_use_stops_the_build(self) -> None:
        for banks, key_bits, place in (("\n10020030 AB\n", 1024, "banks:2: "), ("", 2048, "key:1: ")):
            result = self.pack(banks, key_bits)
            self.assertNotEqual(result.returncode, 0)
            self.assertTrue(result.stderr.startswith(place), result.stderr)
            self.assertFalse((self.folder / "packed").exists())

    def test_the_shipped_definitions_list_no_bank(self) -> None:
        # We know no bank's true key hash, so only a packager's list may name banks.
        root = ElementTree.parse(ROOT / "resources" / "ChallengeDefinitions.xml").getroot()
        self.assertEqual(len(root.findall("Banken")), 1)
        self.assertEqual(root.findall("Banken/*"), [])
