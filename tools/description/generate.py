#!/usr/bin/env python3
"""Generates resources/D_DEVICES.xml, the embedded device description, from the tables in this folder.

given/     tables extracted from the system document by extract.py (names copied byte for byte)
authored/  the project's tables: class templates, object captions, group texts and the skeleton XML of the
           sections (structure and texts in en, ru, ua, pl)

    python3 tools/description/generate.py [<output file>]     (default: resources/D_DEVICES.xml)

The output is deterministic: a test regenerates it and compares it with the committed file. The generator
fails, naming the element, when a given item has no placeholder (or a placeholder no row), when a library
object has no caption, or when a shown element lacks a text in one of the four languages.
"""
import csv
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LANGS = ('en', 'ru', 'ua', 'pl')
errors = []


def fail(msg):
    errors.append(msg)


def tsv(path):
    with open(path, encoding='utf-8') as f:
        rows = [l.rstrip('\n').split('\t') for l in f if l.strip() and not l.startswith('#')]
    return rows


def given(name):
    rows = tsv(os.path.join(HERE, 'given', name))
    return rows[1:]


def authored(name):
    return tsv(os.path.join(HERE, 'authored', name))


# English texts of the given tables with a slip or an outdated name, and their corrections.
ENGLISH_FIXES = {r[0]: r[1] for r in authored('english_fixes.tsv')}
# Given addresses that name the wrong interface class for their attribute: path -> (given, used).
ADDRESS_FIXES = {r[0]: (r[1], r[2]) for r in authored('address_fixes.tsv')}
used_address_fixes = set()
used_fixes = set()


def english(text):
    if text in ENGLISH_FIXES:
        used_fixes.add(text)
        return ENGLISH_FIXES[text]
    return text


def skeleton(name):
    return ET.parse(os.path.join(HERE, 'authored', name)).getroot()


def interface_texts():
    # Window texts live in windows.xml beside the messages and sentences of interface.xml.
    iface = skeleton('interface.xml')
    for part in skeleton('windows.xml'):
        target = iface.find(part.tag)
        if target is None:
            target = ET.SubElement(iface, part.tag)
        for window in part:
            if target.find(window.tag) is not None:
                sys.exit('windows.xml: %s/%s is also in interface.xml' % (part.tag, window.tag))
            target.append(window)
    return iface


def set_texts(e, texts):
    for lang, t in zip(LANGS, texts):
        e.set(lang, t)


# ---------------------------------------------------------------------------------------------- library

def class_templates():
    tpl = {}
    for row in authored('class_attrs.tsv'):
        cls, el, typ, le = row[0], row[1], row[2], row[3]
        texts = row[4:8]
        tpl.setdefault(cls, []).append((el, typ, le, texts))
    return tpl


SECRET_ATTRS = {('15', 'A7'), ('44', 'A5'), ('45', 'A3'), ('64', 'M2'), ('91', 'A-1')}


def template_children(obj, cls, tpl):
    rows = [r for r in tpl['*']] + tpl.get(cls, [])
    if cls not in tpl:
        fail('class %s has no template' % cls)
    for el, typ, le, texts in rows:
        c = ET.SubElement(obj, el)
        if el.startswith('A'):
            c.set('A', el[1:])
        else:
            c.set('M', el[1:])
        c.set('TYPE', typ)
        if le:
            c.set('le', le)
        else:
            set_texts(c, texts)
        if (cls, el) in SECRET_ATTRS:
            c.set('secret', '1')


QUANT = {}


def load_quantities():
    for row in authored('quantities.tsv'):
        QUANT[row[0]] = {'E': row[1:5], 'P': row[5:9]}


def latin(s):
    # Only for matching the authored caption patterns: the element names keep their letters.
    return s.replace('А', 'A').replace('В', 'B').replace('С', 'C')


def caption_of(group, name, ln, exact, patterns):
    key = group + '/' + name
    if key in exact:
        return exact[key]
    if name in exact:
        return exact[name]
    probe = latin(name)
    for rx, group_rx, templates in patterns:
        if group_rx and not re.fullmatch(group_rx, group):
            continue
        m = re.fullmatch(rx, probe + ' ' + ln if ' ' in rx else probe)
        if not m:
            continue
        out = []
        for li, t in enumerate(templates):
            def sub(mm):
                kind, idx, fixed = mm.group(1), mm.group(2), mm.group(3)
                if fixed:
                    kind, val = 'P', fixed
                else:
                    val = m.group(int(idx))
                if kind:
                    if val not in QUANT:
                        fail('%s: no quantity %s' % (key, val))
                        return val
                    return QUANT[val][kind][li]
                return val
            out.append(re.sub(r'\{(?:(?:([EP]):)?(\d+)|P=(\w+))\}', sub, t))
        return out
    return None


def build_library(protocol):
    tpl = class_templates()
    load_quantities()
    exact = {}
    for row in authored('object_texts.tsv'):
        exact[row[0]] = row[1:5]
    patterns = []
    for row in authored('object_patterns.tsv'):
        patterns.append((row[0], row[1], row[2:6]))
    group_rows = {r[0]: r for r in authored('groups.tsv')}
    objects = {}
    for g, pos, name, ln, cls in given('library.tsv'):
        objects.setdefault(g, []).append((name, ln, cls))
    for g, uses, param, value in given('groups.tsv'):
        ge = ET.SubElement(protocol, g)
        if uses:
            ge.set('uses', uses)
        if param:
            ge.set(param, value)
        a = group_rows.get(g)
        if a is None:
            fail('group %s has no row in groups.tsv' % g)
            continue
        # group	b	properties	en ru ua pl	format en ru ua pl
        if a[1]:
            ge.set('b', a[1])
        if a[2]:
            ge.set('properties', a[2])
        if any(a[3:7]):
            set_texts(ge, a[3:7])
        if len(a) > 7 and any(a[7:11]):
            set_texts(ET.SubElement(ge, 'Format'), a[7:11])
        seen = {}
        for name, ln, cls in objects.get(g, []):
            seen[name] = seen.get(name, 0) + 1
            o = ET.SubElement(ge, name)
            o.set('OBIS', ln)
            o.set('Cl', cls)
            o.set('V', '0')
            key = name if seen[name] == 1 else '%s#%d' % (name, seen[name])
            texts = caption_of(g, key, ln, exact, patterns)
            if texts is None:
                fail('no caption for library object %s/%s' % (g, name))
            else:
                set_texts(o, texts)
            template_children(o, cls, tpl)


# ---------------------------------------------------------------------------------------------- device

def fill_config_items(config):
    rows = given('config_items.tsv')
    vall = config.find('V_ALL')
    seen = set()
    for path, addr, attr in rows:
        e = vall
        for seg in path.split('.'):
            e = e.find(seg) if e is not None else None
        if e is None:
            fail('config item %s has no placeholder' % path)
            continue
        if e.get('given') != '1':
            fail('config item %s: element is not marked given' % path)
        if e.get('OBIS'):
            fail('config item %s: the skeleton types an address' % path)
        e.attrib.pop('given')
        if path in ADDRESS_FIXES:
            if ADDRESS_FIXES[path][0] != addr:
                fail('address_fixes.tsv: %s is given as %s, not %s' % (path, addr, ADDRESS_FIXES[path][0]))
            addr = ADDRESS_FIXES[path][1]
            used_address_fixes.add(path)
        e.set('OBIS', addr)
        if attr:
            e.set('Attr', attr)
        seen.add(path)
    for e, path in walk_paths(vall, ''):
        if e.get('given') == '1':
            fail('placeholder %s has no given row' % path)


def walk_paths(e, prefix):
    for c in e:
        p = (prefix + '.' if prefix else '') + c.tag
        yield c, p
        yield from walk_paths(c, p)


def fill_pages(part, table, with_attr):
    vall = part.find('V_ALL')
    names = [c.tag for c in vall]
    expected = [r[0] for r in table]
    if names != expected:
        fail('%s pages %s differ from %s' % (part.tag, names, expected))
    for r in table:
        e = vall.find(r[0])
        if e is None:
            continue
        if r[1]:
            e.set('en', english(r[1]))
        if r[2]:
            e.set('Form', r[2])
        if with_attr and r[3]:
            e.set('Attr', r[3])


def fill_blocks(dlms):
    for block, item, addr in given('block_items.tsv'):
        e = dlms.find(block + '/' + item)
        if e is None or e.get('given') != '1':
            fail('block item %s.%s has no placeholder' % (block, item))
            continue
        e.attrib.pop('given')
        e.set('OBIS', addr)


def fill_timezones(time):
    zones = time.find('TimeZones')
    texts = {r[0]: r[1:4] for r in authored('timezones.tsv')}
    for utc, en in given('timezones.tsv'):
        z = ET.SubElement(zones, 'TZ' + utc)
        z.set('UTC', utc)
        t = texts.get(utc)
        if t is None:
            fail('time zone %s has no translation' % utc)
            t = ['', '', '']
        set_texts(z, [english(en)] + t)


def fill_event_codes(dlms):
    codes = dlms.find('EventCodes')
    for row in authored('event_codes.tsv'):
        e = ET.SubElement(codes, 'N' + row[0])
        if row[5:6] and row[5]:
            e.set('limiter', row[5])
        set_texts(e, row[1:5])


def expand_choices(root):
    lists = {}
    for row in authored('choices.tsv'):
        lists.setdefault(row[0], []).append(row)
    for e in list(root.iter()):
        name = e.get('choices')
        if not name:
            continue
        del e.attrib['choices']
        if name not in lists:
            fail('unknown choice list %s' % name)
            continue
        for row in lists[name]:
            c = ET.SubElement(e, row[1])
            for kv in filter(None, row[2].split(';')):
                k, v = kv.split('=', 1)
                c.set(k, v)
            set_texts(c, row[3:7])


def copy_pages(family):
    # The printed protocol repeats pages of the configuration part, reduced.
    import copy
    for page in list(family.find('Protocol/V_ALL')):
        src = page.get('copy')
        if not src:
            continue
        part, name = src.split('.')
        original = family.find(part + '/V_ALL/' + name)
        if original is None:
            fail('protocol page %s: no %s' % (page.tag, src))
            continue
        dup = copy.deepcopy(original)
        for drop in filter(None, page.get('drop', '').split(',')):
            child = dup.find(drop)
            if child is None:
                fail('protocol page %s: nothing to drop named %s' % (page.tag, drop))
            else:
                dup.remove(child)
        keep = page.get('keep')
        if keep:
            for child in list(dup):
                if child.tag not in keep.split(','):
                    dup.remove(child)
        disable = page.get('disable')
        if disable:
            dup.find(disable).set('Attr', '[xaDisable]')
        if page.get('g3form'):
            dup.find('G3PLC').set('Form', page.get('g3form'))
        vall = family.find('Protocol/V_ALL')
        index = list(vall).index(page)
        vall.remove(page)
        vall.insert(index, dup)


def expand_profiles(root):
    # Every log and profile element carries the profile items for its own logical name.
    for part in root.iter():
        target = part.get('profile')
        if not target:
            continue
        del part.attrib['profile']
        ln = target.replace('-', ',').replace(':', ',').replace('.', ',').replace('*', ',')
        for name, attr, typ, flags in (('Profile', '3', 'array', ''), ('Period', '4', 'double-long-unsigned', ''),
                                       ('ProfileData', '2', 'array', '[xaDisable]'), ('Depth', '8', 'uint32', ''),
                                       ('Reset', '1', 'Action', ''), ('MaxDepth', '-2', 'uint32', '')):
            e = part.find(name)
            if e is None:
                e = ET.SubElement(part, name)
            e.set('OBIS', '%s:7:%s:%s' % (ln, attr, typ))
            if flags:
                e.set('Attr', flags)


def offer_buffers(root, units):
    # The profile items keep their buffer disabled: a configuration read never reads the data. A reading page
    # marked readBuffers="1" offers the buffer of every log and profile of the block it uses.
    for part in root.iter():
        if part.get('readBuffers') != '1':
            continue
        del part.attrib['readBuffers']
        block = units.find(part.get('uses', '').replace('.', '/'))
        if block is None:
            fail('%s: readBuffers without a block in uses' % part.tag)
            continue
        for log in block:
            if log.find('ProfileData') is None:
                continue
            own = part.find(log.tag)
            if own is None:
                own = ET.SubElement(part, log.tag)
            ET.SubElement(own, 'ProfileData').set('Attr', '[]')


# ---------------------------------------------------------------------------------------------- output

def add_keys(e):
    if e.get('en') is not None:
        e.set('l_key', hashlib.sha1(e.get('en').encode('utf-8')).hexdigest())
    for c in e:
        add_keys(c)


def check_texts(e, path):
    present = [l for l in LANGS if e.get(l)]
    if present and len(present) != 4:
        fail('%s: texts only in %s' % (path, ','.join(present)))
    for c in e:
        check_texts(c, path + '/' + c.tag)


def esc(v):
    return (v.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')
            .replace('\n', '&#10;').replace('\t', '&#9;'))


FIRST = ('OBIS', 'Cl', 'V', 'A', 'M', 'TYPE', 'ID', 'Val', 'UTC')
LAST = ('en', 'ru', 'ua', 'pl', 'l_key')


def ordered(attrib):
    keys = list(attrib)
    head = [k for k in FIRST if k in attrib]
    tail = [k for k in LAST if k in attrib]
    mid = [k for k in keys if k not in head and k not in tail]
    return head + mid + tail


def write(e, out, depth):
    attrs = ''.join(' %s="%s"' % (k, esc(e.get(k))) for k in ordered(e.attrib))
    pad = ' ' * depth
    if len(e):
        out.append('%s<%s%s>' % (pad, e.tag, attrs))
        for c in e:
            write(c, out, depth + 1)
        out.append('%s</%s>' % (pad, e.tag))
    else:
        out.append('%s<%s%s/>' % (pad, e.tag, attrs))


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'resources', 'D_DEVICES.xml')
    root = ET.Element('main')
    set_texts(root, ['Configuration', 'Конфигурация', 'Конфігурація', 'Konfiguracja'])
    root.set('Form', 'General')
    root.set('TYPE', 'VUX')
    root.append(interface_texts())
    units = ET.SubElement(root, 'units')
    units.append(skeleton('lexicon.xml'))
    build_library(ET.SubElement(units, 'Protocol'))
    units.append(skeleton('vb.xml'))
    dlms_blocks = skeleton('blocks.xml')
    fill_blocks(dlms_blocks)
    fill_event_codes(dlms_blocks)
    units.append(dlms_blocks)
    units.append(skeleton('cdt.xml'))
    device = skeleton('device.xml')
    family = device.find('D_VuX')
    fill_config_items(family.find('Config'))
    fill_pages(family.find('Config'), given('config_pages.tsv'), True)
    fill_pages(family.find('Read'), [r + [''] for r in given('read_pages.tsv')], False)
    fill_timezones(family.find('Config/V_ALL/Time'))
    expand_choices(device)
    copy_pages(family)
    root.append(device)
    expand_profiles(root)
    offer_buffers(device, units)
    check_texts(root, 'main')
    add_keys(root)
    for path in sorted(set(ADDRESS_FIXES) - used_address_fixes):
        fail('address_fixes.tsv: no given item %s' % path)
    for text in sorted(set(ENGLISH_FIXES) - used_fixes):
        fail('english_fixes.tsv: no given text "%s"' % text)
    if errors:
        for m in errors:
            print('error: ' + m, file=sys.stderr)
        sys.exit(1)
    out = ['<?xml version="1.0" encoding="UTF-8"?>']
    write(root, out, 0)
    with open(target, 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
