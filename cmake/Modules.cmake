# The functions that make our modules and what is generated for them.

set(TELLERWORK_GENERATED ${PROJECT_BINARY_DIR}/generated)

# Everything that lands in lib/.
add_custom_target(modules)

# tellerwork_generate(<script in tools/> OUTPUT <files> ARGUMENTS <arguments> DEPENDS <files>)
function(tellerwork_generate script)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OUTPUT;ARGUMENTS;DEPENDS")
    add_custom_command(OUTPUT ${arg_OUTPUT} VERBATIM
        COMMAND Python3::Interpreter -B ${PROJECT_SOURCE_DIR}/tools/${script} ${arg_ARGUMENTS}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/${script} ${arg_DEPENDS})
endfunction()

# A static library with the public header and the dispatch tables of a type library.
function(tellerwork_type_library target idl)
    cmake_path(GET idl STEM name)
    set(output ${TELLERWORK_GENERATED}/tellerwork/${name}.h ${TELLERWORK_GENERATED}/typelib/${name}Tables.h
               ${TELLERWORK_GENERATED}/typelib/${name}Tables.cpp)
    tellerwork_generate(generate_typelib.py OUTPUT ${output} ARGUMENTS ${idl} ${TELLERWORK_GENERATED}
                        DEPENDS ${idl} ${PROJECT_SOURCE_DIR}/tools/idl.py)
    add_library(${target} STATIC ${output})
    target_include_directories(${target} PUBLIC ${TELLERWORK_GENERATED})
    target_link_libraries(${target} PUBLIC tellerwork_platform)
endfunction()

# A static library through which frame::FindResource finds these files by their names.
function(tellerwork_resources target)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    tellerwork_generate(embed_resources.py OUTPUT ${source} ARGUMENTS ${source} ${ARGN} DEPENDS ${ARGN})
    add_library(${target} STATIC ${source})
    target_link_libraries(${target} PRIVATE tellerwork_platform)
endfunction()

# Gives a target the version information that platform::ReadVersionValue reads.
function(tellerwork_version target description)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.cpp.in ${target}_version.cpp @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
endfunction()

# Makes a shared library one that we ship. It is installed as it was built, so that its signature stays good.
function(tellerwork_ship target description)
    tellerwork_version(${target} "${description}")
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
                                               BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH $ORIGIN)
    tellerwork_sign(${target})
    add_dependencies(modules ${target})
    set_property(GLOBAL APPEND PROPERTY TELLERWORK_MODULES ${target})
endfunction()

# Limits a server's exports to the four of every COM server and those that are named.
function(tellerwork_exports target)
    string(JOIN "; " names DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer ${ARGN})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{ global: ${names}; local: *; };\n")
    target_link_options(${target} PRIVATE LINKER:--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# A server on the frame, made of the sources in the calling folder: tellerwork_server(<target> [<further exports>])
function(tellerwork_server target)
    file(GLOB sources CONFIGURE_DEPENDS *.cpp)
    add_library(${target} MODULE ${sources})
    target_link_libraries(${target} PRIVATE tellerwork_entry_points tellerwork_no_trace tellerwork_frame)
    tellerwork_exports(${target} ${ARGN})
endfunction()

# Adds every folder below `parent` that has a CMakeLists.txt.
function(tellerwork_add_subdirectories parent)
    file(GLOB lists CONFIGURE_DEPENDS ${parent}/*/CMakeLists.txt)
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()
