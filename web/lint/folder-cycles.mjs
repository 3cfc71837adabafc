// The page's folders under web/src/ depend on each other in one direction: no folder imports a
// folder that leads back to it. import-x/no-cycle sees cycles between files; this sees them
// between folders, where account/ importing library/ while library/ imports account/ is a cycle
// even when no file imports itself back. Tests and the test support in testing/ stand outside
// the page, so their imports are not part of the folders' graph.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

// The page's sources; a test of the rule names another tree in the rule's option `root`.
const pageSources = resolve(dirname(fileURLToPath(import.meta.url)), "../src");

const isTest = (file) => /\.test\.tsx?$/.test(file);

// The folder under `src` a path lies in, or undefined for `src` itself and paths outside it.
function folderOf(src, path) {
  const parts = relative(src, path).split(sep);
  return parts.length > 1 && parts[0] !== ".." ? parts[0] : undefined;
}

// The folder a relative import from `file` reaches into, when it is another folder of the page.
function target(src, file, specifier) {
  if (!specifier.startsWith(".")) return undefined;
  const to = folderOf(src, resolve(dirname(file), specifier));
  return to !== undefined && to !== folderOf(src, file) ? to : undefined;
}

function inGraph(src, file) {
  const folder = folderOf(src, file);
  return folder !== undefined && folder !== "testing" && !isTest(file);
}

const graphs = new Map();
// folder -> (folder it imports -> the first import that does it, as "file → specifier"), read
// once a run.
function folderGraph(src) {
  if (graphs.has(src)) return graphs.get(src);
  const graph = new Map();
  graphs.set(src, graph);
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.tsx?$/.test(entry.name) && inGraph(src, path)) {
        const from = folderOf(src, path);
        const edges = graph.get(from) ?? graph.set(from, new Map()).get(from);
        for (const { fileName } of ts.preProcessFile(readFileSync(path, "utf8"), true, true).importedFiles) {
          const to = target(src, path, fileName);
          if (to !== undefined && !edges.has(to)) edges.set(to, `${relative(src, path)} → ${fileName}`);
        }
      }
    }
  };
  walk(src);
  return graph;
}

// The imports that lead from folder `from` back to folder `to`, or undefined when none do.
function pathBack(src, from, to) {
  const seen = new Map([[from, []]]);
  const queue = [from];
  while (queue.length > 0) {
    const at = queue.shift();
    for (const [next, via] of folderGraph(src).get(at) ?? []) {
      if (seen.has(next)) continue;
      const steps = [...seen.get(at), via];
      if (next === to) return steps;
      seen.set(next, steps);
      queue.push(next);
    }
  }
  return undefined;
}

const noFolderCycle = {
  meta: {
    type: "problem",
    docs: { description: "Forbid an import of a folder of web/src/ that imports this folder back" },
    messages: {
      cycle:
        "{{from}}/ imports {{to}}/ here, and {{to}}/ imports {{from}}/ back ({{path}}). " +
        "Move what both folders need to web/src/shared/, or turn the import around.",
    },
    schema: [{ type: "object", properties: { root: { type: "string" } }, additionalProperties: false }],
  },
  create(context) {
    const src = resolve(context.options[0]?.root ?? pageSources);
    const file = context.physicalFilename;
    if (!inGraph(src, file)) return {};
    const from = folderOf(src, file);
    const check = (source) => {
      if (source?.type !== "Literal" || typeof source.value !== "string") return;
      const to = target(src, file, source.value);
      const path = to && pathBack(src, to, from);
      if (path) context.report({ node: source, messageId: "cycle", data: { from, to, path: path.join(", ") } });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

export default { meta: { name: "jorv-folders" }, rules: { "no-folder-cycle": noFolderCycle } };
