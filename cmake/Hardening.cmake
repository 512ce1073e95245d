# Debian's usual hardening for everything built here, the shipped plug-ins and za-deess above all:
# stack protector, checked string and memory functions (_FORTIFY_SOURCE, in the optimised build
# types: it needs the optimiser), and a relocation table made read-only at load with every symbol
# bound then (full RELRO, immediate binding). Sanitizer and fuzzing builds leave it out: their runtimes replace the same
# functions and check more.
# ZA_HARDENING=OFF builds without it, to measure what it costs.
option(ZA_HARDENING "Build with Debian's usual hardening flags" ON)
if(ZA_HARDENING AND NOT ZA_SANITIZE AND NOT ZA_FUZZ)
    add_compile_options(-fstack-protector-strong
                        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
