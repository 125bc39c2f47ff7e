# Runs at install time, when the prefix is known (cmake --install --prefix may change it): the launcher link
# on the search path and the desktop entry that names it. Expects MR_BINDIR, MR_DATADIR, MR_INSTALL_DIR,
# MR_APP_ID and MR_DESKTOP_IN from the install code before it.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(MR_LAUNCHER "${prefix}/${MR_BINDIR}/mix-riveter")
file(RELATIVE_PATH target "${prefix}/${MR_BINDIR}" "${prefix}/${MR_INSTALL_DIR}/mix-riveter")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${prefix}/${MR_BINDIR}")
message(STATUS "Installing: $ENV{DESTDIR}${MR_LAUNCHER} -> ${target}")
file(CREATE_LINK "${target}" "$ENV{DESTDIR}${MR_LAUNCHER}" SYMBOLIC)
# Quoted only when it must be: launchers such as xdg-open split Exec at blanks and do not unquote.
string(REPLACE "%" "%%" MR_EXEC "${MR_LAUNCHER}")
if(MR_LAUNCHER MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[=%]")
  # Inside the quotes ", `, $ and \\ take a backslash; the key's own string escaping then doubles each backslash.
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" MR_EXEC "${MR_EXEC}")
  string(REPLACE "\\" "\\\\" MR_EXEC "${MR_EXEC}")
  set(MR_EXEC "\"${MR_EXEC}\"")
endif()
set(entry "$ENV{DESTDIR}${prefix}/${MR_DATADIR}/applications/${MR_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${MR_DESKTOP_IN}" "${entry}" @ONLY)
