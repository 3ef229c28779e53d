#pragma once
// Reader of the RDFS vocabulary files of the profile library (RDF/XML in the
// style where every resource is an rdf:Description with rdf:about). Names are
// compared as written, prefix included.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/rdfs_schema.h"
#include "util/result.h"

namespace wren::schema {

// What one rdf:Description says, before it is classified.
struct RdfsDescription {
  std::string about;
  std::vector<std::string> types;
  std::vector<std::string> stereotypes;
  bool concrete = false;
  std::string label, comment, sub_class_of, domain, range;
  std::string multiplicity, association_used, inverse_role_name, data_type, is_fixed, belongs_to_category;
  std::string version_info, version_iri, keyword, title;
};

// Reads every file matching `pattern` (in byte order of the paths) into a new
// schema and post-processes it. Fails when no file matches, a file cannot be
// read or is not well-formed, or the files declare no class at all.
util::Result<RdfsSchema> import_rdfs(std::string_view pattern, const SchemaFamily& family);

// Reads one file and merges it into `schema`.
util::Status parse_rdfs_file(const std::string& path, bool stereotype_rule, RdfsSchema& schema);

// The same, for a document already in memory.
util::Status parse_rdfs_text(std::string_view text, bool stereotype_rule, RdfsSchema& schema);

// Classifies the completed descriptions of one file and merges them into the
// schema together with the file's namespace declarations (in declaration order).
void merge_rdfs_descriptions(const std::vector<RdfsDescription>& descriptions,
                             const std::vector<std::pair<std::string, std::string>>& declarations,
                             bool stereotype_rule, RdfsSchema& schema);

// Stores one property of a description by its raw element name; others are ignored.
void read_rdfs_property(RdfsDescription& description, std::string_view raw_name, std::string value);

std::string choose_stereotype(const std::vector<std::string>& stereotypes, bool stereotype_rule);

// Comment clean-up: markup and escaped entities out, double quotes to
// apostrophes, en dashes to '-', whitespace runs to single blanks.
std::string unescape_xml_text(std::string_view text);

std::string_view iri_local_name(std::string_view iri);
std::string_view iri_namespace(std::string_view iri);

// Upper bound of "...#M:lo..hi" above 1 ("n" or a number of at least 2).
bool multiplicity_is_many(std::string_view multiplicity);
// Empty or "yes" (the text already lower case).
bool association_is_exchanged(std::string_view association_used_lower);

// Unicode whitespace trimmed from both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace wren::schema
