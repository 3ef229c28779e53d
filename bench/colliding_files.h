#pragma once
// Files of 50,000 ConnectivityNodes whose ids, or whose names, all share one
// value of a fixed hash (see tests/model/colliding_texts.h), and the file of
// ordinary ids and names of the same shape they are timed against in the same
// run. Under a fixed hash such a file turns a table keyed by its ids or its
// literals into one chain; under the process's keyed hash all three cost alike.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>

#include "../tests/model/colliding_texts.h"

namespace wren::bench {

inline constexpr std::size_t colliding_objects = 50000;
// The objects a decode of one of the files holds: the nodes and the model header.
inline constexpr std::size_t colliding_file_objects = colliding_objects + 1;

// What the file's texts share; the benchmarks take it as their argument.
enum class Shared : int { Nothing = 0, Ids = 1, Names = 2 };

inline const char* shared_label(Shared what) {
  switch (what) {
    case Shared::Nothing: return "ordinary ids and names";
    case Shared::Ids: return "ids sharing one hash";
    case Shared::Names: return "names sharing one hash";
  }
  return "";
}

// Made on first use (a few seconds for the shared ones) and kept.
inline const std::string& colliding_file(Shared what) {
  static std::array<std::string, 3> made;
  std::string& file = made[static_cast<std::size_t>(what)];
  if (file.empty()) {
    using testing::CollidingHash;
    const auto ids = what == Shared::Ids ? testing::colliding_texts(colliding_objects, CollidingHash::Id, "_")
                                         : testing::ordinary_texts(colliding_objects, "_");
    const auto names = what == Shared::Names
                           ? testing::colliding_texts(colliding_objects, CollidingHash::Literal, "N")
                           : testing::ordinary_texts(colliding_objects, "N");
    file = testing::connectivity_node_file(ids, names);
  }
  return file;
}

inline Shared shared_of(const benchmark::State& state) { return static_cast<Shared>(state.range(0)); }

}  // namespace wren::bench
