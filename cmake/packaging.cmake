# Desktop integration and the Debian package. `cmake --install` adds the menu entry, the icons and
# the licence texts to what the programs and data/ install; `cpack` in the build tree makes the .deb
# (scripts/package builds, installs, starts and removes it).

install(FILES ${CMAKE_SOURCE_DIR}/data/kestro-upgrade.desktop DESTINATION share/applications)
# Drawn by toolkit/images/draw from the same artwork as the embedded window icon.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/ DESTINATION share/icons)
# The fonts' SIL Open Font Licence texts stay beside the fonts and also go where Debian keeps a
# package's licences. The project itself has no licence file to install.
install(DIRECTORY ${KS_DATA_BUILD_DIR}/font/ DESTINATION share/doc/kestro-upgrade
  FILES_MATCHING PATTERN "OFL-*.txt")
# Cameras to start the simulated device library with (KESTRO_DEVSIM_SCENARIO).
install(FILES ${CMAKE_SOURCE_DIR}/devlib/scenarios/default.json DESTINATION share/doc/kestro-upgrade/examples
  RENAME scenario.json)

# The release service as a mirror an organisation runs, and kestroctl's daily run of a firmware
# policy; installed, never enabled by the package.
install(FILES ${CMAKE_SOURCE_DIR}/data/systemd/kestro-fwserver.service
  ${CMAKE_SOURCE_DIR}/data/systemd/kestro-upgrade-apply.service ${CMAKE_SOURCE_DIR}/data/systemd/kestro-upgrade-apply.timer
  DESTINATION lib/systemd/system)

# The package holds every installed program: kestro-upgrade and kestroctl, and the simulated cameras' steering
# tool, the stand-in release service and its package maker, without which the program has no
# camera to list and no release to offer. Test programs install nothing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestro-upgrade)
set(CPACK_PACKAGE_VENDOR KESTRO)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware upgrade tool for KESTRO USB cameras")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lists the connected KESTRO USB cameras, shows their firmware,
fetches newer firmware from the release service, checks it and upgrades the camera;
kestroctl does the same from scripts and Ansible.
This build drives simulated cameras (kestro-devsim) and ships the stand-in
release service (kestro-fwserver, kestro-fwpack) for a demonstration.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KESTRO Upgrade developers <upgrade@kestro.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the Qt 6, libobs and system libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program opens folders and downloaded files with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
