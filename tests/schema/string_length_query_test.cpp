/*
 * Checks which SPARQL queries are recognised as a plain limit on string length.
 * string_length_bound gives a constraint kind and a count, or nothing when the query has another
 * form; show() turns either result into text. One test goes through accepted and refused forms,
 * the other cuts an accepted query short.
 */
#include "schema/shacl/string_length_query.h"

#include <gtest/gtest.h>

#include <string>

namespace wren::schema::shacl {
namespace {

std::string show(const std::optional<LengthBound>& b) {
  if (!b) return "refused";
  return std::string(constraint_kind_name(b->kind)) + " " + std::to_string(b->count);
}

// The query selects the values that break the rule, so the bound is the opposite of the filter:
// ">= 13" finds strings of 13 or more, leaving at most 12, and "<= 1" leaves at least 2. "= 16"
// would forbid one length only, and ">= 0" would need a maximum of -1. 4294967296 is 2^32, one
// more than 32 unsigned bits can hold.
TEST(StringLengthQuery, Forms) {
  struct Case {
    const char* select;
    const char* result;
  } cases[] = {
      // As the identifier-length shapes write it, white space and all.
      {"\n\t\t\tSELECT  $this ?value  \n\t\t\tWHERE {      \n        ?s $PATH ?value .\n        \n"
       "        FILTER (STRLEN(?value)>12) .\n\t\t\t}",
       "MaxLength 12"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value)!=16) . }", "Length 16"},
      {"select ?this $value where { $this $PATH ?value . filter ( strlen ( ?value ) > 128 ) }", "MaxLength 128"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) >= 13) }", "MaxLength 12"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) < 2) }", "MinLength 2"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) <= 1) }", "MinLength 2"},
      // Forms that mean something else, or that no length check can say.
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) = 16) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) >= 0) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) > 4294967296) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?other) > 12) }", "refused"},
      {"SELECT $this ?value WHERE { ?value $PATH ?value . FILTER (STRLEN(?value) > 12) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) > 12 && ?value != \"x\") }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . ?s ex:p ?o . FILTER (STRLEN(?value) > 12) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) > 12) } LIMIT 1", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (12 < STRLEN(?value)) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) > -1) }", "refused"},
      {"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) > 12.5) }", "refused"},
      {"ASK { ?s $PATH ?value . FILTER (STRLEN(?value) > 12) }", "refused"},
      {"", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    EXPECT_EQ(show(string_length_bound(c.select)), c.result);
  }
}

// Every prefix of an accepted query is refused, never read past its end.
TEST(StringLengthQuery, CutAtEveryByte) {
  const std::string q = "SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value)>12) . }";
  // The cut is a view into the full string, so the bytes after it still exist; the parser must
  // stop by length, not at a terminator.
  for (std::size_t n = 0; n + 1 < q.size(); ++n) {
    EXPECT_FALSE(string_length_bound(std::string_view(q).substr(0, n))) << n;
  }
  // Shows that the refusals above come from the cut and not from the query itself.
  EXPECT_TRUE(string_length_bound(q));
}

}  // namespace
}  // namespace wren::schema::shacl
