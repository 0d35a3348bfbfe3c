#!/usr/bin/env python3
"""Independent reader and writer of the table files (QS, QD).

Written from the file layout alone, without the C++ code, so that the tests
can check both directions: a table written by the library unscrambles here
with matching check bytes, and a table written here opens in the library.

  qtable.py dump BASE            print the structure and all records as JSON;
                                 blob values carry their bytes ("data", hex)
                                 read from the QE chain (a damaged chain is
                                 an error)
  qtable.py write BASE PLAN.json write a new table (QS + QD) from a JSON plan

BASE is the folder and base name of the table without extension. The plan
for `write` is {"fields": [{"name", "type", "size", "scrambled",
"required"}], "records": [[value, ...], ...], "guid": "hex32"}; the type is
the one-character field code. The writer stores an empty password.
"""
import json
import random
import struct
import sys
from datetime import date

QS_HEADER = 824
QD_HEADER = 38
QE_HEADER = 133
QE_END_OF_CHAIN = -1
FIELD_DESC = 71

# One-character code -> (name, slot size or None when given per field).
TYPES = {
    '+': ('AutoInc64', 8), 'S': ('LongString', None), 'B': ('Boolean', 1),
    'D': ('Date', 4), 'T': ('SmallTime', 3), '@': ('DateTime', 7),
    'H': ('ShortInt', 1), 'M': ('SmallInt', 2), 'I': ('LongInt', 4),
    '8': ('Int64', 8), 'Y': ('Byte', 1), 'W': ('Word', 2), 'L': ('LongWord', 4),
    'G': ('Single', 4), 'R': ('Real48', 6), 'F': ('Double', 8),
    'E': ('Extended', 10), 'C': ('Currency', 8), '0': ('Bytes', None),
    'O': ('LongMemo', 16), 'V': ('VarBytes', 16), 'N': ('Time', 4),
    'P': ('Comp', 8), 'A': ('Bitmap', 16), 'X': ('FmtText', 16),
    'U': ('WideString', None), '2': ('WideMemo', 16),
    '&': ('SmallDateTime', 6), '4': ('UInt64', 8), '#': ('AutoInc32', 4),
    '%': ('AutoInc16', 2), '*': ('AutoInc8', 1), '=': ('GUID', 16),
}
BLOB_CODES = set('OVAX2')

# Integer types: code -> (struct format, empty marker standing for 0).
INTS = {
    'Y': ('<B', 255), 'W': ('<H', 65535), 'L': ('<I', 4294967295),
    '4': ('<Q', 18446744073709551615), 'H': ('<b', -128), 'M': ('<h', -32768),
    'I': ('<i', -2147483647), '8': ('<q', -9223372036854775807),
}
AUTOINC = {'+': '<q', '#': '<i', '%': '<h', '*': '<b'}
DOUBLE_EMPTY = struct.unpack('<d', bytes.fromhex('763b7730d142eeff'))[0]
CURRENCY_EMPTY = struct.unpack('<q', bytes.fromhex('c03d000000000080'))[0]


class FormatError(Exception):
    pass


def need(data, offset, count, what):
    if offset < 0 or offset + count > len(data):
        raise FormatError('%s: %d bytes needed at %d, file has %d' % (what, count, offset, len(data)))
    return data[offset:offset + count]


def codec_decode(block, inverse, key, invert, scrambled):
    if not scrambled:
        return bytes(block)
    out = bytearray(len(block))
    counter = 1
    for i, b in enumerate(block):
        if invert:
            b ^= 0xFF
        out[i] = inverse[b ^ counter ^ key]
        counter = 1 if counter == 255 else counter + 1
    return bytes(out)


def codec_encode(block, perm, key, invert, scrambled):
    if not scrambled:
        return bytes(block)
    out = bytearray(len(block))
    counter = 1
    for i, b in enumerate(block):
        v = perm[b] ^ key ^ counter
        if invert:
            v ^= 0xFF
        out[i] = v
        counter = 1 if counter == 255 else counter + 1
    return bytes(out)


def xor_all(data):
    x = 0
    for b in data:
        x ^= b
    return x


def read_short_string(data, offset, what):
    n = need(data, offset, 1, what)[0]
    return need(data, offset + 1, n, what), offset + 1 + n


def unpack_date(v):
    day, month, year = v & 31, (v >> 5) & 15, v >> 9
    if v == 0:
        return None
    return date(year, month, day).isoformat()


def unpack_time_ms(v):
    """bit 0 presence, 1-10 ms, 11-16 s, 17-22 min, 23-27 h"""
    if not v & 1:
        return None
    ms, s, m, h = (v >> 1) & 1023, (v >> 11) & 63, (v >> 17) & 63, (v >> 23) & 31
    return '%02d:%02d:%02d.%03d' % (h, m, s, ms)


def decode_value(code, slot):
    """Plain slot bytes -> JSON value; None for an empty field."""
    if code in BLOB_CODES:
        pos, length = struct.unpack('<qq', slot)
        return None if length == 0 else {'pos': pos, 'len': length}
    if all(b == 0 for b in slot):
        return None
    if code in INTS:
        fmt, marker = INTS[code]
        v = struct.unpack(fmt, slot)[0]
        return 0 if v == marker else v
    if code in AUTOINC:
        return struct.unpack(AUTOINC[code], slot)[0]
    if code == 'F':
        v = struct.unpack('<d', slot)[0]
        return 0.0 if v <= DOUBLE_EMPTY else v
    if code == 'G':
        v = struct.unpack('<f', slot)[0]
        return 0.0 if slot == bytes.fromhex('9ec97fff') else v
    if code == 'C':
        v = struct.unpack('<q', slot)[0]
        return 0 if v == CURRENCY_EMPTY else v  # scaled by 10 000
    if code == 'B':
        return slot[0] == 2
    if code == 'S':
        return slot.split(b'\0', 1)[0].decode('cp1251')
    if code == 'U':
        raw = slot[:len(slot) // 2 * 2].decode('utf-16-le')
        return raw.split('\0', 1)[0]
    if code == '0':
        return slot.hex()
    if code == '=':
        return slot.hex()
    if code == 'D':
        return unpack_date(struct.unpack('<I', slot)[0])
    if code == 'N':
        return unpack_time_ms(struct.unpack('<I', slot)[0])
    if code == '@':
        d, t = struct.unpack('<I', slot[:4])[0], int.from_bytes(slot[4:7], 'little')
        day = (d >> 28) | ((t & 1) << 4)
        month, year = (t >> 1) & 15, t >> 5
        text = date(year, month, day).isoformat() if year else ''
        tm = unpack_time_ms(d & 0x0FFFFFFF)
        return text + ('T' + tm if tm else '')
    return slot.hex()


def read_structure(base):
    with open(base + '.QS', 'rb') as f:
        qs = f.read()
    hdr = need(qs, 0, QS_HEADER, 'QS header')
    if hdr[:3] != b'QUB':
        raise FormatError('QS tag')
    perm = hdr[54:310]
    if sorted(perm) != list(range(256)):
        raise FormatError('QS permutation is not a permutation')
    inverse = bytearray(256)
    for i, p in enumerate(perm):
        inverse[p] = i
    password, off = read_short_string(qs, QS_HEADER, 'password')
    if xor_all(password) != hdr[310]:
        raise FormatError('password check byte')
    record_size = struct.unpack_from('<q', hdr, 17)[0]
    count = struct.unpack_from('<H', hdr, 25)[0]
    fields = []
    slot_offset = 2
    for _ in range(count):
        desc = need(qs, off, FIELD_DESC, 'field descriptor')
        name, off = read_short_string(qs, off + FIELD_DESC, 'field name')
        code = chr(desc[0])
        if code not in TYPES:
            raise FormatError('unknown field type %r' % code)
        size = struct.unpack_from('<H', desc, 2)[0]
        slot = 16 if code in BLOB_CODES else size
        fields.append({'name': name.decode('cp1251'), 'code': code, 'type': TYPES[code][0],
                       'size': size, 'scrambled': desc[1] == 1, 'required': desc[4] == 1,
                       'offset': slot_offset, 'slot': slot})
        slot_offset += slot
    if slot_offset != record_size:
        raise FormatError('record size %d, fields make %d' % (record_size, slot_offset))
    return {
        'version': '%d.%d' % (hdr[3], hdr[4]), 'record_size': record_size,
        'guid': hdr[36:52].hex(), 'codepage': hdr[311], 'key': perm[hdr[52]],
        'invert': perm[hdr[53]] & 1 == 1, 'perm': perm, 'inverse': bytes(inverse),
        'password_len': len(password), 'fields': fields,
    }


def read_chain(qe, value, fld, st, what):
    """The stored bytes of a blob value: its chain of QE blocks (an 8-byte
    link, then data) followed from the first block for the value's length."""
    block = fld['size']
    per = block - 8
    if per <= 0 or value['len'] < 0:
        raise FormatError('%s: block size %d, length %d' % (what, block, value['len']))
    blocks = -(-value['len'] // per)
    if blocks > len(qe) // block + 1:
        raise FormatError('%s: length %d is more than the QE file holds' % (what, value['len']))
    out = bytearray()
    pos = value['pos']
    for i in range(blocks):
        if pos < QE_HEADER:
            raise FormatError('%s: block %d at %d' % (what, i, pos))
        raw = need(qe, pos, block, what)
        n = min(per, value['len'] - i * per)
        out += codec_decode(raw[8:8 + n], st['inverse'], st['key'], st['invert'], fld['scrambled'])
        pos = struct.unpack_from('<q', raw, 0)[0]
    if pos != QE_END_OF_CHAIN:
        raise FormatError('%s: chain goes on after its length (link %d)' % (what, pos))
    return bytes(out)


def dump(base):
    st = read_structure(base)
    with open(base + '.QD', 'rb') as f:
        qd = f.read()
    qe = None
    if any(f['code'] in BLOB_CODES for f in st['fields']):
        with open(base + '.QE', 'rb') as f:
            qe = f.read()
    hdr = need(qd, 0, QD_HEADER, 'QD header')
    if hdr[:3] != b'QUB':
        raise FormatError('QD tag')
    rs = st['record_size']
    records = []
    for n in range((len(qd) - QD_HEADER) // rs):
        rec = qd[QD_HEADER + n * rs: QD_HEADER + (n + 1) * rs]
        if xor_all(rec[2:]) != rec[1]:
            raise FormatError('record %d: check byte %02x, slots give %02x' % (n + 1, rec[1], xor_all(rec[2:])))
        values = []
        for fld in st['fields']:
            plain = codec_decode(rec[fld['offset']:fld['offset'] + fld['slot']], st['inverse'],
                                 st['key'], st['invert'], fld['scrambled'])
            value = decode_value(fld['code'], plain)
            if fld['code'] in BLOB_CODES and value is not None:
                what = 'record %d field %s' % (n + 1, fld['name'])
                value['data'] = read_chain(qe, value, fld, st, what).hex()
            values.append(value)
        records.append({'deleted': rec[0] & 1 == 1, 'values': values})
    out = {k: st[k] for k in ('version', 'record_size', 'guid', 'codepage', 'password_len')}
    out['qd_version'] = '%d.%d' % (hdr[3], hdr[4])
    out['qd_guid'] = hdr[7:23].hex()
    out['flags'] = [hdr[5], hdr[6]]
    out['fields'] = [{k: f[k] for k in ('name', 'type', 'size', 'scrambled', 'required')} for f in st['fields']]
    out['records'] = records
    json.dump(out, sys.stdout, ensure_ascii=False, sort_keys=True)
    sys.stdout.write('\n')


def encode_value(code, size, value):
    """JSON value -> plain slot bytes (zeros for None)."""
    if value is None:
        return bytes(size)
    if code in INTS:
        fmt, marker = INTS[code]
        return struct.pack(fmt, marker if value == 0 else value)
    if code in AUTOINC:
        return struct.pack(AUTOINC[code], value)
    if code == 'F':
        return struct.pack('<d', DOUBLE_EMPTY if value == 0 else value)
    if code == 'C':
        v = round(value * 10000)
        return struct.pack('<q', CURRENCY_EMPTY if v == 0 else v)
    if code == 'B':
        return bytes([2 if value else 1])
    if code == 'S':
        return value.encode('cp1251')[:size].ljust(size, b'\0')
    if code == 'U':
        return value.encode('utf-16-le')[:size].ljust(size, b'\0')
    if code == 'D':
        d = date.fromisoformat(value)
        return struct.pack('<I', d.year << 9 | d.month << 5 | d.day)
    raise FormatError('writer does not handle type %r' % code)


def write(base, plan):
    rnd = random.Random(plan.get('seed', 1))
    perm = list(range(256))
    rnd.shuffle(perm)
    perm = bytes(perm)
    key_sel, inv_sel = rnd.randrange(256), rnd.randrange(256)
    key, invert = perm[key_sel], perm[inv_sel] & 1 == 1
    guid = bytes.fromhex(plan.get('guid', '00' * 16))
    fields = []
    for f in plan['fields']:
        code = f['type']
        fixed = TYPES[code][1]
        size = f.get('size', fixed)
        if code in BLOB_CODES:
            raise FormatError('writer makes no blob fields')
        fields.append((f['name'].upper(), code, size, 1 if f.get('scrambled', True) else 0,
                       1 if f.get('required', False) else 0))
    record_size = 2 + sum(f[2] for f in fields)
    today = date.today()
    packed_today = today.year << 9 | today.month << 5 | today.day
    hdr = bytearray(QS_HEADER)
    hdr[0:5] = b'QUB\x01\x05'
    struct.pack_into('<I', hdr, 5, packed_today)
    struct.pack_into('<q', hdr, 17, record_size)
    struct.pack_into('<H', hdr, 25, len(fields))
    hdr[36:52] = guid
    hdr[52], hdr[53] = key_sel, inv_sel
    hdr[54:310] = perm
    hdr[310] = 0
    hdr[311] = plan.get('codepage', 1)
    qs = bytearray(hdr) + b'\0'  # empty password
    for name, code, size, scr, req in fields:
        desc = bytearray(FIELD_DESC)
        desc[0] = ord(code)
        desc[1] = scr
        struct.pack_into('<H', desc, 2, size)
        desc[4] = req
        raw = name.encode('cp1251')
        qs += desc + bytes([len(raw)]) + raw
    qd = bytearray(QD_HEADER)
    qd[0:5] = b'QUB\x01\x03'
    qd[7:23] = guid
    for rec in plan.get('records', []):
        body = bytearray()
        for (name, code, size, scr, req), value in zip(fields, rec):
            body += codec_encode(encode_value(code, size, value), perm, key, invert, scr == 1)
        qd += bytes([0, xor_all(body)]) + body
    with open(base + '.QS', 'xb') as f:
        f.write(qs)
    with open(base + '.QD', 'xb') as f:
        f.write(qd)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == 'dump':
            dump(argv[2])
        elif len(argv) == 4 and argv[1] == 'write':
            with open(argv[3], encoding='utf-8') as f:
                write(argv[2], json.load(f))
        else:
            sys.stderr.write(__doc__)
            return 2
    except (FormatError, OSError, ValueError) as e:
        sys.stderr.write('qtable: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
