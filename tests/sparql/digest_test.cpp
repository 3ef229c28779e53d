#include "sparql/digest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "util/hex.h"

namespace wren::sparql {
namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) util::append_hex_byte(s, b);
  return s;
}

// The published examples of the secure hash standard and of MD5's RFC, and
// lengths each side of where the padding and length no longer fit in the
// last block (55/56 and 119/120 bytes) and of whole blocks.
TEST(Digest, KnownAnswers) {
  struct Case {
    std::string message;
    std::array<std::string, 5> md5_sha1_sha256_sha384_sha512;
  };
  const Case cases[] = {
      {"",  // empty
       {"d41d8cd98f00b204e9800998ecf8427e",
        "da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"}},
      {"abc",  // one block
       {"900150983cd24fb0d6963f7d28e17f72",
        "a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"}},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 448 bits: the length spills into a second block of the 64-byte digests
       {"8215ef0796a20bcaaae116d3876c664a",
        "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
        "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
        "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"}},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",  // 896 bits: likewise for the 128-byte ones
       {"03dd8807a93175fb062dfb55dc7d359c",
        "a49b2446a02c645bf419f995b67091253a04a259",
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
        "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
        "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"}},
      {std::string(55, 'x'),  // 55 bytes: around where the padding fits in a block or does not
       {"04364420e25c512fd958a70738aa8f72",
        "cef734ba81a024479e09eb5a75b6ddae62e6abf1",
        "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072",
        "a66523395070ed9a9f4be8faab9d76cb2bf631e835177ac1e5a14308f9a56b939964f8597819be798318f3db67a0d995",
        "db9981645857e59805132f7699e78bbcf39f69380a41aac8e6fa158a0593f2017ffe48764687aa855dae3023fcceefd51a1551d57730423df18503e80ba381ba"}},
      {std::string(56, 'x'),  // 56 bytes: around where the padding fits in a block or does not
       {"668a72d5ba17f08e62dabcafad6db14b",
        "901305367c259952f4e7af8323f480d59f81335b",
        "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e",
        "ab8d350a9c9d2b1bf44d3289a3ea0d28aa2917ae128397cfa389d918e32f57d30ad82f6297ef7e6647c4c12dc30efb64",
        "a9436ec7761f9f0d5fa48e652d72b54622f763b36106e6551900b32f6cd7f4d88dbeaadeb866d7f5311663eda3bbcda04ffb5a8e6779e14b84e95da5327c083e"}},
      {std::string(63, 'x'),  // 63 bytes: around where the padding fits in a block or does not
       {"7dc2ca208106a2f703567bdff99d8981",
        "0ddc4e0cccd9a12850deb5abb0853a4425559fec",
        "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2",
        "428e02e91d6914ff41ded7620dfb12334784e1096f9578f4e805f8b2b6e5b386f5b6ca18d611500fd21c82ead0adeb69",
        "a6662db83dd0037dd13091be284aa0ece35d796b1cefe154a8ae10f7910a1f3cc6a097c0e8d068ca10099c5d0bfead8cefb93d4588b3a546017aa9a0f0509c12"}},
      {std::string(64, 'x'),  // 64 bytes: around where the padding fits in a block or does not
       {"c1bb4f81d892b2d57947682aeb252456",
        "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163",
        "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c",
        "06122472d006e27564bf1287c9623bbd83f33f8358a24668ab81527f114566393f79645fd25bb5713ae8aed491031cbe",
        "791c91ff44685987a5c01d2811eede6f3a28d65e43709953c295931afc4941251e3a5dccbacabaf01dd729589b1c4d47da93f6991c414f21188fb8449a2d1064"}},
      {std::string(111, 'x'),  // 111 bytes: around where the padding fits in a block or does not
       {"acdfbe7d162f80a5133e9b10dac869b2",
        "ebcb0b3e48c9ef45a6cea955e622bad8c29ff4e7",
        "5ba60613dba318e9ed9020301e5dc59c721c19d82862e4d03718708aa75d2bad",
        "dfec6588f894c2b089119e1884a23941e5aa69ed38702839cf7352ac6d155d315693bb5d26b7468d8b69ecf4631ef419",
        "9a2a120825c2319867758ec277924f6faa254968bf752046dacdd948d8ad299b10359fd04bfd7d3810b5fa1b16a294236138baff981cbb85248478053ac4d3dd"}},
      {std::string(112, 'x'),  // 112 bytes: around where the padding fits in a block or does not
       {"26382a8d1f5cdb7bce4d4a8f01920656",
        "27fa638e78d8524dae129c782bb9042f0caed9f9",
        "87bf6e70ecc829aa717756ac6797b82de8b30fca1281ea1659df31949839fc6b",
        "d8489693bc428374931aedf508740398d9d4a92887116fecb2fcdd91c68b9db329fc4a474e05e78c3eb34e649a6b5c77",
        "a3722b515ef40c910f2419f6e0da8ca51d410114ce6272faae64045f9e9f630e7fa8dd5a3243c9860b899d148c3da4bc0f9e07454542604d030bb55531fe0d5b"}},
      {std::string(119, 'x'),  // 119 bytes: around where the padding fits in a block or does not
       {"ab347a5f68c8a443cfcddc633f12c24f",
        "4300320394f7ee239bcdce7d3b8bcee173a0cd5c",
        "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c",
        "b51546f2055ab574c0177ccd6fd3a06b048262694be093a0b0fa7e4c80fa4240ccc211d4dd4d3c2fecaa0b726a0ecbec",
        "c5df60b24c746cdac9aa906938286db6f9dbb7c419beca41e8189652575b3bc11b6d95931d561179dff68cfbee1d4303ffca81dfe4c5d11f9bcaee2c191ea4be"}},
      {std::string(120, 'x'),  // 120 bytes: around where the padding fits in a block or does not
       {"fb98667f98096de92620b64f46e1c5b5",
        "ceb2821639c4b6dcb10bce0e522ca2e608ce056d",
        "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98",
        "34501b37431f75860da053b311c462d279b20adc2e009a9d22cd467f854ef91d157108aad5418f1e7ead9969c7510765",
        "13cdfbc65ba3c85548a7092021c6c0088c2fd745591fbb42dadbe00fbbc94d6894bcd7e9965fff3ab1481453c4b518c15b1938e2c01222ddf75a80c15cb82655"}},
      {std::string(127, 'x'),  // 127 bytes: around where the padding fits in a block or does not
       {"a0b28c1da68705c2ff883fe279b72753",
        "e463484d274607e1897d4099497cbf2aedcf8206",
        "70156a14adbabf98cff3a71c7084b417abf057a8efd27329ca36b7202c87d81f",
        "7f90015607d4c124f9b89bea8aa5b246ebfc792cda7ddf8bd6dcf69f9ff8bbdccbcbb32cebaa0b03fc93f10b61bde2a5",
        "1d5a8893e7b7ed83d485d26f88cfb846f3760279916976fe538e539fc16f7cd19ba3e1c2cd5fda78749a74205755cdf694e8fa90b2bfed8815f406af76c1d7bf"}},
      {std::string(128, 'x'),  // 128 bytes: around where the padding fits in a block or does not
       {"d69cb61a6ee87200676eb0d4b90edbcb",
        "150fa3fbdc899bd0b8f95a9fb6027f564d953762",
        "24da1b81d0b16df6428eee73c69fcb2a93c76bc6df706f0c6670fe6bfe800464",
        "e660584956c8b1df44c92acb7c8eccfe0dca5255627c9fb44637c15363b772e5709edcf35b07bf43531951ab2fd51130",
        "e2e22f8422b54b06e35c3ea30a383d1de7a8fbc27992923074103117020d8dd7024c3ecf7d6d1a15a6de5a75ff32fb486b9e8ced4c02ffe05822bf2cb734d0e0"}},
      {std::string(129, 'x'),  // 129 bytes: around where the padding fits in a block or does not
       {"3926841d393c00c3f36260e5ace10dc1",
        "2699b675922cc84a9b0dfd926eb7f8211c78693d",
        "0ec9eb33e74510bcdd1f2ea55206e82f21649c5c2becbf2b433eb475b34c01bd",
        "550bbedde5970254cd884182ac59cb3d4269183d168a44c93bb7373880269fb3729d74fe39a372a9972f6abfa8f77f50",
        "19015483ea99fa74728fd7b13adba6b729cfa4ab7c388573efa2641d2af0577f24dd51acbaeec41a7a11d10f6c4e68a3b90e7b2348c678486a4365c9d9101cdd"}},
      {std::string(1000000, 'a'),  // a million bytes: many whole blocks
       {"7707d6ae4e027c70eea2a935c2296f21",
        "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
        "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
        "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 40) + " (" + std::to_string(c.message.size()) + " bytes)");
    const auto& want = c.md5_sha1_sha256_sha384_sha512;
    EXPECT_EQ(hex(md5(c.message)), want[0]);
    EXPECT_EQ(hex(sha1(c.message)), want[1]);
    EXPECT_EQ(hex(sha256(c.message)), want[2]);
    EXPECT_EQ(hex(sha384(c.message)), want[3]);
    EXPECT_EQ(hex(sha512(c.message)), want[4]);
  }
}

TEST(Digest, Md5SuiteOfItsRfc) {
  const std::pair<std::string, std::string> cases[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, want] : cases) EXPECT_EQ(hex(md5(message)), want) << message;
}

// Bytes above 0x7F and zero bytes are data like any other.
TEST(Digest, EveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(hex(md5(all)), "e2c865db4162bed963bfaa9ef6ac18f0");
  EXPECT_EQ(hex(sha1(all)), "4916d6bdb7f78e6803698cab32d1586ea457dfc8");
  EXPECT_EQ(hex(sha256(all)), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
  EXPECT_EQ(hex(sha512(all)), "1e7b80bc8edc552c8feeb2780e111477e5bc70465fac1a77b29b35980c3f0ce4a036a6c9462036824bd56801e62af7e9feba5c22ed8a5af877bf7de117dcac6d");
}

}  // namespace
}  // namespace wren::sparql
