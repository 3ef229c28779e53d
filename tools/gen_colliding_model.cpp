// Writes an EQ instance file of ConnectivityNodes whose ids, or names, or
// both, all share one value of a fixed hash (see tests/model/colliding_texts.h),
// or ordinary ones of the same shape: the input of bench/colliding_ids.py.
// "colliding" ids share the id table's former hash, "colliding" names the
// term dictionary's former hash; "library" texts share std::hash.
//
//   gen_colliding_model <file> <objects> <ids: ordinary|colliding|library> <names: ordinary|colliding|library>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "../tests/model/colliding_texts.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: gen_colliding_model <file> <objects> <ids: ordinary|colliding|library> "
               "<names: ordinary|colliding|library>\n",
               stderr);
    return 2;
  }
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const auto texts = [&](std::string_view kind, wren::testing::CollidingHash hash, std::string_view lead) {
    if (kind == "colliding") return wren::testing::colliding_texts(count, hash, lead);
    if (kind == "library") return wren::testing::colliding_texts(count, wren::testing::CollidingHash::Library, lead);
    return wren::testing::ordinary_texts(count, lead);
  };
  const auto ids = texts(argv[3], wren::testing::CollidingHash::Id, "_");
  const auto names = texts(argv[4], wren::testing::CollidingHash::Literal, "N");
  std::ofstream out(argv[1], std::ios::binary);
  out << wren::testing::connectivity_node_file(ids, names);
  return out ? 0 : 1;
}
