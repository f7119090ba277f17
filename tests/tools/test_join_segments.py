"""Tests of the tools that turn the segment descriptions into the catalogue resource and the reference."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

SAMPLE = """\
group Bank
    Land  ctr       S  280
    Code  an(..30)  K

segment HKXYZ Überweisung  # An order.
    hbci 220=1 300=2,1
    version 1 (unconfirmed)
    version 2
        Institut  Bank     M
        Daten     bin(..)  K  Norvik.FNXDataObject

segment HIXYZ Antwort
    version 1
        use Bank
        Liste          group    0..9
            Partner    Bank     K
            Eintrag    group    1..3
                Art    an(1)    M
                use Bank K
            Ende       jn       K
"""

SAMPLE_RESOURCE = """\
[HBCI200]
[HBCI201]
[HBCI210]
[HBCI220]
HKXYZ=1
[HBCI300]
HKXYZ=2,1
[HBCI]
HIXYZ:1=Land|280|ctr|K+Code||an(..30)|K+Liste||DEG(4)|0..9'PartnerLand||ctr|K:PartnerCode||an(..30)|K:\
Eintrag||GDG(3)|1..3:Art||an(1)|M:Land||ctr|K:Code||an(..30)|K:Ende||jn|K:
HKXYZ:1=Leer||an(..1)|0'
HKXYZ:2=Institut||DEG(2)|M+Land|280|ctr|M:Code||an(..30)|K:Daten|Norvik.FNXDataObject|bin(..)|K'
[HBCI Segment Descriptions]
HIXYZ=Antwort
HKXYZ=Überweisung
"""

# Each fault is made by replacing a piece of SAMPLE: (old, new, line of the fault, part of the message).
FAULTS = [
    ("an(..30)", "text(..30)", 3, "unknown format"),
    ("an(..30)", "an", 3, "needs a length"),
    ("an(..30)", "num(..16)", 3, "at most 9 digits"),
    ("ctr ", "ctr(3)", 2, "takes no length"),
    ("280", "DE", 2, "does not fit"),
    ("0..9", "9", 15, "is no count"),
    ("Norvik.FNXDataObject", "", 10, "names one of these classes"),
    ("Daten ", "Daten1", 10, "is no element name"),
    ("Daten ", "INSTITUT", 10, "is taken"),
    ("Ende ", "Art", 20, "is taken"),
    ("Partner ", "P" * 76, 16, "more than 79 characters"),
    ("Institut  Bank", "Institut  Konto", 9, "unknown group"),
    ("Code  an(..30)", "Code  Bank", 3, "contains itself"),
    ("segment HIXYZ", "group Leer\n    Wert wrt M\nsegment HIXYZ", 12, "no segment uses"),
    ("an(1)    M", "an(1)    K", 18, "must start with a mandatory element"),
    ("an(1)    M", "an(1)    1..2", 18, "cannot repeat"),
    ("1..3", "1..", 17, "nothing can follow"),
    ("300=2,1", "300=3", 6, "has no version 3"),
    ("220=1", "230=1", 6, "unknown HBCI version"),
    ("version 2", "version 1", 8, "described twice"),
    ("HIXYZ", "HKXYZ", 12, "described twice"),
    ("Antwort", "Antwort [alt]", 12, "a title has"),
    ("Antwort", "Odpověď", 12, "outside Windows-1252"),
    ("        Daten", "       Daten", 10, "indent"),
    ("        Daten", "            Daten", 10, "takes no members"),
]


class SegmentToolsTest(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.source = self.folder / "sample.seg"
        self.output = self.folder / "output"

    def run_tool(self, tool: str, source_dir: Path) -> subprocess.CompletedProcess[str]:
        command = [sys.executable, "-B", ROOT / "tools" / tool, source_dir, self.output]
        return subprocess.run(command, capture_output=True, text=True, check=False)

    def generate(self, tool: str, source_dir: Path) -> bytes:
        result = self.run_tool(tool, source_dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.output.read_bytes()

    def test_joins_the_sources_into_the_resource(self) -> None:
        self.source.write_text(SAMPLE, encoding="utf-8")
        expected = SAMPLE_RESOURCE.replace("\n", "\r\n").encode("cp1252")
        self.assertEqual(self.generate("join_segments.py", self.folder), expected)

    def test_reports_a_fault_with_file_and_line_and_writes_nothing(self) -> None:
        for old, new, line, message in FAULTS:
            with self.subTest(new=new, message=message):
                self.source.write_text(SAMPLE.replace(old, new, 1), encoding="utf-8")
                result = self.run_tool("join_segments.py", self.folder)
                self.assertNotEqual(result.returncode, 0)
                self.assertTrue(result.stderr.startswith(f"{self.source}:{line}: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(self.output.exists())

    def test_reference_counts_positions_past_repeated_inner_groups(self) -> None:
        self.source.write_text(SAMPLE, encoding="utf-8")
        reference = self.generate("segment_reference.py", self.folder).decode("utf-8")
        self.assertIn("| 4, 12 | &emsp;Ende | jn | K |", reference)
        self.assertIn("**HKXYZ version 1** (unconfirmed)", reference)


if __name__ == "__main__":
    unittest.main()
