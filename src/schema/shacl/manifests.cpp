/*
 * Reads small Turtle and RDF/XML files from a folder and turns them into tables that tie
 * shape-file stems and profile IRIs to keywords. Both folder readers list one extension in path
 * order, read the files one by one and return the first error they meet, so a caller gets a
 * complete result or none. Turtle text is checked as UTF-8 and parsed into a graph that is walked
 * subject by subject, while RDF/XML is streamed as events through a small state machine. Nothing
 * is kept between calls, and the sorting makes results independent of the order in which the
 * directory is listed.
 */
#include "schema/shacl/manifests.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "schema/shacl/turtle_reader.h"
#include "util/list_ops.h"
#include "util/text.h"
#include "util/utf8.h"
#include "xml/xml_reader.h"

namespace wren::schema::shacl {

namespace fs = std::filesystem;

namespace {

// Cuts at the first ':', so "rdf:about" gives "about" and "a:b:c" gives "b:c"; a name without a
// colon comes back whole. The prefix is dropped without being resolved to a namespace. The result
// is a view into the argument.
std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string cannot_read(const fs::path& path, std::string_view reason) {
  return "cannot read " + path.string() + ": " + std::string(reason);
}

}  // namespace

namespace {

// The whole file, or "cannot read {path}: {reason}".
util::Result<std::string> read_file_bytes(const fs::path& path) {
  struct Closer {
    // unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // A FIFO would block the open and a device (/dev/zero) never ends: only
  // regular files (links followed) are read; a directory keeps its own error.
  std::error_code ec;
  // A failed status call or a missing path is not reported here; it falls through to the open,
  // whose errno gives the reason.
  const fs::file_status st = fs::status(path, ec);
  if (!ec && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
    return util::make_error(util::ErrorCode::Io, cannot_read(path, "not a regular file"));
  }
  // Cleared so that a value left by an earlier call cannot be reported as the reason. If the open
  // fails without setting errno, ENOENT stands in.
  errno = 0;
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return util::make_error(util::ErrorCode::Io, cannot_read(path, std::strerror(errno != 0 ? errno : ENOENT)));
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    // A short count means end of file or a read error, and ferror tells them apart after the loop.
    // A file of exactly 65536 bytes takes a second read that returns 0.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    return util::make_error(util::ErrorCode::Io, cannot_read(path, std::strerror(errno != 0 ? errno : EIO)));
  }
  return text;
}

}  // namespace

util::Result<std::string> read_utf8_file(const fs::path& path) {
  util::Result<std::string> text = read_file_bytes(path);
  if (!text.ok()) return text;
  // The whole text is checked once, before the Turtle parser sees it. Profile descriptions do not
  // pass here; their attribute values are checked in xml_attribute.
  if (!util::utf8::is_valid(text.value())) {
    return util::make_error(util::ErrorCode::Encoding, cannot_read(path, "not valid UTF-8"));
  }
  return text;
}

util::Result<std::vector<fs::path>> list_files_with_extension(const fs::path& folder, std::string_view extension) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable folder through `ec` instead of
  // throwing.
  fs::directory_iterator it(folder, ec);
  if (ec) return util::make_error(util::ErrorCode::Io, "cannot list " + folder.string() + ": " + ec.message());
  std::vector<fs::path> out;
  // path::extension() keeps its dot, so one is added for the comparison. A file named just ".ttl"
  // has no extension and is left out.
  const std::string dotted = "." + std::string(extension);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read ends nothing but itself
    const fs::path& p = it->path();
    if (p.extension().string() == dotted) out.push_back(p);
  }
  // Directory order is unspecified. The order matters to read_group_manifests, where the last
  // "ALL" file replaces earlier ones.
  std::sort(out.begin(), out.end());
  return out;
}

// The brackets must go first, since a trailing '>' would hide the ".ttl" ending:
// "<a/b/Line.ttl.ttl>" becomes "Line". Text ending in '/' gives an empty stem.
std::string import_stem(std::string_view text) {
  while (!text.empty() && text.front() == '<') text.remove_prefix(1);
  while (!text.empty() && text.back() == '>') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  while (text.ends_with(".ttl")) text.remove_suffix(4);
  return std::string(text);
}

util::Result<GroupManifest> read_group_manifest(const fs::path& path) {
  util::Result<std::string> text = read_utf8_file(path);
  if (!text.ok()) return text.take_error();
  const TurtleGraph graph = parse_turtle(text.value());

  // Subjects in byte order, so the keyword met first is the same on every run.
  std::vector<const std::string*> subjects;
  // The pointers refer to keys of the const graph, which outlives them, so subjects are sorted
  // without copying their text.
  subjects.reserve(graph.triples.size());
  for (const auto& entry : graph.triples) subjects.push_back(&entry.first);
  std::sort(subjects.begin(), subjects.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  GroupManifest manifest;
  bool have_keyword = false;
  for (const std::string* subject : subjects) {
    for (const auto& [predicate, object] : graph.triples.find(*subject)->second) {
      if (predicate == "dcat:keyword") {
        // A keyword that is empty or not a literal is passed over, and the first usable one stays.
        // Imports are gathered from all subjects, not just the one that carries the keyword.
        if (!have_keyword && object.is_literal() && !object.text.empty()) {
          manifest.keyword = object.text;
          have_keyword = true;
        }
      } else if (predicate == "owl:imports" && object.is_resource()) {
        manifest.stems.push_back(import_stem(object.text));
      }
    }
  }
  // A manifest without a keyword is an error, unlike a profile description without one, which just
  // gives no record.
  if (!have_keyword) return util::make_error(util::ErrorCode::Invalid, "no dcat:keyword in " + path.string());
  util::sort_unique(manifest.stems);
  return manifest;
}

util::Result<GroupMap> read_group_manifests(const fs::path& folder) {
  util::Result<std::vector<fs::path>> files = list_files_with_extension(folder, "ttl");
  if (!files.ok()) return files.take_error();
  GroupMap map;
  std::vector<std::string> all;
  for (const fs::path& file : files.value()) {
    util::Result<GroupManifest> manifest = read_group_manifest(file);
    if (!manifest.ok()) return manifest.take_error();
    // Held back until the other manifests are read, because a stem gets "ALL" only if none of them
    // imports it.
    if (manifest.value().keyword == "ALL") {
      all = std::move(manifest.value().stems);  // the last "ALL" manifest wins
      continue;
    }
    for (const std::string& stem : manifest.value().stems) map[stem].push_back(manifest.value().keyword);
  }
  // If "ALL" imports A and B and a manifest with keyword K imports A, then A maps to [K] and B to
  // [ALL].
  for (const std::string& stem : all) {
    if (map.find(stem) == map.end()) map[stem] = {"ALL"};
  }
  // Two manifests with the same keyword may import the same stem, which would otherwise list that
  // keyword twice.
  for (auto& entry : map) util::sort_unique(entry.second);
  return map;
}

// Attributes after the match are not looked at. An empty optional means no match, while a present
// but empty attribute gives an empty view. The callers here copy the view before they ask the
// reader for its next event.
util::Result<std::optional<std::string_view>> xml_attribute(const xml::XmlReader& reader, std::string_view local) {
  for (const xml::Attribute& a : reader.attributes()) {
    if (!a.ok()) return reader.attribute_error(a);
    if (local_name(a.name) != local) continue;
    if (!util::utf8::is_valid(a.value)) {
      return util::make_error(util::ErrorCode::Encoding, xml::located_message("attribute value is not valid UTF-8",
                                                                  reader.position_at(a.offset)));
    }
    return std::optional<std::string_view>(a.value);
  }
  return std::optional<std::string_view>();
}

namespace {

util::Result<std::optional<ProfileManifest>> read_profile_manifest(const fs::path& path) {
  util::Result<std::string> bytes = read_file_bytes(path);
  if (!bytes.ok()) return bytes.take_error();

  // Puts the file path in front of the reader's messages and keeps their code and position. Errors
  // of read_file_bytes skip this because they already name the path.
  auto fail = [&](const util::Error& e) { return util::make_error(e.code, path.string() + ": " + e.message, e.where); };

  xml::XmlReader reader(bytes.value());
  std::size_t depth = 0;  // nesting of "Description" elements
  std::optional<std::string> current_iri;
  bool capturing = false;
  std::optional<std::string> keyword;
  std::optional<std::string> profile_iri;
  std::vector<std::pair<std::string, std::string>> versions;  // (description IRI, version IRI)
  std::string text;
  for (;;) {
    const xml::EventKind kind = reader.next();
    switch (kind) {
      case xml::EventKind::StartElement:
      case xml::EventKind::EmptyElement: {
        const std::string_view local = local_name(reader.name());
        if (local == "Description") {
          if (depth == 0) {
            // Only an outermost description sets the IRI. One without "about" clears it, so its
            // keyword cannot take the IRI of the description before it.
            util::Result<std::optional<std::string_view>> about = xml_attribute(reader, "about");
            if (!about.ok()) return fail(about.error());
            current_iri = about.value() ? std::optional<std::string>(std::string(*about.value())) : std::nullopt;
          }
          // A self-closing description is never closed again, so it keeps
          // its level.
          ++depth;
        } else if (local == "keyword" && depth == 1) {
          capturing = true;
        } else if (local == "versionIRI" && depth == 1) {
          util::Result<std::optional<std::string_view>> resource = xml_attribute(reader, "resource");
          if (!resource.ok()) return fail(resource.error());
          // Kept for all outermost descriptions, since the version may come before the keyword
          // that decides which IRI counts.
          if (resource.value() && current_iri) versions.emplace_back(*current_iri, std::string(*resource.value()));
        }
        break;
      }
      case xml::EventKind::EndElement: {
        const std::string_view local = local_name(reader.name());
        if (local == "Description") {
          // The guard keeps the unsigned depth from wrapping below zero.
          if (depth > 0) --depth;
        } else if (local == "keyword") {
          capturing = false;
        }
        break;
      }
      case xml::EventKind::Text:
        // The first text that is not blank becomes the keyword, and the IRI current at that moment
        // is stored with it. Blank text leaves the keyword open for a later one.
        if (capturing && !keyword) {
          if (util::Status s = reader.decoded_text(text); !s.ok()) return fail(s.error());
          const std::string_view trimmed = util::trim_unicode(text);
          if (!trimmed.empty()) {
            keyword = std::string(trimmed);
            profile_iri = current_iri;
          }
        }
        break;
      case xml::EventKind::Error:
        return fail(reader.error());
      case xml::EventKind::EndOfInput: {
        if (!keyword || !profile_iri) return std::optional<ProfileManifest>();
        ProfileManifest manifest;
        manifest.keyword = std::move(*keyword);
        manifest.iris.push_back(*profile_iri);
        for (auto& [description, version] : versions) {
          // Matching is by IRI text, so a second description of the same IRI adds its versions
          // too, and those of other IRIs are dropped.
          if (description == *profile_iri) manifest.iris.push_back(std::move(version));
        }
        util::sort_unique(manifest.iris);
        return std::optional<ProfileManifest>(std::move(manifest));
      }
      case xml::EventKind::CData:
      case xml::EventKind::Comment:
      case xml::EventKind::Declaration:
      case xml::EventKind::ProcessingInstruction:
      case xml::EventKind::DocType:
        break;
    }
  }
}

}  // namespace

// Records are not merged: two files with the same keyword give two entries.
util::Result<std::vector<ProfileManifest>> read_profile_manifests(const fs::path& folder) {
  util::Result<std::vector<fs::path>> files = list_files_with_extension(folder, "rdf");
  if (!files.ok()) return files.take_error();
  std::vector<ProfileManifest> out;
  for (const fs::path& file : files.value()) {
    util::Result<std::optional<ProfileManifest>> manifest = read_profile_manifest(file);
    if (!manifest.ok()) return manifest.take_error();
    if (manifest.value()) out.push_back(std::move(*manifest.value()));
  }
  return out;
}

}  // namespace wren::schema::shacl
