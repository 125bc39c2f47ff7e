#pragma once
/* The body of a page function that resolves with the page's first paint as wall-clock milliseconds, once it has
 * one. C as well as C++: the load trace and bench/bare_webview.c measure with the same script. */
#define MR_FIRST_PAINT_SCRIPT                                                                   \
  "return new Promise(function (done) {"                                                        \
  "  (function look() {"                                                                        \
  "    var e = performance.getEntriesByType('paint');"                                          \
  "    if (e.length) done(performance.timeOrigin + e[0].startTime); else setTimeout(look, 5);" \
  "  })();"                                                                                     \
  "});"
