/*
 * Tests the embedded splash page against its source file, the URL and MIME type the app's own page
 * scheme gives, and the conversion of menu accelerator text into GTK's form.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/embedded_splash.h"
#include "platform/gtk/brotli.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/page_scheme.h"

namespace {

TEST(EmbeddedPages, TheSplashPageDecompressesToTheSourceFile) {
  // Binary mode, so the comparison is byte for byte.
  std::ifstream in(std::string(MR_SOURCE_DIR) + "/splash/index.html", std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  auto page = platform::gtk::brotli_decompress(config::embedded_splash_brotli());
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(*page, source.str());
}

TEST(EmbeddedPages, DamagedOrCutDataIsAnError) {
  auto data = std::string(config::embedded_splash_brotli());
  // Half of the compressed data must fail rather than yield part of the page.
  EXPECT_FALSE(platform::gtk::brotli_decompress(data.substr(0, data.size() / 2)));
  EXPECT_FALSE(platform::gtk::brotli_decompress("not brotli at all"));
}

TEST(PageScheme, UrlsAndTypes) {
  EXPECT_EQ(platform::gtk::page_url("index.html"), "mix-riveter-app://localhost/index.html");
  // A leading slash makes no difference to the URL.
  EXPECT_EQ(platform::gtk::page_url("/index.html"), "mix-riveter-app://localhost/index.html");
  EXPECT_EQ(platform::gtk::page_mime_type("/index.html"), "text/html");
  EXPECT_EQ(platform::gtk::page_mime_type("/app.js"), "text/javascript");
  EXPECT_EQ(platform::gtk::page_mime_type("/blob"), "application/octet-stream");
}

// CmdOrCtrl becomes <Control>, punctuation keys such as "," and "+" take names, and letters go
// lower-case; an unknown modifier or a missing key gives nullopt.
TEST(MenuAccelerators, ToGtkForm) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  } cases[] = {
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+Shift+O", "<Control><Shift>o"},
      {"Ctrl++", "<Control>plus"},
      {"Alt+F4", "<Alt>F4"},
      {"F11", "F11"},
      {"CmdOrCtrl+Delete", "<Control>Delete"},
      {"Hyper+X", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::gtk::gtk_accelerator_text(c.in), c.want) << c.in;
}

}  // namespace
