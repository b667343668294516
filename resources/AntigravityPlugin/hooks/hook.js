"use strict";
// Antigravity status hook: `node hook.js <Event>`, the event's JSON on stdin.
// lib.js beside it is the shared core; loaded as CommonJS or as an ES module alike.
// Antigravity reports no prompts, so only working and idle are written.
(async () => {
  process.removeAllListeners("warning");
  process.on("uncaughtException", () => process.exit(0));
  process.on("unhandledRejection", () => process.exit(0));
  setTimeout(() => process.exit(0), 4000); // lib.js DEADLINE_MS, before lib.js is loaded
  try {
    const path = await import("node:path");
    const url = await import("node:url");
    const os = await import("node:os");
    const dir = path.dirname(path.resolve(process.argv[1]));
    const ns = await import(url.pathToFileURL(path.join(dir, "lib.js")).href);
    const lib = ns && ns.default && ns.default.main ? ns.default : globalThis.zorvikHookLib;

    // Antigravity's own tools, seen as the tools the label rules know.
    const arg = (args, names) => {
      for (const n of names) if (typeof args[n] === "string") return args[n];
      return undefined;
    };
    const asCall = (name, args) => {
      const a = lib.isPlainObject(args) ? args : {};
      switch (name) {
        case "run_command": return ["Bash", { command: arg(a, ["CommandLine", "command"]) }];
        case "view_file": return ["Read", { file_path: arg(a, ["AbsolutePath", "Path", "path"]) }];
        case "write_to_file": return ["Write", { file_path: arg(a, ["TargetFile", "Path", "path"]) }];
        case "replace_file_content":
        case "multi_replace_file_content":
        case "edit_file": return ["Edit", { file_path: arg(a, ["TargetFile", "Path", "path"]) }];
        case "grep_search": return ["Grep", { pattern: arg(a, ["Query", "query"]) }];
        case "find_by_name": return ["Glob", { pattern: arg(a, ["Pattern", "pattern"]) }];
        case "read_url_content": return ["WebFetch", { url: arg(a, ["Url", "url"]) }];
        case "search_web": return ["WebSearch", { query: arg(a, ["query", "Query"]) }];
        default: return [name, {}];
      }
    };
    const home = os.default ? os.default.homedir() : os.homedir();
    const transcriptOf = (id) => path.join(home, ".gemini", "antigravity-cli", "brain", id,
      ".system_generated", "logs", "transcript_full.jsonl");

    await lib.main({
      agent: "antigravity",
      event: process.argv[2] || "",
      labelWords: path.join(dir, "labels.json"),
      manifest: path.join(dir, "..", "plugin.json"),
      keyOf: (input) => input.conversationId,
      describe: (input) => {
        const ws = Array.isArray(input.workspacePaths) ? input.workspacePaths : [];
        const id = lib.validKey(input.conversationId) ? input.conversationId : undefined;
        return {
          model: lib.modelOf(input),
          cwd: lib.str(ws[0]),
          transcriptPath: lib.str(input.transcriptPath) || (id ? transcriptOf(id) : undefined),
        };
      },
      transition: (ctx) => {
        switch (ctx.event) {
          case "PreInvocation":
            return { state: "working" };
          case "PreToolUse": {
            const call = lib.isPlainObject(ctx.input.toolCall) ? ctx.input.toolCall : {};
            const [tool, args] = asCall(typeof call.name === "string" ? call.name : "", call.args);
            return { state: "working", activity: lib.toolLabel(tool, args) };
          }
          case "Stop":
            return { state: "idle" };
          default:
            return null;
        }
      },
      agentPid: (m) => lib.ancestorNamed(m, "agy"),
    });
  } catch { /* never disturb the agent */ }
  process.exit(0);
})();
