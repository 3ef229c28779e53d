// MD5 and the SHA family, written out in lower-case hex.
#include "sparql/functions_internal.h"
#include "sparql/digest.h"
#include "util/hex.h"

namespace wren::sparql {

namespace {

// N is deduced from the digest's array type, so one body serves every length: 16 MD5 bytes reserve
// and fill 32 characters.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
  std::string s;
  s.reserve(N * 2);
  for (std::uint8_t b : bytes) util::append_hex_byte(s, b);
  return s;
}

}  // namespace

std::string digest_hex(Digest d, std::string_view bytes) {
  switch (d) {
    case Digest::Md5: return hex(md5(bytes));
    case Digest::Sha1: return hex(sha1(bytes));
    case Digest::Sha256: return hex(sha256(bytes));
    case Digest::Sha384: return hex(sha384(bytes));
    case Digest::Sha512: return hex(sha512(bytes));
  }
  // Every enumerator returns above, so only a Digest value outside the enum gets here and yields
  // an empty string.
  return {};
}

}  // namespace wren::sparql
