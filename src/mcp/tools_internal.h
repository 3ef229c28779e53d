/*
 * Handlers sharing one signature, so that call_tool can run the one a catalogue row holds with
 * that row's own defaults. Their outcome goes back through call_tool, which repairs the UTF-8 of
 * Ok and Err texts and fits them to the session's budget.
 */
#pragma once
// The tool handlers behind call_tool, one per tool.

#include <nlohmann/json_fwd.hpp>

#include "mcp/session.h"
#include "mcp/tool_frame.h"

namespace wren::mcp {

ToolOutcome run_list_model_sets(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
ToolOutcome run_describe_class(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
ToolOutcome run_summary(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
ToolOutcome run_find_objects(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
ToolOutcome run_get_object(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
ToolOutcome run_validate(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);

}  // namespace wren::mcp
