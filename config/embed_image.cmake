# cmake -DIN=<image.bin> -DOUT=<file.c> -P embed_image.cmake: the image as a C byte array.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes a line (CMake's expressions have no counted repetition)
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT}
"/* Generated from default_config.txt by the build; do not edit. */\n"
"#include \"default_config.h\"\n\n"
"static const uint8_t image[${size}] = {\n  ${bytes}\n};\n\n"
"const uint8_t *const default_config_image = image;\n"
"const uint32_t default_config_size = ${size}u;\n")
