/*
 * Hands the command line to run_server, whose result becomes the exit status.
 */
#include "mcp/main.h"

int main(int argc, char** argv) { return wren::mcp::run_server(argc, argv); }
