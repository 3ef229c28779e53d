// Starts wrenserve over stdio with the official MCP client, initialises,
// lists the tools and calls one. With a slow model set (a directory) as a
// third argument, also gives up long calls through the client's own timeout
// and checks that the next call is answered at once; then asks that set for
// all its findings, an answer far past the 10 MiB the client accepts in one
// message when written whole, and checks that the session goes on. Last, a
// call too long for the server's memory is answered with its id.
// Usage: node mcp_client.mjs <wrenserve> <workspace> [<slow model set>]
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [server, workspace, slowSet] = process.argv.slice(2);

// User and system time of a running process, from /proc/PID/stat (fields 14
// and 15, after the parenthesised command name), in seconds.
const processorSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  const ticks = Number(spawnSync("getconf", ["CLK_TCK"]).stdout.toString().trim() || 100);
  return (Number(fields[11]) + Number(fields[12])) / ticks;
};
const transport = new StdioClientTransport({ command: server, args: ["--dir", workspace], stderr: "inherit" });
const client = new Client({ name: "wrenserve-e2e", version: "1.0.0" });

await client.connect(transport);
assert.equal(client.getServerVersion().name, "wrenserve");
assert.equal(client.getServerVersion().version, "0.5.1");
assert.match(client.getInstructions(), /^Tools over ENTSO-E CGMES/);

const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name),
  ["list_model_sets", "summary", "find_objects", "get_object", "validate", "sparql", "describe_class"]);
for (const t of tools) assert.equal(t.annotations.readOnlyHint, true);

await client.ping();

// A required argument left out is the tool's own error, not a protocol one.
const missing = await client.callTool({ name: "get_object", arguments: {} });
assert.equal(missing.isError, true);
assert.equal(missing.content[0].text, "`mrid` is required");

// A name no tool has is a protocol error.
await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }), /unknown tool: no_such_tool/);

const listed = await client.callTool({ name: "list_model_sets", arguments: {} });
assert.equal(listed.isError, false);
assert.equal(listed.content.length, 1);
assert.equal(listed.content[0].type, "text");
assert.match(listed.content[0].text, /^1 model set\(s\) below \.:\n\n\.\/\n  Tiny_EQ\.xml \[EQ\]/);

const found = await client.callTool({ name: "find_objects", arguments: { class: "Terminal" } });
assert.equal(found.content[0].text,
  '2 matching object(s):\nTerminal _t1 "North-South 1 T1"\nTerminal _t2 "North-South 1 T2"\n');

if (slowSet && existsSync(slowSet)) {
  // Four calls that would run until their time budget (a product of every
  // triple with every other: no machine gets through it in 300 ms); the
  // client gives each up after 300 ms and says so (notifications/cancelled).
  // The first is stopped while it runs, the others before they start, so
  // the next call waits for none.
  const slow = (limit) =>
    client.callTool({ name: "sparql", arguments: {
      path: slowSet, query: "SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f }", limit } }, undefined,
    { timeout: 300 });
  await Promise.all([1, 2, 3, 4].map((limit) => assert.rejects(slow(limit), /timed out/i)));
  const started = Date.now();
  await client.ping({ timeout: 5000 });
  const again = await client.callTool({ name: "find_objects", arguments: { class: "Terminal" } }, undefined,
    { timeout: 5000 });
  assert.equal(again.isError, false);
  assert.ok(Date.now() - started < 5000);

  // The client closes the whole connection on a message past 10 MiB; the
  // answer stops at the server's response budget instead, and says so.
  const all = await client.callTool(
    { name: "validate", arguments: { path: slowSet, common: true, quality: true, limit: 1000000 } }, undefined,
    { timeout: 100000 });
  assert.equal(all.isError, false);
  const text = all.content[0].text;
  assert.match(text, /^\d+ finding\(s\): /);
  assert.match(text,
    /\n\u2026 \d+ more not shown; the answer would pass the response budget of 4 MiB: narrow the call\.\n$/);
  assert.ok(Buffer.byteLength(JSON.stringify(text)) < 4 * 1024 * 1024);
  const after = await client.callTool({ name: "find_objects", arguments: { class: "Terminal" } });
  assert.equal(after.isError, false);
  assert.match(after.content[0].text, /^2 matching object\(s\):/);
}

await client.close();

// A call whose arguments make its line far longer than the server's address
// space allows it to hold. The client writes the id after them; the server
// reads the line to its end without keeping it and answers with that id, so
// the call is rejected with the server's error, not left to the client's
// timeout, and the next call is answered. Reading the line costs the server
// about 0.6 s of processor time; the client's writing of it takes tens of
// seconds on a busy machine, so time is judged by the server's processor
// time (prlimit execs the server: same process) and the client's timeout
// is far beyond what load can reach.
if (spawnSync("prlimit", ["--version"]).status === 0) {
  const limited = new Client({ name: "wrenserve-e2e-limited", version: "1.0.0" });
  const limitedTransport = new StdioClientTransport({
    command: "prlimit", args: [`--as=${96 << 20}`, server, "--dir", workspace], stderr: "inherit" });
  await limited.connect(limitedTransport);
  await assert.rejects(
    limited.callTool({ name: "find_objects", arguments: { class: "Terminal", text: "a".repeat(200 << 20) } },
      undefined, { timeout: 600000 }),
    /-32600: invalid request: the line is too long to be held with the memory left/);
  assert.ok(processorSeconds(limitedTransport.pid) < 10);
  const next = await limited.callTool({ name: "find_objects", arguments: { class: "Terminal" } });
  assert.match(next.content[0].text, /^2 matching object\(s\):/);
  await limited.close();
}

console.log("e2e: 1 passed, 0 failed");
