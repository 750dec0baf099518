# Turns raw RGBA bytes into a C++ array: cmake -DIN=… -DOUT=… -DNAME=… -P embed_rgba.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" chars)
math(EXPR bytes "${chars} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "// Generated from the tray picture at build time.\n#include <cstddef>\n\n"
  "namespace nappity::app {\nextern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_size;\n"
  "const unsigned char ${NAME}[] = {${body}};\nconst std::size_t ${NAME}_size = ${bytes};\n}  // namespace nappity::app\n")
