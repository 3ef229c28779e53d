#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/read_pipeline.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "workspace/model_set_cache.h"
#include "tool_call_support.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

// The cache is met here through the tools, as a client meets it.
using namespace wren::workspace;

constexpr const char* file_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
    "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\" "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";

const std::string eq_file =
    std::string(file_head) +
    "<md:FullModel rdf:about=\"urn:uuid:m1\">"
    "<md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>"
    "<md:Model.profile>http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0</md:Model.profile>"
    "<md:Model.version>1</md:Model.version></md:FullModel>\n"
    "<cim:Substation rdf:ID=\"_s1\"><cim:IdentifiedObject.name>North</cim:IdentifiedObject.name></cim:Substation>\n"
    "<cim:Breaker rdf:ID=\"_b2\"><cim:IdentifiedObject.name>Alpha</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/>"
    "<cim:Switch.open>true </cim:Switch.open></cim:Breaker>\n"
    "<cim:Breaker rdf:ID=\"_b1\"><cim:IdentifiedObject.name>Alpha</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/>"
    "<cim:Switch.open>false</cim:Switch.open></cim:Breaker>\n"
    "<cim:Breaker rdf:ID=\"_b0\"><cim:Equipment.EquipmentContainer rdf:resource=\"#_gone\"/></cim:Breaker>\n"
    "<cim:ACLineSegment rdf:ID=\"_l1\"><cim:IdentifiedObject.name>Line one</cim:IdentifiedObject.name>"
    "<cim:IdentifiedObject.description>" +
    std::string(600, 'd') +
    "</cim:IdentifiedObject.description>"
    "</cim:ACLineSegment>\n"
    "<cim:Terminal rdf:ID=\"_t1\"><cim:Terminal.ConductingEquipment rdf:resource=\"#_l1\"/>"
    "<cim:Terminal.phases rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode.ABC\"/>"
    "<cim:IdentifiedObject.name>T</cim:IdentifiedObject.name><cim:IdentifiedObject.name>T2</cim:IdentifiedObject.name>"
    "</cim:Terminal>\n"
    "</rdf:RDF>\n";

class ModelTools : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("wren_tools_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "set");
    root_ = fs::canonical(root_);
    write("set/eq.xml", eq_file);
    session_ = new_session(root_);
    session_.workspace.file_identity = &wren::mcp::testing::settled_identity;
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
    ++writes_;
  }
  // Stamps as settled_identity gives them, but with a change time that moves
  // at every write the test makes, as the kernel's does once its clock has
  // ticked: a test that rewrites a file need not wait for the tick.
  void use_ticking_identity() {
    session_.workspace.file_identity = [this](const fs::path& path) {
      FileStamp stamp = wren::mcp::testing::settled_identity(path);
      if (stamp) stamp->change_nanoseconds = static_cast<std::int64_t>(writes_);
      return stamp;
    };
  }
  ToolOutcome call(const std::string& tool, const std::string& args) {
    return testing::call_tool_text(session_, tool, args);
  }
  fs::path root_;
  Session session_;
  std::uint64_t writes_ = 0;
};

TEST_F(ModelTools, CacheReusesAndRenews) {
  auto first = open_model_set(session_.workspace, std::string_view("set"));
  ASSERT_TRUE((first).ok());
  ModelSetEntry* entry = first.value();
  const model::CimObject* object = entry->model->find_object("_b1");
  // The same set by its absolute path is the same entry, not decoded again.
  auto again = open_model_set(session_.workspace, (root_ / "set").string());
  ASSERT_TRUE((again).ok());
  EXPECT_EQ(again.value()->model->find_object("_b1"), object);
  // A touched file is decoded again.
  fs::last_write_time(root_ / "set/eq.xml", fs::last_write_time(root_ / "set/eq.xml") + std::chrono::seconds(5));
  auto touched = open_model_set(session_.workspace, std::string_view("set"));
  ASSERT_TRUE((touched).ok());
  EXPECT_NE(touched.value()->model->find_object("_b1"), object);
  // A decoding failure is reported with the set's path and is not cached.
  write("set/bad.xml", std::string(file_head) + "<cim:Breaker rdf:ID=\"_x\">");
  auto bad = open_model_set(session_.workspace, std::string_view("set"));
  ASSERT_TRUE(!bad.ok());
  EXPECT_EQ(bad.error().message.rfind("decoding " + (root_ / "set").string() + ": ", 0), 0u);
  fs::remove(root_ / "set/bad.xml");
  EXPECT_TRUE(open_model_set(session_.workspace, std::string_view("set")).ok());
}

// A file rewritten with other content under its old last-write time, as
// `cp -p`, `rsync -t` or `tar x` leave it, is read again: in place (same
// size, same inode) or replaced by another file (another inode).
TEST_F(ModelTools, CacheSeesAFileReplacedUnderItsOldTimeStamp) {
  const fs::path file = root_ / "set/eq.xml";
  const struct {
    const char* name;
    bool replace;  // a new file renamed over the old one, else written in place
  } ways[] = {{"written in place", false}, {"renamed over it", true}};
  const char* names[] = {"North", "South", "Ouest"};  // one length: the size stays
  int current = 0;
  use_ticking_identity();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ToolOutcome before = call("get_object", R"({"path":"set","mrid":"_s1"})");
    ASSERT_NE(before.text.find(names[current]), std::string::npos) << before.text;
    const auto stamp = fs::last_write_time(file);
    std::string text = eq_file;
    text.replace(text.find("North"), 5, names[current + 1]);
    if (way.replace) {
      write("set/eq.xml.new", text);
      fs::last_write_time(root_ / "set/eq.xml.new", stamp);
      fs::rename(root_ / "set/eq.xml.new", file);
    } else {
      write("set/eq.xml", text);
      fs::last_write_time(file, stamp);
    }
    ASSERT_EQ(fs::last_write_time(file), stamp);
    ASSERT_EQ(fs::file_size(file), eq_file.size());
    ++current;
    ToolOutcome after = call("get_object", R"({"path":"set","mrid":"_s1"})");
    EXPECT_NE(after.text.find(names[current]), std::string::npos) << after.text;
  }
}

// Stamps in whole seconds, the change time the last-write time, as a coarse
// file system keeps them: a rewrite of the same size within a second keeps the
// file's whole identity.
FileStamp whole_second_identity(const fs::path& path) {
  FileStamp stamp = stat_identity(path);
  if (stamp) {
    stamp->write_nanoseconds = 0;
    stamp->change_seconds = stamp->write_seconds;
    stamp->change_nanoseconds = 0;
  }
  return stamp;
}

// On such a file system, a file whose stamps were within their resolution of
// the moment it was read (the second a call read it, or later) is read again
// at the next call, which so sees a rewrite that kept every stamp; one whose
// stamps were older than that is trusted while they stay. The listing of
// the directory (its files' headers) and the model go alike.
TEST_F(ModelTools, ARewriteThatKeepsEveryStampIsSeenWhileTheStampsAreRecent) {
  session_.workspace.file_identity = &whole_second_identity;
  const fs::path file = root_ / "set/eq.xml";
  using std::chrono::seconds;
  const struct {
    const char* name;
    seconds offset;  // of the stamp from the present second
    bool seen;
  } cases[] = {
      // A second ahead, so that a busy machine's delay of a second or two
      // before the call still reads it within the resolution.
      {"stamped as it is read", seconds(1), true},
      {"stamped a minute before", seconds(-60), false},
  };
  std::string core = "CoreEquipment-EU";
  std::string other = "OtherEquipmentX";
  other.resize(core.size(), 'X');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.workspace.model_sets.clear();
    session_.workspace.probed_files.clear();
    write("set/eq.xml", eq_file);
    const auto stamp = std::chrono::floor<seconds>(fs::file_time_type::clock::now()) + c.offset;
    fs::last_write_time(file, stamp);
    const FileStamp identity = whole_second_identity(file);
    ASSERT_NE(call("get_object", R"({"path":"set","mrid":"_s1"})").text.find("North"), std::string::npos);
    ASSERT_NE(call("list_model_sets", "{}").text.find("eq.xml [EQ, SC]"), std::string::npos);

    std::string text = eq_file;
    text.replace(text.find("North"), 5, "South");
    text.replace(text.find(core), core.size(), other);
    write("set/eq.xml", text);
    fs::last_write_time(file, stamp);
    ASSERT_EQ(whole_second_identity(file), identity);

    const std::string got = call("get_object", R"({"path":"set","mrid":"_s1"})").text;
    EXPECT_EQ(got.find("South") != std::string::npos, c.seen) << got;
    EXPECT_EQ(got.find("North") != std::string::npos, !c.seen) << got;
    const std::string listed = call("list_model_sets", "{}").text;
    EXPECT_EQ(listed.find("eq.xml [SC]") != std::string::npos, c.seen) << listed;
    // The summary describes the files as the model it answers from read them.
    const std::string summary = call("summary", R"({"path":"set"})").text;
    EXPECT_EQ(summary.find("eq.xml [SC]") != std::string::npos, c.seen) << summary;
    EXPECT_EQ(summary.find(other) != std::string::npos, c.seen) << summary;
  }
}

// Stamps and a clock the test sets, in whole seconds: every file's
// last-write and change times (its size, device and inode are its own), and
// the moment the session takes for now.
struct SetStamps {
  std::int64_t now = 0;
  std::int64_t write = 0;
  std::int64_t change = 0;
  void give_to(Session& session) {
    session.workspace.file_identity = [this](const fs::path& path) {
      FileStamp stamp = stat_identity(path);
      if (stamp) *stamp = FileIdentity{write, 0, change, 0, stamp->size, stamp->device, stamp->inode};
      return stamp;
    };
    session.workspace.clock = [this] { return Moment{now} * 1'000'000'000; };
  }
};

// The cache trusts a file's change time, which no user tool can set, and
// not its last-write time: one a day ahead (`touch -d`, an archive from a
// machine whose clock runs fast) is cached like any other. A file whose
// change time was within two seconds of the moment it was read, or ahead of
// the clock, may have been rewritten since under the same stamps: its bytes
// are read and compared with those its model was decoded from at each call,
// and the set is decoded again only when they differ. Once its change time
// is two seconds behind the clock, its stamps alone are trusted again.
TEST_F(ModelTools, TheCacheTrustsTheChangeTimeAndChecksARacyFileByItsBytes) {
  constexpr std::int64_t t = 1'700'000'000;
  constexpr std::int64_t day = 86'400;
  SetStamps stamps{t, t + day, t - 3600};
  stamps.give_to(session_);
  const fs::path set = root_ / "set";
  const struct {
    const char* what;
    std::int64_t now;
    std::int64_t change;
    const char* rewrite;  // a name of the same length written in place, keeping every stamp
    const char* name;     // the answer's
    bool decoded;
    bool checked;  // the file's bytes are to be compared at the next call
  } steps[] = {
      {"the first call, the last-write time a day ahead", t, t - 3600, nullptr, "North", true, false},
      {"the future last-write time is trusted", t + 5, t - 3600, nullptr, "North", false, false},
      {"its change time alone moved as it is read: checked by its bytes", t + 5, t + 5, nullptr, "North", false, true},
      {"unchanged and still racy: read, not decoded", t + 6, t + 5, nullptr, "North", false, true},
      {"rewritten within the racy span under every stamp", t + 6, t + 5, "South", "South", true, true},
      {"two seconds on: the bytes match, the stamps tell from now on", t + 8, t + 5, nullptr, "South", false, false},
      {"a change time a day ahead: checked by its bytes", t + 8, t + day, nullptr, "South", false, true},
      {"an hour later, still ahead: read, not decoded", t + 3600, t + day, nullptr, "South", false, true},
      {"rewritten under every stamp", t + 3601, t + day, "Ouest", "Ouest", true, true},
      {"and unchanged again", t + 3602, t + day, nullptr, "Ouest", false, true},
  };
  const model::ModelIndex* model = nullptr;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    stamps.now = step.now;
    stamps.change = step.change;
    if (step.rewrite != nullptr) {
      std::string text = eq_file;
      text.replace(text.find("North"), 5, step.rewrite);
      write("set/eq.xml", text);
    }
    const ToolOutcome got = call("get_object", R"({"path":"set","mrid":"_s1"})");
    EXPECT_NE(got.text.find(std::string("\"") + step.name + "\""), std::string::npos) << got.text;
    const ModelSetEntry& entry = session_.workspace.model_sets.at(set);
    EXPECT_EQ(entry.model.get() != model, step.decoded);
    model = entry.model.get();
    EXPECT_EQ(entry.unsettled.size(), step.checked ? 1u : 0u);
  }
}

// A set first opened by validate keeps the digests of its racy files alike.
TEST_F(ModelTools, ASetFirstValidatedChecksItsRacyFilesByTheirBytes) {
  constexpr std::int64_t t = 1'700'000'000;
  SetStamps stamps{t, t, t};
  stamps.give_to(session_);
  write("set/tp.xml", std::string(file_head) + "<cim:Terminal rdf:about=\"#_t1\"/>\n</rdf:RDF>\n");
  ASSERT_EQ(call("validate", R"({"path":"set"})").kind, ToolOutcome::Kind::Ok);
  const ModelSetEntry& entry = session_.workspace.model_sets.at(root_ / "set");
  ASSERT_EQ(entry.unsettled.size(), 2u);
  EXPECT_EQ(entry.unsettled[0].digest, model::file_digest(root_ / "set/eq.xml"));
  EXPECT_EQ(entry.unsettled[1].digest, model::file_digest(root_ / "set/tp.xml"));
  const model::ModelIndex* model = entry.model.get();
  stamps.now = t + 1;
  EXPECT_NE(call("get_object", R"({"path":"set","mrid":"_s1"})").text.find("\"North\""), std::string::npos);
  EXPECT_EQ(session_.workspace.model_sets.at(root_ / "set").model.get(), model);
  std::string text = eq_file;
  text.replace(text.find("North"), 5, "South");
  write("set/eq.xml", text);
  EXPECT_NE(call("get_object", R"({"path":"set","mrid":"_s1"})").text.find("\"South\""), std::string::npos);
}

// Changes the file's metadata by `change` until its change time moves (the
// kernel's clock may not have ticked since the last change).
template <class Change>
void change_until_change_time_moves(const fs::path& file, Change change) {
  const FileStamp before = stat_identity(file);
  for (int tries = 0; tries < 1000 && stat_identity(file) == before; ++tries) {
    change();
    ::usleep(2000);
  }
  ASSERT_NE(stat_identity(file), before);
}

// A file whose identity changed in its change time alone (its mode, owner or
// access time set) is checked by its bytes, not decoded again, and answers
// as before; its new stamps are trusted from then on, being older than the
// racy span. A rewrite under restored size and last-write time moves the
// change time alike, and is decoded again, as is a change its stamps tell.
TEST_F(ModelTools, AChangeOfMetadataAloneIsCheckedByTheFilesBytes) {
  write("set/tp.xml", std::string(file_head) + "<cim:Terminal rdf:about=\"#_t1\"/>\n</rdf:RDF>\n");
  const fs::path file = root_ / "set/eq.xml";
  const auto set_mode_again = [&] { fs::permissions(file, fs::status(file).permissions(), fs::perm_options::replace); };
  const auto set_access_time = [&] {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const auto rewrite_under_old_stamps = [&] {
    const auto stamp = fs::last_write_time(file);
    std::string text = eq_file;
    text.replace(text.find("North"), 5, "South");
    write("set/eq.xml", text);
    fs::last_write_time(file, stamp);
    ASSERT_EQ(fs::file_size(file), eq_file.size());
  };
  const auto set_write_time = [&] {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  };
  const struct {
    const char* what;
    std::function<void()> change;
    bool decoded;
    const char* name;  // the answer's
  } cases[] = {
      {"chmod to the same mode", set_mode_again, false, "North"},
      {"touch -a", set_access_time, false, "North"},
      {"bytes rewritten, size and last-write time restored", rewrite_under_old_stamps, true, "South"},
      {"touch -m", set_write_time, true, "North"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("set/eq.xml", eq_file);
    session_.workspace.model_sets.clear();
    const std::string before = call("summary", R"({"path":"set"})").text;
    const ModelSetEntry& entry = session_.workspace.model_sets.at(root_ / "set");
    ASSERT_TRUE(entry.unsettled.empty());
    // Held, so that a new model cannot take its address.
    const std::shared_ptr<const model::ModelIndex> model = entry.model;
    change_until_change_time_moves(file, c.change);
    const std::string summary = call("summary", R"({"path":"set"})").text;
    const ToolOutcome got = call("get_object", R"({"path":"set","mrid":"_s1"})");
    EXPECT_NE(got.text.find(std::string("\"") + c.name + "\""), std::string::npos) << got.text;
    const ModelSetEntry& now = session_.workspace.model_sets.at(root_ / "set");
    EXPECT_EQ(now.model != model, c.decoded);
    if (!c.decoded) {
      EXPECT_EQ(summary, before);
    }
    EXPECT_EQ(now.stamps, file_stamps(now.files, session_.workspace.file_identity));
    EXPECT_TRUE(now.unsettled.empty());
  }
}

// A file whose change time alone moves to within the racy span is checked by
// its bytes at each call until that time is two seconds behind the clock.
TEST_F(ModelTools, AChangeTimeMovedToTheRacySpanIsCheckedUntilItSettles) {
  constexpr std::int64_t t = 1'700'000'000;
  SetStamps stamps{t, t - 3600, t - 3600};
  stamps.give_to(session_);
  const struct {
    const char* what;
    std::int64_t now;
    std::int64_t change;
    const char* rewrite;  // a name of the same length written in place, keeping every stamp
    bool decoded;
    bool checked;  // the file's bytes are to be compared at the next call
  } steps[] = {
      {"the first call", t, t - 3600, nullptr, true, false},
      {"the change time alone moved to now", t + 1, t + 1, nullptr, false, true},
      {"still racy: read, not decoded", t + 2, t + 1, nullptr, false, true},
      {"two seconds on: settled", t + 4, t + 1, nullptr, false, false},
      {"moved again, and the bytes with it", t + 5, t + 5, "South", true, true},
  };
  std::shared_ptr<const model::ModelIndex> model;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    stamps.now = step.now;
    stamps.change = step.change;
    if (step.rewrite != nullptr) {
      std::string text = eq_file;
      text.replace(text.find("North"), 5, step.rewrite);
      write("set/eq.xml", text);
    }
    const ToolOutcome got = call("get_object", R"({"path":"set","mrid":"_s1"})");
    const char* name = step.rewrite != nullptr ? step.rewrite : "North";
    EXPECT_NE(got.text.find(std::string("\"") + name + "\""), std::string::npos) << got.text;
    const ModelSetEntry& entry = session_.workspace.model_sets.at(root_ / "set");
    EXPECT_EQ(entry.model != model, step.decoded);
    model = entry.model;
    EXPECT_EQ(entry.unsettled.size(), step.checked ? 1u : 0u);
  }
}

// The listing of a directory likewise: a file's start is read again only
// while its change time is within two seconds of the last reading, never
// for its last-write time alone.
TEST_F(ModelTools, AListedFileIsReadAgainForItsChangeTimeAlone) {
  constexpr std::int64_t t = 1'700'000'000;
  SetStamps stamps{t, t + 86'400, t - 3600};
  stamps.give_to(session_);
  const struct {
    const char* what;
    std::int64_t now;
    std::int64_t change;
    std::int64_t probed_at;  // when its start was last read
  } steps[] = {
      {"the first listing", t, t - 3600, t},
      {"the future last-write time is trusted", t + 10, t - 3600, t},
      {"changed", t + 20, t + 20, t + 20},
      {"racy when read: read again", t + 21, t + 20, t + 21},
      {"still racy when last read: read again", t + 30, t + 20, t + 30},
      {"no longer racy when last read", t + 40, t + 20, t + 30},
      {"a change time ahead of the clock", t + 50, t + 86'400, t + 50},
      {"still ahead: read again", t + 60, t + 86'400, t + 60},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    stamps.now = step.now;
    stamps.change = step.change;
    ASSERT_NE(call("list_model_sets", "{}").text.find("eq.xml [EQ, SC]"), std::string::npos);
    const ProbedFile& file = session_.workspace.probed_files.at((root_ / "set").native()).files.at("eq.xml");
    EXPECT_EQ(file.probed_at, Moment{step.probed_at} * 1'000'000'000);
  }
}

// The record of which files are CIM files is held within the cache's budget:
// listed directories are kept while there is room, and dropped, least
// recently used first, past it.
TEST_F(ModelTools, ProbedDirectoriesAreHeldWithinTheCacheBudget) {
  for (int i = 0; i < 5; ++i) write("many/s" + std::to_string(i) + "/a.xml", eq_file);
  ASSERT_EQ(call("list_model_sets", R"({"root":"many"})").kind, ToolOutcome::Kind::Ok);
  EXPECT_EQ(session_.workspace.probed_files.size(), 6u);  // many and its five sets
  std::uint64_t held = 0;
  for (const auto& [dir, record] : session_.workspace.probed_files) held += record.bytes;
  session_.workspace.cache_budget = held / 2;
  const ToolOutcome again = call("list_model_sets", R"({"root":"many"})");
  EXPECT_NE(again.text.find("5 model set(s)"), std::string::npos) << again.text;
  std::uint64_t kept = 0;
  for (const auto& [dir, record] : session_.workspace.probed_files) kept += record.bytes;
  EXPECT_LE(kept, session_.workspace.cache_budget);
  EXPECT_LT(session_.workspace.probed_files.size(), 6u);
  EXPECT_GT(session_.workspace.probed_files.size(), 0u);
}

// Listing a set reads the header of a file only when the file is new or its
// identity changed: a verdict kept for a file as it is stands, even one its
// header would not give (forged here to show that nothing was read); a
// changed identity has the header read again; a file gone leaves the memo.
TEST_F(ModelTools, ListingReadsOnlyHeadersOfNewOrChangedFiles) {
  write("set/notes.xml", "<notes>no CIM here</notes>\n");
  write("set/other.txt", eq_file);
  const fs::path set = root_ / "set";
  ListedFiles first = list_model_set_files(session_.workspace, set);
  ASSERT_EQ(first.files, std::vector<fs::path>{set / "eq.xml"});
  ASSERT_EQ(first.stamps, file_stamps(first.files, session_.workspace.file_identity));
  ASSERT_EQ(first.heads.size(), 1u);
  EXPECT_EQ(first.heads[0].bytes, eq_file.size());
  auto& known = session_.workspace.probed_files[set.native()].files;
  ASSERT_EQ(known.size(), 2u);  // the two .xml files, CIM or not
  EXPECT_TRUE(known.at("eq.xml").cim);
  EXPECT_FALSE(known.at("notes.xml").cim);

  known.at("eq.xml").cim = false;
  known.at("notes.xml").cim = true;
  ListedFiles forged = list_model_set_files(session_.workspace, set);
  EXPECT_EQ(forged.files, std::vector<fs::path>{set / "notes.xml"});

  for (const char* name : {"eq.xml", "notes.xml"}) {
    fs::last_write_time(set / name, fs::last_write_time(set / name) + std::chrono::seconds(5));
  }
  fs::remove(set / "other.txt");
  write("set/late.xml", eq_file);
  ListedFiles read_again = list_model_set_files(session_.workspace, set);
  EXPECT_EQ(read_again.files, (std::vector<fs::path>{set / "eq.xml", set / "late.xml"}));
  EXPECT_EQ(read_again.stamps, file_stamps(read_again.files, session_.workspace.file_identity));

  fs::remove(set / "notes.xml");
  list_model_set_files(session_.workspace, set);
  EXPECT_EQ(session_.workspace.probed_files[set.native()].files.count("notes.xml"), 0u);
  EXPECT_TRUE(list_model_set_files(session_.workspace, root_ / "missing").files.empty());
  EXPECT_EQ(session_.workspace.probed_files.count((root_ / "missing").native()), 0u);
}

// A file whose header comes to name a CIM namespace, or stops naming one,
// under its old size and last-write time joins or leaves the set at the
// next call: its change time moved.
TEST_F(ModelTools, CacheSeesAHeaderChangeUnderTheOldTimeStamp) {
  const std::string cim = std::string(file_head) + "<cim:Substation rdf:ID=\"_s9\"/>\n</rdf:RDF>\n";
  std::string plain = cim;
  for (std::size_t at = plain.find("iec.ch"); at != std::string::npos; at = plain.find("iec.ch", at)) {
    plain.replace(at, 6, "iec.cx");
  }
  ASSERT_EQ(plain.size(), cim.size());
  const fs::path file = root_ / "set/late.xml";
  const struct {
    const char* name;
    const std::string& text;
    bool listed;
  } steps[] = {{"plain", plain, false}, {"now CIM", cim, true}, {"plain again", plain, false}};
  std::optional<fs::file_time_type> stamp;
  use_ticking_identity();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    write("set/late.xml", step.text);
    if (stamp) fs::last_write_time(file, *stamp);
    stamp = fs::last_write_time(file);
    ToolOutcome got = call("get_object", R"({"path":"set","mrid":"_s9"})");
    EXPECT_EQ(got.text.find("no object"), step.listed ? std::string::npos : 0u) << got.text;
  }
}

TEST_F(ModelTools, CacheDropsLeastRecentlyUsedPastItsBudget) {
  for (const char* set : {"a", "b", "c"}) write(std::string(set) + "/eq.xml", eq_file);
  auto open = [&](const char* set) {
    auto opened = open_model_set(session_.workspace, std::string_view(set));
    EXPECT_TRUE((opened).ok()) << set;
  };
  open("a");
  const std::uint64_t one = entry_bytes(session_.workspace.model_sets.begin()->second);
  ASSERT_GT(one, 0u);
  // Room for two entries of this size, not three.
  session_.workspace.cache_budget = 2 * one + one / 2;
  open("b");
  open("a");  // now b is the least recently used
  open("c");
  EXPECT_EQ(session_.workspace.model_sets.size(), 2u);
  EXPECT_TRUE(session_.workspace.model_sets.contains(root_ / "a"));
  EXPECT_FALSE(session_.workspace.model_sets.contains(root_ / "b"));
  EXPECT_TRUE(session_.workspace.model_sets.contains(root_ / "c"));
  // The entry in use stays even alone past the budget; a dropped one is decoded again, same answer.
  session_.workspace.cache_budget = 0;
  const ToolOutcome before = call("find_objects", R"({"path":"b","class":"Breaker"})");
  EXPECT_EQ(session_.workspace.model_sets.size(), 1u);
  EXPECT_TRUE(session_.workspace.model_sets.contains(root_ / "b"));
  EXPECT_EQ(call("find_objects", R"({"path":"a","class":"Breaker"})").text, before.text);
  EXPECT_NE(before.text.find("_b1"), std::string::npos) << before.text;
}

TEST_F(ModelTools, NulInAPathNamesNothing) {
  const std::string with_nul = std::string("set") + '\0' + "/../x";
  auto opened = open_model_set(session_.workspace, std::string_view(with_nul));
  ASSERT_TRUE(!opened.ok());
  EXPECT_EQ(opened.error().message,
            (root_ / with_nul).string() + " does not exist (paths are relative to " + root_.string() + ")");
  EXPECT_EQ(call("list_model_sets", "{\"root\":\"set\\u0000\"}").kind, ToolOutcome::Kind::Err);
}

TEST_F(ModelTools, OpenErrors) {
  auto missing = open_model_set(session_.workspace, std::string_view("nope"));
  EXPECT_EQ(missing.error().message,
            (root_ / "nope").string() + " does not exist (paths are relative to " + root_.string() + ")");
  for (int i = 0; i < 25; ++i) write("many/s" + std::to_string(100 + i) + "/a.xml", eq_file);
  const std::string text = open_model_set(session_.workspace, std::string_view("many")).error().message;
  const std::string head = "many holds no CGMES or NC RDF/XML file. Model sets below it:\n  many/s100\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail = "\n  many/s119\n  \xE2\x80\xA6 and 5 more (list_model_sets)";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // A single file of any name is a model set of its own.
  write("single.dat", eq_file);
  EXPECT_TRUE(open_model_set(session_.workspace, std::string_view("single.dat")).ok());
}

TEST_F(ModelTools, Summary) {
  const ToolOutcome r = call("summary", "{\"path\":\"set\"}");
  ASSERT_EQ(r.kind, ToolOutcome::Kind::Ok) << r.text;
  EXPECT_EQ(r.text,
            "Model set set \xE2\x80\x94 1 file(s), 7 objects\n"
            "  eq.xml [EQ, SC] (3 kB)\n"
            "\nModel headers:\n"
            "  FullModel urn:uuid:m1\n"
            "    Model.profile = http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0, "
            "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0\n"
            "    Model.version = 1\n"
            "\nObjects by class (5 classes):\n"
            "        3  Breaker\n"
            "        1  ACLineSegment\n"
            "        1  FullModel\n"
            "        1  Substation\n"
            "        1  Terminal\n");
  EXPECT_EQ(call("summary", "{\"path\":\"set/eq.xml\"}").text.substr(0, 40), "Model set set/eq.xml \xE2\x80\x94 1 file(s), 7 ob");
}

TEST_F(ModelTools, FindObjects) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"value\":\"x\",\"class\":\"Qzx\"}", "`value` needs `attribute`"},
      {"{\"class\":\"Qzx\",\"path\":\"nowhere\"}", "unknown class `Qzx`"},
      {"{\"path\":\"set\",\"class\":\"switch\"}",
       "3 matching object(s):\nBreaker _b0\nBreaker _b1 \"Alpha\"\nBreaker _b2 \"Alpha\"\n"},
      {"{\"path\":\"set\",\"class\":\"ConductingEquipment\",\"limit\":0}",
       "4 matching object(s):\nACLineSegment _l1 \"Line one\"\n\xE2\x80\xA6 3 more not shown; raise `limit` or narrow "
       "the search.\n"},
      {"{\"path\":\"set\",\"attribute\":\"OPEN\",\"value\":\"TRUE\"}",
       "1 matching object(s):\nBreaker _b2 \"Alpha\"  [Switch.open = true]\n"},
      {"{\"path\":\"set\",\"attribute\":\"Equipment.EquipmentContainer\",\"value\":\"#s1\"}",
       "2 matching object(s):\nBreaker _b1 \"Alpha\"  [Equipment.EquipmentContainer = _s1]\nBreaker _b2 \"Alpha\"  "
       "[Equipment.EquipmentContainer = _s1]\n"},
      {"{\"path\":\"set\",\"attribute\":\"phases\",\"value\":\"PhaseCode.abc\"}",
       "1 matching object(s):\nTerminal _t1 \"T\"  [Terminal.phases = PhaseCode.ABC]\n"},
      {"{\"path\":\"set\",\"text\":\"LINE ONE\"}", "1 matching object(s):\nACLineSegment _l1 \"Line one\"\n"},
      {"{\"path\":\"set\",\"text\":\"_b0\"}", "1 matching object(s):\nBreaker _b0\n"},
      {"{\"path\":\"set\",\"text\":\"zzz\"}", "No matching objects."},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call("find_objects", args).text, text);
  }
}

TEST_F(ModelTools, GetObject) {
  for (const char* mrid : {"_s1", "s1", "##_s1", " #s1 ", "urn:uuid:s1"}) {
    SCOPED_TRACE(mrid);
    const ToolOutcome r = call("get_object", std::string("{\"path\":\"set\",\"mrid\":\"") + mrid + "\",\"limit\":1}");
    ASSERT_EQ(r.kind, ToolOutcome::Kind::Ok) << r.text;
    EXPECT_EQ(r.text,
              "Substation _s1 \"North\"\nclass chain: IdentifiedObject \xE2\x86\x92 PowerSystemResource \xE2\x86\x92 "
              "ConnectivityNodeContainer \xE2\x86\x92 EquipmentContainer \xE2\x86\x92 Substation\n"
              "\nFields:\n  IdentifiedObject.name = North\n"
              "\nReferenced by (2):\n  Breaker _b1 \"Alpha\" via Equipment.EquipmentContainer\n"
              "\xE2\x80\xA6 1 more not shown; raise `limit`.\n");
  }
  EXPECT_EQ(call("get_object", "{\"path\":\"set\",\"mrid\":\" #x \"}").text,
            "no object `#x` in this model set; find_objects searches by name");
  const std::string t = call("get_object", "{\"path\":\"set\",\"mrid\":\"t1\"}").text;
  EXPECT_NE(t.find("  IdentifiedObject.name = T; T2  (written more than once)\n"), std::string::npos);
  EXPECT_NE(t.find("  Terminal.ConductingEquipment = \xE2\x86\x92 ACLineSegment _l1 \"Line one\"\n"), std::string::npos);
  EXPECT_NE(t.find("  Terminal.phases = PhaseCode.ABC"), std::string::npos);
  const std::string b0 = call("get_object", "{\"path\":\"set\",\"mrid\":\"b0\"}").text;
  EXPECT_NE(b0.find("Equipment.EquipmentContainer = \xE2\x86\x92 _gone (not in this model set)\n"), std::string::npos);
  const std::string l1 = call("get_object", "{\"path\":\"set\",\"mrid\":\"_l1\"}").text;
  EXPECT_NE(l1.find(std::string(500, 'd') + "\xE2\x80\xA6 (600 characters)\n"), std::string::npos);
}

}  // namespace
}  // namespace wren::mcp
