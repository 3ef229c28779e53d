#pragma once
// One validation result, as the validate tool reports it.
//
// A run can give a finding for nearly every object of a large model, so a
// finding costs 128 bytes and, on the paths that make most of them, no heap
// block: its texts are views into what outlives the run's result (the run's
// model, the rule tables, the type registry). Only a text built for one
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
// model, which the focus's move onto an equal model would leave behind).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace wren::validation {

// The severities a finding carries.
inline constexpr std::string_view sh_violation = "sh:Violation";
inline constexpr std::string_view sh_warning = "sh:Warning";
inline constexpr std::string_view sh_info = "sh:Info";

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

struct Finding {
  FindingText focus;        // the focus object's id, or "global" for the model as a whole
  FindingText shape;        // the rule key used by silencing, the rule filter and the by-rule counts
  FindingText focus_class;  // the type key of the focus object's primary class
  FindingText path;         // the result path; may be empty
  FindingText message;
  FindingText severity;     // "sh:Violation", "sh:Warning" or "sh:Info"
  FindingText rule_name;    // the ENTSO-E rule id; never shown by the tool
  FindingText description;  // shown in place of the message in the by-rule table when not empty

  friend bool operator==(const Finding&, const Finding&) = default;
};

using Findings = std::vector<Finding>;

// Makes every text of the findings a copy of its own, for findings that must
// outlive the model and tables they view.
void own_texts(Findings& findings);

// The heap bytes the findings hold: the list and the texts they own.
std::size_t findings_heap_bytes(const Findings& findings);

}  // namespace wren::validation
