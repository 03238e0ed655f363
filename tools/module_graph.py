"""The module graph of the engine's sources, read from their quoted includes.

A module is a folder: `runner/<Folder>` (`runner/Graphics_API/DirectX11` is
`runner/Graphics_API`), `platform/<layer>`, `qxal`, `tools/<tool>`; a file at
the top of `runner/` is a module of its own (`runner/StartUp` for
StartUp.cpp and StartUp.h); the compiled game is the one module `game`, its
data-file sources `game/data` (a build tool, not the compiled game).

Used by tools/module-graph (prints the graph) and tools/check-layers (checks
it against the layers of runner/README.md).
"""
import os
import re

SCANNED = ("runner", "platform", "game", "qxal")
SUFFIXES = (".h", ".hpp", ".cpp", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]*)"')


def module_of(path):
    """The module a root-relative file path belongs to, or None."""
    parts = path.split("/")
    if parts[0] == "runner":
        if len(parts) == 2:
            return "runner/" + os.path.splitext(parts[1])[0]
        return "runner/" + parts[1]
    if parts[0] == "game":
        return "game/data" if len(parts) > 2 and parts[1] == "data" else "game"
    if parts[0] in ("platform", "tools") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    if parts[0] == "qxal":
        return "qxal"
    return None


def sources(root):
    """Every source file of the scanned trees, relative to root, sorted."""
    out = []
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(SUFFIXES):
                    out.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(out)


def includes(root, files=None):
    """Every quoted include of the scanned trees: (file, line, header),
    sorted by file and line. Paths are relative to root."""
    out = []
    for rel in sources(root) if files is None else files:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if m:
                    out.append((rel, number, m.group(1)))
    return out


def arrows(found):
    """(file, line, header, from module, to module) for each include that
    crosses from one module to another."""
    out = []
    for path, line, header in found:
        a, b = module_of(path), module_of(header)
        if a and b and a != b:
            out.append((path, line, header, a, b))
    return out


def cycles(edges):
    """The strongly connected components of more than one module of the
    graph {module: set(modules)}, each sorted, in sorted order (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]
    nodes = sorted(set(edges) | {b for bs in edges.values() for b in bs})

    def visit(v):
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, it = work[-1]
            step = next(it, None)
            if step is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    part = []
                    while True:
                        w = stack.pop()
                        on.discard(w)
                        part.append(w)
                        if w == node:
                            break
                    if len(part) > 1:
                        out.append(sorted(part))
            elif step not in index:
                index[step] = low[step] = counter[0]
                counter[0] += 1
                stack.append(step)
                on.add(step)
                work.append((step, iter(sorted(edges.get(step, ())))))
            elif step in on:
                low[node] = min(low[node], index[step])

    for v in nodes:
        if v not in index:
            visit(v)
    return sorted(out)


TABLE_ROW = re.compile(r"^\|\s*(\d+)\s*\|([^|]*)\|([^|]*)\|")
ENTRY = re.compile(r"`([^`]+)`")


class Layers:
    """The layers table of runner/README.md, between the lines
    "<!-- layers -->" and "<!-- /layers -->". A row is one module:
    `| layer | module | folders and files in backticks | ... |`. A folder
    entry covers every file under it; a file entry takes that file out of its
    folder's module; an entry ending in "/*" makes each folder under it a
    module of its own in the row's layer."""

    def __init__(self, path):
        self.path = path
        self.files, self.folders, self.groups = {}, {}, {}
        self.names = {}
        inside = False
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                if text.strip() == "<!-- layers -->":
                    inside = True
                elif text.strip() == "<!-- /layers -->":
                    inside = False
                elif inside:
                    m = TABLE_ROW.match(text)
                    if not m:
                        continue
                    level, name = int(m.group(1)), m.group(2).strip()
                    for entry in ENTRY.findall(m.group(3)):
                        entry = entry.rstrip("/") if not entry.endswith("/*") else entry
                        where = f"{path}:{number}"
                        if entry.endswith("/*"):
                            table, key = self.groups, entry[:-2]
                        elif os.path.splitext(entry)[1]:
                            table, key = self.files, entry
                        else:
                            table, key = self.folders, entry
                        if key in table:
                            raise ValueError(f"{where}: {entry} is in two rows")
                        table[key] = (level, name)
                    self.names[name] = level
        if not self.names:
            raise ValueError(f"{path}: no layers table between <!-- layers --> and <!-- /layers -->")

    def module(self, path):
        """(module, layer) of a root-relative file path, or None when no
        row covers it."""
        if path in self.files:
            return self.files[path][1], self.files[path][0]
        best = None
        for folder, row in self.folders.items():
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best[0])):
                best = (folder, row)
        if best:
            return best[1][1], best[1][0]
        for folder, (level, _) in self.groups.items():
            if path.startswith(folder + "/"):
                rest = path[len(folder) + 1:].split("/")
                if len(rest) > 1:
                    return folder + "/" + rest[0], level
        # A file at the top of runner/ (runner/StartUp.cpp) is listed by its
        # name without the extension (`runner/StartUp`).
        stem = os.path.splitext(path)[0]
        if stem in self.folders:
            return self.folders[stem][1], self.folders[stem][0]
        return None
