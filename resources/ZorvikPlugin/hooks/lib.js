"use strict";
// Shared core of the agents' status hooks: reads one hook event, turns it into
// a status record and writes it under ~/.zorvik/session-status.
//
// Runs as CommonJS or, when a parent package.json says "type":"module", as an
// ES module: so no require() and no static import/export. Node modules are
// loaded with import() and the API is handed back through module.exports when
// that exists, else through globalThis.zorvikHookLib.
//
// A hook must never disturb its agent: nothing is printed, every failure is
// swallowed, and the process always exits 0 within its own deadline.

// ---------------------------------------------------------------------------
// Activity labels: one tool call in, a short phrase for the session row out.

// The word tables come from labels.json beside this file, which the
// application builds into its own label code too. Until loadLabelWords()
// has read them they are empty: a label is then still made, only plainer.
let LABEL_LIMIT = 42;
let ARG_MAX = 512;
let LABEL_KEYS = [];
let VERBS = new Set();
let DOUBLING = new Set();
let NOUNISH = new Set();
let QUALIFIERS = [];

function stringList(v) { return Array.isArray(v) && v.every((w) => typeof w === "string") ? v : []; }

// Takes the tables from the parsed file; false (and the tables unchanged)
// when it is not what the file holds.
function useLabelWords(doc) {
  if (!isPlainObject(doc) || !Number.isInteger(doc.limit) || !Number.isInteger(doc.argumentLimit)) return false;
  LABEL_LIMIT = doc.limit;
  ARG_MAX = doc.argumentLimit;
  LABEL_KEYS = stringList(doc.labelKeys);
  VERBS = new Set(stringList(doc.verbs));
  DOUBLING = new Set(stringList(doc.doubling));
  NOUNISH = new Set(stringList(doc.nounish));
  QUALIFIERS = stringList(doc.qualifiers);
  return true;
}

// Reads the tables from `file` with the given fs module; false when it
// cannot be read or parsed.
function loadLabelWords(fs, file) {
  try {
    return useLabelWords(JSON.parse(fs.readFileSync(file, "utf8")));
  } catch {
    return false;
  }
}

const segmenter = typeof Intl === "object" && Intl.Segmenter
  ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

// User-perceived characters, so a label never cuts an emoji or accent apart.
function graphemes(text) {
  if (segmenter) return Array.from(segmenter.segment(text), (s) => s.segment);
  return Array.from(text);
}
function length(text) { return graphemes(text).length; }

function trimAll(text) { return text.replace(/^\s+|\s+$/gu, ""); }

function collapse(text) {
  return text.split(/\s+/u).filter((w) => w.length > 0).join(" ").replace(/^[ \t]+|[ \t]+$/g, "");
}

function words(text) { return text.split(" ").filter((w) => w.length > 0); }

function cutPlain(text) {
  const g = graphemes(text);
  return g.length > LABEL_LIMIT ? g.slice(0, LABEL_LIMIT - 1).join("") + "\u2026" : text;
}

function isPlainObject(v) { return v !== null && typeof v === "object" && !Array.isArray(v); }

function makeCall(tool, input) {
  const args = {};
  const obj = isPlainObject(input) ? input : {};
  for (const key of LABEL_KEYS) {
    const v = obj[key];
    if (typeof v === "string" && length(v) <= ARG_MAX) args[key] = v;
  }
  const qs = obj.questions;
  if (Array.isArray(qs) && qs.length > 0 && qs.every(isPlainObject)) {
    const q = qs[0].question;
    if (typeof q === "string" && length(q) <= ARG_MAX) args.question = q;
  }
  const description = typeof obj.description === "string" ? obj.description : undefined;
  return { tool: typeof tool === "string" ? tool : "", description, arguments: args };
}

function ing(word) {
  let w = word.toLowerCase();
  if (w.endsWith("ing")) {
    // already in the -ing form
  } else if (DOUBLING.has(w)) {
    w = w + w[w.length - 1] + "ing";
  } else if (w.endsWith("ie")) {
    w = w.slice(0, -2) + "ying";
  } else if (w.endsWith("ee") || w.endsWith("oe") || w.endsWith("ye") || !w.endsWith("e")) {
    w = w + "ing";
  } else {
    w = w.slice(0, -1) + "ing";
  }
  return upperFirst(w);
}

function upperFirst(text) {
  const g = graphemes(text);
  return g.length ? g[0].toUpperCase() + g.slice(1).join("") : text;
}
function lowerFirst(text) {
  const g = graphemes(text);
  return g.length ? g[0].toLowerCase() + g.slice(1).join("") : text;
}

function participled(text) {
  const ws = words(text);
  if (ws.length === 0) return text;
  const head = ws[0].toLowerCase();
  if (VERBS.has(head) || !head.includes("-")) {
    if (!VERBS.has(head)) return text;
    if (ws.length === 2) {
      const second = ws[1].toLowerCase().replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, "");
      if (NOUNISH.has(second)) return text;
    }
    ws[0] = ing(head);
    const and = ws.findIndex((w, i) => i > 0 && w.toLowerCase() === "and");
    if (and > 0 && and + 1 < ws.length && VERBS.has(ws[and + 1].toLowerCase())) {
      ws[and + 1] = lowerFirst(ing(ws[and + 1]));
    }
    return ws.join(" ");
  }
  const dash = head.lastIndexOf("-");
  const part = head.slice(dash + 1);
  if (!VERBS.has(part)) return text;
  ws[0] = upperFirst(head.slice(0, dash + 1) + ing(part).toLowerCase());
  return ws.join(" ");
}

function shorten(text, limit) {
  let t = collapse(text);
  if (length(t) <= limit) return t;
  if (t.endsWith(")") && t.includes(" (")) {
    const before = t.slice(0, t.lastIndexOf(" ("));
    if (words(before).length >= 2) t = before;
  }
  if (length(t) <= limit) return t;
  for (const q of QUALIFIERS) {
    const at = t.toLowerCase().lastIndexOf(q);
    if (at < 0) continue;
    const before = t.slice(0, at);
    if (words(before).length > 2) {
      t = before;
      if (length(t) <= limit) return t;
    }
  }
  const ws = words(t);
  while (ws.length > 2 && length(ws.join(" ")) + 1 > limit) ws.pop();
  return ws.join(" ") + "\u2026";
}

function present(description) {
  return shorten(participled(collapse(description)), LABEL_LIMIT);
}

function verbatim(call) {
  let text;
  if (call.tool === "Bash") {
    const cmd = call.arguments.command;
    if (cmd === undefined) return undefined;
    const line = cmd.split(/\r\n|[\n\r\v\f\u0085\u2028\u2029]/u).find((l) => collapse(l) !== "");
    text = line === undefined ? "" : collapse(line);
  } else if (call.tool === "AskUserQuestion") {
    const q = call.arguments.question;
    if (q === undefined) return undefined;
    text = collapse(q);
  } else {
    return undefined;
  }
  return text === "" ? undefined : cutPlain(text);
}

function fileName(p) {
  const parts = p.split("/").filter((s) => s.length > 0);
  return parts.length ? parts[parts.length - 1] : p;
}

function readable(text) {
  const found = text.split(/[^\p{L}\p{N}_-]+/u).filter((w) => length(w) >= 2);
  return found.length ? found.slice(0, 3).join(" ") : text;
}

function hostOf(text) {
  let host;
  try { host = new URL(text).hostname; } catch { return undefined; }
  if (!host) return undefined;
  return host.startsWith("www.") ? host.slice(4) : host;
}

function spaced(name) {
  const s = name.replace(/_/g, " ");
  if (s.includes(" ")) return s;
  const g = graphemes(s);
  return g.map((ch, i) => (i > 0 && ch !== ch.toLowerCase() && ch === ch.toUpperCase() ? " " + ch : ch))
    .join("");
}

function mcpLabel(name) {
  const pieces = name.split("__").filter((p) => p.length > 0);
  if (!pieces.length) return undefined;
  return present(spaced(pieces[pieces.length - 1]));
}

const PATH_KEYS = ["file_path", "path", "notebook_path"];

function firstArg(call, keys) {
  for (const k of keys) {
    const v = call.arguments[k];
    if (typeof v === "string" && trimAll(v) !== "") return trimAll(v);
  }
  return undefined;
}

function derive(call) {
  const t = call.tool;
  let v;
  switch (t) {
    case "Read":
      v = firstArg(call, PATH_KEYS);
      return v ? "Reading " + fileName(v) : "Reading a file";
    case "Edit": case "MultiEdit": case "NotebookEdit":
      v = firstArg(call, PATH_KEYS);
      return v ? "Editing " + fileName(v) : "Editing a file";
    case "Write":
      v = firstArg(call, PATH_KEYS);
      return v ? "Writing " + fileName(v) : "Writing a file";
    case "Grep":
      v = firstArg(call, ["pattern"]);
      return v ? "Searching for " + readable(v) : "Searching the code";
    case "Glob":
      v = firstArg(call, ["pattern"]);
      return v ? "Looking for " + v : "Looking for files";
    case "WebFetch": {
      v = firstArg(call, ["url"]);
      const host = v ? hostOf(v) : undefined;
      return host ? "Reading " + host : "Fetching a page";
    }
    case "WebSearch":
      v = firstArg(call, ["query"]);
      return v ? "Searching the web for " + readable(v) : "Searching the web";
    case "TodoWrite": return "Updating the plan";
    case "ExitPlanMode": return "Presenting a plan";
    case "EnterPlanMode": return "Working out a plan";
    case "AskUserQuestion": return "Asking you something";
    case "EnterWorktree":
      v = firstArg(call, ["name"]);
      return v ? "Opening worktree " + v : "Opening a worktree";
    case "ExitWorktree": return "Closing the worktree";
    case "ToolSearch": return "Loading tools";
    case "KillShell": return "Stopping a command";
    case "Skill":
      v = firstArg(call, ["skill"]);
      return v ? "Running the " + v + " skill" : "Running a skill";
    case "Artifact": return "Publishing an artifact";
    case "SendMessage": return "Messaging an agent";
    default:
      if (t.startsWith("mcp__")) return mcpLabel(t);
      return present(spaced(t));
  }
}

function label(call) {
  const d = call.description === undefined ? "" : trimAll(call.description);
  if (d !== "" && ["Bash", "Task", "Agent", "BashOutput"].includes(call.tool)) return present(d);
  const v = verbatim(call);
  if (v !== undefined) return v;
  const derived = derive(call);
  return derived === undefined ? undefined : shorten(derived, LABEL_LIMIT);
}

// The label of a hook's tool call; Codex may pass a shell command as an argv list.
function toolLabel(tool, input) {
  let obj = isPlainObject(input) ? input : {};
  if (Array.isArray(obj.command) && obj.command.every((p) => typeof p === "string")) {
    obj = Object.assign({}, obj, { command: obj.command.join(" ") });
  }
  return label(makeCall(tool, obj));
}

// ---------------------------------------------------------------------------
// Status transitions shared by the agents whose hooks follow Claude Code's
// event model (Claude Code and Codex). Each returns what to change; the engine
// below carries everything else over from the key's last record.

const PROMPT_STATES = ["perm", "ask", "plan"];
const WAITABLE_STATES = ["working", "mcp", "perm", "ask", "plan"];

function commandText(input) {
  const cmd = isPlainObject(input) ? input.command : undefined;
  if (typeof cmd === "string") return cmd;
  if (Array.isArray(cmd)) return cmd.filter((p) => typeof p === "string").join(" ");
  return "";
}

function responseText(response) {
  if (typeof response === "string") return response.slice(0, 1 << 20);
  try {
    const s = JSON.stringify(response);
    return typeof s === "string" ? s.slice(0, 1 << 20) : "";
  } catch { return ""; }
}

// A pull request was opened when `gh pr create` or an MCP create_pull_request
// call succeeded and its output names the new pull request's URL.
function openedPullRequest(input) {
  const tool = typeof input.tool_name === "string" ? input.tool_name : "";
  const viaShell = tool === "Bash" && /(^|[\s;&|(])gh\s+pr\s+create\b/.test(commandText(input.tool_input));
  const viaMcp = /^mcp__.*create_pull_request$/.test(tool);
  if (!viaShell && !viaMcp) return false;
  return /https?:\/\/\S+\/pull\/\d+/.test(responseText(input.tool_response));
}

// Claude Code names a plugin's server "plugin_<plugin>_<server>" in its tool
// names; plugin names are kebab-case, so the server's own name follows the
// first "_" after the plugin's.
function mcpServerOf(tool, flavour) {
  const parts = tool.split("__");
  if (parts.length < 3 || parts[0] !== "mcp" || parts[1] === "") return undefined;
  const plugin = flavour === "claude" ? /^plugin_[^_]+_(.+)$/.exec(parts[1]) : null;
  return plugin ? plugin[1] : parts[1];
}

// Sub-agent ids become keys of the meta file: plain names only.
function validAgentId(id) {
  return typeof id === "string" && /^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$/.test(id);
}

// flavour: "claude" or "codex".
function claudeLikeTransition(flavour) {
  return function transition(ctx) {
    const { event, input, prev, meta } = ctx;
    const prevState = prev ? prev.state : undefined;
    const sub = typeof input.agent_id === "string" && input.agent_id !== "";
    const tool = typeof input.tool_name === "string" ? input.tool_name : "";
    switch (event) {
      case "SessionStart": {
        ctx.sessionStart = true;
        if (input.source === "compact") return { state: typeof prevState === "string" ? prevState : "working" };
        if (Object.keys(meta.agents).length) {
          meta.agents = {};
          ctx.agentsChanged = true;
        }
        return { state: "idle", activity: null, prPending: false };
      }
      case "UserPromptSubmit":
        return { state: "working", activity: null, prPending: false };
      case "PreToolUse": {
        if (sub) return null;
        if (flavour === "codex" && (tool === "request_user_input" || tool === "request_user_input_async")) {
          return { state: "ask", activity: toolLabel("AskUserQuestion", input.tool_input) };
        }
        const activity = toolLabel(tool, input.tool_input);
        if (tool === "AskUserQuestion") return { state: "ask", activity };
        if (tool === "ExitPlanMode") return { state: "plan", activity };
        const server = mcpServerOf(tool, flavour);
        if (server !== undefined) return { state: "mcp", extra: server, activity };
        return { state: "working", activity };
      }
      case "PermissionRequest": {
        let state = "perm";
        if (flavour === "claude" && tool === "AskUserQuestion") state = "ask";
        if (flavour === "claude" && tool === "ExitPlanMode") state = "plan";
        if (sub && prev && !meta.base) {
          meta.base = { state: prev.state, extra: prev.extra, activity: prev.activity };
          ctx.metaChanged = true;
        }
        return { state, activity: toolLabel(tool, input.tool_input), keepBase: sub };
      }
      case "Notification": {
        const type = input.notification_type;
        if (type === "permission_prompt") {
          if (PROMPT_STATES.includes(prevState)) return null;
          return { state: "perm", unconfirmed: true };
        }
        if (type === "idle_prompt") {
          return WAITABLE_STATES.includes(prevState) ? { state: "wait" } : null;
        }
        if (type === "elicitation_dialog") {
          const msg = typeof input.message === "string" ? collapse(input.message) : "";
          return { state: "ask", activity: msg === "" ? null : cutPlain(msg) };
        }
        return null;
      }
      case "PostToolUse":
      case "PostToolUseFailure": {
        if (sub) {
          if (!isPlainObject(meta.base)) return null;
          const base = meta.base;
          return { state: typeof base.state === "string" ? base.state : "working",
            extra: typeof base.extra === "string" ? base.extra : null,
            activity: typeof base.activity === "string" ? base.activity : null };
        }
        const change = { state: "working" };
        if (event === "PostToolUse" && openedPullRequest(input)) change.prPending = true;
        return change;
      }
      case "Stop": {
        // Codex strips the plan from last_assistant_message; its transcript records it.
        if (flavour === "codex" && ctx.files && ctx.files.turnProposedPlan(input.transcript_path, input.turn_id)) {
          return { state: "plan", activity: "Presenting a plan", prPending: false };
        }
        return { state: prev && prev.prPending === true ? "pr" : "idle", prPending: false };
      }
      case "StopFailure":
      case "Interrupt":
        return { state: "idle" };
      case "PreCompact":
        return { state: "working", activity: "Compacting the conversation" };
      case "PostCompact":
        return { state: input.trigger === "manual" ? "idle" : "working", activity: null };
      case "SubagentStart": {
        if (validAgentId(input.agent_id)) {
          const type = typeof input.agent_type === "string" ? input.agent_type : "";
          meta.agents[input.agent_id] = { type, at: ctx.ts };
          ctx.agentsChanged = true;
        }
        return null;
      }
      case "SubagentStop": {
        const id = input.agent_id;
        if (validAgentId(id) && Object.prototype.hasOwnProperty.call(meta.agents, id)) {
          delete meta.agents[id];
          ctx.agentsChanged = true;
        }
        return null;
      }
      case "SessionEnd":
        return { end: typeof input.reason === "string" && input.reason !== "" ? input.reason : "other" };
      default:
        return null;
    }
  };
}

// ---------------------------------------------------------------------------
// The engine: input, files and the record.

const SESSION_RE = /^[A-Za-z0-9._-]{1,128}$/;
const KEY_RE = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const TEMP_RE = /^\.[A-Za-z0-9][A-Za-z0-9._-]{0,127}\.\d+\.[0-9a-f]+\.tmp$/;
const MAX_INPUT = 8 * 1024 * 1024;
const SCALAR_WINDOW = 64 * 1024;
const MAX_RECORD = 64 * 1024;
// The agents wait 5 s for a hook; ours gives up a second before that.
const DEADLINE_MS = 4000;
const TEMP_MAX_AGE_MS = 10 * 60 * 1000;
const TRANSCRIPT_TAIL = 256 * 1024;
const LEADING_SCALARS = ["session_id", "transcript_path", "cwd", "permission_mode", "tool_name",
  "hook_event_name", "conversationId"];

function validSession(value) { return typeof value === "string" && SESSION_RE.test(value); }
function validKey(value) { return typeof value === "string" && KEY_RE.test(value); }

// Standard input is read to its end so the agent never blocks writing it, but
// only the first 8 MiB are kept; past that only a few leading scalars count.
function readInput(stream) {
  return new Promise((resolve) => {
    const chunks = [];
    let total = 0;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      const buf = Buffer.concat(chunks);
      if (total > MAX_INPUT) resolve(leadingScalars(buf.subarray(0, SCALAR_WINDOW).toString("utf8")));
      else resolve(parseObject(buf.toString("utf8")));
    };
    stream.on("data", (chunk) => {
      if (total <= MAX_INPUT) {
        const room = MAX_INPUT + 1 - total;
        chunks.push(chunk.length > room ? chunk.subarray(0, room) : chunk);
      }
      total += chunk.length;
    });
    stream.on("end", finish);
    stream.on("error", finish);
    stream.on("close", finish);
  });
}

function parseObject(text) {
  try {
    const v = JSON.parse(text);
    return isPlainObject(v) ? v : null;
  } catch { return null; }
}

function leadingScalars(text) {
  const out = {};
  for (const key of LEADING_SCALARS) {
    const m = new RegExp('"' + key + '"\\s*:\\s*("(?:[^"\\\\]|\\\\.)*")').exec(text);
    if (!m) continue;
    try {
      const v = JSON.parse(m[1]);
      if (typeof v === "string") out[key] = v;
    } catch { /* a cut-off string is left out */ }
  }
  return out;
}

// Record keys in the order every reader expects; absent values are left out.
const RECORD_ORDER = ["state", "extra", "mode", "zorvikSession", "prPending", "unconfirmed",
  "transcriptPath", "cwd", "agent", "activity", "model", "ts"];

function encodeRecord(fields) {
  const out = {};
  for (const k of RECORD_ORDER) {
    if (fields[k] !== undefined && fields[k] !== null) out[k] = fields[k];
  }
  return JSON.stringify(out);
}

function str(v) { return typeof v === "string" && v !== "" ? v : undefined; }

function modelOf(input) {
  if (typeof input.model === "string" && input.model !== "") return input.model;
  if (isPlainObject(input.model) && typeof input.model.id === "string") return input.model.id;
  return undefined;
}

// Builds the full record: what the transition changed, the rest carried.
function composeRecord(change, ctx) {
  const { prev, sid, agent, ts } = ctx;
  const p = prev || {};
  const pick = (name, fallback) => (Object.prototype.hasOwnProperty.call(change, name)
    ? (change[name] === null ? undefined : change[name]) : fallback);
  return {
    state: change.state,
    extra: pick("extra", change.state === p.state ? str(p.extra) : undefined),
    mode: str(ctx.mode) || str(p.mode),
    zorvikSession: sid,
    prPending: pick("prPending", typeof p.prPending === "boolean" ? p.prPending : false),
    unconfirmed: change.unconfirmed === true,
    transcriptPath: str(ctx.transcriptPath) || str(p.transcriptPath),
    cwd: str(ctx.cwd) || str(p.cwd),
    agent,
    activity: pick("activity", str(p.activity)),
    model: str(ctx.model) || str(p.model),
    ts,
  };
}

async function loadModules() {
  const fs = await import("node:fs");
  const path = await import("node:path");
  const os = await import("node:os");
  const crypto = await import("node:crypto");
  return { fs: fs.default || fs, path: path.default || path, os: os.default || os,
    crypto: crypto.default || crypto };
}

function makeFiles(m) {
  const { fs, path, crypto } = m;
  const C = fs.constants;
  const uid = typeof process.getuid === "function" ? process.getuid() : -1;

  // A folder we write into must be a real folder of ours, never a link.
  function ensureDir(dir) {
    try {
      fs.mkdirSync(dir, { mode: 0o700 });
    } catch (e) {
      if (!e || e.code !== "EEXIST") return false;
    }
    try {
      const st = fs.lstatSync(dir);
      return st.isDirectory() && !st.isSymbolicLink() && (uid < 0 || st.uid === uid);
    } catch { return false; }
  }

  function readJSON(file) {
    let fd;
    try {
      fd = fs.openSync(file, C.O_RDONLY | C.O_NOFOLLOW | C.O_NONBLOCK);
      const st = fs.fstatSync(fd);
      if (!st.isFile() || st.size > MAX_RECORD) return null;
      const buf = Buffer.alloc(st.size);
      let off = 0;
      while (off < st.size) {
        const n = fs.readSync(fd, buf, off, st.size - off, off);
        if (n <= 0) break;
        off += n;
      }
      return parseObject(buf.subarray(0, off).toString("utf8"));
    } catch { return null; } finally {
      if (fd !== undefined) try { fs.closeSync(fd); } catch { /* nothing to do */ }
    }
  }

  // Written to a fresh temp file (never through a link) and renamed into place,
  // so a reader sees either the old or the new record, never part of one.
  function writeAtomic(dir, tag, name, text) {
    // Something other than a plain file under our name (a link, a folder) is left alone.
    try {
      if (!fs.lstatSync(path.join(dir, name)).isFile()) return false;
    } catch (e) {
      if (!e || e.code !== "ENOENT") return false;
    }
    const tmp = path.join(dir, "." + tag + "." + process.pid + "." +
      crypto.randomBytes(6).toString("hex") + ".tmp");
    let fd;
    try {
      fd = fs.openSync(tmp, C.O_WRONLY | C.O_CREAT | C.O_EXCL | C.O_NOFOLLOW, 0o600);
      const buf = Buffer.from(text, "utf8");
      let off = 0;
      while (off < buf.length) off += fs.writeSync(fd, buf, off, buf.length - off);
      fs.closeSync(fd);
      fd = undefined;
      fs.renameSync(tmp, path.join(dir, name));
      return true;
    } catch {
      if (fd !== undefined) try { fs.closeSync(fd); } catch { /* nothing to do */ }
      try { fs.unlinkSync(tmp); } catch { /* nothing to do */ }
      return false;
    }
  }

  function unlink(file) { try { fs.unlinkSync(file); } catch { /* already gone */ } }

  // Whether a Codex transcript (rollout) records a proposed plan for the turn:
  // an item_completed event of type Plan near its end. Read only, never written.
  function turnProposedPlan(transcript, turnId) {
    if (typeof transcript !== "string" || !path.isAbsolute(transcript) || typeof turnId !== "string" ||
        turnId === "") return false;
    let fd;
    try {
      fd = fs.openSync(transcript, C.O_RDONLY | C.O_NONBLOCK);
      const st = fs.fstatSync(fd);
      if (!st.isFile()) return false;
      const len = Math.min(st.size, TRANSCRIPT_TAIL);
      const buf = Buffer.alloc(len);
      let off = 0;
      while (off < len) {
        const n = fs.readSync(fd, buf, off, len - off, st.size - len + off);
        if (n <= 0) break;
        off += n;
      }
      const lines = buf.subarray(0, off).toString("utf8").split("\n");
      if (len < st.size) lines.shift();
      for (let i = lines.length - 1; i >= 0; i--) {
        if (!lines[i].includes("\"Plan\"")) continue;
        const o = parseObject(lines[i]);
        const p = o && isPlainObject(o.payload) ? o.payload : null;
        if (p && p.type === "item_completed" && p.turn_id === turnId && isPlainObject(p.item) &&
            p.item.type === "Plan") return true;
      }
      return false;
    } catch { return false; } finally {
      if (fd !== undefined) try { fs.closeSync(fd); } catch { /* nothing to do */ }
    }
  }

  return { ensureDir, readJSON, writeAtomic, unlink, turnProposedPlan };
}

function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return !(e && e.code === "ESRCH");
  }
}

// Ends after which the same agent process starts another conversation.
const HANDED_OVER_ENDS = ["clear", "resume"];

function removeKey(files, path, stateDir, key) {
  for (const suffix of [".json", ".agents.json", ".meta.json"]) files.unlink(path.join(stateDir, key + suffix));
}

// The record another conversation of this agent in this terminal session
// left marked as ending, with its key; null when there is none.
function endingRecordOf(m, files, stateDir, key, sid, agent) {
  let names;
  try { names = m.fs.readdirSync(stateDir); } catch { return null; }
  let found = null;
  for (const name of names) {
    if (!name.endsWith(".json") || /\.(agents|meta|end)\.json$/.test(name)) continue;
    const other = name.slice(0, -".json".length);
    if (other === key || !validKey(other)) continue;
    const rec = files.readJSON(m.path.join(stateDir, name));
    if (!isPlainObject(rec) || rec.zorvikSession !== sid || rec.agent !== agent || typeof rec.ending !== "string") continue;
    if (!found || (typeof rec.ts === "number" && rec.ts > (found.record.ts || 0))) found = { key: other, record: rec };
  }
  if (found) delete found.record.ending;
  return found;
}

// Whether the agent process behind the record `key` (its pid in `meta`)
// has already started another conversation in this terminal session.
function startedAfter(m, files, stateDir, key, sid, agent, meta) {
  const pid = isPlainObject(meta) ? meta.pid : undefined;
  if (!Number.isInteger(pid) || pid <= 0) return false;
  let names;
  try { names = m.fs.readdirSync(stateDir); } catch { return false; }
  for (const name of names) {
    if (!name.endsWith(".meta.json")) continue;
    const other = name.slice(0, -".meta.json".length);
    if (other === key || !validKey(other)) continue;
    const otherMeta = files.readJSON(m.path.join(stateDir, name));
    if (!otherMeta || otherMeta.pid !== pid) continue;
    const rec = files.readJSON(m.path.join(stateDir, other + ".json"));
    if (isPlainObject(rec) && rec.zorvikSession === sid && rec.agent === agent && rec.ending === undefined) return true;
  }
  return false;
}

// SessionStart housekeeping: temp files a killed hook left behind, and the
// records of earlier agent sessions in this terminal session whose agent
// process is gone (their SessionEnd never came) or is the one starting this
// session (a /clear or resume whose SessionEnd was cut off or has not run yet:
// one agent process holds one conversation at a time).
function houseKeep(m, files, stateDir, ctx, agentPid) {
  const { fs, path } = m;
  let names;
  try { names = fs.readdirSync(stateDir); } catch { return; }
  const now = Date.now();
  for (const name of names) {
    if (TEMP_RE.test(name)) {
      try {
        const st = fs.lstatSync(path.join(stateDir, name));
        if (st.isFile() && now - st.mtimeMs > TEMP_MAX_AGE_MS) files.unlink(path.join(stateDir, name));
      } catch { /* gone meanwhile */ }
      continue;
    }
    if (!name.endsWith(".meta.json")) continue;
    const other = name.slice(0, -".meta.json".length);
    if (other === ctx.key || !validKey(other)) continue;
    const meta = files.readJSON(path.join(stateDir, name));
    const pid = meta ? meta.pid : undefined;
    if (!Number.isInteger(pid) || pid <= 0 || (pid !== agentPid && pidAlive(pid))) continue;
    const rec = files.readJSON(path.join(stateDir, other + ".json"));
    if (!rec || rec.zorvikSession !== ctx.sid || rec.agent !== ctx.agent) continue;
    files.unlink(path.join(stateDir, other + ".json"));
    files.unlink(path.join(stateDir, other + ".agents.json"));
    files.unlink(path.join(stateDir, other + ".meta.json"));
  }
}

function readVersion(files, manifest) {
  const obj = manifest ? files.readJSON(manifest) : null;
  return obj && typeof obj.version === "string" ? obj.version : "unknown";
}

function freshMeta(meta) {
  const out = isPlainObject(meta) ? meta : {};
  out.v = 1;
  if (!isPlainObject(out.agents)) out.agents = {};
  return out;
}

function agentsFile(meta, ts) {
  const ids = Object.keys(meta.agents);
  const names = ids.map((id) => {
    const a = meta.agents[id];
    return isPlainObject(a) && typeof a.type === "string" && a.type !== "" ? a.type : id;
  });
  return JSON.stringify({ count: ids.length, names, ts });
}

// One hook run. hookDef describes the agent:
//   agent, event, manifest (path of the plugin manifest, for its version),
//   labelWords (path of labels.json, the activity labels' word tables),
//   keyOf(input) -> the agent's session key,
//   describe(input) -> { mode, model, cwd, transcriptPath } as the input gives them,
//   transition(ctx) -> what changes (see claudeLikeTransition),
//   agentPid(modules, env) -> pid of the agent process, or
//   attribute(modules, input, sid) -> { sid, pid } of the event's owner, or null.
// options (tests): env, now, input, home.
//
// The record goes to disk first, from what the input and the environment
// tell; the slower work (finding the agent's process, housekeeping, the
// plugin's version file) comes after it. On a machine busy on every core
// node alone may need a second to start, and a hook cut off by its deadline
// must still have left the row its state.
async function runHook(hookDef, options) {
  const opts = options || {};
  const env = opts.env || process.env;
  const ts = opts.now !== undefined ? opts.now : Date.now();
  const sid = env.ZORVIK_SESSION;
  if (!validSession(sid)) return;
  const m = await loadModules();
  if (typeof hookDef.labelWords === "string") loadLabelWords(m.fs, hookDef.labelWords);
  const input = opts.input !== undefined ? opts.input : (await readInput(process.stdin)) || {};
  const files = makeFiles(m);
  const home = opts.home || m.os.homedir();
  if (typeof home !== "string" || !m.path.isAbsolute(home)) return;
  const root = m.path.join(home, ".zorvik");
  const statusDir = m.path.join(root, "session-status");
  const stateDir = m.path.join(statusDir, "state");
  if (!files.ensureDir(root) || !files.ensureDir(statusDir) || !files.ensureDir(stateDir)) return;
  const writePluginVersion = () => files.writeAtomic(statusDir, "plugin-" + hookDef.agent,
    "plugin-" + hookDef.agent + ".json", JSON.stringify({ version: readVersion(files, hookDef.manifest), ts }));

  const key = hookDef.keyOf(input);
  if (!validKey(key)) {
    writePluginVersion();
    return;
  }
  // Which terminal session and agent process the event belongs to; none when
  // that cannot be told, and then nothing is written rather than a wrong row.
  // An agent that names no owner is this terminal session's; its process is
  // looked up after the record is written.
  const owner = hookDef.attribute ? hookDef.attribute(m, input, sid) : { sid };
  if (!owner || !validSession(owner.sid)) {
    writePluginVersion();
    return;
  }
  const file = (suffix) => m.path.join(stateDir, key + suffix);

  // A conversation that follows a /clear or a resume in the same agent
  // carries on from the record the ending one left, and replaces it.
  let prev = files.readJSON(file(".json"));
  let handedOver = null;
  if (!prev && hookDef.event === "SessionStart") {
    handedOver = endingRecordOf(m, files, stateDir, key, owner.sid, hookDef.agent);
    if (handedOver) prev = handedOver.record;
  }
  const storedMeta = files.readJSON(file(".meta.json"));
  const meta = freshMeta(storedMeta ? JSON.parse(JSON.stringify(storedMeta)) : null);
  const described = hookDef.describe(input);
  const ctx = Object.assign({ event: hookDef.event, input, prev, meta, sid: owner.sid, agent: hookDef.agent, ts, key, files,
    sessionStart: false, agentsChanged: false, metaChanged: !storedMeta }, described);

  const change = hookDef.transition(ctx);

  if (change && change.end !== undefined) {
    // The end record goes first, so a scan that sees the records vanish also sees why.
    files.writeAtomic(stateDir, key, key + ".end.json",
      JSON.stringify({ zorvikSession: owner.sid, reason: change.end, ts }));
    // The agent goes on with another conversation, whose SessionStart comes
    // a moment later: until then the row keeps this record, marked as ending.
    if (HANDED_OVER_ENDS.includes(change.end) && isPlainObject(prev)) {
      files.writeAtomic(stateDir, key, key + ".json", JSON.stringify(Object.assign({}, prev, { ending: change.end })));
      files.unlink(file(".agents.json"));
      // On a busy machine the next conversation's SessionStart can run
      // first: it has found nothing to take over, and this record would
      // stay beside it.
      if (startedAfter(m, files, stateDir, key, owner.sid, hookDef.agent, storedMeta)) removeKey(files, m.path, stateDir, key);
      writePluginVersion();
      return;
    }
    files.unlink(file(".json"));
    files.unlink(file(".agents.json"));
    files.unlink(file(".meta.json"));
    writePluginVersion();
    return;
  }

  if (change && change.state !== undefined) {
    // A hook that started earlier than the record on disk lost the race: the newer one stands.
    const newer = prev && typeof prev.ts === "number" && prev.ts > ts;
    if (!newer) {
      files.writeAtomic(stateDir, key, key + ".json", encodeRecord(composeRecord(change, ctx)));
      if (!change.keepBase && meta.base !== undefined) {
        delete meta.base;
        ctx.metaChanged = true;
      }
    }
  }

  // The record is on disk; now the slower work.
  const count = Object.keys(meta.agents).length;
  if (count > 0 || ctx.agentsChanged) {
    files.writeAtomic(stateDir, key, key + ".agents.json", agentsFile(meta, ts));
  }
  let agentPid;
  if (ctx.sessionStart || !Number.isInteger(meta.pid)) {
    const pid = owner.pid !== undefined ? owner.pid : (hookDef.agentPid ? hookDef.agentPid(m, env) : undefined);
    if (Number.isInteger(pid) && pid > 0) {
      agentPid = pid;
      if (pid !== meta.pid) {
        meta.pid = pid;
        ctx.metaChanged = true;
      }
    }
  }
  if (ctx.sessionStart) {
    if (handedOver) removeKey(files, m.path, stateDir, handedOver.key);
    houseKeep(m, files, stateDir, ctx, agentPid);
  }
  if (ctx.metaChanged || ctx.agentsChanged) {
    files.writeAtomic(stateDir, key, key + ".meta.json", JSON.stringify(meta));
  }
  writePluginVersion();
}

// Shell-free lookup of the nearest ancestor process with the given name.
function ancestorNamed(m, name) {
  let pid = process.ppid;
  for (let i = 0; i < 32 && pid > 1; i++) {
    let stat;
    try { stat = m.fs.readFileSync("/proc/" + pid + "/stat", "utf8"); } catch { return undefined; }
    const open = stat.indexOf("(");
    const close = stat.lastIndexOf(")");
    if (open < 0 || close < open) return undefined;
    if (stat.slice(open + 1, close) === name) return pid;
    const rest = stat.slice(close + 2).split(" ");
    pid = parseInt(rest[1], 10);
    if (!Number.isInteger(pid)) return undefined;
  }
  return undefined;
}

function procArgs(m, pid) {
  try { return m.fs.readFileSync("/proc/" + pid + "/cmdline", "utf8").split("\0").filter((a) => a !== ""); } catch { return []; }
}

function procEnv(m, pid, name) {
  let text;
  try { text = m.fs.readFileSync("/proc/" + pid + "/environ", "utf8"); } catch { return undefined; }
  const prefix = name + "=";
  const entry = text.split("\0").find((e) => e.startsWith(prefix));
  return entry === undefined ? undefined : entry.slice(prefix.length);
}

function procName(m, pid) {
  try { return m.fs.readFileSync("/proc/" + pid + "/comm", "utf8").replace(/\n$/, ""); } catch { return undefined; }
}

// Codex's interactive client can run its hooks in a shared app-server daemon
// that keeps the environment of whichever terminal started it, so its
// ZORVIK_SESSION may be another session's. Then the event belongs to the one
// interactive codex of this user working in the event's folder; when there is
// not exactly one such Zorvik session, the event cannot be placed.
function codexOwner(m, input, sid) {
  const agent = ancestorNamed(m, "codex");
  if (agent === undefined || !procArgs(m, agent).includes("app-server")) return { sid, pid: agent };
  const cwd = typeof input.cwd === "string" ? input.cwd : "";
  if (cwd === "") return null;
  let entries;
  try { entries = m.fs.readdirSync("/proc"); } catch { return null; }
  const uid = typeof process.getuid === "function" ? process.getuid() : -1;
  const found = new Map();
  for (const name of entries) {
    if (!/^\d+$/.test(name) || procName(m, name) !== "codex") continue;
    try {
      if (uid >= 0 && m.fs.statSync("/proc/" + name).uid !== uid) continue;
      if (m.fs.readlinkSync("/proc/" + name + "/cwd") !== cwd) continue;
    } catch { continue; }
    if (procArgs(m, name).includes("app-server")) continue;
    const session = procEnv(m, name, "ZORVIK_SESSION");
    if (validSession(session)) found.set(session, Number(name));
  }
  if (found.size !== 1) return null;
  const [[session, pid]] = found;
  return { sid: session, pid };
}

// Everything a hook script needs: silence, the deadline, the exit.
async function main(hookDef) {
  process.removeAllListeners("warning");
  process.on("warning", () => {});
  process.on("uncaughtException", () => process.exit(0));
  process.on("unhandledRejection", () => process.exit(0));
  const timer = setTimeout(() => process.exit(0), DEADLINE_MS);
  try {
    await runHook(hookDef);
  } catch { /* a hook never fails its agent */ }
  clearTimeout(timer);
  process.exit(0);
}

const api = {
  main, runHook, claudeLikeTransition, ancestorNamed, codexOwner, toolLabel, label, makeCall, present,
  loadLabelWords,
  participled, ing, shorten, collapse, encodeRecord, leadingScalars, validKey, validSession,
  isPlainObject, modelOf, str, DEADLINE_MS,
};

if (typeof module === "object" && module && typeof module.exports === "object") {
  module.exports = api;
} else {
  globalThis.zorvikHookLib = api;
}
