# Runs at install time (included from the install script): writes the desktop entry with Exec set
# to the program's installed path under the prefix given then, and installs it.
# In: VELRIS_DESKTOP_TEMPLATE, VELRIS_DESKTOP_WORK_DIR, VELRIS_INSTALL_BINDIR,
#     VELRIS_INSTALL_DATADIR, and the install script's CMAKE_INSTALL_PREFIX.

if(IS_ABSOLUTE "${VELRIS_INSTALL_BINDIR}")
    set(program "${VELRIS_INSTALL_BINDIR}/velris-configurator")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${VELRIS_INSTALL_BINDIR}/velris-configurator")
endif()

# A path with blanks or other reserved characters is quoted as the desktop entry format asks: ",
# `, $ and \ get a backslash inside the quotes, and every backslash is doubled once more because
# the value is itself an escaped string.
set(VELRIS_EXEC "${program}")
if(program MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(VELRIS_EXEC "\"${quoted}\"")
endif()

configure_file("${VELRIS_DESKTOP_TEMPLATE}" "${VELRIS_DESKTOP_WORK_DIR}/velris-configurator.desktop"
    @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VELRIS_INSTALL_DATADIR}/applications"
    TYPE FILE FILES "${VELRIS_DESKTOP_WORK_DIR}/velris-configurator.desktop")
