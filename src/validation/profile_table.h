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

// The family's table for the process: the profile rows of its loaded shape
// files when GRIDWREN_SHACL_DIR supplied them, else the compiled-in table.
// Built once on first use, shared read-only.
const ProfileTable& cgmes_profile_table();
const ProfileTable& nc_profile_table();

// The compiled-in tables: CGMES 22 rows and 11 keywords, NC 36 rows and 18.
const ProfileTable& compiled_cgmes_profile_table();
const ProfileTable& compiled_nc_profile_table();

}  // namespace wren::validation
