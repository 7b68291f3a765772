# The Debian package: everything `cmake --install` puts under the prefix, which must be /usr
# (make release configures it so), plus the maintainer scripts. Dependencies come from
# dpkg-shlibdeps; the binaries are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME molvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Molvik developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "logger for the Molvik USB measuring device")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Molvik polls the Molvik USB HID measuring device about once every 0.9 s\n"
  "and writes every sample, a voltage and a temperature, as one line of a\n"
  "text log. The samples show live in a table and on a two-axis chart;\n"
  "earlier logs open as further curves, and the chart saves as JPEG.\n"
  "molvik-demo runs on a simulated device, molvik-cli records and converts\n"
  "logs without a window. A udev rule lets the person at the desk open the\n"
  "device.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MOLVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_LIST_DIR}/postinst;${CMAKE_CURRENT_LIST_DIR}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
