/*
 * Computes the MD5, SHA-1, SHA-256, SHA-384 and SHA-512 digests of a byte string held whole in
 * memory. Each public function sets up an array h of initial words, has for_each_block cut and pad
 * the message, and folds the blocks into h in message order through its algorithm's block
 * function. The final words are then written out as bytes, little-endian for MD5 and big-endian
 * for the SHA family. The only state is h, local to the call, and the shared tables are constants,
 * so calls do not affect one another.
 */
#include "sparql/digest.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace wren::sparql {

namespace {

// Assembles the word byte by byte, so the result depends on neither the host's byte order nor the
// alignment of p: 01 02 03 04 gives 0x04030201. Each byte is widened to 32 unsigned bits before
// its shift, since a plain unsigned char would be promoted to signed int and a top byte of 0x80 or
// more would reach the sign bit.
std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The big-endian counterpart: 01 02 03 04 gives 0x01020304. Reads exactly four bytes.
std::uint32_t load_be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::uint64_t load_be64(const unsigned char* p) {
  // The first four bytes are the high half; it must be widened before the shift, because shifting
  // a 32-bit value by 32 is undefined.
  return std::uint64_t{load_be32(p)} << 32 | load_be32(p + 4);
}

// Writes the first `count` words, most significant byte first. `count` may be less than N, which
// is how a digest is truncated, but never more; `out` must have room for count * sizeof(Word)
// bytes. For a 32-bit word the shifts run 24, 16, 8, 0.
template <class Word, std::size_t N>
void store_be(std::uint8_t* out, const Word (&words)[N], std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t k = 0; k < sizeof(Word); ++k)
      out[i * sizeof(Word) + k] = static_cast<std::uint8_t>(words[i] >> (8 * (sizeof(Word) - 1 - k)));
}

// All five digests pad alike: the message, one 1 bit, zeros, and the message
// length in bits filling the end of the last block. `compress` takes each
// block in turn; whole blocks are read in place, only the tail is copied.
template <std::size_t block_bytes, std::size_t length_bytes, bool big_endian, class Compress>
void for_each_block(std::string_view message, Compress&& compress) {
  const auto* p = reinterpret_cast<const unsigned char*>(message.data());
  const std::size_t n = message.size();
  const std::size_t whole = n / block_bytes;
  for (std::size_t b = 0; b < whole; ++b) compress(p + b * block_bytes);

  // Two blocks long because the padding may not fit behind the remaining bytes, and zeroed so that
  // the gap between the 0x80 byte and the length needs no further writing.
  unsigned char tail[2 * block_bytes] = {};
  const std::size_t rest = n % block_bytes;
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (rest != 0) std::memcpy(tail, p + whole * block_bytes, rest);
  // The 1 bit that ends the message, as the top bit of its own byte. It is added even when the
  // message fills its last block: 64 bytes in 64-byte blocks give rest = 0 and a further block of
  // padding alone.
  tail[rest] = 0x80;
  // The tail takes one block if the remaining bytes, the 0x80 byte and the length fit, otherwise
  // two. With 64-byte blocks and an 8-byte length, rest = 55 gives 55 + 1 + 8 = 64 and one block,
  // while rest = 56 gives 65 and two. With 128-byte blocks and a 16-byte length the last value
  // that fits is 111.
  const std::size_t end = rest + 1 + length_bytes <= block_bytes ? block_bytes : 2 * block_bytes;
  // The bit count as a length_bytes-wide number; above 64 bits only the top
  // three bits of the byte count reach.
  const std::uint64_t low = static_cast<std::uint64_t>(n) << 3;
  // The three bits that the shift by 3 pushes out of `low`. They are written only for a 16-byte
  // length; with an 8-byte length the bit count is taken modulo 2^64.
  const std::uint64_t high = static_cast<std::uint64_t>(n) >> 61;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned char>(low >> (8 * i));
    if constexpr (big_endian) {
      // i = 0 is the least significant byte, so it goes last and the others run backwards from it;
      // the high half of a 16-byte length lies directly in front, ending at end - 9.
      tail[end - 1 - i] = byte;
      if constexpr (length_bytes == 16) tail[end - 9 - i] = static_cast<unsigned char>(high >> (8 * i));
    } else {
      static_assert(length_bytes == 8, "only a 64-bit length is written little-endian");
      tail[end - 8 + i] = byte;
    }
  }
  compress(tail);
  // Must come after the first tail block, as each compression continues from the state the one
  // before left in h.
  if (end == 2 * block_bytes) compress(tail + block_bytes);
}

// MD5 --------------------------------------------------------------------

// floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t md5_sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The left rotations of each round, four per round repeated.
constexpr int md5_shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Mixes one 64-byte block into h. The 64 steps work on copies a to d, which are added to the old h
// at the end, so each block's result depends on all the blocks before it. Additions wrap modulo
// 2^32, as the algorithm requires, which is why the words are unsigned.
void md5_block(std::uint32_t (&h)[4], const unsigned char* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    // Each round of 16 steps has its own mixing function and its own order of reading the message
    // words; each order visits all 16 once. Round 0 reads 0, 1, 2, round 1 reads 1, 6, 11, round 2
    // reads 5, 8, 11, and round 3 reads 0, 7, 14, and so on.
    switch (i / 16) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    // Has to read a before the rotation of the variables below overwrites it.
    f += a + md5_sines[i] + m[g];
    a = d;
    d = c;
    c = b;
    // b still holds its old value here, already copied to c, so this adds the rotated sum to the
    // old b.
    b += std::rotl(f, md5_shifts[i / 16][i % 4]);
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

// SHA-1 ------------------------------------------------------------------

void sha1_block(std::uint32_t (&h)[5], const unsigned char* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  // Stretches the 16 message words to 80. The furthest look back is 16 words, so w[0] to w[15]
  // must be loaded first.
  for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      // Picks the bit of c where b is 1 and of d where b is 0. The two masks never overlap, so ^
      // gives the same as |.
      f = (b & c) ^ (~b & d);
      k = 0x5a827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (t < 60) {
      // The majority of the three bits: two ones make exactly one term 1, and three ones make all
      // three terms 1, whose ^ is again 1.
      f = (b & c) ^ (b & d) ^ (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    // Computed before the variables move along, since it needs the old values of all five.
    const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// SHA-256 ----------------------------------------------------------------

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Mixes one 64-byte block into h. The 16 words read from the block are expanded to 64, one for
// each step, and the working variables are added back to h at the end. The name hh keeps the
// eighth variable apart from the array h.
void sha256_block(std::uint32_t (&h)[8], const unsigned char* block) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    // The last term is a plain shift, not a rotation: its low bits are dropped. The same holds for
    // s1.
    const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t big_s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t ch = (e & f) ^ (~e & g);
    const std::uint32_t t1 = hh + big_s1 + ch + sha256_k[t] + w[t];
    const std::uint32_t big_s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = big_s0 + maj;
    hh = g;
    g = f;
    f = e;
    // Uses d before the next line replaces it with c; t1 and t2 were taken from the old values, so
    // the assignments from hh down to a must keep this order.
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

// SHA-512 and SHA-384 ----------------------------------------------------

// The first 64 bits of the fractional parts of the cube roots of the first
// 80 primes.
constexpr std::uint64_t sha512_k[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// The same structure as sha256_block on 64-bit words: a 128-byte block, 80 steps, and different
// rotation amounts. Sums wrap modulo 2^64.
void sha512_block(std::uint64_t (&h)[8], const unsigned char* block) {
  std::uint64_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = load_be64(block + 8 * t);
  for (int t = 16; t < 80; ++t) {
    const std::uint64_t s0 = std::rotr(w[t - 15], 1) ^ std::rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
    const std::uint64_t s1 = std::rotr(w[t - 2], 19) ^ std::rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int t = 0; t < 80; ++t) {
    const std::uint64_t big_s1 = std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41);
    const std::uint64_t ch = (e & f) ^ (~e & g);
    const std::uint64_t t1 = hh + big_s1 + ch + sha512_k[t] + w[t];
    const std::uint64_t big_s0 = std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39);
    const std::uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint64_t t2 = big_s0 + maj;
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

// The part SHA-384 and SHA-512 share. The caller passes its initial values in h and finds the
// final state there, still as words.
void sha512_words(std::uint64_t (&h)[8], std::string_view bytes) {
  for_each_block<128, 16, true>(bytes, [&h](const unsigned char* block) { sha512_block(h, block); });
}

}  // namespace

Md5Digest md5(std::string_view bytes) {
  std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for_each_block<64, 8, false>(bytes, [&h](const unsigned char* block) { md5_block(h, block); });
  Md5Digest out;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(h[i] >> (8 * k));
  return out;
}

Sha1Digest sha1(std::string_view bytes) {
  std::uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  for_each_block<64, 8, true>(bytes, [&h](const unsigned char* block) { sha1_block(h, block); });
  Sha1Digest out;
  store_be(out.data(), h, 5);
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  // The first 32 bits of the fractional parts of the square roots of the
  // first 8 primes.
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for_each_block<64, 8, true>(bytes, [&h](const unsigned char* block) { sha256_block(h, block); });
  Sha256Digest out;
  store_be(out.data(), h, 8);
  return out;
}

Sha384Digest sha384(std::string_view bytes) {
  // SHA-512 from other initial values (the square roots of the 9th to 16th
  // primes), cut to six words.
  std::uint64_t h[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                        0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  sha512_words(h, bytes);
  Sha384Digest out;
  // Six of the eight words, 48 bytes; the last two take part in the compression but are left out
  // of the digest.
  store_be(out.data(), h, 6);
  return out;
}

Sha512Digest sha512(std::string_view bytes) {
  // The square roots of the first 8 primes, 64 bits of each.
  std::uint64_t h[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                        0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  sha512_words(h, bytes);
  Sha512Digest out;
  store_be(out.data(), h, 8);
  return out;
}

}  // namespace wren::sparql
