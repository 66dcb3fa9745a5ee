#!/usr/bin/python3
"""Annotation (IEV) blocks for the tests of the annotation file reader, written byte by byte
from the published layout of the format, and a parser of such blocks.

  iev_fixtures.py make OUTDIR
      writes, for every version byte from '1' (0x31) to 'Q' (0x51), OUTDIR/iev_XX.iev (XX the
      version byte in hex) holding one object of every kind, a nested group and a picture
      table, and OUTDIR/iev_XX.json with what a reader must find: the header and, per object
      in drawing order (groups flattened), every field the version stores or the value an
      absent field reads as.
  iev_fixtures.py parse FILE
      parses a version 'Q' block field by field and prints it as JSON; the pictures are
      decoded with Pillow.

Field names are those of the object record. Integers are little-endian, strings an int32
length and Windows-1252 bytes, colours int32, a font a flag byte and a 60-byte logical font.
"""
import io
import json
import struct
import sys
import zlib

from PIL import Image

VERSIONS = [bytes([v]) for v in range(0x31, 0x52)]

# Kinds.
NONE, LINE, BOX, ELLIPSE, ARC, BITMAP, TEXT, RULER, POLYLINE, ANGLE, MEMO, LINELABEL, USER = range(13)


def has(version, first):
    return version[0] >= ord(first)


def i32(v):
    return struct.pack('<i', v)


def u8(v):
    return struct.pack('<B', v)


def f64(v):
    return struct.pack('<d', v)


def string(text):
    raw = text.encode('cp1252')
    return i32(len(raw)) + raw


def logfont(font):
    face = font['Face'].encode('cp1252')[:31]
    return struct.pack('<iiiiiBBBBBBBB32s', font['Height'], font['Width'], font['Escapement'],
                       font['Orientation'], font['Weight'], font['Italic'], font['Underline'],
                       font['StrikeOut'], font['CharSet'], font['OutPrecision'],
                       font['ClipPrecision'], font['Quality'], font['PitchAndFamily'], face)


def font_field(font):
    return u8(0) if font is None else u8(1) + logfont(font)


def make_font(face, height, weight=400, italic=0, escapement=0):
    return {'Height': height, 'Width': 0, 'Escapement': escapement, 'Orientation': 0,
            'Weight': weight, 'Italic': italic, 'Underline': 0, 'StrikeOut': 0, 'CharSet': 0,
            'OutPrecision': 0, 'ClipPrecision': 0, 'Quality': 0, 'PitchAndFamily': 0,
            'Face': face}


def base(kind, rect, name, tag):
    return {'Kind': kind, 'Left': rect[0], 'Top': rect[1], 'Right': rect[2], 'Bottom': rect[3],
            'KeepAspect': 1, 'ShadowEnabled': 1, 'ShadowRadius': 4.5, 'ShadowOffsetX': 5,
            'ShadowOffsetY': -3, 'ShadowIntensity': 70, 'ShadowColor': [10, 20, 30],
            'Name': name, 'Tag': tag, 'PenColor': 0x0000FF, 'PenStyle': 2, 'PenWidth': 3,
            'BrushColor': 0x00FF00, 'BrushStyle': 0, 'Flags': 13, 'Transparency': 200,
            'Highlight': 1, 'FontQuality': 5, 'UserData': 'c0ffee'}


def objects():
    """The objects of every fixture, in drawing order; a group holds 'Members'."""
    font = make_font('Times New Roman', -19, 700, 1, 0)
    line = base(LINE, (90, 80, 10, 20), 'Icon-line', 7)
    line.update(StartShape=1, EndShape=2, ShapeWidth=12, ShapeLength=24)
    box = base(BOX, (5, 6, 50, 60), 'box', 0)
    ellipse = base(ELLIPSE, (15, 16, 55, 66), '', -5)
    arc = base(ARC, (1, 2, 30, 40), 'arc', 3)
    arc.update(StartAngle=0.5, EndAngle=2.25)
    picture = base(BITMAP, (100, 110, 163, 141), 'picture', 1)
    picture.update(BitmapIndex=0, BitmapOption=1, Text='caption é')
    missing = base(BITMAP, (10, 10, 20, 20), 'no picture', 2)
    missing.update(BitmapIndex=7, BitmapOption=0, Text='')
    text = base(TEXT, (20, 30, 120, 50), 'text', 4)
    text.update(TextAlign=2, TextAutoSize=1, Text='Grüße, café', Font=font,
                TextRecords='00112233445566778899aabbccddeeff' 'ffeeddccbbaa99887766554433221100',
                TextRecordValue=42)
    ruler = base(RULER, (0, 100, 200, 100), 'ruler', 5)
    ruler.update(RulerUnit=5, RulerStyle=3, Font=make_font('Courier New', -12))
    poly = base(POLYLINE, (10, 20, 60, 90), 'poly', 6)
    poly.update(Points=[[0, 0], [10, 35], [50, 70], [25, 5]], PointsOrigin=[0, 0, 50, 70],
                PolylineClosed=1)
    angle = base(ANGLE, (40, 40, 80, 80), 'angle', 8)
    angle.update(AnglePoints=[[40, 80], [60, 60], [80, 80]], Font=make_font('Verdana', -14))
    memo = base(MEMO, (200, 210, 300, 280), 'Note-1', 9)
    memo.update(Text='{\\rtf1\\ansi Hall\\u246?chen}', Font=font, MemoCharIndex=True,
                MemoCharInfos=['%02x' % (i % 256) for i in range(280)], StoredTextOption=3,
                TextAutoSize=1, MemoValue=-77, MemoColor=0x123456, MemoBorderStyle=5,
                TextAlign=1, MemoValue2=99, MemoHasPicture=1, BitmapIndex=0, BitmapOption=1,
                MemoMarginLeft=4.0, MemoMarginTop=4.0, MemoMarginRight=1.0,
                MemoMarginBottom=2.5, MemoBackgroundStyle=1)
    label = base(LINELABEL, (300, 40, 250, 10), 'label', 10)
    label.update(LabelBrushColor=0x00FFFF, LabelBrushStyle=0, LabelPosition=0, LabelBorder=2,
                 StartShape=0, EndShape=2, ShapeWidth=8, ShapeLength=16, TextAlign=3,
                 TextAutoSize=0, Text='label', Font=make_font('Arial', -11), TextRecords='',
                 TextRecordValue=-10)
    user = base(USER, (5, 5, 25, 25), 'user', 11)
    user.update(TextAlign=0, TextAutoSize=0, Text='user text', Font=None, TextRecords='',
                TextRecordValue=-10)
    inner_box = base(BOX, (1, 1, 9, 9), 'grouped box', 12)
    inner_ellipse = base(ELLIPSE, (2, 2, 8, 8), 'grouped ellipse', 13)
    inner_text = base(TEXT, (3, 3, 30, 13), 'grouped text', 14)
    inner_text.update(TextAlign=0, TextAutoSize=0, Text='in a group', Font=None, TextRecords='',
                      TextRecordValue=-10)
    inner_group = base(NONE, (0, 0, 0, 0), 'inner group', 0)
    inner_group['Members'] = [inner_ellipse, inner_text]
    group = base(NONE, (0, 0, 0, 0), 'group', 0)
    group['Members'] = [inner_box, inner_group]
    return [line, box, ellipse, arc, picture, missing, text, ruler, poly, angle, memo, label,
            user, group]


def memo_char_index(o):
    return [i * 3 + 1 for i in range(len(o['Text'].encode('cp1252')))]


def encode_record(o, version):
    v = version
    out = b''
    if has(v, '<'):
        out += i32(1000)  # the writer's handle, not read back
    out += i32(o['Left']) + i32(o['Top']) + i32(o['Right']) + i32(o['Bottom']) + u8(o['Kind'])
    if has(v, 'M'):
        out += u8(o['KeepAspect'])
    if has(v, '='):
        out += u8(o['ShadowEnabled']) + f64(o['ShadowRadius']) + i32(o['ShadowOffsetX']) + \
            i32(o['ShadowOffsetY'])
    if has(v, 'O'):
        out += i32(o['ShadowIntensity']) + bytes(o['ShadowColor'])
    out += string(o['Name']) + i32(o['Tag']) + i32(o['PenColor']) + u8(o['PenStyle']) + \
        i32(o['PenWidth']) + i32(o['BrushColor']) + u8(o['BrushStyle']) + u8(o['Flags'])
    if has(v, '='):
        out += i32(o['Transparency'])
    if has(v, '@'):
        out += u8(o['Highlight'])
    if has(v, 'Q'):
        out += u8(o['FontQuality'])
    if has(v, 'I'):
        data = bytes.fromhex(o['UserData'])
        out += i32(len(data)) + data
    k = o['Kind']
    if k == NONE:
        out += i32(len(o['Members']))
        for member in o['Members']:
            out += encode_record(member, version)
        return out
    if k == LINELABEL:
        out += i32(o['LabelBrushColor']) + u8(o['LabelBrushStyle']) + u8(o['LabelPosition'])
        if has(v, 'P'):
            out += u8(o['LabelBorder'])
    if k in (LINE, LINELABEL):
        out += u8(o['StartShape']) + u8(o['EndShape']) + i32(o['ShapeWidth']) + \
            i32(o['ShapeLength'])
    if k == ARC:
        out += f64(o['StartAngle']) + f64(o['EndAngle'])
    if k == BITMAP:
        out += i32(o['BitmapIndex'])
        if has(v, 'B'):
            out += u8(o['BitmapOption'])
        if has(v, 'F'):
            out += string(o['Text'])
    if k in (TEXT, LINELABEL, USER):
        if has(v, '4'):
            out += u8(o['TextAlign'])
        if has(v, '9'):
            out += u8(o['TextAutoSize'])
        out += string(o['Text']) + font_field(o['Font'])
        if has(v, '?'):
            records = bytes.fromhex(o['TextRecords'])
            out += i32(len(records) // 16)
            if records:
                out += records + i32(o['TextRecordValue'])
    if k == MEMO:
        out += string(o['Text']) + font_field(o['Font'])
        if has(v, 'C'):
            out += u8(1)
        out += b''.join(i32(x) for x in memo_char_index(o))
        infos = bytes.fromhex(''.join(o['MemoCharInfos']))
        out += i32(len(infos) // 280) + infos
        out += u8(o['StoredTextOption']) + u8(o['TextAutoSize']) + i32(o['MemoValue']) + \
            i32(o['MemoColor']) + u8(o['MemoBorderStyle']) + u8(o['TextAlign']) + \
            i32(o['MemoValue2'])
        if has(v, 'I'):
            out += u8(o['MemoHasPicture'])
            if o['MemoHasPicture']:
                out += i32(o['BitmapIndex']) + u8(o['BitmapOption'])
        if has(v, 'H'):
            out += f64(o['MemoMarginLeft']) + f64(o['MemoMarginTop']) + \
                f64(o['MemoMarginRight']) + f64(o['MemoMarginBottom'])
        if has(v, 'L'):
            out += u8(o['MemoBackgroundStyle'])
    if has(v, 'J'):
        out += u8(1)  # TextEditable
    if k == RULER:
        if has(v, '5'):
            out += u8(o['RulerUnit']) + u8(o['RulerStyle'])
        if has(v, 'A'):
            out += font_field(o['Font'])
    if k == POLYLINE:
        if has(v, '8'):
            out += i32(len(o['Points'])) + b''.join(i32(x) + i32(y) for x, y in o['Points'])
            out += b''.join(i32(x) for x in o['PointsOrigin'])
        if has(v, ';'):
            out += u8(o['PolylineClosed'])
    if k == ANGLE:
        if has(v, ':'):
            out += b''.join(i32(x) + i32(y) for x, y in o['AnglePoints'])
        if has(v, 'K'):
            out += font_field(o['Font'])
    if k == USER and has(v, 'N'):
        out += u8(0)  # no instance
    return out


def expected(o, version, pictures):
    """What a reader of the version finds for one stored object (a group's members follow)."""
    v = version
    k = o['Kind']
    if k == NONE:
        found = []
        for member in o['Members']:
            found += expected(member, version, pictures)
        return found
    e = {key: o[key] for key in ('Kind', 'Left', 'Top', 'Right', 'Bottom', 'Name', 'Tag',
                                 'PenColor', 'PenStyle', 'PenWidth', 'BrushColor',
                                 'BrushStyle', 'Flags')}
    e['KeepAspect'] = o['KeepAspect'] if has(v, 'M') else 0
    if has(v, '='):
        e.update({key: o[key] for key in ('ShadowEnabled', 'ShadowRadius', 'ShadowOffsetX',
                                          'ShadowOffsetY', 'Transparency')})
    else:
        e.update(ShadowEnabled=0, ShadowRadius=3.0, ShadowOffsetX=2, ShadowOffsetY=2,
                 Transparency=255)
    if has(v, 'O'):
        e.update(ShadowIntensity=o['ShadowIntensity'], ShadowColor=o['ShadowColor'])
    else:
        e.update(ShadowIntensity=100, ShadowColor=[0, 0, 0])
    e['Highlight'] = o['Highlight'] if has(v, '@') else 0
    e['FontQuality'] = o['FontQuality'] if has(v, 'Q') else 0
    e['UserData'] = o['UserData'] if has(v, 'I') else ''
    e['TextEditable'] = 1

    def picture_index(index):
        ok = 0 <= index < len(pictures) and pictures[index] is not None
        return index if ok else -1

    if k == LINELABEL:
        e.update(LabelBrushColor=o['LabelBrushColor'], LabelBrushStyle=o['LabelBrushStyle'],
                 LabelPosition=o['LabelPosition'],
                 LabelBorder=o['LabelBorder'] if has(v, 'P') else 0)
    if k in (LINE, LINELABEL):
        e.update({key: o[key] for key in ('StartShape', 'EndShape', 'ShapeWidth', 'ShapeLength')})
    if k == ARC:
        e.update(StartAngle=o['StartAngle'], EndAngle=o['EndAngle'])
    if k == BITMAP:
        e.update(BitmapIndex=picture_index(o['BitmapIndex']),
                 BitmapOption=o['BitmapOption'] if has(v, 'B') else 0,
                 Text=o['Text'] if has(v, 'F') else '')
    if k in (TEXT, LINELABEL, USER):
        e.update(TextAlign=o['TextAlign'] if has(v, '4') else 0,
                 TextAutoSize=o['TextAutoSize'] if has(v, '9') else 0, Text=o['Text'],
                 Font=o['Font'], TextRecords=o['TextRecords'] if has(v, '?') else '',
                 TextRecordValue=o['TextRecordValue'] if has(v, '?') and o['TextRecords'] else -10)
    if k == MEMO:
        e.update({key: o[key] for key in ('Text', 'Font', 'MemoCharInfos', 'StoredTextOption',
                                          'TextAutoSize', 'MemoValue', 'MemoColor',
                                          'MemoBorderStyle', 'TextAlign', 'MemoValue2')})
        e['MemoCharInfos'] = ''.join(o['MemoCharInfos'])
        e['MemoCharIndex'] = memo_char_index(o)
        e['MemoHasPicture'] = o['MemoHasPicture'] if has(v, 'I') else 0
        if e['MemoHasPicture']:
            e['BitmapIndex'] = picture_index(o['BitmapIndex'])
            e['BitmapOption'] = o['BitmapOption']
        for key in ('MemoMarginLeft', 'MemoMarginTop', 'MemoMarginRight', 'MemoMarginBottom'):
            e[key] = o[key] if has(v, 'H') else 0.0
        e['MemoBackgroundStyle'] = o['MemoBackgroundStyle'] if has(v, 'L') else 0
    if k == RULER:
        e['RulerUnit'] = o['RulerUnit'] if has(v, '5') else 0
        e['RulerStyle'] = o['RulerStyle'] if has(v, '5') else 0
        e['Font'] = o['Font'] if has(v, 'A') else {'Face': 'Arial', 'Height': 12}
    if k == POLYLINE:
        e['Points'] = o['Points'] if has(v, '8') else []
        e['PointsOrigin'] = o['PointsOrigin'] if has(v, '8') else [0, 0, 0, 0]
        e['PolylineClosed'] = o['PolylineClosed'] if has(v, ';') else 0
    if k == ANGLE:
        e['AnglePoints'] = o['AnglePoints'] if has(v, ':') else [[0, 0], [0, 0], [0, 0]]
        e['Font'] = o['Font'] if has(v, 'K') else {'Face': 'Arial', 'Height': 10}
    if k == USER:
        e['UserObject'] = False
    return [e]


def picture_image():
    """A 64 x 32 picture: a colour gradient with a transparent left half."""
    image = Image.new('RGBA', (64, 32))
    for y in range(32):
        for x in range(64):
            image.putpixel((x, y), (x * 4, y * 8, 200, 0 if x < 32 else 255))
    return image


def encode_picture(image, version):
    out = io.BytesIO()
    rows = has(version, '7') and not has(version, '=')
    if not has(version, '3'):
        image.convert('RGB').save(out, 'BMP')
    elif rows:
        # The alpha travels in the rows alone.
        image.convert('RGB').save(out, 'PNG')
    else:
        image.save(out, 'PNG')
    data = out.getvalue()
    if rows:
        alpha = image.getchannel('A')
        rows = b''.join(bytes(alpha.crop((0, y, alpha.width, y + 1)).tobytes())
                        for y in range(alpha.height - 1, -1, -1))
        packed = zlib.compress(rows)
        data += i32(len(packed)) + packed
    return data


def make(outdir):
    stored = objects()
    image = picture_image()
    # Entry 0 is the picture of two objects; entry 1 is empty.
    table = [(2, image), (0, None)]
    for version in VERSIONS:
        body = b''
        body += f64(2.5) if has(version, '2') else i32(3)
        body += i32(len(table))
        for refs, picture in table:
            body += i32(refs)
            if refs > 0:
                body += encode_picture(picture, version)
        records = i32(len(stored)) + b''.join(encode_record(o, version) for o in stored)
        body += zlib.compress(records)
        block = b'IEV' + version + i32(8 + len(body)) + body
        name = 'iev_%02x' % version[0]
        with open('%s/%s.iev' % (outdir, name), 'wb') as f:
            f.write(block)
        pictures = [picture for _, picture in table]
        found = []
        for o in stored:
            found += expected(o, version, pictures)
        # BMP pictures (before '3') have no alpha; later ones have it, in the PNG or in the
        # alpha rows that follow it.
        want = {'MeasureScale': 2.5 if has(version, '2') else 3.0,
                'Picture': {'Width': 64, 'Height': 32, 'At': [10, 10], 'Pixel': [40, 80, 200],
                            'Alpha': 0 if has(version, '3') else None},
                'Objects': found}
        with open('%s/%s.json' % (outdir, name), 'w') as f:
            json.dump(want, f, indent=1)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('data end early')
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def u8(self):
        return self.take(1)[0]

    def f64(self):
        return struct.unpack('<d', self.take(8))[0]

    def string(self):
        return self.take(self.i32()).decode('cp1252')

    def font(self):
        if not self.u8():
            return None
        fields = struct.unpack('<iiiiiBBBBBBBB32s', self.take(60))
        names = ['Height', 'Width', 'Escapement', 'Orientation', 'Weight', 'Italic',
                 'Underline', 'StrikeOut', 'CharSet', 'OutPrecision', 'ClipPrecision',
                 'Quality', 'PitchAndFamily']
        font = dict(zip(names, fields[:13]))
        font['Face'] = fields[13].split(b'\0')[0].decode('cp1252')
        return font


def png_length(data, pos):
    assert data[pos:pos + 8] == b'\x89PNG\r\n\x1a\n', 'not a PNG picture'
    p = pos + 8
    while True:
        length, kind = struct.unpack('>I4s', data[p:p + 8])
        p += 12 + length
        if kind == b'IEND':
            return p - pos


def parse_record(r):
    o = {'Handle': r.i32(), 'Left': r.i32(), 'Top': r.i32(), 'Right': r.i32(), 'Bottom': r.i32(),
         'Kind': r.u8(), 'KeepAspect': r.u8(), 'ShadowEnabled': r.u8(), 'ShadowRadius': r.f64(),
         'ShadowOffsetX': r.i32(), 'ShadowOffsetY': r.i32(), 'ShadowIntensity': r.i32(),
         'ShadowColor': list(r.take(3)), 'Name': r.string(), 'Tag': r.i32(),
         'PenColor': r.i32(), 'PenStyle': r.u8(), 'PenWidth': r.i32(), 'BrushColor': r.i32(),
         'BrushStyle': r.u8(), 'Flags': r.u8(), 'Transparency': r.i32(), 'Highlight': r.u8(),
         'FontQuality': r.u8()}
    o['UserData'] = r.take(r.i32()).hex()
    k = o['Kind']
    if k == LINELABEL:
        o.update(LabelBrushColor=r.i32(), LabelBrushStyle=r.u8(), LabelPosition=r.u8(),
                 LabelBorder=r.u8())
    if k in (LINE, LINELABEL):
        o.update(StartShape=r.u8(), EndShape=r.u8(), ShapeWidth=r.i32(), ShapeLength=r.i32())
    if k == ARC:
        o.update(StartAngle=r.f64(), EndAngle=r.f64())
    if k == BITMAP:
        o.update(BitmapIndex=r.i32(), BitmapOption=r.u8(), Text=r.string())
    if k in (TEXT, LINELABEL, USER):
        o.update(TextAlign=r.u8(), TextAutoSize=r.u8(), Text=r.string(), Font=r.font())
        m = r.i32()
        o['TextRecords'] = r.take(16 * m).hex()
        o['TextRecordValue'] = r.i32() if m > 0 else -10
    if k == MEMO:
        raw = r.take(r.i32())
        o['Text'] = raw.decode('cp1252')
        o['Font'] = r.font()
        if r.u8():
            o['MemoCharIndex'] = [r.i32() for _ in raw]
        o['MemoCharInfos'] = r.take(280 * r.i32()).hex()
        o.update(StoredTextOption=r.u8(), TextAutoSize=r.u8(), MemoValue=r.i32(),
                 MemoColor=r.i32(), MemoBorderStyle=r.u8(), TextAlign=r.u8(),
                 MemoValue2=r.i32(), MemoHasPicture=r.u8())
        if o['MemoHasPicture']:
            o.update(BitmapIndex=r.i32(), BitmapOption=r.u8())
        o.update(MemoMarginLeft=r.f64(), MemoMarginTop=r.f64(), MemoMarginRight=r.f64(),
                 MemoMarginBottom=r.f64(), MemoBackgroundStyle=r.u8())
    o['TextEditable'] = r.u8()
    if k == RULER:
        o.update(RulerUnit=r.u8(), RulerStyle=r.u8(), Font=r.font())
    if k == POLYLINE:
        n = r.i32()
        o['Points'] = [[r.i32(), r.i32()] for _ in range(n)]
        o['PointsOrigin'] = [r.i32() for _ in range(4)]
        o['PolylineClosed'] = r.u8()
    if k == ANGLE:
        o['AnglePoints'] = [[r.i32(), r.i32()] for _ in range(3)]
        o['Font'] = r.font()
    if k == USER:
        o['UserObject'] = bool(r.u8())
        assert not o['UserObject'], 'user objects of registered classes are not parsed here'
    return o


def parse(path):
    data = open(path, 'rb').read()
    r = Reader(data)
    assert r.take(3) == b'IEV'
    version = r.take(1)
    assert version == b'Q', 'only version Q is parsed'
    result = {'Version': version.decode(), 'Length': r.i32(), 'Size': len(data),
              'MeasureScale': r.f64(), 'Pictures': []}
    for _ in range(r.i32()):
        refs = r.i32()
        entry = {'References': refs}
        if refs > 0:
            length = png_length(data, r.pos)
            image = Image.open(io.BytesIO(r.take(length)))
            image.load()
            entry.update(Width=image.width, Height=image.height, Mode=image.mode,
                         Pixel=list(image.convert('RGBA').getpixel((0, 0))))
        result['Pictures'].append(entry)
    records = Reader(zlib.decompress(data[r.pos:]))
    result['Objects'] = [parse_record(records) for _ in range(records.i32())]
    json.dump(result, sys.stdout, indent=1)


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    elif sys.argv[1] == 'parse':
        parse(sys.argv[2])
