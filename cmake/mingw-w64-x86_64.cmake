# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the -posix
# compilers: Qt's threads need them). Used for Qt itself and for this project.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ADO2B_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ADO2B_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ADO2B_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ADO2B_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW root and from the prefixes given
# on the command line (the static Qt); programs (moc, rcc, uic) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ADO2B_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
