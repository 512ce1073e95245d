# Warnings for our own sources only; JUCE's module sources compile with its own flags.
add_library(za_warnings INTERFACE)
target_compile_options(za_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused -Woverloaded-virtual
    -Wno-missing-field-initializers -Werror)

# Applies the warnings to a list of source files compiled inside a JUCE target.
function(za_warn_sources)
    set_source_files_properties(${ARGN} PROPERTIES
        COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wnon-virtual-dtor;-Wunused;-Woverloaded-virtual;-Wno-missing-field-initializers;-Werror")
endfunction()
