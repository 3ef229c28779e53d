#include "workspace/model_set_cache.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/base.h"
#include "model/read_pipeline.h"
#include "workspace/discovery.h"
#include "workspace/probed_files.h"
#include "workspace/workspace.h"
#include "model_folder.h"
#include "set_stamps.h"

namespace wren::workspace {
namespace {

namespace fs = std::filesystem;
using wren::testing::declared_head;
using wren::testing::SetStamps;

const std::string eq_file =
    declared_head + wren::testing::eq_sc_model_header +
    "<cim:Substation rdf:ID=\"_s1\"><cim:IdentifiedObject.name>North</cim:IdentifiedObject.name></cim:Substation>\n"
    "<cim:Breaker rdf:ID=\"_b1\"><cim:IdentifiedObject.name>Alpha</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/></cim:Breaker>\n"
    "</rdf:RDF>\n";

// The EQ file with the substation's name replaced.
std::string eq_naming(std::string_view name) {
  std::string text = eq_file;
  text.replace(text.find("North"), 5, name);
  return text;
}

const std::string tp_file = declared_head + "<cim:Terminal rdf:about=\"#_t1\"/>\n</rdf:RDF>\n";

// The cache met through the workspace the tools hand it: its files stamped as
// settled unless a test gives stamps of its own.
class ModelSetCache : public wren::testing::ModelFolder {
 protected:
  void SetUp() override {
    ModelFolder::SetUp();
    write("set/eq.xml", eq_file);
    workspace_ = new_workspace(root_);
    workspace_.file_identity = &wren::testing::settled_identity;
  }
  void write(const fs::path& rel, const std::string& text) {
    ModelFolder::write(rel, text);
    ++writes_;
  }
  // Stamps as settled_identity gives them, but with a change time that moves
  // at every write the test makes, as the kernel's does once its clock has
  // ticked: a test that rewrites a file need not wait for the tick.
  void use_ticking_identity() {
    workspace_.file_identity = [this](const fs::path& path) {
      FileStamp stamp = wren::testing::settled_identity(path);
      if (stamp) stamp->change_nanoseconds = static_cast<std::int64_t>(writes_);
      return stamp;
    };
  }
  // The set's entry, opened (decoded or found cached); null on an error.
  ModelSetEntry* open(std::string_view path = "set") {
    auto opened = open_model_set(workspace_, path);
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    return opened.ok() ? opened.value() : nullptr;
  }
  // The name of the object the set holds under `id`, as the set opened now
  // gives it; "(none)" when it holds no such object.
  std::string name_of(std::string_view id, std::string_view path = "set") {
    ModelSetEntry* entry = open(path);
    if (entry == nullptr) return "(not opened)";
    const model::CimObject* object = entry->model->find_object(id);
    if (object == nullptr) return "(none)";
    return std::string(model::literal_value(*object, "IdentifiedObject.name").value_or("(no name)"));
  }
  const ModelSetEntry& entry(std::string_view path = "set") { return workspace_.model_sets.at(root_ / path); }

  Workspace workspace_;
  std::uint64_t writes_ = 0;
};

TEST_F(ModelSetCache, ReusesAndRenews) {
  ModelSetEntry* first = open();
  ASSERT_NE(first, nullptr);
  const model::CimObject* object = first->model->find_object("_b1");
  // The same set by its absolute path is the same entry, not decoded again.
  ModelSetEntry* again = open((root_ / "set").string());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->model->find_object("_b1"), object);
  // A file whose size changed is decoded again.
  write("set/eq.xml", eq_naming("Northern"));
  EXPECT_EQ(name_of("_s1"), "Northern");
  EXPECT_NE(entry().model->find_object("_b1"), object);
  // A decoding failure is reported with the set's path and is not cached.
  write("set/bad.xml", declared_head + "<cim:Breaker rdf:ID=\"_x\">");
  auto bad = open_model_set(workspace_, std::string_view("set"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message.rfind("decoding " + (root_ / "set").string() + ": ", 0), 0u);
  fs::remove(root_ / "set/bad.xml");
  EXPECT_NE(open(), nullptr);
}

// Changes the file by `change` until its identity moves (the kernel's clock
// may not have ticked since the last change).
void change_until_identity_moves(const fs::path& file, const std::function<void()>& change) {
  const FileStamp before = stat_identity(file);
  for (int tries = 0; tries < 1000 && stat_identity(file) == before; ++tries) {
    change();
    ::usleep(2000);
  }
  ASSERT_NE(stat_identity(file), before);
}

// A file whose identity changed but not its size is checked by its bytes:
// where they are those its model was decoded from, nothing is decoded and
// the file's new stamps are kept (being older than the racy span, they are
// trusted from then on); where they differ, the set is decoded again. A file
// whose size changed is decoded again without a look at its bytes.
TEST_F(ModelSetCache, AFileWhoseSizeStayedIsCheckedByItsBytes) {
  write("set/tp.xml", tp_file);
  const fs::path file = root_ / "set/eq.xml";
  // Writes `text` as the file: in place, or as a new file renamed over it
  // (an exporter's way), keeping its last-write time where `keep_time`.
  const auto put = [&](const std::string& text, bool renamed, bool keep_time) {
    const auto stamp = fs::last_write_time(file);
    const fs::path target = renamed ? root_ / "set/eq.xml.new" : file;
    write(fs::relative(target, root_), text);
    if (keep_time) fs::last_write_time(target, stamp);
    if (renamed) fs::rename(target, file);
  };
  const auto set_write_time = [&] { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5)); };
  const auto set_mode_again = [&] { fs::permissions(file, fs::status(file).permissions(), fs::perm_options::replace); };
  const auto set_access_time = [&] {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    bool decoded;
    const char* name;  // the substation's, as the set opened after the change gives it
  } cases[] = {
      {"touch -m", set_write_time, false, "North"},
      {"chmod to the same mode", set_mode_again, false, "North"},
      {"touch -a", set_access_time, false, "North"},
      {"the same bytes written again in place", [&] { put(eq_file, false, false); }, false, "North"},
      {"the same bytes renamed over it", [&] { put(eq_file, true, false); }, false, "North"},
      {"other bytes in place, the last-write time kept", [&] { put(eq_naming("South"), false, true); }, true, "South"},
      {"other bytes renamed over it, the last-write time kept", [&] { put(eq_naming("South"), true, true); }, true,
       "South"},
      {"other bytes in place", [&] { put(eq_naming("South"), false, false); }, true, "South"},
      {"a size of its own", [&] { put(eq_naming("Southern"), false, true); }, true, "Southern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("set/eq.xml", eq_file);
    workspace_.model_sets.clear();
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(entry().unsettled.empty());
    // Held, so that a new model cannot take its address.
    const std::shared_ptr<const model::ModelIndex> model = entry().model;
    change_until_identity_moves(file, c.change);
    EXPECT_EQ(name_of("_s1"), c.name);
    const ModelSetEntry& now = entry();
    EXPECT_EQ(now.model != model, c.decoded);
    EXPECT_EQ(now.stamps, file_stamps(now.files, workspace_.file_identity));
    EXPECT_TRUE(now.unsettled.empty());
  }
}

// On a coarse file system, a file whose stamps were within their resolution
// of the moment it was read (the second a call read it, or later) is read
// again at the next call, which so sees a rewrite that kept every stamp; one
// whose stamps were older than that is trusted while they stay. The listing
// of the directory (its files' headers) and the model go alike, and the model
// keeps the heads of the bytes it was decoded from.
TEST_F(ModelSetCache, ARewriteThatKeepsEveryStampIsSeenWhileTheStampsAreRecent) {
  workspace_.file_identity = &wren::testing::whole_second_identity;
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
  const auto listed_line = [&] {
    const ListedFiles listed = list_model_set_files(workspace_, root_ / "set");
    return listed.heads.size() == 1 ? model_header_line("eq.xml", listed.heads[0]) : "(not listed once)";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace_.model_sets.clear();
    workspace_.probed_files.clear();
    write("set/eq.xml", eq_file);
    const auto stamp = std::chrono::floor<seconds>(fs::file_time_type::clock::now()) + c.offset;
    fs::last_write_time(file, stamp);
    const FileStamp identity = wren::testing::whole_second_identity(file);
    ASSERT_EQ(name_of("_s1"), "North");
    ASSERT_EQ(listed_line().rfind("eq.xml [EQ, SC]", 0), 0u);

    std::string text = eq_naming("South");
    text.replace(text.find(core), core.size(), other);
    write("set/eq.xml", text);
    fs::last_write_time(file, stamp);
    ASSERT_EQ(wren::testing::whole_second_identity(file), identity);

    EXPECT_EQ(name_of("_s1"), c.seen ? "South" : "North");
    EXPECT_EQ(listed_line().rfind("eq.xml [SC]", 0) == 0, c.seen) << listed_line();
    const model::FileHead& head = entry().model->file_heads()[0];
    EXPECT_EQ(head.profiles.front().find(other) != std::string::npos, c.seen) << head.profiles.front();
  }
}

// The cache trusts a file's change time, which no user tool can set, and
// not its last-write time: one a day ahead (`touch -d`, an archive from a
// machine whose clock runs fast) is cached like any other. A file whose
// change time was within two seconds of the moment it was read, or ahead of
// the clock, may have been rewritten since under the same stamps: its bytes
// are read and compared with those its model was decoded from at each call,
// and the set is decoded again only when they differ. Once its change time
// is two seconds behind the clock, its stamps alone are trusted again.
TEST_F(ModelSetCache, TrustsTheChangeTimeAndChecksARacyFileByItsBytes) {
  constexpr std::int64_t t = 1'700'000'000;
  constexpr std::int64_t day = 86'400;
  SetStamps stamps{t, t + day, t - 3600};
  stamps.give_to(workspace_);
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
    if (step.rewrite != nullptr) write("set/eq.xml", eq_naming(step.rewrite));
    EXPECT_EQ(name_of("_s1"), step.name);
    EXPECT_EQ(entry().model.get() != model, step.decoded);
    model = entry().model.get();
    EXPECT_EQ(entry().unsettled.size(), step.checked ? 1u : 0u);
  }
}

// A file whose stamps moved but not its size is checked by its bytes; where
// its new change time is within the racy span, at each call until that time
// is two seconds behind the clock.
TEST_F(ModelSetCache, AMovedStampIsCheckedUntilItSettles) {
  write("set/tp.xml", tp_file);
  constexpr std::int64_t t = 1'700'000'000;
  SetStamps stamps{t, t - 3600, t - 3600};
  stamps.give_to(workspace_);
  const struct {
    const char* what;
    std::int64_t now;
    std::int64_t write;
    std::int64_t change;
    const char* rewrite;  // the substation's new name, written in place
    bool decoded;
    bool checked;  // the file's bytes are to be compared at the next call
  } steps[] = {
      {"the first call", t, t - 3600, t - 3600, nullptr, true, false},
      {"the change time alone moved to now", t + 1, t - 3600, t + 1, nullptr, false, true},
      {"still racy: read, not decoded", t + 2, t - 3600, t + 1, nullptr, false, true},
      {"two seconds on: settled", t + 4, t - 3600, t + 1, nullptr, false, false},
      {"the last-write time moved too, long before the call", t + 60, t + 10, t + 10, nullptr, false, false},
      {"both moved as it is read", t + 70, t + 70, t + 70, nullptr, false, true},
      {"settled", t + 80, t + 70, t + 70, nullptr, false, false},
      {"moved again, and the bytes with it", t + 90, t + 85, t + 85, "South", true, false},
      {"the size changed as it is read", t + 95, t + 95, t + 95, "Southern", true, true},
  };
  std::shared_ptr<const model::ModelIndex> model;
  const char* name = "North";
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    stamps.now = step.now;
    stamps.write = step.write;
    stamps.change = step.change;
    if (step.rewrite != nullptr) {
      write("set/eq.xml", eq_naming(step.rewrite));
      name = step.rewrite;
    }
    EXPECT_EQ(name_of("_s1"), name);
    EXPECT_EQ(entry().model != model, step.decoded);
    model = entry().model;
    // Both files' stamps moved alike; where the set was not decoded, each
    // was read and kept its place in the list while racy.
    EXPECT_EQ(entry().unsettled.size(), step.checked ? 2u : 0u);
  }
}

// The listing of a directory likewise: a file's start is read again only
// while its change time is within two seconds of the last reading, never
// for its last-write time alone.
TEST_F(ModelSetCache, AListedFileIsReadAgainForItsChangeTimeAlone) {
  constexpr std::int64_t t = 1'700'000'000;
  SetStamps stamps{t, t + 86'400, t - 3600};
  stamps.give_to(workspace_);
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
    ASSERT_EQ(list_model_set_files(workspace_, root_ / "set").files.size(), 1u);
    const ProbedFile& file = workspace_.probed_files.at((root_ / "set").native()).files.at("eq.xml");
    EXPECT_TRUE(file.cim);
    EXPECT_EQ(file.probed_at, Moment{step.probed_at} * 1'000'000'000);
  }
}

// The record of which files are CIM files is held within the cache's budget
// (trimmed to it after a listing, as after an opening): listed directories
// are kept while there is room, and dropped, least recently used first, past
// it.
TEST_F(ModelSetCache, ProbedDirectoriesAreHeldWithinItsBudget) {
  for (int i = 0; i < 5; ++i) write("many/s" + std::to_string(i) + "/a.xml", eq_file);
  std::vector<FoundSet> found;
  find_model_sets(workspace_, root_ / "many", 4, found);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(workspace_.probed_files.size(), 6u);  // many and its five sets
  std::uint64_t held = 0;
  for (const auto& [dir, record] : workspace_.probed_files) held += record.bytes;
  workspace_.cache_budget = held / 2;
  found.clear();
  find_model_sets(workspace_, root_ / "many", 4, found);
  EXPECT_EQ(found.size(), 5u);
  trim_model_set_cache(workspace_, nullptr);
  std::uint64_t kept = 0;
  for (const auto& [dir, record] : workspace_.probed_files) kept += record.bytes;
  EXPECT_LE(kept, workspace_.cache_budget);
  EXPECT_LT(workspace_.probed_files.size(), 6u);
  EXPECT_GT(workspace_.probed_files.size(), 0u);
}

// Listing a set reads the header of a file only when the file is new or its
// identity changed: a verdict kept for a file as it is stands, even one its
// header would not give (forged here to show that nothing was read); a
// changed identity has the header read again; a file gone leaves the memo.
TEST_F(ModelSetCache, ListingReadsOnlyHeadersOfNewOrChangedFiles) {
  write("set/notes.xml", "<notes>no CIM here</notes>\n");
  write("set/other.txt", eq_file);
  const fs::path set = root_ / "set";
  ListedFiles first = list_model_set_files(workspace_, set);
  ASSERT_EQ(first.files, std::vector<fs::path>{set / "eq.xml"});
  ASSERT_EQ(first.stamps, file_stamps(first.files, workspace_.file_identity));
  ASSERT_EQ(first.heads.size(), 1u);
  EXPECT_EQ(first.heads[0].bytes, eq_file.size());
  auto& known = workspace_.probed_files[set.native()].files;
  ASSERT_EQ(known.size(), 2u);  // the two .xml files, CIM or not
  EXPECT_TRUE(known.at("eq.xml").cim);
  EXPECT_FALSE(known.at("notes.xml").cim);

  known.at("eq.xml").cim = false;
  known.at("notes.xml").cim = true;
  ListedFiles forged = list_model_set_files(workspace_, set);
  EXPECT_EQ(forged.files, std::vector<fs::path>{set / "notes.xml"});

  for (const char* name : {"eq.xml", "notes.xml"}) {
    fs::last_write_time(set / name, fs::last_write_time(set / name) + std::chrono::seconds(5));
  }
  fs::remove(set / "other.txt");
  write("set/late.xml", eq_file);
  ListedFiles read_again = list_model_set_files(workspace_, set);
  EXPECT_EQ(read_again.files, (std::vector<fs::path>{set / "eq.xml", set / "late.xml"}));
  EXPECT_EQ(read_again.stamps, file_stamps(read_again.files, workspace_.file_identity));

  fs::remove(set / "notes.xml");
  list_model_set_files(workspace_, set);
  EXPECT_EQ(workspace_.probed_files[set.native()].files.count("notes.xml"), 0u);
  EXPECT_TRUE(list_model_set_files(workspace_, root_ / "missing").files.empty());
  EXPECT_EQ(workspace_.probed_files.count((root_ / "missing").native()), 0u);
}

// A file whose header comes to name a CIM namespace, or stops naming one,
// under its old size and last-write time joins or leaves the set at the
// next call: its change time moved.
TEST_F(ModelSetCache, SeesAHeaderChangeUnderTheOldTimeStamp) {
  const std::string cim = declared_head + "<cim:Substation rdf:ID=\"_s9\"/>\n</rdf:RDF>\n";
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
    EXPECT_EQ(name_of("_s9"), step.listed ? "(no name)" : "(none)");
  }
}

TEST_F(ModelSetCache, DropsLeastRecentlyUsedPastItsBudget) {
  for (const char* set : {"a", "b", "c"}) write(std::string(set) + "/eq.xml", eq_file);
  open("a");
  const std::uint64_t one = entry_bytes(workspace_.model_sets.begin()->second);
  ASSERT_GT(one, 0u);
  // Room for two entries of this size, not three.
  workspace_.cache_budget = 2 * one + one / 2;
  open("b");
  open("a");  // now b is the least recently used
  open("c");
  EXPECT_EQ(workspace_.model_sets.size(), 2u);
  EXPECT_TRUE(workspace_.model_sets.contains(root_ / "a"));
  EXPECT_FALSE(workspace_.model_sets.contains(root_ / "b"));
  EXPECT_TRUE(workspace_.model_sets.contains(root_ / "c"));
  // The entry in use stays even alone past the budget; a dropped one is
  // decoded again, with the same objects.
  workspace_.cache_budget = 0;
  EXPECT_EQ(name_of("_b1", "b"), "Alpha");
  EXPECT_EQ(workspace_.model_sets.size(), 1u);
  EXPECT_TRUE(workspace_.model_sets.contains(root_ / "b"));
  EXPECT_EQ(name_of("_b1", "a"), "Alpha");
  EXPECT_EQ(workspace_.model_sets.size(), 1u);
}

TEST_F(ModelSetCache, OpenErrors) {
  auto missing = open_model_set(workspace_, std::string_view("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            (root_ / "nope").string() + " does not exist (paths are relative to " + root_.string() + ")");
  // A path holding a NUL names nothing, whatever follows it.
  const std::string with_nul = std::string("set") + '\0' + "/../x";
  auto nul = open_model_set(workspace_, std::string_view(with_nul));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message,
            (root_ / with_nul).string() + " does not exist (paths are relative to " + root_.string() + ")");
  for (int i = 0; i < 25; ++i) write("many/s" + std::to_string(100 + i) + "/a.xml", eq_file);
  auto none = open_model_set(workspace_, std::string_view("many"));
  ASSERT_FALSE(none.ok());
  const std::string text = none.error().message;
  const std::string head = "many holds no CGMES or NC RDF/XML file. Model sets below it:\n  many/s100\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail = "\n  many/s119\n  \xE2\x80\xA6 and 5 more (list_model_sets)";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // A single file of any name is a model set of its own.
  write("single.dat", eq_file);
  EXPECT_EQ(name_of("_s1", "single.dat"), "North");
}

}  // namespace
}  // namespace wren::workspace
