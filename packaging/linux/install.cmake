# The Linux install, in packaging/'s build folder (paths are packaging/'s).
# Man pages go compressed, as Debian has them.
find_program(TAVRO_GZIP gzip REQUIRED)
set(compressed)
foreach(source man/tavro-gpio-gui.1 man/tavro-boardsim.1)
  get_filename_component(name ${source} NAME)
  configure_file(${source}.in ${name} @ONLY)
  add_custom_command(OUTPUT ${name}.gz
    COMMAND ${TAVRO_GZIP} -9nf -k ${name}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${compressed})
# Built files the install copies, for its check that they are all there.
set_property(GLOBAL APPEND PROPERTY TAVRO_BUILT_INSTALLED_FILES ${compressed})
configure_file(linux/com.tavro.GpioGui.metainfo.xml.in com.tavro.GpioGui.metainfo.xml @ONLY)

install(FILES linux/com.tavro.GpioGui.desktop linux/com.tavro.BoardSim.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.tavro.GpioGui.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavro-gpio-gui.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/tavro-boardsim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES bash-completion/tavro-boardsim bash-completion/tavro-gpio-gui
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# LICENSE as a Debian copyright file (the machine-readable format), which is
# where a Debian system looks for a program's licence.
# Each line of LICENSE indented by one space, a blank one as " .", as the
# format's License field wants its text.
file(READ ${TAVRO_LICENSE_FILE} TAVRO_LICENSE_TEXT)
string(STRIP "${TAVRO_LICENSE_TEXT}" TAVRO_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" TAVRO_LICENSE_TEXT "${TAVRO_LICENSE_TEXT}")
string(REPLACE "\n" "\n " TAVRO_LICENSE_TEXT " ${TAVRO_LICENSE_TEXT}")
configure_file(linux/copyright.in copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
# The folders of the rules above, for the record of those the install makes.
set_property(GLOBAL APPEND PROPERTY TAVRO_INSTALL_FOLDERS
             ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo
             ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
             ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

# Removes what the installs from this tree put in place, as their record
# (install_record.txt) lists it: `cmake -P uninstall.cmake` in the build tree
# (as root that builds nothing there), or the target `uninstall`.
configure_file(uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/uninstall.cmake
                  VERBATIM)
