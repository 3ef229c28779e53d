// The model-set tools over the published test models, through the message loop.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "mcp/json_line.h"
#include "mcp/message_loop.h"
#include "mcp/session.h"
#include "workspace/discovery.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

const fs::path models_dir = fs::path(WREN_DATA_DIR) / "models";

struct Answer {
  bool is_error;
  std::string text;
};

// Sends one tools/call request through the message loop and unpacks the reply. The strings are
// joined without escaping, so args must already be a JSON object and tool must need no escapes.
// Just the first content item is read.
Answer call(Session& s, const std::string& tool, const std::string& args) {
  auto line = handle_line(s, "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
                                 "\",\"arguments\":" + args + "}}");
  auto v = parse_json_line(*line).value();
  return {v["result"]["isError"].get<bool>(), v["result"]["content"][0]["text"].get<std::string>()};
}

TEST(RealModels, MicroGridThroughTheServer) {
  if (!fs::exists(models_dir / "cgmes3-MicroGrid")) GTEST_SKIP() << "no shared data";
  Session s = new_session(models_dir);
  const Answer summary = call(s, "summary", "{\"path\":\"cgmes3-MicroGrid\"}");
  ASSERT_FALSE(summary.is_error) << summary.text;
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(summary.text.rfind("Model set cgmes3-MicroGrid \xE2\x80\x94 10 file(s), 1930 objects\n", 0), 0u);
  EXPECT_NE(summary.text.find("  20210209T1930Z_1D_BE_EQ_9.xml [EQ, OP, SC] (169 kB)\n"), std::string::npos);
  EXPECT_NE(summary.text.find("\nModel headers:\n  FullModel "), std::string::npos);

  // The class is given in lower case, and the limit shortens the listing but not the count, which
  // stays 12.
  const Answer lines = call(s, "find_objects", "{\"path\":\"cgmes3-MicroGrid\",\"class\":\"aclinesegment\",\"limit\":2}");
  EXPECT_EQ(lines.text.substr(0, lines.text.find('\n')), "12 matching object(s):");
  // The id is given without the leading underscore that the answer shows.
  const Answer line = call(s, "get_object", "{\"path\":\"cgmes3-MicroGrid\",\"mrid\":\"b58bf21a-096a-4dae-9a01-3f03b60c24c7\"}");
  ASSERT_FALSE(line.is_error) << line.text;
  EXPECT_EQ(line.text.substr(0, line.text.find('\n')), "ACLineSegment _b58bf21a-096a-4dae-9a01-3f03b60c24c7 \"BE-Line_2\"");
  // This property belongs to terminals, so finding it here shows that the objects referring to the
  // line are listed.
  EXPECT_NE(line.text.find("Terminal.ConductingEquipment"), std::string::npos);
}

TEST(RealModels, NetworkCodeDatasets) {
  const fs::path nc = models_dir / "relicapgrid" / "NetworkCode" / "Galia" / "cimxml";
  if (!fs::exists(nc)) GTEST_SKIP() << "no shared data";
  Session s = new_session(models_dir);
  const Answer summary = call(s, "summary", "{\"path\":\"" + nc.string() + "\"}");
  ASSERT_FALSE(summary.is_error) << summary.text;
  // These sets are headed by a dataset rather than a FullModel.
  EXPECT_NE(summary.text.find("  nc:Dataset "), std::string::npos);
  const Answer ra = call(s, "find_objects", "{\"path\":\"" + nc.string() + "\",\"class\":\"RemedialAction\"}");
  // The class must be known and the search must succeed; the number of matches is left open.
  EXPECT_FALSE(ra.is_error) << ra.text;
}

// Every model set answers: a summary, or a decoding error for the files the
// data's README calls malformed.
TEST(RealModels, EveryModelSetAnswers) {
  if (!fs::exists(models_dir)) GTEST_SKIP() << "no shared data";
  // One session serves all the sets, so each summary is asked of a server that has already handled
  // the earlier ones.
  Session s = new_session(models_dir);
  std::vector<fs::path> dirs;
  workspace::find_model_sets(models_dir, 8, dirs);
  std::size_t sets = 0, decoded = 0;
  for (const fs::path& d : dirs) {
    const std::string dir = workspace::display_relative(s.workspace, d);
    ++sets;
    const Answer a = call(s, "summary", "{\"path\":\"" + dir + "\"}");
    // An error is accepted under two conditions together: its text starts with "decoding " and the
    // set's path contains nc-openrao. Any other failing set fails the test, but the loop goes on
    // to the rest.
    if (a.is_error) {
      EXPECT_EQ(a.text.rfind("decoding ", 0), 0u) << dir << ": " << a.text;
      EXPECT_NE(dir.find("nc-openrao"), std::string::npos) << dir << ": " << a.text;
    } else {
      ++decoded;
    }
  }
  // Without these floors the test would pass when discovery found nothing, or when few sets could
  // be decoded.
  EXPECT_GT(sets, 100u);
  EXPECT_GT(decoded, 100u);
}

}  // namespace
}  // namespace wren::mcp
