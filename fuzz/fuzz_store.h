#pragma once
// The small store the query targets run over, made from their own triples.
#include <span>
#include <utility>

#include "rdf/store.h"

namespace wren::fuzz {

inline rdf::Store store_of(std::span<const rdf::TripleText> triples) {
  auto store = rdf::Store::create();
  auto loader = rdf::BulkLoader::open(store.value());
  (void)loader.value().load(triples);
  (void)loader.value().commit();
  return std::move(store).value();
}

}  // namespace wren::fuzz
