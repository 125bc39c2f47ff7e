/*
 * Checks minisign signatures with libsodium: the public key and signature texts are decoded and
 * matched by key id in prepare, then the signed bytes of an open file are checked either directly
 * (legacy) or through their BLAKE2b-512 hash fed in 64 KiB pieces (prehashed), and conclude
 * finally checks the global signature that binds the trusted comment. Files are read with pread,
 * so the descriptor's offset is left where it was.
 */
#include "platform/minisign.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kKeyIdBytes = 8;

Result<std::string> base64_decode(std::string_view text) {
  // Decoded base64 is never longer than its text, so this size is enough; spaces, CR and LF inside
  // the text are skipped.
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
    // Empty lines are dropped, so a blank line between fields does not shift them; a trailing CR
    // from CRLF files is removed first.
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
  // The comment line is optional; the first line left must be the key itself.
  if (!lines.empty() && lines[0].starts_with("untrusted comment:")) lines.erase(lines.begin());
  if (lines.empty()) return fail("the update public key is empty");
  auto raw = base64_decode(lines[0]);
  // The key line decodes to the algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key: 42
  // bytes in all.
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
  // sodium_init may be called repeatedly; only a negative result is a failure.
  if (sodium_init() < 0) return fail("the signature library could not start");
  auto pk = read_public_key(pubkey_b64);
  if (!pk) return fail(pk.error());
  return {};
}

namespace {

// A signature file read and matched to the key: what remains is checking it against the signed bytes.
struct Signature {
  bool prehashed;  // "ED": over the BLAKE2b-512 of the bytes; "Ed": over the bytes themselves
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::string global_signature;
};

Result<Signature> read_signature(const std::string& signature_b64, const PublicKey& pk) {
  auto file = base64_decode(signature_b64);
  if (!file) return fail("the update signature is not valid base64");
  auto lines = lines_of(*file);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    return fail("the update signature is not a minisign signature");
  auto sig = base64_decode(lines[1]);
  // Two algorithm bytes, the 8-byte key id and the 64-byte signature: 74 bytes.
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES)
    return fail("the update signature is not a minisign signature");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the update signature is not a minisign signature");

  std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail("the update signature uses an unknown algorithm");
  // A differing key id is refused before any signature check.
  if (std::memcmp(sig->data() + 2, pk.key_id.data(), kKeyIdBytes) != 0)
    return fail("the update was signed with a different key");
  Signature s;
  s.prehashed = alg == "ED";
  std::memcpy(s.signature.data(), sig->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);
  s.trusted_comment = lines[2].substr(std::strlen("trusted comment: "));
  s.global_signature = *global;
  return s;
}

// The trusted comment is bound to the signature by a second signature over both.
Status check_trusted_comment(const Signature& s, const PublicKey& pk) {
  // The signed message is the 64 signature bytes followed by the comment text, without its prefix.
  std::string signed_part(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
  signed_part += s.trusted_comment;
  if (!verify(reinterpret_cast<const unsigned char*>(s.global_signature.data()),
              reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), pk))
    return fail("the update's trusted comment does not match its signature");
  return {};
}

struct Prepared {
  PublicKey key;
  Signature signature;
};

Result<Prepared> prepare(const std::string& pubkey_b64, const std::string& signature_b64) {
  if (sodium_init() < 0) return fail("the signature library could not start");
  auto pk = read_public_key(pubkey_b64);
  if (!pk) return fail(pk.error());
  auto sig = read_signature(signature_b64, *pk);
  if (!sig) return fail(sig.error());
  return Prepared{*pk, *sig};
}

Status conclude(const Prepared& p, bool bytes_match) {
  // The trusted comment is checked only after the bytes match, so a mismatch of the bytes is what
  // gets reported.
  if (!bytes_match) return fail("the update's signature does not match its contents");
  return check_trusted_comment(p.signature, p.key);
}

bool verify_prehashed(const Prepared& p, crypto_generichash_state& state) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
  // The hash is 64 bytes, BLAKE2b-512, as a prehashed signature expects.
  crypto_generichash_final(&state, hash.data(), hash.size());
  return verify(p.signature.signature.data(), hash.data(), hash.size(), p.key);
}

// A legacy signature covers the bytes themselves, so they must all be in memory at once.
constexpr std::uintmax_t kLegacyLimit = 64 * 1024 * 1024;

// Reads up to n bytes at `offset`; fewer only at the end of the file.
Result<std::size_t> read_at(int fd, char* out, std::size_t n, off_t offset) {
  std::size_t got = 0;
  while (got < n) {
    // pread leaves the descriptor's offset unchanged, and the offset given is counted from the
    // file's start.
    ssize_t r = ::pread(fd, out + got, n - got, offset + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail("the update package could not be read: " + os_error_text(errno));
    // Zero means end of file; the loop then stops with fewer bytes than asked.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

Status verify_minisign_fd(int fd, const std::string& pubkey_b64, const std::string& signature_b64) {
  auto p = prepare(pubkey_b64, signature_b64);
  if (!p) return fail(p.error());
  struct stat st;
  // Only a regular file is checked; a pipe or device is refused before anything is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("the update package is not a regular file");
  if (!p->signature.prehashed) {
    if (static_cast<std::uintmax_t>(st.st_size) > kLegacyLimit)
      return fail("a legacy minisign signature is accepted only for packages up to 64 MiB");
    // One byte more than the size: a file that grew since is refused rather than checked in part.
    std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
    auto got = read_at(fd, data.data(), data.size(), 0);
    if (!got) return fail(got.error());
    // Example: fstat gives 1000 bytes and 1001 are asked for; 1001 read means the file grew, fewer
    // than 1000 that it shrank.
    if (*got != static_cast<std::size_t>(st.st_size)) return fail("the update package changed while it was checked");
    data.resize(*got);
    return conclude(*p, verify(p->signature.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), p->key));
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(64 * 1024);
  // Pieces are hashed until a read returns nothing, so the hash covers whatever the file holds
  // when read, not the size fstat gave.
  for (off_t offset = 0;;) {
    auto got = read_at(fd, chunk.data(), chunk.size(), offset);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()), *got);
    offset += static_cast<off_t>(*got);
  }
  // For a prehashed signature the verified message is the hash, not the bytes.
  return conclude(*p, verify_prehashed(*p, state));
}

}  // namespace platform
