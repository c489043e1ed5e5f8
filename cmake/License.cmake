# The licence and its copyright holder, read from LICENSE at the top of the
# tree: the one place they are stated. Every package takes them from here (the
# Debian copyright file, the AppStream project_license, the .exe's
# LegalCopyright, the Windows .zip), so changing LICENSE changes them all.
set(TAVRO_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRO_LICENSE_FILE})
file(STRINGS ${TAVRO_LICENSE_FILE} _copyright REGEX "^Copyright [0-9]")
file(STRINGS ${TAVRO_LICENSE_FILE} _license_id REGEX "^SPDX-License-Identifier: ")
list(LENGTH _copyright _copyrights)
if(NOT _copyrights EQUAL 1 OR NOT _license_id)
  message(FATAL_ERROR "LICENSE: needs one \"Copyright YEAR HOLDER\" line and an "
                      "\"SPDX-License-Identifier: ID\" line")
endif()
# "Copyright 2026 The TAVRO GPIO GUI authors": the notice, and its years and holder.
set(TAVRO_COPYRIGHT "${_copyright}")
string(REGEX REPLACE "^Copyright " "" TAVRO_COPYRIGHT_YEARS_HOLDER "${_copyright}")
string(REGEX REPLACE "^SPDX-License-Identifier: *" "" TAVRO_LICENSE_ID "${_license_id}")
