#include "platform/update_client.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/app.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/minisign.h"
#include "platform/process.h"
#include "platform/url.h"

namespace platform {

namespace {

struct HttpReply {
  long status = 0;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One GET; an error text on network failure.
Result<HttpReply> http_get(const std::string& url, const UpdateCheck& check, bool json, long timeout_s) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return fail("the network library could not start");
  CURL* curl = curl_easy_init();
  if (!curl) return fail("the network library could not start");
  HttpReply reply;
  curl_slist* headers = nullptr;
  if (json) headers = curl_slist_append(headers, "Accept: application/json");
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "mix-riveter-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (!check.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, check.ca_file.c_str());
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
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
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  return std::stoull(s);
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

std::optional<SemVer> parse_semver(std::string text) {
  if (auto plus = text.find('+'); plus != std::string::npos) text.resize(plus);  // build metadata has no precedence
  SemVer v;
  if (auto dash = text.find('-'); dash != std::string::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    for (auto& id : v.pre)
      if (id.empty()) return std::nullopt;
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

UpdateCheck new_update_check(App& app) {
  UpdateCheck check;
  const auto& updater = app.context().services.contains("updater") ? app.context().services["updater"] : Json::object();
  if (updater.contains("endpoints") && updater["endpoints"].is_array())
    for (const auto& e : updater["endpoints"])
      if (e.is_string()) check.endpoints.push_back(e.get<std::string>());
  if (auto key = json_text(updater, "pubkey")) check.pubkey = *key;
  if (updater.contains("windows") && updater["windows"].is_object())
    if (auto mode = json_text(updater["windows"], "installMode")) check.install_mode = *mode;
  check.current_version = app.context().package.version;
  auto args = app.args();
  if (!args.empty()) args.erase(args.begin());
  check.args = std::move(args);
  return check;
}

Status set_update_endpoints(UpdateCheck& check, const std::vector<std::string>& urls) {
  for (const auto& u : urls) {
    auto parsed = parse_url(u);
    if (!parsed) return fail(parsed.error());
    if (parsed->scheme != "https") return fail("The configured updater endpoint must use the `https` protocol.");
  }
  check.endpoints = urls;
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
  if (!order) return fail("the release manifest's version is not a semantic version: " + *version);
  if (*order <= 0) return std::optional<UpdateRelease>{};

  UpdateRelease r;
  r.version = v;
  r.current_version = check.current_version;
  r.notes = json_text(doc, "notes");
  r.pub_date = json_text(doc, "pub_date");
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
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : check.endpoints) {
    auto url = fill_update_placeholders(endpoint, check);
    auto reply = http_get(url, check, true, 60);
    if (!reply) {
      last_error = reply.error();
      continue;
    }
    if (reply->status == 204) return std::optional<UpdateRelease>{};
    if (reply->status < 200 || reply->status > 299) {
      last_error = url + " answered with status " + std::to_string(reply->status);
      continue;
    }
    auto release = read_release_manifest(reply->body, check);
    if (release) return release;
    last_error = release.error();
  }
  return fail("Could not fetch a valid release manifest from the update server: " + last_error);
}

Status install_update(const UpdateCheck& check, const UpdateRelease& release,
                      const std::function<void(std::size_t, std::optional<std::size_t>)>& on_chunk,
                      const std::function<void()>& on_download_finished) {
  auto parsed = parse_url(release.url);
  if (!parsed || parsed->scheme != "https") return fail("the update download is not an https URL");
  auto reply = http_get(release.url, check, false, 3600);
  if (!reply) return fail(reply.error());
  if (reply->status < 200 || reply->status > 299)
    return fail("the update download answered with status " + std::to_string(reply->status));
  if (on_chunk) on_chunk(reply->body.size(), reply->body.size());
  if (on_download_finished) on_download_finished();

  // Nothing that is not signed by the publisher is ever written as a program or started.
  if (auto ok = verify_minisign(reply->body, check.pubkey, release.signature); !ok) return fail(ok.error());

  std::string tmpl = (std::filesystem::temp_directory_path() / "mix-riveter-update-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return fail(os_error_text(errno));
  auto installer = std::filesystem::path(tmpl) / "mix-riveter-installer";
  if (auto w = write_file_synced(installer, reply->body); !w) return fail(w.error());
  if (chmod(installer.c_str(), 0700) != 0) return fail(os_error_text(errno));

  ProcessBuilder b;
  b.program = installer;
  b.args.push_back("--" + check.install_mode);
  b.args.insert(b.args.end(), check.args.begin(), check.args.end());
  b.in = Stdio::null();
  b.outlive_shell = true;  // it replaces the program, which exits right after starting it
  auto child = spawn_process(b);
  if (!child) return fail("Couldn't start " + display_text(installer) + ": " + child.error());
  release_process(std::move(*child));
  if (check.after_install_started) check.after_install_started();
  return {};
}

}  // namespace platform
