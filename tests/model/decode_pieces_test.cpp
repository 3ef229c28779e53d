// Decoding a document in pieces gives the one-piece decoder's model and
// errors exactly; small documents are forced through the split here.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/decode_internal.h"
#include "model/read_pipeline.h"
#include "model/windowed_file.h"
#include "model_fixture.h"
#include "util/byte_digest.h"
#include "util/thread_crew.h"

namespace wren::model {
namespace {

namespace fs = std::filesystem;
using testing::dump;
using testing::test_registry;

using testing::doc;
using testing::head;
using testing::tail;

constexpr SplitPolicy one_piece{std::numeric_limits<std::size_t>::max(), 1, 1};
// A cut guessed every `bytes` bytes, whatever the document's size.
SplitPolicy tiny_pieces(std::size_t bytes) { return SplitPolicy{0, bytes, 4096}; }

// The model's dump, or the error's code, message and position.
std::string outcome(std::string_view text, const SplitPolicy& policy, const TypeRegistry& registry = test_registry()) {
  auto r = decode_rdfxml(text, registry, policy);
  if (r.ok()) return dump(r.value());
  const util::Error& e = r.error();
  return "error " + std::to_string(static_cast<int>(e.code)) + " " + e.message + " @" + std::to_string(e.where.line) +
         ":" + std::to_string(e.where.column) + ":" + std::to_string(e.where.offset);
}

std::size_t pieces_of(std::string_view text, const SplitPolicy& policy) {
  return DocumentDecode::of_bytes(text, test_registry(), policy).piece_count();
}

// Objects on lines of their own, as exporters write them.
std::string objects(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    const std::string id = "_o" + std::to_string(i);
    out += "<cim:Conductor rdf:ID=\"" + id + "\">\n  <cim:IdentifiedObject.name>n" + std::to_string(i) +
           "</cim:IdentifiedObject.name>\n  <cim:Conductor.length>" + std::to_string(i * 3) +
           "</cim:Conductor.length>\n</cim:Conductor>\n<cim:Terminal rdf:ID=\"_t" + std::to_string(i) +
           "\">\n  <cim:Terminal.ConductingEquipment rdf:resource=\"#" + id + "\"/>\n</cim:Terminal>\n";
  }
  return out;
}

struct Case {
  const char* what;
  std::string document;
};

// Constructs a boundary guess can fall into; each must come out as one reader
// going through the whole document gives it.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"plain objects", doc(objects(0, 20))},
      {"a comment holding object-like lines",
       doc(objects(0, 5) + "<!-- old:\n<cim:Conductor rdf:ID=\"_ghost\">\n</cim:Conductor>\n-->\n" + objects(5, 10))},
      {"a CDATA section holding object-like lines",
       doc(objects(0, 5) + "<cim:Conductor rdf:ID=\"_c\">\n<cim:IdentifiedObject.name><![CDATA[\n<cim:Terminal rdf:ID=\"_g\"/>\n"
                           "]]></cim:IdentifiedObject.name>\n</cim:Conductor>\n" + objects(5, 10))},
      {"a processing instruction holding object-like lines",
       doc(objects(0, 5) + "<?note\n<cim:Terminal rdf:ID=\"_g\"/>\n?>\n" + objects(5, 10))},
      {"attribute values holding '>' and '<' on new lines",
       doc(objects(0, 5) + "<cim:Conductor rdf:ID=\"_a\" note=\"x >\n<cim:Terminal rdf:ID='_g'/>\">\n</cim:Conductor>\n" +
           objects(5, 10))},
      {"a document type with an internal subset before the root",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE rdf:RDF [\n<!ENTITY e \"x\">\n]>\n" + doc(objects(0, 10))},
      {"a byte order mark", "\xEF\xBB\xBF" + doc(objects(0, 10))},
      {"an id described again in a later piece (folded into the first)",
       doc(objects(0, 6) + "<cim:Conductor rdf:ID=\"_o1\">\n<cim:Conductor.length>99</cim:Conductor.length>\n</cim:Conductor>\n" +
           objects(6, 10) + "<cim:ACLineSegment rdf:ID=\"_o2\"/>\n")},
      {"objects declaring namespaces of their own",
       doc(objects(0, 4) + "<x:Conductor xmlns:x=\"http://example.org/CIM#\" rdf:ID=\"_x\">\n<x:Conductor.length>1</x:Conductor.length>\n"
                           "</x:Conductor>\n<cim:Terminal rdf:ID=\"_after\"/>\n" + objects(4, 8))},
      {"nested elements without a '.' in their names",
       doc(objects(0, 4) + "<cim:Conductor rdf:ID=\"_n\">\n<cim:IdentifiedObject.name>\n<inner>\n<deeper/>\n</inner>\n"
                           "</cim:IdentifiedObject.name>\n</cim:Conductor>\n" + objects(4, 8))},
      {"unknown classes, empty objects, repeated properties and language tags",
       doc(objects(0, 3) + "<cim:Nothing rdf:ID=\"_z\">\n<cim:A.b>1</cim:A.b>\n</cim:Nothing>\n<nc:Dataset rdf:about=\"#_d\"/>\n"
                           "<nc:Dataset rdf:ID=\"_k\">\n<nc:Dataset.keyword xml:lang=\"en\">a</nc:Dataset.keyword>\n"
                           "<nc:Dataset.keyword>b &amp; c</nc:Dataset.keyword>\n</nc:Dataset>\n" + objects(3, 6))},
      {"ids and references written with character references",
       doc(objects(0, 4) + "<cim:Conductor rdf:ID=\"_a&#45;b\">\n<cim:Conductor.length>1</cim:Conductor.length>\n</cim:Conductor>\n"
                           "<cim:Terminal rdf:about=\"#_t&amp;1\">\n<cim:Terminal.ConductingEquipment rdf:resource=\"#_a&#x2D;b\"/>\n"
                           "</cim:Terminal>\n<cim:Conductor rdf:about=\"&#35;_o1\"/>\n" + objects(4, 8))},
      {"everything on one line", doc("<cim:Conductor rdf:ID=\"_a\"/><cim:Terminal rdf:ID=\"_b\"/>")},
      {"markup after the root", doc(objects(0, 6)) + "<!-- end -->\n<?pi x?>\n"},
  };
  return all;
}

TEST(DecodePieces, EveryCaseGivesTheOnePieceModelWhereverTheCutsFall) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const std::string whole = outcome(c.document, one_piece);
    ASSERT_EQ(whole.find("error"), std::string::npos) << whole;
    for (std::size_t bytes = 1; bytes < c.document.size(); bytes += bytes < 48 ? 1 : 97) {
      SCOPED_TRACE(bytes);
      EXPECT_EQ(outcome(c.document, tiny_pieces(bytes)), whole);
    }
  }
}

// A later piece's object array has room for a quarter more objects than the
// pieces before it held per byte, and never more than a piece is given
// before any has decoded (one object per 150 bytes, and 16).
TEST(DecodePieces, LaterPiecesReserveByTheObjectsSeenPerByte) {
  constexpr std::size_t mb4 = std::size_t{4} << 20;
  struct Case {
    std::size_t bytes, seen_objects, seen_bytes, reserved;
  };
  const Case cases[] = {
      {mb4, 0, 0, mb4 / 150 + 16},                    // none seen yet
      {mb4, 7700, mb4, 7700 / 4 * 5 + 16},            // large objects, as in an equipment file
      {mb4 / 2, 7700, mb4, 7700 / 2 / 4 * 5 + 16},    // a shorter piece
      {mb4, 40000, mb4, mb4 / 150 + 16},              // denser than the first guess
      {mb4, 0, mb4, 16},                              // pieces without objects
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes << " " << c.seen_objects << " " << c.seen_bytes);
    internal::Decoder decoder("", test_registry(), NameMemos::On);
    internal::reserve_for_later_piece(decoder, c.bytes, c.seen_objects, c.seen_bytes);
    EXPECT_EQ(decoder.piece().objects.capacity(), c.reserved);
  }
}

TEST(DecodePieces, LargeDocumentsAreCutAndSmallOnesAreNot) {
  const std::string text = doc(objects(0, 200));
  EXPECT_EQ(pieces_of(text, one_piece), 1u);
  EXPECT_EQ(pieces_of(text, SplitPolicy{text.size() + 1, 64, 8}), 1u);
  EXPECT_EQ(pieces_of(text, SplitPolicy{text.size(), text.size() / 16, 8}), 8u);
  EXPECT_EQ(pieces_of(text, SplitPolicy{0, 64, 8}), 8u);
  // No guess fits a document on one line: it stays whole.
  EXPECT_EQ(pieces_of(doc("<cim:Conductor rdf:ID=\"_a\"/><cim:Terminal rdf:ID=\"_b\"/>"), tiny_pieces(1)), 1u);
  // A transcoded document is read from the reader's own copy: one piece.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
                             doc(objects(0, 100) + "<cim:Conductor rdf:ID=\"_\xE9\"/>\n" + objects(100, 200));
  EXPECT_EQ(pieces_of(latin1, tiny_pieces(64)), 1u);
  EXPECT_EQ(outcome(latin1, tiny_pieces(64)), outcome(latin1, one_piece));
}

// An error in a later piece has the text and position (line, column, offset)
// of the one-piece decoder's, and it is the first error of the document.
TEST(DecodePieces, ErrorsInLaterPiecesKeepTextAndPosition) {
  const std::string before = objects(0, 30);
  const std::string after = objects(30, 40);
  const Case errors[] = {
      {"a mismatched end tag", doc(before + "<cim:Conductor rdf:ID=\"_x\">\n<cim:A.p>1</cim:A.q>\n</cim:Conductor>\n" + after)},
      {"invalid UTF-8 in an id", doc(before + "<cim:Conductor rdf:ID=\"_\xC3\x28\"/>\n" + after)},
      {"an undefined entity in a literal",
       doc(before + "<cim:Conductor rdf:ID=\"_x\">\n  <cim:A.p>a &nbsp; b</cim:A.p>\n</cim:Conductor>\n" + after)},
      {"a bad character reference in a reference",
       doc(before + "<cim:Conductor rdf:ID=\"_x\">\n  <cim:A.p rdf:resource=\"#_a&#xD800;\"/>\n</cim:Conductor>\n" + after)},
      {"two errors: the first one counts",
       doc(objects(0, 3) + "<cim:Conductor rdf:ID=\"_\xFF\"/>\n" + before + "<cim:A.p>1</cim:A.q>\n" + after)},
      {"a document cut inside an object", head + before + "<cim:Conductor rdf:ID=\"_x\">\n<cim:A.p>1</cim:A.p>\n"},
      {"a document cut before the root's end", head + before},
      {"text after the root", doc(before) + "junk\n"},
      {"a second root", doc(before) + "<rdf:RDF/>\n"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.what);
    const std::string whole = outcome(c.document, one_piece);
    ASSERT_EQ(whole.rfind("error", 0), 0u) << whole;
    ASSERT_GT(pieces_of(c.document, tiny_pieces(256)), 4u);
    for (std::size_t bytes : {64, 256, 1000, 4000}) {
      SCOPED_TRACE(bytes);
      EXPECT_EQ(outcome(c.document, tiny_pieces(bytes)), whole);
    }
  }
}

// Enough objects that the pieces' ids are placed by several threads, each
// over its own region of the id table: with every id distinct, and with ids
// described again pieces later (those fold into the first description, which
// the side-by-side placement must notice wherever they fall).
TEST(DecodePieces, ManyObjectsJoinAsOneReaderGivesThem) {
  const std::string again =
      "<cim:Conductor rdf:ID=\"_o3\">\n<cim:Conductor.length>7</cim:Conductor.length>\n</cim:Conductor>\n"
      "<cim:Terminal rdf:ID=\"_t16999\"/>\n<cim:ACLineSegment rdf:ID=\"_o8500\"/>\n";
  const Case large[] = {
      {"distinct ids", doc(objects(0, 17000))},
      {"ids described again", doc(objects(0, 9000) + again + objects(9000, 17000) + again)},
  };
  for (const Case& c : large) {
    SCOPED_TRACE(c.what);
    const std::string whole = outcome(c.document, one_piece);
    ASSERT_EQ(whole.find("error"), std::string::npos);
    const SplitPolicy sixteenths{0, c.document.size() / 16, 16};
    ASSERT_GE(pieces_of(c.document, sixteenths), 12u);
    EXPECT_TRUE(outcome(c.document, sixteenths) == whole);
  }
}

// Every prefix of a document decodes in pieces as it does whole: the same
// model or the same error.
TEST(DecodePieces, EveryTruncationGivesTheOnePieceOutcome) {
  const std::string full = doc(objects(0, 3) + "<!-- old:\n<cim:Conductor rdf:ID=\"_ghost\"/>\n-->\n" + objects(3, 6));
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const std::string_view cut = std::string_view(full).substr(0, n);
    ASSERT_EQ(outcome(cut, SplitPolicy{0, 40, 4}), outcome(cut, one_piece)) << n;
  }
}

// Every model file of the shared data decodes in pieces to the very model of
// the one-piece decoder: object order, ids, classes, every property, class lists.
TEST(DecodePieces, SharedModelsDecodeIdenticallyInPieces) {
  const fs::path root = fs::path(WREN_DATA_DIR) / "models";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no model data at " << root;
  static const TypeRegistry registry = build_type_registry(compiled_cgmes_vocabulary(), compiled_nc_vocabulary());
  std::size_t files = 0;
  std::size_t split = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!e.is_regular_file() || ext != ".xml") continue;
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Pieces of about 1/16 of the file, at least 4 KiB.
    const SplitPolicy policy{0, std::max<std::size_t>(text.size() / 16, 4096), 16};
    const std::size_t pieces = pieces_of(text, policy);
    auto whole = decode_rdfxml(text, registry, one_piece);
    auto cut = decode_rdfxml(text, registry, policy);
    ASSERT_EQ(whole.ok(), cut.ok());
    if (!whole.ok()) {
      EXPECT_EQ(cut.error().message, whole.error().message);
      continue;
    }
    ASSERT_EQ(cut.value().object_count(), whole.value().object_count());
    EXPECT_TRUE(dump(cut.value()) == dump(whole.value()));
    ++files;
    split += pieces > 1 ? 1 : 0;
  }
  EXPECT_GT(files, 100u);
  EXPECT_GT(split, 100u);
}

}  // namespace
}  // namespace wren::model

namespace wren::model {
namespace {

// --- Files read in windows ----------------------------------------------------

// A document written to a file of its own, removed with this object.
class DocumentFile {
 public:
  explicit DocumentFile(std::string_view text)
      : path_(fs::path(::testing::TempDir()) / ("decode_windows_" + std::to_string(::getpid()) + ".xml")) {
    std::ofstream(path_, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ~DocumentFile() { fs::remove(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Windows (and so pieces) of `bytes` bytes.
SplitPolicy windows_of(std::size_t bytes) { return SplitPolicy{0, bytes, 0}; }

std::string file_outcome(const fs::path& path, const SplitPolicy& policy) {
  // On the calling thread: a crew for each of the thousands of calls below
  // would cost more than their decoding. (Decoding in windows on many
  // threads is tested with the thread budget, beside decoding in pieces.)
  util::CrewBudget budget(1);
  auto r = decode_files(std::span(&path, 1), test_registry(), policy);
  if (r.ok()) return dump(r.value().front());
  const util::Error& e = r.error();
  return "error " + std::to_string(static_cast<int>(e.code)) + " " + e.message + " @" + std::to_string(e.where.line) +
         ":" + std::to_string(e.where.column) + ":" + std::to_string(e.where.offset);
}

// How the file reads in windows of that size, one thread going through it:
// the pieces read, or 0 when it goes whole.
std::size_t windowed_pieces(const fs::path& path, std::size_t bytes) {
  auto opened = internal::FileDecode<internal::PieceJoin>::open(path, test_registry(), windows_of(bytes));
  if (!opened.ok()) return 0;
  internal::FileDecode<internal::PieceJoin>& d = opened.value();
  std::vector<char> window(bytes);
  std::size_t pieces = 0;
  while (d.reading() && d.read_piece(internal::Window{window.data(), window.size()}, nullptr)) {
    d.decode_piece(pieces++, nullptr);
  }
  const bool whole = d.goes_whole();
  return d.finish(nullptr).ok() && !whole ? pieces : 0;
}

// A second description of an id far down the file, read in windows and
// decoded in pieces, folds into the first: the values of both, the class
// the second makes more specific, one listing.
TEST(DecodeWindows, ASecondDescriptionPiecesLaterFoldsIntoTheFirst) {
  const std::string document = doc(
      "<cim:Conductor rdf:ID=\"_aaaaaaaa-0000-4000-8000-000000000001\">\n"
      "  <cim:IdentifiedObject.name>L1</cim:IdentifiedObject.name>\n</cim:Conductor>\n" +
      objects(0, 400) +
      "<cim:ACLineSegment rdf:about=\"#_aaaaaaaa-0000-4000-8000-000000000001\">\n"
      "  <cim:ACLineSegment.r>3.5</cim:ACLineSegment.r>\n</cim:ACLineSegment>\n");
  const std::string whole = outcome(document, one_piece);
  EXPECT_EQ(whole.substr(0, whole.find('\n')),
            "_aaaaaaaa-0000-4000-8000-000000000001 ACLineSegment ACLineSegment.r=L(3.5) IdentifiedObject.name=L(L1) "
            "extra(Conductor)");
  EXPECT_NE(whole.find("\n#ACLineSegment: _aaaaaaaa-0000-4000-8000-000000000001\n"), std::string::npos);
  EXPECT_EQ(whole.find("#Conductor: _aaaaaaaa"), std::string::npos);
  ASSERT_GE(pieces_of(document, tiny_pieces(4096)), 8u);
  EXPECT_TRUE(outcome(document, tiny_pieces(4096)) == whole);
  const DocumentFile file(document);
  ASSERT_GE(windowed_pieces(file.path(), 4096), 8u);
  EXPECT_TRUE(file_outcome(file.path(), windows_of(4096)) == whole);
}

// One object described 20,000 times down a file, each description adding a
// reference to its list: every 10th names an earlier one's, which adds
// nothing when held; every 97th names its own twice, which keeps both. Whole, in pieces
// and in windows, the list is every new reference once, in document order.
// Not timed: a fold that made a set of the whole list each time took many
// seconds here.
TEST(DecodeWindows, AnObjectDescribedThousandsOfTimesFoldsItsListInOrder) {
  constexpr std::size_t n = 20000;
  const auto ref = [](std::size_t i) { return "_r" + std::to_string(i); };
  std::string body = "<cim:Conductor rdf:ID=\"_c\">\n  <cim:IdentifiedObject.name>c</cim:IdentifiedObject.name>\n"
                     "  <cim:X.refs rdf:resource=\"#" + ref(0) + "\"/>\n</cim:Conductor>\n";
  std::vector<std::string> expected{ref(0)};
  std::set<std::string> held{expected[0]};
  for (std::size_t i = 1; i < n; ++i) {
    const std::string r = ref(i % 10 == 0 ? i / 2 : i);
    const int times = i % 97 == 1 ? 2 : 1;
    body += "<cim:Conductor rdf:about=\"#_c\">\n";
    for (int t = 0; t < times; ++t) body += "  <cim:X.refs rdf:resource=\"#" + r + "\"/>\n";
    body += "</cim:Conductor>\n";
    if (held.insert(r).second) expected.insert(expected.end(), times, r);
    if (i % 1000 == 0) body += objects(static_cast<int>(i), static_cast<int>(i) + 1);
  }
  const std::string document = doc(body);
  auto whole = decode_rdfxml(document, test_registry(), one_piece);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  const CimObject* c = whole.value().find_object("_c");
  ASSERT_NE(c, nullptr);
  const PropertyValue* refs = find_property(*c, "X.refs");
  ASSERT_NE(refs, nullptr);
  const std::span<const std::string_view> items = refs->items();
  EXPECT_TRUE(std::equal(items.begin(), items.end(), expected.begin(), expected.end()));
  EXPECT_EQ(items.size(), expected.size());
  const std::string once = dump(whole.value());
  ASSERT_GE(pieces_of(document, tiny_pieces(64 << 10)), 8u);
  EXPECT_TRUE(outcome(document, tiny_pieces(64 << 10)) == once);
  const DocumentFile file(document);
  ASSERT_GE(windowed_pieces(file.path(), 64 << 10), 8u);
  EXPECT_TRUE(file_outcome(file.path(), windows_of(64 << 10)) == once);
}

// Every window size, from one byte up, gives the model (or the error) of the
// document decoded whole in memory; for most sizes of the documents here the
// windows take the file, in many pieces, and the rest goes whole.
TEST(DecodeWindows, EveryWindowSizeGivesTheWholeDocumentsModel) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const std::string whole = outcome(c.document, one_piece);
    ASSERT_EQ(whole.find("error"), std::string::npos) << whole;
    const DocumentFile file(c.document);
    std::size_t windowed = 0;
    for (std::size_t bytes = 1; bytes <= c.document.size() + 1; bytes += bytes < 48 ? 1 : 29) {
      SCOPED_TRACE(bytes);
      ASSERT_EQ(file_outcome(file.path(), windows_of(bytes)), whole);
      windowed += windowed_pieces(file.path(), bytes) > 1 ? 1 : 0;
    }
    // Documents on one line have no object boundary to guess.
    if (c.document.find("\n<cim:Terminal") != std::string::npos) {
      EXPECT_GT(windowed, 10u);
    }
  }
}

// The windows meet inside every construct in turn: an element, an attribute
// value, a text, a reference, a comment and a multi-byte character crossing a
// window's end. Where the next window's guess holds, the file reads in pieces.
TEST(DecodeWindows, ConstructsAcrossAWindowsEndReadAsWhole) {
  const std::string body = objects(0, 4) +
                           "<cim:Conductor rdf:ID=\"_x\">\n  <cim:IdentifiedObject.name>caf\xC3\xA9 &amp; "
                           "cr\xC3\xA8me</cim:IdentifiedObject.name>\n  <!-- a note\n  over lines -->\n"
                           "</cim:Conductor>\n" +
                           objects(4, 8);
  const std::string text = doc(body);
  const std::string whole = outcome(text, one_piece);
  const DocumentFile file(text);
  // Windows of a size a little above an object's, their ends falling
  // everywhere across the objects as the size changes.
  std::size_t in_pieces = 0;
  for (std::size_t bytes = 180; bytes < 420; ++bytes) {
    SCOPED_TRACE(bytes);
    ASSERT_EQ(file_outcome(file.path(), windows_of(bytes)), whole);
    in_pieces += windowed_pieces(file.path(), bytes) > 2 ? 1 : 0;
  }
  EXPECT_GT(in_pieces, 100u);
}

// Errors, wherever they stand, are the whole document's: text and position.
TEST(DecodeWindows, ErrorsAreTheWholeDocumentsWhateverTheWindow) {
  const std::string before = objects(0, 30);
  const std::string after = objects(30, 40);
  const Case errors[] = {
      {"a mismatched end tag", doc(before + "<cim:Conductor rdf:ID=\"_x\">\n<cim:A.p>1</cim:A.q>\n</cim:Conductor>\n" + after)},
      {"invalid UTF-8 in an id", doc(before + "<cim:Conductor rdf:ID=\"_\xC3\x28\"/>\n" + after)},
      {"an undefined entity in a literal",
       doc(before + "<cim:Conductor rdf:ID=\"_x\">\n  <cim:A.p>a &nbsp; b</cim:A.p>\n</cim:Conductor>\n" + after)},
      {"a bad character reference in a reference",
       doc(before + "<cim:Conductor rdf:ID=\"_x\">\n  <cim:A.p rdf:resource=\"#_a&#xD800;\"/>\n</cim:Conductor>\n" + after)},
      {"a control character", doc(before + "<cim:Conductor rdf:ID=\"_x\">\n  <cim:A.p>a\x01</cim:A.p>\n</cim:Conductor>\n" + after)},
      {"a document cut inside an object", head + before + "<cim:Conductor rdf:ID=\"_x\">\n<cim:A.p>1</cim:A.p>\n"},
      {"a document cut before the root's end", head + before},
      {"text after the root", doc(before) + "junk\n"},
      {"a second root", doc(before) + "<rdf:RDF/>\n"},
      {"an empty file", ""},
      {"no root", "<?xml version=\"1.0\"?>\n"},
      {"a transcoded document with a bad byte",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n" + doc(before + "<cim:Conductor rdf:ID=\"_\xE9\"/>\n" + after)},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.what);
    const std::string whole = outcome(c.document, one_piece);
    ASSERT_EQ(whole.rfind("error", 0), 0u) << whole;
    const DocumentFile file(c.document);
    for (std::size_t bytes : {1, 64, 256, 1000, 4000, 1 << 20}) {
      SCOPED_TRACE(bytes);
      EXPECT_EQ(file_outcome(file.path(), windows_of(bytes)), whole);
    }
  }
}

// The digest a decode records for its file is of every byte of it, as a
// read of the file as it is gives it: read in windows of any size (the
// pieces' bytes, each once, though windows overlap), and read whole where
// windows cannot take it (a window smaller than the root's start tag, a
// transcoded document).
TEST(DecodeWindows, TheRecordedDigestIsOfTheWholeFile) {
  std::vector<Case> all = cases();
  all.push_back({"a transcoded document",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + doc(objects(0, 8) + "<cim:Conductor rdf:ID=\"_\xE9\"/>\n")});
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    const DocumentFile file(c.document);
    const std::uint64_t expected = util::byte_digest(c.document);
    ASSERT_EQ(file_digest(file.path()), expected);
    bool windowed = false;
    bool read_whole = false;
    for (std::size_t bytes : {std::size_t{1}, std::size_t{97}, std::size_t{250}, std::size_t{600},
                              c.document.size(), c.document.size() + 1}) {
      SCOPED_TRACE(bytes);
      util::CrewBudget budget(1);
      auto r = decode_files(std::span(&file.path(), 1), test_registry(), windows_of(bytes));
      ASSERT_TRUE(r.ok()) << r.error().message;
      ASSERT_EQ(r.value().front().file_heads().size(), 1u);
      EXPECT_EQ(r.value().front().file_heads()[0].digest, expected);
      const std::size_t pieces = windowed_pieces(file.path(), bytes);
      windowed = windowed || pieces > 1;
      read_whole = read_whole || pieces == 0;
    }
    EXPECT_TRUE(read_whole);
    // Documents on one line have no object boundary to guess; a transcoded
    // one is never read in windows.
    if (c.document.find("\n<cim:Terminal") != std::string::npos && c.document.find("encoding=") == std::string::npos) {
      EXPECT_TRUE(windowed);
    }
  }
  EXPECT_EQ(file_digest(fs::path(::testing::TempDir()) / "no such file.xml"), std::nullopt);
}

// Every prefix of a document decodes in windows as it does whole.
TEST(DecodeWindows, EveryTruncationGivesTheWholeOutcome) {
  const std::string full = doc(objects(0, 3) + "<!-- old:\n<cim:Conductor rdf:ID=\"_ghost\"/>\n-->\n" + objects(3, 6));
  for (std::size_t n = 0; n <= full.size(); n += 3) {
    const std::string_view cut = std::string_view(full).substr(0, n);
    const DocumentFile file(cut);
    ASSERT_EQ(file_outcome(file.path(), windows_of(200)), outcome(cut, one_piece)) << n;
  }
}

}  // namespace
}  // namespace wren::model
