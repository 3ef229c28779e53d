#pragma once
// The seven tool descriptors answered to `tools/list`.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace wren::mcp {

// The catalogue array, built afresh on every call.
nlohmann::json tool_list();

// The `limit` property schema with the tool's default.
nlohmann::json limit_property(std::uint64_t default_limit);

}  // namespace wren::mcp
