#!/usr/bin/env bash
# Sets up, builds, and starts the server on the bundled example workspace,
# speaking to it as an MCP client would: one JSON-RPC request per line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Configured as the tests configure it: only the server is built here, and the
# test run builds the rest without building it again.
bash scripts/configure.sh
cmake --build build -j "$(nproc)" --target wrenserve

build/wrenserve --dir examples/tiny <<'REQUESTS'
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/list"}
{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_model_sets","arguments":{}}}
{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"summary","arguments":{"path":"."}}}
{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"find_objects","arguments":{"class":"ConductingEquipment"}}}
{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_object","arguments":{"mrid":"line1"}}}
{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"describe_class","arguments":{"class":"Terminal.phases"}}}
REQUESTS
