/*
 * Checks how the bridge readers arg_string and arg_bool take one named key out of an invocation's
 * JSON arguments, and how they word each refusal. Every invocation comes from one helper and names
 * the same command, so all expected errors share one prefix. A table then pairs each shape of
 * input with the reason each reader gives.
 */
#include "platform/bridge.h"

#include <gtest/gtest.h>

namespace {

// Builds an invocation of the fixed command use_songs_folder. When bytes is set, the call carries
// a bytes payload, and both readers refuse it whatever the arguments hold.
platform::Invocation call(platform::Json args, bool bytes = false) {
  platform::Invocation inv;
  inv.command = "use_songs_folder";
  inv.args = std::move(args);
  inv.bytes_payload = bytes;
  return inv;
}

// Only the accepting path is checked here: each reader returns the value of a key of its own type.
TEST(Bridge, ArgStringAndBoolRead) {
  EXPECT_EQ(platform::arg_string(call({{"path", "/home/u/Music"}}), "path").value(), "/home/u/Music");
  EXPECT_EQ(platform::arg_bool(call({{"enabled", false}}), "enabled").value(), false);
}

TEST(Bridge, RejectionTexts) {
  // Every rejection begins with this prefix naming the key and the command, so each case holds
  // only the reason that follows it.
  const std::string frame = "invalid args `path` for command `use_songs_folder`: ";
  struct Case {
    platform::Json args;
    bool bytes;
    // An empty reason means that reader accepts the value, so its check is skipped: a boolean for
    // arg_bool, a string for arg_string.
    std::string string_reason, bool_reason;
  } cases[] = {
      {platform::Json::object(), false, "command use_songs_folder missing required key path",
       "command use_songs_folder missing required key path"},
      {platform::Json::array({"x"}), false, "command use_songs_folder missing required key path",
       "command use_songs_folder missing required key path"},
      {nullptr, false, "command use_songs_folder missing required key path",
       "command use_songs_folder missing required key path"},
      {{{"path", nullptr}}, false, "invalid type: null, expected a string", "invalid type: null, expected a boolean"},
      {{{"path", 5}}, false, "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a boolean"},
      {{{"path", -5}}, false, "invalid type: integer `-5`, expected a string",
       "invalid type: integer `-5`, expected a boolean"},
      {{{"path", 1.5}}, false, "invalid type: floating point `1.5`, expected a string",
       "invalid type: floating point `1.5`, expected a boolean"},
      {{{"path", 2.0}}, false, "invalid type: floating point `2.0`, expected a string",
       "invalid type: floating point `2.0`, expected a boolean"},
      {{{"path", true}}, false, "invalid type: boolean `true`, expected a string", ""},
      {{{"path", "a\"b"}}, false, "", "invalid type: string \"a\\\"b\", expected a boolean"},
      {{{"path", {1, 2}}}, false, "invalid type: sequence, expected a string",
       "invalid type: sequence, expected a boolean"},
      {{{"path", {{"a", 1}}}}, false, "invalid type: map, expected a string", "invalid type: map, expected a boolean"},
      {{{"path", "x"}}, true, "command use_songs_folder expected a value for key path but the IPC call used a bytes payload",
       "command use_songs_folder expected a value for key path but the IPC call used a bytes payload"},
  };
  // Each case builds a fresh invocation, so the order of the cases does not matter, and the dumped
  // arguments label a failing case.
  for (const auto& c : cases) {
    auto inv = call(c.args, c.bytes);
    if (!c.string_reason.empty()) {
      // A missing key, an array of arguments and a null document all give the same missing-key
      // reason. A float such as 2.0 is still reported as floating point, with its decimal.
      EXPECT_EQ(platform::arg_string(inv, "path").error(), frame + c.string_reason) << c.args.dump();
    }
    if (!c.bool_reason.empty()) {
      EXPECT_EQ(platform::arg_bool(inv, "path").error(), frame + c.bool_reason) << c.args.dump();
    }
  }
}

}  // namespace
