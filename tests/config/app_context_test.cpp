#include "config/app_context.h"

#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "config/page_scripts.h"
#include "platform/bridge.h"
#include "platform/thread.h"

namespace {

TEST(AppContext, IdentityAndPackage) {
  auto ctx = config::build_app_context({});
  EXPECT_EQ(ctx.product_name, "mix-riveter");
  EXPECT_EQ(ctx.identifier, "com.quillmarsh.mixriveter");
  EXPECT_EQ(ctx.package.name, "mix-riveter");
  EXPECT_EQ(ctx.package.version, "1.1.7");
}

TEST(AppContext, OneWindowMain) {
  auto ctx = config::build_app_context({});
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "mix-riveter");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 920);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_EQ(std::vector<int>(w.background_rgba, w.background_rgba + 4), (std::vector<int>{20, 21, 25, 255}));
}

TEST(AppContext, ServiceSettings) {
  auto ctx = config::build_app_context({});
  EXPECT_EQ(ctx.services["deep-link"]["desktop"]["schemes"], platform::Json::array({"mix-riveter"}));
  const auto& updater = ctx.services["updater"];
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  EXPECT_EQ(updater["pubkey"], config::kUpdatePubkey);
  ASSERT_EQ(updater["endpoints"].size(), 2u);
  for (const auto& e : updater["endpoints"]) EXPECT_TRUE(e.get<std::string>().starts_with("https://")) << e;
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/latest-{{target}}.json"));
  EXPECT_TRUE(updater["endpoints"][1].get<std::string>().ends_with("/latest.json"));
}

TEST(AppContext, PagesAreMovedInAndTheBuiltInSetHoldsTheSplashPage) {
  platform::EmbeddedPages pages;
  pages.brotli_by_path["/index.html"] = "compressed";
  auto ctx = config::build_app_context(pages);
  EXPECT_EQ(ctx.pages.brotli_by_path, pages.brotli_by_path);

  auto built_in = config::embedded_pages();
  ASSERT_EQ(built_in.brotli_by_path.size(), 1u);
  EXPECT_FALSE(built_in.brotli_by_path.at("/index.html").empty());
}

TEST(AppContext, PageScriptsAreTheCoreAlone) {
  auto ctx = config::build_app_context({});
  ASSERT_EQ(ctx.page_scripts.size(), 1u);
  EXPECT_NE(ctx.page_scripts[0].find("__MIX_RIVETER__"), std::string::npos);
  // The core hands calls to the shell's sender by its event, with the bridge's limits filled in; the token and
  // the handler belong to the sender alone.
  EXPECT_NE(ctx.page_scripts[0].find("\"" + std::string(platform::kBridgeCallEvent) + "\""), std::string::npos);
  EXPECT_NE(ctx.page_scripts[0].find(std::to_string(platform::kMaxBridgeValues)), std::string::npos);
  for (const auto& script : ctx.page_scripts) {
    for (const char* placeholder : {"__MIX_RIVETER_MAX", "__MIX_RIVETER_TOO", "__MIX_RIVETER_CALL",
                                    "__MIX_RIVETER_REPLY", "__MIX_RIVETER_BRIDGE_TOKEN__"})
      EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
    EXPECT_EQ(script.find(platform::kBridgeHandlerName), std::string::npos) << script.substr(0, 80);
  }
}

TEST(AppContext, BuiltOnAThreadWithAnEightMiBStack) {
  EXPECT_EQ(config::kContextThreadStack, 8u * 1024 * 1024);
  auto t = platform::spawn_thread<platform::AppContext>([] { return config::context_thread(config::embedded_pages()); },
                                                        config::kContextThreadStack);
  ASSERT_TRUE(t);
  auto ctx = t->join();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->identifier, "com.quillmarsh.mixriveter");
  EXPECT_EQ(ctx->pages.brotli_by_path.count("/index.html"), 1u);
}

}  // namespace
