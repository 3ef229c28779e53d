#pragma once
// A pull reader for XML documents held in memory.
//
// The reader hands out one event at a time from next(). Names, attribute
// values and texts are std::string_views into the document (or into the
// reader's own UTF-8 copy when the document had to be transcoded); nothing is
// copied or decoded until the caller asks for it.
//
// What it checks while reading: tags are closed and end tags match their start
// tags, one root element with only white space, comments and processing
// instructions around it, comment/CDATA/PI/doctype syntax, attribute syntax and
// duplicate attribute names. What it does not do: DTD processing, entity
// expansion beyond the five predefined entities and character references,
// namespace resolution, attribute value normalisation, line-end normalisation.
//
// White space around the root element gives no event; anything else there is
// an error. A text is one event from markup to markup, however long. Non-ASCII
// name characters are not checked; a text's bytes are checked as UTF-8 when it
// is decoded. The C0 control characters XML forbids (all but tab, line feed and
// carriage return) are an error wherever they stand, as character references
// to them are when decoded.
//
// A reader belongs to one thread; different readers share nothing.
//
// Typical loop:
//
//   wren::xml::XmlReader reader(bytes);
//   for (;;) {
//     switch (reader.next()) {
//       case EventKind::StartElement: ... reader.name(), reader.attributes()
//       case EventKind::Text: reader.decoded_text(buffer) ...
//       case EventKind::EndOfInput: return ...;
//       case EventKind::Error: return reader.error();
//       ...
//     }
//   }

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace wren::xml {

enum class EventKind : std::uint8_t {
  StartElement,           // <a ...>: name(), attributes()
  EmptyElement,           // <a .../>: name(), attributes(); no EndElement follows
  Text,                   // character data inside the root: raw(), decoded_text(); never empty
  EndElement,             // </a>: name()
  CData,                  // <![CDATA[...]]>: raw() is the content
  Comment,                // <!--...-->: raw() is the content
  Declaration,            // <?xml ...?>: raw() is what stands between "<?xml" and "?>"
  ProcessingInstruction,  // <?target data?>: name() is the target, raw() the data
  DocType,                // <!DOCTYPE ...>: name() is the root name, raw() the whole body
  EndOfInput,             // the document ended well-formed; repeats on further calls
  Error,                  // fatal: error() says why; repeats on further calls
};

// The encoding the document was written in; the reader always works on UTF-8.
enum class Encoding : std::uint8_t {
  Utf8,
  Utf16Le,
  Utf16Be,
  Latin1,       // ISO-8859-1
  Windows1252,  // ISO-8859-1 with printable characters in 0x80..0x9F
  Ascii,        // US-ASCII
};

// Why one attribute could not be read. The element itself is still read; the
// caller skips the attribute and goes on.
enum class AttributeStatus : std::uint8_t {
  Ok,
  Duplicate,       // the same raw name was given earlier in this tag
  BadName,         // the name is empty or holds a character no name may hold
  MissingValue,    // no '=' and value after the name
  UnquotedValue,   // a value without quotes
  LessThanInValue, // a '<' inside the quoted value
  MissingSpace,    // no white space between this attribute and the previous one
};

struct Attribute {
  std::string_view name;   // raw qualified name, exactly as written
  std::string_view value;  // raw bytes between the quotes; references not resolved
  std::size_t offset = 0;  // byte offset of the attribute in document()
  AttributeStatus status = AttributeStatus::Ok;
  // False when the value holds no '&', so no reference: it reads as it is
  // written. True says only that it may hold one; decoded_value() resolves
  // them.
  bool may_hold_reference = false;

  bool ok() const { return status == AttributeStatus::Ok; }
};

// A qualified name split at its first ':'; no ':' gives an empty prefix.
struct QName {
  std::string_view prefix;
  std::string_view local;
  bool has_prefix = false;
};
QName split_qname(std::string_view qualified_name);

// Resolves the five predefined entities and decimal/hexadecimal character
// references of raw text into out (replacing its contents) and checks that
// the result is UTF-8. On failure the error's offset is the index in raw of
// the bad reference or byte; line and column are left zero.
util::Status unescape(std::string_view raw, std::string& out);

// Writes "<message> at line L column C" texts; used for every reader error.
std::string located_message(std::string_view reason, const util::Position& where);

// A stretch of a document's root content, read on its own: it starts at a
// markup boundary directly inside the root element (only the root open) and
// the reader stops at the first event that starts at or after `end`. The
// bytes given to the reader need hold neither the document's start nor its
// end: a piece read from a window of a file has only its own stretch.
struct ContentPiece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view root_name;  // for the root's end tag, as a reader read it; must outlive the reader
};

class XmlReader {
 public:
  // The bytes must outlive the reader. Transcoding (when the document is not
  // UTF-8) happens here; an encoding failure is reported by the first next().
  explicit XmlReader(std::string_view document);

  // Reads one piece of the root content of a UTF-8 document (the document()
  // of a reader that had read the root's start tag, or a stretch of it that
  // starts where the root's content does or later): from piece.begin the
  // reader behaves as one that had read the whole document up to there,
  // provided that piece.begin is such a boundary. Positions count from the
  // start of the bytes given.
  XmlReader(std::string_view utf8_document, const ContentPiece& piece);

  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;
  XmlReader(XmlReader&&) noexcept = default;
  XmlReader& operator=(XmlReader&&) noexcept = default;

  // Reads the next event. The views of the previous event stay valid (they
  // point into the document), but its attribute list is replaced.
  EventKind next();

  // next(), passing over each text inside the root that is white space only
  // (every other text is an event as ever), for a caller that would drop
  // them: a model decoder between elements, where such texts are a third
  // of all events. Their bytes are checked all the same, and a limit set
  // with stop_at stops the reader as it would with next().
  EventKind next_past_white_space();

  EventKind kind() const { return kind_; }

  // Raw qualified name of a start, empty or end element; the target of a
  // processing instruction; the root name of a document type.
  std::string_view name() const { return name_; }

  // Raw content of a text, CDATA, comment, declaration, PI or doctype event.
  std::string_view raw() const { return raw_; }

  // Attributes of the current start or empty element, in document order,
  // including the malformed ones (see Attribute::status).
  std::span<const Attribute> attributes() const { return attributes_; }

  // The first well-formed attribute of the current element with exactly this
  // raw qualified name, or null. (A repeated name is marked Duplicate, so the
  // first one is the only well-formed one.)
  const Attribute* find_attribute(std::string_view raw_name) const;

  // The error of an attribute whose status is not Ok, with its position.
  util::Error attribute_error(const Attribute& attribute) const;

  // Decodes the current text into out: references resolved, UTF-8 checked.
  // For a CDATA section the content is copied as it is (after the UTF-8
  // check). Errors carry the document position of the bad reference or byte.
  util::Status decoded_text(std::string& out) const;

  // The same decoding for a raw attribute value of the current element.
  util::Status decoded_value(const Attribute& attribute, std::string& out) const;

  // Number of open elements: after a StartElement it includes that element,
  // after an EndElement it no longer does.
  std::size_t depth() const { return open_.size(); }

  // Where the current event starts, and where any byte offset of document()
  // lies. Line and column start at 1; columns count characters, not bytes.
  util::Position position() const { return position_at(event_offset_); }
  util::Position position_at(std::size_t offset) const;

  // Makes next() give EndOfInput at the first event that starts at or after
  // `offset` (a limit at or below the current offset stops at once). A reader
  // stopped there resumes when the limit is moved on.
  void stop_at(std::size_t offset);
  // Whether the reader stopped at its limit (rather than at the document's end).
  bool stopped() const { return stopped_; }
  // Whether it stopped exactly at the limit with only the root open: the
  // reader that read the whole document would be in the same state there.
  bool stopped_on_boundary() const { return stopped_ && pos_ == stop_ && open_.size() == 1; }
  // The offset of the next event.
  std::size_t offset() const { return pos_; }
  // The root element's name, while it is open.
  std::string_view root_name() const {
    return open_.empty() ? std::string_view() : std::string_view(open_.front().name, open_.front().size);
  }

  // Whether every byte of the current start, empty or end tag (its names and
  // values) or text is known to be ASCII, and so UTF-8 with nothing to check.
  // False says only that it may not be: other events, and tags with a
  // malformed attribute, are not looked at for it.
  bool ascii() const { return ascii_; }

  // After a Text event: false when the text holds no '&', so no reference:
  // it reads as it is written. True says only that it may hold one.
  bool text_may_hold_reference() const { return text_ampersand_; }

  const util::Error& error() const { return error_; }
  Encoding encoding() const { return encoding_; }

  // The UTF-8 text the reader works on; all views point into it.
  std::string_view document() const { return doc_; }

 private:
  struct OpenElement {
    const char* name;  // in doc_, or the piece's root name
    std::size_t size;
  };

  EventKind read_text();
  EventKind read_character_data(std::size_t from);
  EventKind read_start_tag();
  EventKind read_end_tag();
  EventKind read_other_end_tag();
  EventKind read_bang();
  EventKind read_question();
  EventKind read_comment();
  EventKind read_cdata();
  EventKind read_doctype();
  EventKind read_end_of_input();
  bool skip_malformed(std::size_t& pos) const;
  void check_duplicates();
  template <bool PassWhiteSpace>
  EventKind next_event();
  template <bool PassWhiteSpace>
  EventKind read_event();
  bool skip_outside_root();
  void scan_controls(std::size_t upto);
  EventKind check_controls(EventKind kind);
  EventKind fail_control();
  EventKind fail(std::string_view reason, std::size_t offset);
  EventKind fail_at(std::string_view reason, std::size_t offset);
  EventKind fail_with(util::Error error);
  util::Status decode_at(std::string_view raw, std::size_t offset, std::string& out) const;

  std::vector<char> owned_;  // the transcoded document, if any (a vector: moves keep views valid)
  std::string_view doc_;     // what is read: the caller's bytes or owned_
  std::size_t pos_ = 0;
  std::size_t stop_ = static_cast<std::size_t>(-1);  // see stop_at
  std::size_t event_offset_ = 0;
  EventKind kind_ = EventKind::EndOfInput;
  Encoding encoding_ = Encoding::Utf8;
  bool root_seen_ = false;
  bool root_closed_ = false;
  bool doctype_seen_ = false;
  bool failed_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  std::string_view name_;
  std::string_view raw_;
  std::vector<Attribute> attributes_;
  std::vector<OpenElement> open_;
  bool clean_ = false;  // reading the last event looked at each of its bytes: none is a forbidden control
  bool ascii_ = false;  // see ascii()
  bool text_ampersand_ = true;  // see text_may_hold_reference()
  std::size_t scanned_to_ = 0;  // bytes before this were checked for forbidden control characters
  std::size_t control_at_ = static_cast<std::size_t>(-1);  // the first one found, if any
  std::vector<std::uint32_t> hash_slots_;  // scratch for duplicate checks of long tags
  util::Error error_;
  // The last position asked for, so that repeated queries scan forward only.
  static constexpr util::Position document_start{1, 1, 0};
  mutable util::Position mark_ = document_start;
};

}  // namespace wren::xml
