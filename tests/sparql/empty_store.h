#pragma once
// A store with no triples, loaded once for the tests that prepare and run
// queries without data.

#include <gtest/gtest.h>

#include <utility>

#include "rdf/store.h"

namespace wren::sparql {

inline const Store& empty_store() {
  static const Store store = [] {
    util::Result<Store> s = Store::create();
    util::Result<BulkLoader> loader = BulkLoader::open(s.value());
    EXPECT_TRUE(loader.value().commit().ok());
    return std::move(s).value();
  }();
  return store;
}

}  // namespace wren::sparql
