# ZA_SANITIZE=address,undefined or thread: every target, JUCE included, is built instrumented.
if(ZA_SANITIZE)
    set(za_san_flags -fsanitize=${ZA_SANITIZE} -fno-omit-frame-pointer -g)
    if(ZA_SANITIZE MATCHES "undefined")
        list(APPEND za_san_flags -fno-sanitize-recover=undefined -fno-sanitize=vptr)
    endif()
    add_compile_options(${za_san_flags})
    add_link_options(-fsanitize=${ZA_SANITIZE})
endif()
