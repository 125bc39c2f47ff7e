/*
 * Checks shell::tell_downloads, which hooks a window's download listener so each finished or
 * failed download shows a dialog at once, and shell::download_notice, which builds that dialog's
 * text through the translations catalogue.
 */
#include "shell/download_notice.h"

#include <gtest/gtest.h>

#include "services/translations.h"
#include "tests/fakes/fake_app.h"

namespace {

struct DownloadNotice : ::testing::Test {
  // Installs a German catalogue; an empty map leaves every text in English.
  void speak(std::map<std::string, std::string> messages) {
    app->states().manage<services::Translations>(
        services::Translations{services::Catalogue{"de", std::move(messages)}});
  }
  std::shared_ptr<fakes::FakeApp> app = std::make_shared<fakes::FakeApp>();
};

TEST_F(DownloadNotice, EveryDownloadOfWindowMainIsToldWithoutWaiting) {
  speak({});
  shell::tell_downloads(app, *app->main);
  ASSERT_TRUE(app->main->download_listener);
  // A missing third field means the download succeeded; a string is the failure reason shown after
  // the colon.
  app->main->download_listener({"report (1).txt", "/home/me/Downloads", std::nullopt});
  app->main->download_listener({"data.bin", "/home/me/Downloads", "No space left on device"});

  auto& shown = app->fake_dialogs().shown;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Saved report (1).txt in /home/me/Downloads.");
  EXPECT_EQ(shown[0].kind, platform::DialogKind::Info);
  EXPECT_EQ(shown[0].title, std::nullopt);  // the product name
  EXPECT_EQ(shown[1].text, "Couldn't save data.bin: No space left on device");
  EXPECT_EQ(shown[1].kind, platform::DialogKind::Error);
  // Notices only show dialogs; they never ask a question.
  EXPECT_TRUE(app->fake_dialogs().asked.empty());
}

TEST_F(DownloadNotice, TextsAreTranslatedAndTheValuesAreNot) {
  speak({{"Saved {name} in {folder}.", "{name} liegt in {folder}."},
         {"Couldn't save {name}: {error}", "{name} nicht gespeichert: {error}"},
         {"Downloads", "Heruntergeladen"}});
  // "Downloads" is also a catalogue key, yet it stays as is, since only the template is looked up
  // and the values are substituted afterwards.
  EXPECT_EQ(shell::download_notice(*app, {"Downloads", "/home/me/Downloads", std::nullopt}).text,
            "Downloads liegt in /home/me/Downloads.");
  EXPECT_EQ(shell::download_notice(*app, {"a.txt", "/x", "Permission denied"}).text,
            "a.txt nicht gespeichert: Permission denied");
}

}  // namespace
