#pragma once
// The small files that map shape files and model headers to profiles:
//
// - validation manifests (Turtle, in the "Validation" folder of an NC shapes
//   directory): each names one group key (dcat:keyword, a profile keyword or
//   "ALL") and the shape files it groups (owl:imports);
// - profile descriptions (RDF/XML, in the "PROF" folder beside a shapes
//   directory): each names a profile IRI, its versioned IRIs and its keyword.
//
// Any failure here fails the whole shape import, so every error is returned.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace wren::xml {
struct Attribute;
class XmlReader;
}  // namespace wren::xml

namespace wren::schema::shacl {

// Shape-file stem to the group keys of its rows. Built once per import, read
// in key order by tests and reports, so an ordered map is fine here.
using GroupMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// One validation manifest: its keyword and the stems it imports (sorted, unique).
struct GroupManifest {
  std::string keyword;
  std::vector<std::string> stems;
};

struct ProfileManifest {
  std::string keyword;
  std::vector<std::string> iris;  // the profile IRI and its versioned IRIs, sorted, unique
};

// The stem an owl:imports text names: angle brackets off, the part after the
// last '/', every trailing ".ttl" removed.
std::string import_stem(std::string_view import_text);

util::Result<GroupManifest> read_group_manifest(const std::filesystem::path& path);

// Every "ttl" manifest of the folder, in path order; keys sorted and unique
// per stem. Stems of the last "ALL" manifest that no other manifest imports
// get ["ALL"].
util::Result<GroupMap> read_group_manifests(const std::filesystem::path& folder);

// Every "rdf" profile description of the folder, in path order; files without
// a keyword or without a described IRI give no record.
util::Result<std::vector<ProfileManifest>> read_profile_manifests(const std::filesystem::path& folder);

// The raw value of the first attribute of the current element whose local
// name (after the first ':') is `local`. A malformed attribute met on the way,
// or a value that is not UTF-8, is an error.
util::Result<std::optional<std::string_view>> xml_attribute(const xml::XmlReader& reader, std::string_view local);

// The entries of a folder with exactly this extension (no dot; case-sensitive),
// sorted by path; unreadable entries are skipped. A folder that cannot be
// listed is an error.
util::Result<std::vector<std::filesystem::path>> list_files_with_extension(const std::filesystem::path& folder,
                                                                      std::string_view extension);

// The whole file as UTF-8 text, or the error "cannot read {path}: {reason}".
util::Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace wren::schema::shacl
