"""The API reference pages' generated parts, written at build time.

`_kvor_modules.inc`: one autodoc section per public module of the kvor package (modules that
land later appear without editing the page).

Signatures come from the installed type stubs (`_bindings-stubs`, the ones type checkers and IDEs
use), descriptions from the module's own docstrings, shown verbatim: they are part of the
module's fixed surface and are not reStructuredText. Names without a docstring get a note of
ours (bindings_notes.py), marked as such by its place above the verbatim text. Every public name
of the module appears, in the module's registration order.
"""

from __future__ import annotations

import ast
import re
from pathlib import Path
from typing import Any

import _bindings
from bindings_notes import NOTES

# Spelled-out typing forms of the stubs, shortened for reading.
_SHORT = [
    ("typing.SupportsFloat | typing.SupportsIndex", "float"),
    ("typing.SupportsInt | typing.SupportsIndex", "int"),
    ("numpy.typing.ArrayLike", "ArrayLike"),
    ("numpy.typing.NDArray[numpy.float64]", "NDArray[float64]"),
    ("collections.abc.", ""),
    ("typing.", ""),
]


def _short(text: str) -> str:
    for long, short in _SHORT:
        text = text.replace(long, short)
    text = re.sub(r'Annotated\[(list\[float\]|Sequence\[int\]|list\[int\]), "FixedSize\((\d)\)"\]',
                  r"\1[\2]", text)
    return text


def _signature(fn: ast.FunctionDef, drop_self: bool) -> str:
    args = fn.args
    params = list(args.posonlyargs) + list(args.args)
    defaults = [None] * (len(params) - len(args.defaults)) + list(args.defaults)
    out = []
    for i, (p, d) in enumerate(zip(params, defaults)):
        if drop_self and i == 0 and p.arg in ("self", "cls"):
            continue
        item = p.arg + (f": {ast.unparse(p.annotation)}" if p.annotation is not None else "")
        if d is not None:
            item += f" = {ast.unparse(d)}"
        out.append(item)
        if args.posonlyargs and p is args.posonlyargs[-1]:
            out.append("/")
    ret = f" -> {ast.unparse(fn.returns)}" if fn.returns is not None else ""
    return _short(f"{fn.name}({', '.join(out)}){ret}")


def _docstring(obj: Any) -> list[str]:
    doc = getattr(obj, "__doc__", None) or ""
    # pybind11 puts the signature(s) first; they are shown above already
    lines = [ln for ln in doc.splitlines()
             if not re.match(r"^\s*(\d+\. )?\w+\(.*\) -> ", ln) and not re.match(r"^\w+\(\*args, \*\*kwargs\)$", ln)]
    lines = [ln for ln in lines if ln.strip() not in ("Overloaded function.",)]
    while lines and not lines[0].strip():
        lines.pop(0)
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def _body(obj: Any, indent: str, note_key: str = "") -> list[str]:
    lines = _docstring(obj)
    note = NOTES.get(note_key)
    out = []
    if note:
        out += [f"{indent}{note}", ""]
    if lines:
        out += [f"{indent}::", ""] + [f"{indent}   {ln.rstrip()}" if ln.strip() else "" for ln in lines] + [""]
    elif not note:
        out += [f"{indent}*(no docstring)*", ""]
    return out


def _function_defs(body: list[ast.stmt]) -> dict[str, list[ast.FunctionDef]]:
    defs: dict[str, list[ast.FunctionDef]] = {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            defs.setdefault(node.name, []).append(node)
    return defs


def _is_property(fn: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list)


def _is_static(fn: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in fn.decorator_list)


def _directive(kind: str, sigs: list[str], indent: str, options: dict[str, str] | None = None) -> list[str]:
    first, *rest = sigs
    out = [f"{indent}.. py:{kind}:: {first}"]
    out += [f"{indent}   {'':{len(kind) + 4}}{s}" for s in rest]
    out += [f"{indent}   :{k}: {v}".rstrip() for k, v in (options or {}).items()]
    return out + [""]


def _class(node: ast.ClassDef, cls: type) -> list[str]:
    out = _directive("class", [node.name], "") + _body(cls, "   ", node.name)
    defs = _function_defs(node.body)
    for stmt in node.body:
        if isinstance(stmt, ast.AnnAssign) and isinstance(stmt.target, ast.Name):
            name = stmt.target.id
            if name.startswith("_"):
                continue
            out += [f"   .. py:attribute:: {name}", f"      :type: {_short(ast.unparse(stmt.annotation))}", ""]
    shown = set()
    for name, fns in defs.items():
        if (name.startswith("_") and name != "__init__") or name in shown:
            continue
        shown.add(name)
        member = getattr(cls, name, None)
        if _is_property(fns[0]):
            ret = _short(ast.unparse(fns[0].returns)) if fns[0].returns is not None else ""
            writable = any(isinstance(d, ast.Attribute) and d.attr == "setter"
                           for f in fns for d in f.decorator_list)
            out += _directive("property", [name], "   ", {"type": ret} if ret else None)
            out += ["      Read-write." if writable else "      Read-only.", ""]
            continue
        sigs = [_signature(f, drop_self=not _is_static(f)) for f in fns]
        kind = "staticmethod" if _is_static(fns[0]) else "method"
        out += _directive(kind, sigs, "   ") + _body(member, "      ", f"{node.name}.{name}")
    return out


def generate(stub: Path) -> str:
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    functions = _function_defs(tree.body)
    attributes = {n.target.id: n for n in tree.body
                  if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)}
    listed = _bindings.list_bindings()
    out: list[str] = []
    for title, names in (("Classes", listed["classes"]), ("Functions", listed["functions"] + ["list_bindings"]),
                         ("Module attributes", listed["attributes"])):
        out += [title, "-" * len(title), ""]
        for name in names:
            obj = getattr(_bindings, name)
            if name in classes:
                out += _class(classes[name], obj)
            elif name in functions:
                out += _directive("function", [_signature(f, False) for f in functions[name]], "")
                out += _body(obj, "   ", name)
            elif name in attributes:
                out += [f".. py:data:: {name}", f"   :type: {_short(ast.unparse(attributes[name].annotation))}",
                        "", f"   ``{obj!r}``", ""]
            else:
                raise RuntimeError(f"_bindings.{name} has no stub: regenerate with tools/gen_stubs.py")
    return "\n".join(out) + "\n"


def kvor_modules() -> str:
    """automodule sections for every public module of the kvor package."""
    import pkgutil

    import kvor

    first = ["curve", "data", "dynamics", "particles", "records", "identification", "pd", "plot", "batch"]
    names = sorted((m.name for m in pkgutil.iter_modules(kvor.__path__) if not m.name.startswith("_")),
                   key=lambda n: (first.index(n) if n in first else len(first), n))
    out: list[str] = []
    for name in names:
        title = f"kvor.{name}"
        out += [title, "-" * len(title), "", f".. automodule:: kvor.{name}", ""]
    return "\n".join(out) + "\n"


def _update(path: Path, text: str) -> None:
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def _write(app: Any) -> None:
    stub = Path(_bindings.__file__).parent / "_bindings-stubs" / "__init__.pyi"
    api = Path(app.srcdir) / "api"
    _update(api / "_bindings_reference.inc", generate(stub))
    _update(api / "_kvor_modules.inc", kvor_modules())


def setup(app: Any) -> dict[str, Any]:
    app.connect("builder-inited", _write)
    return {"parallel_read_safe": True, "version": "1"}
