"""Writes the C++ file that embeds files in a module, for frame::FindResource.

Usage: embed_resources.py OUTPUT.cpp FILE...
"""

import hashlib
import json
import sys
from pathlib import Path
from typing import Iterator


def source(files: list[Path]) -> Iterator[str]:
    yield '// Generated. Do not edit.\n#include "frame/Resources.h"\n'
    for i, file in enumerate(files):
        # The digest makes this text change with the file, which compiler caches would not notice otherwise.
        digest = hashlib.sha256(file.read_bytes()).hexdigest()
        path = json.dumps(str(file), ensure_ascii=False)
        yield f'asm(R"(.pushsection .rodata # {digest}\nkBegin{i}: .incbin {path}\nkEnd{i}: .popsection)");'
        yield f'extern "C" [[gnu::visibility("hidden")]] const char kBegin{i}[], kEnd{i}[];\n'
    yield "std::span<const frame::Resource> frame::EmbeddedResources()\n{\n    static constexpr Resource kResources[] = {"
    for i, file in enumerate(files):
        yield f'        {{"{file.name}", kBegin{i}, kEnd{i}}},'
    yield "    };\n    return kResources;\n}\n"


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    Path(sys.argv[1]).write_text("\n".join(source([Path(name).resolve() for name in sys.argv[2:]])), encoding="utf-8")
