#include "model/decode.h"


#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/storage.h"
#include "util/text.h"
#include "util/utf8.h"
#include "xml/xml_reader.h"

namespace wren::model {

namespace {

// The root shared by every IEC CIM namespace, and the namespace of the NC profiles.
constexpr std::string_view kIecCimRoot = "http://iec.ch/TC57/";
constexpr std::string_view kNcCimNamespace = "https://cim.ucaiug.io/ns#";
constexpr std::size_t kProbeBytes = 8192;

}  // namespace

bool is_cim_file(std::string_view text) {
  std::size_t n = text.size() < kProbeBytes ? text.size() : kProbeBytes;
  if (n < text.size()) {
    // Never cut inside a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  const std::string_view head = text.substr(0, n);
  return head.find(kIecCimRoot) != std::string_view::npos || head.find(kNcCimNamespace) != std::string_view::npos;
}

namespace {

using xml::Attribute;
using xml::EventKind;

// A name or value the decoder reads must be UTF-8; the error's text gives the
// fault's index within that text, its position the element's place.
bool check_utf8(std::string_view text, const xml::XmlReader& reader, Error& error) {
  utf8::Utf8Fault fault;
  if (!utf8::find_fault(text, fault)) return true;
  error = make_error(ErrorCode::Encoding, utf8::fault_message(fault), reader.position());
  return false;
}

// The text after the last '#', or the whole text without one.
std::string_view local_id(std::string_view value) {
  const std::size_t hash = value.rfind('#');
  return hash == std::string_view::npos ? value : value.substr(hash + 1);
}

std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

struct PrefixEntry {
  std::string_view prefix;  // views the document
  const ClassMap* classes = nullptr;
};

// Which class map each prefix (and the default namespace) stands for.
struct PrefixTable {
  std::vector<PrefixEntry> entries;  // in order of first declaration
  const ClassMap* default_classes = nullptr;
};

// A permanent name by identity (its bytes' address and length): within one
// object a name always comes back as the same permanent text.
struct SameText {
  std::size_t operator()(std::string_view s) const {
    return std::hash<const void*>()(s.data()) ^ (s.size() * 0x9E3779B97F4A7C15ull);
  }
  bool operator()(std::string_view a, std::string_view b) const {
    return a.data() == b.data() && a.size() == b.size();
  }
};

struct Subject {
  std::string_view id;  // views the document; empty when none was given
  bool about_only = false;
  bool declares_namespaces = false;
};

bool starts_with_xmlns(std::string_view name) { return name.size() >= 5 && name.substr(0, 5) == "xmlns"; }

class Decoder {
 public:
  Decoder(std::string_view bytes, const TypeRegistry& registry) : reader_(bytes), registry_(registry) {}

  Result<ModelIndex> run();
  void reserve(std::size_t objects) { model_.reserve(objects); }

 private:
  bool parse_subject(Subject& subject);
  void read_namespace_declarations(PrefixTable& table);
  bool resolve_element_class(const PrefixTable& table, std::string_view qualified, const ClassDef*& cls);
  bool open_object();
  bool empty_object();
  bool property_start(bool empty);
  bool literal_text();
  void close_object();
  void add_value(std::string_view name, PropertyValue value);
  bool property_name(std::string_view qualified, std::string_view& name);

  xml::XmlReader reader_;
  const TypeRegistry& registry_;
  ModelIndex model_;
  Error error_;

  std::size_t depth_ = 0;
  PrefixTable table_;
  std::optional<PrefixTable> saved_table_;  // the document's table while an object declares its own

  bool open_ = false;
  CimObject object_;                   // the open object; its vectors keep their capacity
  const AttributeMap* attributes_ = nullptr;
  bool waiting_ = false;
  std::string_view waiting_name_;      // permanent
  std::optional<std::string_view> waiting_lang_;  // views the document
  std::string text_buffer_;            // decoded text with references
  // Where each name of the open object stands in its property list, kept only
  // once the list is too long to scan: one object with very many names would
  // otherwise cost a scan per value.
  std::unordered_map<std::string_view, std::uint32_t, SameText, SameText> slots_;
};

bool Decoder::parse_subject(Subject& subject) {
  bool has_id = false;
  bool has_about = false;
  for (const Attribute& a : reader_.attributes()) {
    if (!a.ok()) continue;
    const std::string_view name = a.name;
    if (name == "rdf:ID" || name == "rdf:about") {
      if (!check_utf8(a.value, reader_, error_)) return false;
      subject.id = local_id(a.value);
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
    if (!utf8::is_valid(value)) continue;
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

bool Decoder::open_object() {
  Subject subject;
  if (!parse_subject(subject)) return false;
  if (subject.declares_namespaces) {
    // Declarations on an object element hold for that element only: the
    // document's table comes back when the element ends.
    saved_table_ = table_;
    read_namespace_declarations(table_);
  }
  const ClassDef* cls = nullptr;
  if (!resolve_element_class(table_, reader_.name(), cls)) return false;
  if (cls == nullptr) return true;  // passed over with its content
  open_ = true;
  object_.id = subject.id.empty() ? std::string_view() : model_.keep_text(subject.id);
  object_.primary_class = cls;
  object_.about_only = subject.about_only;
  attributes_ = class_attribute_map(registry_, *cls);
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
  } else if (!resolve_element_class(table_, reader_.name(), cls)) {
    return false;
  }
  if (subject.id.empty() || cls == nullptr) return true;
  CimObject object;
  object.id = model_.keep_text(subject.id);
  object.primary_class = cls;
  object.about_only = subject.about_only;
  model_.add_id_to_class(cls->type_key, object.id);
  model_.put_object(std::move(object));
  return true;
}

bool Decoder::property_name(std::string_view qualified, std::string_view& name) {
  const std::string_view local = local_name(qualified);
  if (!check_utf8(local, reader_, error_)) return false;
  if (attributes_ != nullptr) {
    auto it = attributes_->find(local);
    if (it != attributes_->end()) {
      name = it->second->name;
      return true;
    }
  }
  name = intern_insert(local);
  return true;
}

bool Decoder::property_start(bool empty) {
  std::optional<std::string_view> resource;
  std::optional<std::string_view> lang;
  for (const Attribute& a : reader_.attributes()) {
    if (!a.ok()) continue;
    if (empty && !check_utf8(a.name, reader_, error_)) return false;
    if (a.name == "rdf:resource") {
      resource = a.value;
    } else if (a.name == "xml:lang") {
      lang = a.value;
    }
  }
  if (resource) {
    std::string_view name;
    if (!property_name(reader_.name(), name)) return false;
    if (!check_utf8(*resource, reader_, error_)) return false;
    add_value(name, PropertyValue::reference(model_.keep_text(local_id(*resource))));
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
  waiting_ = false;
  std::string_view text = reader_.raw();
  // Most literals hold no reference: check them in place instead of copying.
  if (std::memchr(text.data(), '&', text.size()) != nullptr || !utf8::is_valid(text)) {
    Status decoded = reader_.decoded_text(text_buffer_);
    if (!decoded.ok()) {
      error_ = decoded.take_error();
      return false;
    }
    text = text_buffer_;
  }
  text = util::trim_unicode(text);
  if (text.empty()) return true;
  add_value(waiting_name_, PropertyValue::literal(model_.keep_text(text)));
  if (waiting_lang_) add_language_tag(object_, waiting_name_, model_.keep_text(*waiting_lang_));
  return true;
}

// add_property_value for the open object, without keeping it sorted: within
// one object a name always comes back as the same permanent text (the same
// attribute record or the same interned copy), so comparing the pointers of a
// short list finds it; the list is sorted once, when the object closes.
void Decoder::add_value(std::string_view name, PropertyValue value) {
  constexpr std::size_t scan_limit = 32;
  std::pmr::vector<Property>& list = object_.properties;
  Property* held = nullptr;
  if (list.size() < scan_limit) {
    for (Property& p : list) {
      if (p.name.data() == name.data() && p.name.size() == name.size()) {
        held = &p;
        break;
      }
    }
  } else {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < list.size(); ++i) slots_.emplace(list[i].name, static_cast<std::uint32_t>(i));
    }
    auto [at, fresh] = slots_.try_emplace(name, static_cast<std::uint32_t>(list.size()));
    if (!fresh) held = &list[at->second];
  }
  if (held == nullptr) {
    list.push_back(Property{name, std::move(value)});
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
    // Exporters mostly write properties in name order already.
    auto by_name = [](const Property& a, const Property& b) { return a.name < b.name; };
    if (!std::is_sorted(object_.properties.begin(), object_.properties.end(), by_name)) {
      std::sort(object_.properties.begin(), object_.properties.end(), by_name);
    }
    if (object_.repeated.size() > 1) {
      std::vector<std::string_view>& names = object_.repeated.edit();
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    std::pmr::vector<Property> properties(model_.storage());
    properties.reserve(object_.properties.size());
    for (Property& p : object_.properties) properties.push_back(std::move(p));
    CimObject stored{object_.id,
                     object_.primary_class,
                     std::move(properties),
                     std::move(object_.repeated),
                     std::move(object_.languages),
                     {},
                     object_.about_only};
    model_.add_id_to_class(stored.primary_class->type_key, stored.id);
    model_.put_object(std::move(stored));
  }
  open_ = false;
  object_.properties.clear();
  object_.repeated.clear();
  object_.languages.clear();
  if (!slots_.empty()) slots_ = {};  // clear() would keep (and wipe) every bucket for each later object
  attributes_ = nullptr;
  waiting_ = false;
  if (saved_table_) {
    table_ = std::move(*saved_table_);
    saved_table_.reset();
  }
}

Result<ModelIndex> Decoder::run() {
  for (;;) {
    switch (reader_.next()) {
      case EventKind::StartElement:
        if (depth_ == 0) {
          read_namespace_declarations(table_);
        } else if (depth_ == 1) {
          if (!open_object()) return std::move(error_);
        } else if (depth_ == 2 && open_) {
          if (!property_start(false)) return std::move(error_);
        }
        ++depth_;
        break;
      case EventKind::EmptyElement:
        if (depth_ == 1) {
          if (!empty_object()) return std::move(error_);
        } else if (depth_ == 2 && open_) {
          if (!property_start(true)) return std::move(error_);
        }
        break;
      case EventKind::Text:
        if (depth_ == 3 && open_ && waiting_) {
          if (!literal_text()) return std::move(error_);
        }
        break;
      case EventKind::EndElement:
        if (depth_ == 2) {
          close_object();
        } else if (depth_ == 3) {
          waiting_ = false;
        }
        if (depth_ > 0) --depth_;
        break;
      case EventKind::EndOfInput:
        // An object element that was never closed gives no object.
        return std::move(model_);
      case EventKind::Error:
        return reader_.error();
      case EventKind::CData:
      case EventKind::Comment:
      case EventKind::Declaration:
      case EventKind::ProcessingInstruction:
      case EventKind::DocType:
        break;
    }
  }
}

}  // namespace

Result<ModelIndex> decode_rdfxml(std::string_view bytes, const TypeRegistry& registry) {
  Decoder decoder(bytes, registry);
  // Real files spend well over 150 bytes per object; reserving for that many
  // spares the copies (and page faults) of a growing object vector.
  // The guess is capped so that a huge file cannot ask for absurd address space.
  decoder.reserve(std::min<std::size_t>(bytes.size() / 150 + 16, std::size_t{4} << 20));
  return decoder.run();
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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

}  // namespace

// The whole file is read into memory. (A mapping would be quicker to set up,
// but a file cut short by another program while it is mapped kills the
// process; a read only sees a shorter file.)
Result<ModelIndex> decode_file(const std::filesystem::path& path, const TypeRegistry& registry) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return make_error(ErrorCode::Io, std::strerror(EISDIR));
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return make_error(ErrorCode::Io, std::strerror(errno != 0 ? errno : ENOENT));
  // The size is a hint: the file may change while it is read.
  const std::uintmax_t hint = std::filesystem::file_size(path, ec);
  FileBytes bytes(ec || hint == 0 ? std::size_t{1} << 16 : static_cast<std::size_t>(hint) + 1);
  std::size_t used = 0;
  for (;;) {
    const std::size_t n = std::fread(bytes.data() + used, 1, bytes.capacity() - used, file.get());
    used += n;
    if (n == 0 || used < bytes.capacity()) {
      if (std::ferror(file.get())) return make_error(ErrorCode::Io, std::strerror(errno != 0 ? errno : EIO));
      if (std::feof(file.get())) break;
      continue;
    }
    FileBytes bigger(bytes.capacity() * 2);
    std::memcpy(bigger.data(), bytes.data(), used);
    bytes.swap(bigger);
  }
  return decode_rdfxml(std::string_view(bytes.data(), used), registry);
}

}  // namespace wren::model
