#!/usr/bin/env python3
"""Reads the messages of a JAM message base, as a tosser left them, for the tests.

Written from the JAM message base proposal (JAM-001, 1993): "JAM(mbp) - Copyright 1993 Joaquim
Homrighausen, Andrew Milner, Mats Birch, Mats Wallin. ALL RIGHTS RESERVED."

A base BASE is four files: BASE.jhr (a 1024-byte header, then one header per message, each with
its subfields), BASE.jdt (the texts), BASE.jdx (the index: one 8-byte entry per message number,
the addressee's name CRC and the header's offset in .jhr) and BASE.jlr (last-read pointers, not
read here). All numbers are little-endian.

  jam_reader.py BASE     prints the messages as JSON, one object per message
"""
import json
import struct
import sys

FILE_HEADER_SIZE = 1024
SIGNATURE = b"JAM\0"
# Signature, revision, reserved word, then 17 double words, SubfieldLen first.
MESSAGE_HEADER = struct.Struct("<4sHH17I")
SUBFIELD_HEADER = struct.Struct("<HHI")
INDEX_ENTRY = struct.Struct("<II")
NO_MESSAGE = 0xFFFFFFFF  # an index entry of a removed message
MSG_DELETED = 0x80000000

# The subfields a tosser writes, by their identifiers.
SUBFIELDS = {
    0: "OADDRESS",
    1: "DADDRESS",
    2: "SENDERNAME",
    3: "RECEIVERNAME",
    4: "MSGID",
    5: "REPLYID",
    6: "SUBJECT",
    7: "PID",
    8: "TRACE",
    2000: "FTSKLUDGE",
    2001: "SEENBY2D",
    2002: "PATH2D",
    2003: "FLAGS",
    2004: "TZUTCINFO",
}


class JamError(Exception):
    pass


def read_base(base):
    """The messages of the base, in the order of the index, as dicts: "number", "attribute",
    "text" (bytes), and each subfield's name with the list of its values (bytes)."""
    try:
        with open(base + ".jhr", "rb") as f:
            headers = f.read()
        with open(base + ".jdt", "rb") as f:
            texts = f.read()
        with open(base + ".jdx", "rb") as f:
            index = f.read()
    except FileNotFoundError:
        return []
    if len(headers) < FILE_HEADER_SIZE or headers[:4] != SIGNATURE:
        raise JamError(base + ".jhr: no JAM header")
    base_number = struct.unpack_from("<I", headers, 20)[0]
    if len(index) % INDEX_ENTRY.size != 0:
        raise JamError(base + ".jdx: %d bytes, not whole entries" % len(index))
    messages = []
    for i in range(len(index) // INDEX_ENTRY.size):
        _, offset = INDEX_ENTRY.unpack_from(index, i * INDEX_ENTRY.size)
        if offset == NO_MESSAGE:
            continue
        if offset + MESSAGE_HEADER.size > len(headers):
            raise JamError("message %d: header offset %d beyond .jhr" % (i, offset))
        fields = MESSAGE_HEADER.unpack_from(headers, offset)
        signature, _revision, _reserved = fields[0:3]
        (subfield_len, _times_read, _msgid_crc, _reply_crc, _reply_to, _reply_1st, _reply_next,
         _written, _received, _processed, number, attribute, _attribute2, text_offset, text_len,
         _password_crc, _cost) = fields[3:]
        if signature != SIGNATURE:
            raise JamError("message %d: no header signature at offset %d" % (i, offset))
        if attribute & MSG_DELETED:
            continue
        if number != base_number + i:
            raise JamError("message %d: numbered %d, the index says %d" % (i, number, base_number + i))
        message = {"number": number, "attribute": attribute}
        at = offset + MESSAGE_HEADER.size
        end = at + subfield_len
        while at < end:
            lo_id, _hi_id, length = SUBFIELD_HEADER.unpack_from(headers, at)
            at += SUBFIELD_HEADER.size
            name = SUBFIELDS.get(lo_id, str(lo_id))
            message.setdefault(name, []).append(headers[at:at + length])
            at += length
        if at != end:
            raise JamError("message %d: subfields overrun their length" % i)
        if text_offset + text_len > len(texts):
            raise JamError("message %d: text beyond .jdt" % i)
        message["text"] = texts[text_offset:text_offset + text_len]
        messages.append(message)
    return messages


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: jam_reader.py BASE\n")
        return 2
    for message in read_base(sys.argv[1]):
        shown = {k: ([v.decode("latin-1") for v in value] if isinstance(value, list) else
                     value.decode("latin-1") if isinstance(value, bytes) else value)
                 for k, value in message.items()}
        print(json.dumps(shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
