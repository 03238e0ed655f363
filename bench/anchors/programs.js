// The four script benchmarks of bench/ScriptLanguageBench.cpp in JavaScript (Node).
// Each prints "<name> <milliseconds>" for its best of a few runs. Run with
// --expose-gc so the trees benchmark frees its tree inside the timing.
'use strict';
const now = () => Number(process.hrtime.bigint()) / 1e6;

function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }

class TreeNode { constructor(left, right) { this.left = left; this.right = right; } }
function bottomUpTree(depth) {
  if (depth > 0) { depth -= 1; return new TreeNode(bottomUpTree(depth), bottomUpTree(depth)); }
  return new TreeNode(undefined, undefined);
}
function itemCheck(tree) {
  if (tree.left === undefined) return 1;
  return 1 + itemCheck(tree.left) + itemCheck(tree.right);
}

class Counter { constructor() { this.count = 0; } increment() { this.count += 1; } }
function methodLoop(c, n) { for (let i = 0; i < n; ++i) c.increment(); return c.count; }

function buildString(piece, n) { let s = ''; for (let i = 0; i < n; ++i) s += piece; return s; }

function best(name, runs, f, check) {
  let ms = Infinity;
  for (let i = 0; i < runs; ++i) {
    const t0 = now();
    const r = f();
    const t = now() - t0;
    if (!check(r)) throw new Error(name + ': wrong result');
    ms = Math.min(ms, t);
  }
  console.log(`${name} ${ms.toFixed(3)}`);
}

const only = process.argv[2];
const want = (n) => only === undefined || only === n;
if (want('fib')) best('fib', 10, () => fib(27), (r) => r === 196418);
if (want('trees')) {
  best('trees', 10, () => {
    let t = bottomUpTree(16); const n = itemCheck(t); t = null; if (global.gc) global.gc(); return n;
  }, (r) => r === 131071);
}
if (want('methods')) best('methods', 5, () => methodLoop(new Counter(), 10000000), (r) => r === 10000000);
if (want('strings')) {
  const piece = 'x'.repeat(10);
  // A flat string at the end, as the other runtimes hold one.
  best('strings', 5, () => { const s = buildString(piece, 100000); s.charCodeAt(s.length - 1); return s; },
       (r) => r.length === 1000000);
}
if (want('strings2')) {
  const piece = 'x'.repeat(10);
  best('strings2', 5, () => { const s = buildString(piece, 200000); s.charCodeAt(s.length - 1); return s; },
       (r) => r.length === 2000000);
}
