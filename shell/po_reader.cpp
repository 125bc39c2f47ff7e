/*
 * Reads a gettext .po catalogue into a map from message to translation. read_po cuts the text into
 * lines, trims Unicode white space from each, and feeds them to a Reader, whose fields hold the
 * entry being built; finish flushes the last one. Only non-fuzzy single entries with a non-empty
 * id and translation are kept, and a later duplicate id replaces the earlier one. Plural and
 * context entries are skipped.
 */
#include "shell/po_reader.h"

#include <optional>

namespace shell {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character at s[i]; a malformed sequence counts as one byte that is no white space.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xC3 (110xxxxx) gives 2, 0xE2 gives 3 and 0xF0 gives 4. A
  // continuation byte, or a byte of 0xF8 or above, gives 0, a malformed character.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    c = 0xFFFFFFFF;
    return 1;
  }
  c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb >> 6) != 0x2) {
      c = 0xFFFFFFFF;
      return 1;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  return len;
}

// The start of the character that ends just before s[end]: back over continuation bytes.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // end must be above 0. The scan stops at index 0 rather than at the trimmed front, so trim
  // checks that bound itself.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) >> 6) == 0x2) --i;
  return i;
}

// Trims Unicode white space at both ends. A byte-order mark is not white space.
std::string_view trim(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size()) {
    char32_t c;
    std::size_t n = decode(s, first, c);
    if (!is_unicode_space(c)) break;
    first += n;
  }
  std::size_t end = s.size();
  while (end > first) {
    std::size_t start = previous_start(s, end);
    char32_t c;
    // Trimming stops on a start before first, or on a decode whose length is not the whole tail,
    // as with a truncated sequence at the end.
    if (start < first || decode(s, start, c) != end - start || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(first, end - first);
}

enum class Field { none, msgid, msgstr };

class Reader {
 public:
  void line(std::string_view t) {
    if (t.empty()) {
      flush();
      reset();
    } else if (t.starts_with('#') && msgid_) {
      flush();
      reset();
      if (t.starts_with("#,")) fuzzy_ = t.substr(2).find("fuzzy") != std::string_view::npos;
    } else if (t.starts_with("#,")) {
      fuzzy_ = t.substr(2).find("fuzzy") != std::string_view::npos;
    } else if (t.starts_with('#')) {
      // other comments, obsolete entries included
    } else if (t.starts_with('"')) {
      if (field_ == Field::msgid) {
        if (!msgid_) msgid_.emplace();
        *msgid_ += po_unquote(t);
      } else if (field_ == Field::msgstr) {
        msgstr_ += po_unquote(t);
      }
    } else if (t.starts_with("msgid_plural ")) {
      // Plural entries are skipped whole, and the quoted lines that follow go to no field.
      skip_ = true;
      field_ = Field::none;
    } else if (t.starts_with("msgid ")) {
      // An id that comes straight after a previous entry, with no blank or comment line between,
      // closes that entry here.
      if (msgid_) {
        flush();
        msgstr_.clear();
        fuzzy_ = false;
        skip_ = false;
      }
      msgid_ = po_unquote(t.substr(6));
      field_ = Field::msgid;
    } else if (t.starts_with("msgstr ")) {
      msgstr_ = po_unquote(t.substr(7));
      field_ = Field::msgstr;
    } else if (t.starts_with("msgctxt ") || t.starts_with("msgstr[")) {
      skip_ = true;
      field_ = Field::none;
    }
  }

  Messages finish() {
    flush();
    return std::move(messages_);
  }

 private:
  void flush() {
    if (!msgid_) return;
    std::string id = std::move(*msgid_);
    msgid_.reset();
    // msgstr is emptied after every flush, so it can be moved out.
    if (!id.empty() && !msgstr_.empty() && !fuzzy_ && !skip_)
      messages_.insert_or_assign(std::move(id), std::move(msgstr_));
  }
  void reset() {
    msgstr_.clear();
    fuzzy_ = false;
    skip_ = false;
    field_ = Field::none;
  }

  std::optional<std::string> msgid_;
  std::string msgstr_;
  bool fuzzy_ = false;
  bool skip_ = false;
  Field field_ = Field::none;
  Messages messages_;
};

}  // namespace

std::string po_unquote(std::string_view text) {
  std::string_view t = trim(text);
  // Text that is not a quoted string after trimming, such as a bare word, reads as empty, and
  // flush then drops the entry.
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return {};
  std::string_view inner = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t from = 0;;) {
    std::size_t bs = inner.find('\\', from);
    out.append(inner.substr(from, bs == std::string_view::npos ? std::string_view::npos : bs - from));
    if (bs == std::string_view::npos || bs + 1 == inner.size()) break;  // a lone backslash before the quote is dropped
    char e = inner[bs + 1];
    out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    from = bs + 2;
  }
  return out;
}

Messages read_po(std::string_view text) {
  Reader reader;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    // CRLF and LF line endings read alike, and the last line needs no line break.
    if (line.ends_with('\r')) line.remove_suffix(1);
    reader.line(trim(line));
  }
  return reader.finish();
}

}  // namespace shell
