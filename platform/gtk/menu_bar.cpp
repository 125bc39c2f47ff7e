/*
 * Builds a GTK menu bar from a menu description: each top-level submenu becomes a labelled item
 * with its own menu, filled recursively with items, nested submenus and separators. Each item's
 * activation calls one shared callback with the item's id. Accelerator texts such as
 * "CmdOrCtrl+Shift+K" are rewritten into GTK's "<Control><Shift>k" form and bound through the
 * accel group the caller passes in. Labels are cut to a fixed length and ellipsized when space
 * runs short.
 */
#include "platform/gtk/menu_bar.h"

#include <cctype>
#include <map>
#include <memory>
#include <vector>

#include "platform/number.h"
#include "platform/text_cut.h"

namespace platform::gtk {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A '+' splits only when text has been gathered, so "Ctrl++" gives "Ctrl", then the second '+'
// starts a new part, giving ["Ctrl", "+"]. No empty part is ever produced, and an empty input
// gives no parts.
std::vector<std::string> split_plus(const std::string& text) {
  // "Ctrl++" names the plus key: a trailing empty part after a '+' is that key.
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Punctuation is looked up first, then a single letter or digit is lowercased ("K" gives "k"),
// then named keys are matched case-insensitively, and last function keys: "f12" gives "F12", while
// "f0", "f25" and "f123" give nothing.
std::optional<std::string> key_name(const std::string& key) {
  static const std::map<std::string, std::string> punctuation = {
      {",", "comma"},     {".", "period"},      {"/", "slash"},     {"\\", "backslash"}, {";", "semicolon"},
      {"'", "apostrophe"}, {"[", "bracketleft"}, {"]", "bracketright"}, {"-", "minus"},  {"=", "equal"},
      {"+", "plus"},      {"`", "grave"},       {" ", "space"}};
  if (auto it = punctuation.find(key); it != punctuation.end()) return it->second;
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return lower(key);
  static const std::map<std::string, std::string> named = {
      {"space", "space"},   {"enter", "Return"},  {"return", "Return"}, {"tab", "Tab"},       {"escape", "Escape"},
      {"esc", "Escape"},    {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"}, {"home", "Home"},
      {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"up", "Up"},     {"down", "Down"},
      {"left", "Left"},     {"right", "Right"},   {"comma", "comma"},   {"period", "period"}, {"plus", "plus"},
      {"minus", "minus"}};
  auto k = lower(key);
  if (auto it = named.find(k); it != named.end()) return it->second;
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::isdigit(static_cast<unsigned char>(k[1]))) {
    auto n = read_unsigned(k.substr(1));
    if (n && *n >= 1 && *n <= 24) return "F" + std::to_string(*n);
  }
  return std::nullopt;
}

}  // namespace

// Every part but the last must be a known modifier, or the whole text is rejected; "Cmd" and
// "Command" also map to Control. For example "CmdOrCtrl+Shift+K" gives "<Control><Shift>k", and an
// empty text gives nothing.
std::optional<std::string> gtk_accelerator_text(const std::string& accelerator) {
  auto parts = split_plus(accelerator);
  if (parts.empty()) return std::nullopt;
  std::string mods;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control" || m == "cmd" ||
        m == "command")
      mods += "<Control>";
    else if (m == "shift")
      mods += "<Shift>";
    else if (m == "alt" || m == "option")
      mods += "<Alt>";
    else if (m == "super" || m == "meta")
      mods += "<Super>";
    else
      return std::nullopt;
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  return mods + *key;
}

namespace {

// Menu texts come from the translation catalogues. A label takes at most this many characters, and is
// drawn shorter still, with an ellipsis, when the window is too narrow for the bar: a long translation
// never makes the window wider than the screen.
constexpr std::size_t kMaxLabelCharacters = 48;

GtkWidget* labelled_item(const std::string& text) {
  // The text is first cut to kMaxLabelCharacters, and the label widget is then set to ellipsize at
  // its end with that maximum width, so a narrow window draws it shorter still.
  GtkWidget* w = gtk_menu_item_new_with_label(cut_text(text, kMaxLabelCharacters, 1).c_str());
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(w)); label && GTK_IS_LABEL(label)) {
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), static_cast<int>(kMaxLabelCharacters));
  }
  return w;
}

// The item callback sits behind a shared_ptr so every item of one bar calls the same function
// object and keeps it alive.
struct MenuContext {
  GtkAccelGroup* accel_group;
  std::shared_ptr<std::function<void(const std::string&)>> on_item;
};

void add_entries(GtkWidget* shell, const std::vector<MenuEntry>& entries, const MenuContext& ctx);

GtkWidget* item_widget(const MenuItem& item, const MenuContext& ctx) {
  GtkWidget* w = labelled_item(item.text);
  gtk_widget_set_sensitive(w, item.enabled);
  if (item.accelerator) {
    if (auto text = gtk_accelerator_text(*item.accelerator)) {
      guint key = 0;
      GdkModifierType mods{};
      // If the text does not parse, the key stays 0 and the item is still built, only without an
      // accelerator.
      gtk_accelerator_parse(text->c_str(), &key, &mods);
      if (key != 0) gtk_widget_add_accelerator(w, "activate", ctx.accel_group, key, mods, GTK_ACCEL_VISIBLE);
    }
  }
  struct Activation {
    std::string id;
    std::shared_ptr<std::function<void(const std::string&)>> on_item;
  };
  // Each item owns a heap Activation holding its id and a share of the callback; the destroy
  // notify deletes it when the handler is disconnected, so the callback lives as long as any item
  // that can fire it.
  g_signal_connect_data(
      w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* a = static_cast<Activation*>(data);
        (*a->on_item)(a->id);
      }),
      new Activation{item.id, ctx.on_item}, +[](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
      GConnectFlags(0));
  return w;
}

GtkWidget* submenu_widget(const Submenu& sub, const MenuContext& ctx) {
  GtkWidget* top = labelled_item(sub.text);
  gtk_widget_set_sensitive(top, sub.enabled);
  GtkWidget* menu = gtk_menu_new();
  // Each submenu is given the same accel group, so accelerators of nested items are bound through
  // that one group.
  gtk_menu_set_accel_group(GTK_MENU(menu), ctx.accel_group);
  add_entries(menu, sub.entries, ctx);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  return top;
}

void add_entries(GtkWidget* shell, const std::vector<MenuEntry>& entries, const MenuContext& ctx) {
  for (const auto& entry : entries) {
    GtkWidget* w = nullptr;
    // An entry that is neither a MenuItem nor a Submenu becomes a separator.
    if (auto* item = std::get_if<MenuItem>(&entry))
      w = item_widget(*item, ctx);
    else if (auto* sub = std::get_if<Submenu>(&entry))
      w = submenu_widget(*sub, ctx);
    else
      w = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
  }
}

}  // namespace

GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accel_group,
                          std::function<void(const std::string&)> on_item) {
  MenuContext ctx{accel_group, std::make_shared<std::function<void(const std::string&)>>(std::move(on_item))};
  GtkWidget* bar = gtk_menu_bar_new();
  // Only submenus are placed on the bar itself; items and separators appear only inside them.
  for (const auto& sub : menu.submenus) gtk_menu_shell_append(GTK_MENU_SHELL(bar), submenu_widget(sub, ctx));
  return bar;
}

}  // namespace platform::gtk
