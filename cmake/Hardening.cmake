# The distribution's hardening for everything we build on Linux: the flags Debian's dpkg-buildflags gives
# (stack protector, fortified libc calls, format checks, read-only relocations bound at start) plus the
# stack-clash and control-flow protection that newer Debian releases add by default. Fortified calls need
# the optimiser, so they come with the optimised configurations only. Sanitizer and fuzzing builds bring
# their own instrumentation and stay as they are.
include(CheckCXXCompilerFlag)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VORNALUX_SANITIZE AND NOT VORNALUX_BUILD_FUZZ)
    add_compile_options(-Wformat -Werror=format-security)
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "VORNALUX_HAS${flag}" var)
        check_cxx_compiler_flag(${flag} ${var})
        if(${var})
            add_compile_options(${flag})
        endif()
    endforeach()
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    add_link_options("LINKER:-z,relro,-z,now")
endif()
