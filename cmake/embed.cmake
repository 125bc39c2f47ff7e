# Turns a binary file into a C++ source holding its bytes (the compressed splash page).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUTPUT} "// Generated at build time: splash/index.html, Brotli-compressed.\n#include <string_view>\n#include \"config/embedded_splash.h\"\nnamespace config {\nstatic const char kSplashBr[${size} + 1] = {${body} 0};\nstd::string_view embedded_splash_brotli() { return std::string_view(kSplashBr, ${size}); }\n}  // namespace config\n")
