#include "model/decode.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/decode_internal.h"
#include "model/piece_join.h"
#include "model/storage.h"
#include "util/ascii_case.h"
#include "util/hash.h"
#include "util/mutex.h"
#include "util/same_bytes.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/thread_crew.h"
#include "xml/xml_reader.h"

namespace wren::model {

using util::Error;
using util::ErrorCode;
using util::Result;
using util::Status;
using util::make_error;

namespace {

// The root shared by every IEC CIM namespace, and the namespace of the NC profiles.
constexpr std::string_view iec_cim_root = "http://iec.ch/TC57/";
constexpr std::string_view nc_cim_namespace = "https://cim.ucaiug.io/ns#";
constexpr std::size_t probe_bytes = 8192;

}  // namespace

bool is_cim_file(std::string_view text) {
  std::size_t n = text.size() < probe_bytes ? text.size() : probe_bytes;
  if (n < text.size()) {
    // Never cut inside a character.
    while (n > 0 && util::utf8::is_continuation(text[n])) --n;
  }
  const std::string_view head = text.substr(0, n);
  return head.find(iec_cim_root) != std::string_view::npos || head.find(nc_cim_namespace) != std::string_view::npos;
}

namespace internal {

namespace {

using xml::Attribute;
using xml::EventKind;

// A name or value the decoder reads must be UTF-8; the error's text gives the
// fault's index within that text, its position the element's place. The
// reader has seen whether its tag is all ASCII, as model files nearly always are.
bool check_utf8_bytes(std::string_view text, const xml::XmlReader& reader, Error& error) {
  util::utf8::Utf8Fault fault;
  if (!util::utf8::find_fault(text, fault)) return true;
  error = make_error(ErrorCode::Encoding, util::utf8::fault_message(fault), reader.position());
  return false;
}
inline bool check_utf8(std::string_view text, const xml::XmlReader& reader, Error& error) {
  return reader.ascii() || check_utf8_bytes(text, reader, error);
}

// The text after the last '#', or the whole text without one.
std::string_view local_id(std::string_view value) {
  // memrchr: every id and reference passes here, and a byte loop from the end costs more.
  const void* hash = value.empty() ? nullptr : memrchr(value.data(), '#', value.size());
  if (hash == nullptr) return value;
  const std::size_t after = static_cast<std::size_t>(static_cast<const char*>(hash) - value.data()) + 1;
  return value.substr(after);
}

std::string_view local_name(std::string_view qualified) {
  // Prefixes are a few bytes ("cim", "rdf"): the first eight bytes are
  // looked at together, which finds their ':' before a call to memchr would
  // have started. (The lowest byte the test marks is exactly the first ':';
  // only marks above it may be false.)
  std::size_t i = 0;
  if (std::endian::native == std::endian::little && qualified.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, qualified.data(), 8);
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ones * ':');
    const std::uint64_t marks = (x - ones) & ~x & (ones * 0x80);
    if (marks != 0) {
      const std::size_t colon = static_cast<std::size_t>(std::countr_zero(marks) / 8);
      return qualified.substr(colon + 1);
    }
    i = 8;
  }
  for (; i < qualified.size(); ++i) {
    if (qualified[i] == ':') return qualified.substr(i + 1);
  }
  return qualified;
}

bool starts_with_xmlns(std::string_view name) { return name.size() >= 5 && name.substr(0, 5) == "xmlns"; }

}  // namespace

// The value of an attribute that gives an id or a reference, as XML reads it:
// its entity and character references resolved as in text (the id is taken
// from the resolved text), a reference the reader cannot resolve being the
// same error with its line and column; none on an error (error_ says why).
// The view lasts until the next call.
inline std::optional<std::string_view> Decoder::id_value(const Attribute& attribute) {
  if (!check_utf8(attribute.value, reader_, error_)) return std::nullopt;
  // Nearly every value holds no '&', and reads as it is written.
  if (!attribute.may_hold_reference) [[likely]] return attribute.value;
  return resolve_references(attribute);
}

[[gnu::cold]] std::optional<std::string_view> Decoder::resolve_references(const Attribute& attribute) {
  if (std::memchr(attribute.value.data(), '&', attribute.value.size()) == nullptr) return attribute.value;
  Status decoded = reader_.decoded_value(attribute, id_buffer_);
  if (!decoded.ok()) {
    error_ = decoded.take_error();
    return std::nullopt;
  }
  return std::string_view(id_buffer_);
}

bool Decoder::parse_subject(Subject& subject) {
  bool has_id = false;
  bool has_about = false;
  for (const Attribute& a : reader_.attributes()) {
    if (!a.ok()) continue;
    const std::string_view name = a.name;
    if (name == "rdf:ID" || name == "rdf:about") {
      const std::optional<std::string_view> value = id_value(a);
      if (!value) return false;
      subject.id = local_id(*value);
      (name.size() == 6 ? has_id : has_about) = true;
    } else if (name.size() >= 5 && name.substr(0, 5) == "xmlns") {
      subject.declares_namespaces = true;
    }
  }
  subject.about_only = has_about && !has_id;
  return true;
}

void Decoder::read_namespace_declarations(PrefixTable& table) {
  for (const Attribute& a : reader_.attributes()) {
    if (!a.ok() || !starts_with_xmlns(a.name)) continue;
    const std::string_view value = a.value;
    if (!reader_.ascii() && !util::utf8::is_valid(value)) continue;
    const ClassMap* classes = namespace_classes(registry_, value);
    if (classes == nullptr && (value.empty() || (value.back() != '#' && value.back() != '/'))) {
      // Namespaces are often written without their closing '#'.
      std::string with_hash(value);
      with_hash += '#';
      classes = namespace_classes(registry_, with_hash);
    }
    if (a.name.size() == 5) {
      table.default_classes = classes;
    } else if (a.name[5] == ':') {
      const std::string_view prefix = a.name.substr(6);
      bool found = false;
      for (PrefixEntry& e : table.entries) {
        if (e.prefix == prefix) {
          e.classes = classes;
          found = true;
          break;
        }
      }
      if (!found) table.entries.push_back(PrefixEntry{prefix, classes});
    }
  }
}

bool Decoder::resolve_element_class(const PrefixTable& table, std::string_view qualified, const ClassDef*& cls) {
  cls = nullptr;
  const std::size_t colon = qualified.find(':');
  const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  if (!check_utf8(local, reader_, error_)) return false;
  const ClassMap* classes = table.default_classes;
  if (colon != std::string_view::npos) {
    const std::string_view prefix = qualified.substr(0, colon);
    classes = nullptr;
    for (const PrefixEntry& e : table.entries) {
      if (e.prefix == prefix) {
        classes = e.classes;
        break;
      }
    }
  }
  if (classes != nullptr && !classes->empty()) {
    auto it = classes->find(local);
    if (it != classes->end()) {
      cls = it->second;
      return true;
    }
  }
  auto it = registry_.classes_by_name.find(local);
  if (it != registry_.classes_by_name.end()) cls = it->second;
  return true;
}

bool Decoder::resolve_object_class(std::string_view qualified, const ClassDef*& cls) {
  if (!memos_) return resolve_element_class(table_, qualified, cls);
  if (memos_->elements.find(qualified, cls)) return true;
  if (!resolve_element_class(table_, qualified, cls)) return false;
  memos_->elements.keep(qualified, cls);
  return true;
}

bool Decoder::open_object() {
  Subject subject;
  if (!parse_subject(subject)) return false;
  if (subject.declares_namespaces) {
    // Declarations on an object element hold for that element only: the
    // document's table comes back when the element ends.
    saved_table_ = table_;
    read_namespace_declarations(table_);
    table_changed();
  }
  const ClassDef* cls = nullptr;
  if (!resolve_object_class(reader_.name(), cls)) return false;
  if (cls == nullptr) return true;  // passed over with its content
  if (memos_) {
    layout_ = &memos_->layouts.of(cls, registry_);
    attributes_ = layout_->attributes;
  } else {
    attributes_ = class_attribute_map(registry_, *cls);
  }
  open_ = true;
  object_.id = subject.id.empty() ? std::string_view() : piece_.storage.keep_id(subject.id);
  object_.primary_class = cls;
  object_.about_only = subject.about_only;
  return true;
}

bool Decoder::empty_object() {
  Subject subject;
  if (!parse_subject(subject)) return false;
  const ClassDef* cls = nullptr;
  if (subject.declares_namespaces) {
    PrefixTable local = table_;
    read_namespace_declarations(local);
    if (!resolve_element_class(local, reader_.name(), cls)) return false;
  } else if (!resolve_object_class(reader_.name(), cls)) {
    return false;
  }
  if (subject.id.empty() || cls == nullptr) return true;
  CimObject object;
  object.id = piece_.storage.keep_id(subject.id);
  object.primary_class = cls;
  object.about_only = subject.about_only;
  store(std::move(object));
  return true;
}

void Decoder::store(CimObject&& object) {
  if (list_classes_) list_class(object.primary_class->type_key, object.id);
  // No id table: the join places every id of the document's pieces at once
  // and finds any described twice (a piece's own table would be dropped).
  const auto tag = static_cast<std::uint32_t>(util::text_hash(object.id));
  piece_.objects.push_back(std::move(object));
  try {
    piece_.tags.push_back(tag);
  } catch (...) {
    piece_.objects.pop_back();  // a tag for every object, or the join would misnumber them
    throw;
  }
}

void Decoder::list_class(std::string_view type_key, std::string_view id) {
  std::vector<ClassIds>& lists = piece_.classes;
  if (!memos_ || last_list_ >= lists.size() || lists[last_list_].type_key.data() != type_key.data() ||
      lists[last_list_].type_key.size() != type_key.size()) {
    const auto [it, fresh] = class_lists_.try_emplace(type_key, static_cast<std::uint32_t>(lists.size()));
    if (fresh) lists.push_back(ClassIds{type_key, {}});
    last_list_ = it->second;
  }
  lists[last_list_].ids.push_back(id);
}

bool Decoder::property_name(std::string_view qualified, std::string_view& name) {
  const std::string_view local = local_name(qualified);
  if (!check_utf8(local, reader_, error_)) return false;
  NameMemo* by_place = layout_ != nullptr ? layout_->element_at(property_count_++) : nullptr;
  if (by_place != nullptr && by_place->name.data() != nullptr && util::same_bytes(by_place->local, local)) {
    name = by_place->name;
    return true;
  }
  const AttributeMap::value_type* known = nullptr;
  if (attributes_ != nullptr) {
    auto it = attributes_->find(local);
    if (it != attributes_->end()) known = &*it;
  }
  name = known != nullptr ? known->second->name : names_.insert(local);
  const std::string_view key = known != nullptr ? known->first : name;
  if (by_place != nullptr) *by_place = NameMemo{key, name};
  return true;
}

bool Decoder::property_start(bool empty) {
  const Attribute* resource = nullptr;
  std::optional<std::string_view> lang;
  for (const Attribute& a : reader_.attributes()) {
    if (!a.ok()) continue;
    if (empty && !check_utf8(a.name, reader_, error_)) return false;
    if (a.name == "rdf:resource") {
      resource = &a;
    } else if (a.name == "xml:lang") {
      lang = a.value;
    }
  }
  if (resource != nullptr) {
    std::string_view name;
    if (!property_name(reader_.name(), name)) return false;
    const std::optional<std::string_view> value = id_value(*resource);
    if (!value) return false;
    add_value(name, PropertyValue::reference(piece_.storage.keep_text(local_id(*value))));
    return true;
  }
  if (empty) return true;  // an empty element is no empty literal
  std::string_view name;
  if (!property_name(reader_.name(), name)) return false;
  if (lang && !check_utf8(*lang, reader_, error_)) return false;
  waiting_ = true;
  waiting_name_ = name;
  waiting_lang_ = lang;
  return true;
}

bool Decoder::literal_text() {
  std::string_view text = reader_.raw();
  // Most literals hold no reference: check them in place instead of copying.
  // (A CDATA section holds none; the reader only checks its bytes.)
  const bool cdata = reader_.kind() == EventKind::CData;
  const bool holds_reference =
      !cdata && reader_.text_may_hold_reference() && std::memchr(text.data(), '&', text.size()) != nullptr;
  if (holds_reference || (!reader_.ascii() && !util::utf8::is_valid(text))) {
    Status decoded = reader_.decoded_text(text_buffer_);
    if (!decoded.ok()) {
      error_ = decoded.take_error();
      return false;
    }
    text = text_buffer_;
  }
  if (!has_text_) {
    has_text_ = true;
    if (text.data() == text_buffer_.data()) {
      joined_.swap(text_buffer_);
      text = joined_;
    }
    text_ = text;
    return true;
  }
  if (text_.data() != joined_.data()) joined_.assign(text_);
  joined_ += text;
  text_ = joined_;
  return true;
}

// The waiting property's character data, trimmed, is its value.
void Decoder::end_literal() {
  waiting_ = false;
  if (!has_text_) return;
  has_text_ = false;
  const std::string_view text = util::trim_unicode(text_);
  if (text.empty()) return;
  add_value(waiting_name_, PropertyValue::literal(piece_.storage.keep_text(text)));
  if (waiting_lang_) add_language_tag(object_, waiting_name_, piece_.storage.keep_text(*waiting_lang_));
}

// add_property_value for the open object, without keeping it sorted: within
// one object a name always comes back as the same text (the same attribute
// record or the same copy of names_), so comparing the pointers of a short
// list finds it; the list is sorted once, when the object closes.
void Decoder::add_value(std::string_view name, PropertyValue value) {
  constexpr std::size_t scan_limit = 32;
  std::pmr::vector<Property>& list = object_.properties;
  Property* held = nullptr;
  if (list.size() < scan_limit) {
    // A name whose bit is not yet set is none of the list's: most values are
    // the first of their name, and skip the scan (without the memos, none does).
    const std::uint64_t bit = std::uint64_t{1} << spread_slot(reinterpret_cast<std::uintptr_t>(name.data()), 6);
    if (!memos_ || (names_seen_ & bit) != 0) {
      for (Property& p : list) {
        if (p.name().data() == name.data() && p.name().size() == name.size()) {
          held = &p;
          break;
        }
      }
    }
    names_seen_ |= bit;
  } else {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < list.size(); ++i) slots_.emplace(list[i].name(), static_cast<std::uint32_t>(i));
    }
    auto [at, fresh] = slots_.try_emplace(name, static_cast<std::uint32_t>(list.size()));
    if (!fresh) held = &list[at->second];
  }
  if (held == nullptr) {
    list.emplace_back(name, std::move(value));
    return;
  }
  if (held->value.is_literal() == value.is_literal()) {
    held->value.append(value.first());
    // Sorted and made unique when the object closes.
    std::vector<std::string_view>& names = object_.repeated.edit();
    if (names.empty() || names.back().data() != name.data()) names.push_back(name);
  } else {
    held->value = std::move(value);
  }
}

void Decoder::close_object() {
  if (open_ && !object_.id.empty()) {
    // One exactly sized array per object, in the model's storage; the open
    // object keeps its own capacity for the next one.
    // Exporters mostly write properties in name order already. Otherwise
    // their places are sorted, not the properties: they move once, into
    // the stored array, where sorting in place moved each several times.
    std::pmr::vector<Property>& open = object_.properties;
    const std::vector<std::uint32_t>& order = layout_ != nullptr ? layout_->order_of(open) : order_by_name(open, order_);
    const bool sorted = order.empty();
    if (object_.repeated.size() > 1) {
      std::vector<std::string_view>& names = object_.repeated.edit();
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    std::pmr::vector<Property> properties(arrays_apart_ ? piece_.storage.apart(apart_source_)
                                                        : piece_.storage.resource());
    properties.reserve(open.size());
    if (sorted) {
      for (Property& p : open) properties.push_back(std::move(p));
    } else {
      for (const std::uint32_t i : order) properties.push_back(std::move(open[i]));
    }
    CimObject stored{object_.id,
                     object_.primary_class,
                     std::move(properties),
                     std::move(object_.repeated),
                     std::move(object_.languages),
                     {},
                     object_.about_only};
    store(std::move(stored));
  }
  open_ = false;
  object_.properties.clear();
  names_seen_ = 0;
  object_.repeated.clear();
  object_.languages.clear();
  if (!slots_.empty()) slots_ = {};  // clear() would keep (and wipe) every bucket for each later object
  attributes_ = nullptr;
  layout_ = nullptr;
  property_count_ = 0;
  waiting_ = false;
  has_text_ = false;
  if (saved_table_) {
    table_ = std::move(*saved_table_);
    saved_table_.reset();
    table_changed();
  }
}

RunEnd Decoder::run() {
  for (;;) {
    // Only a waiting property's texts are read; the white space between
    // elements (a third of a model file's events) is passed over.
    const bool reads_text = depth_ == 3 && waiting_;
    switch (reads_text ? reader_.next() : reader_.next_past_white_space()) {
      case EventKind::StartElement:
        if (depth_ == 0) {
          read_namespace_declarations(table_);
          table_changed();
          if (pause_at_root_) {
            ++depth_;
            return RunEnd::Root;
          }
        } else if (depth_ == 1) {
          if (!open_object()) return RunEnd::Failed;
        } else if (depth_ == 2 && open_) {
          if (!property_start(false)) return RunEnd::Failed;
        } else if (depth_ == 3 && waiting_) {
          end_literal();  // a child element ends the text (rdf:parseType structures)
        }
        ++depth_;
        break;
      case EventKind::EmptyElement:
        if (depth_ == 1) {
          if (!empty_object()) return RunEnd::Failed;
        } else if (depth_ == 2 && open_) {
          if (!property_start(true)) return RunEnd::Failed;
        } else if (depth_ == 3 && waiting_) {
          end_literal();
        }
        break;
      case EventKind::Text:
      case EventKind::CData:
        // All of a property element's character data, around comments and
        // processing instructions, is its text.
        if (depth_ == 3 && waiting_) {
          if (!literal_text()) return RunEnd::Failed;
        }
        break;
      case EventKind::EndElement:
        if (depth_ == 2) {
          close_object();
          if (util::stop_requested(stop_)) {
            error_ = make_error(ErrorCode::Cancelled, "decoding was stopped", reader_.position());
            return RunEnd::Failed;
          }
        } else if (depth_ == 3 && waiting_) {
          end_literal();
        }
        if (depth_ > 0) --depth_;
        break;
      case EventKind::EndOfInput:
        // An object element that was never closed gives no object.
        return reader_.stopped() ? RunEnd::Limit : RunEnd::Document;
      case EventKind::Error:
        error_ = reader_.error();
        return RunEnd::Failed;
      case EventKind::Comment:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
      case EventKind::DocType:
        break;
    }
  }
}


std::size_t next_object_start(std::string_view doc, std::size_t at, std::size_t until) {
  const char* d = doc.data();
  until = std::min(until, doc.size());
  std::size_t p = at;
  while (p < until) {
    const void* nl = std::memchr(d + p, '\n', until - p);
    if (nl == nullptr) return std::string_view::npos;
    std::size_t q = static_cast<std::size_t>(static_cast<const char*>(nl) - d) + 1;
    while (q < doc.size() && (d[q] == ' ' || d[q] == '\t' || d[q] == '\r')) ++q;
    p = q;
    if (q + 1 >= doc.size() || d[q] != '<') continue;
    const char first = d[q + 1];
    if (!(util::is_ascii_alpha(first) || first == '_' || static_cast<unsigned char>(first) >= 0x80)) continue;
    std::size_t e = q + 1;
    bool dotted = false;
    while (e < doc.size() && d[e] != ' ' && d[e] != '>' && d[e] != '/' && d[e] != '\n' && d[e] != '\t' &&
           d[e] != '\r') {
      dotted = dotted || d[e] == '.';
      ++e;
    }
    if (!dotted && q < until) return q;
  }
  return std::string_view::npos;
}

namespace {

// Reserving for one object per 150 bytes (real files spend well over that)
// spares the copies and page faults of a growing object vector; capped so that
// a huge document cannot ask for absurd address space.
std::size_t objects_for(std::size_t bytes) { return std::min<std::size_t>(bytes / 150 + 16, std::size_t{4} << 20); }

}  // namespace

void reserve_for_piece(Decoder& decoder, std::size_t bytes, std::size_t document_bytes) {
  decoder.reserve(objects_for(document_bytes));
  // A model holds about as many bytes as its document: a piece of a few MB
  // starts in huge pages instead of a run of small chunks, each faulted in a
  // small page at a time.
  decoder.storage().expect(bytes);
}
void reserve_for_piece(Decoder& decoder, std::size_t bytes) { reserve_for_piece(decoder, bytes, bytes); }

void reserve_for_later_piece(Decoder& decoder, std::size_t bytes, std::size_t seen_objects, std::size_t seen_bytes) {
  std::size_t objects = objects_for(bytes);
  if (seen_bytes != 0) objects = std::min(objects, seen_objects * bytes / seen_bytes / 4 * 5 + 16);
  decoder.reserve(objects);
  decoder.storage().expect(bytes);
}

Result<OpenFile> open_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return make_error(ErrorCode::Io, std::strerror(EISDIR));
  errno = 0;
  OpenFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return make_error(ErrorCode::Io, std::strerror(errno != 0 ? errno : ENOENT));
  return file;
}

}  // namespace internal

using internal::Decoder;
using internal::next_object_start;
using internal::PrefixTable;
using internal::reserve_for_piece;
using internal::RunEnd;

namespace {

// Cuts of the root content [from, doc.size()) into pieces of about piece_bytes:
// the offsets where the second, third... pieces begin, increasing.
std::vector<std::size_t> guess_cuts(std::string_view doc, std::size_t from, const SplitPolicy& policy) {
  std::vector<std::size_t> cuts;
  if (from >= doc.size()) return cuts;
  const std::size_t content = doc.size() - from;
  const std::size_t most = policy.max_pieces != 0 ? policy.max_pieces : util::core_count();
  const std::size_t pieces = std::min(most, content / std::max<std::size_t>(policy.piece_bytes, 1));
  if (pieces < 2) return cuts;
  const std::size_t step = content / pieces;
  for (std::size_t i = 1; i < pieces; ++i) {
    const std::size_t target = from + i * step;
    const std::size_t at = cuts.empty() ? target : std::max(target, cuts.back() + 1);
    const std::size_t cut = next_object_start(doc, at, from + (i + 1) * step);
    if (cut != std::string_view::npos) cuts.push_back(cut);
  }
  return cuts;
}

// Files from this size on are read by several threads.
constexpr std::size_t parallel_read_bytes = std::size_t{16} << 20;

// The file's bytes, in a block that may use huge pages: a large file would
// otherwise cost a page fault per 4 KiB while it is read.
class FileBytes {
 public:
  explicit FileBytes(std::size_t capacity) : p_(static_cast<char*>(allocate_big(capacity))), capacity_(capacity) {}
  ~FileBytes() { free_big(p_, capacity_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  char* data() const { return p_; }
  std::size_t capacity() const { return capacity_; }
  void swap(FileBytes& other) noexcept {
    std::swap(p_, other.p_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  char* p_;
  std::size_t capacity_;
};

// The most one read call takes in: a raised stop flag is seen between calls.
constexpr std::size_t read_step_bytes = std::size_t{4} << 20;

Error read_stopped() { return make_error(ErrorCode::Cancelled, "decoding was stopped"); }

// The whole of a file opened at its start (its stream not yet read from).
Result<std::unique_ptr<FileBytes>> read_open_file(std::FILE* file, const std::filesystem::path& path,
                                                  std::size_t& used, const util::StopFlag* stop) {
  std::error_code ec;
  // The size is a hint: the file may change while it is read.
  const std::uintmax_t hint = std::filesystem::file_size(path, ec);
  auto bytes = std::make_unique<FileBytes>(ec || hint == 0 ? std::size_t{1} << 16 : static_cast<std::size_t>(hint) + 1);
  used = 0;
  if (!ec && hint >= parallel_read_bytes) {
    // Copying a large file out of the page cache, and the page faults of the
    // fresh block it goes to, are one thread's work for tens of
    // milliseconds before any piece can start: the block is read in parts
    // side by side instead. A part that comes short (the file was cut
    // meanwhile) ends what was read; the rest is read on below, as it grew.
    const int fd = ::fileno(file);
    const std::size_t size = static_cast<std::size_t>(hint);
    const std::size_t parts = std::min<std::size_t>(util::core_count(), size / (parallel_read_bytes / 4));
    std::vector<std::size_t> got(parts, 0);
    std::vector<int> failed(parts, 0);
    util::run_on_crew(parts, parts, [&](std::size_t k) {
      const std::size_t from = size * k / parts;
      const std::size_t to = size * (k + 1) / parts;
      while (from + got[k] < to) {
        if (util::stop_requested(stop)) return;
        const ssize_t n = ::pread(fd, bytes->data() + from + got[k], std::min(read_step_bytes, to - from - got[k]),
                                  static_cast<off_t>(from + got[k]));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed[k] = errno != 0 ? errno : EIO;
        if (n <= 0) return;
        got[k] += static_cast<std::size_t>(n);
      }
    });
    if (util::stop_requested(stop)) return read_stopped();
    for (std::size_t k = 0; k < parts; ++k) {
      if (failed[k] != 0) return make_error(ErrorCode::Io, std::strerror(failed[k]));
      used += got[k];
      if (got[k] != size * (k + 1) / parts - size * k / parts) return bytes;
    }
    // The stream reads on from where the parts ended.
    if (::fseeko(file, static_cast<off_t>(used), SEEK_SET) != 0) {
      return make_error(ErrorCode::Io, std::strerror(errno != 0 ? errno : EIO));
    }
  }
  for (;;) {
    if (util::stop_requested(stop)) return read_stopped();
    const std::size_t n =
        std::fread(bytes->data() + used, 1, std::min(read_step_bytes, bytes->capacity() - used), file);
    used += n;
    if (n == 0 || used < bytes->capacity()) {
      if (std::ferror(file)) return make_error(ErrorCode::Io, std::strerror(errno != 0 ? errno : EIO));
      if (std::feof(file)) break;
      continue;
    }
    FileBytes bigger(bytes->capacity() * 2);
    std::memcpy(bigger.data(), bytes->data(), used);
    bytes->swap(bigger);
  }
  return bytes;
}

}  // namespace

struct DocumentDecode::State {
  const TypeRegistry* registry = nullptr;
  NameMemos name_memos = NameMemos::On;  // the policy's, for every piece's decoder
  std::unique_ptr<FileBytes> owned;  // the file's bytes, when read here
  FileHead head;                     // of the file read here
  std::string_view document;         // what the pieces read (UTF-8)
  std::unique_ptr<Decoder> first;    // the document's start, and the whole of it when not cut
  std::optional<RunEnd> first_end;   // set when the start already ended the document
  PrefixTable root_table;            // a copy: the first decoder changes its own while it runs
  std::string_view root_name;        // in the document
  std::vector<std::size_t> cuts;     // where pieces 1, 2... begin
  std::vector<std::unique_ptr<Decoder>> pieces;  // by piece; [0] stays empty (it is `first`)
  std::vector<RunEnd> ends;          // by piece
  // Set (after its end and model) once a piece has decoded.
  std::unique_ptr<std::atomic<bool>[]> decoded;

  // The join of the pieces' models, in document order. While pieces still
  // decode, whichever thread ends a piece joins every piece that is ready
  // (one thread at a time), so that little is left for finish(). Only the
  // common path is taken then (each guess held); anything else waits for
  // finish(), which goes the whole way.
  util::Mutex joining;
  std::atomic<std::size_t> join_waits_for{0};  // the piece the join needs next; npos: only finish() goes on
  internal::PieceJoin pieces_joined GUARDED_BY(joining);  // the models of the pieces that held
  bool joined GUARDED_BY(joining) = false;  // every piece's model is in
  std::size_t current GUARDED_BY(joining) = 0;  // the piece whose decoder holds the document's state
  std::size_t next GUARDED_BY(joining) = 1;     // the piece expected to begin where it stopped
  std::optional<RunEnd> end GUARDED_BY(joining);  // current's end, once read

  std::size_t begin_of(std::size_t piece) const { return piece == 0 ? 0 : cuts[piece - 1]; }
  std::size_t end_of(std::size_t piece) const {
    return piece < cuts.size() ? cuts[piece] : std::numeric_limits<std::size_t>::max();
  }
  Decoder& decoder(std::size_t piece) { return piece == 0 ? *first : *pieces[piece]; }
  bool is_decoded(std::size_t piece) const { return decoded[piece].load(); }

  // Joins pieces in order; holds `joining`. Before every piece has decoded
  // (`all` false) it stops at a piece not yet decoded and at anything but a
  // guess that held, and gives no result. With `all`, it goes to the end and
  // gives the model or the first error.
  std::optional<Result<ModelIndex>> join(bool all) REQUIRES(joining);
  void take_model(Decoder& d) REQUIRES(joining);
};

DocumentDecode::DocumentDecode(std::unique_ptr<State> state) : state_(std::move(state)) {
  state_->decoded = std::make_unique<std::atomic<bool>[]>(state_->ends.size());
  for (std::size_t i = 0; i < state_->ends.size(); ++i) state_->decoded[i].store(false);
}
DocumentDecode::DocumentDecode(DocumentDecode&&) noexcept = default;
DocumentDecode& DocumentDecode::operator=(DocumentDecode&&) noexcept = default;
DocumentDecode::~DocumentDecode() = default;

DocumentDecode DocumentDecode::of_bytes(std::string_view bytes, const TypeRegistry& registry,
                                        const SplitPolicy& policy) {
  auto st = std::make_unique<State>();
  st->registry = &registry;
  st->document = bytes;
  st->first = std::make_unique<Decoder>(bytes, registry, policy.name_memos);
  st->name_memos = policy.name_memos;
  st->ends.resize(1);
  if (bytes.size() < policy.split_bytes) {
    reserve_for_piece(*st->first, bytes.size());
    return DocumentDecode(std::move(st));
  }
  Decoder& first = *st->first;
  first.pause_at_root();
  const RunEnd end = first.run();
  if (end != RunEnd::Root) {
    st->first_end = end;
    return DocumentDecode(std::move(st));
  }
  // A transcoded document is read from the reader's own copy: one piece.
  // (A UTF-8 one is read in place, past its byte order mark if any.)
  const std::string_view doc = first.reader().document();
  if (doc.data() < bytes.data() || doc.data() + doc.size() > bytes.data() + bytes.size()) {
    reserve_for_piece(first, bytes.size());
    return DocumentDecode(std::move(st));
  }
  st->document = doc;
  st->cuts = guess_cuts(doc, first.reader().offset(), policy);
  st->root_table = first.table();
  st->root_name = first.reader().root_name();
  st->pieces.resize(st->cuts.size() + 1);
  st->ends.resize(st->cuts.size() + 1);
  reserve_for_piece(first, st->cuts.empty() ? doc.size() : st->cuts.front(), doc.size());
  if (!st->cuts.empty()) first.reader().stop_at(st->cuts.front());
  return DocumentDecode(std::move(st));
}

Result<DocumentDecode> DocumentDecode::of_stream(std::FILE* file, const std::filesystem::path& path,
                                                 const TypeRegistry& registry, const SplitPolicy& policy,
                                                 const util::StopFlag* stop) {
  std::size_t used = 0;
  Result<std::unique_ptr<FileBytes>> read = read_open_file(file, path, used, stop);
  if (!read.ok()) return read.take_error();
  std::unique_ptr<FileBytes> bytes = std::move(read).value();
  const std::string_view read_bytes(bytes->data(), used);
  DocumentDecode d = of_bytes(read_bytes, registry, policy);
  d.state_->head = file_head_of(read_bytes, used);
  d.state_->owned = std::move(bytes);
  return d;
}

std::size_t DocumentDecode::piece_count() const { return state_->ends.size(); }

const FileHead& DocumentDecode::head() const { return state_->head; }

std::string_view DocumentDecode::read_bytes() const {
  return state_->owned ? std::string_view(state_->owned->data(), state_->head.bytes) : std::string_view();
}

void DocumentDecode::decode_piece(std::size_t i, const util::StopFlag* stop) {
  State& st = *state_;
  // A piece's spare room goes back once the pieces are joined, all at once,
  // not as each piece ends: giving memory back changes the address space,
  // which stalls the page faults of the threads still decoding and empties
  // their address caches (on a virtual machine, a cold RealGrid decode spent
  // about a tenth of its time so). Holding the tails meanwhile raised its
  // peak by about 15 MB (a tenth).
  if (i == 0) {
    st.first->stop_on(stop);
    st.ends[0] = st.first_end ? *st.first_end : st.first->run();
    if (st.cuts.empty() && st.ends[0] != RunEnd::Limit) {
      // Uncut, the document is done with: its model holds copies of its texts,
      // and finish() reads no more. A set's small files should not wait for
      // its large one to hold their bytes.
      st.owned.reset();
    }
  } else {
    const xml::ContentPiece piece{st.begin_of(i), st.end_of(i), st.root_name};
    st.pieces[i] = std::make_unique<Decoder>(st.document, piece, st.root_table, *st.registry, st.name_memos);
    st.pieces[i]->stop_on(stop);
    reserve_for_piece(*st.pieces[i], std::min(piece.end, st.document.size()) - piece.begin);
    st.ends[i] = st.pieces[i]->run();
  }
  st.decoded[i].store(true);
  // A stopped decode is dropped whole: its pieces need no joining.
  if (st.cuts.empty() || util::stop_requested(stop)) return;
  // Join what is ready. A piece that ends while another thread joins is seen
  // by that thread's next look at join_waits_for, or by this loop's.
  for (;;) {
    const std::size_t waits_for = st.join_waits_for.load();
    if (waits_for == ModelIndex::npos || !st.is_decoded(waits_for)) return;
    util::MutexLock guard(st.joining, std::defer_lock);
    if (!guard.try_lock()) return;
    (void)st.join(false);
  }
}

void DocumentDecode::State::take_model(Decoder& d) {
  pieces_joined.add(std::move(d.piece()));
}

std::optional<Result<ModelIndex>> DocumentDecode::State::join(bool all) {
  const auto wait_for = [&](std::size_t piece) {
    join_waits_for.store(piece);
    return std::nullopt;
  };
  while (!joined) {
    if (!all && !is_decoded(current)) return wait_for(current);
    if (!end) end = ends[current];
    Decoder& d = decoder(current);
    if (*end == RunEnd::Failed) {
      if (!all) return wait_for(ModelIndex::npos);
      join_waits_for.store(ModelIndex::npos);
      return Result<ModelIndex>(std::move(d.error()));
    }
    assert(*end != RunEnd::Root && "every piece has run");
    const bool more = *end == RunEnd::Limit;
    if (more && d.reader().stopped_on_boundary() && next < ends.size() && d.reader().offset() == begin_of(next)) {
      // The guess held: the next piece started in the state this one ended in.
    } else if (more) {
      // The cut fell inside something: this piece goes on past it instead,
      // over pieces that may still be decoding until all have.
      if (!all) return wait_for(ModelIndex::npos);
      while (next < ends.size() && begin_of(next) <= d.reader().offset()) {
        if (next != 0) pieces[next].reset();
        ++next;
      }
      d.reader().stop_at(next < ends.size() ? begin_of(next) : std::numeric_limits<std::size_t>::max());
      end = d.run();
      continue;
    }
    take_model(d);
    if (current != 0) pieces[current].reset();
    if (!more) {
      joined = true;
      break;
    }
    current = next++;
    end.reset();
  }
  join_waits_for.store(ModelIndex::npos);
  if (!all) return std::nullopt;
  first.reset();
  pieces.clear();
  owned.reset();
  ModelIndex model = pieces_joined.finish(*registry);
  model.release_spare_storage();
  return model;
}

Result<ModelIndex> DocumentDecode::finish() {
  State& st = *state_;
  const util::MutexLock guard(st.joining);
  return *st.join(true);
}

Result<ModelIndex> decode_rdfxml(std::string_view bytes, const TypeRegistry& registry, const SplitPolicy& policy) {
  DocumentDecode d = DocumentDecode::of_bytes(bytes, registry, policy);
  util::run_on_crew(d.piece_count(), decode_thread_count(d.piece_count()), [&](std::size_t i) { d.decode_piece(i); });
  return d.finish();
}

std::size_t decode_thread_count(std::size_t files) {
  return std::max<std::size_t>(1, std::min(files, util::core_count()));
}


}  // namespace wren::model