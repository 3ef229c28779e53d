#pragma once
// One validation result, as the validate tool reports it.
//
// A run can give a finding for nearly every object of a large model, so a
// finding costs 72 bytes and, on the paths that make most of them, no heap
// block: what is the same on every finding of a rule (its key, rule id,
// description and severity) is read through a pointer to the rule's record,
// and the other texts are views into what outlives the run's result (the
// run's model, the rule tables, the type registry). Only a text built for one
// finding (a filled-in message, say) is owned.
//
// For rule authors: assigning or constructing a FindingText from any text
// copies it, exactly as a std::string field did, so existing rule code is
// safe. Only FindingText::view() (and the helpers that say so: push_finding,
// the shape pass) keeps a view, and then the text must live as long as the
// run's result: the focus may view the id of an object of the model the rule
// reads (the run keeps that model, or moves the view onto an equal model);
// every other text may view only what lives as long as the process: a row of
// a rule table, a type key, a property name the vocabulary defines, a
// literal. Never view a local or temporary string, nor a literal value of the
// model, nor a property name the vocabulary does not know (a text of the
// model, which the focus's move onto an equal model would leave behind). The
// rule record is held the same way: a row of a rule table or a shape row,
// never a local.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "schema/shacl/rule_record.h"

namespace wren::validation {

using schema::shacl::RuleRecord;
using schema::shacl::Severity;
using schema::shacl::sh_info;
using schema::shacl::sh_violation;
using schema::shacl::sh_warning;

// A finding's text: a view, or a copy it owns (on the heap, so that moving
// the finding never moves the bytes a view of it would see). Reads like a
// std::string_view.
class FindingText {
 public:
  FindingText() = default;
  // Copies.
  FindingText(std::string_view text) { copy_from(text); }
  FindingText(const std::string& text) { copy_from(text); }
  FindingText(const char* text) { copy_from(text); }
  // A view of a text that outlives the run's result (see above).
  static FindingText view(std::string_view text) {
    FindingText t;
    t.data_ = text.data();
    t.size_ = text.size();
    return t;
  }

  FindingText(const FindingText& other) {
    if (other.owned_) {
      copy_from(other.str_view());
    } else {
      data_ = other.data_;
      size_ = other.size_;
    }
  }
  FindingText(FindingText&& other) noexcept : data_(other.data_), size_(other.size_), owned_(other.owned_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.owned_ = false;
  }
  FindingText& operator=(const FindingText& other) {
    if (this != &other) *this = FindingText(other);
    return *this;
  }
  FindingText& operator=(FindingText&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      owned_ = other.owned_;
      other.data_ = nullptr;
      other.size_ = 0;
      other.owned_ = false;
    }
    return *this;
  }
  FindingText& operator=(std::string_view text) { return *this = FindingText(text); }
  FindingText& operator=(const std::string& text) { return *this = FindingText(text); }
  FindingText& operator=(const char* text) { return *this = FindingText(text); }
  ~FindingText() { release(); }

  // Copies, as std::string::assign did.
  void assign(std::string_view text) { *this = FindingText(text); }

  std::string_view str_view() const { return {data_, size_}; }
  operator std::string_view() const { return str_view(); }
  std::string str() const { return std::string(str_view()); }
  operator std::string() const { return str(); }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool owned() const { return owned_; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  char operator[](std::size_t i) const { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[size_ - 1]; }
  bool starts_with(std::string_view s) const { return str_view().starts_with(s); }
  bool ends_with(std::string_view s) const { return str_view().ends_with(s); }
  bool contains(std::string_view s) const { return str_view().find(s) != std::string_view::npos; }
  std::size_t find(std::string_view s, std::size_t pos = 0) const { return str_view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return str_view().find(c, pos); }
  std::size_t rfind(char c, std::size_t pos = std::string_view::npos) const { return str_view().rfind(c, pos); }
  std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return str_view().substr(pos, n);
  }

  friend bool operator==(const FindingText& a, const FindingText& b) { return a.str_view() == b.str_view(); }
  friend bool operator==(const FindingText& a, std::string_view b) { return a.str_view() == b; }
  friend bool operator==(const FindingText& a, const std::string& b) { return a.str_view() == b; }
  friend bool operator==(const FindingText& a, const char* b) { return a.str_view() == b; }
  friend std::strong_ordering operator<=>(const FindingText& a, const FindingText& b) {
    return a.str_view() <=> b.str_view();
  }
  friend std::strong_ordering operator<=>(const FindingText& a, std::string_view b) { return a.str_view() <=> b; }

  friend std::string operator+(const FindingText& a, const FindingText& b) { return a.str() += b.str_view(); }
  friend std::string operator+(const FindingText& a, std::string_view b) { return a.str() += b; }
  friend std::string operator+(const FindingText& a, const char* b) { return a.str() += b; }
  friend std::string operator+(const FindingText& a, const std::string& b) { return a.str() += b; }
  friend std::string operator+(std::string_view a, const FindingText& b) { return std::string(a) += b.str_view(); }
  friend std::string operator+(const char* a, const FindingText& b) { return std::string(a) += b.str_view(); }
  friend std::string operator+(const std::string& a, const FindingText& b) { return a + std::string(b.str_view()); }
  friend std::string operator+(std::string&& a, const FindingText& b) { return std::move(a += b.str_view()); }
  friend std::string& operator+=(std::string& a, const FindingText& b) { return a += b.str_view(); }

  friend std::ostream& operator<<(std::ostream& out, const FindingText& t);

 private:
  void copy_from(std::string_view text);
  void release() {
    if (owned_) delete[] data_;
  }

  const char* data_ = nullptr;
  std::size_t size_ : 63 = 0;
  bool owned_ : 1 = false;
};

// The record of a finding made without a rule (tests, placeholders): every text empty.
inline constexpr RuleRecord no_rule_record{};

struct Finding {
  FindingText focus;        // the focus object's id, or "global" for the model as a whole
  FindingText focus_class;  // the type key of the focus object's primary class
  FindingText path;         // the result path; may be empty
  FindingText message;
  const RuleRecord* rule = &no_rule_record;  // never null

  std::string_view shape() const { return rule->shape; }
  std::string_view rule_name() const { return rule->rule_name; }
  std::string_view description() const { return rule->description; }
  Severity severity() const { return rule->severity; }
  std::string_view severity_text() const { return rule->severity_text; }

  // Equal texts, whichever record holds the rule's.
  friend bool operator==(const Finding& a, const Finding& b) {
    return a.focus == b.focus && a.focus_class == b.focus_class && a.path == b.path && a.message == b.message &&
           *a.rule == *b.rule;
  }
};

// From the heap, whose huge pages hold a run's many lists packed: as kernel
// blocks each list of a few MB kept a huge page over its tail of its own,
// partly idle or faulted in small pages (RealGrid's common checks make eight
// lists of some 1.2 MB).
using Findings = std::vector<Finding>;

// Makes every text of the findings a copy of its own, for findings that must
// outlive the model and tables they view. The rule records stay shared: rule
// tables and shape rows live as long as the process.
void own_texts(Findings& findings);

// The heap bytes the findings hold: the list and the texts they own.
std::size_t findings_heap_bytes(const Findings& findings);

}  // namespace wren::validation
