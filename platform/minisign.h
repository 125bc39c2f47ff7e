#pragma once
// minisign signatures (Ed25519; legacy "Ed" over the bytes, prehashed "ED" over their BLAKE2b-512).
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// `pubkey_b64`: base64 of a public key file; `signature_b64`: base64 of a signature file.
// Checks the algorithm, the key id, the signature and the trusted comment's global signature, over the whole of
// an open file (from its start, whatever its offset), read in pieces for a prehashed signature; a legacy one
// needs the file in memory and is accepted only up to 64 MiB. What was checked is what the descriptor holds, so
// a caller that goes on using the descriptor uses the checked file.
Status verify_minisign_fd(int fd, const std::string& pubkey_b64, const std::string& signature_b64);
// Checks that the configured public key can be read.
Status check_minisign_pubkey(const std::string& pubkey_b64);

}  // namespace platform
