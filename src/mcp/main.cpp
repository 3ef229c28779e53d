#include "mcp/main.h"

namespace wren::mcp {

int run_server(int, char**) { return 0; }

}  // namespace wren::mcp
