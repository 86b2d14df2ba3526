# The program's units form one library, kestro-app, built from the layer folders app/, service/,
# flows/, toolkit/ and window/; the executable and every test link it.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/toolkit/forms ${CMAKE_SOURCE_DIR}/window/forms)

set(KS_APP_SOURCES)
foreach(layer app service flows toolkit window)
  file(GLOB layer_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${layer}/*.cpp
    ${CMAKE_SOURCE_DIR}/${layer}/*.hpp
    ${CMAKE_SOURCE_DIR}/${layer}/forms/*.ui
    ${CMAKE_SOURCE_DIR}/${layer}/images/*.qrc)
  list(APPEND KS_APP_SOURCES ${layer_sources})
endforeach()
list(REMOVE_ITEM KS_APP_SOURCES ${CMAKE_SOURCE_DIR}/window/main.cpp ${KS_MINISIGN_SOURCES})

add_library(kestro-app STATIC ${KS_APP_SOURCES})
# Includes name their layer: "service/network.hpp".
target_include_directories(kestro-app PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kestro-app PUBLIC
  kestro-devlib kestro-minisign
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent
  OBS::libobs Threads::Threads)
# Start-up reads the font configuration on a thread of its own (window/ks-app-main.cpp).
target_link_libraries(kestro-app PRIVATE Fontconfig::Fontconfig)

add_executable(kestro-upgrade ${CMAKE_SOURCE_DIR}/window/main.cpp)
target_link_libraries(kestro-upgrade PRIVATE kestro-app)
add_dependencies(kestro-upgrade kestro-data)

install(TARGETS kestro-upgrade RUNTIME DESTINATION bin)
