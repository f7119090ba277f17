"""Joins the segment descriptions into the one resource text that the library's syntax catalogue reads.

The text is Windows-1252 with CR LF line ends. Its sections are one for each HBCI version, then the descriptions, then
the titles.
"""

import argparse
import sys
from collections.abc import Iterator
from pathlib import Path

from segment_source import (
    HBCI_VERSIONS,
    RESOURCE_ENCODING,
    Element,
    Layout,
    SegmentType,
    SourceError,
    count_notation,
    load_catalogue,
)

# The segment end is the delimiter of the last element, so a segment without data gets an element that never occurs.
NO_ELEMENTS = "Leer||an(..1)|0'"


def resource_text(types: list[SegmentType]) -> bytes:
    """The whole resource."""
    return "".join(f"{line}\r\n" for line in _resource_lines(types)).encode(RESOURCE_ENCODING)


def _resource_lines(types: list[SegmentType]) -> Iterator[str]:
    types = sorted(types, key=lambda segment: segment.code)
    for hbci_version in HBCI_VERSIONS:
        yield f"[HBCI{hbci_version}]"
        for segment in types:
            if versions := segment.hbci_versions.get(hbci_version):
                yield f"{segment.code}={','.join(map(str, versions))}"
    yield "[HBCI]"
    for segment in types:
        if segment.internal:
            yield "; QVFNX only for internal use"
        for version, layout in sorted(segment.layouts.items()):
            yield f"{segment.code}:{version}={_description(layout)}"
    yield "[HBCI Segment Descriptions]"
    for segment in types:
        yield f"{segment.code}={segment.title}"


def _description(layout: Layout) -> str:
    if not layout.elements:
        return NO_ELEMENTS
    *leading, last = layout.elements
    return "".join(_entries(element, "DEG", "+") for element in leading) + _entries(last, "DEG", "'")


def _entries(element: Element, group_format: str, delimiter: str) -> str:
    """The entry of an element, followed by those of its members."""
    format_notation = element.format or f"{group_format}({len(element.members)})"
    fields = (element.name, element.object_class or element.default, format_notation, count_notation(element))
    return "|".join(fields) + delimiter + "".join(_entries(member, "GDG", ":") for member in element.members)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source_dir", type=Path, help="the folder of .seg files")
    parser.add_argument("output", type=Path, help="the resource file to write")
    arguments = parser.parse_args()
    try:
        types = load_catalogue(arguments.source_dir)
    except SourceError as error:
        sys.exit(str(error))
    arguments.output.write_bytes(resource_text(types))


if __name__ == "__main__":
    main()
