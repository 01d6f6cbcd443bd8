# Warning and sanitizer flags shared by every target of the project.
add_library(velmora_build_flags INTERFACE)
target_compile_options(velmora_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough)
target_compile_definitions(velmora_build_flags INTERFACE
    QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(VELMORA_SANITIZE)
    target_compile_options(velmora_build_flags INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(velmora_build_flags INTERFACE -fsanitize=address,undefined)
endif()
