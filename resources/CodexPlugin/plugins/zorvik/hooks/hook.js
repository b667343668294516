"use strict";
// Codex status hook: `node hook.js <Event>`, the event's JSON on stdin.
// lib.js beside it is the shared core; loaded as CommonJS or as an ES module alike.
(async () => {
  process.removeAllListeners("warning");
  process.on("uncaughtException", () => process.exit(0));
  process.on("unhandledRejection", () => process.exit(0));
  const guard = setTimeout(() => process.exit(0), 4000); // lib.js DEADLINE_MS, before lib.js is loaded
  try {
    const path = await import("node:path");
    const url = await import("node:url");
    const dir = path.dirname(path.resolve(process.argv[1]));
    const ns = await import(url.pathToFileURL(path.join(dir, "lib.js")).href);
    const lib = ns && ns.default && ns.default.main ? ns.default : globalThis.zorvikHookLib;
    await lib.main({
      agent: "codex",
      event: process.argv[2] || "",
      labelWords: path.join(dir, "labels.json"),
      manifest: path.join(dir, "..", ".codex-plugin", "plugin.json"),
      keyOf: (input) => input.session_id,
      describe: (input) => ({
        mode: lib.str(input.permission_mode),
        model: lib.modelOf(input),
        cwd: lib.str(input.cwd),
        transcriptPath: lib.str(input.transcript_path),
      }),
      transition: lib.claudeLikeTransition("codex"),
      // Codex names no pid; its hooks run below the codex process, or below
      // its shared app-server daemon (see codexOwner).
      attribute: (m, input, sid) => lib.codexOwner(m, input, sid),
    });
  } catch { /* never disturb the agent */ }
  process.exit(0);
})();
