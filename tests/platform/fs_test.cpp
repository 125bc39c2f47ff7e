/*
 * Tests the platform file helpers against a real temporary folder. It covers creating, writing,
 * reading, replacing and listing files, and the system error texts those helpers return. It also
 * checks how writes, bounded reads and log opens refuse anything at a path that is not a regular
 * file. Each test makes its own TempDir, so no case sees another test's files.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "tests/fakes/temp_dir.h"

namespace {

using platform::fs::path;

TEST(Fs, CreateFoldersMakesParentsAndAcceptsExisting) {
  fakes::TempDir t;
  auto deep = t.path() / "a" / "b" / "c";
  // Neither a nor b exists yet, and create_folders makes all three levels.
  ASSERT_TRUE(platform::create_folders(deep));
  EXPECT_TRUE(platform::path_exists(deep));
  // An existing folder counts as success, so the call can be repeated.
  EXPECT_TRUE(platform::create_folders(deep));  // exists already
}

TEST(Fs, CreateFoldersFailsOverAFileWithTheSystemText) {
  fakes::TempDir t;
  ASSERT_TRUE(platform::write_file(t.path() / "f", "x"));
  // f is a regular file, so the path below it fails, and the bare system text comes back without
  // the path.
  auto r = platform::create_folders(t.path() / "f" / "sub");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory");
}

TEST(Fs, WriteReadReplaceRoundTrip) {
  fakes::TempDir t;
  auto a = t.path() / "a.json", b = t.path() / "b.json";
  // The explicit length 8 keeps the embedded zero and the 0xff byte, so the round trip must be
  // exact to the byte.
  std::string bytes("one\0two\xff", 8);
  ASSERT_TRUE(platform::write_file(a, "longer old content"));
  // Writing over a longer file must truncate it, or the tail of the old content would remain.
  ASSERT_TRUE(platform::write_file(a, bytes));  // truncates
  EXPECT_EQ(platform::read_file(a).value(), bytes);

  ASSERT_TRUE(platform::write_file(b, "old"));
  // write_new_file refuses a path that exists, as the refusal test below shows with "File exists",
  // so a is removed first.
  platform::remove_file(a);
  ASSERT_TRUE(platform::write_new_file(a, "new"));
  // The replace moves a over b: afterwards a is gone and b holds a's bytes.
  ASSERT_TRUE(platform::replace_file(a, b));
  ASSERT_TRUE(platform::sync_folder(t.path()));
  EXPECT_FALSE(platform::path_exists(a));
  EXPECT_EQ(platform::read_file(b).value(), "new");
}

TEST(Fs, ErrorsAreTheSystemText) {
  fakes::TempDir t;
  auto missing = t.path() / "missing";
  // Each helper returns only the system text, with no path in it.
  EXPECT_EQ(platform::read_file(missing).error(), "No such file or directory");
  EXPECT_EQ(platform::list_folder(missing).error(), "No such file or directory");
  EXPECT_EQ(platform::replace_file(missing, t.path() / "x").error(), "No such file or directory");
  EXPECT_EQ(platform::write_file(missing / "f", "x").error(), "No such file or directory");
  EXPECT_EQ(platform::sync_folder(missing).error(), "No such file or directory");
  // For a missing path, path_exists gives plain false, not an error.
  EXPECT_FALSE(platform::path_exists(missing));
}

// What is found where a file is written is never waited on (FIFO, device) or written through (symlink).
TEST(Fs, WritesRefuseWhatIsNoRegularFile) {
  fakes::TempDir t;
  const path outside = t.path() / "outside";
  ASSERT_TRUE(platform::write_file(outside, "kept"));
  struct Case {
    const char* name;
    std::function<void(const path&)> make;
    const char* error;      // of write_file
  };
  // Each case plants a different kind of entry at the target path, and the case's name doubles as
  // that entry's file name.
  const Case cases[] = {
      {"a FIFO", [](const path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
      {"a symlink to a file", [&](const path& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); },
       "Is a symbolic link"},
      {"a symlink to nothing", [&](const path& p) { ASSERT_EQ(symlink((t.path() / "new").c_str(), p.c_str()), 0); },
       "Is a symbolic link"},
      {"a device", [](const path& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); }, "Is a symbolic link"},
      {"a folder", [](const path& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const path p = t.path() / c.name;
    c.make(p);
    // write_file fails with a reason that fits the kind of entry, while write_new_file only sees
    // that something is there. Neither may change outside or create new, the target of the
    // dangling link.
    EXPECT_EQ(platform::write_file(p, "x").error(), c.error);
    EXPECT_EQ(platform::write_new_file(p, "x").error(), "File exists");
    EXPECT_EQ(platform::read_file(outside).value(), "kept");
    EXPECT_FALSE(platform::path_exists(t.path() / "new"));
  }
  // A FIFO with a reader opens, and is still refused before anything is written to it.
  const path fifo = t.path() / "a FIFO";
  // O_NONBLOCK lets this read end open without a writer. With a reader present, a writer's open
  // would succeed, so the refusal must come from checking the type.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(platform::write_file(fifo, "x").error(), "Not a regular file");
  char byte;
  // read returns 0, end of file, so no byte reached the FIFO and no writer was left open on it.
  EXPECT_EQ(read(reader, &byte, 1), 0);
  close(reader);
}

// A file the program does not own never blocks the reader or grows its memory without bound.
TEST(Fs, ReadRegularFileRefusesWhatIsNoBoundedRegularFile) {
  using platform::ReadFault;
  fakes::TempDir t;
  const auto dir = t.path();
  struct Case {
    const char* name;
    std::function<void(const path&)> make;
    std::optional<std::string> bytes;  // what is read; none: refused with `fault` and `text`
    ReadFault fault;
    std::string text;
  };
  auto file_of = [](std::string bytes) {
    return [bytes](const path& p) { ASSERT_TRUE(platform::write_file(p, bytes)); };
  };
  auto link_to = [](path target) { return [target](const path& p) { platform::fs::create_symlink(target, p); }; };
  // ten is the target of the symlink cases, and it holds exactly the 10 bytes the limit allows.
  ASSERT_TRUE(platform::write_file(dir / "ten", "0123456789"));
  // With a limit of 10, 10 bytes pass and 11 fail as too_large. Reading follows links, unlike
  // writing, so a link's fault is that of its target: a dangling link is missing, not refused as a
  // link.
  const Case cases[] = {
      {"empty file", file_of(""), "", {}, ""},
      {"at the limit", file_of("0123456789"), "0123456789", {}, ""},
      {"one byte over the limit", file_of("0123456789x"), std::nullopt, ReadFault::too_large, "File too large"},
      {"symlink to a file", link_to(dir / "ten"), "0123456789", {}, ""},
      {"missing", [](const path&) {}, std::nullopt, ReadFault::missing, "No such file or directory"},
      {"dangling symlink", link_to(dir / "nowhere"), std::nullopt, ReadFault::missing, "No such file or directory"},
      {"under a file", [&](const path& p) { platform::fs::create_symlink(dir / "ten" / "x", p); }, std::nullopt,
       ReadFault::missing, "Not a directory"},
      {"folder", [](const path& p) { platform::fs::create_directory(p); }, std::nullopt, ReadFault::not_regular,
       "Is a directory"},
      {"FIFO without a writer", [](const path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
       ReadFault::not_regular, "Not a regular file"},
      {"symlink to /dev/zero", link_to("/dev/zero"), std::nullopt, ReadFault::not_regular, "Not a regular file"},
      {"symlink loop", [](const path& p) { platform::fs::create_symlink(p, p); }, std::nullopt, ReadFault::failed,
       "Too many levels of symbolic links"},
  };
  // Case files are numbered rather than named, since names like "symlink to /dev/zero" hold
  // slashes.
  int n = 0;
  for (const auto& c : cases) {
    const auto p = dir / ("case" + std::to_string(n++));
    c.make(p);
    auto r = platform::read_regular_file(p, 10);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text;
      EXPECT_EQ(*r, *c.bytes) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().fault, c.fault) << c.name;
      EXPECT_EQ(r.error().text, c.text) << c.name;
    }
  }
  // Files of the system report the size 0 and are read to their end, within the limit.
  auto proc = platform::read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(proc) << proc.error().text;
  EXPECT_NE(proc->find("Pid:"), std::string::npos);
  EXPECT_EQ(platform::read_regular_file("/proc/self/status", 16).error().fault, ReadFault::too_large);
}

// A log is written only into a regular file at its own path: a planted FIFO, device, folder or symbolic link
// neither blocks the open nor takes the writes elsewhere, and the refusal names the path.
TEST(Fs, OpenLogFileAcceptsOnlyARegularFileAtThePath) {
  fakes::TempDir t;
  const auto dir = t.path();
  ASSERT_TRUE(platform::write_file(dir / "elsewhere", "kept"));
  auto link_to = [](path target) { return [target](const path& p) { platform::fs::create_symlink(target, p); }; };
  int reader = -1;  // a reader keeps the FIFO case from failing at the open already
  struct Case {
    const char* name;
    std::function<void(const path&)> make;
    bool truncate;
    std::optional<std::string> after;  // the file's bytes after one write of "new"; none: refused with `why`
    std::string why;
  };
  // With truncate false the file is neither emptied nor appended to. Writing "new" at the start of
  // "old!" leaves "new!".
  const Case cases[] = {
      {"missing", [](const path&) {}, true, "new", ""},
      {"old file, emptied", [](const path& p) { ASSERT_TRUE(platform::write_file(p, "old")); }, true, "new", ""},
      {"old file, kept", [](const path& p) { ASSERT_TRUE(platform::write_file(p, "old!")); }, false, "new!", ""},
      {"symlink to a file", link_to(dir / "elsewhere"), true, std::nullopt, "Is a symbolic link"},
      {"dangling symlink", link_to(dir / "nowhere"), true, std::nullopt, "Is a symbolic link"},
      {"symlink to /dev/null", link_to("/dev/null"), true, std::nullopt, "Is a symbolic link"},
      {"FIFO without a reader", [](const path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true, std::nullopt,
       "Not a regular file"},
      {"FIFO with a reader",
       [&](const path& p) {
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         // reader stays open after this lambda returns, so the FIFO still has a reader when
         // open_log_file runs. O_NONBLOCK lets this open return without a writer.
         reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       true, std::nullopt, "Not a regular file"},
      {"folder", [](const path& p) { platform::fs::create_directory(p); }, true, std::nullopt, "Is a directory"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto p = dir / ("case" + std::to_string(n++));
    c.make(p);
    // On success this is a file descriptor that the caller writes and closes.
    auto fd = platform::open_log_file(p, c.truncate);
    if (c.after) {
      ASSERT_TRUE(fd) << c.name << ": " << fd.error();
      ASSERT_EQ(::write(*fd, "new", 3), 3);
      ::close(*fd);
      EXPECT_EQ(platform::read_file(p).value_or("?"), *c.after) << c.name;
    } else {
      ASSERT_FALSE(fd) << c.name;
      // Unlike write_file, these refusals carry "Couldn't write" and the path before the system
      // text.
      EXPECT_EQ(fd.error(), "Couldn't write " + p.string() + ": " + c.why) << c.name;
    }
  }
  if (reader >= 0) ::close(reader);
  // No symlink case may have written through to elsewhere.
  EXPECT_EQ(platform::read_file(dir / "elsewhere").value_or("?"), "kept");
  // /dev/null is given directly, not through a link, and it is still refused as not regular.
  auto device = platform::open_log_file("/dev/null", false);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), "Couldn't write /dev/null: Not a regular file");
}

TEST(Fs, FollowLinksGivesThePathAWriteReaches) {
  fakes::TempDir t;
  const auto dir = t.path();
  platform::fs::create_directories(dir / "dotfiles");
  // The relative target resolves against the link's own folder, not the working directory.
  platform::fs::create_symlink("dotfiles/prefs.json", dir / "relative");
  // chain points at relative, so two hops are followed to the same final path.
  platform::fs::create_symlink(dir / "relative", dir / "chain");
  // loop points at itself, so following it must stop with the system's text for too many links.
  platform::fs::create_symlink(dir / "loop", dir / "loop");
  // A path that does not exist and is not a link comes back unchanged, since a write would land
  // there.
  EXPECT_EQ(platform::follow_links(dir / "plain").value(), dir / "plain");
  EXPECT_EQ(platform::follow_links(dir / "relative").value(), dir / "dotfiles/prefs.json");
  EXPECT_EQ(platform::follow_links(dir / "chain").value(), dir / "dotfiles/prefs.json");
  EXPECT_EQ(platform::follow_links(dir / "loop").error(), "Too many levels of symbolic links");
}

TEST(Fs, ListFolderGivesEntryNamesWithoutDots) {
  fakes::TempDir t;
  ASSERT_TRUE(platform::write_file(t.path() / "de.po", ""));
  ASSERT_TRUE(platform::create_folders(t.path() / "sub"));
  // Entries come in no set order, so they are sorted; . and .. are not among them.
  auto names = platform::list_folder(t.path()).value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"de.po", "sub"}));
}

TEST(Fs, DisplayTextReplacesEachBadPart) {
  // The literal is split so that b is not read as part of the \xff escape. Only the bad byte is
  // replaced, and the bytes around it stay.
  EXPECT_EQ(platform::display_text(path("/home/a\xff" "b")), "/home/a\xef\xbf\xbd" "b");
}

}  // namespace
