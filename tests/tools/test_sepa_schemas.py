"""Tests the SEPA schema generator, and with xmllint the schemas that it makes of resources/sepa/schemas.txt."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from xml.etree import ElementTree

REPOSITORY = Path(__file__).resolve().parents[2]
GENERATOR = REPOSITORY / "tools" / "generate_sepa_schemas.py"
SOURCE = REPOSITORY / "resources" / "sepa" / "schemas.txt"

XS = "{http://www.w3.org/2001/XMLSchema}"
ISO = "urn:iso:std:iso:20022:tech:xsd:"
XMLLINT_VALID = 0
XMLLINT_INVALID = 3

# The namespace and the message element of each version.
VERSIONS = {
    "pain.001.001.02": ("urn:sepade:xsd:pain.001.001.02", "pain.001.001.02"),
    "pain.001.002.02": ("urn:swift:xsd:$pain.001.002.02", "pain.001.001.02"),
    "pain.001.002.03": (ISO + "pain.001.002.03", "CstmrCdtTrfInitn"),
    "pain.001.003.03": (ISO + "pain.001.003.03", "CstmrCdtTrfInitn"),
    "pain.002.002.02": ("urn:swift:xsd:$pain.002.002.02", "pain.002.001.02"),
    "pain.008.001.01": ("urn:sepade:xsd:pain.008.001.01", "pain.008.001.01"),
    "pain.008.002.01": ("urn:swift:xsd:$pain.008.002.01", "pain.008.001.01"),
    "pain.008.002.02": (ISO + "pain.008.002.02", "CstmrDrctDbtInitn"),
    "pain.008.003.02": (ISO + "pain.008.003.02", "CstmrDrctDbtInitn"),
    "ISO.pain.001.001.02.austrian.002a": (ISO + "pain.001.001.02", "pain.001.001.02"),
    "ISO.pain.008.001.01.austrian.002a": (ISO + "pain.008.001.01", "pain.008.001.01"),
    "pain.001.001.03.austrian.003": (ISO + "pain.001.001.03", "CstmrCdtTrfInitn"),
    "pain.008.001.02.austrian.003": (ISO + "pain.008.001.02", "CstmrDrctDbtInitn"),
}

DEBTOR_BIC = "<BIC>COBADEFFXXX</BIC>"
CREDITOR_AGENT = "<CdtrAgt><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></CdtrAgt>"
REMITTANCE = "<Ustrd>Miete März</Ustrd>"
TRANSFER = f"""
<GrpHdr>
  <MsgId>M-1</MsgId><CreDtTm>2014-02-03T10:11:12</CreDtTm><NbOfTxs>1</NbOfTxs><InitgPty><Nm>Müller</Nm></InitgPty>
</GrpHdr>
<PmtInf>
  <PmtInfId>P-1</PmtInfId><PmtMtd>TRF</PmtMtd><ReqdExctnDt>1999-01-01</ReqdExctnDt>
  <Dbtr><Nm>Müller</Nm></Dbtr>
  <DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></DbtrAcct>
  <DbtrAgt><FinInstnId>{DEBTOR_BIC}</FinInstnId></DbtrAgt>
  <CdtTrfTxInf>
    <PmtId><EndToEndId>E 1</EndToEndId></PmtId><Amt><InstdAmt Ccy="EUR">12.50</InstdAmt></Amt>
    {CREDITOR_AGENT}
    <Cdtr><Nm>Schulz</Nm></Cdtr>
    <CdtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></CdtrAcct>
    <RmtInf>{REMITTANCE}</RmtInf>
  </CdtTrfTxInf>
</PmtInf>"""


def generate(source: Path, output: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, GENERATOR, source, output], capture_output=True, text=True)


class ShippedSchemasTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = Path(cls.enterClassContext(tempfile.TemporaryDirectory()))
        result = generate(SOURCE, cls.folder)
        if result.returncode != 0:
            raise AssertionError(result.stderr)

    def accepts(self, version: str, content: str) -> bool:
        namespace, message = VERSIONS[version]
        document = f'<Document xmlns="{namespace}"><{message}>{content}</{message}></Document>'
        command = ["xmllint", "--noout", "--schema", self.folder / f"{version}.xsd", "-"]
        result = subprocess.run(command, input=document, capture_output=True, encoding="utf-8")
        self.assertIn(result.returncode, (XMLLINT_VALID, XMLLINT_INVALID), result.stderr)
        return result.returncode == XMLLINT_VALID

    def test_each_version_compiles_with_its_namespace_and_message_element(self) -> None:
        self.assertCountEqual([path.stem for path in self.folder.iterdir()], VERSIONS)
        for version, (namespace, message) in VERSIONS.items():
            with self.subTest(version):
                schema = ElementTree.parse(self.folder / f"{version}.xsd").getroot()
                self.assertEqual(schema.get("targetNamespace"), namespace)
                self.assertEqual(schema.find(f"{XS}complexType[@name='Document']//{XS}element").get("name"), message)
                self.assertFalse(self.accepts(version, ""))

    def test_each_version_judges_a_transfer_by_its_own_rules(self) -> None:
        versions = ("pain.001.002.03", "pain.001.003.03", "pain.001.001.03.austrian.003")
        cases = [
            # what, text, replacement, accepted by each of the versions
            ("unchanged", "", "", (True, True, True)),
            ("no message id", "<MsgId>M-1</MsgId>", "", (False, False, False)),
            ("wrong order", "<PmtInfId>P-1</PmtInfId><PmtMtd>TRF</PmtMtd>",
             "<PmtMtd>TRF</PmtMtd><PmtInfId>P-1</PmtInfId>", (False, False, False)),
            ("no creditor's bank", CREDITOR_AGENT, "", (False, True, True)),
            ("no debtor's BIC", DEBTOR_BIC, "<Othr><Id>NOTPROVIDED</Id></Othr>", (False, True, True)),
            ("BIC of nine characters", "COBADEFFXXX", "COBADEFFX", (False, False, False)),
            ("longest SEPA name", "Schulz", "ä" * 70, (True, True, True)),
            ("longer name", "Schulz", "ä" * 71, (False, False, True)),
            ("SEPA punctuation", "E 1", "+?/-:().,'", (True, True, True)),
            ("other punctuation", "E 1", "E_1", (False, False, True)),
            ("zero amount", "12.50", "0.00", (False, False, True)),
            ("part of a cent", "12.50", "12.505", (False, False, True)),
            ("dollars", "EUR", "USD", (False, False, True)),
            ("no currency", ' Ccy="EUR"', "", (False, False, False)),
            ("both kinds of remittance", REMITTANCE, REMITTANCE + "<Strd/>", (False, False, True)),
        ]
        for what, text, replacement, expected in cases:
            with self.subTest(what):
                content = TRANSFER.replace(text, replacement)
                self.assertEqual(tuple(self.accepts(version, content) for version in versions), expected)


class GeneratorTest(unittest.TestCase):
    HEADER = "edition base\nschema v1 from base in urn:v1\n"

    def setUp(self) -> None:
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.source = folder / "source.txt"
        self.output = folder / "output"

    def generate(self, definitions: str) -> subprocess.CompletedProcess[str]:
        self.source.write_text(self.HEADER + definitions, encoding="utf-8")
        return generate(self.source, self.output)

    def test_any_pattern_survives_in_ascii(self) -> None:
        self.assertEqual(self.generate('  Document = pattern [ä€<&" ]+').stderr, "")
        schema = ElementTree.fromstring((self.output / "v1.xsd").read_text(encoding="ascii"))
        self.assertEqual(schema.find(f".//{XS}pattern").get("value"), '[ä€<&" ]+')

    def test_a_faulty_source_is_reported_with_its_line_and_writes_nothing(self) -> None:
        cases = [
            ("", 2, "unknown type 'Document'"),
            ("  Document = (A)\n  A = (B:Missing)", 4, "unknown type 'Missing'"),
            ("  Document = A\n  A = Document", 4, "defined by itself"),
            ("  Document = date\n  Document = date", 4, "defined twice"),
            ("  Document = date\n  Misspelt = date", 4, "no schema uses"),
            ("  Document = Text3\n  Text3 = date", 4, "built in"),
            ("  Document = (A:date\n    B:date", 3, "missing ')'"),
            ("  Document = (A:date) B:date", 3, "unexpected 'B:date'"),
            ("  Document = (A:date B:date | C:date)", 3, "either a sequence or a choice"),
            ("  Document = (A:date?)", 3, "expected an element"),
            ("  Document = (A{3,2}:date)", 3, "can never occur"),
            ("  Document = decimal digits=3", 3, "no facet"),
            ("  Document = words A B", 3, "cannot read"),
            ("  Document (A:date)", 3, "expected 'Name = ...'"),
            ("schema v2 from base", 3, "expected 'edition"),
            ("schema v2 from missing in urn:v2", 3, "unknown edition"),
            ("schema v1 from base in urn:v2", 3, "defined twice"),
        ]
        for definitions, line, message in cases:
            with self.subTest(definitions):
                result = self.generate(definitions)
                self.assertNotEqual(result.returncode, 0)
                self.assertTrue(result.stderr.startswith(f"{self.source}:{line}: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(self.output.exists())


if __name__ == "__main__":
    unittest.main()
