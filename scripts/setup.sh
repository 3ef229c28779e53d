#!/usr/bin/env bash
# Installs the build and test dependencies that a fresh Debian machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
      nlohmann-json3-dev libexpat1-dev libserd-dev libpcre2-dev libicu-dev raptor2-utils
      pkg-config)
# Node.js may come from outside Debian's packages; install Debian's only when absent.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The end-to-end test drives the server with the official MCP TypeScript client.
if [ -f tests/e2e/package.json ] && [ ! -d tests/e2e/node_modules/@modelcontextprotocol/sdk ]; then
  (cd tests/e2e && npm install --no-audit --no-fund --silent)
fi
# The graph build and SPARQL query benchmarks time Oxigraph on the same data.
if [ -f bench/oxigraph/package.json ] && [ ! -d bench/oxigraph/node_modules/oxigraph ]; then
  (cd bench/oxigraph && npm install --no-audit --no-fund --silent)
fi
