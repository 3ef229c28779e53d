#pragma once
// One opened model set, cached under its resolved path.

namespace wren::mcp {

struct ModelSetEntry {};

}  // namespace wren::mcp
