/*
 * Checks po_unquote and read_po. read_po turns the text of a PO catalogue into Messages, keeping
 * only plain, translated, non-fuzzy entries, and po_unquote takes the text of one quoted value.
 * Small tables pin each rule of the line reader. A German engine catalogue fixture must give
 * exactly kEngineGerman, also when rewritten with CR LF endings and with a last entry that lacks a
 * line end.
 */
#include "services/po_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using services::Messages;
using services::po_unquote;
using services::read_po;

// Reads the fixture in binary mode so its line endings reach read_po unchanged; a file that cannot
// be opened gives an empty string, which RealCatalogue asserts against.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MR_FIXTURES_DIR) + "/po/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct UnquoteCase {
  const char* in;
  const char* out;
};

TEST(PoUnquote, Cases) {
  const UnquoteCase cases[] = {
      {R"("Songs")", "Songs"},
      {R"("line\nbreak")", "line\nbreak"},
      {R"("a\tb")", "a\tb"},
      {R"("say \"hi\"")", "say \"hi\""},
      {R"("C:\\Music")", "C:\\Music"},
      {R"("\r stays a letter")", "r stays a letter"},
      {R"("\é")", "é"},
      {R"("ends in a backslash\")", "ends in a backslash"},
      {R"("\")", ""},
      {R"("")", ""},
      {R"(")", ""},
      {"", ""},
      {"no quotes", ""},
      {R"("text" after)", ""},
      {R"("only opening)", ""},
      {"  \t\"padded\"  ", "padded"},
      {"\u00A0\"non-breaking\"\u3000", "non-breaking"},
      {R"("inner" "quotes")", "inner\" \"quotes"},
  };
  for (const auto& c : cases) EXPECT_EQ(po_unquote(c.in), c.out) << c.in;
}

struct ReadCase {
  const char* name;
  std::string text;
  Messages want;
};

// An entry is stored once its msgid and msgstr are complete and it ends, at the next msgid, a
// comment or the end of the text. Headers, empty translations, fuzzy, plural and context entries,
// and malformed values are left out. A later flags line replaces the flags of an earlier one, and
// a later duplicate overwrites the earlier entry.
TEST(PoReader, Cases) {
  const ReadCase cases[] = {
      {"plain entry", "msgid \"Help\"\nmsgstr \"Hilfe\"\n", {{"Help", "Hilfe"}}},
      {"header is never stored", "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n", {}},
      {"empty translation left out", "msgid \"Help\"\nmsgstr \"\"\n", {}},
      {"fuzzy among other flags", "#, python-format, fuzzy\nmsgid \"A\"\nmsgstr \"B\"\n", {}},
      {"flags without fuzzy", "#, python-brace-format\nmsgid \"A\"\nmsgstr \"B\"\n", {{"A", "B"}}},
      {"a later flags line clears fuzzy", "#, fuzzy\n#, c-format\nmsgid \"A\"\nmsgstr \"B\"\n", {{"A", "B"}}},
      {"plural", "msgid \"{n} song\"\nmsgid_plural \"{n} songs\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\n", {}},
      {"context", "msgctxt \"verb\"\nmsgid \"Open\"\nmsgstr \"Öffnen\"\n", {}},
      {"continuation lines",
       "msgid \"\"\n\"Two \"\n\"lines\"\nmsgstr \"\"\n\"Zwei \"\n\"Zeilen\"\n",
       {{"Two lines", "Zwei Zeilen"}}},
      {"unquoted value", "msgid \"A\"\nmsgstr B\n", {}},
      {"text after the closing quote", "msgid \"A\"\nmsgstr \"B\" x\n", {}},
      {"CR LF and indentation", "  msgid \"A\"\r\n\tmsgstr \"B\"  \r\n\r\n", {{"A", "B"}}},
      {"last entry without a line feed",
       "msgid \"A\"\nmsgstr \"B\"\n\nmsgid \"C\"\nmsgstr \"D\"",
       {{"A", "B"}, {"C", "D"}}},
      {"byte-order mark spoils the first line only",
       "\xEF\xBB\xBFmsgid \"A\"\nmsgstr \"B\"\n\nmsgid \"C\"\nmsgstr \"D\"\n",
       {{"C", "D"}}},
      {"byte-order mark before a comment", "\xEF\xBB\xBF# header\nmsgid \"A\"\nmsgstr \"B\"\n", {{"A", "B"}}},
      {"later duplicate wins", "msgid \"A\"\nmsgstr \"1\"\n\nmsgid \"A\"\nmsgstr \"2\"\n", {{"A", "2"}}},
      {"entries without blank lines",
       "msgid \"A\"\nmsgstr \"B\"\nmsgid \"C\"\nmsgstr \"D\"\n",
       {{"A", "B"}, {"C", "D"}}},
      {"a comment ends the pending entry; its flags go to the next",
       "msgid \"A\"\nmsgstr \"B\"\n#, fuzzy\nmsgid \"C\"\nmsgstr \"D\"\n",
       {{"A", "B"}}},
      {"obsolete entries are comments",
       "msgid \"A\"\nmsgstr \"B\"\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n",
       {{"A", "B"}}},
      {"keywords are case-sensitive with one space", "MSGID \"A\"\nmsgstr \"B\"\n\nmsgid\t\"C\"\nmsgstr \"D\"\n", {}},
      {"extra spaces belong to the value", "msgid  \"A\"\nmsgstr   \"B\"\n", {{"A", "B"}}},
      {"a msgid with nothing pending keeps an earlier msgstr", "msgstr \"X\"\nmsgid \"A\"\n", {{"A", "X"}}},
      {"msgstr replaces an earlier value", "msgid \"A\"\nmsgstr \"1\"\nmsgstr \"2\"\n", {{"A", "2"}}},
      {"continuation after a plural line is ignored", "msgid \"A\"\nmsgid_plural \"As\"\n\"more\"\nmsgstr \"B\"\n", {}},
      {"unknown lines are ignored", "msgid \"A\"\nwhatever\nmsgstr \"B\"\n", {{"A", "B"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_po(c.text), c.want) << c.name;
}

// Exactly the plain translated entries of the engine/de.po fixture. An identical translation such
// as Songs is still stored, and the last entry shows its tab, quote and backslash escapes decoded.
const Messages kEngineGerman = {
    {"Songs", "Songs"},
    {"Show Songs Folder", "Song-Ordner anzeigen"},
    {"Change Songs Folder…", "Song-Ordner ändern…"},
    {"Move Song to Recycle Bin…", "Song in den Papierkorb verschieben…"},
    {"Settings…", "Einstellungen…"},
    {"Help", "Hilfe"},
    {"License & Privacy…", "Lizenz & Datenschutz…"},
    {"Starting…", "Wird gestartet…"},
    {"Setting up the audio engine", "Die Audio-Engine wird eingerichtet"},
    {"Only the first launch does this: about {size} to download.",
     "Das passiert nur beim ersten Start: etwa {size} zum Herunterladen."},
    {"Downloading {size}", "{size} werden heruntergeladen"},
    {"A one-time download of about 2 GB. On a slower connection it can take a while; it keeps going as long as the "
     "numbers below move.",
     "Ein einmaliger Download von etwa 2 GB. Bei einer langsamen Verbindung kann das dauern; er läuft weiter, solange "
     "sich die Zahlen unten bewegen."},
    {"Where should mix-riveter keep your songs?", "Wo soll mix-riveter deine Songs speichern?"},
    {"Use this folder", "Diesen Ordner verwenden"},
    {"Choose another folder…", "Anderen Ordner wählen…"},
    {"Can't use {path}: {error}", "{path} kann nicht verwendet werden: {error}"},
    {"Click track", "Klick-Spur"},
    {"Tab\tseparated \"quoted\" path C:\\Music", "Tab\tgetrennt „zitiert“ Pfad C:\\Musik"},
};

// A real catalogue with a header, fuzzy entries, contexts, plurals, obsolete entries and multi-line
// strings keeps exactly the plain translated entries, whatever its line endings.
TEST(PoReader, RealCatalogue) {
  std::string text = fixture("engine/de.po");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(read_po(text), kEngineGerman);

  // Every line feed becomes CR LF, so the same messages must come out of a Windows-style file.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(read_po(crlf), kEngineGerman);

  // Strips the final line ends, then adds an entry after a blank line with no line feed of its
  // own, which must still be stored.
  std::string no_final_newline = text;
  while (no_final_newline.back() == '\n') no_final_newline.pop_back();
  no_final_newline += "\n\nmsgid \"Last\"\nmsgstr \"Letzte\"";
  auto with_last = kEngineGerman;
  with_last["Last"] = "Letzte";
  EXPECT_EQ(read_po(no_final_newline), with_last);
}

}  // namespace
