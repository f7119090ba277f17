# find_package(Tellerwork) gives the target Tellerwork::Tellerwork: the public headers and the platform layer.
# A host never links the server itself; activation loads it through the registry.

if(NOT TARGET Tellerwork::Tellerwork)
    get_filename_component(_tellerwork_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
    add_library(Tellerwork::Tellerwork SHARED IMPORTED)
    set_target_properties(Tellerwork::Tellerwork PROPERTIES
        IMPORTED_LOCATION "${_tellerwork_prefix}/lib/libtellerwork_platform.so"
        IMPORTED_SONAME libtellerwork_platform.so
        INTERFACE_INCLUDE_DIRECTORIES "${_tellerwork_prefix}/include"
        INTERFACE_COMPILE_FEATURES "$<$<BOOL:${CMAKE_CXX_COMPILER_LOADED}>:cxx_std_20>")
    unset(_tellerwork_prefix)
endif()
