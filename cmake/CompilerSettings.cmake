# One place for the settings that every target of the project compiles with:
# morvane_compile_options, which every target links.
add_library(morvane_compile_flags INTERFACE)
target_compile_features(morvane_compile_flags INTERFACE cxx_std_23)
target_compile_options(morvane_compile_flags INTERFACE -Wall -Wextra)
target_compile_definitions(morvane_compile_flags INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER)

# MORVANE_SANITIZE: "address;undefined" or "thread"; empty for an ordinary build.
set(MORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")
if(MORVANE_SANITIZE)
    list(JOIN MORVANE_SANITIZE "," sanitizers)
    target_compile_options(morvane_compile_flags INTERFACE
        -fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(morvane_compile_flags INTERFACE -fsanitize=${sanitizers})
endif()

add_library(morvane_compile_options INTERFACE)
target_link_libraries(morvane_compile_options INTERFACE morvane_compile_flags)
if(MORVANE_SANITIZE STREQUAL "thread")
    # Every target of the ThreadSanitizer build learns what Qt synchronises out of its sight:
    # that a finished QThread is joined, that a queued call is delivered after it was made, and
    # that a shared container's block is freed only after every holder let go of it. Compiled
    # once, linked into every executable.
    add_library(morvane_tsan_qt OBJECT
        ${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers/qthreadjoin.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers/qqueuedcall.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../tests/sanitizers/qarraydatafree.cpp)
    target_link_libraries(morvane_tsan_qt PRIVATE morvane_compile_flags Qt6::Core)
    # Only executables take them: a second copy in a shared library would find itself as the
    # next definition and call itself without end.
    target_sources(morvane_compile_options INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:$<TARGET_OBJECTS:morvane_tsan_qt>>)
endif()
