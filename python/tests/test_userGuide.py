"""Every example of docs/user-guide.md and README.md marked python runs as printed; each one
checks its own results with assert."""

import contextlib
import io
import os
import re

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def examples():
    found = []
    for name in ("docs/user-guide.md", "README.md"):
        with open(os.path.join(ROOT, name)) as f:
            blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
        found += [("%s example %d" % (name, k + 1), code) for k, code in enumerate(blocks)]
    return found


EXAMPLES = examples()


def test_the_guide_has_its_python_examples():
    assert sum(1 for label, _ in EXAMPLES if label.startswith("docs")) >= 3


@pytest.mark.parametrize("label, code", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_example_runs(label, code):
    # A namespace of its own for each example; what it prints is not shown.
    with contextlib.redirect_stdout(io.StringIO()):
        exec(compile(code, label, "exec"), {"__name__": "__example__"})
