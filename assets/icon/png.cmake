# The Linux build: the PNGs built into the program, and the theme installed.
add_library(app_icon STATIC app_icon.cpp)
target_include_directories(app_icon PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Window icons up to 128 px: larger ones come from the installed theme. Each
# also as Qt decodes it, which the program shows without decoding the PNGs.
foreach(size 16 24 32 48 64 128)
  set(png ${CMAKE_CURRENT_SOURCE_DIR}/hicolor/${size}x${size}/apps/com.tavro.GpioGui.png)
  embed_file(app_icon kAppIconPng${size} ${png})
  bake_image(app_icon kAppIconPixels${size} argb32 ${size}x${size} ${png})
endforeach()

# The hicolor theme's sizes and the scalable original.
include(GNUInstallDirs)
foreach(size 16 24 32 48 64 128 256)
  install(FILES hicolor/${size}x${size}/apps/com.tavro.GpioGui.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  set_property(GLOBAL APPEND PROPERTY TAVRO_INSTALL_FOLDERS
               ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
set_property(GLOBAL APPEND PROPERTY TAVRO_INSTALL_FOLDERS
             ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES tavro-gpio-gui.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME com.tavro.GpioGui.svg)
# The simulated board's own icon, for its desktop entry: scalable only, which
# every hicolor theme lookup renders at the size it needs.
install(FILES tavro-boardsim.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME com.tavro.BoardSim.svg)
