"""Writes the API reference of a type library in Markdown.

Usage: api_reference.py NAME.idl OUTPUT.md
"""

from pathlib import Path
from typing import Iterator

import idl

FIRST_SLOTS = {"IUnknown": 3, "IDispatch": 7}

INTRODUCTION = """\
Generated from `{source}`. Every member returns an HRESULT; a type after the arrow is its `[out, retval]`
parameter. In C++ the two halves of a property are `get_Name` and `put_Name`. The slot is the member's place in the
table of functions, for hosts that bind through a foreign-function interface."""


def linked(library: idl.Library, name: str) -> str:
    return f"[{name}](#{name.lower()})" if name in library.interfaces or name in library.enums else name


def first_slot(library: idl.Library, interface: idl.Interface) -> int:
    if base := library.interfaces.get(interface.base):
        return first_slot(library, base) + len(base.members)
    return FIRST_SLOTS[interface.base]


def parameter_text(library: idl.Library, parameter: idl.Parameter) -> str:
    attributes = parameter.attributes
    direction = ("in/out " if "in" in attributes else "out ") if "out" in attributes else ""
    default = f" = {attributes['defaultvalue']}" if "defaultvalue" in attributes else ""
    return f"{direction}{linked(library, parameter.type)} *{parameter.name}*{default}"


def signature(library: idl.Library, member: idl.Member) -> str:
    arguments = [parameter_text(library, each) for each in member.parameters if "retval" not in each.attributes]
    result = "".join(f" → {linked(library, each.type)}" for each in member.parameters if "retval" in each.attributes)
    return f"**`{member.slot_name}`**({', '.join(arguments)}){result}"


def classes(library: idl.Library) -> Iterator[str]:
    yield "\n## Classes\n\n| class | what it is | interfaces | class id |\n|---|---|---|---|"
    for coclass in library.classes.values():
        interfaces = ", ".join(linked(library, each.name) for each in coclass.interfaces)
        yield f"| {coclass.name} | {coclass.help} | {interfaces} | `{coclass.attributes['uuid']}` |"


def interfaces(library: idl.Library) -> Iterator[str]:
    yield "\n## Interfaces"
    for interface in library.interfaces.values():
        kind = "Events, raised through IDispatch" if interface.is_events else f"Extends {linked(library, interface.base)}"
        yield f"\n### {interface.name}\n\n{interface.help}. {kind}. `{interface.attributes['uuid']}`"
        if interface.members:
            yield f"\n| {'dispatch id' if interface.is_events else 'slot'} | member | |\n|---|---|---|"
        for slot, member in enumerate(interface.members, first_slot(library, interface)):
            place = member.attributes["id"] if interface.is_events else slot
            default = " (the default member)" if member.attributes.get("id") == "DISPID_VALUE" else ""
            yield f"| {place} | {signature(library, member)} | {member.help}{default} |"


def enumerations(library: idl.Library) -> Iterator[str]:
    yield "\n## Enumerations"
    for enum in library.enums.values():
        yield f"\n### {enum.name}\n\n{enum.help}.\n\n| name | value |\n|---|---|"
        yield from (f"| `{name}` | {value} |" for name, value in enum.values.items())


def main(source: Path, output: Path) -> None:
    library = idl.read(source)
    head = [f"# {library.name} API reference\n", INTRODUCTION.format(source=source.name)]
    lines = [*head, *classes(library), *interfaces(library), *enumerations(library), ""]
    output.write_text("\n".join(lines), encoding="utf-8")


if __name__ == "__main__":
    idl.run(main, __doc__)
