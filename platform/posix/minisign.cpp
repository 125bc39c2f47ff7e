#include "platform/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kKeyIdBytes = 8;

Result<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("invalid base64");
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

Result<PublicKey> read_public_key(const std::string& pubkey_b64) {
  auto file = base64_decode(pubkey_b64);
  if (!file) return fail("the update public key is not valid base64");
  auto lines = lines_of(*file);
  if (!lines.empty() && lines[0].starts_with("untrusted comment:")) lines.erase(lines.begin());
  if (lines.empty()) return fail("the update public key is empty");
  auto raw = base64_decode(lines[0]);
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw->compare(0, 2, "Ed") != 0)
    return fail("the update public key is not a minisign public key");
  PublicKey pk;
  std::memcpy(pk.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(pk.key.data(), raw->data() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES);
  return pk;
}

bool verify(const unsigned char* sig, const unsigned char* msg, std::size_t len, const PublicKey& pk) {
  return crypto_sign_verify_detached(sig, msg, len, pk.key.data()) == 0;
}

}  // namespace

Status check_minisign_pubkey(const std::string& pubkey_b64) {
  if (sodium_init() < 0) return fail("the signature library could not start");
  auto pk = read_public_key(pubkey_b64);
  if (!pk) return fail(pk.error());
  return {};
}

Status verify_minisign(std::string_view data, const std::string& pubkey_b64, const std::string& signature_b64) {
  if (sodium_init() < 0) return fail("the signature library could not start");
  auto pk = read_public_key(pubkey_b64);
  if (!pk) return fail(pk.error());

  auto file = base64_decode(signature_b64);
  if (!file) return fail("the update signature is not valid base64");
  auto lines = lines_of(*file);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    return fail("the update signature is not a minisign signature");
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES)
    return fail("the update signature is not a minisign signature");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the update signature is not a minisign signature");

  std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail("the update signature uses an unknown algorithm");
  if (std::memcmp(sig->data() + 2, pk->key_id.data(), kKeyIdBytes) != 0)
    return fail("the update was signed with a different key");

  auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 2 + kKeyIdBytes);
  bool ok;
  if (alg == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    ok = verify(signature, hash.data(), hash.size(), *pk);
  } else {
    ok = verify(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), *pk);
  }
  if (!ok) return fail("the update's signature does not match its contents");

  // The trusted comment is bound to the signature by a second signature over both.
  std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
  std::string signed_part(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_part += trusted;
  if (!verify(reinterpret_cast<const unsigned char*>(global->data()),
              reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), *pk))
    return fail("the update's trusted comment does not match its signature");
  return {};
}

}  // namespace platform
