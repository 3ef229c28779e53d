#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <tuple>
#include <thread>
#include <utility>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/merge.h"
#include "model/read_pipeline.h"
#include "model/windowed_file.h"
#include "model_fixture.h"
#include "plain_merge.h"
#include "util/byte_digest.h"
#include "util/thread_crew.h"

namespace wren::model {
namespace {

namespace fs = std::filesystem;
using testing::dump;
using testing::merge_plainly;
using testing::test_registry;
using testing::doc;

const std::string head =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://example.org/CIM#\">\n";

// Files written for one test into a directory of its own (the process id
// keeps test runs from several checkouts at once apart).
class Files {
 public:
  explicit Files(const std::string& name)
      : dir_(fs::path(::testing::TempDir()) / ("decode_set_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Files() { fs::remove_all(dir_); }

  std::string add(const std::string& body, bool wrap = true) {
    const std::string path = (dir_ / ("f" + std::to_string(100 + paths_.size()) + ".xml")).string();
    const std::string text = wrap ? head + body + "</rdf:RDF>\n" : body;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    paths_.push_back(path);
    return path;
  }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  fs::path dir_;
  std::vector<std::string> paths_;
};

std::string set_dump(const std::vector<std::string>& files) {
  auto r = decode_model_set(files, test_registry());
  return r.ok() ? dump(r.value()) : "error: " + r.error().message;
}

TEST(DecodeModelSet, NoFilesGiveAnEmptyModelOrList) {
  auto merged = decode_model_set(std::vector<std::string>{}, test_registry());
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged.value().object_count(), 0u);
  auto each = decode_files(std::vector<std::filesystem::path>{}, test_registry());
  ASSERT_TRUE(each.ok());
  EXPECT_TRUE(each.value().empty());
}

TEST(DecodeModelSet, TheErrorIsTheFirstFailureInFileOrder) {
  Files f("errors");
  f.add("<cim:Conductor rdf:ID=\"_ok\"/>");
  f.add("<cim:Conductor rdf:ID=\"_\xFF\"/>");
  f.add("<cim:Conductor rdf:ID=\"_a\"></cim:Terminal>");
  const std::string second = "invalid utf-8 sequence of 1 bytes from index 1";
  EXPECT_EQ(set_dump(f.paths()), "error: " + second);
  auto each = decode_files(f.paths(), test_registry());
  ASSERT_FALSE(each.ok());
  EXPECT_EQ(each.error().message, second);
  // The third fails on its own, and alone it is the result.
  EXPECT_EQ(set_dump({f.paths()[2]}),
            "error: mismatched end tag: expected </cim:Conductor>, found </cim:Terminal> at line 2 column 28");
  EXPECT_EQ(set_dump({f.paths()[0], "/no/such/file.xml"}), "error: No such file or directory");
}

TEST(DecodeModelSet, RaisedStopFlagIsACancelledError) {
  Files f("stopped");
  f.add("<cim:Conductor rdf:ID=\"_a\"/>");
  f.add("<cim:Conductor rdf:ID=\"_b\"/>");
  util::StopFlag stop{true};
  for (std::size_t files : {1u, 2u}) {
    SCOPED_TRACE(files);
    const std::vector<std::filesystem::path> paths(f.paths().begin(), f.paths().begin() + files);
    auto each = decode_files(paths, test_registry(), &stop);
    ASSERT_FALSE(each.ok());
    EXPECT_EQ(each.error().code, util::ErrorCode::Cancelled);
    auto merged = decode_model_set(paths, test_registry(), &stop);
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code, util::ErrorCode::Cancelled);
  }
  util::StopFlag lowered{false};
  EXPECT_TRUE(decode_files(f.paths(), test_registry(), &lowered).ok());
}

TEST(DecodeModelSet, MergeWithRaisedStopFlagLeavesBothModelsWhole) {
  Files f("merge_stopped");
  f.add("<cim:Terminal rdf:ID=\"_t\"><cim:IdentifiedObject.name>t</cim:IdentifiedObject.name></cim:Terminal>");
  f.add("<cim:Terminal rdf:about=\"#_t\"><cim:ACDCTerminal.connected>true</cim:ACDCTerminal.connected></cim:Terminal>"
        "<cim:Terminal rdf:ID=\"_u\"/>");
  auto decoded = decode_files(f.paths(), test_registry());
  ASSERT_TRUE(decoded.ok());
  std::vector<ModelIndex>& models = decoded.value();
  util::StopFlag stop{true};
  merge_decoded(models[0], std::move(models[1]), test_registry(), &stop);
  // Nothing merged; the models are destroyed here, the merged one first.
  EXPECT_EQ(models[0].object_count(), 1u);
  EXPECT_EQ(find_property(*models[0].find_object("_t"), "ACDCTerminal.connected"), nullptr);
  ModelIndex first = std::move(models[0]);
}

TEST(DecodeModelSet, StoppedDecodeInPiecesIsACancelledError) {
  Files f("pieces_stopped");
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "\n<cim:Conductor rdf:ID=\"_c" + std::to_string(i) + "\"/>";
  f.add(objects);
  const SplitPolicy pieces{0, 512, 8};
  const std::vector<std::filesystem::path> paths(f.paths().begin(), f.paths().end());
  util::StopFlag stop{true};
  auto stopped = decode_files(paths, test_registry(), pieces, &stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, util::ErrorCode::Cancelled);
  util::StopFlag lowered{false};
  auto whole = decode_files(paths, test_registry(), pieces, &lowered);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().front().object_count(), 200u);
}

// The merged model keeps each file's head, in file order, with the digest
// of the bytes that file was decoded from; so does each model of a file
// decoded on its own (what a validation run takes).
TEST(DecodeModelSet, EachFilesHeadKeepsTheDigestOfItsBytes) {
  Files f("digests");
  std::string large;
  for (int i = 0; i < 100; ++i) large += "\n<cim:Conductor rdf:ID=\"_c" + std::to_string(i) + "\"/>";
  const std::vector<std::string> bodies = {large, "<cim:Terminal rdf:ID=\"_t\"/>", large + "\n"};
  for (const std::string& body : bodies) f.add(body);
  for (const SplitPolicy& policy : {SplitPolicy{}, SplitPolicy{0, 512, 8}}) {
    SCOPED_TRACE(policy.piece_bytes);
    const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
    auto merged = decode_model_set(paths, test_registry(), policy);
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    const std::span<const FileHead> heads = merged.value().file_heads();
    ASSERT_EQ(heads.size(), bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(heads[i].digest, util::byte_digest(head + bodies[i] + "</rdf:RDF>\n"));
      EXPECT_EQ(heads[i].digest, file_digest(paths[i]));
    }
    auto each = decode_files(paths, test_registry(), policy);
    ASSERT_TRUE(each.ok()) << each.error().message;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(each.value()[i].file_heads().size(), 1u);
      EXPECT_EQ(each.value()[i].file_heads()[0].digest, heads[i].digest);
    }
  }
}

// Windows of MiBs are read, and digested, in steps: the digest is the same
// as one read of the whole file gives.
TEST(DecodeModelSet, ADigestOfWindowsReadInStepsIsOfTheWholeFile) {
  Files f("digests_in_steps");
  std::string large;
  for (int i = 0; i < 80'000; ++i) large += "\n<cim:Conductor rdf:ID=\"_c" + std::to_string(i) + "\"/>";
  f.add(large);
  const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{700'001}}) {
    SCOPED_TRACE(piece);
    auto merged = decode_model_set(paths, test_registry(), SplitPolicy{0, piece, 8});
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    ASSERT_EQ(merged.value().object_count(), 80'000u);
    EXPECT_EQ(merged.value().file_heads()[0].digest, util::byte_digest(head + large + "</rdf:RDF>\n"));
  }
}

TEST(DecodeModelSet, MergesFilesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string expected;
  } cases[] = {
      {"a subclass in a later file becomes the primary class",
       {"<cim:Conductor rdf:ID=\"_a\"/><cim:Conductor rdf:ID=\"_b\"/>",
        "<cim:ACLineSegment rdf:about=\"#_a\"><cim:ACLineSegment.r>1</cim:ACLineSegment.r></cim:ACLineSegment>"},
       "_a ACLineSegment ACLineSegment.r=L(1) extra(Conductor)\n_b Conductor\n#Conductor: _b\n#ACLineSegment: _a\n"},
      {"a superclass in a later file becomes an extra class; lists unchanged",
       {"<cim:Conductor rdf:ID=\"_a\"/>", "<cim:IdentifiedObject rdf:about=\"#_a\"/>"},
       "_a Conductor extra(IdentifiedObject)\n#Conductor: _a\n"},
      {"the same class in two files is listed once; about_only needs both",
       {"<cim:Conductor rdf:ID=\"_a\"/><cim:Conductor rdf:about=\"#_b\"/>",
        "<cim:Conductor rdf:about=\"#_a\"/><cim:Conductor rdf:about=\"#_b\"/>"},
       "_a Conductor\n_b Conductor about\n#Conductor: _a _b\n"},
      {"reference lists add the ids not listed yet; a single reference replaces",
       {"<cim:Terminal rdf:ID=\"_t\"><cim:A.p rdf:resource=\"#_1\"/><cim:A.p rdf:resource=\"#_2\"/>"
        "<cim:A.q rdf:resource=\"#_1\"/><cim:A.q rdf:resource=\"#_2\"/></cim:Terminal>",
        "<cim:Terminal rdf:about=\"#_t\"><cim:A.p rdf:resource=\"#_2\"/><cim:A.p rdf:resource=\"#_3\"/>"
        "<cim:A.q rdf:resource=\"#_9\"/></cim:Terminal>"},
       "_t Terminal A.p=RS(_1|_2|_3) A.q=R(_9) rep(A.p)\n#Terminal: _t\n"},
      {"an object every file repeats lists each reference once",
       {"<cim:Terminal rdf:about=\"urn:uuid:m\"><cim:A.d rdf:resource=\"urn:uuid:d1\"/>"
        "<cim:A.d rdf:resource=\"urn:uuid:d2\"/></cim:Terminal>",
        "<cim:Terminal rdf:about=\"urn:uuid:m\"><cim:A.d rdf:resource=\"urn:uuid:d1\"/>"
        "<cim:A.d rdf:resource=\"urn:uuid:d2\"/></cim:Terminal>",
        "<cim:Terminal rdf:about=\"urn:uuid:m\"><cim:A.d rdf:resource=\"urn:uuid:d2\"/>"
        "<cim:A.d rdf:resource=\"urn:uuid:d1\"/></cim:Terminal>"},
       "urn:uuid:m Terminal about A.d=RS(urn:uuid:d1|urn:uuid:d2) rep(A.d)\n#Terminal: urn:uuid:m\n"},
      {"a later file's value replaces; a name it writes twice keeps its note",
       {"<cim:Conductor rdf:ID=\"_b\"><cim:A.open>false</cim:A.open><cim:A.q rdf:resource=\"#_1\"/>"
        "</cim:Conductor>",
        "<cim:Conductor rdf:about=\"#_b\"><cim:A.open>true</cim:A.open>"
        "<cim:A.q rdf:resource=\"#_2\"/><cim:A.q rdf:resource=\"#_3\"/></cim:Conductor>"},
       "_b Conductor A.open=L(true) A.q=RS(_2|_3) rep(A.q)\n#Conductor: _b\n"},
      {"ids new to the set come after the known ones, in the later file's order",
       {"<cim:Conductor rdf:ID=\"_a\"/>", "<cim:Terminal rdf:ID=\"_z\"/><cim:Conductor rdf:ID=\"_b\"/>"},
       "_a Conductor\n_z Terminal\n_b Conductor\n#Conductor: _a _b\n#Terminal: _z\n"},
      {"a file that describes an id twice folds the second description into the first",
       {"<cim:Conductor rdf:ID=\"_a\"/><cim:Terminal rdf:ID=\"_a\"/>", "<cim:Terminal rdf:about=\"#_q\"/>"},
       "_a Conductor extra(Terminal)\n_q Terminal about\n#Conductor: _a\n#Terminal: _q\n"},
      {"a class whose every id went to a subclass has no list",
       {"<cim:Conductor rdf:ID=\"_a\"/>", "<cim:ACLineSegment rdf:about=\"#_a\"/>"},
       "_a ACLineSegment extra(Conductor)\n#ACLineSegment: _a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files f("merge");
    for (const std::string& body : c.files) f.add(body);
    EXPECT_EQ(set_dump(f.paths()), c.expected);
  }
}

// A set of many files is read a few files at a time: under a limit of open
// files far below its file count it decodes whole, in file order, with
// second descriptions across files folded in.
TEST(DecodeModelSet, ManyFilesReadUnderASmallLimitOfOpenFiles) {
  Files f("many");
  constexpr int files = 400;
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    f.add("<cim:Conductor rdf:ID=\"_c" + n + "\"><cim:IdentifiedObject.name>c" + n +
          "</cim:IdentifiedObject.name></cim:Conductor>\n" +
          (i > 0 ? "<cim:Conductor rdf:about=\"#_c" + std::to_string(i - 1) + "\"><cim:Conductor.length>" + n +
                       "</cim:Conductor.length></cim:Conductor>\n"
                 : std::string()));
  }
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit low = was;
  low.rlim_cur = 64;  // the standard streams, the test's own, and the files read at once
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto decoded = decode_model_set(f.paths(), test_registry());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const ModelIndex& m = decoded.value();
  ASSERT_EQ(m.object_count(), static_cast<std::size_t>(files));
  EXPECT_EQ(m.objects()[0].id, "_c0");
  EXPECT_EQ(m.objects()[files - 1].id, "_c" + std::to_string(files - 1));
  const CimObject* c7 = m.find_object("_c7");
  ASSERT_NE(c7, nullptr);
  EXPECT_EQ(literal_value(*c7, "IdentifiedObject.name"), "c7");
  EXPECT_EQ(literal_value(*c7, "Conductor.length"), "8");
  EXPECT_EQ(m.ids_of_class("Conductor").size(), static_cast<std::size_t>(files));
}

// The threads of this process, from /proc (1 when it cannot be read).
int threads_running() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 1;
}

// The files a decode keeps open at once follow the descriptors left free:
// with only the standard streams open under a limit of 8 (a child process,
// so that no other test meets the limit), a set of many files decodes whole,
// and does so with a single descriptor free.
TEST(DecodeModelSet, ManyFilesReadWithFewDescriptorsFree) {
  Files f("few_descriptors");
  constexpr int files = 300;
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    f.add("<cim:Conductor rdf:ID=\"_c" + n + "\"><cim:IdentifiedObject.name>c" + n +
          "</cim:IdentifiedObject.name></cim:Conductor>\n");
  }
  // A child forked from a process whose threads are running (a crew from an
  // earlier test in this process) has none of them, and a decode there
  // could wait on them for ever: run alone, as CTest runs each test.
  if (threads_running() > 1) GTEST_SKIP() << "other threads run in this process; run this test alone";
  (void)test_registry();  // built here, not in the child
  for (const rlim_t limit : {rlim_t{8}, rlim_t{4}}) {
    SCOPED_TRACE(limit);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
      const rlimit low{limit, limit};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(3);
      auto decoded = decode_model_set(f.paths(), test_registry());
      if (!decoded.ok()) ::_exit(1);
      ::_exit(decoded.value().object_count() == static_cast<std::size_t>(files) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the decode failed, 2: objects missing, 3: no limit set";
  }
}

// A set of many small files holds little more than their texts and
// objects: each file's storage is about the file's size, not a chunk of the
// usual first size (64 KiB) for its texts and another for its ids.
TEST(DecodeModelSet, SmallFilesKeepLittleStorageEach) {
  Files f("small_storage");
  constexpr int files = 200;
  std::size_t bytes = 0;
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    f.add("<cim:Conductor rdf:ID=\"_c" + n + "\"><cim:IdentifiedObject.name>c" + n +
          "</cim:IdentifiedObject.name></cim:Conductor>\n");
    bytes += fs::file_size(f.paths().back());
  }
  auto decoded = decode_model_set(f.paths(), test_registry());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const ModelIndex& m = decoded.value();
  ASSERT_EQ(m.object_count(), static_cast<std::size_t>(files));
  // Objects, an id table of at most four slots an object, and storage of
  // twice the files' bytes at most.
  const std::size_t bound = files * (sizeof(CimObject) + 4 * sizeof(ModelIndex::IdSlot)) + 2 * bytes + (64 << 10);
  EXPECT_LT(m.storage_bytes(), bound) << "files' bytes: " << bytes;
}

// A file read in several windows keeps its texts and arrays in slices of
// shared chunks: the storage counts them, as the cache of model sets weighs
// a model by it (it once counted none of them, a fifth of a large model).
TEST(DecodeModelSet, StorageCountsTheSlicesOfSharedChunks) {
  Files f("slice_storage");
  std::string body;
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i);
    body += "<cim:Conductor rdf:ID=\"_c" + n + "\"><cim:IdentifiedObject.name>conductor number " + n +
            "</cim:IdentifiedObject.name><cim:Z.z>" + n + "</cim:Z.z></cim:Conductor>\n";
  }
  f.add(body);
  const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
  auto decoded = decode_model_set(paths, test_registry(), SplitPolicy{0, 64 << 10, 8});
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const ModelIndex& m = decoded.value();
  std::size_t held = 0;
  for (const CimObject& o : m.objects()) {
    held += o.id.size() + o.properties.size() * sizeof(Property);
    for (const Property& p : o.properties) held += p.value.first().size();
  }
  EXPECT_GE(m.storage_bytes(), m.object_count() * sizeof(CimObject) + held);
}

// A set has one merged model however it is built: decode_model_set, and
// decode_files' models merged into the first of them (as a validation run
// builds it), give the same objects, values and class lists. The cases are
// objects that several files, or one file twice, describe; `lists` is what
// the set lists under ACLineSegment, where an id whose class a description
// makes more specific goes.
TEST(SetMergedModel, DecodeAndMergeIntoTheFirstFileGiveTheSameModel) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    const char* lists;
  } cases[] = {
      {"the first file makes an id's class more specific: listed where it does",
       {"<cim:Conductor rdf:ID=\"_a\"/><cim:ACLineSegment rdf:ID=\"_l\"/><cim:ACLineSegment rdf:about=\"#_a\"/>",
        "<cim:ACLineSegment rdf:ID=\"_m\"/><cim:Terminal rdf:about=\"#_a\"/>"},
       "#ACLineSegment: _l _a _m"},
      {"a later file does: its new id listed where first described",
       {"<cim:ACLineSegment rdf:ID=\"_l\"/>",
        "<cim:Conductor rdf:ID=\"_a\"/><cim:ACLineSegment rdf:ID=\"_m\"/><cim:ACLineSegment rdf:about=\"#_a\"/>"},
       "#ACLineSegment: _l _a _m"},
      {"a later file makes a known id's class more specific",
       {"<cim:Conductor rdf:ID=\"_a\"/><cim:ACLineSegment rdf:ID=\"_l\"/>",
        "<cim:ACLineSegment rdf:ID=\"_m\"/><cim:ACLineSegment rdf:about=\"#_a\"/>",
        "<cim:IdentifiedObject rdf:about=\"#_a\"/>"},
       "#ACLineSegment: _l _m _a"},
      {"one id in every file: values replaced, references added up in file order",
       {"<cim:ACLineSegment rdf:ID=\"_l\"><cim:IdentifiedObject.name>one</cim:IdentifiedObject.name>"
        "<cim:X.refs rdf:resource=\"#_1\"/><cim:X.refs rdf:resource=\"#_2\"/></cim:ACLineSegment>",
        "<cim:Conductor rdf:about=\"#_l\"><cim:IdentifiedObject.name>two</cim:IdentifiedObject.name>"
        "<cim:X.refs rdf:resource=\"#_3\"/><cim:X.refs rdf:resource=\"#_4\"/></cim:Conductor>"
        "<cim:ACLineSegment rdf:ID=\"_m\"/>",
        "<cim:ACLineSegment rdf:about=\"#_l\"><cim:X.refs rdf:resource=\"#_5\"/>"
        "<cim:X.refs rdf:resource=\"#_6\"/></cim:ACLineSegment>"},
       "#ACLineSegment: _l _m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files f("one_model");
    for (const std::string& body : c.bodies) f.add(body);
    auto set = decode_model_set(f.paths(), test_registry());
    auto each = decode_files(f.paths(), test_registry());
    ASSERT_TRUE(set.ok() && each.ok());
    std::vector<ModelIndex>& models = each.value();
    ModelIndex merged = std::move(models.front());
    merge_models(merged, std::span(models).subspan(1), test_registry());
    EXPECT_EQ(testing::first_difference(merged, set.value()), "");
    EXPECT_EQ(dump(merged), dump(set.value()));
    EXPECT_NE(dump(set.value()).find(std::string(c.lists) + "\n"), std::string::npos) << dump(set.value());
  }
  // The references of the id every file describes, in file order.
  Files f("one_model_refs");
  for (const std::string& body : cases[3].bodies) f.add(body);
  auto set = decode_model_set(f.paths(), test_registry());
  ASSERT_TRUE(set.ok());
  EXPECT_NE(dump(set.value()).find("_l ACLineSegment IdentifiedObject.name=L(two) X.refs=RS(_1|_2|_3|_4|_5|_6)"),
            std::string::npos)
      << dump(set.value());
}

// The files decoded and merged one after another, as a set's decode must
// come to whatever order its files finish in.
std::string sequential_dump(const std::vector<std::string>& paths) {
  ModelIndex sequential;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto r = decode_file(paths[i], test_registry());
    if (!r.ok()) return "decode failed: " + r.error().message;
    if (i == 0) {
      sequential = std::move(r.value());
    } else {
      merge_decoded(sequential, std::move(r.value()), test_registry());
    }
  }
  return dump(sequential);
}

// Many files, more than there are cores: the result is the same as decoding
// and merging one file after another.
TEST(DecodeModelSet, ManyFilesGiveTheSequentialResult) {
  Files f("many");
  const std::size_t n = 3 * std::max(2u, std::thread::hardware_concurrency()) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string me = "_o" + std::to_string(i);
    const std::string prev = "_o" + std::to_string(i == 0 ? 0 : i - 1);
    f.add("<cim:Conductor rdf:ID=\"" + me + "\"><cim:IdentifiedObject.name>n" + std::to_string(i) +
          "</cim:IdentifiedObject.name></cim:Conductor>"
          "<cim:" + std::string(i % 2 ? "ACLineSegment" : "IdentifiedObject") + " rdf:about=\"#" + prev +
          "\"><cim:A.refs rdf:resource=\"#" + me + "\"/><cim:A.refs rdf:resource=\"#x\"/></cim:" +
          std::string(i % 2 ? "ACLineSegment" : "IdentifiedObject") + ">");
  }
  const std::string expected = sequential_dump(f.paths());
  EXPECT_EQ(set_dump(f.paths()), expected);
  auto each = decode_files(f.paths(), test_registry());
  ASSERT_TRUE(each.ok());
  ASSERT_EQ(each.value().size(), n);
  EXPECT_EQ(each.value()[5].find_object("_o5")->properties[0].value.first(), "n5");

  // A failure early in the list wins over the later ones, whichever thread finished first.
  Files g("many_bad");
  for (std::size_t i = 0; i < n; ++i) {
    // File i >= 2 fails at index i + 1 of its id.
    g.add("<cim:Conductor rdf:ID=\"_" + std::string(i, 'a') + (i >= 2 ? "\xFF" : "") + "\"/>");
  }
  EXPECT_EQ(set_dump(g.paths()), "error: invalid utf-8 sequence of 1 bytes from index 3");
}

// Small files packed one after another into shared chunks (see
// ModelStorage::pack_into), as a set of thousands of them is, give the
// sequential result: ids described again in later files, classes made more
// specific, values long enough that the rooms left run out often. A file
// too large to pack and one read in several windows sit among them.
TEST(DecodeModelSet, PackedSmallFilesGiveTheSequentialResult) {
  Files f("packed");
  constexpr int files = 600;
  for (int i = 0; i < files; ++i) {
    const std::string me = "_p" + std::to_string(i);
    const std::string earlier = "_p" + std::to_string(i / 3);
    const std::string cls = i % 2 ? "ACLineSegment" : "Conductor";
    std::string body = "<cim:Conductor rdf:ID=\"" + me + "\"><cim:IdentifiedObject.name>" +
                       std::string(static_cast<std::size_t>(50 + i % 400), static_cast<char>('a' + i % 26)) +
                       "</cim:IdentifiedObject.name></cim:Conductor>\n<cim:" + cls + " rdf:about=\"#" + earlier +
                       "\"><cim:A.refs rdf:resource=\"#" + me + "\"/></cim:" + cls + ">\n";
    if (i == 100 || i == 400) {
      for (int k = 0; k < 2000; ++k) {
        body += "<cim:Conductor rdf:ID=\"_big" + std::to_string(i) + "_" + std::to_string(k) +
                "\"><cim:IdentifiedObject.name>b</cim:IdentifiedObject.name></cim:Conductor>\n";
      }
    }
    f.add(body);
  }
  const std::string expected = sequential_dump(f.paths());
  const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
  SplitPolicy packing;
  packing.pack_bytes = 0;
  SplitPolicy packing_in_windows = packing;
  packing_in_windows.piece_bytes = 64 << 10;
  for (const SplitPolicy& policy : {packing, packing_in_windows}) {
    auto r = decode_model_set(paths, test_registry(), policy);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(dump(r.value()), expected);
  }
}

// A set read in windows and cut in pieces, so that the first file's finish
// is often taken up while later files are being finished: every decode of the
// set gives the sequential result. (Under
// ThreadSanitizer, a finish that read a later file's outcome before that file
// was done, while its job moved its parts in, fails here.)
TEST(DecodeModelSet, FilesFinishingSideBySideGiveTheSequentialResult) {
  Files f("side_by_side");
  // A first file of many pieces; later ones of one or a few, which finish
  // while the first one's pieces decode.
  for (int file = 0; file < 6; ++file) {
    std::string body;
    const int objects = file == 0 ? 600 : 20 * file;
    for (int i = 0; i < objects; ++i) {
      const std::string id = "_c" + std::to_string(i % 200) + (i < 10 && file > 0 ? "" : "_" + std::to_string(file));
      body += "<cim:Conductor rdf:ID=\"" + id + "\"><cim:IdentifiedObject.name>n" + std::to_string(file) +
              "</cim:IdentifiedObject.name></cim:Conductor>\n";
    }
    f.add(body);
  }
  const std::string expected = sequential_dump(f.paths());
  const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
  for (int round = 0; round < 30; ++round) {
    auto r = decode_model_set(paths, test_registry(), SplitPolicy{0, 4096, 0});
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(dump(r.value()), expected) << "round " << round;
  }
}

// A file of many objects merges in batches side by side: the result is the
// one of merging its objects a few at a time, in order (new properties merged
// into each known object's names, classes that change, new ids in between).
TEST(DecodeModelSet, ALargeLaterFileMergesAsInSmallSteps) {
  constexpr int count = 20000;
  std::string first;
  for (int i = 0; i < count; ++i) {
    first += "<cim:Conductor rdf:ID=\"_c" + std::to_string(i) + "\"><cim:IdentifiedObject.name>n" + std::to_string(i) +
             "</cim:IdentifiedObject.name><cim:Z.z>" + std::to_string(i) + "</cim:Z.z></cim:Conductor>\n";
  }
  // In ten steps each later file is smaller than one batch.
  std::vector<std::string> later(10);
  for (int i = 0; i < count; ++i) {
    const char* cls = i % 3 == 0 ? "ACLineSegment" : "Conductor";
    std::string& body = later[static_cast<std::size_t>(i * 10 / count)];
    body += std::string("<cim:") + cls + " rdf:about=\"#_c" + std::to_string(i) + "\"><cim:A.a>a" +
            std::to_string(i) + "</cim:A.a><cim:IdentifiedObject.name>m" + std::to_string(i) +
            "</cim:IdentifiedObject.name><cim:M.m rdf:resource=\"#_c" + std::to_string(count - 1 - i) + "\"/></cim:" +
            cls + ">\n";
    if (i % 7 == 0) body += "<cim:Terminal rdf:ID=\"_t" + std::to_string(i) + "\"/>\n";
  }
  Files whole("large_merge");
  whole.add(first);
  std::string all_later;
  for (const std::string& body : later) all_later += body;
  whole.add(all_later);
  Files steps("large_merge_steps");
  steps.add(first);
  for (const std::string& body : later) steps.add(body);
  auto a = decode_model_set(whole.paths(), test_registry());
  auto b = decode_model_set(steps.paths(), test_registry());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().object_count(), static_cast<std::size_t>(count + (count + 6) / 7));
  EXPECT_TRUE(dump(a.value()) == dump(b.value()));
  const CimObject* c3 = a.value().find_object("_c3");
  ASSERT_NE(c3, nullptr);
  EXPECT_EQ(c3->primary_class->name, "ACLineSegment");
  EXPECT_EQ(c3->properties.size(), 4u);
  EXPECT_EQ(literal_value(*c3, "IdentifiedObject.name"), "m3");
}

// A file opened with pieces of 8 KB, read in windows of that size, each
// piece decoded as soon as it is read: the number of pieces.
template <class Join>
std::size_t read_in_windows(internal::FileDecode<Join>& d) {
  std::vector<char> window(8192);
  std::size_t pieces = 0;
  while (d.reading() && d.read_piece(internal::Window{window.data(), window.size()}, nullptr)) {
    d.decode_piece(pieces++, nullptr);
  }
  return pieces;
}

// Models that describe the same ids again and again, in classes that change
// both ways, with values that replace, add up and carry language tags.
// Later models draw their ids from a range that grows by `spread` quarters
// of the first model's per model: with a large spread, most of their ids are new.
std::vector<std::string> overlapping_models(std::size_t models, std::size_t objects, std::size_t spread = 1) {
  const char* const classes[] = {"IdentifiedObject", "Conductor", "ACLineSegment", "Terminal"};
  std::uint64_t state = 88172645463325252ull;
  const auto next = [&state](std::uint64_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % below);
  };
  std::vector<std::string> out;
  for (std::size_t m = 0; m < models; ++m) {
    std::string body;
    const std::size_t count = m == 0 ? objects : objects / 2;
    for (std::size_t i = 0; i < count; ++i) {
      // Later models mostly describe ids met before, some of them new in a model before.
      const std::size_t id = m == 0 ? i : next(objects + objects * m * spread / 4);
      const char* cls = classes[next(4)];
      body += std::string("<cim:") + cls + (next(3) == 0 ? " rdf:ID=\"_" : " rdf:about=\"#_") + std::to_string(id) + "\">\n";
      if (next(2) == 0) body += "<cim:IdentifiedObject.name>n" + std::to_string(m) + "</cim:IdentifiedObject.name>\n";
      if (next(3) == 0) body += "<cim:X.note xml:lang=\"en\">m" + std::to_string(m) + "</cim:X.note>\n";
      for (std::size_t r = next(3); r > 0; --r) body += "<cim:X.refs rdf:resource=\"#_" + std::to_string(next(objects)) + "\"/>\n";
      if (next(4) == 0) body += "<cim:X.one rdf:resource=\"#_" + std::to_string(next(objects)) + "\"/>\n";
      body += "<cim:X.m" + std::to_string(m) + ">" + std::to_string(i) + "</cim:X.m" + std::to_string(m) + ">\n";
      body += std::string("</cim:") + cls + ">\n";
    }
    out.push_back(doc(body));
  }
  return out;
}

// Merging several models at once gives what merging them one at a time,
// plainly, gives: object order, values, classes, class lists. Large enough
// for the id table to be built by regions on several threads.
TEST(MergeModels, GivesWhatMergingOneModelAtATimeGives) {
  for (const auto& [models, objects] : {std::pair<std::size_t, std::size_t>{2, 50}, {5, 400}, {4, 30000}}) {
    SCOPED_TRACE(::testing::Message() << models << " models of " << objects);
    const std::vector<std::string> texts = overlapping_models(models, objects);
    std::vector<ModelIndex> at_once;
    std::vector<ModelIndex> plain;
    for (const std::string& text : texts) {
      auto a = decode_rdfxml(text, test_registry());
      auto b = decode_rdfxml(text, test_registry());
      ASSERT_TRUE(a.ok() && b.ok());
      at_once.push_back(std::move(a).value());
      plain.push_back(std::move(b).value());
    }
    ModelIndex merged = std::move(at_once.front());
    merge_models(merged, std::span(at_once).subspan(1), test_registry());
    ModelIndex expected = std::move(plain.front());
    for (std::size_t i = 1; i < plain.size(); ++i) merge_plainly(expected, std::move(plain[i]), test_registry());
    EXPECT_TRUE(dump(merged) == dump(expected));
    EXPECT_EQ(merged.object_count(), expected.object_count());
    // Every id is found through the merged model's table.
    for (const CimObject& o : expected.objects()) ASSERT_NE(merged.find_object(o.id), nullptr) << o.id;
  }
}

// The files after a set's first are decoded only to be merged, into their
// objects without an id table, so that an id a file describes twice is two
// objects until the merge finds it. Merged, they give what merging kept models one at a time, plainly,
// gives: the second description folds into the first, as a file's own table
// would have it, and then that folds in. Read in small windows, the two
// descriptions often fall in different pieces (a later model of 3,000
// objects spans about thirty 8 KiB windows).
TEST(MergeModels, ModelsDecodedOnlyToBeMergedMergeAsKeptOnes) {
  // The last: later models of mostly new objects, whose arrays the merge
  // keeps where they are rather than copying them out.
  const std::tuple<std::size_t, std::size_t, std::size_t> cases[] = {{3, 60, 1}, {4, 3000, 1}, {3, 3000, 40}};
  for (const auto& [models, objects, spread] : cases) {
    SCOPED_TRACE(::testing::Message() << models << " models of " << objects << ", spread " << spread);
    const std::vector<std::string> texts = overlapping_models(models, objects, spread);
    Files f("merge_only");
    for (const std::string& text : texts) f.add(text, false);
    ModelIndex expected;
    std::vector<FileParts> later;
    std::size_t described_twice = 0;
    for (std::size_t m = 0; m < models; ++m) {
      auto kept = decode_rdfxml(texts[m], test_registry());
      ASSERT_TRUE(kept.ok());
      if (m == 0) {
        expected = std::move(kept).value();
        continue;
      }
      auto opened = internal::FileDecode<internal::PartsJoin>::open(f.paths()[m], test_registry(), SplitPolicy{0, 8192, 0});
      ASSERT_TRUE(opened.ok());
      internal::FileDecode<internal::PartsJoin>& d = opened.value();
      read_in_windows(d);
      ASSERT_FALSE(d.goes_whole());
      auto merged_only = d.finish(nullptr);
      ASSERT_TRUE(merged_only.ok());
      described_twice += merged_only.value().object_count() - kept.value().object_count();
      later.push_back(std::move(merged_only).value());
      merge_plainly(expected, std::move(kept).value(), test_registry());
    }
    ASSERT_GT(described_twice, 0u) << "the later models describe some ids twice";
    auto first = decode_rdfxml(texts[0], test_registry());
    ASSERT_TRUE(first.ok());
    ModelIndex merged = std::move(first).value();
    merge_models(merged, later, test_registry());
    EXPECT_TRUE(dump(merged) == dump(expected));
    for (const CimObject& o : merged.objects()) ASSERT_EQ(merged.find_object(o.id), &o) << o.id;
    // And so does the set's decode, which reads them so.
    EXPECT_TRUE(set_dump(f.paths()) == dump(expected));
    // And the files decoded a model each, as a validation run decodes them
    // (the later ones keep their arrays apart), then merged.
    const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
    auto each = decode_files(paths, test_registry(), SplitPolicy{0, 8192, 0});
    ASSERT_TRUE(each.ok());
    ModelIndex whole = std::move(each.value().front());
    merge_models(whole, std::span(each.value()).subspan(1), test_registry());
    EXPECT_TRUE(dump(whole) == dump(expected));
  }
}

// A first file read in windows, its id table made with room for the later
// files' ids (as a set's decode does once those are decoded), merges as the
// one-piece decode does: with the merge's own size, with a larger table, and
// with none to spare (the merge then makes its own).
TEST(DecodeModelSet, FirstFileWithRoomForLaterIdsMergesAsWhole) {
  Files f("room");
  std::string first;
  std::string later;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = "_c" + std::to_string(i);
    first += "<cim:Conductor rdf:ID=\"" + id + "\"><cim:IdentifiedObject.name>n</cim:IdentifiedObject.name></cim:Conductor>\n";
    if (i % 2 == 0) later += "<cim:ACLineSegment rdf:about=\"#" + id + "\"><cim:ACLineSegment.r>1</cim:ACLineSegment.r></cim:ACLineSegment>\n";
    if (i % 3 == 0) later += "<cim:Terminal rdf:ID=\"_t" + std::to_string(i) + "\"/>\n";
  }
  f.add(first);
  f.add(later);
  const std::string expected = set_dump(f.paths());
  ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
  const std::size_t later_objects = 1500 + 1000;
  for (std::size_t room : {later_objects, std::size_t{0}, std::size_t{100000}}) {
    SCOPED_TRACE(room);
    auto opened = internal::FileDecode<internal::PieceJoin>::open(f.paths()[0], test_registry(), SplitPolicy{0, 8192, 0});
    ASSERT_TRUE(opened.ok());
    internal::FileDecode<internal::PieceJoin>& d = opened.value();
    ASSERT_GT(read_in_windows(d), 10u);
    ASSERT_FALSE(d.goes_whole());
    auto joined = d.finish(nullptr, room);
    ASSERT_TRUE(joined.ok());
    auto rest = decode_files(std::span(f.paths()).subspan(1), test_registry());
    ASSERT_TRUE(rest.ok());
    ASSERT_EQ(rest.value().front().object_count(), later_objects);
    ModelIndex merged = std::move(joined.value());
    merge_models(merged, rest.value(), test_registry());
    EXPECT_TRUE(dump(merged) == expected);
    for (const CimObject& o : merged.objects()) ASSERT_EQ(merged.find_object(o.id), &o) << o.id;
  }
}

// Decoding in pieces and merging in batches give the same model whatever the
// threads the crews may use, down to the calling thread alone.
TEST(DecodeThreadCount, TheModelIsTheSameWhateverTheThreadBudget) {
  // A first file of many objects, smaller ones, then one that adds to most of
  // the first file's objects (merged in several batches).
  Files f("budget");
  std::string first;
  std::string later;
  for (int i = 0; i < 12000; ++i) {
    const std::string id = "_b" + std::to_string(i);
    first += "<cim:Conductor rdf:ID=\"" + id + "\"><cim:IdentifiedObject.name>n" + std::to_string(i) +
             "</cim:IdentifiedObject.name></cim:Conductor>\n";
    if (i % 5 != 0) {
      later += "<cim:" + std::string(i % 3 == 0 ? "ACLineSegment" : "Conductor") + " rdf:about=\"#" + id +
               "\"><cim:A.refs rdf:resource=\"#_b" + std::to_string(11999 - i) + "\"/></cim:" +
               (i % 3 == 0 ? "ACLineSegment" : "Conductor") + ">\n";
    }
  }
  f.add(first);
  for (int k = 0; k < 3; ++k) {
    f.add("<cim:Terminal rdf:ID=\"_t" + std::to_string(k) + "\"><cim:Terminal.ConductingEquipment rdf:resource=\"#_b" +
          std::to_string(k) + "\"/></cim:Terminal>\n");
  }
  f.add(later);
  const std::string expected = set_dump(f.paths());
  ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
  // Pieces of about 4 KB each: hundreds of tasks for the crews.
  const SplitPolicy pieces{0, 4096, 4096};
  for (std::size_t threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    util::CrewBudget budget(threads);
    const std::vector<fs::path> paths(f.paths().begin(), f.paths().end());
    auto decoded = decode_files(paths, test_registry(), pieces);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ModelIndex merged = std::move(decoded.value().front());
    for (std::size_t i = 1; i < decoded.value().size(); ++i) {
      merge_decoded(merged, std::move(decoded.value()[i]), test_registry());
    }
    EXPECT_TRUE(dump(merged) == expected);
  }
}

// Every model file of the shared data decodes with the compiled-in vocabularies.
TEST(DecodeRealModels, EveryModelDecodes) {
  const fs::path root = fs::path(WREN_DATA_DIR) / "models";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no model data at " << root;
  static const TypeRegistry registry = build_type_registry(compiled_cgmes_vocabulary(), compiled_nc_vocabulary());
  std::vector<std::vector<std::string>> sets;  // the xml files of each directory, in path order
  std::vector<fs::path> dirs;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) dirs.push_back(e.path());
  }
  dirs.push_back(root);
  std::size_t files = 0;
  std::size_t objects = 0;
  for (const fs::path& dir : dirs) {
    std::vector<std::string> set;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (e.is_regular_file() && ext == ".xml") set.push_back(e.path().string());
    }
    if (set.empty()) continue;
    std::sort(set.begin(), set.end());
    SCOPED_TRACE(dir.string());
    auto r = decode_model_set(set, registry);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_GT(r.value().object_count(), 0u);
    files += set.size();
    objects += r.value().object_count();
  }
  EXPECT_GT(files, 100u);
  EXPECT_GT(objects, 100000u);
}

}  // namespace
}  // namespace wren::model
