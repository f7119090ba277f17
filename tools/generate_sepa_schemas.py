#!/usr/bin/env python3
"""Writes a self-contained XML schema for each pain version in resources/sepa/schemas.txt, which explains its notation.

The library finds a new element's place by following the declared types down from Document, so every type is named and
stands at the top level, and a content model holds nothing but xs:sequence, xs:choice and xs:element.
"""

import argparse
import re
import sys
from collections import ChainMap, deque
from dataclasses import dataclass
from pathlib import Path
from xml.etree import ElementTree
from xml.etree.ElementTree import Element, SubElement

XML_SCHEMA = "http://www.w3.org/2001/XMLSchema"
ROOT = "Document"
PRIMITIVES = {"boolean", "date", "dateTime"}
DECIMAL_FACETS = {"minInclusive", "maxInclusive", "totalDigits", "fractionDigits"}
OCCURRENCES = {"": ("1", "1"), "?": ("0", "1"), "*": ("0", "unbounded"), "+": ("1", "unbounded")}

EDITION = re.compile(r"edition (?P<name>[\w.-]+)(?: from (?P<parent>\S+))?")
SCHEMA = re.compile(r"schema (?P<name>[\w.-]+) from (?P<parent>\S+) in (?P<namespace>\S+)")
DEFINITION = re.compile(r"\s+([A-Za-z]\w*) = (.+)")
TOKEN = re.compile(r"[()|]|[^\s()|]+")
CHILD = re.compile(r"(?P<name>[A-Za-z][\w.]*)(?:(?P<mark>[?*+])|\{(?P<min>\d+),(?P<max>\d+)\})?(?::(?P<type>\w+))?")
FACET = re.compile(r"(\w+)=(\d+(?:\.\d+)?)")
WITH_ATTRIBUTE = re.compile(r"(\w+) with (\w+):(\w+)")
ALIAS = re.compile(r"\w+")
TEXT = re.compile(r"Text([1-9]\d*)")


class SourceError(Exception):
    """A fault in the source, with the number of the line that its definition or section starts on."""

    def __init__(self, line: int, message: str) -> None:
        super().__init__(message)
        self.line = line


@dataclass
class Definition:
    name: str
    text: str
    line: int
    used: bool = False


@dataclass
class Section:
    """An edition, or a schema if it has a namespace. The first map of `types` holds its own definitions."""

    name: str
    namespace: str | None
    types: ChainMap[str, Definition]
    line: int


def read_sections(source: str) -> list[Section]:
    sections: dict[str, Section] = {}
    section = definition = None
    for number, line in enumerate(map(str.rstrip, source.splitlines()), start=1):
        if not line or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            section, definition = open_section(line, number, sections), None
            sections[section.name] = section
        elif section and (match := DEFINITION.fullmatch(line)):
            definition = Definition(*match.groups(), number)
            add_definition(section, definition)
        elif definition:
            definition.text += " " + line.lstrip()
        else:
            raise SourceError(number, "expected 'Name = ...' inside an edition or a schema")
    return list(sections.values())


def open_section(header: str, line: int, earlier: dict[str, Section]) -> Section:
    match = EDITION.fullmatch(header) or SCHEMA.fullmatch(header)
    if not match:
        raise SourceError(line, "expected 'edition NAME [from EDITION]' or 'schema NAME from EDITION in NAMESPACE'")
    name, parent = match["name"], match["parent"]
    if name in earlier:
        raise SourceError(line, f"section '{name}' is defined twice")
    if parent and parent not in earlier:
        raise SourceError(line, f"unknown edition '{parent}'")
    types = earlier[parent].types.new_child() if parent else ChainMap()
    return Section(name, match.groupdict().get("namespace"), types, line)


def add_definition(section: Section, definition: Definition) -> None:
    if definition.name in section.types.maps[0]:
        raise SourceError(definition.line, f"type '{definition.name}' is defined twice in {section.name}")
    if definition.name in PRIMITIVES or TEXT.fullmatch(definition.name):
        raise SourceError(definition.line, f"type '{definition.name}' is built in")
    section.types[definition.name] = definition


def simple_type(name: str, base: str, facets: list[tuple[str, str]]) -> Element:
    declaration = Element("xs:simpleType", name=name)
    restriction = SubElement(declaration, "xs:restriction", base=f"xs:{base}")
    for facet, value in facets:
        SubElement(restriction, f"xs:{facet}", value=value)
    return declaration


def decimal_facet(word: str, line: int) -> tuple[str, str]:
    match = FACET.fullmatch(word)
    if not match or match[1] not in DECIMAL_FACETS:
        raise SourceError(line, f"'{word}' is no facet of a decimal")
    return match[1], match[2]


def occurrence_attributes(child: re.Match[str], line: int) -> dict[str, str]:
    least, most = (child["min"], child["max"]) if child["max"] else OCCURRENCES[child["mark"] or ""]
    if child["max"] and int(most) < max(int(least), 1):
        raise SourceError(line, f"element '{child['name']}' can never occur")
    return {key: value for key, value in (("minOccurs", least), ("maxOccurs", most)) if value != "1"}


class SchemaBuilder:
    """Declares the types that one schema's Document reaches, as that schema sees them."""

    def __init__(self, section: Section) -> None:
        self.section = section
        self.declarations: dict[str, Element] = {}
        self.in_progress: set[str] = set()

    def build(self) -> Element:
        namespace = self.section.namespace
        schema = Element("xs:schema", {"xmlns:xs": XML_SCHEMA, "xmlns": namespace, "targetNamespace": namespace})
        schema.set("elementFormDefault", "qualified")
        SubElement(schema, "xs:element", name=ROOT, type=self.require(ROOT, self.section.line))
        schema.extend(declaration for _, declaration in sorted(self.declarations.items()))
        return schema

    def require(self, name: str, line: int) -> str:
        """Declares the type if that is still to do, and returns the name under which the schema refers to it."""
        if name in PRIMITIVES:
            return f"xs:{name}"
        if name in self.declarations:
            return name
        if text := TEXT.fullmatch(name):
            self.declarations[name] = simple_type(name, "string", [("minLength", "1"), ("maxLength", text[1])])
            return name
        if name not in self.section.types:
            raise SourceError(line, f"unknown type '{name}' in {self.section.name}")
        if name in self.in_progress:
            raise SourceError(line, f"type '{name}' is defined by itself in {self.section.name}")
        return self.declare(self.section.types[name])

    def declare(self, definition: Definition) -> str:
        definition.used = True
        name = definition.name
        self.in_progress.add(name)
        if ALIAS.fullmatch(definition.text):
            name = self.require(definition.text, definition.line)
        else:
            self.declarations[name] = self.declaration(definition)
        self.in_progress.remove(definition.name)
        return name

    def declaration(self, definition: Definition) -> Element:
        if definition.text.startswith("("):
            return self.type_with_children(definition)
        if match := WITH_ATTRIBUTE.fullmatch(definition.text):
            return self.type_with_attribute(definition, *match.groups())
        keyword, _, rest = definition.text.partition(" ")
        if keyword == "codes":
            return simple_type(definition.name, "string", [("enumeration", code) for code in rest.split()])
        if keyword == "pattern":
            return simple_type(definition.name, "string", [("pattern", rest)])
        if keyword == "decimal":
            facets = [decimal_facet(word, definition.line) for word in rest.split()]
            return simple_type(definition.name, "decimal", facets)
        raise SourceError(definition.line, f"cannot read the definition of '{definition.name}'")

    def type_with_attribute(self, definition: Definition, base: str, attribute: str, attribute_type: str) -> Element:
        declaration = Element("xs:complexType", name=definition.name)
        content = SubElement(declaration, "xs:simpleContent")
        extension = SubElement(content, "xs:extension", base=self.require(base, definition.line))
        type_name = self.require(attribute_type, definition.line)
        SubElement(extension, "xs:attribute", name=attribute, type=type_name, use="required")
        return declaration

    def type_with_children(self, definition: Definition) -> Element:
        tokens = deque(TOKEN.findall(definition.text))
        declaration = Element("xs:complexType", name=definition.name)
        declaration.append(self.particle(tokens, definition.line))
        if tokens:
            raise SourceError(definition.line, f"unexpected '{tokens[0]}' after the last ')'")
        return declaration

    def particle(self, tokens: deque[str], line: int) -> Element:
        """Takes one element or one group off the front of the tokens."""
        if not tokens:
            raise SourceError(line, "missing ')'")
        token = tokens.popleft()
        if token == "(":
            return self.group(tokens, line)
        child = CHILD.fullmatch(token)
        if not child:
            raise SourceError(line, f"expected an element, found '{token}'")
        attributes = {"name": child["name"], "type": self.require(child["type"] or child["name"], line)}
        return Element("xs:element", attributes | occurrence_attributes(child, line))

    def group(self, tokens: deque[str], line: int) -> Element:
        members = [self.particle(tokens, line)]
        bars = 0
        while not tokens or tokens[0] != ")":
            if tokens and tokens[0] == "|":
                tokens.popleft()
                bars += 1
            members.append(self.particle(tokens, line))
        tokens.popleft()
        if bars not in (0, len(members) - 1):
            raise SourceError(line, "a group is either a sequence or a choice; add parentheses")
        group = Element("xs:choice" if bars else "xs:sequence")
        group.extend(members)
        return group


def check_all_used(sections: list[Section]) -> None:
    """A replacement with a misspelt name would otherwise leave the inherited type in force, unnoticed."""
    for section in sections:
        for definition in section.types.maps[0].values():
            if not definition.used:
                raise SourceError(definition.line, f"no schema uses this definition of '{definition.name}'")


def serialise(schema: Element) -> bytes:
    """ASCII reads the same in UTF-8 and in the ANSI code page, whichever way the resource is loaded."""
    ElementTree.indent(schema)
    return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ElementTree.tostring(schema, encoding="us-ascii") + b"\n"


def generate(source: str) -> dict[str, bytes]:
    """Returns the content of each schema file by its name."""
    sections = read_sections(source)
    schemas = [section for section in sections if section.namespace]
    files = {f"{schema.name}.xsd": serialise(SchemaBuilder(schema).build()) for schema in schemas}
    check_all_used(sections)
    return files


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source", type=Path)
    parser.add_argument("output_dir", type=Path)
    arguments = parser.parse_args()
    try:
        files = generate(arguments.source.read_text(encoding="utf-8"))
        arguments.output_dir.mkdir(parents=True, exist_ok=True)
        for name, content in files.items():
            (arguments.output_dir / name).write_bytes(content)
    except SourceError as error:
        sys.exit(f"{arguments.source}:{error.line}: {error}")
    except OSError as error:
        sys.exit(f"{error.filename}: {error.strerror}")


if __name__ == "__main__":
    main()
