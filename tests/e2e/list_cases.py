#!/usr/bin/env python3
"""Prints the test cases of end-to-end test files, one "FILE Class.method" a
line (and "timeout=N", "lock=NAME" where the file sets them), in the order
unittest runs them, for CMake to register each case as a CTest test of its own. The files are read, not imported: a test file ends the
process at import when a program it needs is not built. A file whose cases
cannot be read this way (a syntax error, no TestCase class) is printed as
"FILE" alone and runs as one test.

Module-level settings a test file may make for its cases:
  CASE_TIMEOUT = <seconds>   the CTest time-out of each case in a normal build,
                             for cases that take minutes by design (a sanitizer
                             build multiplies it); such a case also starts first.
  CASE_LOCK = "<name>"       a CTest resource lock: no two cases that hold it
                             run at once (cases that share something outside
                             their own temporary directories)."""

import ast
import pathlib
import sys

TEST_CASE_BASES = {"TestCase", "unittest.TestCase", "IsolatedAsyncioTestCase",
                   "unittest.IsolatedAsyncioTestCase"}


def dotted(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        inner = dotted(node.value)
        return inner and inner + "." + node.attr
    return None


def cases(tree):
    """(class, method) pairs as unittest's loader finds them: every TestCase
    class of the module, with its test methods and those it inherits from
    classes of the same module, sorted by name."""
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}

    def is_test_case(cls, seen=()):
        for base in cls.bases:
            name = dotted(base)
            if name in TEST_CASE_BASES:
                return True
            if name in classes and name not in seen and is_test_case(classes[name],
                                                                     seen + (name,)):
                return True
        return False

    def methods(cls, seen=()):
        own = {n.name for n in cls.body
               if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))
               and n.name.startswith("test")}
        for base in cls.bases:
            name = dotted(base)
            if name in classes and name not in seen:
                own |= methods(classes[name], seen + (name,))
        return own

    found = []
    for name in sorted(classes):
        if is_test_case(classes[name]):
            found += [(name, m) for m in sorted(methods(classes[name]))]
    return found


def setting(tree, name, kind):
    """The constant a module-level `name = ...` gives, when of type `kind`."""
    for node in tree.body:
        if (isinstance(node, ast.Assign) and len(node.targets) == 1
                and isinstance(node.targets[0], ast.Name) and node.targets[0].id == name
                and isinstance(node.value, ast.Constant)
                and isinstance(node.value.value, kind)):
            return node.value.value
    return None


def main(paths):
    for path in paths:
        stem = pathlib.Path(path).stem
        try:
            tree = ast.parse(pathlib.Path(path).read_bytes(), filename=path)
        except (OSError, SyntaxError, ValueError):
            print(stem)
            continue
        found = cases(tree)
        if not found:
            print(stem)
            continue
        extra = ""
        timeout = setting(tree, "CASE_TIMEOUT", int)
        if timeout is not None:
            extra += " timeout=%d" % timeout
        lock = setting(tree, "CASE_LOCK", str)
        if lock is not None:
            extra += " lock=" + lock
        for cls, method in found:
            print("%s %s.%s%s" % (stem, cls, method, extra))


if __name__ == "__main__":
    main(sys.argv[1:])
