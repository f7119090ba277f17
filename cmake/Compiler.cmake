# How everything is compiled and linked.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

add_compile_options(-Wall -Wextra -Wshadow -Wconversion -ffunction-sections -fdata-sections)
# A "unique" symbol would keep its module loaded for ever. The other two see faults in g++ 12's own std::string.
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique;-Wno-restrict;-Wno-stringop-overread>")
add_link_options(LINKER:--as-needed,--gc-sections,-z,relro,-z,now)

if(TELLERWORK_SANITIZERS)
    # A COM object may be written in any language, and then has no C++ type for the vptr check to find.
    add_compile_options(-fsanitize=${TELLERWORK_SANITIZERS} -fno-sanitize=vptr -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${TELLERWORK_SANITIZERS} -fno-sanitize=vptr)
else()
    add_link_options(LINKER:--no-undefined)
endif()

# Nearly every file needs these. Ours are left out, so that changing one does not rebuild everything.
set(TELLERWORK_COMMON_HEADERS
    <algorithm> <atomic> <chrono> <filesystem> <functional> <istream> <map> <memory> <mutex> <optional> <span>
    <sstream> <string> <thread> <vector> <fmt/xchar.h>)
