"""Reads the part of the IDL language that resources/Tellerwork.idl is written in."""

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, NoReturn, TypeVar

Attributes = dict[str, str]
T = TypeVar("T")

TOKEN = re.compile(r'\s+|//.*|("[^"\n]*"|[0-9A-F]{8}(?:-[0-9A-F]+){4}|-?[\w.]+|[\[\]{}();:,=*])|(.)')
STANDARD_INTERFACES = {"IUnknown", "IDispatch"}
BYTE_ARRAY = "SAFEARRAY(unsigned char)"
VALUE_TYPES = {"long", "BSTR", "VARIANT_BOOL", "VARIANT", "DATE", "CURRENCY", BYTE_ARRAY}


class IdlError(Exception):
    """A fault in the source, as `file:line: message`."""


@dataclass
class Declaration:
    name: str
    attributes: Attributes

    @property
    def help(self) -> str:
        return self.attributes.get("helpstring", "").strip('"')


@dataclass
class Parameter(Declaration):
    type: str  # The type of the value, without any "*".


@dataclass
class Member(Declaration):
    parameters: list[Parameter]

    @property
    def slot_name(self) -> str:
        prefix = "get_" if "propget" in self.attributes else "put_" if "propput" in self.attributes else ""
        return prefix + self.name


@dataclass
class Interface(Declaration):
    base: str
    members: list[Member]
    is_events: bool


@dataclass
class Enum(Declaration):
    values: dict[str, str]


@dataclass
class Coclass(Declaration):
    interfaces: list[Declaration]


@dataclass
class Library(Declaration):
    enums: dict[str, Enum] = field(default_factory=dict)
    interfaces: dict[str, Interface] = field(default_factory=dict)
    classes: dict[str, Coclass] = field(default_factory=dict)

    def is_interface(self, name: str) -> bool:
        return name in self.interfaces or name in STANDARD_INTERFACES

    def is_dual(self, name: str) -> bool:
        return name == "IDispatch" or (name in self.interfaces and self.is_dual(self.interfaces[name].base))


class Parser:
    def __init__(self, path: Path) -> None:
        self.path = path
        self.line = 0
        self.tokens: list[tuple[str, int]] = []
        self.used_types: dict[str, int] = {}
        for self.line, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for token, stray in TOKEN.findall(text):
                if stray:
                    self.fail(f"unexpected character {stray!r}")
                if token:
                    self.tokens.append((token, self.line))
        self.tokens.reverse()

    def fail(self, message: str) -> NoReturn:
        raise IdlError(f"{self.path}:{self.line}: {message}")

    def take(self) -> str:
        if not self.tokens:
            self.fail("unexpected end of file")
        token, self.line = self.tokens.pop()
        return token

    def accept(self, token: str) -> bool:
        return bool(self.tokens) and self.tokens[-1][0] == token and bool(self.take())

    def expect(self, *tokens: str) -> None:
        for token in tokens:
            if (found := self.take()) != token:
                self.fail(f"expected {token!r}, found {found!r}")

    def sequence(self, read: Callable[[], T], end: str, separator: str = "") -> list[T]:
        items: list[T] = []
        while not self.accept(end):
            if items and separator:
                self.expect(separator)
            items.append(read())
        return items

    def attribute(self) -> tuple[str, str]:
        name = self.take()
        return name, "".join(self.sequence(self.take, ")")) if self.accept("(") else ""

    def attributes(self, *required: str) -> Attributes:
        attributes = dict(self.sequence(self.attribute, "]", ",")) if self.accept("[") else {}
        self.require(attributes, *required)
        return attributes

    def require(self, attributes: Attributes, *names: str) -> None:
        for name in names:
            if name not in attributes:
                self.fail(f"the attribute {name} is missing")

    def type(self) -> str:
        name = self.take()
        if name == "SAFEARRAY":
            self.expect("(", "unsigned", "char", ")")
            name = BYTE_ARRAY
        self.used_types.setdefault(name, self.line)
        while self.accept("*"):
            pass
        return name

    def parameter(self) -> Parameter:
        attributes, type_name = self.attributes(), self.type()
        return Parameter(self.take(), attributes, type_name)

    def member(self, result: str, needs_id: bool) -> Member:
        attributes = self.attributes("helpstring", *(["id"] if needs_id else []))
        self.expect(result)
        name = self.take()
        self.expect("(")
        parameters = self.sequence(self.parameter, ")", ",")
        self.expect(";")
        return Member(name, attributes, parameters)

    def enumerator(self) -> tuple[str, str]:
        name = self.take()
        self.expect("=")
        return name, self.take()

    def class_interface(self) -> Declaration:
        attributes, _keyword, name = self.attributes(), self.take(), self.type()
        self.expect(";")
        return Declaration(name, attributes)

    def declaration(self, library: Library) -> None:
        attributes, keyword, name = self.attributes("helpstring"), self.take(), self.take()
        if keyword != "enum":
            self.require(attributes, "uuid")
        if keyword == "enum":
            self.expect("{")
            library.enums[name] = Enum(name, attributes, dict(self.sequence(self.enumerator, "}", ",")))
        elif keyword == "interface":
            self.expect(":")
            if not library.is_interface(base := self.take()):
                self.fail(f"the base interface {base} must be declared first")
            self.expect("{")
            members = self.sequence(lambda: self.member("HRESULT", library.is_dual(base)), "}")
            library.interfaces[name] = Interface(name, attributes, base, members, False)
        elif keyword == "dispinterface":
            self.expect("{", "properties", ":", "methods", ":")
            members = self.sequence(lambda: self.member("void", True), "}")
            library.interfaces[name] = Interface(name, attributes, "IDispatch", members, True)
        elif keyword == "coclass":
            self.expect("{")
            library.classes[name] = Coclass(name, attributes, self.sequence(self.class_interface, "}"))
        else:
            self.fail(f"unknown declaration {keyword!r}")
        self.expect(";")

    def library(self) -> Library:
        attributes = self.attributes("uuid")
        self.expect("library")
        library = Library(self.take(), attributes)
        self.expect("{")
        self.sequence(lambda: self.declaration(library), "}")
        for name, self.line in self.used_types.items():
            if name not in VALUE_TYPES and name not in library.enums and not library.is_interface(name):
                self.fail(f"unknown type {name}")
        return library


def read(path: Path) -> Library:
    return Parser(path).library()


def run(main: Callable[[Path, Path], None], usage: str | None) -> None:
    """Calls main with the two paths of the command line, and ends with the usage or the error where they fail."""
    if len(sys.argv) != 3:
        sys.exit(usage)
    try:
        main(Path(sys.argv[1]), Path(sys.argv[2]))
    except IdlError as error:
        sys.exit(str(error))
