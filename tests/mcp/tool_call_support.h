#pragma once
// A tool call with its arguments as JSON text, read as the server reads a
// request line. Built in tool_call_support.cpp, so that the tests calling
// tools this way need not compile the JSON library.

#include <filesystem>
#include <string_view>

#include "mcp/session.h"
#include "mcp/tool_frame.h"

namespace wren::mcp::testing {

ToolOutcome call_tool_text(Session& session, std::string_view name, std::string_view arguments);

// A file's identity with its stamps an hour older: a test that writes its
// files and calls at once then finds them cached as a user's settled files
// are (a file changed within two seconds of a call has its bytes read again
// at the next one).
workspace::FileStamp settled_identity(const std::filesystem::path& path);

}  // namespace wren::mcp::testing
