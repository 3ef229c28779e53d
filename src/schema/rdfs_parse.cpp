// First phase of reading one vocabulary file: the event loop over the XML
// pull reader that collects the rdf:Description elements.
#include "schema/rdfs_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "util/utf8.h"
#include "xml/xml_reader.h"

namespace wren::schema {

namespace {

// Gives the bytes only when the file was read to its end and passed the UTF-8 check; otherwise an
// Io or Encoding error naming the path.
util::Result<std::string> read_whole_file(const std::string& path) {
  auto cannot_read = [&](int err) {
    return util::make_error(util::ErrorCode::Io, "cannot read " + path + ": " + std::strerror(err));
  };
  // A FIFO would block the open and a device (/dev/zero) never ends: only
  // regular files (links followed) are read; a directory keeps its own error.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // A failed status call or a missing file falls through on purpose: fopen below then supplies the
  // system's error text.
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) &&
      !std::filesystem::is_directory(st)) {
    return util::make_error(util::ErrorCode::Io, "cannot read " + path + ": not a regular file");
  }
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return cannot_read(errno);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    bytes.append(buffer, n);
    // A short count means either end of file or a read error; ferror tells them apart after the
    // loop.
    if (n < sizeof buffer) break;
  }
  // errno is saved before fclose, which may overwrite it.
  int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err != 0) return cannot_read(err);
  if (util::Status s = util::utf8::check(bytes); !s.ok()) {
    return util::make_error(util::ErrorCode::Encoding, "cannot read " + path + ": " + s.error().message);
  }
  return bytes;
}

// Skips attributes whose status is not ok. The result points into the caller's span, and is null
// when nothing matches.
const xml::Attribute* first_attribute(std::span<const xml::Attribute> attributes, std::string_view name) {
  for (const xml::Attribute& a : attributes) {
    if (a.ok() && a.name == name) return &a;
  }
  return nullptr;
}

std::string last_about(std::span<const xml::Attribute> attributes) {
  std::string about;
  for (const xml::Attribute& a : attributes) {
    // A repeated rdf:about is reported as a duplicate; the last one still wins.
    bool readable = a.ok() || a.status == xml::AttributeStatus::Duplicate;
    if (readable && a.name == "rdf:about") about.assign(a.value);
  }
  return about;
}

// Keeps one entry per prefix: a repeated prefix overwrites the namespace in place, so the last
// value wins but the first position stays.
void declare_prefix(std::vector<std::pair<std::string, std::string>>& declarations, std::string prefix,
                    std::string_view value) {
  std::string ns(value);
  // Names are appended straight to the namespace, so one without a closing '#' or '/' gets '#':
  // "urn:v" becomes "urn:v#". The empty test must come first, since back() on an empty string is
  // undefined.
  if (ns.empty() || (ns.back() != '#' && ns.back() != '/')) ns.push_back('#');
  for (auto& [p, n] : declarations) {
    if (p == prefix) {
      n = std::move(ns);
      return;
    }
  }
  declarations.emplace_back(std::move(prefix), std::move(ns));
}

}  // namespace

// Descriptions and prefixes are gathered in locals and reach `schema` only at the end of input, so
// a reader error or a failed decode returns before the schema is touched.
util::Status parse_rdfs_text(std::string_view text, bool stereotype_rule, RdfsSchema& schema) {
  xml::XmlReader reader(text);
  std::optional<RdfsDescription> current;
  // The property element waiting for its text, and its character data so far
  // (texts and CDATA sections around comments and processing instructions).
  std::optional<std::string> pending;
  std::string pending_text;
  std::vector<RdfsDescription> completed;
  std::vector<std::pair<std::string, std::string>> declarations;
  std::string decoded;
  // The pending property's text, trimmed, is stored when its element ends or
  // a child element begins; a text of blanks alone stores nothing.
  const auto end_pending = [&] {
    if (pending) {
      std::string_view trimmed = trim_unicode_space(pending_text);
      if (!trimmed.empty() && current) read_rdfs_property(*current, *pending, std::string(trimmed));
      pending.reset();
    }
    pending_text.clear();
  };

  for (;;) {
    switch (reader.next()) {
      case xml::EventKind::StartElement: {
        // Must run before `current` is replaced below, so that text cut short by this child still
        // goes to the description it belongs to. Text after the child is dropped, because nothing
        // is pending any more.
        end_pending();
        std::string_view name = reader.name();
        auto attributes = reader.attributes();
        if (name == "rdf:RDF") {
          for (const xml::Attribute& a : attributes) {
            if (!a.ok()) continue;
            if (a.name.starts_with("xmlns:")) {
              // Cuts off "xmlns:", so "xmlns:rdfs" declares "rdfs"; a plain "xmlns" has no colon
              // and is not taken.
              declare_prefix(declarations, std::string(a.name.substr(6)), a.value);
            } else if (a.name.starts_with("xml:")) {
              declare_prefix(declarations, std::string(a.name.substr(4)), a.value);
            }
          }
        } else if (name == "rdf:Description") {
          current.emplace();
          current->about = last_about(attributes);
        } else if (current) {
          // A resource takes precedence over text: the property is stored at once and nothing
          // becomes pending, so the element's character data is ignored.
          if (const xml::Attribute* res = first_attribute(attributes, "rdf:resource")) {
            read_rdfs_property(*current, name, std::string(res->value));
          } else {
            pending = std::string(name);
          }
        }
        break;
      }
      case xml::EventKind::EmptyElement: {
        end_pending();
        std::string_view name = reader.name();
        auto attributes = reader.attributes();
        if (name == "rdf:Description") {
          // Built apart from `current`, since an empty element has no end event to complete it and
          // an open description must stay as it is.
          RdfsDescription bare;
          bare.about = last_about(attributes);
          completed.push_back(std::move(bare));
        } else if (current) {
          // Without rdf:resource the property adds nothing, as an empty element can hold no text.
          if (const xml::Attribute* res = first_attribute(attributes, "rdf:resource")) {
            read_rdfs_property(*current, name, std::string(res->value));
          }
        }
        break;
      }
      case xml::EventKind::Text:
      case xml::EventKind::CData: {
        // Drops the line breaks and indentation between elements, which arrive as text while no
        // property is waiting.
        if (!pending) break;
        if (util::Status s = reader.decoded_text(decoded); !s.ok()) return s;
        pending_text += decoded;
        break;
      }
      case xml::EventKind::EndElement:
        // Stores the last property's text before the description can be moved away below.
        end_pending();
        if (reader.name() == "rdf:Description" && current) {
          completed.push_back(std::move(*current));
          // A moved-from optional still counts as filled; without the reset, later elements
          // outside a description would be added to the emptied one.
          current.reset();
        }
        break;
      case xml::EventKind::Comment:
      case xml::EventKind::Declaration:
      case xml::EventKind::ProcessingInstruction:
      case xml::EventKind::DocType:
        break;
      case xml::EventKind::EndOfInput:
        // Merging waits until here because prefixes and descriptions are only complete once the
        // whole text has been read.
        merge_rdfs_descriptions(completed, declarations, stereotype_rule, schema);
        return util::ok_status();
      case xml::EventKind::Error:
        return reader.error();
    }
  }
}

util::Status parse_rdfs_file(const std::string& path, bool stereotype_rule, RdfsSchema& schema) {
  util::Result<std::string> bytes = read_whole_file(path);
  if (!bytes.ok()) return bytes.take_error();
  return parse_rdfs_text(bytes.value(), stereotype_rule, schema);
}

}  // namespace wren::schema
