# ZA_SANITIZE=address,undefined or thread: every target, JUCE included, is built instrumented.
if(ZA_SANITIZE)
    # Debug information comes from the build type (line tables are all a report needs).
    set(za_san_flags -fsanitize=${ZA_SANITIZE} -fno-omit-frame-pointer)
    if(ZA_SANITIZE MATCHES "undefined")
        # JUCE's modules and the VST3 SDK are built into one library whose type information is
        # not seen whole by every translation unit, so the vptr check reports false mismatches.
        # The function check goes too: JUCE's LV2 hosting and the LV2 libraries it bundles
        # (serd, sord, lilv) call C entry points through pointers that differ only in const
        # or in a void* argument; none of our code calls through cast function pointers.
        list(APPEND za_san_flags -fno-sanitize-recover=undefined -fno-sanitize=vptr -fno-sanitize=function)
    endif()
    add_compile_options(${za_san_flags})
    add_link_options(-fsanitize=${ZA_SANITIZE})
endif()

# ZA_FUZZ: builds the libFuzzer harnesses of tests/fuzz (clang only). Everything, JUCE's XML
# parser included, gets coverage instrumentation so the fuzzer can steer into it; only the
# harness executables link libFuzzer's main.
option(ZA_FUZZ "Build the libFuzzer harnesses (needs clang; combine with ZA_SANITIZE)" OFF)
if(ZA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZA_FUZZ needs clang (configure with CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
