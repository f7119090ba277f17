"""Reads and checks the segment descriptions of resources/segments, whose README.md explains the notation.

load_catalogue() gives every layout in the shape that the library reads: shared groups filled in, and nothing nested
deeper than group, inner group, element.
"""

import re
from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field, replace
from pathlib import Path

HBCI_VERSIONS = (200, 201, 210, 220, 300)
RESOURCE_ENCODING = "cp1252"

FORMATS_WITH_LENGTH = frozenset({"an", "txt", "dta", "num", "dig", "float", "bin", "vec", "hex", "uc", "rawtxt"})
FORMATS_WITHOUT_LENGTH = frozenset({"yn", "jn", "dat", "vdat", "tim", "id", "ctr", "cur", "val", "wrt"})
OBJECT_CLASSES = frozenset(
    {
        "Norvik.FNXDataObject",
        "Norvik.FNXDTAUSFile",
        "Norvik.FNXDTAZVFile",
        "Norvik.FNXSwiftInterimTransactionReport.1",
        "Norvik.FNXSwiftStatement.1",
        "Norvik.FNXSwiftStatementOfHoldings",
        "Norvik.FNXSwiftTextBlock",
    }
)

INDENT = 4
MAX_FIELD_LENGTH = 79
MAX_TITLE_LENGTH = 255
MAX_NUMBER_DIGITS = 9  # The library holds a number in 32 bits.

# The forms of a default that the library can store. Any other format takes any text within its length.
DEFAULT_PATTERNS = {
    "num": r"\d+",
    "dig": r"\d+",
    "ctr": r"\d{3}",
    "cur": r"[A-Z]{3}",
    "id": r".{1,30}",
    "tim": r"\d{6}",
    **dict.fromkeys(("dat", "vdat"), r"\d{4}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])"),
    **dict.fromkeys(("jn", "yn"), r"[JN]"),
    **dict.fromkeys(("wrt", "val", "float"), r"\d+,\d*"),
}


class SourceError(Exception):
    """A fault in the source files. Its text is `file:line: message`."""


@dataclass
class Line:
    """One line of a source file, with the lines indented below it."""

    place: str
    text: str
    children: list["Line"] = field(default_factory=list)

    def error(self, message: str) -> SourceError:
        return SourceError(f"{self.place}: {message}")


@dataclass(frozen=True)
class Element:
    """A data element, or a group when it has members."""

    line: Line
    name: str
    format: str  # Empty for a group.
    min_count: int
    max_count: int | None  # None stands for no limit.
    default: str = ""
    object_class: str = ""
    members: tuple["Element", ...] = ()


@dataclass(frozen=True)
class Layout:
    """The elements of one segment version, without the segment head."""

    elements: tuple[Element, ...]
    unconfirmed: bool


@dataclass
class SegmentType:
    """All that is known of one segment type."""

    code: str
    title: str
    area: str
    internal: bool = False
    layouts: dict[int, Layout] = field(default_factory=dict)
    hbci_versions: dict[int, list[int]] = field(default_factory=dict)


def load_catalogue(source_dir: Path) -> list[SegmentType]:
    """Reads every .seg file of the folder. Raises SourceError at the first fault."""
    paths = sorted(source_dir.glob("*.seg"))
    if not paths:
        raise SourceError(f"{source_dir}:1: the folder holds no .seg file")
    entries = [(path.stem, line) for path in paths for line in _read_outline(path)]
    groups = _SharedGroups([line for _, line in entries if line.text.startswith("group ")])

    types: dict[str, SegmentType] = {}
    for area, line in entries:
        if not line.text.startswith("group "):
            segment = _parse_segment(line, area, groups)
            if types.setdefault(segment.code, segment) is not segment:
                raise line.error(f"segment {segment.code} is described twice")
    groups.check_all_used()
    return list(types.values())


def count_notation(element: Element) -> str:
    """The occurrence limits of an element as the library's descriptions write them."""
    if element.max_count == 1:
        return "M" if element.min_count else "K"
    return f"{element.min_count}..{element.max_count or ''}"


def _read_outline(path: Path) -> list[Line]:
    root = Line("", "")
    parents = [root]
    for number, raw in enumerate(path.read_bytes().splitlines(), start=1):
        line = Line(f"{path}:{number}", "")
        try:
            text = raw.decode("utf-8").partition("#")[0].rstrip()
        except UnicodeDecodeError:
            raise line.error("the line is not UTF-8") from None
        if not text:
            continue
        line.text = text.lstrip(" ")
        depth, odd_blanks = divmod(len(text) - len(line.text), INDENT)
        if odd_blanks or depth >= len(parents) or "\t" in text:
            raise line.error(f"indent by {INDENT} blanks for each level")
        del parents[depth + 1 :]
        parents[-1].children.append(line)
        parents.append(line)
    return root.children


class _SharedGroups:
    """The `group` entries of all files. Each is parsed once for orders and once for other segments."""

    def __init__(self, lines: list[Line]) -> None:
        self._lines: dict[str, Line] = {}
        self._parsed: dict[tuple[str, bool], tuple[Element, ...]] = {}
        self._open: set[str] = set()
        for line in lines:
            name = _match(line, r"group +([A-Z][A-Za-z0-9]*)", "group NAME")[1]
            if self._lines.setdefault(name, line) is not line:
                raise line.error(f"group {name} is described twice")

    def members(self, name: str, user: Line, in_order: bool) -> tuple[Element, ...]:
        if name not in self._lines:
            raise user.error(f"unknown group {name}")
        if name in self._open:
            raise user.error(f"group {name} contains itself")
        if (name, in_order) not in self._parsed:
            self._open.add(name)
            self._parsed[name, in_order] = _parse_members(self._lines[name], self, in_order)
            self._open.remove(name)
        return self._parsed[name, in_order]

    def check_all_used(self) -> None:
        used = {name for name, _ in self._parsed}
        for name, line in self._lines.items():
            if name not in used:
                raise line.error(f"no segment uses group {name}")


def _match(line: Line, pattern: str, form: str) -> re.Match[str]:
    match = re.fullmatch(pattern, line.text, re.ASCII)
    if not match:
        raise line.error(f"expected `{form}`")
    return match


def _check_no_children(line: Line) -> None:
    if line.children:
        raise line.children[0].error("the line above takes no members")


def _parse_segment(line: Line, area: str, groups: _SharedGroups) -> SegmentType:
    code, title = _match(line, r"segment +([A-Z]{5,6}) +(.+)", "segment TYPE TITLE").groups()
    _check_title(line, title)
    segment = SegmentType(code, title, area)
    assignments = []
    for child in line.children:
        if child.text == "internal":
            _check_no_children(child)
            segment.internal = True
        elif child.text.startswith("hbci "):
            assignments.append(child)
        else:
            _add_layouts(segment, child, groups)
    if not segment.layouts:
        raise line.error(f"segment {code} has no version")
    for assignment in assignments:
        _add_hbci_versions(segment, assignment)
    return segment


def _check_title(line: Line, title: str) -> None:
    # In the resource, "[" starts the next section.
    if "[" in title or len(title) > MAX_TITLE_LENGTH:
        raise line.error(f'a title has at most {MAX_TITLE_LENGTH} characters and no "["')
    try:
        title.encode(RESOURCE_ENCODING)
    except UnicodeEncodeError:
        raise line.error("the title has a character outside Windows-1252") from None


def _add_layouts(segment: SegmentType, line: Line, groups: _SharedGroups) -> None:
    item = r"([1-9]\d{0,2})( \(unconfirmed\))?"
    _match(line, rf"version {item}(, {item})*", "version N, N (unconfirmed), ...")
    in_order = segment.code[1] == "K"
    elements = tuple(_shape_top_level(element) for element in _parse_elements(line.children, groups, in_order))
    _check_distinct_names(elements)
    _check_reachable(elements)
    for number, mark in re.findall(item, line.text):
        if int(number) in segment.layouts:
            raise line.error(f"{segment.code} version {number} is described twice")
        segment.layouts[int(number)] = Layout(elements, unconfirmed=bool(mark))


def _add_hbci_versions(segment: SegmentType, line: Line) -> None:
    _match(line, r"hbci( +\d+=\d+(,\d+)*)+", "hbci HBCIVERSION=N,N ...")
    _check_no_children(line)
    for key, numbers in re.findall(r"(\d+)=(\S+)", line.text):
        hbci_version, versions = int(key), [int(number) for number in numbers.split(",")]
        if hbci_version not in HBCI_VERSIONS:
            raise line.error(f"unknown HBCI version {key}")
        if hbci_version in segment.hbci_versions:
            raise line.error(f"HBCI version {key} is assigned twice")
        for version in versions:
            if version not in segment.layouts:
                raise line.error(f"{segment.code} has no version {version}")
        segment.hbci_versions[hbci_version] = versions


def _parse_members(group: Line, groups: _SharedGroups, in_order: bool) -> tuple[Element, ...]:
    if not group.children:
        raise group.error("the group has no members")
    return tuple(_parse_elements(group.children, groups, in_order))


def _parse_elements(lines: list[Line], groups: _SharedGroups, in_order: bool) -> Iterator[Element]:
    for line in lines:
        if line.text.startswith("use "):
            name, optional = _match(line, r"use +(\w+)( +K)?", "use GROUP [K]").groups()
            _check_no_children(line)
            members = groups.members(name, line, in_order)
            yield from map(_as_optional, members) if optional else members
        else:
            yield _parse_element(line, groups, in_order)


def _parse_element(line: Line, groups: _SharedGroups, in_order: bool) -> Element:
    fields = _match(line, r"(\S+) +(\S+) +(\S+)(?: +(\S+))?", "NAME FORMAT COUNT [DEFAULT]")
    name, kind, count, extra = fields.groups("")
    # Values are stored under name and occurrence number, so occurrence 1 of "Name1" would be occurrence 11 of "Name".
    if not re.fullmatch(r"[A-Z][A-Za-z0-9]*[A-Za-z]", name):
        raise line.error(f"{name} is no element name: ASCII letters and digits, a capital first and a letter last")
    counts = _parse_count(line, count, in_order)

    if kind != "group":
        _check_no_children(line)
    if kind == "group" or (kind[0].isupper() and "(" not in kind):
        if extra:
            raise line.error("a group has no default")
        members = _parse_members(line, groups, in_order) if kind == "group" else groups.members(kind, line, in_order)
        return Element(line, name, "", *counts, members=members)

    format_name, lengths = _parse_format(line, kind)
    if format_name == "bin":
        if extra not in OBJECT_CLASSES:
            raise line.error(f"a bin element names one of these classes: {', '.join(sorted(OBJECT_CLASSES))}")
        return Element(line, name, kind, *counts, object_class=extra)
    if extra and not _is_valid_default(extra, format_name, lengths):
        raise line.error(f"the default {extra} does not fit {kind}")
    return Element(line, name, kind, *counts, default=extra)


def _parse_count(line: Line, count: str, in_order: bool) -> tuple[int, int | None]:
    single = {"M": 1, "K": 0, "S": int(in_order)}
    if count in single:
        return single[count], 1
    match = re.fullmatch(r"([01])\.\.([2-9]|[1-9]\d+)?", count, re.ASCII)
    if not match:
        raise line.error(f"{count} is no count: M, K, S, 0..n, 1..n, 0.. or 1..")
    return int(match[1]), int(match[2]) if match[2] else None


def _parse_format(line: Line, notation: str) -> tuple[str, tuple[int, int | None]]:
    """Gives the format's name and its length limits."""
    name, parenthesis, length = notation.partition("(")
    if name in FORMATS_WITHOUT_LENGTH:
        if parenthesis:
            raise line.error(f"format {name} takes no length")
        return name, (0, None)
    if name not in FORMATS_WITH_LENGTH:
        raise line.error(f"unknown format {name}")
    match = re.fullmatch(r"(?:([1-9]\d*)|(\d*)\.\.([1-9]\d*)?)\)", length, re.ASCII)
    if not match:
        raise line.error(f"format {name} needs a length: (n), (..n), (m..n) or (..)")
    exact, low, high = match.groups("")
    minimum, maximum = int(exact or low or 0), int(exact or high or 0) or None
    if maximum and minimum > maximum:
        raise line.error("the minimum length exceeds the maximum")
    if name == "num" and (maximum is None or maximum > MAX_NUMBER_DIGITS):
        raise line.error(f"num holds at most {MAX_NUMBER_DIGITS} digits; use dig")
    return name, (minimum, maximum)


def _is_valid_default(default: str, format_name: str, lengths: tuple[int, int | None]) -> bool:
    minimum, maximum = lengths
    return bool(
        minimum <= len(default) <= min(maximum or MAX_FIELD_LENGTH, MAX_FIELD_LENGTH)
        and re.fullmatch(r"[\w.,/-]+", default, re.ASCII)
        and re.fullmatch(DEFAULT_PATTERNS.get(format_name, ".+"), default)
    )


def _as_optional(element: Element) -> Element:
    # A default would be written even when the optional group that the element came from is absent.
    return replace(element, min_count=0, default="")


def _shape_top_level(element: Element) -> Element:
    members = tuple(_shape_inner_group(member) for member in _flatten(element.members))
    _check_distinct_names([part for member in members for part in (member, *member.members)])
    _check_reachable(members)
    return replace(element, members=members)


def _shape_inner_group(element: Element) -> Element:
    if not element.members:
        return element
    members = tuple(_flatten(element.members))
    for member in members:
        if member.max_count != 1:
            raise member.line.error(f"{member.name} cannot repeat inside the repeated inner group {element.name}")
    # The library takes an inner group without its first value for absent.
    if not members[0].min_count:
        raise members[0].line.error(f"the repeated inner group {element.name} must start with a mandatory element")
    return replace(element, members=members)


def _flatten(members: tuple[Element, ...]) -> Iterator[Element]:
    """Puts the members of each inner group that does not repeat in its place, named after the group."""
    for member in members:
        if not member.members or member.max_count != 1:
            yield member
            continue
        for part in _flatten(member.members):
            named = replace(part, name=member.name + part.name, line=member.line)
            yield named if member.min_count else _as_optional(named)


def _check_distinct_names(elements: Sequence[Element]) -> None:
    seen: dict[str, Element] = {}
    for element in elements:
        if len(element.name) > MAX_FIELD_LENGTH:
            raise element.line.error(f"the name {element.name} has more than {MAX_FIELD_LENGTH} characters")
        key = element.name.lower()
        if key in seen:
            raise element.line.error(f"the name {element.name} is taken, see {seen[key].line.place}")
        seen[key] = element


def _check_reachable(elements: tuple[Element, ...]) -> None:
    for element in elements[:-1]:
        if element.max_count is None:
            raise element.line.error(f"nothing can follow {element.name}, which repeats without limit")
