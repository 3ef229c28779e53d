// Differential check: on ASCII input (control characters included, which
// both refuse but tab, line feed and carriage return), the reader calls a document
// well-formed exactly when libexpat does. Inputs where the two differ by
// design are left out: a document type with an internal subset (not checked
// by the reader) or with references (an external subset may define entities
// for expat), encoding names that only the reader knows, and an empty version
// number in the declaration (which libexpat lets through and XML forbids).

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml/xml_reader.h"

namespace {

bool reader_accepts(std::string_view doc, std::string& why) {
  wren::xml::XmlReader reader(doc);
  std::string buffer;
  bool ok = true;
  auto note = [&](const std::string& message) {
    if (ok) why = message;
    ok = false;
  };
  for (;;) {
    switch (reader.next()) {
      case wren::xml::EventKind::StartElement:
      case wren::xml::EventKind::EmptyElement:
        for (const wren::xml::Attribute& a : reader.attributes()) {
          if (!a.ok()) {
            note(reader.attribute_error(a).message);
          } else if (wren::util::Status s = reader.decoded_value(a, buffer); !s.ok()) {
            note(s.error().message);
          }
        }
        break;
      case wren::xml::EventKind::Text:
      case wren::xml::EventKind::CData:
        if (wren::util::Status s = reader.decoded_text(buffer); !s.ok()) note(s.error().message);
        break;
      case wren::xml::EventKind::EndOfInput:
        return ok;
      case wren::xml::EventKind::Error:
        note(reader.error().message);
        return false;
      default:
        break;
    }
  }
}

// A declaration whose version value is empty: version, '=', two equal quotes.
bool empty_version(std::string_view doc) {
  const std::size_t v = doc.find("version");
  if (v == std::string_view::npos) return false;
  std::size_t p = v + 7;
  auto skip = [&] {
    while (p < doc.size() && (doc[p] == ' ' || doc[p] == '\t' || doc[p] == '\n' || doc[p] == '\r')) ++p;
  };
  skip();
  if (p >= doc.size() || doc[p] != '=') return false;
  ++p;
  skip();
  return p + 1 < doc.size() && (doc[p] == '"' || doc[p] == '\'') && doc[p + 1] == doc[p];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  for (const char ch : doc) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x7F) return 0;
  }
  if (doc.find("DOCTYPE") != std::string_view::npos &&
      (doc.find('[') != std::string_view::npos || doc.find('&') != std::string_view::npos)) {
    return 0;
  }
  std::string why;
  const bool ours = reader_accepts(doc, why);
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool theirs = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  const std::string expat_why = theirs ? "" : XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  if (ours && expat_why == "unknown encoding") return 0;
  if (!ours && theirs && empty_version(doc)) return 0;
  if (ours != theirs) {
    std::fprintf(stderr, "verdicts differ: reader %s (%s), expat %s (%s)\n", ours ? "ok" : "refuses", why.c_str(),
                 theirs ? "ok" : "refuses", expat_why.c_str());
    std::abort();
  }
  return 0;
}
