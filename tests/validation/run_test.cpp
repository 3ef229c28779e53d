/*
 * Checks which steps a validation run starts, in what order and on which model. Recording families
 * and shape rows that fail on the headers they target turn the findings, joined line by line, into
 * a trace of the run. The fixture builds the rows and hands them over through one RunSources,
 * whose families a test may swap before running. A second set of families logs into a shared plan
 * and raises the stop flag from inside a row, to show what no longer starts. The last tests look
 * at the merged model and at the program's own sources.
 */
#include "validation/run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "finding_texts.h"
#include "model/read_pipeline.h"
#include "model_builder.h"
#include "shape_rows.h"
#include "validation/rules/rule_context.h"
#include "validation/shape_source.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::ref;
using testing::ShapeRows;
using K = schema::shacl::ConstraintKind;

// Each recording family reports its name and the size of the model it saw.
#define WREN_RECORDING_FAMILY(fn, label)                                                           \
  constexpr RuleRecord fn##_rule{label, "", "", ""};                                                \
  void fn##_row(const RuleContext& c, Findings& out) {                                              \
    out.push_back(Finding{label "/" + std::to_string(c.model.object_count()), "", "", "", &fn##_rule}); \
  }                                                                                                 \
  constexpr FamilyRow fn[] = {{label, &fn##_row}};
// The count tells which model a row was given: "eq/1" comes from the pass over a single one-header
// file, "prof10/3" from the merge of three such files. A finding keeps the address of its rule, so
// the rule is a namespace-scope constant that outlives the run.
WREN_RECORDING_FAMILY(rec_ssh, "ssh")
WREN_RECORDING_FAMILY(rec_eq, "eq")
WREN_RECORDING_FAMILY(rec_dy, "dy")
WREN_RECORDING_FAMILY(rec_sc, "sc")
WREN_RECORDING_FAMILY(rec_sv, "sv")
WREN_RECORDING_FAMILY(rec_dl, "dl")
WREN_RECORDING_FAMILY(rec_op, "op")
WREN_RECORDING_FAMILY(rec_common, "common")
WREN_RECORDING_FAMILY(rec_common_solved, "common_solved")
WREN_RECORDING_FAMILY(rec_quality, "quality")
WREN_RECORDING_FAMILY(rec_prof10, "prof10")
WREN_RECORDING_FAMILY(rec_eq_ns, "eq_ns")
WREN_RECORDING_FAMILY(rec_eqbd_ns, "eqbd_ns")
WREN_RECORDING_FAMILY(rec_ssh_ns, "ssh_ns")
WREN_RECORDING_FAMILY(rec_tp_ns, "tp_ns")
WREN_RECORDING_FAMILY(rec_sc_ns, "sc_ns")
WREN_RECORDING_FAMILY(rec_sv_solved, "sv_solved")
WREN_RECORDING_FAMILY(rec_nc_dataset, "nc_dataset")
WREN_RECORDING_FAMILY(rec_nc, "nc")
#undef WREN_RECORDING_FAMILY

const NativeFamilies recording_families{
    .per_file = {{{"SSH", rec_ssh},
                  {"EQ", rec_eq},
                  {"DY", rec_dy},
                  {"SC", rec_sc},
                  {"SV", rec_sv},
                  {"DL", rec_dl},
                  {"OP", rec_op}}},
    .common = rec_common,
    .common_solved = rec_common_solved,
    .quality = rec_quality,
    .prof10 = rec_prof10,
    .ns_rows = {{{"EQ", false, rec_eq_ns},
                 {"EQBD", false, rec_eqbd_ns},
                 {"SSH", false, rec_ssh_ns},
                 {"TP", false, rec_tp_ns},
                 {"SC", false, rec_sc_ns},
                 {"SV", true, rec_sv_solved}}},
    .nc_dataset = rec_nc_dataset,
    .nc = rec_nc,
};

// Shape rows under every group key the run reads. Each reports one finding
// per header object it targets, with its key as the rule key.
class RunFixture : public ::testing::Test {
 protected:
  // Builds the rows first and wires the sources afterwards, because the sources refer to them.
  RunFixture() {
    // The order here is not the order the tests expect: X:TP stands before X:DL and X:SV, while
    // the trace shows DL, SV, TP. The order in the findings thus comes from the run's lookups and
    // not from this list.
    for (const char* key : {"HDR", "EQ", "SSH", "SV", "TP", "EQBD", "X:TP", "X:DL", "X:SV", "SSH!NS", "EQ!NS", "COMMON"}) {
      cgmes_.push_back(header_row({"FullModel"}, key));
    }
    // These are copies, since nc_ holds its rows by value, while cgmes_ keeps pointers to the rows
    // themselves.
    nc_.push_back(*header_row({"nc:Dataset"}, "AE"));
    // One row under two keys is found once for each. A file with both AE and AS therefore reports
    // "shape:AE+AS" twice, first after "shape:AE" and then alone.
    nc_.push_back(*header_row({"nc:Dataset"}, "AE", "AS"));
    nc_.push_back(*header_row({"nc:Dataset"}, "ALL"));
    // Captures the fixture, so the sources must not be used after it is gone. Rows come back in
    // the order of cgmes_, and an unknown key such as X:EQ gives an empty list.
    sources_.cgmes_records = [this](std::string_view key) {
      std::vector<const NodeShape*> out;
      for (const NodeShape* row : cgmes_) {
        for (std::string_view k : row->keys) {
          if (k == key) out.push_back(row);
        }
      }
      return out;
    };
    // Assigned after the last push_back: the table has to cover all three rows, and growing the
    // vector later could move them.
    sources_.nc_table = nc_;
    // The profile tables are the compiled-in ones, so the profile IRIs used below must be ones
    // these tables map to keywords.
    sources_.cgmes_profiles = &compiled_cgmes_profile_table();
    sources_.nc_profiles = &compiled_nc_profile_table();
    sources_.families = &recording_families;
    sources_.registry = &testing::test_registry();
  }

  // Builds a row that fails on a header it targets: it asks for at least one value of "absent",
  // which the headers made below do not have. An empty key2 means one key and the rule "shape:EQ";
  // with a second key the rule reads "shape:AE+AS".
  const NodeShape* header_row(std::initializer_list<std::string_view> classes, std::string_view key,
                              std::string_view key2 = {}) {
    const std::string rule = key2.empty() ? std::string(key) : std::string(key) + "+" + std::string(key2);
    return rows_.shape({rows_.class_target(classes)},
                       {rows_.property(rows_.predicate("absent"), {rows_.constraint(K::MinCount, "shape:" + rule, 1)})},
                       {}, nullptr, key2.empty() ? std::initializer_list<std::string_view>{key}
                                                 : std::initializer_list<std::string_view>{key, key2});
  }

  // Writes the findings in the order the run returns them, without sorting, so a string comparison
  // checks order and repetitions as well as content. A shape row gives "a shape:EQ", a family row
  // "eq/1 eq".
  std::string run(std::vector<model::ModelIndex> files, const ValidationOptions& options) {
    std::string out;
    // The models are moved in, so the caller's set is used up and another run needs a new one.
    for (const Finding& f : run_validation(std::move(files), options, sources_)) out += f.focus + " " + std::string(f.shape()) + "\n";
    return out;
  }

  // Declared first and so destroyed last: the pointers in cgmes_ lead to rows built through it.
  ShapeRows rows_;
  std::vector<const NodeShape*> cgmes_;
  std::vector<NodeShape> nc_;
  RunSources sources_;
};

constexpr std::string_view eq_iri = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
constexpr std::string_view ssh_iri = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";
constexpr std::string_view tp_iri = "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0";
constexpr std::string_view sv_iri = "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0";
constexpr std::string_view eqbd_iri = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0";
// Resolves to the keyword FH, for which the fixture has neither a row nor a family, so it adds a
// profile but nothing to the trace.
constexpr std::string_view fh_iri = "http://iec.ch/TC57/ns/CIM/FileHeader-EU#Ontology";
constexpr std::string_view ae_iri = "https://ap.cim4.eu/AssessedElement/2.4";
constexpr std::string_view as_iri = "https://ap.cim4.eu/AvailabilitySchedule/2.4";

// The header is the one object of the model, which is why object counts in the traces equal
// numbers of files.
model::ModelIndex cgmes_file(std::string_view id, std::vector<testing::Value> profiles) {
  ModelBuilder b;
  b.add("FullModel", id, {{"Model.profile", std::move(profiles)}});
  return b.take();
}

// Same idea for a Network Code file: the header class and the property that names the profiles
// differ, so rows targeting FullModel pass it by.
model::ModelIndex nc_file(std::string_view id, std::vector<testing::Value> profiles) {
  ModelBuilder b;
  b.add("nc:Dataset", id, {{"conformsTo", std::move(profiles)}});
  return b.take();
}

// Returns a new set on each call, since a run consumes it. The order is chosen to tell sorting
// apart from input order: file a lists SSH before EQ and names SSH twice, c lists AS before AE,
// and c stands before b.
std::vector<model::ModelIndex> sample_set() {
  std::vector<model::ModelIndex> files;
  files.push_back(cgmes_file("a", {lit(ssh_iri), lit(fh_iri), lit(eq_iri), lit(ssh_iri)}));
  files.push_back(nc_file("c", {ref(as_iri), ref(ae_iri)}));
  files.push_back(cgmes_file("b", {lit(tp_iri), lit(sv_iri)}));
  return files;
}

TEST_F(RunFixture, FixedOrderPerFileThenMergedThenNetworkCode) {
  const std::vector<model::ModelIndex> probe = sample_set();
  const ValidationOptions options = options_for_model_set(probe, std::nullopt, std::nullopt, false, false, {});
  // Keywords are sorted and made unique within a file, then appended file by file: EQ, FH, SSH
  // from a, then AE, AS from c, then SV, TP from b. The whole list is not sorted.
  ASSERT_EQ(options.profiles, (std::vector<std::string>{"EQ", "FH", "SSH", "AE", "AS", "SV", "TP"}));
  EXPECT_EQ(run(sample_set(), options),
            // File a: header records; EQ records and family; FH nothing; SSH once.
            "a shape:HDR\n"
            "a shape:EQ\n"
            "eq/1 eq\n"
            "a shape:SSH\n"
            "ssh/1 ssh\n"
            // File c: NC records per keyword, each followed by the dataset rules.
            "c shape:AE\n"
            "c shape:AE+AS\n"
            "nc_dataset/1 nc_dataset\n"
            "c shape:AE+AS\n"
            "nc_dataset/1 nc_dataset\n"
            // File b.
            "b shape:HDR\n"
            "b shape:SV\n"
            "sv/1 sv\n"
            "b shape:TP\n"
            // Merged: the X: records of the selected profiles, SV before TP, in
            // one pass (per focus object, its shapes in list order); solved, so
            // no !NS records.
            "a shape:X:SV\n"
            "a shape:X:TP\n"
            "b shape:X:SV\n"
            "b shape:X:TP\n"
            // Merged: the families.
            "prof10/3 prof10\n"
            "sv_solved/3 sv_solved\n"
            // Network Code pass.
            "c shape:ALL\n"
            "nc/3 nc\n");
}

// An empty list is not the same as no list: it lifts the limit on the merged steps, so X:DL runs
// though no file names DL, while the ALL row and the nc family stay out.
TEST_F(RunFixture, EmptyProfileListRunsEveryCrossProfileAndNotSolvedGroupButNoNetworkCodePass) {
  std::vector<model::ModelIndex> files;
  files.push_back(cgmes_file("a", {lit(eqbd_iri)}));
  files.push_back(nc_file("c", {ref(ae_iri)}));
  // The options are read from the files before these are moved into the run below. With both flags
  // true the common and quality steps run; the other tests that compare traces pass false and see
  // neither.
  ValidationOptions options = options_for_model_set(files, std::vector<std::string>{}, std::nullopt, true, true, {});
  EXPECT_EQ(run(std::move(files), options),
            "a shape:HDR\n"
            "a shape:EQBD\n"  // records, no per-file family
            "c shape:AE\n"
            "c shape:AE+AS\n"
            "nc_dataset/1 nc_dataset\n"
            "a shape:X:DL\n"
            "a shape:X:SV\n"
            "a shape:X:TP\n"
            "a shape:EQ!NS\n"
            "a shape:SSH!NS\n"
            "a shape:COMMON\n"
            "common/2 common\n"
            "quality/2 quality\n"
            "prof10/2 prof10\n"
            "eq_ns/2 eq_ns\n"
            "eqbd_ns/2 eqbd_ns\n"
            "ssh_ns/2 ssh_ns\n"
            "tp_ns/2 tp_ns\n"
            "sc_ns/2 sc_ns\n");
}

// The profile filter works on the rows that run, not on the files merged: file c reports nothing,
// yet prof10 still counts three objects.
TEST_F(RunFixture, ProfileFilterSilencingAndEmptySets) {
  // Silencing matches the whole rule key, case included: "shape:HDR" and "shape:X:TP" disappear,
  // "SHAPE:SSH" leaves "shape:SSH" in place, and "shape:TP" is not touched by "shape:X:TP".
  ValidationOptions options = options_for_model_set(sample_set(), std::vector<std::string>{"SSH", "TP"}, std::nullopt,
                                                    false, false, {"shape:HDR", "SHAPE:SSH", "shape:X:TP"});
  EXPECT_EQ(run(sample_set(), options),
            "a shape:SSH\n"
            "ssh/1 ssh\n"
            "b shape:TP\n"
            "prof10/3 prof10\n");  // SV is not among the profiles: no state family

  // With no files there are no profiles to choose from, so the not-solved families all run as they
  // do for an empty list, on a model of zero objects. The shape rows find no header and stay
  // silent.
  const ValidationOptions none = options_for_model_set({}, std::nullopt, std::nullopt, false, false, {});
  EXPECT_EQ(run({}, none),
            "prof10/0 prof10\n"
            "eq_ns/0 eq_ns\n"
            "eqbd_ns/0 eqbd_ns\n"
            "ssh_ns/0 ssh_ns\n"
            "tp_ns/0 tp_ns\n"
            "sc_ns/0 sc_ns\n");
}

// Merging is not skipped for a single file. TP is the one profile chosen, so tp_ns runs without
// the other not-solved families, unlike with an empty list.
TEST_F(RunFixture, OneFileStillGetsTheMergedPass) {
  std::vector<model::ModelIndex> files;
  files.push_back(cgmes_file("a", {lit(tp_iri)}));
  const ValidationOptions options = options_for_model_set(files, std::nullopt, std::nullopt, false, false, {});
  EXPECT_EQ(run(std::move(files), options),
            "a shape:HDR\n"
            "a shape:TP\n"
            "a shape:X:TP\n"
            "prof10/1 prof10\n"
            "tp_ns/1 tp_ns\n");
}

// A flag that is up before the start must give no finding at all, even with the common and quality
// steps switched on.
TEST_F(RunFixture, RaisedStopFlagStartsNoStep) {
  const ValidationOptions options = options_for_model_set(sample_set(), std::nullopt, std::nullopt, true, true, {});
  util::StopFlag stop{true};
  EXPECT_TRUE(run_validation(sample_set(), options, sources_, &stop).empty());
  util::StopFlag lowered{false};
  // Passing a lowered flag must change nothing against passing none, in content or order.
  EXPECT_EQ(run_validation(sample_set(), options, sources_, &lowered), run_validation(sample_set(), options, sources_));
}

// Families that log each row they run, one of them raising the run's stop
// flag: the rows that would come after it never start.
struct StopPlan {
  // Guards ran, because rows of different files may run on different threads.
  std::mutex mutex;
  // Labels in the order their rows started; cleared before a run.
  std::vector<std::string> ran;
  // Label of the row that raises the flag. Empty matches no row.
  std::string raise_in;
  // Not owned. It points at a flag local to the test and must be set before a run whose raise_in
  // names a row.
  util::StopFlag* flag = nullptr;
};
// Global because a row receives just its context and the findings, with no room for state of the
// test.
StopPlan stop_plan;

// A row logs itself before it raises the flag, so the raising row is in the log too. It adds no
// findings.
#define WREN_STOPPING_FAMILY(fn, label)                          \
  void fn##_row(const RuleContext&, Findings&) {                 \
    std::lock_guard<std::mutex> lock(stop_plan.mutex);           \
    stop_plan.ran.emplace_back(label);                           \
    if (stop_plan.raise_in == label) stop_plan.flag->store(true); \
  }                                                              \
  constexpr FamilyRow fn[] = {{label, &fn##_row}};
// Only rows the cases name, and a few neighbours, get a logging version; the remaining slots of
// stopping_families keep the recording rows, which do not show up in the log.
WREN_STOPPING_FAMILY(stop_ssh, "ssh")
WREN_STOPPING_FAMILY(stop_eq, "eq")
WREN_STOPPING_FAMILY(stop_sv, "sv")
WREN_STOPPING_FAMILY(stop_common, "common")
WREN_STOPPING_FAMILY(stop_quality, "quality")
WREN_STOPPING_FAMILY(stop_prof10, "prof10")
WREN_STOPPING_FAMILY(stop_tp_ns, "tp_ns")
WREN_STOPPING_FAMILY(stop_nc_dataset, "nc_dataset")
WREN_STOPPING_FAMILY(stop_nc, "nc")
#undef WREN_STOPPING_FAMILY

const NativeFamilies stopping_families{
    .per_file = {{{"SSH", stop_ssh},
                  {"EQ", stop_eq},
                  {"DY", rec_dy},
                  {"SC", rec_sc},
                  {"SV", stop_sv},
                  {"DL", rec_dl},
                  {"OP", rec_op}}},
    .common = stop_common,
    .common_solved = rec_common_solved,
    .quality = stop_quality,
    .prof10 = stop_prof10,
    .ns_rows = {{{"EQ", false, rec_eq_ns},
                 {"EQBD", false, rec_eqbd_ns},
                 {"SSH", false, rec_ssh_ns},
                 {"TP", false, stop_tp_ns},
                 {"SC", false, rec_sc_ns},
                 {"SV", true, rec_sv_solved}}},
    .nc_dataset = stop_nc_dataset,
    .nc = stop_nc,
};

// Raises the flag from a chosen row and checks that rows of later steps are missing from the log.
TEST_F(RunFixture, FlagRaisedInsideAStepStartsNothingAfterIt) {
  struct Case {
    const char* raise_in;
    // Just rows that are certain to come later. For "eq" the list leaves out nc_dataset, which
    // belongs to another file and may already be running.
    std::vector<std::string> never;  // rows that come later in the run
  };
  const Case cases[] = {
      // Per-file passes run side by side: nothing of the merged model starts.
      {"eq", {"common", "quality", "prof10", "tp_ns", "nc"}},
      {"nc_dataset", {"common", "quality", "prof10", "tp_ns", "nc"}},
      // The merged model's rows run in job order here (a small model: one worker).
      {"common", {"quality", "prof10", "tp_ns", "nc"}},
      {"prof10", {"tp_ns", "nc"}},
      {"tp_ns", {"nc"}},
  };
  sources_.families = &stopping_families;
  // Both flags are true here, since common and quality are among the rows to watch.
  const ValidationOptions base = options_for_model_set(sample_set(), std::nullopt, std::nullopt, true, true, {});
  ValidationOptions options = base;
  // The sample set comes out as solved, as the first test shows, and a solved run has no tp_ns
  // step. Turning the choice round brings that row into the run, so that its absence after a stop
  // means something.
  options.solved = false;
  options.not_solved = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raise_in);
    util::StopFlag stop{false};
    // No lock is needed here, as no run is active between two cases.
    stop_plan.ran.clear();
    stop_plan.raise_in = c.raise_in;
    // Points at the flag of this pass of the loop, the same one the run is given below.
    stop_plan.flag = &stop;
    const ValidationRun run = validate_model_set(sample_set(), options, sources_, &stop);
    // Proves that the raising row did run; without this the zero counts below could hold for a row
    // that never started.
    EXPECT_TRUE(stop.load());
    for (const std::string& later : c.never) {
      EXPECT_EQ(std::count(stop_plan.ran.begin(), stop_plan.ran.end(), later), 0) << later;
    }
    // Once the files are merged, a stopped run gives no findings at all.
    if (std::string_view(c.raise_in) != "eq" && std::string_view(c.raise_in) != "nc_dataset") {
      // The two per-file cases are left out of this check, so nothing is promised here about their
      // findings.
      EXPECT_TRUE(run.findings.empty());
    }
  }
  // Never raised, every one of those rows runs.
  util::StopFlag lowered{false};
  stop_plan.ran.clear();
  // Must be cleared: the plan's flag still points at the loop's last flag, which no longer exists,
  // and an empty label keeps the rows from touching it.
  stop_plan.raise_in.clear();
  (void)validate_model_set(sample_set(), options, sources_, &lowered);
  for (const char* row : {"eq", "nc_dataset", "common", "quality", "prof10", "tp_ns", "nc"}) {
    // At least one and not exactly one, because a row may run several times: nc_dataset runs for
    // AE and again for AS in file c.
    EXPECT_GE(std::count(stop_plan.ran.begin(), stop_plan.ran.end(), row), 1) << row;
  }
}

// Objects, their values and classes, then the class lists, one line each.
std::string model_text(const model::ModelIndex& m) {
  // The order of objects, properties, values and ids is kept as the model gives it, so two equal
  // texts mean equal order too. A line reads "_a ACLineSegment +Conductor X.refs=_1,_2,", a class
  // list "#ACLineSegment: _l _a".
  std::string out;
  for (const model::CimObject& o : m.objects()) {
    out += std::string(o.id) + " " + std::string(o.primary_class->type_key);
    for (const model::ClassDef* c : o.extra_classes) out += " +" + std::string(c->type_key);
    for (const model::Property& p : o.properties) {
      out += " " + std::string(p.name()) + "=";
      for (std::string_view item : p.value.items()) out += std::string(item) + ",";
    }
    out += "\n";
  }
  for (const model::ClassIds& list : m.class_lists()) {
    out += "#" + std::string(list.type_key) + ":";
    for (std::string_view id : list.ids) out += " " + std::string(id);
    out += "\n";
  }
  return out;
}

// The merged model a run walks is the one decode_model_set gives the other
// tools, lists included, also where descriptions in the first file, a later
// file or across files make an object's class more specific (the ids then
// stand in a list where the merge of the first file into an empty model
// would not put them).
TEST_F(RunFixture, MergedModelIsTheOneTheSetDecodesTo) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path dir = fs::path(::testing::TempDir()) / ("run_merged_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string head =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://example.org/CIM#\" "
      "xmlns:md=\"http://example.org/CIM#\">\n"
      "<md:FullModel rdf:about=\"urn:h\"><md:Model.profile>" + std::string(eq_iri) + "</md:Model.profile></md:FullModel>\n";
  // In the first file _a becomes an ACLineSegment after _l was read; in the second the same
  // happens to _c before the file ends, and _a is described once more under the wider class; the
  // third repeats the change for _d and adds to _t from the first file.
  const std::string bodies[] = {
      "<cim:Conductor rdf:ID=\"_a\"><cim:X.refs rdf:resource=\"#_1\"/><cim:X.refs rdf:resource=\"#_2\"/></cim:Conductor>"
      "<cim:ACLineSegment rdf:ID=\"_l\"/><cim:Terminal rdf:ID=\"_t\"/>"
      "<cim:ACLineSegment rdf:about=\"#_a\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:ACLineSegment>",
      "<cim:Conductor rdf:ID=\"_c\"/><cim:ACLineSegment rdf:ID=\"_m\"/><cim:ACLineSegment rdf:about=\"#_c\"/>"
      "<cim:Conductor rdf:about=\"#_a\"><cim:X.refs rdf:resource=\"#_3\"/><cim:X.refs rdf:resource=\"#_4\"/>"
      "<cim:IdentifiedObject.name>b</cim:IdentifiedObject.name></cim:Conductor>",
      "<cim:Conductor rdf:ID=\"_d\"/><cim:ACLineSegment rdf:about=\"#_d\"/><cim:IdentifiedObject rdf:about=\"#_t\"/>",
  };
  std::vector<std::string> paths;
  for (const std::string& body : bodies) {
    // The number is taken before the path is added, giving f0.xml, f1.xml and f2.xml. List order
    // matters, since the files are merged in it.
    paths.push_back((dir / ("f" + std::to_string(paths.size()) + ".xml")).string());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is decoded.
    std::ofstream(paths.back(), std::ios::binary) << head << body << "</rdf:RDF>\n";
  }
  const model::TypeRegistry& registry = *sources_.registry;
  // Decoded twice: once as separate models for the run to merge itself, once as the merged set to
  // compare with.
  auto decoded = model::decode_files(paths, registry);
  auto set = model::decode_model_set(paths, registry);
  // Comes before the assertion, which would leave the test early and the files behind.
  fs::remove_all(dir);
  ASSERT_TRUE(decoded.ok() && set.ok());
  const ValidationOptions options =
      options_for_model_set(decoded.value(), std::nullopt, std::nullopt, false, false, {});
  const ValidationRun run = validate_model_set(std::move(decoded).value(), options, sources_);
  ASSERT_NE(run.model, nullptr);
  const std::string want = model_text(set.value());
  EXPECT_EQ(model_text(*run.model), want);
  // The first file's own order: _a where its second description stands.
  EXPECT_NE(want.find("#ACLineSegment: _l _a _c _m _d\n"), std::string::npos) << want;
  // The class stays the more specific one from the first file although the second calls _a a
  // Conductor. The later name b replaces a, while the references of both files add up to _1 to _4.
  EXPECT_NE(want.find("_a ACLineSegment +Conductor IdentifiedObject.name=b, X.refs=_1,_2,_3,_4,"), std::string::npos)
      << want;
}

// A bare header checked with the compiled-in tables: only the header rules
// speak (its required attributes are missing); the stub families add nothing.
TEST(ProgramRun, CompiledTablesCheckTheHeaderAndStubFamiliesAddNothing) {
  ModelBuilder b;
  // An EQ header must name its boundary set (here one outside the set) to pass the header rules.
  b.add("FullModel", "a", {{"Model.profile", {lit(eq_iri)}}, {"Model.DependentOn", {ref("boundary-set")}}});
  std::vector<model::ModelIndex> files;
  files.push_back(b.take());
  const ValidationOptions options = options_for_model_set(files, std::nullopt, std::nullopt, true, true, {});
  // Starts from the sources the program uses and replaces the registry alone, so its tables and
  // families are what is tested.
  RunSources sources = program_run_sources();
  sources.registry = &testing::test_registry();
  // The header shapes and the common family (identifiers, headers) report; nothing else does.
  const Findings findings = run_validation(std::move(files), options, sources);
  // Without this check the loop below would also pass on an empty list.
  EXPECT_FALSE(findings.empty());
  for (const Finding& f : findings) {
    EXPECT_TRUE(f.shape().starts_with("fh:") || f.shape().starts_with("all600:")) << f.shape();
  }
}

}  // namespace
}  // namespace wren::validation
