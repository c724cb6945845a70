# Dependencies point one way: ui -> report -> provision -> link -> protocol (velris-cli beside
# report, on provision). Each layer is a static library
# that links only the one below it (protocol links nothing, provision no Qt beyond Core), so a
# call the wrong way cannot link. Every layer's sources see the whole tree's headers, though, so
# this check stops the configure step at an include that points up, and at a QtGui or QtWidgets
# header in a layer that has no window (report/ draws documents with Qt Gui, and has none).
function(velris_check_layer layer)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "ABOVE;FORBIDDEN")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/${layer}/*.h" "${PROJECT_SOURCE_DIR}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            foreach(upper IN LISTS ARG_ABOVE)
                if(line MATCHES "[\"<]${upper}/")
                    message(FATAL_ERROR "${source}: ${layer}/ is below ${upper}/ and may not "
                        "include it: ${line}")
                endif()
            endforeach()
            foreach(prefix IN LISTS ARG_FORBIDDEN)
                if(line MATCHES "<${prefix}")
                    message(FATAL_ERROR "${source}: ${layer}/ may not use ${prefix}: ${line}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()

velris_check_layer(protocol ABOVE link provision report ui cli FORBIDDEN Q)
velris_check_layer(link ABOVE provision report ui cli FORBIDDEN QtGui QtWidgets)
velris_check_layer(provision ABOVE report ui cli FORBIDDEN QtGui QtWidgets)
velris_check_layer(report ABOVE ui cli FORBIDDEN QtWidgets)
# The two front ends stand side by side; the command line has no window and draws no document.
velris_check_layer(cli ABOVE ui report FORBIDDEN QtGui QtWidgets)
velris_check_layer(ui ABOVE cli)
