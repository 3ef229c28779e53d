#pragma once
// Decoding of one CIM instance document in RDF/XML into a model index (a
// model set's files: read_pipeline.h; their merge: merge.h).
//
// The decoder understands the flat layout these files use: a root element,
// one element per object below it (typed by its element name, resolved
// through the type registry), one element per property below each object.
// Elements that resolve to no class are passed over with their content;
// anything nested below a property element is not decoded.
//
// Errors name no file: the caller adds which file or model set failed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "model/base.h"
#include "model/file_head.h"
#include "model/type_registry.h"
#include "util/result.h"
#include "util/stop.h"

namespace wren::model {

// The quick test of a file's beginning: true when its first 8,192 bytes name
// the IEC CIM namespace root or the NC profiles' CIM namespace.
bool is_cim_file(std::string_view text);

// Whether the decoder remembers where names landed (see decode_memos.h): the
// class each object element name resolved to, what the last object of a
// class wrote, which names the open object may hold (see Decoder::add_value)
// and the class list used last. Off, every element and property name is
// resolved the general way, each value's name looked for in the open
// object's list and each id's class list by its type key, to the same model:
// for tests and fuzzing to compare the two.
enum class NameMemos : std::uint8_t { On, Off };

// How documents are decoded. In pieces: documents in memory of at least
// split_bytes are cut into pieces of about piece_bytes (at most max_pieces of
// them), and files are read in windows of piece_bytes, one piece each; tests
// lower the figures so that small documents take the same paths.
struct SplitPolicy {
  std::size_t split_bytes = std::size_t{8} << 20;
  std::size_t piece_bytes = std::size_t{4} << 20;
  std::size_t max_pieces = 0;  // 0: the cores
  // The small files after a set's first, each read in one window, pack their
  // storage one after another (see ModelStorage::pack_into) once they hold
  // this many bytes together: fewer would leave most of the huge page they
  // share idle.
  std::size_t pack_bytes = std::size_t{4} << 20;
  NameMemos name_memos = NameMemos::On;  // the server never turns them off
};

// One document decoded in pieces, as any number of threads can share it.
//
// The root content of a large document is cut at guessed object boundaries
// (a '<' starting a line, before an element name without a '.'); the pieces
// decode independently, each knowing the root's namespace declarations.
// finish() then checks every guess in document order: the piece before a cut
// must have stopped exactly there with only the root open, which is the state
// one reader going through the whole document would be in. Where it did not
// (the cut fell inside a comment, a CDATA section, a tag, an object), that
// piece's decoding carries on across the cut and the pieces it covered are
// dropped. So the model, its order and the first error (text and position)
// are those of decoding the document in one piece. Documents the reader
// transcodes and small documents are one piece.
class DocumentDecode {
 public:
  // Prepares the document, which must outlive this object.
  static DocumentDecode of_bytes(std::string_view bytes, const TypeRegistry& registry,
                                 const SplitPolicy& policy = {});
  // Reads the file at `path`, already opened, its stream at its start (the
  // caller closes it), and prepares it; this object then holds the bytes. A
  // file that cannot be read gives the operating system's error text; the
  // stop flag is read between reads of a few MB, and once raised the result
  // is a Cancelled error.
  static util::Result<DocumentDecode> of_stream(std::FILE* file, const std::filesystem::path& path,
                                          const TypeRegistry& registry, const SplitPolicy& policy,
                                          const util::StopFlag* stop);

  DocumentDecode(DocumentDecode&&) noexcept;
  DocumentDecode& operator=(DocumentDecode&&) noexcept;
  ~DocumentDecode();

  std::size_t piece_count() const;
  // What the file's first bytes say (see file_head.h), for a document read
  // by of_stream; an empty head for one of_bytes was given.
  const FileHead& head() const;
  // The file's bytes as of_stream read them, until its pieces have decoded
  // (a document decoded in one piece lets go of them as it ends); none for a
  // document of_bytes was given.
  std::string_view read_bytes() const;
  // Decodes one piece; different pieces may decode on different threads at
  // once. The thread that ends a piece also joins, in document order, the
  // pieces that are ready (see finish), so that little is left for finish().
  // The stop flag is read after each object, here and when finish() goes on
  // with this piece's decoding: once raised, the document's outcome is a
  // Cancelled error.
  void decode_piece(std::size_t i, const util::StopFlag* stop = nullptr);
  // After every piece has decoded: the document's model or its first error.
  util::Result<ModelIndex> finish();

 private:
  struct State;
  explicit DocumentDecode(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Decodes one document held in memory. Fails with the XML reader's error for
// malformed XML or an undecodable text, and with "invalid utf-8 sequence of
// {} bytes from index {}" / "incomplete utf-8 byte sequence from index {}"
// for an element name, id, reference or language tag that is not UTF-8.
// Large documents decode in pieces (see DocumentDecode) on the decode threads.
util::Result<ModelIndex> decode_rdfxml(std::string_view bytes, const TypeRegistry& registry,
                                 const SplitPolicy& policy = {});

// The decode threads asked for that many files (or pieces): one each, up to
// the crew's whole budget (decoding parses; it is not bound by memory).
std::size_t decode_thread_count(std::size_t files);

}  // namespace wren::model
