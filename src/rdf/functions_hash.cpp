// MD5 and the SHA family through OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "rdf/functions_internal.h"
#include "util/hex.h"

namespace wren::rdf {

std::string digest_hex(Digest d, std::string_view bytes) {
  const EVP_MD* md = nullptr;
  switch (d) {
    case Digest::Md5: md = EVP_md5(); break;
    case Digest::Sha1: md = EVP_sha1(); break;
    case Digest::Sha256: md = EVP_sha256(); break;
    case Digest::Sha384: md = EVP_sha384(); break;
    case Digest::Sha512: md = EVP_sha512(); break;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // EVP_Digest hashes in one call and sets n to the digest's length, 16 bytes for MD5, so only
  // that much of out is read. A failure gives "", which cannot be mistaken for a digest, as the
  // shortest has 32 digits.
  if (EVP_Digest(bytes.data(), bytes.size(), out, &n, md, nullptr) != 1) return {};
  std::string s;
  s.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) util::append_hex_byte(s, out[i]);
  return s;
}

}  // namespace wren::rdf
