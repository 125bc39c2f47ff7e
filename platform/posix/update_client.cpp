#include "platform/update_client.h"

#include <libsoup/soup.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/app_context.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/minisign.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/temporary_folder.h"
#include "platform/text_cut.h"
#include "platform/thread.h"
#include "platform/url.h"

namespace platform {

namespace {

constexpr int kMaxRedirects = 5;
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kManifestLimit = kMiB;
// How much of a version that cannot be read an error text quotes: the manifest may hold a megabyte of it.
constexpr std::size_t kQuotedVersionCharacters = 64;

struct HttpReply {
  long status = 0;
  std::string body;
};

// Where a download goes: a text held in memory, or a file, each with a size limit.
struct Sink {
  std::string* text = nullptr;
  int fd = -1;
  std::size_t limit = 0;
  std::size_t received = 0;
  const std::function<void(std::size_t, std::optional<std::size_t>)>* on_chunk = nullptr;
  std::optional<std::size_t> declared;  // the answer's Content-Length
};

std::string mib_text(std::size_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

// Takes one piece of the body; an error text when it goes over the limit or cannot be written.
Status take(Sink& sink, const char* data, std::size_t n, const std::string& what) {
  if (n > sink.limit - sink.received) return fail(what + " is larger than " + mib_text(sink.limit));
  sink.received += n;
  if (sink.text) {
    sink.text->append(data, n);
  } else {
    if (auto written = write_all(sink.fd, std::string_view(data, n)); !written)
      return fail(what + " could not be written to disk: " + written.error());
  }
  if (sink.on_chunk && *sink.on_chunk) (*sink.on_chunk)(n, sink.declared);
  return {};
}

// The text as the request sends it: parsed, so that what goes out is the URL that was checked.
Result<std::string> https_url(const std::string& text, const std::string& what) {
  auto parsed = parse_url(text);
  if (!parsed || parsed->scheme != "https") return fail(what + " is not an https URL");
  return parsed->text;
}

template <class T>
using GPtr = std::unique_ptr<T, decltype(&g_object_unref)>;

std::string error_text(GError*& error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

constexpr int kRedirectStatuses[] = {301, 302, 303, 307, 308};

// Cancels a request once its deadline has passed: the session's own time-out bounds each wait for a byte, so a
// server sending one byte at a time would otherwise hold a request for ever. One thread per request, joined
// when the request ends.
class Deadline {
 public:
  explicit Deadline(std::chrono::steady_clock::time_point at) : cancellable_(g_cancellable_new(), g_object_unref) {
    auto watch = start_thread(
        [this, at] {
          std::unique_lock l(mutex_);
          if (!ended_.wait_until(l, at, [this] { return done_; })) {
            passed_ = true;
            g_cancellable_cancel(cancellable_.get());
          }
        },
        0);
    if (watch) thread_ = std::move(*watch);
  }
  ~Deadline() {
    {
      std::lock_guard l(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // False when no thread could watch the time: the request is then not made.
  bool watching() const { return thread_.joinable(); }
  bool passed() {
    std::lock_guard l(mutex_);
    return passed_;
  }
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false, passed_ = false;
  std::thread thread_;
};

Result<long> exchange(const std::string& url, const UpdateCheck& check, bool json, GCancellable* cancellable,
                      Sink& sink, const std::string& what);

// One GET into `sink`, following at most kMaxRedirects redirects, each to https only; an error text on network
// failure, when a limit was hit or when the whole exchange (connecting, redirects, headers and body) took longer
// than `deadline`. `what` names the download in those texts.
Result<long> http_get(const std::string& url, const UpdateCheck& check, bool json, std::chrono::seconds deadline,
                      Sink& sink, const std::string& what) {
  Deadline watch(std::chrono::steady_clock::now() + deadline);
  if (!watch.watching()) return fail(what + " could not be fetched: no thread to watch its time");
  auto status = exchange(url, check, json, watch.cancellable(), sink, what);
  if (!status && watch.passed())
    return fail(what + " took longer than " + std::to_string(deadline.count()) + " seconds");
  return status;
}

// libsoup is the HTTP stack the web view has loaded already; TLS comes from GIO.
Result<long> exchange(const std::string& url, const UpdateCheck& check, bool json, GCancellable* cancellable,
                      Sink& sink, const std::string& what) {
  GError* error = nullptr;
  GPtr<SoupSession> session(soup_session_new_with_options("timeout", 30u, "user-agent", "mix-riveter-updater",
                                                          nullptr),
                            g_object_unref);
  if (!check.ca_file.empty()) {
    // As a CA file option does elsewhere: these certificates are the ones trusted.
    GPtr<GTlsDatabase> db(g_tls_file_database_new(check.ca_file.c_str(), &error), g_object_unref);
    if (!db) return fail(error_text(error));
    soup_session_set_tls_database(session.get(), db.get());
  }
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    GPtr<SoupMessage> message(soup_message_new("GET", current.c_str()), g_object_unref);
    if (!message) return fail(current + " is not a URL the network library can read");
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    if (json) soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", "application/json");
    GPtr<GInputStream> body(soup_session_send(session.get(), message.get(), cancellable, &error), g_object_unref);
    if (!body) return fail(error_text(error));
    long status = soup_message_get_status(message.get());
    auto* headers = soup_message_get_response_headers(message.get());

    const char* location = soup_message_headers_get_one(headers, "Location");
    if (location && std::find(std::begin(kRedirectStatuses), std::end(kRedirectStatuses), status) !=
                        std::end(kRedirectStatuses)) {
      g_input_stream_close(body.get(), cancellable, nullptr);
      if (redirects == kMaxRedirects)
        return fail(url + " redirected more than " + std::to_string(kMaxRedirects) + " times");
      GUri* next = g_uri_parse_relative(soup_message_get_uri(message.get()), location,
                                        static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
      if (!next) return fail(error_text(error));
      std::unique_ptr<char, decltype(&g_free)> next_text(g_uri_to_string(next), g_free);
      g_uri_unref(next);
      auto checked = https_url(next_text.get(), "a redirect from " + current);
      if (!checked) return fail(checked.error());
      current = *checked;
      continue;
    }

    // A declared length over the limit is refused before the body comes; an undeclared one is cut while it comes.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      auto length = static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
      if (length > sink.limit) return fail(what + " is larger than " + mib_text(sink.limit));
      sink.declared = length;
    }
    std::vector<char> piece(64 * 1024);
    for (;;) {
      gssize n = g_input_stream_read(body.get(), piece.data(), piece.size(), cancellable, &error);
      if (n < 0) return fail(error_text(error));
      if (n == 0) break;
      if (auto taken = take(sink, piece.data(), static_cast<std::size_t>(n), what); !taken) return fail(taken.error());
    }
    g_input_stream_close(body.get(), cancellable, nullptr);
    return status;
  }
}

Result<HttpReply> get_text(const std::string& url, const UpdateCheck& check, std::size_t limit,
                           const std::string& what) {
  HttpReply reply;
  Sink sink;
  sink.text = &reply.body;
  sink.limit = limit;
  auto status = http_get(url, check, true, check.manifest_deadline, sink, what);
  if (!status) return fail(status.error());
  reply.status = *status;
  return reply;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<unsigned long long> number(const std::string& s) {
  if ((s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  return read_unsigned(s);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Dot-separated identifiers, none empty, each of [0-9A-Za-z-] only.
std::optional<std::vector<std::string>> identifiers(const std::string& text) {
  auto ids = split(text, '.');
  for (const auto& id : ids)
    if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                          std::string::npos)
      return std::nullopt;
  return ids;
}

// Semantic Versioning 2.0.0, strictly: MAJOR.MINOR.PATCH without leading zeros, an optional pre-release whose
// numeric identifiers have no leading zeros either, and optional build metadata (which has no precedence).
std::optional<SemVer> parse_semver(std::string text) {
  if (auto plus = text.find('+'); plus != std::string::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    text.resize(plus);
  }
  SemVer v;
  if (auto dash = text.find('-'); dash != std::string::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const auto& id : *pre)
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    v.pre = std::move(*pre);
    text.resize(dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

int compare_ids(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::optional<std::string> json_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

UpdateCheck new_update_check(const AppContext& context, std::vector<std::string> args) {
  UpdateCheck check;
  const auto& updater = context.services.contains("updater") ? context.services["updater"] : Json::object();
  if (updater.contains("endpoints") && updater["endpoints"].is_array())
    for (const auto& e : updater["endpoints"])
      if (e.is_string()) check.endpoints.push_back(e.get<std::string>());
  if (auto key = json_text(updater, "pubkey")) check.pubkey = *key;
  if (updater.contains("windows") && updater["windows"].is_object())
    if (auto mode = json_text(updater["windows"], "installMode")) check.install_mode = *mode;
  check.current_version = context.package.version;
  if (!args.empty()) args.erase(args.begin());
  check.args = std::move(args);
  return check;
}

Status set_update_endpoints(UpdateCheck& check, const std::vector<std::string>& urls) {
  std::vector<std::string> endpoints;
  for (const auto& u : urls) {
    auto parsed = parse_url(u);
    if (!parsed) return fail(parsed.error());
    if (parsed->scheme != "https") return fail("The configured updater endpoint must use the `https` protocol.");
    endpoints.push_back(parsed->text);  // the URL as read, not the raw text
  }
  check.endpoints = std::move(endpoints);
  return {};
}

Result<UpdateCheck> finish_update_check(UpdateCheck check) {
  if (check.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  for (const auto& u : check.endpoints) {
    auto parsed = parse_url(u);
    if (!parsed || parsed->scheme != "https")
      return fail("The configured updater endpoint must use the `https` protocol.");
  }
  if (auto key = check_minisign_pubkey(check.pubkey); !key) return fail(key.error());
  if (!check.after_install_started)
    check.after_install_started = [] {
      std::fflush(nullptr);
      _exit(0);
    };
  return check;
}

std::string fill_update_placeholders(const std::string& url, const UpdateCheck& check) {
  std::string out = url;
  const std::pair<const char*, const std::string*> values[] = {{"current_version", &check.current_version},
                                                               {"target", &check.target},
                                                               {"arch", &check.arch},
                                                               {"bundle_type", &check.bundle_type}};
  for (const auto& [name, value] : values) {
    std::string n = name;
    for (const char* open : {"{{", "%7B%7B", "%7b%7b"})
      for (const char* close : {"}}", "%7D%7D", "%7d%7d"}) replace_all(out, open + n + close, *value);
  }
  return out;
}

std::optional<int> compare_semver(const std::string& a, const std::string& b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
    if (p != q) return p < q ? -1 : 1;
  if (x->pre.empty() || y->pre.empty()) {
    if (x->pre.empty() == y->pre.empty()) return 0;
    return x->pre.empty() ? 1 : -1;  // a pre-release comes before its release
  }
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i)
    if (int c = compare_ids(x->pre[i], y->pre[i]); c != 0) return c;
  if (x->pre.size() == y->pre.size()) return 0;
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

Result<std::optional<UpdateRelease>> read_release_manifest(const std::string& text, const UpdateCheck& check) {
  auto doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("the release manifest is not a JSON object");
  auto version = json_text(doc, "version");
  if (!version) return fail("the release manifest has no version");
  // A leading "v" is common in release tags.
  std::string v = (!version->empty() && (*version)[0] == 'v') ? version->substr(1) : *version;
  auto order = compare_semver(v, check.current_version);
  if (!order)
    return fail("the release manifest's version is not a semantic version: " +
                cut_text(*version, kQuotedVersionCharacters));
  if (*order <= 0) return std::optional<UpdateRelease>{};

  UpdateRelease r;
  r.version = v;
  r.current_version = check.current_version;
  r.notes = json_text(doc, "notes");
  const Json* download = nullptr;
  if (doc.contains("platforms") && doc["platforms"].is_object()) {
    const auto& platforms = doc["platforms"];
    for (const auto& key : {check.target + "-" + check.arch + "-" + check.bundle_type, check.target + "-" + check.arch})
      if (platforms.contains(key) && platforms[key].is_object()) {
        download = &platforms[key];
        break;
      }
    if (!download)
      return fail("the release manifest has no download for " + check.target + "-" + check.arch);
  } else {
    download = &doc;
  }
  auto url = json_text(*download, "url");
  auto signature = json_text(*download, "signature");
  if (!url || !signature) return fail("the release manifest has no download for " + check.target + "-" + check.arch);
  r.url = *url;
  r.signature = *signature;
  return std::optional<UpdateRelease>(std::move(r));
}

Result<std::optional<UpdateRelease>> check_for_update(const UpdateCheck& check) {
  // Every endpoint's failure is kept: a refused answer from the first should not hide behind the last one's.
  std::string errors;
  auto note = [&](const std::string& error) { errors += (errors.empty() ? "" : "; ") + error; };
  for (const auto& endpoint : check.endpoints) {
    auto url = https_url(fill_update_placeholders(endpoint, check), "the update endpoint " + endpoint);
    if (!url) {
      note(url.error());
      continue;
    }
    auto reply = get_text(*url, check, kManifestLimit, "the release manifest from " + *url);
    if (!reply) {
      note(reply.error());
      continue;
    }
    if (reply->status == 204) return std::optional<UpdateRelease>{};
    if (reply->status < 200 || reply->status > 299) {
      note(*url + " answered with status " + std::to_string(reply->status));
      continue;
    }
    auto release = read_release_manifest(reply->body, check);
    if (release) return release;
    note(release.error());
  }
  if (errors.empty()) errors = "no update endpoint is configured";
  return fail("Could not fetch a valid release manifest from the update server: " + errors);
}

namespace {

// An open descriptor, closed when dropped.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The package, streamed into a new file at `file` (never held whole in memory). Gives the file open read-only,
// its mode made read-only and executable, with no writer left open (a file open for writing cannot be run).
Result<Fd> download_package(const std::string& url, const UpdateCheck& check, const std::filesystem::path& file,
                            const std::function<void(std::size_t, std::optional<std::size_t>)>& on_chunk) {
  // A new file of our own: nothing put at the name beforehand (a link, a FIFO) is ever opened.
  Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return fail("Couldn't create " + display_text(file) + ": " + os_error_text(errno));
  Sink sink;
  sink.fd = out.get();
  sink.limit = check.max_package_bytes;
  sink.on_chunk = &on_chunk;
  auto status = http_get(url, check, false, check.package_deadline, sink, "the update package");
  if (!status) return fail(status.error());
  if (*status < 200 || *status > 299) return fail("the update download answered with status " + std::to_string(*status));
  if (::fsync(out.get()) != 0 || ::fchmod(out.get(), 0500) != 0)
    return fail("the update package could not be written to disk: " + os_error_text(errno));
  Fd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat written, opened;
  if (!in || ::fstat(out.get(), &written) != 0 || ::fstat(in.get(), &opened) != 0 ||
      written.st_dev != opened.st_dev || written.st_ino != opened.st_ino)
    return fail("the update package was replaced while it downloaded");
  return in;
}

}  // namespace

Status install_update(const UpdateCheck& check, const UpdateRelease& release,
                      const std::function<void(std::size_t, std::optional<std::size_t>)>& on_chunk,
                      const std::function<void()>& on_download_finished) {
  auto url = https_url(release.url, "the update download");
  if (!url) return fail(url.error());
  TemporaryFolder folder;
  if (auto made = folder.create("mix-riveter-update-"); !made)
    return fail("Couldn't create a folder for the update: " + made.error());
  auto installer = folder.path() / "mix-riveter-installer";
  auto package = download_package(*url, check, installer, on_chunk);
  if (!package) return fail(package.error());
  if (on_download_finished) on_download_finished();

  // Nothing that is not signed by the publisher is ever started. The check reads the open file and the start
  // runs that same open file, so whatever is put at its name in between is never run.
  if (auto ok = verify_minisign_fd(package->get(), check.pubkey, release.signature); !ok) return fail(ok.error());
  if (check.before_installer_start) check.before_installer_start(installer);

  ProcessBuilder b;
  b.program = installer;
  b.program_fd = package->get();
  b.args.push_back("--" + check.install_mode);
  b.args.insert(b.args.end(), check.args.begin(), check.args.end());
  b.in = Stdio::null();
  b.outlive_shell = true;  // it replaces the program, which exits right after starting it
  Child child;
  // Once the installer runs, its folder stays: it is the installer's now.
  auto started = folder.keep_if([&]() -> Status {
    auto spawned = spawn_process(b);
    if (!spawned) return fail("Couldn't start " + display_text(installer) + ": " + spawned.error());
    child = std::move(*spawned);
    return {};
  });
  if (!started) return started;
  release_process(std::move(child));
  if (check.after_install_started) check.after_install_started();
  return {};
}

}  // namespace platform
