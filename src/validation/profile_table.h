#pragma once
// Profile IRI to keyword tables of the two families. They turn the profile
// IRIs of model headers into keywords such as "EQ" or "AE".

#include <span>
#include <string_view>

namespace wren::validation {

struct ProfileRow {
  std::string_view iri;
  std::string_view keyword;
};

struct ProfileTable {
  std::span<const ProfileRow> rows;
  std::span<const std::string_view> keywords;

  // The keyword of the first row whose IRI equals the text, or empty.
  std::string_view keyword_of(std::string_view iri) const;
};

// The CGMES table (22 rows, 11 keywords); built once, shared read-only.
const ProfileTable& cgmes_profile_table();
// The NC table (36 rows, 18 keywords); built once, shared read-only.
const ProfileTable& nc_profile_table();

}  // namespace wren::validation
