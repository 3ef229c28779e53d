#!/usr/bin/env python3
"""Entry point of the plan_shapes harness (the package beside this file):

    python3 bench/plan_shapes.py MODEL_DIR [options]

is the same as `python3 -m plan_shapes` run from bench/; --help lists the
options."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from plan_shapes.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
