/*
 * Checks which files count as model files, which directories are found as model sets, and the text
 * that describes a file and its size. The tests write small files below the fixture's root_, run
 * the discovery functions on them and compare the results as names relative to that root.
 */
#include "workspace/discovery.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "workspace/workspace.h"
#include "model_folder.h"

namespace wren::workspace {
namespace {

namespace fs = std::filesystem;

class Discovery : public ::wren::testing::ModelFolder {
 protected:
  std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(display_relative(new_workspace(root_), p));
    return out;
  }
};

TEST_F(Discovery, FilesAreProbedAndSortedByBytes) {
  cim("a.xml");
  cim("B.XML");
  cim("c.xml.bak");
  cim(".xml");
  cim("d.Xml");
  cim("e.xmlx");
  write("plain.xml", "<a>no namespace here</a>");
  // The namespace comes after 8200 spaces, beyond the part of the file that is probed, so this
  // file is not listed.
  write("late.xml", "<a>" + std::string(8200, ' ') + "http://iec.ch/TC57/CIM100#</a>");
  write("nc.xml", "<rdf:RDF xmlns:cim=\"https://cim.ucaiug.io/ns#\"/>");
  fs::create_directories(root_ / "dir.xml");
  // The extension matches in any case, but needs a name before it. In byte order "B" (0x42) comes
  // before "a" (0x61), so B.XML leads.
  EXPECT_EQ(names(model_set_files(root_)), (std::vector<std::string>{"B.XML", "a.xml", "d.Xml", "nc.xml"}));
  EXPECT_TRUE(model_set_files(root_ / "missing").empty());
}

TEST_F(Discovery, WalkSkipsHiddenBuildAndLinkedDirectories) {
  cim("top.xml");
  cim("sub/x.xml");
  cim("sub/deeper/y.xml");
  cim(".git/z.xml");
  cim("target/z.xml");
  cim("node_modules/z.xml");
  cim("Target/z.xml");
  cim("elsewhere/outside/z.xml");
  // The linked directory must appear only under its real path, elsewhere/outside, and not again as
  // sub/link.
  fs::create_directory_symlink(root_ / "elsewhere" / "outside", root_ / "sub" / "link");
  fs::create_directories(root_ / "empty" / "more");
  cim("empty/more/w.xml");

  std::vector<fs::path> sets;
  find_model_sets(root_, 6, sets);
  std::sort(sets.begin(), sets.end(), path_less);
  EXPECT_EQ(names(sets), (std::vector<std::string>{".", "Target", "elsewhere/outside", "empty/more", "sub",
                                                   "sub/deeper"}));
  sets.clear();
  // Depth 0 looks at the starting directory alone.
  find_model_sets(root_, 0, sets);
  EXPECT_EQ(names(sets), (std::vector<std::string>{"."}));
  sets.clear();
  find_model_sets(root_, 1, sets);
  std::sort(sets.begin(), sets.end(), path_less);
  // One level down, "elsewhere" and "empty" are visited but hold no model file of their own, so
  // neither is a set; their subdirectories lie too deep.
  EXPECT_EQ(names(sets), (std::vector<std::string>{".", "Target", "sub"}));
  // The starting directory is searched whatever its name.
  sets.clear();
  find_model_sets(root_ / "target", 0, sets);
  EXPECT_EQ(sets.size(), 1u);
}

TEST_F(Discovery, FileLines) {
  // Spaces around a profile are ignored, the second CoreEquipment entry does not repeat EQ, and
  // the unknown profile is left out, which gives [EQ, SSH].
  cim("eq.xml",
      "<md:FullModel rdf:about=\"urn:x\">\n"
      "<md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>\n"
      "<md:Model.profile> http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0 </md:Model.profile>\n"
      "<md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU#Ontology</md:Model.profile>\n"
      "<md:Model.profile>http://example.org/unknown</md:Model.profile>\n"
      "</md:FullModel>\n");
  // Profiles count both as an rdf:resource attribute and as element text; the CIM100 namespace is
  // no profile and adds nothing.
  cim("nc.xml",
      "<dcat:Dataset><dcterms:conformsTo rdf:resource=\"https://ap.cim4.eu/AssessedElement/2.4\"/>"
      "<dcterms:conformsTo>  https://ap.cim4.eu/Contingency </dcterms:conformsTo>"
      "<dcterms:conformsTo rdf:resource=\"http://iec.ch/TC57/CIM100#\"/></dcat:Dataset>\n");
  cim("none.xml");
  const auto line = [&](const std::string& name) {
    const std::optional<std::string> start = read_file_start(root_ / name, model::file_head_bytes);
    std::error_code ec;
    // With an error code, file_size does not throw for a missing file but returns the largest
    // value, so the size is replaced by 0 below.
    const std::uintmax_t size = fs::file_size(root_ / name, ec);
    return model_header_line(name, start ? model::file_head_of(*start, ec ? 0 : size) : model::FileHead{});
  };
  EXPECT_EQ(line("eq.xml"), "eq.xml [EQ, SSH] (1 kB)");
  EXPECT_EQ(line("nc.xml"), "nc.xml [AE, CO] (1 kB)");
  EXPECT_EQ(line("none.xml"), "none.xml (1 kB)");
  // A file that cannot be read still gets a line, from an empty FileHead.
  EXPECT_EQ(line("gone.xml"), "gone.xml (0 kB)");
}

TEST(SizeText, KilobytesAndMegabytes) {
  // Kilobytes round up, so 1025 bytes show as 2 kB and 1048575 as 1024 kB. From 1048576 on,
  // megabytes have one decimal: 1310720 bytes are exactly 1.25 MB and show as 1.2.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 kB"},          {1, "1 kB"},          {1024, "1 kB"},       {1025, "2 kB"},
      {1048575, "1024 kB"}, {1048576, "1.0 MB"}, {1310720, "1.2 MB"}, {1572864, "1.5 MB"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(size_text(size), text) << size;
}

}  // namespace
}  // namespace wren::workspace
