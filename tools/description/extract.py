#!/usr/bin/env python3
"""Extracts the given tables of the device description from the system document (UTF-8 Markdown).

Names are copied byte for byte: many of them mix Cyrillic and Latin look-alike letters, so nothing here is
retyped by hand. Writes TSV files into tools/description/given/ and fails when a table does not have the
expected number of rows.

    python3 tools/description/extract.py <path to the system document> [<output folder>]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def section(lines, title):
    # The first-level heading that ends with this title.
    start = next(i for i, l in enumerate(lines) if l.startswith('# ') and l.rstrip().endswith(': ' + title))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith('# ')), len(lines))
    return lines[start:end]


def table_after(lines, header_prefix):
    start = next(i for i, l in enumerate(lines) if l.startswith(header_prefix))
    rows = []
    for l in lines[start + 2:]:
        if not l.startswith('|'):
            break
        rows.append([c.strip() for c in l.strip().strip('|').split('|')])
    return rows


def unquote(cell):
    cell = cell.strip()
    if cell.startswith('`') and cell.endswith('`'):
        return cell[1:-1]
    if cell.startswith('"') and cell.endswith('"'):
        return cell[1:-1]
    return cell


def write(folder, name, header, rows, expected=None):
    if expected is not None and len(rows) != expected:
        sys.exit('%s: %d rows, expected %d' % (name, len(rows), expected))
    with open(os.path.join(folder, name), 'w', encoding='utf-8', newline='\n') as f:
        f.write('\t'.join(header) + '\n')
        for r in rows:
            for c in r:
                if '\t' in c or '\n' in c:
                    sys.exit('%s: a cell holds a tab or a line break: %r' % (name, c))
            f.write('\t'.join(r) + '\n')


OBJ = re.compile(r'`([^`]+)`\s+(\d+-[0-9bd]+[:.]\d+\.[0-9d]+\.\d+[*.]\d+)\s+\((\d+)\)')
GROUP = re.compile(r'^- `([^`]+)`(?: \(uses `([^`]+)`, ([bd])=(\d+)\))?: (.*)$')


def main():
    src = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, 'given')
    with open(src, encoding='utf-8') as f:
        lines = f.read().split('\n')
    content = section(lines, 'Device description content')

    # Library of object groups: one bullet per group, objects as `name` LN (class).
    lib_start = next(i for i, l in enumerate(content) if l.startswith('*Library of object groups*'))
    groups, objects = [], []
    for l in content[lib_start + 1:]:
        if l.startswith('**'):
            break
        m = GROUP.match(l)
        if not m:
            continue
        name, uses, param, value, rest = m.groups()
        groups.append([name, uses or '', param or '', value or ''])
        found = OBJ.findall(rest)
        if rest.startswith('no objects of its own'):
            found = []
        elif len(found) != rest.count('(') - rest.count('(uses'):
            sys.exit('group %s: could not read every object' % name)
        for pos, (obj, ln, cls) in enumerate(found):
            objects.append([name, str(pos), obj, ln, cls])
    write(out, 'groups.tsv', ['group', 'uses', 'param', 'value'], groups, 48)
    write(out, 'library.tsv', ['group', 'pos', 'name', 'ln', 'class'], objects, 581)

    # Configuration pages and items.
    pages = table_after(content, '| Page | English caption | `Form` | Flags | Content |')
    write(out, 'config_pages.tsv', ['page', 'en', 'form', 'attr'],
          [[unquote(p[0]), unquote(p[1]) if p[1] != '—' else '', unquote(p[2]) if p[2] != '—' else '',
            unquote(p[3]) if p[3] != '—' else ''] for p in pages], 12)
    items = table_after(content, '| Item (path under `Config/V_ALL`) | Address | Flags |')
    write(out, 'config_items.tsv', ['path', 'address', 'attr'],
          [[unquote(i[0]), unquote(i[1]), unquote(i[2])] for i in items], 103)
    reads = table_after(content, '| Page | English caption | `Form` | Content |')
    write(out, 'read_pages.tsv', ['page', 'en', 'form'],
          [[unquote(p[0]), unquote(p[1]) if p[1] != '—' else '',
            unquote(p[2].split(',')[0]) if p[2] != '—' else ''] for p in reads], 9)

    # Address-bearing items of the reusable blocks: `Name` `address` pairs.
    blocks = table_after(content, '| Block | `Form` | Items |')
    rows = []
    for b in blocks:
        for name, addr in re.findall(r'`([^`]+)` `([0-9X]+(?:,[^`:]+){5}:[^`]*)`', b[2]):
            rows.append([unquote(b[0]), name, addr])
    write(out, 'block_items.tsv', ['block', 'item', 'address'], rows, 5 + 5 + 7)

    # Time zones of the clock page: two (UTC, text) pairs per row.
    clock = section(lines, 'Clock and time settings')
    tz = table_after(clock, '| UTC | Text (en) | UTC | Text (en) |')
    zones = []
    for r in tz:
        for k in (0, 2):
            if r[k]:
                zones.append([r[k], unquote(r[k + 1])])
    zones.sort(key=lambda z: int(z[0]))
    write(out, 'timezones.tsv', ['utc', 'en'], zones, 33)


if __name__ == '__main__':
    main()
