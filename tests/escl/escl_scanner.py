#!/usr/bin/env python3
"""A network scanner for the tests: a sheet feeder that speaks eSCL.

It listens on 127.0.0.1 only, on a port the system picks, and prints that
port as the first line on stdout. Each page it serves is drawn on request:
white paper with the page number as a Code 39 barcode ("P001", "P002", ...)
and as text. A duplex job serves front and back of every sheet in turn;
the numbers run on over both sides (sheet 2 is pages 3 and 4).

What the feeder holds and how the run goes is chosen on the command line:

  --sheets N        sheets in the feeder (default 3)
  --empty           no paper: the feeder reports empty, a job is refused
  --jammed          a sheet is stuck before the first job: the feeder reports
                    a jam and refuses jobs
  --jam-after N     the sheet after page N sticks: that page's request gets
                    409 Conflict and the feeder reports a jam
  --door-open-after N
                    the same, the feeder's cover opened instead
  --vanish-after N  the request for the page after page N gets no answer:
                    the connection is dropped and the process exits
  --formats LIST    the image formats offered, in the order listed (default
                    image/jpeg; image/png too)
  --platen          the device has a flatbed glass too (one page per job)
  --log FILE        one line per request ("GET /eSCL/ScannerStatus 200")

Standard library only. The server ends when its standard input closes, so
it never outlives the test that started it.
"""

import argparse
import http.server
import math
import os
import re
import struct
import sys
import threading
import uuid
import zlib

NS = ('xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm" '
      'xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03"')
RESOLUTIONS = (75, 100, 150, 200, 300)
MAX_WIDTH, MAX_HEIGHT = 2550, 3508  # 300ths of an inch: 8.5 x 11.69 inches

# Code 39: for each character, its nine elements (bar, space, bar, ...),
# 1 for a wide one.
CODE39 = {
    '0': '000110100', '1': '100100001', '2': '001100001', '3': '101100000',
    '4': '000110001', '5': '100110000', '6': '001110000', '7': '000100101',
    '8': '100100100', '9': '001100100', 'P': '001010010', '*': '010010100',
}

# A 5x7 font for the page's text line.
FONT = {
    '0': ('01110', '10001', '10011', '10101', '11001', '10001', '01110'),
    '1': ('00100', '01100', '00100', '00100', '00100', '00100', '01110'),
    '2': ('01110', '10001', '00001', '00010', '00100', '01000', '11111'),
    '3': ('11110', '00001', '00001', '01110', '00001', '00001', '11110'),
    '4': ('00010', '00110', '01010', '10010', '11111', '00010', '00010'),
    '5': ('11111', '10000', '11110', '00001', '00001', '10001', '01110'),
    '6': ('00110', '01000', '10000', '11110', '10001', '10001', '01110'),
    '7': ('11111', '00001', '00010', '00100', '01000', '01000', '01000'),
    '8': ('01110', '10001', '10001', '01110', '10001', '10001', '01110'),
    '9': ('01110', '10001', '10001', '01111', '00001', '00010', '01100'),
    'A': ('01110', '10001', '10001', '11111', '10001', '10001', '10001'),
    'B': ('11110', '10001', '10001', '11110', '10001', '10001', '11110'),
    'C': ('01110', '10001', '10000', '10000', '10000', '10001', '01110'),
    'E': ('11111', '10000', '10000', '11110', '10000', '10000', '11111'),
    'F': ('11111', '10000', '10000', '11110', '10000', '10000', '10000'),
    'G': ('01110', '10001', '10000', '10111', '10001', '10001', '01111'),
    'K': ('10001', '10010', '10100', '11000', '10100', '10010', '10001'),
    'N': ('10001', '11001', '10101', '10011', '10001', '10001', '10001'),
    'O': ('01110', '10001', '10001', '10001', '10001', '10001', '01110'),
    'P': ('11110', '10001', '10001', '11110', '10000', '10000', '10000'),
    'R': ('11110', '10001', '10001', '11110', '10100', '10010', '10001'),
    'T': ('11111', '00100', '00100', '00100', '00100', '00100', '00100'),
    ' ': ('00000',) * 7,
}


def png(width, height, channels, gray_rows, dpi):
    """A PNG of a gray page, as 8-bit gray (1 channel) or RGB (3)."""
    rows = []
    for line in gray_rows:
        if channels == 3:
            rgb = bytearray(3 * width)
            rgb[0::3] = rgb[1::3] = rgb[2::3] = line
            line = rgb
        rows.append(bytes(line))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    raw = b''.join(b'\0' + row for row in rows)
    header = struct.pack('>IIBBBBB', width, height, 8, 0 if channels == 1 else 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 1)) + chunk(b'IEND', b''))


# Baseline JPEG: the luminance table of the standard at about quality 90,
# every component through it, and Huffman tables that give each symbol a
# code of one length (4 bits for the DC sizes, 8 for the AC run/size pairs):
# larger files than optimal tables, and no table to copy.
QUANT = [max(1, (q * 20 + 50) // 100) for q in (
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99)]
ZIGZAG = sorted(range(64), key=lambda i: (i // 8 + i % 8,
                                           i // 8 if (i // 8 + i % 8) % 2 else i % 8))
DC_SYMBOLS = list(range(12))
AC_SYMBOLS = [0x00, 0xF0] + [(run << 4) | size for run in range(16) for size in range(1, 11)]
DC_CODE = {s: (k, 4) for k, s in enumerate(DC_SYMBOLS)}
AC_CODE = {s: (k, 8) for k, s in enumerate(AC_SYMBOLS)}
COS = [[(math.sqrt(0.5) if u == 0 else 1.0) * 0.5 * math.cos((2 * x + 1) * u * math.pi / 16)
        for x in range(8)] for u in range(8)]


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, length):
        self.value = (self.value << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.value >> self.count) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)
        self.value &= (1 << self.count) - 1

    def finish(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def magnitude(v):
    size = abs(v).bit_length()
    return size, (v if v >= 0 else v + (1 << size) - 1)


def encode_block(bits, coefficients, previous_dc):
    dc = coefficients[0]
    size, value = magnitude(dc - previous_dc)
    bits.put(*DC_CODE[size])
    if size:
        bits.put(value, size)
    run = 0
    for k in range(1, 64):
        v = coefficients[ZIGZAG[k]]
        if v == 0:
            run += 1
            continue
        while run > 15:
            bits.put(*AC_CODE[0xF0])
            run -= 16
        size, value = magnitude(v)
        bits.put(*AC_CODE[(run << 4) | size])
        bits.put(value, size)
        run = 0
    if run:
        bits.put(*AC_CODE[0x00])
    return dc


def transform(block):
    """The quantised DCT of 64 samples (row by row), in natural order."""
    if block.count(block[0]) == 64:
        out = [0] * 64
        out[0] = round(8 * (block[0] - 128) / QUANT[0])
        return out
    rows = [[sum(COS[u][x] * (block[y * 8 + x] - 128) for x in range(8)) for u in range(8)]
            for y in range(8)]
    out = []
    for v in range(8):
        for u in range(8):
            out.append(round(sum(COS[v][y] * rows[y][u] for y in range(8)) / QUANT[v * 8 + u]))
    return out


def jpeg(width, height, channels, gray_rows, dpi):
    """A baseline JPEG of a gray page, as 1 (gray) or 3 (YCbCr) components."""
    def segment(marker, data):
        return struct.pack('>BBH', 0xFF, marker, len(data) + 2) + data
    def huffman(kind_id, symbols, length):
        counts = [0] * 16
        counts[length - 1] = len(symbols)
        return bytes([kind_id] + counts + symbols)

    padded_w, padded_h = (width + 7) // 8 * 8, (height + 7) // 8 * 8
    rows = [bytes(r) + bytes([r[-1]]) * (padded_w - width) for r in gray_rows]
    rows += [rows[-1]] * (padded_h - height)
    neutral = [0] * 64  # Cb and Cr of a gray page
    bits = Bits()
    dc = [0, 0, 0]
    for by in range(0, padded_h, 8):
        band = rows[by:by + 8]
        for bx in range(0, padded_w, 8):
            block = [v for r in band for v in r[bx:bx + 8]]
            dc[0] = encode_block(bits, transform(block), dc[0])
            for c in range(1, channels):
                dc[c] = encode_block(bits, neutral, dc[c])
    components = b''.join(struct.pack('>BBB', c + 1, 0x11, 0) for c in range(channels))
    scan = b''.join(struct.pack('>BB', c + 1, 0x00) for c in range(channels))
    return (b'\xFF\xD8' +
            segment(0xE0, b'JFIF\0\x01\x01\x01' + struct.pack('>HH', dpi, dpi) + b'\0\0') +
            segment(0xDB, bytes([0]) + bytes(QUANT[i] for i in ZIGZAG)) +
            segment(0xC0, struct.pack('>BHHB', 8, height, width, channels) + components) +
            segment(0xC4, huffman(0x00, DC_SYMBOLS, 4) + huffman(0x10, AC_SYMBOLS, 8)) +
            segment(0xDA, bytes([channels]) + scan + b'\x00\x3F\x00') +
            bits.finish() + b'\xFF\xD9')


def draw_page(number, side, width, height, dpi):
    """White paper with the page number as a barcode and as text: its rows
    of 8-bit gray."""
    white = 255
    page = [bytearray([white]) * width for _ in range(height)]

    def fill(x0, y0, w, h):
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(width, x0 + w), min(height, y0 + h)
        if x1 > x0:
            for y in range(y0, y1):
                page[y][x0:x1] = bytes(x1 - x0)

    # The barcode: a quarter inch from the top-left corner, a narrow
    # element of about 1/50 inch (less when the page is too narrow).
    code = '*P%03d*' % number
    units = len(code) * 16  # 6 narrow + 3 wide (3 narrow each) + the gap
    margin = dpi // 4
    narrow = max(1, min(dpi // 50, (width - 2 * margin) // (units + 20)))
    x = margin + 10 * narrow  # the quiet zone
    bar_height = max(8, min(dpi // 2, height // 3))
    for char in code:
        for i, wide in enumerate(CODE39[char]):
            w = narrow * (3 if wide == '1' else 1)
            if i % 2 == 0:
                fill(x, margin, w, bar_height)
            x += w
        x += narrow

    # The text line under it: "PAGE 001" and, in a duplex job, the side.
    text = 'PAGE %03d' % number + ('' if side is None else ' ' + side)
    scale = max(1, dpi // 40)
    y0 = margin + bar_height + dpi // 8
    for k, char in enumerate(text):
        for row, bits in enumerate(FONT[char]):
            for col, bit in enumerate(bits):
                if bit == '1':
                    fill(margin + (k * 6 + col) * scale, y0 + row * scale, scale, scale)

    return [bytes(line) for line in page]


def element(xml, name, default=None):
    match = re.search(r'<(?:\w+:)?%s>\s*([^<]*?)\s*</' % name, xml)
    return match.group(1) if match else default


class Feeder:
    """The device's state; every request takes the lock."""

    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.sheets = 0 if options.empty else options.sheets
        self.served = 0        # pages delivered, over every job
        # The feeder's state once it stopped: 'ScannerAdfJam', ...
        self.fault = 'ScannerAdfJam' if options.jammed else None
        self.job = None        # the running job: dict, or None

    def adf_state(self):
        if self.fault:
            return self.fault
        return 'ScannerAdfLoaded' if self.sheets > 0 else 'ScannerAdfEmpty'

    def status_xml(self):
        busy = self.job is not None and self.job['state'] == 'Processing'
        jobs = ''
        if self.job:
            job = self.job
            jobs = ('<scan:Jobs><scan:JobInfo>'
                    '<pwg:JobUri>/eSCL/ScanJobs/%s</pwg:JobUri>'
                    '<pwg:JobUuid>%s</pwg:JobUuid>'
                    '<scan:Age>1</scan:Age>'
                    '<pwg:ImagesCompleted>%d</pwg:ImagesCompleted>'
                    '<pwg:ImagesToTransfer>%d</pwg:ImagesToTransfer>'
                    '<pwg:JobState>%s</pwg:JobState>'
                    '<pwg:JobStateReasons><pwg:JobStateReason>%s</pwg:JobStateReason>'
                    '</pwg:JobStateReasons>'
                    '</scan:JobInfo></scan:Jobs>') % (
                        job['id'], job['id'], job['next'],
                        len(job['pages']) - job['next'], job['state'], job['reason'])
        return ('<?xml version="1.0" encoding="UTF-8"?>'
                '<scan:ScannerStatus %s><pwg:Version>2.0</pwg:Version>'
                '<pwg:State>%s</pwg:State><scan:AdfState>%s</scan:AdfState>%s'
                '</scan:ScannerStatus>') % (NS, 'Processing' if busy else 'Idle',
                                            self.adf_state(), jobs)

    def start_job(self, settings):
        """The new job, or the HTTP status that refuses it."""
        if self.job and self.job['state'] == 'Processing':
            return 503
        platen = element(settings, 'InputSource', 'Feeder') == 'Platen'
        if platen and not self.options.platen:
            return 409
        duplex = not platen and element(settings, 'Duplex', 'false').lower() == 'true'
        dpi = int(element(settings, 'XResolution', '300'))
        if dpi not in RESOLUTIONS:
            return 409
        width = int(element(settings, 'Width', str(MAX_WIDTH)))
        height = int(element(settings, 'Height', str(MAX_HEIGHT)))
        width = max(16, min(MAX_WIDTH, width)) * dpi // 300
        height = max(16, min(MAX_HEIGHT, height)) * dpi // 300
        channels = 3 if element(settings, 'ColorMode', 'RGB24') == 'RGB24' else 1
        kind = element(settings, 'DocumentFormatExt') or element(settings, 'DocumentFormat')
        if kind not in self.options.formats:
            return 409
        if not platen and (self.fault or self.sheets <= 0):
            return 409
        pages = [] if not platen else [None]
        for _ in range(0 if platen else self.sheets):
            for side in (('FRONT', 'BACK') if duplex else (None,)):
                pages.append(side)
        self.job = {'id': uuid.uuid4().hex, 'pages': pages, 'next': 0,
                    'state': 'Processing', 'reason': 'JobScanning', 'dpi': dpi,
                    'width': width, 'height': height, 'channels': channels,
                    'duplex': duplex, 'platen': platen, 'format': kind}
        return self.job

    def next_document(self, job_id):
        """(status, body, type) for the job's next page; None: vanish now."""
        job = self.job
        if job is None or job['id'] != job_id or job['state'] != 'Processing':
            return 404, b'', ''
        if job['next'] >= len(job['pages']):
            return 404, b'', ''
        vanish = self.options.vanish_after
        if not job['platen'] and vanish is not None and self.served >= vanish:
            return None
        for fault, reason, after in (('ScannerAdfJam', 'AdfJam', self.options.jam_after),
                                     ('ScannerAdfDoorOpen', 'AdfDoorOpen',
                                      self.options.door_open_after)):
            if not job['platen'] and after is not None and self.served >= after:
                self.fault = fault
                job['state'], job['reason'] = 'Aborted', reason
                return 409, b'', ''
        side = job['pages'][job['next']]
        self.served += 1
        rows = draw_page(self.served, side, job['width'], job['height'], job['dpi'])
        encode = png if job['format'] == 'image/png' else jpeg
        body = encode(job['width'], job['height'], job['channels'], rows, job['dpi'])
        job['next'] += 1
        # A sheet leaves the feeder with its last side.
        if not job['platen'] and (not job['duplex'] or side == 'BACK'):
            self.sheets -= 1
        if job['next'] >= len(job['pages']):
            job['state'], job['reason'] = 'Completed', 'JobCompletedSuccessfully'
        return 200, body, job['format']

    def delete(self, job_id):
        job = self.job
        if job is None or job['id'] != job_id:
            return 404
        if job['state'] == 'Processing':
            job['state'], job['reason'] = 'Canceled', 'JobCanceledByUser'
        return 200


def capabilities_xml(formats, platen):
    resolutions = ''.join(
        '<scan:DiscreteResolution><scan:XResolution>%d</scan:XResolution>'
        '<scan:YResolution>%d</scan:YResolution></scan:DiscreteResolution>' % (r, r)
        for r in RESOLUTIONS)
    caps = ('<scan:MinWidth>16</scan:MinWidth><scan:MaxWidth>%d</scan:MaxWidth>'
            '<scan:MinHeight>16</scan:MinHeight><scan:MaxHeight>%d</scan:MaxHeight>'
            '<scan:MaxScanRegions>1</scan:MaxScanRegions>'
            '<scan:SettingProfiles><scan:SettingProfile>'
            '<scan:ColorModes><scan:ColorMode>Grayscale8</scan:ColorMode>'
            '<scan:ColorMode>RGB24</scan:ColorMode></scan:ColorModes>'
            '<scan:DocumentFormats>%s</scan:DocumentFormats>'
            '<scan:SupportedResolutions><scan:DiscreteResolutions>%s'
            '</scan:DiscreteResolutions></scan:SupportedResolutions>'
            '</scan:SettingProfile></scan:SettingProfiles>') % (
                MAX_WIDTH, MAX_HEIGHT,
                ''.join('<pwg:DocumentFormat>%s</pwg:DocumentFormat>' % f for f in formats),
                resolutions)
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<scan:ScannerCapabilities %s>'
            '<pwg:Version>2.0</pwg:Version>'
            '<pwg:MakeAndModel>Ledgerline Test Feeder</pwg:MakeAndModel>'
            '<pwg:SerialNumber>LL-0001</pwg:SerialNumber>'
            '<scan:UUID>4c6c0000-0000-4000-8000-000000000001</scan:UUID>'
            '%s<scan:Adf><scan:AdfSimplexInputCaps>%s</scan:AdfSimplexInputCaps>'
            '<scan:AdfDuplexInputCaps>%s</scan:AdfDuplexInputCaps>'
            '<scan:FeederCapacity>50</scan:FeederCapacity>'
            '<scan:AdfOptions><scan:AdfOption>Duplex</scan:AdfOption></scan:AdfOptions>'
            '</scan:Adf></scan:ScannerCapabilities>') % (
                NS, '<scan:Platen><scan:PlatenInputCaps>%s</scan:PlatenInputCaps></scan:Platen>' %
                caps if platen else '', caps, caps)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    feeder = None
    log = None

    def log_message(self, *args):
        pass

    def record(self, status):
        if self.log:
            with self.feeder.lock:
                self.log.write('%s %s %s\n' % (self.command, self.path, status))
                self.log.flush()

    def reply(self, status, body=b'', kind='text/xml', headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body:
            self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.record(status)

    def path_only(self):
        return self.path.split('?')[0].rstrip('/')

    def do_GET(self):
        path = self.path_only()
        if path == '/eSCL/ScannerCapabilities':
            return self.reply(200, capabilities_xml(self.feeder.options.formats,
                                                    self.feeder.options.platen).encode())
        if path == '/eSCL/ScannerStatus':
            with self.feeder.lock:
                body = self.feeder.status_xml().encode()
            return self.reply(200, body)
        match = re.fullmatch(r'/eSCL/ScanJobs/(\w+)/NextDocument', path)
        if match:
            with self.feeder.lock:
                answer = self.feeder.next_document(match.group(1))
            if answer is None:
                # The scanner is gone: no answer, the connection drops.
                self.record('vanished')
                sys.stdout.flush()
                os._exit(0)
            return self.reply(*answer)
        return self.reply(404)

    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        settings = self.rfile.read(length).decode('utf-8', 'replace')
        if self.path_only() != '/eSCL/ScanJobs':
            return self.reply(404)
        with self.feeder.lock:
            job = self.feeder.start_job(settings)
        if isinstance(job, int):
            return self.reply(job)
        host = self.headers.get('Host') or '127.0.0.1:%d' % self.server.server_port
        return self.reply(201, headers=[('Location',
                                         'http://%s/eSCL/ScanJobs/%s' % (host, job['id']))])

    def do_DELETE(self):
        match = re.fullmatch(r'/eSCL/ScanJobs/(\w+)', self.path_only())
        if not match:
            return self.reply(404)
        with self.feeder.lock:
            status = self.feeder.delete(match.group(1))
        return self.reply(status)


def main():
    parser = argparse.ArgumentParser(description='An eSCL sheet feeder for tests.')
    parser.add_argument('--sheets', type=int, default=3)
    parser.add_argument('--empty', action='store_true')
    parser.add_argument('--jammed', action='store_true')
    parser.add_argument('--jam-after', type=int)
    parser.add_argument('--door-open-after', type=int)
    parser.add_argument('--vanish-after', type=int)
    parser.add_argument('--formats', default='image/jpeg',
                        type=lambda text: text.split(','))
    parser.add_argument('--platen', action='store_true')
    parser.add_argument('--log')
    options = parser.parse_args()

    Handler.feeder = Feeder(options)
    if options.log:
        Handler.log = open(options.log, 'a', encoding='utf-8')
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    print(server.server_port, flush=True)

    def watch_stdin():
        # The test holds our standard input open for as long as it wants us.
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == '__main__':
    main()
