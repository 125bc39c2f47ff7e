/*
 * Reads .po text into a map from msgid to msgstr. read_po splits lines, drops a trailing CR and
 * trims each line before handing it to Reader. Reader gathers the current entry's msgid, msgstr
 * and flags. flush stores the entry when a blank line, a comment after a msgid, a new msgid or the
 * end of the text closes it.
 */
#include "services/po_reader.h"

#include <optional>

#include "services/white_space.h"

namespace services {
namespace {

enum class Field { none, msgid, msgstr };

class Reader {
 public:
  void line(std::string_view t) {
    // A blank line closes the entry; reset also forgets a fuzzy flag seen before any msgid.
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
      skip_ = true;
      field_ = Field::none;
    } else if (t.starts_with("msgid ")) {
      // A msgid with no blank line before it closes the previous entry; field_ is set just below,
      // so no reset is needed.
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
  std::string_view t = trim_white_space(text);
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
    if (line.ends_with('\r')) line.remove_suffix(1);
    reader.line(trim_white_space(line));
  }
  return reader.finish();
}

}  // namespace services
