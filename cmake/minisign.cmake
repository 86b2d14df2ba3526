# kestro-minisign: release signatures in minisign's formats (service/minisign) and the package
# claim their trusted comment carries (service/package-claim). Plain C++ on libsodium, so the
# program, which verifies, and kestro-fwserver, which signs, share one implementation.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

set(KS_MINISIGN_SOURCES
  ${CMAKE_SOURCE_DIR}/service/minisign.cpp ${CMAKE_SOURCE_DIR}/service/minisign.hpp
  ${CMAKE_SOURCE_DIR}/service/package-claim.cpp ${CMAKE_SOURCE_DIR}/service/package-claim.hpp)
add_library(kestro-minisign STATIC ${KS_MINISIGN_SOURCES})
# Includes name their layer: "service/minisign.hpp".
target_include_directories(kestro-minisign PUBLIC ${CMAKE_SOURCE_DIR})
# The header declares libsodium's types (the prehash state, the key sizes).
target_link_libraries(kestro-minisign PUBLIC PkgConfig::SODIUM)
