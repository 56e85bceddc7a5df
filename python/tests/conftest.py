"""The Python tests of talmir: run with Debian's interpreter over the module built into the
build tree (make test-python), or over an installed talmir (python3 -m pytest python/tests).
"""

import os
import sys

# The table of hockSchittkowskiTable.py, next to the tests.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
