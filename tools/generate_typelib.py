"""Turns a type library NAME.idl into C++.

Usage: generate_typelib.py NAME.idl OUTPUT_DIR

  tellerwork/NAME.h       the public header: ids, enumerations and interfaces
  typelib/NAMETables.h    declares the tables that late binding works from
  typelib/NAMETables.cpp  defines them
"""

from pathlib import Path
from typing import Iterator

import idl

# IDL type: C++ type, VARTYPE
VALUE_TYPES = {
    "long": ("LONG", "VT_I4"),
    "BSTR": ("BSTR", "VT_BSTR"),
    "VARIANT_BOOL": ("VARIANT_BOOL", "VT_BOOL"),
    "VARIANT": ("VARIANT", "VT_VARIANT"),
    "DATE": ("DATE", "VT_DATE"),
    "CURRENCY": ("CURRENCY", "VT_CY"),
    idl.BYTE_ARRAY: ("SAFEARRAY*", "VT_ARRAY | VT_UI1"),
}


def guid(declaration: idl.Declaration) -> str:
    first, second, third, *rest = declaration.attributes["uuid"].split("-")
    tail = ", ".join(f"0x{byte:02X}" for byte in bytes.fromhex("".join(rest)))
    return f"{{0x{first}, 0x{second}, 0x{third}, {{{tail}}}}}"


def iid_name(interface: idl.Interface) -> str:
    return ("DIID_" if interface.is_events else "IID_") + interface.name


def types_of(library: idl.Library, name: str) -> tuple[str, str]:
    if library.is_interface(name):
        return name + "*", "VT_DISPATCH" if library.is_dual(name) else "VT_UNKNOWN"
    return (name, "VT_I4") if name in library.enums else VALUE_TYPES[name]


def parameter_list(library: idl.Library, member: idl.Member) -> str:
    return ", ".join(
        f"{types_of(library, p.type)[0]}{'*' if 'out' in p.attributes else ''} {p.name}" for p in member.parameters
    )


def interface_class(library: idl.Library, interface: idl.Interface) -> Iterator[str]:
    yield f"\n/* {interface.help} */\nstruct {interface.name} : {interface.base}\n{{"
    yield f"    using BaseInterface = {interface.base};"
    yield f"    static constexpr const IID& kIid = {iid_name(interface)};\n"
    for member in interface.members:
        parameters = parameter_list(library, member)
        if interface.is_events:
            yield f"    /* ({parameters}) {member.help} */"
            yield f"    static constexpr DISPID k{member.name} = {member.attributes['id']};"
        else:
            yield f"    /* {member.help} */"
            yield f"    virtual HRESULT {member.slot_name}({parameters}) = 0;"
    yield "};"


def public_header(library: idl.Library) -> Iterator[str]:
    yield "#pragma once\n\n#include <tellerwork/Automation.h>\n"
    yield f"TELLERWORK_CONSTANT GUID LIBID_{library.name} = {guid(library)};"
    for coclass in library.classes.values():
        yield f"TELLERWORK_CONSTANT CLSID CLSID_{coclass.name} = {guid(coclass)};"
    for interface in library.interfaces.values():
        yield f"TELLERWORK_CONSTANT IID {iid_name(interface)} = {guid(interface)};"
    yield ""
    for name in library.interfaces:
        yield f"typedef struct {name} {name};"
    for enum in library.enums.values():
        yield f"\n/* {enum.help} */\nenum {enum.name}\n#ifdef __cplusplus\n    : LONG\n#endif\n{{"
        yield from (f"    {name} = {value}," for name, value in enum.values.items())
        yield "};"
    yield "\n#ifdef __cplusplus"
    for interface in library.interfaces.values():
        yield from interface_class(library, interface)
    yield "\n#endif"


def with_tables(library: idl.Library) -> list[idl.Interface]:
    return [interface for interface in library.interfaces.values() if not interface.is_events]


def tables_header(library: idl.Library) -> Iterator[str]:
    yield f'#pragma once\n\n#include "platform/automation/Dispatch.h"\n\n#include <tellerwork/{library.name}.h>\n'
    for interface in with_tables(library):
        yield f"template <> const platform::InterfaceTable& platform::TableOf<{interface.name}>();"
    yield "\n// The table of every interface of the type library."
    yield f"std::span<const platform::InterfaceTable* const> {library.name}Tables();"


def parameter_row(library: idl.Library, parameter: idl.Parameter) -> str:
    attributes = parameter.attributes
    direction = "Result" if "retval" in attributes else ("In" * ("in" in attributes) + "Out" * ("out" in attributes))
    iid = f"&IID_{parameter.type}" if library.is_interface(parameter.type) else "nullptr"
    default = attributes.get("defaultvalue")
    if default is not None and default.startswith('"'):
        if default != '""':
            raise idl.IdlError(f"{parameter.name}: the only default that a text can have is the empty one")
        default = "0"
    vartype = types_of(library, parameter.type)[1]
    return f'{{u"{parameter.name}", {vartype}, Direction::{direction}, {iid}, {default or "std::nullopt"}}}'


def member_row(interface: idl.Interface, member: idl.Member) -> str:
    kind = {"get_": "DISPATCH_PROPERTYGET", "put_": "DISPATCH_PROPERTYPUT", "": "DISPATCH_METHOD"}[
        member.slot_name.removesuffix(member.name)
    ]
    parameters = f"k{interface.name}_{member.slot_name}" if member.parameters else "{}"
    dispid = member.attributes.get("id", "DISPID_UNKNOWN")
    return f'{{u"{member.name}", {dispid}, {kind}, {parameters}, CallSlot<&{interface.name}::{member.slot_name}>}}'


def array(type_name: str, name: str, rows: list[str]) -> str:
    return f"constexpr {type_name} {name}[] = {{\n" + "".join(f"    {row},\n" for row in rows) + "};"


def tables_source(library: idl.Library) -> Iterator[str]:
    yield f'#include "typelib/{library.name}Tables.h"\n\nusing namespace platform;\n\nnamespace {{\n'
    for interface in with_tables(library):
        name = interface.name
        for member in interface.members:
            if rows := [parameter_row(library, parameter) for parameter in member.parameters]:
                yield array("ParameterEntry", f"k{name}_{member.slot_name}", rows)
        if rows := [member_row(interface, member) for member in interface.members]:
            yield array("MemberEntry", f"k{name}Members", rows)
        base = f"&k{interface.base}Table" if interface.base in library.interfaces else "nullptr"
        members = f"k{name}Members" if rows else "{}"
        yield f'constexpr InterfaceTable k{name}Table{{u"{name}", &IID_{name}, {base}, {members}}};\n'
    yield array("const InterfaceTable*", "kAllTables", [f"&k{each.name}Table" for each in with_tables(library)])
    yield "\n} // namespace\n"
    for interface in with_tables(library):
        name = interface.name
        yield f"template <> const InterfaceTable& platform::TableOf<{name}>() {{ return k{name}Table; }}"
    yield f"\nstd::span<const InterfaceTable* const> {library.name}Tables() {{ return kAllTables; }}"


def main(source: Path, output: Path) -> None:
    library = idl.read(source)
    for name, lines in {
        f"tellerwork/{library.name}.h": public_header(library),
        f"typelib/{library.name}Tables.h": tables_header(library),
        f"typelib/{library.name}Tables.cpp": tables_source(library),
    }.items():
        (output / name).parent.mkdir(parents=True, exist_ok=True)
        (output / name).write_text("\n".join([f"/* Generated from {source.name}. Do not edit. */", *lines, ""]))


if __name__ == "__main__":
    idl.run(main, __doc__)
