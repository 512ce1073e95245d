# Run after JUCE's helper has written the bundle's Turtle files (which it rewrites from scratch on
# every link): copies our own description into the bundle and points the manifest at it.
#
#   cmake -DBUNDLE=<dir.lv2> -DTTL=<file.ttl> -DURI=<plug-in URI> -P AddLv2Classification.cmake
get_filename_component(name "${TTL}" NAME)
file(COPY_FILE "${TTL}" "${BUNDLE}/${name}" ONLY_IF_DIFFERENT)

set(manifest "${BUNDLE}/manifest.ttl")
file(READ "${manifest}" text)
string(FIND "${text}" "rdfs:seeAlso <${name}>" found)
if(found EQUAL -1)
    file(APPEND "${manifest}" "<${URI}>\n\trdfs:seeAlso <${name}> .\n\n")
endif()
