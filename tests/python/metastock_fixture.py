"""Writes small MetaStock directories for the tests: index files and price files.

Every field is encoded here with its own small code (the MBF encoder is not kelp's decoder
run backwards), so a symmetric fault cannot hide. Images are well-formed unless a test
breaks them afterwards.
"""

import os
import struct
from dataclasses import dataclass

MASTER_RECORD = 53
EMASTER_RECORD = 192
XMASTER_RECORD = 150


def mbf_bits(value):
    """MBF single of value, rounded to the nearest IEEE single first; 0 gives 0."""
    (ieee,) = struct.unpack("<I", struct.pack("<f", value))
    if ieee & 0x7FFFFFFF == 0:
        return 0
    sign, exponent, mantissa = ieee >> 31, (ieee >> 23) & 0xFF, ieee & 0x7FFFFF
    if exponent == 0 or exponent + 2 > 255:
        raise ValueError(f"MBF cannot hold {value!r}")
    # IEEE's bias is 127, MBF's 129; MBF keeps its sign at bit 23.
    return (exponent + 2) << 24 | sign << 23 | mantissa


def mbf(value):
    return struct.pack("<I", mbf_bits(value))


def yyymmdd(date):
    return 0.0 if date == 0 else float(date - 19000000)


def text(value, width, pad=b" "):
    raw = value.encode("cp1252") if isinstance(value, str) else value
    if len(raw) > width:
        raise ValueError(f"{value!r} is wider than {width}")
    return raw + pad * (width - len(raw))


def master_bitset(period, fields):
    if period == "I":
        return (1 << (fields - 1)) - 1 | 0x80
    return (1 << fields) - 1


@dataclass
class Security:
    file_number: int
    symbol: str
    name: str = ""
    period: str = "D"
    fields: int = 7
    bitset: int = 0  # EMASTER / XMASTER bit set; 0 = from period and fields
    from_date: int = 0
    to_date: int = 0
    long_name: str = ""

    def field_bitset(self):
        return self.bitset or master_bitset(self.period, self.fields)


def master_image(securities):
    out = bytearray((len(securities) + 1) * MASTER_RECORD)
    out[0] = len(securities)
    out[2] = max(len(securities), 1)
    for r, s in enumerate(securities, 1):
        at = r * MASTER_RECORD
        out[at] = s.file_number
        struct.pack_into("<H", out, at + 1, 101)
        out[at + 3] = 4 * s.fields
        out[at + 4] = s.fields
        out[at + 7:at + 23] = text(s.name, 16)
        out[at + 25:at + 29] = mbf(yyymmdd(s.from_date))
        out[at + 29:at + 33] = mbf(yyymmdd(s.to_date))
        out[at + 33] = ord(s.period)
        out[at + 36:at + 50] = text(s.symbol, 14)
        out[at + 50] = out[at + 51] = 0x20
    return bytes(out)


def emaster_image(securities):
    out = bytearray((len(securities) + 1) * EMASTER_RECORD)
    out[0] = len(securities)
    out[2] = max(len(securities), 1)
    for r, s in enumerate(securities, 1):
        at = r * EMASTER_RECORD
        bitset = s.field_bitset()
        out[at + 2] = s.file_number
        out[at + 6] = bin(bitset).count("1") if s.bitset else s.fields
        out[at + 7] = bitset
        out[at + 9] = 0x20
        out[at + 11:at + 25] = text(s.symbol, 14, b"\0")
        out[at + 32:at + 48] = text(s.name, 16, b"\0")
        out[at + 60] = ord(s.period)
        struct.pack_into("<f", out, at + 64, yyymmdd(s.from_date))
        struct.pack_into("<f", out, at + 72, yyymmdd(s.to_date))
        struct.pack_into("<i", out, at + 126, s.from_date or 19000101)
        if s.long_name:
            out[at + 139:at + 184] = text(s.long_name, 45, b"\0")
        else:
            out[at + 139:at + 184] = b" " * 45
    return bytes(out)


def xmaster_image(securities):
    out = bytearray((len(securities) + 1) * XMASTER_RECORD)
    out[0:4] = b"\x5d\xfeXM"
    struct.pack_into("<H", out, 10, len(securities))
    struct.pack_into("<H", out, 14, len(securities))
    struct.pack_into("<H", out, 18, len(securities) + 1)
    for r, s in enumerate(securities, 1):
        at = r * XMASTER_RECORD
        out[at] = 0x01
        out[at + 1:at + 15] = text(s.symbol, 14, b"\0")
        out[at + 16:at + 61] = text(s.name, 45, b"\0")
        out[at + 62] = ord(s.period)
        struct.pack_into("<H", out, at + 65, s.file_number)
        out[at + 70] = s.field_bitset()
        struct.pack_into("<i", out, at + 108, s.from_date)
        struct.pack_into("<i", out, at + 116, s.to_date)
    return bytes(out)


def price_image(bitset, rows):
    """Header record (count = rows + 1) and the rows: values in field order, the date as
    YYYYMMDD (stored as YYYMMDD). A value may be an int of raw MBF bits given as
    ("bits", n)."""
    fields = bin(bitset).count("1")
    record = 4 * fields
    out = bytearray(max(record, 4))
    struct.pack_into("<H", out, 2, len(rows) + 1)
    for row in rows:
        if len(row) != fields:
            raise ValueError(f"row of {len(row)} values for {fields} fields")
        for i, value in enumerate(row):
            if isinstance(value, tuple):
                out += struct.pack("<I", value[1])
            elif i == 0 and bitset & 1:
                out += mbf(yyymmdd(value))
            else:
                out += mbf(value)
    return bytes(out)


def data_file_name(number):
    return f"F{number}.DAT" if number <= 255 else f"F{number}.MWD"


def write_directory(path, files):
    """Writes {name: bytes} into the folder path (made when missing)."""
    os.makedirs(path, exist_ok=True)
    for name, image in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(image)
    return path
