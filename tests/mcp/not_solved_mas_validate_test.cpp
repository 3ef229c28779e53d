// The not-solved EQ, TP and SC families through the server's validate tool on
// two real sets that declare no SV profile: a published EQ+TP pair, and the
// MicroGrid set copied to a temporary directory without its SV file. The
// report's headline and the "By rule:" counts of these families' keys are
// pinned.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mcp/session.h"
#include "mcp/tools.h"
#include "validate_test_support.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using testing::headline;
const fs::path& models = testing::model_sets;

// Key -> count of the "By rule:" lines of these families.
using Counts = std::map<std::string, int>;

Counts family_counts(const std::string& report) {
  Counts counts;
  const std::size_t at = report.find("By rule:\n");
  const std::size_t end = report.find("\nFindings:");
  if (at == std::string::npos || end == std::string::npos) return counts;
  std::size_t start = at;
  while (start < end) {
    std::size_t stop = report.find('\n', start);
    if (stop == std::string::npos || stop > end) stop = end;
    const std::string line = report.substr(start, stop - start);
    for (const char* prefix : {"] eqn", "] tpn", "] scn"}) {
      const std::size_t p = line.find(prefix);
      if (p == std::string::npos) continue;
      const std::size_t key_end = line.find(" \u2014 ", p);
      counts[line.substr(p + 2, key_end - p - 2)] = std::stoi(line);
      break;
    }
    start = stop + 1;
  }
  return counts;
}

// The validate report of a set, which must succeed.
std::string validate(const fs::path& workspace, const std::string& path) {
  Session session = new_session(workspace);
  const ToolOutcome out = call_tool(session, "validate", json{{"path", path}});
  EXPECT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  return out.text;
}

TEST(ValidateNotSolvedFamilies, BritheimEquipmentAndTopology) {
  const std::string set = "relicapgrid/Grid/IGM_Britheim/Temp";
  if (!fs::is_directory(models / set)) GTEST_SKIP() << "no model set " << set;
  const std::string report = validate(models, set);
  EXPECT_EQ(headline(report), "4 finding(s): 3 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks off)");
  // Two lines, two controls on terminals with nodes, no boundary point and no retained switch.
  EXPECT_EQ(family_counts(report), (Counts{}));
}

// A temporary directory that is removed with the object.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("wren-not-solved-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ValidateNotSolvedFamilies, MicroGridWithoutStateVariables) {
  const fs::path source = models / "cgmes3-MicroGrid";
  if (!fs::is_directory(source)) GTEST_SKIP() << "no model set " << source;
  const TempDir dir;
  int copied = 0;
  for (const auto& e : fs::directory_iterator(source)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".xml" || name.find("_SV_") != std::string::npos) continue;
    fs::copy_file(e.path(), dir.path() / name);
    ++copied;
  }
  ASSERT_EQ(copied, 9);
  const std::string report = validate(dir.path(), dir.path().string());
  // Five lines between 380 and 400 or 220 and 225 kV (less than 10% apart)
  // and one boundary node without a line.
  EXPECT_EQ(headline(report), "7 finding(s): 0 sh:Violation, 6 sh:Warning, 1 sh:Info (common and quality checks off)");
  EXPECT_EQ(family_counts(report),
            (Counts{{"eqn301:ACLineSegment-baseVoltage", 5}, {"eqn600:BoundaryPoint-bppl3", 1}}));
}

}  // namespace
}  // namespace wren::mcp
