"""Signs and compresses the challenge definitions, and writes the modulus with which the library checks them.

The result is one zlib stream of an RSA signature (1024 bits, SHA-1) and the XML text that it signs. A bank list has one
bank on a line: its bank code and the hash of its signature key, in 40 hexadecimal digits. `#` starts a comment.
"""

import argparse
import hashlib
import re
import subprocess
import sys
import zlib
from collections.abc import Iterator
from pathlib import Path
from xml.etree import ElementTree

SIGNATURE_SIZE = 128
PUBLIC_EXPONENT = 65537


class InputError(Exception):
    """A fault in one of the files. Its text is `file:line: message`."""


def read_banks(path: Path) -> Iterator[tuple[str, str]]:
    """The bank code and key hash of each bank."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        if entry := line.partition("#")[0].strip():
            match = re.fullmatch(r"([0-9]{8})\s+([0-9A-Fa-f]{40})", entry)
            if not match:
                raise InputError(f"{path}:{number}: expected a bank code of 8 digits and a hash of 40")
            yield match[1], match[2].upper()


def document(source: Path, banks: Path | None) -> bytes:
    """The definitions with the banks, and without comments."""
    try:
        root = ElementTree.parse(source).getroot()
    except ElementTree.ParseError as error:
        raise InputError(f"{source}:{error.position[0]}: {error}") from None
    for code, key_hash in read_banks(banks) if banks else ():
        ElementTree.SubElement(root.find("Banken"), "Bank", BLZ=code, Hash=key_hash)
    return ElementTree.tostring(root, encoding="utf-8")


def sign(content: bytes, key: Path, openssl: str) -> tuple[bytes, str]:
    """The signature, and the key's modulus in hexadecimal digits."""

    def run(*arguments: str | Path, given: bytes = b"") -> bytes:
        result = subprocess.run([openssl, *arguments], input=given, capture_output=True, check=False)
        if result.returncode != 0:
            raise InputError(f"{key}:1: cannot sign with this key: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout

    modulus = run("rsa", "-in", key, "-noout", "-modulus").decode().strip().removeprefix("Modulus=")
    signature = run("dgst", "-sha1", "-sign", key, given=content)
    recovered = pow(int.from_bytes(signature), PUBLIC_EXPONENT, int(modulus, 16)).to_bytes(len(signature))
    if len(signature) != SIGNATURE_SIZE or not recovered.endswith(hashlib.sha1(content).digest()):
        raise InputError(f"{key}:1: the key must have {8 * SIGNATURE_SIZE} bits and the exponent {PUBLIC_EXPONENT}")
    return signature, modulus


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source", type=Path, help="the definitions as XML")
    parser.add_argument("key", type=Path, help="the private key (PEM)")
    parser.add_argument("output", type=Path, help="the resource file to write")
    parser.add_argument("modulus", type=Path, help="the file to write the modulus to")
    parser.add_argument("banks", type=Path, nargs="?", help="the bank list")
    parser.add_argument("--openssl", default="openssl", help="the program that signs")
    arguments = parser.parse_args()
    try:
        content = document(arguments.source, arguments.banks)
        signature, modulus = sign(content, arguments.key, arguments.openssl)
    except InputError as error:
        sys.exit(str(error))
    arguments.output.write_bytes(zlib.compress(signature + content, zlib.Z_BEST_COMPRESSION))
    arguments.modulus.write_text(modulus, encoding="ascii")


if __name__ == "__main__":
    main()
