/*
 * Exercises shell::dispatch_command, which routes a named command with JSON arguments to a handler
 * that answers through a resolver, either before dispatch returns or later from a task. Each test
 * builds a fake app with the start-up, server, folder-prompt, flair and translations states
 * registered. It calls commands through call or call_task and inspects the single recorded answer,
 * the fake dialogs, folders and menus, and the folder-prompt state. The songs-folder question is
 * simulated by storing a pending prompt holding the sending end of a text channel.
 * use_songs_folder takes that prompt and sends the chosen path, so tests check both the reply and
 * what the receiving end gets.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>

#include "engine/server.h"
#include "platform/channel.h"
#include "platform/path_rules.h"
#include "services/flair.h"
#include "services/startup_state.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using platform::Json;

// Records the one answer a call gets, and any further answers (which would be a fault).
class RecordingResolver : public platform::Resolver {
 public:
  // resolve and reject both go through answer, so the first call fixes the outcome as either a
  // value or an error, never both, and later calls only raise the count.
  void resolve(Json reply) override { answer(std::move(reply), std::nullopt); }
  void reject(std::string text) override { answer(std::nullopt, std::move(text)); }

  // Waits for the answer of a task; a generous bound only keeps a broken build from hanging.
  bool wait() {
    std::unique_lock l(m_);
    // The predicate is checked before waiting, so an answer given before wait is called returns
    // true at once. Spurious wakeups re-check it, and false means 30 s passed with no answer.
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return answers_ > 0; });
  }
  int answers() {
    std::lock_guard l(m_);
    return answers_;
  }
  std::optional<Json> value() {
    std::lock_guard l(m_);
    return value_;
  }
  std::optional<std::string> error() {
    std::lock_guard l(m_);
    return error_;
  }

 private:
  void answer(std::optional<Json> v, std::optional<std::string> e) {
    std::lock_guard l(m_);
    // The post-increment compares the old count with 0, so only the first answer is stored. A
    // second answer leaves value_ and error_ as they were but brings answers_ to 2, which tests
    // catch through answers().
    if (answers_++ == 0) {
      value_ = std::move(v);
      error_ = std::move(e);
    }
    // Wakes every waiter on each answer; the predicate only needs a count above zero.
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  int answers_ = 0;
  std::optional<Json> value_;
  std::optional<std::string> error_;
};

class CommandsTest : public ::testing::Test {
 protected:
  // The states start in their default form, with no pending prompt and no catalogue. So
  // folder_prompt replies null and translations replies English until a test changes them.
  CommandsTest() {
    app->states().manage(services::Startup{});
    app->states().manage(engine::Server{});
    app->states().manage(services::FolderPrompt{});
    app->states().manage(services::Flair{});
    app->states().manage(services::Translations{});
  }

  struct Call {
    bool handled;
    std::shared_ptr<RecordingResolver> resolver;
  };
  // A fresh resolver per call keeps answers of different calls apart. handled is false for names
  // the dispatcher does not take, and those get no answer. bytes marks the payload as a raw bytes
  // payload, which key-reading commands reject.
  Call call(const std::string& command, Json args = Json::object(), bool bytes = false) {
    auto resolver = std::make_shared<RecordingResolver>();
    bool handled = shell::dispatch_command(platform::Invocation{command, std::move(args), bytes, app, resolver});
    return {handled, resolver};
  }
  // An asynchronous call, waited for.
  std::shared_ptr<RecordingResolver> call_task(const std::string& command, Json args = Json::object()) {
    // EXPECT rather than ASSERT, so a call that never answered still returns its resolver, whose
    // value and error are then empty.
    auto c = call(command, std::move(args));
    EXPECT_TRUE(c.handled);
    EXPECT_TRUE(c.resolver->wait()) << command << " never answered";
    return c.resolver;
  }

  // Publishes the songs-folder question as the start-up sequence does; returns the receiving end.
  platform::TextReceiver ask_for_folder(const std::string& suggested) {
    auto [tx, rx] = platform::text_channel();
    // Storing the prompt under the lock is what makes prompt_waits true and folder_prompt reply
    // the suggestion; the sender inside is what use_songs_folder sends on.
    app->state<services::FolderPrompt>().lock()->pending = services::PendingPrompt{suggested, std::move(tx)};
    // Dropping the returned receiver closes the channel, which is how a test makes the send fail.
    return std::move(rx);
  }
  bool prompt_waits() { return app->state<services::FolderPrompt>().lock()->pending.has_value(); }

  std::shared_ptr<fakes::FakeApp> app = std::make_shared<fakes::FakeApp>();
  // Initialised after app because it is declared after it; all created folders and files go under
  // this temporary folder.
  fs::path root = app->tmp.path();
};

TEST_F(CommandsTest, OnlyTheNineExactNamesAreHandled) {
  for (const char* name : {"Set_gpu", "SET_GPU", "startup_progress ", "", "plugin:event|listen", "pick-folder",
                           "gpu-status"}) {
    // Case changes, a trailing space, the empty name and hyphenated or plugin-style forms are all
    // refused, and none gets an answer.
    auto c = call(name);
    EXPECT_FALSE(c.handled) << name;
    EXPECT_EQ(c.resolver->answers(), 0) << name;
  }
}

TEST_F(CommandsTest, SynchronousCommandsHaveAnsweredWhenDispatchReturns) {
  // Argument keys a command does not read are ignored, whatever the arguments are.
  for (const char* name : {"startup_progress", "translations", "folder_prompt", "language_changed"}) {
    // Four argument shapes, including an array and null, none holding a key these commands read.
    for (const Json& args : {Json::object(), Json{{"unused", 1}}, Json::array(), Json(nullptr)}) {
      auto c = call(name, args);
      EXPECT_TRUE(c.handled) << name;
      // Exactly one answer already exists when dispatch returns, with no wait.
      EXPECT_EQ(c.resolver->answers(), 1) << name << " " << args.dump();
      EXPECT_FALSE(c.resolver->error()) << name << ": " << c.resolver->error().value_or("");
    }
  }
  auto progress = call("startup_progress", Json{{"x", true}});
  ASSERT_TRUE(progress.resolver->value());
  EXPECT_TRUE(progress.resolver->value()->is_object());
}

TEST_F(CommandsTest, TranslationsRepliesTheCatalogueWithEnglishAsEn) {
  auto english = call("translations");
  ASSERT_TRUE(english.resolver->value());
  EXPECT_EQ(english.resolver->value()->dump(), R"({"language":"en","messages":{}})");

  // With a catalogue set, the reply carries its language and messages; the expected text lists
  // keys in sorted order, not in the order given here.
  app->state<services::Translations>().lock()->catalogue =
      services::Catalogue{"pt_BR", {{"Songs", "Músicas"}, {"Cancel", "Cancelar"}}};
  auto cached = call("translations");
  ASSERT_TRUE(cached.resolver->value());
  EXPECT_EQ(cached.resolver->value()->dump(),
            R"({"language":"pt_BR","messages":{"Cancel":"Cancelar","Songs":"Músicas"}})");
  EXPECT_TRUE(app->state<services::Translations>().lock()->catalogue.has_value()) << "the catalogue stays cached";
}

TEST_F(CommandsTest, FolderPromptRepliesTheSuggestionWhileTheQuestionWaits) {
  // With no question pending, the reply is null.
  EXPECT_EQ(call("folder_prompt").resolver->value(), Json(nullptr));
  auto rx = ask_for_folder("/home/ana/mix-riveter");
  EXPECT_EQ(call("folder_prompt").resolver->value(), Json("/home/ana/mix-riveter"));
  // Asking again gives the same suggestion: folder_prompt only reads the prompt and leaves it
  // pending.
  EXPECT_EQ(call("folder_prompt").resolver->value(), Json("/home/ana/mix-riveter"));
  EXPECT_TRUE(prompt_waits());
}

TEST_F(CommandsTest, UseSongsFolderAnswersTheQuestionWithTheTrimmedPath) {
  auto rx = ask_for_folder("/suggested");
  const std::string path = (root / "Music" / "Stems").string();
  // Two blanks, then Unicode white space: no-break space, ideographic space, tab, line feed.
  auto c = call("use_songs_folder", Json{{"path", "  \u00a0\u3000" + path + "\t\n  "}});
  ASSERT_TRUE(c.handled);
  EXPECT_EQ(c.resolver->answers(), 1);
  EXPECT_EQ(c.resolver->value(), Json(nullptr)) << c.resolver->error().value_or("");
  // The folder and its missing parent Music exist once the reply is in.
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(rx.recv(), path);
  EXPECT_FALSE(prompt_waits());

  // The first call took the prompt, so a second call with the same path is refused.
  auto again = call("use_songs_folder", Json{{"path", path}});
  EXPECT_EQ(again.resolver->error(), "Not waiting for a folder");
  EXPECT_EQ(call("folder_prompt").resolver->value(), Json(nullptr));
}

TEST_F(CommandsTest, UseSongsFolderRefusesPathsThatAreNotAbsolute) {
  auto rx = ask_for_folder("/suggested");
  const auto before = fs::current_path();
  // Relative, drive-relative, drive-letter, root-relative, dot, tilde, empty and all-white-space
  // paths each get the same refusal.
  for (const char* path : {"Music", "C:Music", "C:\\Music", "\\Music", "./Music", "~/Music", "", "  \u3000 "}) {
    auto c = call("use_songs_folder", Json{{"path", path}});
    EXPECT_EQ(c.resolver->error(), "Pick a full folder path") << path;
  }
  // Nothing was created relative to the working directory.
  EXPECT_FALSE(fs::exists(before / "Music"));
  EXPECT_FALSE(fs::exists(before / "C:Music"));
  // A refused path leaves the question open.
  EXPECT_TRUE(prompt_waits());
}

TEST_F(CommandsTest, UseSongsFolderCreatesTheFolderEvenWhenNoQuestionWaits) {
  // Missing parents are created too. Creation happens before the pending check, so the folder
  // exists even though the call is refused.
  const auto path = root / "later" / "songs";
  auto c = call("use_songs_folder", Json{{"path", path.string()}});
  EXPECT_EQ(c.resolver->error(), "Not waiting for a folder");
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(CommandsTest, UseSongsFolderReportsAFolderThatCannotBeMade) {
  auto rx = ask_for_folder("/suggested");
  // A regular file where a parent folder must go makes creation fail.
  std::ofstream(root / "a-file") << "x";
  const std::string path = (root / "a-file" / "songs").string();
  auto c = call("use_songs_folder", Json{{"path", path}});
  ASSERT_TRUE(c.resolver->error());
  const std::string prefix = "Can't use " + path + ": ";
  EXPECT_TRUE(c.resolver->error()->starts_with(prefix)) << *c.resolver->error();
  // The message is "Can't use <path>: " followed by a non-empty reason from the system.
  EXPECT_GT(c.resolver->error()->size(), prefix.size()) << "the system's reason follows";
  EXPECT_TRUE(prompt_waits());
  // After the failure the question and its suggestion are unchanged.
  EXPECT_EQ(call("folder_prompt").resolver->value(), Json("/suggested"));
}

TEST_F(CommandsTest, UseSongsFolderRefusesANulInThePath) {
  auto rx = ask_for_folder("/suggested");
  // std::string("\0", 1) gives a one-character string; a plain "\0" literal would add nothing. The
  // part of the path before the NUL must not be created either.
  const std::string path = (root / "songs").string() + std::string("\0", 1) + "/elsewhere";
  auto c = call("use_songs_folder", Json{{"path", path}});
  ASSERT_TRUE(c.resolver->error());
  EXPECT_TRUE(c.resolver->error()->starts_with("Can't use " + path + ": ")) << *c.resolver->error();
  EXPECT_FALSE(fs::exists(root / "songs"));
  EXPECT_TRUE(prompt_waits());
}

// The suggestion is display text: with a home folder whose name is not UTF-8 it names another folder,
// which is neither created nor handed on.
TEST_F(CommandsTest, UseSongsFolderRefusesASuggestionItCannotStore) {
  // The home folder's name holds a byte that is not valid UTF-8, and the suggestion spells that
  // folder with different bytes. Taking the suggestion as is must fail rather than create or send
  // it.
  app->fake_folders().home = root / "h\xFFme";
  const std::string suggested = (root / "h\xEF\xBF\xBDme" / "mix-riveter").string();
  auto rx = ask_for_folder(suggested);
  auto c = call("use_songs_folder", Json{{"path", suggested}});
  EXPECT_EQ(c.resolver->error(),
            "Can't use " + suggested + ": Invalid or incomplete multibyte or wide character");
  EXPECT_FALSE(fs::exists(root / "h\xEF\xBF\xBDme"));
  EXPECT_TRUE(prompt_waits());

  // Another folder is taken.
  const auto other = root / "songs";
  // The refusal left the question open, so another path is accepted and sent.
  EXPECT_EQ(call("use_songs_folder", Json{{"path", other.string()}}).resolver->value(), Json(nullptr));
  EXPECT_EQ(rx.recv(), other.string());
}

TEST_F(CommandsTest, UseSongsFolderTakesTheQuestionEvenWhenNobodyListens) {
  { auto rx = ask_for_folder("/suggested"); }  // the start-up sequence has gone
  auto c = call("use_songs_folder", Json{{"path", (root / "songs").string()}});
  // The channel's send error becomes the rejection text, yet the prompt is taken anyway.
  EXPECT_EQ(c.resolver->error(), "sending on a closed channel");
  EXPECT_FALSE(prompt_waits());
}

struct ArgCase {
  std::string command;
  Json args;
  // Full messages are passed as both prefix and suffix, so these cases must match the whole text.
  // The split form lets the middle, the type name reported for the wrong value, vary.
  std::string expected_prefix;  // the frame and the start of the reason
  std::string expected_suffix;
};

// Runs the fixture's setup for each parameter, so every case starts from fresh states and dialogs.
class ArgumentErrorTest : public CommandsTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentErrorTest, RejectsWithTheFrameAndOpensNothing) {
  const auto& p = GetParam();
  auto c = call(p.command, p.args);
  ASSERT_TRUE(c.handled);
  // Argument errors may arrive asynchronously, so the test waits even though dispatch reports the
  // command handled.
  ASSERT_TRUE(c.resolver->wait());
  ASSERT_TRUE(c.resolver->error()) << "replied " << c.resolver->value()->dump();
  EXPECT_TRUE(c.resolver->error()->starts_with(p.expected_prefix)) << *c.resolver->error();
  EXPECT_TRUE(c.resolver->error()->ends_with(p.expected_suffix)) << *c.resolver->error();
  // Arguments are checked before any picker or question dialog is opened.
  EXPECT_TRUE(app->fake_dialogs().picker_calls.empty());
  EXPECT_TRUE(app->fake_dialogs().asked.empty());
}

const std::string missing_start =
    "invalid args `start` for command `pick_folder`: command pick_folder missing required key start";
const std::string missing_path =
    "invalid args `path` for command `use_songs_folder`: command use_songs_folder missing required key path";

INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentErrorTest,
    ::testing::Values(
        ArgCase{"pick_folder", Json::object(), missing_start, missing_start},
        ArgCase{"pick_folder", Json::array(), missing_start, missing_start},
        ArgCase{"pick_folder", Json{{"begin", "/x"}}, missing_start, missing_start},
        ArgCase{"pick_folder", Json{{"start", 5}},
                "invalid args `start` for command `pick_folder`: invalid type: ", ", expected a string"},
        ArgCase{"pick_folder", Json{{"start", nullptr}},
                "invalid args `start` for command `pick_folder`: invalid type: ", ", expected a string"},
        ArgCase{"set_gpu", Json{{"enabled", "true"}},
                "invalid args `enabled` for command `set_gpu`: invalid type: ", ", expected a boolean"},
        ArgCase{"set_gpu", Json::object(),
                "invalid args `enabled` for command `set_gpu`: command set_gpu missing required key enabled", ""},
        ArgCase{"use_songs_folder", Json::object(), missing_path, missing_path},
        ArgCase{"use_songs_folder", Json{{"path", false}},
                "invalid args `path` for command `use_songs_folder`: invalid type: ", ", expected a string"}));

// An empty object sent as bytes fails on the payload kind, not on a missing key, and gives its own
// reason.
TEST_F(CommandsTest, BytesPayloadIsAnArgumentError) {
  auto c = call("pick_folder", Json::object(), /*bytes=*/true);
  ASSERT_TRUE(c.resolver->wait());
  EXPECT_EQ(c.resolver->error(),
            "invalid args `start` for command `pick_folder`: command pick_folder expected a value for key start but "
            "the IPC call used a bytes payload");
}

TEST_F(CommandsTest, PickFolderRepliesThePathOrNull) {
  // With no scripted pick, the fake picker cancels and the reply is null.
  auto cancelled = call_task("pick_folder", Json{{"start", "/music"}});
  EXPECT_EQ(cancelled->value(), Json(nullptr));

  app->fake_dialogs().picks.push_back(platform::PickedLocation{fs::path("/home/ana/Songs"), std::nullopt});
  auto picked = call_task("pick_folder", Json{{"start", "/music"}});
  EXPECT_EQ(picked->value(), Json("/home/ana/Songs"));
  // Both calls reached the picker; the cancelled one counts too.
  EXPECT_EQ(app->fake_dialogs().picker_calls.size(), 2u);
}

TEST_F(CommandsTest, ChangeSongsFolderRepliesNullWhileTheFirstQuestionWaits) {
  auto rx = ask_for_folder("/suggested");
  // While the start-up question waits, the command replies null without opening a picker.
  auto c = call_task("change_songs_folder");
  EXPECT_EQ(c->value(), Json(nullptr));
  EXPECT_EQ(c->answers(), 1);
  EXPECT_TRUE(app->fake_dialogs().picker_calls.empty());
}

TEST_F(CommandsTest, SetGpuRepliesFalseWhenNothingChangesOrTheUserCancels) {
  // Asking for the setting already in force changes nothing and asks nothing.
  auto same = call_task("set_gpu", Json{{"enabled", false}});
  EXPECT_EQ(same->value(), Json(false));
  EXPECT_TRUE(app->fake_dialogs().asked.empty());

  auto cancelled = call_task("set_gpu", Json{{"enabled", true}});  // no scripted answer: Cancel
  EXPECT_EQ(cancelled->value(), Json(false));
  EXPECT_EQ(app->fake_dialogs().asked.size(), 1u);
}

TEST_F(CommandsTest, SetGpuRejectsWithTheSavingError) {
  app->fake_folders().fail_all = true;  // prefs.json cannot be written
  // The user confirms. Saving then fails, so the call rejects with that error and no restart
  // happens.
  app->fake_dialogs().answers.push_back(true);
  auto c = call_task("set_gpu", Json{{"enabled", true}});
  ASSERT_TRUE(c->error());
  EXPECT_FALSE(c->error()->empty());
  EXPECT_EQ(app->restarts.load(), 0);
}

TEST_F(CommandsTest, SetGpuReportsAFailedTaskWithTheRuntimesText) {
  // The fake's restart throws instead of never returning: to the runtime the job ended abnormally.
  app->fake_dialogs().answers.push_back(true);
  auto c = call_task("set_gpu", Json{{"enabled", true}});
  ASSERT_TRUE(c->error());
  // regex_match must cover the whole text: "task", digits, "panicked". The restart was reached
  // once before the task failed.
  EXPECT_TRUE(std::regex_match(*c->error(), std::regex("task [0-9]+ panicked"))) << *c->error();
  EXPECT_EQ(app->restarts.load(), 1);
}

TEST_F(CommandsTest, GpuStatusRepliesNullWithoutACard) {
  // The test skips when the card tool is found in any PATH entry. Empty entries are skipped, since
  // joining them gives a path relative to the working directory.
  const char* path = std::getenv("PATH");
  for (const auto& dir : platform::split_path_list(path ? path : "")) {
    if (!dir.empty() && fs::exists(fs::path(dir) / "nvidia-smi")) GTEST_SKIP() << "this machine has nvidia-smi";
  }
  auto c = call_task("gpu_status");
  EXPECT_EQ(c->value(), Json(nullptr));
}

TEST_F(CommandsTest, LanguageChangedDropsTheCatalogueAndSetsANewMenuBar) {
  app->state<services::Translations>().lock()->catalogue = services::Catalogue{"de", {{"Songs", "Lieder"}}};
  // The old catalogue is dropped. The check below also allows a catalogue reloaded for another
  // language.
  EXPECT_EQ(call("language_changed").resolver->value(), Json(nullptr));
  {
    auto t = app->state<services::Translations>().lock();
    EXPECT_TRUE(!t->catalogue || t->catalogue->language != "de") << "the old catalogue is gone";
  }
  EXPECT_EQ(call("language_changed").resolver->value(), Json(nullptr));
  // Each call sets one menu bar, so two calls leave two.
  EXPECT_EQ(app->menus.size(), 2u);
}

TEST_F(CommandsTest, LanguageChangedRejectsWithTheShellsError) {
  // The fake shell fails to set the menu; its text becomes the rejection word for word and no menu
  // is recorded.
  app->menu_error = "menu bar went away";
  auto c = call("language_changed");
  EXPECT_EQ(c.resolver->error(), "menu bar went away");
  EXPECT_TRUE(app->menus.empty());
}

}  // namespace
