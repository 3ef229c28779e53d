/*
 * Builds the plain-text summary of one model set in a single pass, appending to one string. The
 * set is opened first; everything after that is read from its entry and merged model. The text
 * runs from a title line through one line per file and the header objects with their properties to
 * the object counts by class. A set that cannot be opened ends the call with the error's message.
 */
#include "mcp/tools_internal.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "workspace/discovery.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {

namespace {

// The order here is the order of the "Model headers:" block: all objects of the first class come
// before those of the second.
constexpr std::string_view header_classes[] = {"FullModel", "DifferenceModel", "nc:Dataset", "nc:DifferenceSet"};
constexpr std::size_t header_value_chars = 160;

// Joins a property's items with ", ": items "a" and "b" give "a, b", a single item stands alone,
// and no items give an empty text.
std::string value_text(const model::PropertyValue& value) {
  std::string out;
  bool first = true;
  for (std::string_view item : value.items()) {
    if (!first) out += ", ";
    out += item;
    first = false;
  }
  return out;
}

}  // namespace

ToolOutcome run_summary(Session& session, const nlohmann::json& args, const ToolDefaults&) {
  const auto path = text_arg(args, "path");
  auto opened = workspace::open_model_set(session.workspace, path, session.stop, &session.dropper);
  if (!opened.ok()) return ToolOutcome::err(opened.take_error().message);
  const workspace::ModelSetEntry& entry = *opened.value();
  const model::ModelIndex& m = *entry.model;

  std::string out = "Model set " + workspace::display_relative(session.workspace, entry.path) + " \u2014 " +
                    std::to_string(entry.files.size()) + " file(s), " + std::to_string(m.object_count()) +
                    " objects\n";
  // The files' heads came with the model, from the bytes it was decoded from.
  const std::span<const model::FileHead> heads = m.file_heads();
  // Heads are paired with files by index. A file past the end of the heads gets a default
  // FileHead, so its line is still written and the span is not read out of range.
  for (std::size_t i = 0; i < entry.files.size(); ++i) {
    const std::string name = workspace::file_display_name(entry, entry.files[i]);
    out += "  " + workspace::model_header_line(name, i < heads.size() ? heads[i] : model::FileHead{}) + "\n";
  }

  std::vector<const model::CimObject*> headers;
  for (std::string_view key : header_classes) {
    for (std::string_view id : m.ids_of_class(key)) {
      // Ids that find no object are skipped, so the loop below can dereference every pointer.
      if (const model::CimObject* o = m.find_object(id)) headers.push_back(o);
    }
  }
  if (!headers.empty()) {
    out += "\nModel headers:\n";
    for (const model::CimObject* o : headers) {
      out += "  " + std::string(o->primary_class->type_key) + " " + std::string(o->id) + "\n";
      // Properties are kept sorted by name.
      for (const model::Property& p : o->properties) {
        // The items are joined before the cut, so the character limit holds for the whole value
        // and not for each item.
        out += "    " + std::string(p.name()) + " = " + truncate_chars(value_text(p.value), header_value_chars) + "\n";
      }
    }
  }

  // The keys are views into the model's class lists, not copies.
  std::vector<std::pair<std::size_t, std::string_view>> rows;
  for (const model::ClassIds& list : m.class_lists()) rows.emplace_back(list.ids.size(), list.type_key);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // Largest class first, ties by key: counts 5 for "B", 5 for "A" and 9 for "C" come out as C,
    // A, B.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  out += "\nObjects by class (" + std::to_string(rows.size()) + " classes):\n";
  for (const auto& [count, key] : rows) {
    char num[32];
    // Pads to seven columns; a longer count widens its line instead of being cut, and the buffer
    // holds any 64-bit count.
    std::snprintf(num, sizeof num, "%7zu", count);
    out += "  " + std::string(num) + "  " + std::string(key) + "\n";
  }
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
