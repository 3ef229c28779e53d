/*
 * Turns RDFS vocabulary files into one schema. import_rdfs expands the pattern, parses the paths
 * in sorted order into a shared RdfsSchema and post-processes it once at the end.
 * read_rdfs_property gathers raw properties into a description, and merge_rdfs_descriptions takes
 * the completed descriptions of one file, sorts them by kind into FileRecords, attaches attributes
 * and literals to their owners and merges the outcome into the schema. Some fields keep the first
 * file's value and others take the latest, so the order of files affects the result.
 */
#include "schema/rdfs_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "schema/file_pattern.h"
#include "util/ascii_case.h"
#include "util/text.h"
#include "util/utf8.h"

namespace wren::schema {

namespace {

// A FIFO, device or socket (links followed): reading one may block or never
// end. Directories and missing targets are left to the reader's own errors.
bool is_special_file(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // A failed query counts as not special, so the path stays in the list and the reader reports the
  // problem.
  if (ec) return false;
  return std::filesystem::is_fifo(st) || std::filesystem::is_character_file(st) ||
         std::filesystem::is_block_file(st) || std::filesystem::is_socket(st);
}

// Makes one pass from left to right and does not look again at what it has inserted, so
// "&amp;amp;" loses one level and becomes "&amp;". The searched text must not be empty, or pos
// would stop advancing and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

bool types_contain(const std::string& joined, std::string_view what) {
  return joined.find(what) != std::string::npos;
}

std::string first_local(const std::vector<std::string>& list) {
  return list.empty() ? std::string() : std::string(iri_local_name(list.front()));
}

// One file's classified records before they merge into the schema.
struct FileRecords {
  // Taken from the ontology header before anything is classified; empty when the file has none. It
  // is stamped on the classes, enumerations and attributes as their profile.
  std::string keyword;
  std::unordered_map<std::string, RdfsClass> classes;
  std::unordered_map<std::string, RdfsEnumeration> enumerations;
  std::unordered_map<std::string, RdfsPrimitive> primitives;
  std::unordered_map<std::string, RdfsDatatype> datatypes;
  // Attributes and literals wait in flat lists because their owner may be described later in the
  // file.
  std::vector<RdfsAttribute> attributes;
  std::vector<RdfsEnumLiteral> literals;
  bool has_header = false;
  RdfsProfile header;
};

// Copies one property description into an attribute, with references cut down to local names. The
// kind flags and the value type are left for classify_attributes, which needs the datatypes and
// enumerations of all files.
RdfsAttribute make_attribute(const RdfsDescription& d, bool rule, const std::string& keyword) {
  RdfsAttribute a;
  a.name = iri_local_name(d.about);
  a.label = d.label;
  a.namespace_iri = iri_namespace(d.about);
  a.comment = unescape_xml_text(d.comment);
  a.multiplicity = d.multiplicity;
  // ASCII folding suffices: the only use is the test against "yes", and no
  // non-ASCII character lower-cases to 'y', 'e' or 's'.
  a.association_used = util::ascii_lower(d.association_used);
  a.is_fixed = d.is_fixed;
  a.inverse_role_name = iri_local_name(d.inverse_role_name);
  a.range = iri_local_name(d.range);
  a.data_type = iri_local_name(d.data_type);
  a.domain = iri_local_name(d.domain);
  a.stereotype = choose_stereotype(d.stereotypes, rule);
  a.type_name = first_local(d.types);
  a.keyword = keyword;
  a.profiles = {keyword};
  a.many = multiplicity_is_many(a.multiplicity);
  a.exchanged = association_is_exchanged(a.association_used);
  return a;
}

// The chosen stereotype decides which map receives the record. Anything but the three tested
// names, "Compound" and no stereotype included, becomes a class. A second description with the
// same local name and kind in one file replaces the first.
void classify_class_like(const RdfsDescription& d, bool rule, FileRecords& file) {
  std::string stereotype = choose_stereotype(d.stereotypes, rule);
  std::string name(iri_local_name(d.about));
  std::string ns(iri_namespace(d.about));
  std::string comment = unescape_xml_text(d.comment);
  std::string type_name = first_local(d.types);
  if (stereotype == "Primitive") {
    file.primitives[name] = RdfsPrimitive{name, d.label, ns, comment, stereotype, type_name};
  } else if (stereotype == "enumeration") {
    // These braces fill the members by position, so they must follow the declaration order of the
    // struct; the same holds for the primitive and the datatype.
    RdfsEnumeration e{name, d.label, ns, comment, stereotype, type_name, file.keyword, {file.keyword}, {}};
    file.enumerations[name] = std::move(e);
  } else if (stereotype == "CIMDatatype") {
    RdfsDatatype dt{name, d.label, ns, comment, stereotype, type_name, {},
                    std::string(iri_local_name(d.belongs_to_category)), {}};
    file.datatypes[name] = std::move(dt);
  } else {
    RdfsClass c;
    c.name = name;
    c.label = d.label;
    c.namespace_iri = ns;
    c.comment = comment;
    c.stereotype = stereotype;
    c.type_name = type_name;
    c.superclass = iri_local_name(d.sub_class_of);
    c.keyword = file.keyword;
    c.profiles = {file.keyword};
    // Concreteness is kept per profile: a class may be concrete in one file and abstract in
    // another, and order_profiles uses this to pick the leading profile.
    if (d.concrete) c.concrete_profiles = {file.keyword};
    c.categories = {std::string(iri_local_name(d.belongs_to_category))};
    file.classes[name] = std::move(c);
  }
}

// The first file to name a class supplies the whole record. Later files override superclass and
// stereotype when theirs are not empty, fill in a missing comment, and add categories and
// profiles. Label, namespace and keyword stay those of the first file.
void merge_class(RdfsClass&& incoming, RdfsSchema& schema) {
  auto [it, inserted] = schema.classes.try_emplace(incoming.name);
  RdfsClass& c = it->second;
  if (inserted) {
    c = std::move(incoming);
    return;
  }
  if (!incoming.superclass.empty()) c.superclass = incoming.superclass;
  if (!incoming.stereotype.empty()) c.stereotype = incoming.stereotype;
  if (c.comment.empty()) c.comment = incoming.comment;
  c.categories.insert(c.categories.end(), incoming.categories.begin(), incoming.categories.end());
  // This may repeat a keyword; collect_class_profiles removes the duplicates afterwards.
  if (!incoming.keyword.empty()) c.profiles.push_back(incoming.keyword);
  c.concrete_profiles.insert(c.concrete_profiles.end(), incoming.concrete_profiles.begin(),
                             incoming.concrete_profiles.end());
  // An attribute already present gains only a missing comment and further profiles and categories.
  // Its multiplicity, range and data type remain as first read.
  for (RdfsAttribute& a : incoming.attributes) {
    auto match = std::find_if(c.attributes.begin(), c.attributes.end(),
                              [&](const RdfsAttribute& e) { return e.name == a.name; });
    if (match == c.attributes.end()) {
      c.attributes.push_back(std::move(a));
      continue;
    }
    if (match->comment.empty()) match->comment = a.comment;
    match->profiles.insert(match->profiles.end(), a.profiles.begin(), a.profiles.end());
    match->categories.insert(match->categories.end(), a.categories.begin(), a.categories.end());
  }
}

// Follows the pattern of merge_class: the first record is taken whole, then a later non-empty
// stereotype wins, the first non-empty comment stays, and literals are joined by name.
void merge_enumeration(RdfsEnumeration&& incoming, RdfsSchema& schema) {
  auto [it, inserted] = schema.enumerations.try_emplace(incoming.name);
  RdfsEnumeration& e = it->second;
  if (inserted) {
    e = std::move(incoming);
    return;
  }
  if (!incoming.stereotype.empty()) e.stereotype = incoming.stereotype;
  if (e.comment.empty()) e.comment = incoming.comment;
  if (!incoming.keyword.empty()) e.profiles.push_back(incoming.keyword);
  for (RdfsEnumLiteral& lit : incoming.literals) {
    auto match = std::find_if(e.literals.begin(), e.literals.end(),
                              [&](const RdfsEnumLiteral& x) { return x.name == lit.name; });
    if (match == e.literals.end()) {
      e.literals.push_back(std::move(lit));
    } else if (match->comment.empty()) {
      match->comment = lit.comment;
    }
  }
}

}  // namespace

// The last '#' is preferred even when a '/' follows it: "a#b/c" gives "b/c" and "a/b" gives "b".
// Text with neither is returned whole. The view refers to the caller's text, which must outlive
// it.
std::string_view iri_local_name(std::string_view iri) {
  std::size_t cut = iri.find_last_of('#');
  if (cut == std::string_view::npos) cut = iri.find_last_of('/');
  return cut == std::string_view::npos ? iri : iri.substr(cut + 1);
}

// Counterpart of iri_local_name with the same cut, keeping the separator: "a#b" gives "a#".
// Joined, the two results restore the input. Text with neither separator has an empty namespace,
// which complete_namespace later replaces by the base.
std::string_view iri_namespace(std::string_view iri) {
  std::size_t cut = iri.find_last_of('#');
  if (cut == std::string_view::npos) cut = iri.find_last_of('/');
  return cut == std::string_view::npos ? std::string_view() : iri.substr(0, cut + 1);
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!util::is_unicode_white_space(util::utf8::next_char(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;  // end of the last non-space character seen
  // UTF-8 is decoded forwards here, so the end is found by moving it past each non-space
  // character. For " a b " begin is 1 and end finishes at 4, giving "a b". Text of nothing but
  // whitespace leaves both at its size, and the result is empty.
  for (std::size_t i = begin; i < text.size();) {
    char32_t c = util::utf8::next_char(text, i);
    if (!util::is_unicode_white_space(c)) end = i;
  }
  return text.substr(begin, end - begin);
}

// Types and stereotypes accumulate because a description may carry several; for the other
// properties a repeated element overwrites the earlier value.
void read_rdfs_property(RdfsDescription& d, std::string_view raw_name, std::string value) {
  if (raw_name == "rdf:type") {
    d.types.push_back(std::move(value));
  } else if (raw_name == "cims:stereotype") {
    // Noted separately because choose_stereotype returns a single name and may drop "concrete".
    // The test must come before value is moved away.
    if (iri_local_name(value) == "concrete") d.concrete = true;
    d.stereotypes.push_back(std::move(value));
  } else if (raw_name == "rdfs:label") {
    d.label = std::move(value);
  } else if (raw_name == "rdfs:comment") {
    d.comment = std::move(value);
  } else if (raw_name == "rdfs:subClassOf") {
    d.sub_class_of = std::move(value);
  } else if (raw_name == "rdfs:domain") {
    d.domain = std::move(value);
  } else if (raw_name == "rdfs:range") {
    d.range = std::move(value);
  } else if (raw_name == "cims:multiplicity") {
    d.multiplicity = std::move(value);
  } else if (raw_name == "cims:AssociationUsed") {
    d.association_used = std::move(value);
  } else if (raw_name == "cims:inverseRoleName") {
    d.inverse_role_name = std::move(value);
  } else if (raw_name == "cims:dataType") {
    d.data_type = std::move(value);
  } else if (raw_name == "cims:isFixed") {
    d.is_fixed = std::move(value);
  } else if (raw_name == "cims:belongsToCategory") {
    d.belongs_to_category = std::move(value);
  } else if (raw_name == "owl:versionInfo") {
    d.version_info = std::move(value);
  } else if (raw_name == "owl:versionIRI") {
    d.version_iri = std::move(value);
  } else if (raw_name == "dcat:keyword") {
    d.keyword = std::move(value);
  } else if (raw_name == "dcterms:title") {
    d.title = std::move(value);
  }
}

// With the rule on, the first stereotype that names a kind wins; otherwise, or when none does, the
// last one is taken. For "x#enumeration" followed by "x#concrete" the rule gives "enumeration",
// and without it the result is "concrete".
std::string choose_stereotype(const std::vector<std::string>& stereotypes, bool stereotype_rule) {
  if (stereotype_rule) {
    for (const std::string& s : stereotypes) {
      std::string_view local = iri_local_name(s);
      if (local == "Compound" || local == "Primitive" || local == "enumeration" || local == "CIMDatatype") {
        return std::string(local);
      }
    }
  }
  return stereotypes.empty() ? std::string() : std::string(iri_local_name(stereotypes.back()));
}

// Reads the part after the last "..", or the whole bound when there is no range. "x#M:0..n" gives
// "n" and is many, "x#M:1..1" gives 1 and is not, and "x#M:2" gives 2 and is many. Text without
// "#M:" is not many.
bool multiplicity_is_many(std::string_view multiplicity) {
  std::size_t m = multiplicity.find("#M:");
  if (m == std::string_view::npos) return false;
  std::string_view bounds = multiplicity.substr(m + 3);
  std::size_t range = bounds.rfind("..");
  std::string_view upper = range == std::string_view::npos ? bounds : bounds.substr(range + 2);
  if (upper == "n") return true;
  std::string_view digits = upper;
  // std::from_chars does not accept a leading '+', so one is removed here; a second sign makes the
  // bound invalid.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole bound must be a number that fits 32 bits. "2x" stops before the end and, like an
  // overflowing value, counts as not many.
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  return value >= 2;
}

// An attribute whose description has no cims:AssociationUsed arrives here with empty text and so
// counts as exchanged.
bool association_is_exchanged(std::string_view lower) { return lower.empty() || lower == "yes"; }

std::string unescape_xml_text(std::string_view text) {
  // 1. Markup out.
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as the text "<b>". A
    // '<' that is never closed drops the rest of the comment, and a stray '>' is skipped.
    if (text[i] == '<') {
      std::size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (text[i] != '>') {
      s.push_back(text[i]);
    }
  }
  // 2. Escaped entities, in this order.
  replace_all(s, "&amp;", "&");
  // With "&amp;" already replaced, doubly escaped text is resolved as well: "&amp;lt;" has become
  // "&lt;" and turns into "<" here.
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "'");
  replace_all(s, "&apos;", "'");
  // 3. and 4.
  std::replace(s.begin(), s.end(), '"', '\'');
  replace_all(s, "\xE2\x80\x93", "-");
  // 5. Whitespace runs to one blank, ends trimmed.
  std::string out;
  out.reserve(s.size());
  // A blank is held back until another character follows, so trailing whitespace is never written.
  // Leading whitespace is dropped because out is still empty: "  a \n b " becomes "a b".
  bool pending_blank = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = util::utf8::next_char(s, i);
    if (util::is_unicode_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(s, start, i - start);
  }
  return out;
}

void merge_rdfs_descriptions(const std::vector<RdfsDescription>& descriptions,
                             const std::vector<std::pair<std::string, std::string>>& declarations,
                             bool rule, RdfsSchema& schema) {
  FileRecords file;
  // The keyword is needed before the main pass, since the header may come after the classes and
  // attributes that are stamped with it.
  for (const RdfsDescription& d : descriptions) {
    bool ontology = std::any_of(d.types.begin(), d.types.end(),
                                [](const std::string& t) { return types_contain(t, "owl#Ontology"); });
    if (ontology) {
      file.keyword = d.keyword;
      break;
    }
  }

  for (const RdfsDescription& d : descriptions) {
    std::string joined;
    for (std::size_t i = 0; i < d.types.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined += d.types[i];
    }
    // The tests run in order of precedence, so a description typed both as a class and as
    // something else is treated as a class.
    if (types_contain(joined, "rdf-schema#Class")) {
      classify_class_like(d, rule, file);
    } else if (types_contain(joined, "rdf-syntax-ns#Property")) {
      file.attributes.push_back(make_attribute(d, rule, file.keyword));
    } else if (types_contain(joined, "owl#Ontology")) {
      RdfsProfile p;
      p.name = iri_local_name(d.about);
      p.namespace_iri = iri_namespace(d.about);
      p.version_iri = d.version_iri;
      p.version_info = d.version_info;
      p.keyword = d.keyword;
      p.type_name = first_local(d.types);
      p.title = d.title;
      // The loop below strips the suffix as often as it occurs: "Core Vocabulary Vocabulary"
      // becomes "Core".
      constexpr std::string_view suffix = " Vocabulary";
      while (std::string_view(p.title).ends_with(suffix)) p.title.resize(p.title.size() - suffix.size());
      file.header = std::move(p);
      file.has_header = true;
    } else if (!d.types.empty() && !types_contain(joined, "ClassCategory")) {
      // Any other typed description is taken for an enumeration literal, with its first type
      // naming the enumeration. If that enumeration is not in this file, the literal is dropped
      // further down.
      RdfsEnumLiteral lit;
      lit.name = iri_local_name(d.about);
      lit.label = d.label;
      lit.comment = unescape_xml_text(d.comment);
      lit.stereotype = choose_stereotype(d.stereotypes, rule);
      lit.enumeration_name = first_local(d.types);
      file.literals.push_back(std::move(lit));
    }
  }

  // Attributes and literals stay only with an owner declared in the same file.
  for (const RdfsAttribute& a : file.attributes) {
    if (auto c = file.classes.find(a.domain); c != file.classes.end()) {
      // A copy, because the datatype lookup below still needs the original when a class and a
      // datatype share the name. Only the class copy inherits its owner's categories.
      RdfsAttribute copy = a;
      copy.categories = c->second.categories;
      c->second.attributes.push_back(std::move(copy));
    }
    if (auto dt = file.datatypes.find(a.domain); dt != file.datatypes.end()) {
      dt->second.attributes.push_back(a);
    }
  }
  for (RdfsEnumLiteral& lit : file.literals) {
    if (auto e = file.enumerations.find(lit.enumeration_name); e != file.enumerations.end()) {
      e->second.literals.push_back(std::move(lit));
    }
  }

  for (auto& [name, c] : file.classes) merge_class(std::move(c), schema);
  for (auto& [name, e] : file.enumerations) merge_enumeration(std::move(e), schema);
  for (auto& [name, dt] : file.datatypes) {
    // The first file's datatype stays, attributes included; a later one contributes no more than a
    // non-empty stereotype. Primitives are handled the same way.
    auto [it, inserted] = schema.datatypes.try_emplace(name);
    if (inserted) {
      it->second = std::move(dt);
    } else if (!dt.stereotype.empty()) {
      it->second.stereotype = dt.stereotype;
    }
  }
  for (auto& [name, p] : file.primitives) {
    auto [it, inserted] = schema.primitives.try_emplace(name);
    if (inserted) {
      it->second = std::move(p);
    } else if (!p.stereotype.empty()) {
      it->second.stereotype = p.stereotype;
    }
  }
  // Profiles are keyed by keyword, so a header without one is not stored. A later file with the
  // same keyword replaces the earlier header.
  if (file.has_header && !file.header.keyword.empty()) {
    // std::move is only a cast, so the key is read while the header is still intact; the
    // assignment empties it afterwards.
    schema.profiles[file.header.keyword] = std::move(file.header);
  }
  // The first declaration of a prefix wins, within a file and across files, and this includes
  // "base".
  for (const auto& [prefix, ns] : declarations) schema.prefixes.try_emplace(prefix, ns);
}

util::Result<RdfsSchema> import_rdfs(std::string_view pattern, const SchemaFamily& family) {
  util::Result<std::vector<std::string>> matched = expand_file_pattern(pattern);
  if (!matched.ok()) return matched.take_error();
  std::vector<std::string> paths = std::move(matched.value());
  // Special files (a FIFO, a link to a device) are passed over, as model-set
  // discovery does; the caller warns of them.
  std::erase_if(paths, is_special_file);
  if (paths.empty()) {
    return util::make_error(util::ErrorCode::NotFound, "no schema files matched: " + std::string(pattern));
  }
  // Merging depends on the order of files, so the paths are sorted to make the result repeatable.
  std::sort(paths.begin(), paths.end());
  RdfsSchema schema = new_rdfs_schema(family);
  for (const std::string& path : paths) {
    util::Status s = parse_rdfs_file(path, family.stereotype_rule, schema);
    // The first file that fails ends the import, and the partly filled schema is discarded.
    if (!s.ok()) return s.take_error();
  }
  // Well-formed files that declare no RDFS class at all (some other document
  // under a vocabulary file name) must not replace a vocabulary with an
  // empty one.
  if (schema.classes.empty()) {
    return util::make_error(util::ErrorCode::Invalid, "no RDFS classes in the files matched by " + std::string(pattern));
  }
  // Runs once, after the last file, because profile numbers and attribute kinds depend on the
  // records of all files.
  postprocess_schema(schema);
  return schema;
}

}  // namespace wren::schema
