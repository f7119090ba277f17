"""Writes the segment reference for hosts: every segment type with its title, versions and elements, as Markdown."""

import argparse
import sys
from collections.abc import Iterator
from itertools import groupby
from pathlib import Path

from segment_source import Element, SegmentType, SourceError, count_notation, load_catalogue

INTRODUCTION = """\
# Segment reference

`Segment.Item(group, element)` takes names or positions. A name carries its occurrence number: the account number of an
order is `Item("AuftraggeberKontoverbindung1", "Kontonummer1")`. A value outside a group is element 1 of its own name,
as in `Item("AlleKonten1", 1)`. A member of an inner group takes the occurrence number of the inner group.

Position 1 is the segment head. Each occurrence of a repeated element takes a position of its own, and the tables give
that of the first. The count `M` is mandatory, `K` optional, and `m..n` the number of occurrences. A mandatory member
is needed only when its group is present. An unconfirmed layout was not checked against the standard's own tables.
"""


def reference_text(types: list[SegmentType]) -> str:
    """The whole reference, by business area."""
    lines = [INTRODUCTION]
    public = (segment for segment in types if not segment.internal)
    for area, segments in groupby(public, key=lambda segment: segment.area):
        lines += [f"## {area.replace('-', ' ').capitalize().replace('Sepa', 'SEPA')}", ""]
        for segment in segments:
            lines += _segment_lines(segment)
    return "\n".join(lines)


def _segment_lines(segment: SegmentType) -> Iterator[str]:
    yield from (f"### {segment.code}: {segment.title}", "")
    if segment.hbci_versions:
        choices = (f"{versions[0]} for {hbci}" for hbci, versions in sorted(segment.hbci_versions.items()))
        yield from (f"Given an HBCI version, `NewSegment` chooses version {', '.join(choices)}.", "")
    for version, layout in sorted(segment.layouts.items()):
        yield from (f"**{segment.code} version {version}**{' (unconfirmed)' if layout.unconfirmed else ''}", "")
        if layout.elements:
            yield from ("| position | name | format | count | default or class |", "|---|---|---|---|---|")
            yield from _element_rows(layout.elements)
        else:
            yield "No data elements."
        yield ""


def _element_rows(elements: tuple[Element, ...]) -> Iterator[str]:
    position = 2
    for element in elements:
        yield _row(str(position), element, depth=0)
        yield from _member_rows(element.members, position, first=1, depth=1)
        position += element.max_count or 0


def _member_rows(members: tuple[Element, ...], group: int, first: int, depth: int) -> Iterator[str]:
    position = first
    for member in members:
        yield _row(f"{group}, {position}", member, depth)
        yield from _member_rows(member.members, group, position, depth + 1)
        position += (member.max_count or 0) * (len(member.members) or 1)


def _row(position: str, element: Element, depth: int) -> str:
    name = "&emsp;" * depth + element.name
    extra = element.object_class or element.default
    return f"| {position} | {name} | {element.format or 'group'} | {count_notation(element)} | {extra} |"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source_dir", type=Path, help="the folder of .seg files")
    parser.add_argument("output", type=Path, help="the Markdown file to write")
    arguments = parser.parse_args()
    try:
        types = load_catalogue(arguments.source_dir)
    except SourceError as error:
        sys.exit(str(error))
    arguments.output.write_text(reference_text(types), encoding="utf-8")


if __name__ == "__main__":
    main()
