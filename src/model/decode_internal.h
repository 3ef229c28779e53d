#pragma once
// Between the element decoder (decode.cpp) and the decoding of a file in
// windows (windowed_file.cpp): the decoder of one document or piece of it,
// and what both cut, reserve and open alike.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/base.h"
#include "model/decode.h"
#include "model/decode_memos.h"
#include "model/piece_join.h"
#include "model/storage.h"
#include "model/type_registry.h"
#include "util/result.h"
#include "util/stop.h"
#include "xml/xml_reader.h"

namespace wren::model::internal {

struct PrefixEntry {
  std::string_view prefix;  // views the document
  const ClassMap* classes = nullptr;
};

// Which class map each prefix (and the default namespace) stands for.
struct PrefixTable {
  std::vector<PrefixEntry> entries;  // in order of first declaration
  const ClassMap* default_classes = nullptr;
};

struct Subject {
  std::string_view id;  // views the document, or the decoder's id_buffer_; empty when none was given
  bool about_only = false;
  bool declares_namespaces = false;
};

// How a decoder's run ended.
enum class RunEnd : std::uint8_t {
  Document,  // the document's end: the model is complete
  Root,      // paused after the root's start tag (see pause_at_root)
  Limit,     // the reader's limit (see XmlReader::stop_at)
  Failed,    // error_ says why
};

class Decoder {
 public:
  Decoder(std::string_view bytes, const TypeRegistry& registry, NameMemos memos)
      : reader_(bytes), registry_(registry) {
    if (memos == NameMemos::On) memos_.emplace();
  }
  // A decoder of one piece of the root content, with the root's namespace declarations.
  Decoder(std::string_view document, const xml::ContentPiece& piece, const PrefixTable& root_table,
          const TypeRegistry& registry, NameMemos memos)
      : reader_(document, piece), registry_(registry), depth_(1), table_(root_table) {
    if (memos == NameMemos::On) memos_.emplace();
  }

  RunEnd run();
  void reserve(std::size_t objects) { piece_.objects.reserve(objects); }
  // Decodes into `room` (emptied), before reserve: another piece's array.
  void decode_into(ObjectList&& room) {
    room.clear();
    piece_.objects = std::move(room);
  }
  void pause_at_root() { pause_at_root_ = true; }
  // Lists no ids by class: for pieces whose join leaves the listing to a
  // merge (see internal::PartsJoin).
  void list_no_classes() { list_classes_ = false; }
  // Keeps the objects' property arrays apart from the texts (see
  // ModelStorage::apart), in chunks of `source` when one is given: for a
  // file decoded to be merged, whose objects mostly fold into others and
  // leave their arrays behind.
  void keep_arrays_apart(std::shared_ptr<ChunkSource> source) {
    arrays_apart_ = true;
    apart_source_ = std::move(source);
  }
  // Read at the end of each object: once raised, the run fails with a Cancelled error.
  void stop_on(const util::StopFlag* stop) { stop_ = stop; }

  xml::XmlReader& reader() { return reader_; }
  const PrefixTable& table() const { return table_; }
  // Where what was decoded keeps its texts (see piece()).
  ModelStorage& storage() { return piece_.storage; }
  // What was decoded, for the join to take.
  internal::DecodedPiece& piece() { return piece_; }
  util::Error& error() { return error_; }

 private:
  bool parse_subject(Subject& subject);
  std::optional<std::string_view> id_value(const xml::Attribute& attribute);
  std::optional<std::string_view> resolve_references(const xml::Attribute& attribute);
  void read_namespace_declarations(PrefixTable& table);
  bool resolve_element_class(const PrefixTable& table, std::string_view qualified, const ClassDef*& cls);
  // resolve_element_class under table_, remembered when the memos are kept.
  bool resolve_object_class(std::string_view qualified, const ClassDef*& cls);
  // table_ changed: the names resolved under it before no longer hold.
  void table_changed() {
    if (memos_) memos_->elements.table_changed();
  }
  bool open_object();
  bool empty_object();
  bool property_start(bool empty);
  bool literal_text();
  void end_literal();
  void close_object();
  void add_value(std::string_view name, PropertyValue value);
  bool property_name(std::string_view qualified, std::string_view& name);
  void store(CimObject&& object);
  // Appends the id to the piece's list of the type key.
  void list_class(std::string_view type_key, std::string_view id);

  xml::XmlReader reader_;
  const TypeRegistry& registry_;
  internal::DecodedPiece piece_;
  StringInterner names_{piece_.storage};  // names the vocabulary does not know, kept by the piece
  // Where each list of piece_.classes stands, by type key, and the list used
  // last (read only with the memos): objects of one class tend to come in runs.
  std::unordered_map<std::string_view, std::uint32_t> class_lists_;
  std::size_t last_list_ = 0;
  util::Error error_;
  bool pause_at_root_ = false;
  bool list_classes_ = true;
  bool arrays_apart_ = false;
  std::shared_ptr<ChunkSource> apart_source_;
  const util::StopFlag* stop_ = nullptr;

  std::size_t depth_ = 0;
  PrefixTable table_;
  std::optional<PrefixTable> saved_table_;  // the document's table while an object declares its own
  std::optional<DecodeMemos> memos_;  // none: NameMemos::Off

  bool open_ = false;
  CimObject object_;                   // the open object; its vectors keep their capacity
  const AttributeMap* attributes_ = nullptr;
  ClassLayout* layout_ = nullptr;   // the open object's class's; none without memos
  std::vector<std::uint32_t> order_;  // the open object's order_by_name, without memos
  std::size_t property_count_ = 0;  // property elements of the open object so far
  // The open property element that takes character data, from its start tag
  // to its end tag or its first child element.
  bool waiting_ = false;
  std::string_view waiting_name_;      // a property name, as Property::name
  std::optional<std::string_view> waiting_lang_;  // views the document
  // Its character data so far: the document's bytes when one text gave it
  // all, as nearly always, else joined_ (texts and CDATA sections around
  // comments and processing instructions).
  bool has_text_ = false;
  std::string_view text_;
  std::string joined_;
  std::string text_buffer_;            // one decoded text with references
  std::string id_buffer_;              // one id or reference value with references, resolved
  // Where each name of the open object stands in its property list, kept only
  // once the list is too long to scan: one object with very many names would
  // otherwise cost a scan per value.
  std::unordered_map<std::string_view, std::uint32_t, SameText, SameText> slots_;
  // A bit for each name the open object's short list holds, by the address
  // of the name's text (see add_value); a set bit only may mean the name.
  // Read only with the memos.
  std::uint64_t names_seen_ = 0;
};


// The guessed start of an object at or after `at` and before `until`: a '<'
// that begins a line (after blanks) and opens an element whose name holds no
// '.' (property elements are named Class.property). npos when there is none.
std::size_t next_object_start(std::string_view doc, std::size_t at, std::size_t until);

// The first piece's object vector (a small document's only one too) becomes
// the document's, so it is given room for the whole document: the later
// pieces' objects then move in without moving its own.
void reserve_for_piece(Decoder& decoder, std::size_t bytes, std::size_t document_bytes);
void reserve_for_piece(Decoder& decoder, std::size_t bytes);
// A piece after the first of a file whose pieces decoded so far held
// `seen_objects` objects in `seen_bytes` (none: 0): room for a quarter more
// objects than they held per byte, and no more than reserve_for_piece gives.
// Its guess of one object per 150 bytes is some four times what a file of
// large objects holds (the equipment of a grid), and each such array
// faulted in a huge page for a few hundred KB of objects.
void reserve_for_later_piece(Decoder& decoder, std::size_t bytes, std::size_t seen_objects, std::size_t seen_bytes);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// The file opened for reading, or the operating system's error.
util::Result<OpenFile> open_file(const std::filesystem::path& path);

}  // namespace wren::model::internal
