#pragma once
// Message digests: MD5, SHA-1, SHA-256, SHA-384 and SHA-512 of a byte string,
// in one call. Written here rather than taken from a crypto library, which
// the loader would map and initialise at every server start (some
// milliseconds) for five small functions. Nothing here is constant-time: the
// digests are for the query language's hash functions, not for security.

#include <array>
#include <cstdint>
#include <string_view>

namespace wren::sparql {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha384Digest = std::array<std::uint8_t, 48>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Md5Digest md5(std::string_view bytes);
Sha1Digest sha1(std::string_view bytes);
Sha256Digest sha256(std::string_view bytes);
Sha384Digest sha384(std::string_view bytes);
Sha512Digest sha512(std::string_view bytes);

}  // namespace wren::sparql
