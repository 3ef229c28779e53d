#include "model/file_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wren::model {
namespace {

// The profiles a header names are read as XML reads them: a reference in a
// Model.profile text or a conformsTo value is resolved (a text trimmed after
// that), so the profile is known however it was written.
TEST(FileHead, ProfilesAreReadWithTheirReferencesResolved) {
  const struct {
    const char* what;
    std::string header;
    std::vector<std::string> profiles;
  } cases[] = {
      {"a Model.profile text",
       "<md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU&#47;3.0</md:Model.profile>"
       "<md:Model.profile>&#32;http://a/b&amp;c&#x20;</md:Model.profile>",
       {"http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0", "http://a/b&c"}},
      {"a conformsTo value, as a reference and as a text",
       "<dcterms:conformsTo rdf:resource=\"https://ap.cim4.eu/AssessedElement&#x2F;2.4\"/>"
       "<dcterms:conformsTo> https://ap.cim4.eu/Contingency&#35;x </dcterms:conformsTo>",
       {"https://ap.cim4.eu/AssessedElement/2.4", "https://ap.cim4.eu/Contingency#x"}},
      {"a reference value is not trimmed", "<dcterms:conformsTo rdf:resource=\"&#32;http://a\"/>", {" http://a"}},
      {"a reference that cannot be resolved stays as written",
       "<md:Model.profile>http://a&#0;</md:Model.profile><dcterms:conformsTo rdf:resource=\"http://b&nbsp;\"/>",
       {"http://a&#0;", "http://b&nbsp;"}},
      {"a reference that resolves to nothing but blanks names no profile",
       "<md:Model.profile>&#x20;</md:Model.profile>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(file_head_of(c.header, 100).profiles, c.profiles);
  }
}

}  // namespace
}  // namespace wren::model
