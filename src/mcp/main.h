#pragma once

namespace wren::mcp {

// The process entry: scans the command line, chooses the workspace and runs
// the message loop on standard input and output. Returns the exit status.
int run_server(int argc, char** argv);

}  // namespace wren::mcp
