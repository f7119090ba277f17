# What `make install` puts in place. The layout is that of the build folder, and it can be moved as a whole.

include(CMakePackageConfigHelpers)

get_property(modules GLOBAL PROPERTY TELLERWORK_MODULES)
install(TARGETS ${modules} LIBRARY DESTINATION lib)
install(TARGETS tellerwork-register RUNTIME DESTINATION bin)
if(TELLERWORK_SIGN_MODULES)
    list(TRANSFORM modules REPLACE ".+" "$<TARGET_FILE:\\0>.p7s" OUTPUT_VARIABLE signatures)
    install(FILES ${signatures} DESTINATION lib)
endif()

install(DIRECTORY include/tellerwork DESTINATION include)
install(FILES ${TELLERWORK_GENERATED}/tellerwork/Tellerwork.h DESTINATION include/tellerwork)
install(FILES resources/Tellerwork.idl DESTINATION share/tellerwork)

write_basic_package_version_file(TellerworkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/TellerworkConfig.cmake ${PROJECT_BINARY_DIR}/TellerworkConfigVersion.cmake
        DESTINATION lib/cmake/Tellerwork)

configure_file(cmake/tellerwork.pc.in tellerwork.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tellerwork.pc DESTINATION lib/pkgconfig)
