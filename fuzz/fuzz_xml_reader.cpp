// Arbitrary bytes through the XML pull reader: every event, every attribute,
// every decoding and every position query. The reader must end with
// EndOfInput or Error, never crash, hang or read outside the document; read
// past white space, it must give the same events but those texts. Its scans
// must stop where their byte loops alone stop, noting the same.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "util/utf8.h"
#include "xml/scan_internal.h"
#include "xml/xml_reader.h"

namespace {

// Every view an event hands out lies inside the document.
void check_inside(std::string_view doc, std::string_view part) {
  if (part.empty()) return;
  if (part.data() < doc.data() || part.data() + part.size() > doc.data() + doc.size()) std::abort();
}

bool white_space_only(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// next_past_white_space gives what next() gives but the texts of white space
// only, each event at the same place, and ends alike.
void check_past_white_space(std::string_view bytes) {
  using wren::xml::EventKind;
  wren::xml::XmlReader plain(bytes);
  wren::xml::XmlReader past(bytes);
  for (std::size_t events = 0; events <= plain.document().size() + 1; ++events) {
    EventKind a = plain.next();
    while (a == EventKind::Text && white_space_only(plain.raw())) a = plain.next();
    const EventKind b = past.next_past_white_space();
    if (a != b || plain.offset() != past.offset() || plain.position().offset != past.position().offset) std::abort();
    if (a == EventKind::Error && plain.error().message != past.error().message) std::abort();
    if (a == EventKind::EndOfInput || a == EventKind::Error) return;
  }
  std::abort();
}

// Each scan with its vector steps against its byte loop alone, from each of
// the first sixteen bytes, so that every byte falls at every place of a step
// of sixteen: the same stop and the same notes, but that a vector step also
// notes a tab, line feed or carriage return as a control.
void check_scans(std::string_view bytes) {
  namespace scan = wren::xml::internal;
  const char* const end = bytes.data() + bytes.size();
  for (std::size_t skip = 0; skip < 16 && skip <= bytes.size(); ++skip) {
    const char* const from = bytes.data() + skip;
    // The stops of a text and of the two kinds of attribute value.
    for (const auto& [a, b] : {std::pair{'<', ']'}, std::pair{'"', '<'}, std::pair{'\'', '<'}}) {
      scan::Passed vector;
      scan::Passed plain;
      const char* const hit = scan::find_either<true>(from, end, a, b, vector);
      if (hit != scan::find_either_plain<true>(from, end, a, b, plain)) std::abort();
      if (vector.non_ascii != plain.non_ascii || vector.ampersand != plain.ampersand) std::abort();
      const bool low = std::any_of(from, hit, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
      if (plain.control ? !vector.control : (vector.control && !low)) std::abort();
    }
    bool vector_non_ascii = false;
    bool plain_non_ascii = false;
    if (scan::skip_name(from, end, vector_non_ascii) != scan::skip_name_plain(from, end, plain_non_ascii) ||
        vector_non_ascii != plain_non_ascii) {
      std::abort();
    }
    if (scan::find_control(from, end) != scan::find_control_plain(from, end)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_scans(bytes);
  check_past_white_space(bytes);
  wren::xml::XmlReader reader(bytes);
  std::string buffer;
  const std::string_view doc = reader.document();
  // Each event consumes at least one byte, so this bounds the loop.
  for (std::size_t events = 0; events <= doc.size() + 1; ++events) {
    const wren::xml::EventKind kind = reader.next();
    switch (kind) {
      case wren::xml::EventKind::StartElement:
      case wren::xml::EventKind::EmptyElement:
        check_inside(doc, reader.name());
        for (const wren::xml::Attribute& a : reader.attributes()) {
          check_inside(doc, a.name);
          check_inside(doc, a.value);
          if (a.ok()) {
            (void)reader.decoded_value(a, buffer);
          } else {
            const wren::util::Error e = reader.attribute_error(a);
            if (e.message.empty()) std::abort();
          }
          (void)wren::util::utf8::check(a.name);
          (void)wren::xml::split_qname(a.name);
        }
        break;
      case wren::xml::EventKind::Text:
      case wren::xml::EventKind::CData:
        check_inside(doc, reader.raw());
        (void)reader.decoded_text(buffer);
        break;
      case wren::xml::EventKind::EndElement:
        check_inside(doc, reader.name());
        break;
      case wren::xml::EventKind::Comment:
      case wren::xml::EventKind::Declaration:
      case wren::xml::EventKind::ProcessingInstruction:
      case wren::xml::EventKind::DocType:
        check_inside(doc, reader.raw());
        check_inside(doc, reader.name());
        break;
      case wren::xml::EventKind::EndOfInput:
        if (reader.depth() != 0) std::abort();
        if (reader.next() != wren::xml::EventKind::EndOfInput) std::abort();
        return 0;
      case wren::xml::EventKind::Error:
        if (reader.error().message.empty()) std::abort();
        if (reader.next() != wren::xml::EventKind::Error) std::abort();
        return 0;
    }
    (void)reader.position();
  }
  std::abort();  // more events than bytes: the reader did not advance
}
