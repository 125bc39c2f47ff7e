/*
 * Checks how downloads are named and placed. safe_download_name reduces a suggested name to one
 * plain file name, and numbered_name puts " (n)" before the last extension. reserve_download_path
 * creates an empty file under the first free numbered name in a folder, or reports why the folder
 * cannot take it.
 */
#include "platform/download_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(DownloadName, IsOnePlainFileName) {
  struct Case {
    std::string suggested, want;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../../.bashrc", ".bashrc"},
      {"a/b/c.wav", "c.wav"},
      {"C:\\Users\\me\\song.wav", "song.wav"},
      {"with\nnew\tline\x7f.txt", "withnewline.txt"},
      {"  padded .mp3  ", "padded .mp3"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"bad\xff.txt", "bad\xEF\xBF\xBD.txt"},
  };
  // Only the last path component survives, with either slash as separator. Control characters are
  // dropped, outer spaces are trimmed, bytes that are not UTF-8 become the replacement character,
  // and a name left empty or made only of dots becomes "download".
  for (const auto& c : cases) EXPECT_EQ(platform::safe_download_name(c.suggested), c.want) << c.suggested;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  // 150 two-byte characters give a 300-byte stem, plus ".flac", well over the 200-byte limit. The
  // cut must fall between whole characters and still keep the extension.
  for (int i = 0; i < 150; ++i) stem += "\xC3\xA9";  // é, two bytes each
  auto name = platform::safe_download_name(stem + ".flac");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("\xC3\xA9.flac")) << name;
  // A name without an extension is cut to exactly 200 bytes.
  EXPECT_EQ(platform::safe_download_name(std::string(300, 'x')).size(), 200u);
}

TEST(DownloadName, NumberedAlternativesGoBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* want;
  } cases[] = {
      {"song.wav", 0, "song.wav"},          {"song.wav", 1, "song (1).wav"},
      {"song.tar.gz", 2, "song.tar (2).gz"}, {".hidden", 1, ".hidden (1)"},
      {"noext", 3, "noext (3)"},             {"trailing.", 1, "trailing. (1)"},
  };
  // Only the last dot starts the extension, a leading dot does not, and n of 0 leaves the name as
  // it is.
  for (const auto& c : cases) EXPECT_EQ(platform::numbered_name(c.name, c.n), c.want) << c.name << " " << c.n;
}

TEST(DownloadName, ReservingNeverTakesAnExistingName) {
  fakes::TempDir tmp;
  fs::path folder = tmp.path();
  std::ofstream(folder / "song.wav") << "first";
  fs::create_directory(folder / "song (1).wav");
  // A file, a folder and a dangling link each count as taken, so reserving skips to (3).
  fs::create_symlink(folder / "nowhere", folder / "song (2).wav");

  auto path = platform::reserve_download_path(folder, "song.wav");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder / "song (3).wav");
  // The reserved file exists and is empty, so the next call sees song (3).wav as taken and moves
  // on to (4).
  EXPECT_EQ(fs::file_size(*path), 0u);
  // The first file is as it was, and the dangling link still leads nowhere.
  std::ifstream in(folder / "song.wav");
  std::string first((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(first, "first");
  EXPECT_FALSE(fs::exists(folder / "nowhere"));

  auto next = platform::reserve_download_path(folder, "song.wav");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, folder / "song (4).wav");
}

TEST(DownloadName, AFolderThatCannotTakeTheFileNamesTheFileAndWhy) {
  fakes::TempDir tmp;
  std::ofstream(tmp.path() / "not-a-folder") << "x";
  auto path = platform::reserve_download_path(tmp.path() / "not-a-folder", "song.wav");
  ASSERT_FALSE(path);
  // The error is the folder path, followed by the system text for why the folder cannot hold a
  // file.
  EXPECT_EQ(path.error(), (tmp.path() / "not-a-folder").string() + ": Not a directory");
}

}  // namespace
