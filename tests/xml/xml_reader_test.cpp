#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace wren::xml {
namespace {

// Renders the whole event stream in a compact form, e.g.
// "S(a x=1) T(hi) E(a) END"; an error ends it as "ERROR(message)".
std::string trace(std::string_view doc) {
  XmlReader reader(doc);
  std::string out;
  for (;;) {
    if (!out.empty()) out += ' ';
    switch (reader.next()) {
      case EventKind::StartElement:
      case EventKind::EmptyElement:
        out += reader.kind() == EventKind::StartElement ? "S(" : "EMPTY(";
        out += reader.name();
        for (const Attribute& a : reader.attributes()) {
          out += ' ';
          out += a.name;
          out += '=';
          out += a.value;
          if (!a.ok()) out += "!" + std::to_string(static_cast<int>(a.status));
        }
        out += ')';
        break;
      case EventKind::Text:
        out += "T(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::EndElement:
        out += "E(" + std::string(reader.name()) + ")";
        break;
      case EventKind::CData:
        out += "CDATA(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::Comment:
        out += "C(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::Declaration:
        out += "DECL(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::ProcessingInstruction:
        out += "PI(" + std::string(reader.name()) + "|" + std::string(reader.raw()) + ")";
        break;
      case EventKind::DocType:
        out += "DOCTYPE(" + std::string(reader.name()) + ")";
        break;
      case EventKind::EndOfInput:
        out += "END";
        return out;
      case EventKind::Error:
        out += "ERROR(" + reader.error().message + ")";
        return out;
    }
  }
}

TEST(XmlReader, SmokeEvents) {
  EXPECT_EQ(trace("<?xml version=\"1.0\"?>\n<a x='1'><b/>hi<!--c--><![CDATA[<d>]]></a>"),
            "DECL( version=\"1.0\") S(a x=1) EMPTY(b) T(hi) C(c) CDATA(<d>) E(a) END");
}

}  // namespace
}  // namespace wren::xml
