"use strict";
// The zorvik MCP server: speaks JSON-RPC 2.0 on stdin/stdout (one message a
// line) and turns each tool call into one request on Zorvik's control socket.
// No dependencies; runs as CommonJS or as an ES module alike, so no require().
// It connects to ZORVIK_CONTROL_SOCKET only, and runs no commands.

const PROTOCOLS = ["2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"];
const DEFAULT_PROTOCOL = "2025-06-18";
const REPLY_LIMIT = 16 * 1024 * 1024;
const REPLY_TIMEOUT_MS = 25000;
const PARENT_CHECK_MS = 1000;

const NOT_ANSWERING = "Zorvik isn't answering on its control socket. Check that Zorvik is running " +
  "and its control interface is on in Settings.";
const TOO_SLOW = "Zorvik did not answer in time.";
const UNREADABLE = "Zorvik sent a reply the plugin could not read.";

const ID = { type: "string", description: "A session id or title; omit it, or say \"this\", for your own session." };
const COLOR = { type: ["string", "null"], description: "#rrggbb or red, orange, yellow, green, blue, purple, grey; null or \"none\" clears it." };
const GROUP = { type: ["string", "null"], description: "A group id or name; null or \"none\" for no group." };

function tool(name, description, properties, required) {
  const inputSchema = { type: "object", properties: properties || {} };
  if (required && required.length) inputSchema.required = required;
  return { name, description, inputSchema };
}

const TOOLS = [
  tool("list_sessions", "List every Zorvik session with its id, title, folder, agent status and whether it needs the user."),
  tool("new_session", "Open a new Zorvik session, optionally in a folder, running a command or an agent prompt, from a profile, with a name, colour and group.", {
    cwd: { type: "string", description: "Folder to start in (\"~\" allowed)." },
    command: { type: "string", description: "Command to run in the new session." },
    prompt: { type: "string", description: "Prompt to start an agent with (claude unless a command is given)." },
    profile: { type: "string", description: "Name of a launch profile to start from." },
    name: { type: "string", description: "Name for the new session." },
    color: COLOR,
    group: GROUP,
  }),
  tool("focus_session", "Bring a session to the front in Zorvik.", { id: ID }),
  tool("close_session", "Close a session. Refused while it still runs something, unless force is true.", {
    id: ID,
    force: { type: "boolean", description: "Close even though something still runs in it." },
  }),
  tool("update_session", "Rename, recolour, regroup or mute a session.", {
    id: ID,
    name: { type: "string", description: "New name; an empty text clears the custom name." },
    color: COLOR,
    group: GROUP,
    muted: { type: "boolean", description: "Mute or unmute its notifications." },
  }),
  tool("read_session", "Read the last lines of a session's terminal.", {
    id: ID,
    lines: { type: "integer", minimum: 1, maximum: 500, description: "How many lines (default 60)." },
  }),
  tool("send_input", "Type text into a session, as if the user typed it, and press Return unless submit is false.", {
    id: ID,
    text: { type: "string", description: "The text to type." },
    submit: { type: "boolean", description: "Press Return after the text (default true)." },
  }, ["text"]),
  tool("list_groups", "List the sidebar's session groups."),
  tool("manage_group", "Create, rename, recolour or delete a sidebar group.", {
    action: { type: "string", enum: ["create", "rename", "color", "delete"] },
    name: { type: "string", description: "Name for create or rename." },
    color: COLOR,
    id: { type: "string", description: "The group's id or name." },
    group: { type: "string", description: "The group's name, when no id is given." },
  }, ["action"]),
  tool("list_profiles", "List the launch profiles."),
  tool("manage_profile", "Create, update or delete a launch profile.", {
    action: { type: "string", enum: ["create", "update", "delete"] },
    id: { type: "string", description: "The profile's id or name (update, delete)." },
    name: { type: "string" },
    cwd: { type: "string", description: "The profile's folder." },
    command: { type: "string", description: "The profile's command; empty clears it." },
  }, ["action"]),
  tool("launch_profile", "Open a new session from a launch profile.", {
    id: { type: "string", description: "The profile's id or name." },
  }, ["id"]),
  tool("get_settings", "Read Zorvik's settings that agents may see and change."),
  tool("set_setting", "Change one Zorvik setting. Only when the user asked for it.", {
    key: { type: "string", description: "A key listed as writable by get_settings." },
    value: { description: "The new value." },
  }, ["key", "value"]),
  tool("zorvik_status", "Zorvik's version, session counts, update state and plugin health."),
  tool("check_for_updates", "Check for a Zorvik update now and report the update state."),
];

const TOOL_NAMES = new Set(TOOLS.map((t) => t.name));

function isObject(v) { return v !== null && typeof v === "object" && !Array.isArray(v); }

function controlSocket(env) {
  const s = env.ZORVIK_CONTROL_SOCKET;
  return typeof s === "string" && s !== "" ? s : undefined;
}

function requestLine(command, session, args) {
  const req = { command };
  if (typeof session === "string" && session !== "") req.session = session;
  req.args = isObject(args) ? args : {};
  return JSON.stringify(req) + "\n";
}

function textResult(text, isError) {
  const r = { content: [{ type: "text", text }] };
  if (isError) r.isError = true;
  return r;
}

// Maps the control socket's reply line onto a tool result.
function mapReply(line) {
  let reply;
  try { reply = JSON.parse(line); } catch { return textResult(UNREADABLE, true); }
  if (!isObject(reply) || typeof reply.ok !== "boolean") return textResult(UNREADABLE, true);
  if (reply.ok) {
    const result = isObject(reply.result) ? reply.result : {};
    const r = textResult(JSON.stringify(result), false);
    r.structuredContent = result;
    return r;
  }
  return textResult(typeof reply.error === "string" && reply.error !== "" ? reply.error : UNREADABLE, true);
}

async function createServer(options) {
  const net = await import("node:net");
  const fs = await import("node:fs");
  const path = await import("node:path");
  const N = net.default || net;
  const F = fs.default || fs;
  const P = path.default || path;
  const env = options.env;
  const uid = typeof process.getuid === "function" ? process.getuid() : -1;

  // Only a socket of this user's, reached without following a link.
  function socketUsable(file) {
    if (!P.isAbsolute(file)) return false;
    try {
      const st = F.lstatSync(file);
      return st.isSocket() && (uid < 0 || st.uid === uid);
    } catch { return false; }
  }

  function callControl(command, args) {
    return new Promise((resolve) => {
      const file = controlSocket(env);
      if (!file || !socketUsable(file)) { resolve(textResult(NOT_ANSWERING, true)); return; }
      const chunks = [];
      let size = 0;
      let settled = false;
      let conn;
      const finish = (result) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (conn) conn.destroy();
        resolve(result);
      };
      const timer = setTimeout(() => finish(textResult(TOO_SLOW, true)), options.timeoutMs || REPLY_TIMEOUT_MS);
      try {
        conn = N.createConnection({ path: file });
      } catch {
        finish(textResult(NOT_ANSWERING, true));
        return;
      }
      let connected = false;
      conn.on("connect", () => {
        connected = true;
        conn.write(requestLine(command, env.ZORVIK_SESSION, args));
      });
      conn.on("data", (chunk) => {
        const nl = chunk.indexOf(10);
        if (nl >= 0) {
          chunks.push(chunk.subarray(0, nl));
          size += nl;
          if (size > REPLY_LIMIT) { finish(textResult(UNREADABLE, true)); return; }
          finish(mapReply(Buffer.concat(chunks).toString("utf8")));
          return;
        }
        chunks.push(chunk);
        size += chunk.length;
        if (size > REPLY_LIMIT) finish(textResult(UNREADABLE, true));
      });
      conn.on("end", () => finish(textResult(connected ? UNREADABLE : NOT_ANSWERING, true)));
      conn.on("close", () => finish(textResult(connected ? UNREADABLE : NOT_ANSWERING, true)));
      conn.on("error", () => finish(textResult(connected ? UNREADABLE : NOT_ANSWERING, true)));
    });
  }

  async function handle(msg) {
    const hasId = Object.prototype.hasOwnProperty.call(msg, "id");
    const id = hasId ? msg.id : null;
    const ok = (result) => (hasId ? { jsonrpc: "2.0", id, result } : null);
    const fail = (code, message) => (hasId ? { jsonrpc: "2.0", id, error: { code, message } } : null);
    const params = isObject(msg.params) ? msg.params : {};
    switch (msg.method) {
      case "initialize": {
        const asked = params.protocolVersion;
        return ok({
          protocolVersion: PROTOCOLS.includes(asked) ? asked : DEFAULT_PROTOCOL,
          capabilities: { tools: {} },
          serverInfo: { name: "zorvik", version: options.version },
          instructions: "Tools to see and drive the Zorvik terminal sessions around you. Act only on " +
            "sessions the user names; change settings only when asked.",
        });
      }
      case "ping":
        return ok({});
      case "tools/list":
        return ok({ tools: controlSocket(env) ? TOOLS : [] });
      case "tools/call": {
        const name = params.name;
        if (typeof name !== "string" || !TOOL_NAMES.has(name)) return fail(-32602, "Unknown tool: " + String(name));
        return ok(await callControl(name, params.arguments));
      }
      default:
        if (typeof msg.method === "string" && msg.method.startsWith("notifications/")) return null;
        return fail(-32601, "Method not found");
    }
  }

  async function handleLine(line) {
    let msg;
    try { msg = JSON.parse(line); } catch {
      return { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } };
    }
    if (!isObject(msg) || typeof msg.method !== "string") {
      if (isObject(msg) && !("method" in msg) && ("result" in msg || "error" in msg)) return null;
      return { jsonrpc: "2.0", id: isObject(msg) && "id" in msg ? msg.id : null,
        error: { code: -32600, message: "Invalid Request" } };
    }
    return handle(msg);
  }

  return { handleLine, callControl };
}

async function readVersion() {
  try {
    const fs = await import("node:fs");
    const path = await import("node:path");
    const F = fs.default || fs;
    const P = path.default || path;
    const root = P.dirname(P.dirname(P.resolve(process.argv[1])));
    for (const rel of [".claude-plugin/plugin.json", ".codex-plugin/plugin.json", "plugin.json"]) {
      try {
        const v = JSON.parse(F.readFileSync(P.join(root, rel), "utf8")).version;
        if (typeof v === "string") return v;
      } catch { /* try the next manifest */ }
    }
  } catch { /* no version known */ }
  return "unknown";
}

async function serve() {
  const server = await createServer({ env: process.env, version: await readVersion() });
  let buffer = "";
  let pending = 0;
  let ended = false;
  const maybeExit = () => { if (ended && pending === 0) process.exit(0); };
  const send = (reply) => { if (reply) process.stdout.write(JSON.stringify(reply) + "\n"); };
  const run = (line) => {
    if (line.trim() === "") return;
    pending++;
    server.handleLine(line).then(send, () => {}).finally(() => { pending--; maybeExit(); });
  };
  // It ends with the agent that started it. Its input may stay open after
  // the agent is gone (a process the agent left behind holds the other end),
  // so a new parent (the agent's death hands it on) ends it as well.
  const parent = process.ppid;
  setInterval(() => { if (process.ppid !== parent) process.exit(0); }, PARENT_CHECK_MS).unref();
  process.stdin.setEncoding("utf8");
  process.stdin.on("data", (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, nl).replace(/\r$/, "");
      buffer = buffer.slice(nl + 1);
      run(line);
    }
  });
  process.stdin.on("end", () => {
    if (buffer.trim() !== "") run(buffer);
    buffer = "";
    ended = true;
    maybeExit();
  });
}

const api = { createServer, requestLine, mapReply, TOOLS, PROTOCOLS };

if (typeof module === "object" && module && typeof module.exports === "object") {
  module.exports = api;
} else {
  globalThis.zorvikMcpServer = api;
}

// Started as a program (not loaded by a test): serve stdin.
if (typeof process === "object" && process.argv[1] && /server\.js$/.test(process.argv[1])) {
  serve().catch(() => process.exit(0));
}
