# The program's units form two libraries by layer:
#   kestro-core  app/, service/, flows/ on Qt Core, Network and Concurrent: no Gui, no Widgets;
#   kestro-gui   toolkit/, window/ over it.
# kestroctl links kestro-core alone, so a widget header in the core fails the build (the include
# path and the link are not there) and the command line carries nothing of the window.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/toolkit/forms ${CMAKE_SOURCE_DIR}/window/forms)

# ks_layer_sources(<var> <folders...>): the sources, forms and resource lists of the folders.
function(ks_layer_sources var)
  set(sources)
  foreach(layer ${ARGN})
    file(GLOB layer_sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${layer}/*.cpp
      ${CMAKE_SOURCE_DIR}/${layer}/*.hpp
      ${CMAKE_SOURCE_DIR}/${layer}/forms/*.ui
      ${CMAKE_SOURCE_DIR}/${layer}/images/*.qrc)
    list(APPEND sources ${layer_sources})
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

ks_layer_sources(KS_CORE_SOURCES app service flows)
# The signature unit is a library of its own (cmake/minisign.cmake), shared with kestro-fwserver.
list(REMOVE_ITEM KS_CORE_SOURCES ${KS_MINISIGN_SOURCES})
add_library(kestro-core STATIC ${KS_CORE_SOURCES})
# Includes name their layer: "service/network.hpp".
target_include_directories(kestro-core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kestro-core PUBLIC
  kestro-devlib kestro-minisign Qt6::Core Qt6::Network Qt6::Concurrent OBS::libobs Threads::Threads)
# SHA-256 of packages (service/sha256): libcrypto uses the processor's SHA instructions.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(kestro-core PRIVATE OpenSSL::Crypto)

ks_layer_sources(KS_GUI_SOURCES toolkit window)
list(REMOVE_ITEM KS_GUI_SOURCES ${CMAKE_SOURCE_DIR}/window/main.cpp)
add_library(kestro-gui STATIC ${KS_GUI_SOURCES})
target_link_libraries(kestro-gui PUBLIC kestro-core Qt6::Gui Qt6::Widgets)
# Start-up reads the font configuration on a thread of its own (window/ks-app-main.cpp).
target_link_libraries(kestro-gui PRIVATE Fontconfig::Fontconfig)

add_executable(kestro-upgrade ${CMAKE_SOURCE_DIR}/window/main.cpp)
target_link_libraries(kestro-upgrade PRIVATE kestro-gui)
add_dependencies(kestro-upgrade kestro-data)

install(TARGETS kestro-upgrade RUNTIME DESTINATION bin)
