#!/usr/bin/env python3
"""Regenerates the device description into a temporary file and fails when it differs from the committed
resources/D_DEVICES.xml (run after editing a table: python3 tools/description/generate.py)."""
import difflib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMMITTED = os.path.join(os.path.dirname(os.path.dirname(HERE)), 'resources', 'D_DEVICES.xml')

with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, 'D_DEVICES.xml')
    subprocess.run([sys.executable, os.path.join(HERE, 'generate.py'), out], check=True)
    with open(out, encoding='utf-8') as f:
        fresh = f.read().splitlines(keepends=True)
with open(COMMITTED, encoding='utf-8') as f:
    old = f.read().splitlines(keepends=True)
if fresh != old:
    sys.stdout.writelines(list(difflib.unified_diff(old, fresh, 'committed', 'generated'))[:60])
    sys.exit('resources/D_DEVICES.xml is not what tools/description/generate.py makes; regenerate and commit it')
print('resources/D_DEVICES.xml is up to date')
