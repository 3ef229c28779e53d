// The reader's well-formedness verdict against libexpat's on cut and mutated
// documents, and on real model files when they are present.

#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_reader.h"

namespace wren::xml {
namespace {

struct Verdict {
  bool ok = true;
  std::string reason;
  std::size_t elements = 0;
  std::size_t attributes = 0;
};

// Well-formed means: the events run to the end, every attribute is sound and
// every text and attribute value decodes.
Verdict read_fully(std::string_view doc) {
  Verdict v;
  XmlReader reader(doc);
  std::string buffer;
  auto fail = [&](std::string reason) {
    if (v.ok) v.reason = std::move(reason);
    v.ok = false;
  };
  for (;;) {
    switch (reader.next()) {
      case EventKind::StartElement:
      case EventKind::EmptyElement:
        ++v.elements;
        for (const Attribute& a : reader.attributes()) {
          ++v.attributes;
          if (!a.ok()) {
            fail(reader.attribute_error(a).message);
          } else if (util::Status s = reader.decoded_value(a, buffer); !s.ok()) {
            fail(s.error().message);
          }
        }
        break;
      case EventKind::Text:
      case EventKind::CData:
        if (util::Status s = reader.decoded_text(buffer); !s.ok()) fail(s.error().message);
        break;
      case EventKind::EndOfInput:
        return v;
      case EventKind::Error:
        fail(reader.error().message);
        return v;
      default:
        break;
    }
  }
}

struct ExpatVerdict {
  bool ok = false;
  std::string reason;
  std::size_t elements = 0;
  std::size_t attributes = 0;
};

void XMLCALL count_start(void* user, const XML_Char*, const XML_Char** atts) {
  auto* v = static_cast<ExpatVerdict*>(user);
  ++v->elements;
  for (const XML_Char** a = atts; *a != nullptr; a += 2) ++v->attributes;
}

ExpatVerdict read_with_expat(std::string_view doc) {
  ExpatVerdict v;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &v);
  XML_SetStartElementHandler(parser, count_start);
  v.ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  if (!v.ok) v.reason = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return v;
}

void expect_same_verdict(std::string_view doc) {
  const Verdict ours = read_fully(doc);
  const ExpatVerdict theirs = read_with_expat(doc);
  // The reader knows more encoding names (UTF8, latin1, windows-1252, ...).
  if (ours.ok && theirs.reason == "unknown encoding") return;
  std::string shown;
  for (const char c : doc) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  EXPECT_EQ(ours.ok, theirs.ok) << "document: " << shown << "\nreader: " << (ours.ok ? "ok" : ours.reason)
                                << "\nexpat: " << (theirs.ok ? "ok" : theirs.reason);
}

// Documents that use every kind of markup the reader knows, but nothing where
// the reader deliberately differs from a validating parser (entities declared
// in a DTD, non-ASCII name characters, control characters).
constexpr std::string_view base_documents[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<r:RDF xmlns:r=\"u#\" a='1'>\n"
    " <c:X r:ID=\"_1\" b=\"x&amp;y\">t&lt;u&#65;&#x42;<!-- c --><?p d?><![CDATA[z]]></c:X>\n"
    " <c:Y\tr:resource='#_1'/>\n"
    "</r:RDF>\n",
    "<!DOCTYPE a [<!ELEMENT a ANY>]>\n<a><b x=\"&quot;\">&apos;&gt;</b></a>",
    // With an external subset, undefined entities are no longer an error to
    // expat, so this one holds no references.
    "<!DOCTYPE a PUBLIC \"-//x//y\" 'a.dtd'>\n<a><b x='1'>t</b></a>",
    "<!DOCTYPE a SYSTEM 'a.dtd' >\n<a/>",
    // Character references with more leading zeros than any bound on a
    // reference's length would allow.
    "<a x='&#x0000000000000000000000000000000000000041;'>&#00000000000000000000000000000000000000065;"
    "&#x000000000000000000000000000000000010FFFF;&#x000000000000000000000000000000000000D7FF;</a>",
};

TEST(ExpatAgreement, EveryCutOfADocument) {
  for (const std::string_view doc : base_documents) {
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) expect_same_verdict(doc.substr(0, cut));
  }
}

TEST(ExpatAgreement, SingleByteMutations) {
  // Bytes that matter to XML syntax, plus an ordinary letter and a space, and
  // control characters XML forbids (the array's closing NUL among them).
  static constexpr char byte_list[] = "<>&;#\"'/=!?-[]: xX1\x01\x0b\x1f";
  constexpr std::string_view bytes(byte_list, sizeof byte_list);
  for (const std::string_view doc : base_documents) {
  // The internal subset is skipped, not checked: mutations neither touch it
  // nor make a new one.
  const bool has_subset = doc.find('[') != std::string_view::npos;
  const std::size_t subset_start = doc.find('[');
  const std::size_t subset_end = doc.find("]>");
  for (std::size_t at = 0; at < doc.size(); ++at) {
    if (has_subset && at >= subset_start && at <= subset_end) continue;
    std::string deleted(doc);
    deleted.erase(at, 1);
    expect_same_verdict(deleted);
    for (const char b : bytes) {
      if (has_subset && at < subset_start && (b == '[' || b == ']')) continue;
      std::string replaced(doc);
      replaced[at] = b;
      expect_same_verdict(replaced);
      std::string inserted(doc);
      inserted.insert(at, 1, b);
      expect_same_verdict(inserted);
    }
  }
  }
}

TEST(ExpatAgreement, RealModelFiles) {
  const std::filesystem::path dir =
      std::filesystem::path(WREN_DATA_DIR) / "models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no model data at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Verdict ours = read_fully(bytes);
    const ExpatVerdict theirs = read_with_expat(bytes);
    EXPECT_TRUE(ours.ok) << ours.reason;
    EXPECT_TRUE(theirs.ok) << theirs.reason;
    EXPECT_EQ(ours.elements, theirs.elements);
    EXPECT_EQ(ours.attributes, theirs.attributes);
  }
}

}  // namespace
}  // namespace wren::xml
