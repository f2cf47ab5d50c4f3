#!/usr/bin/python3
"""Writes byte strings and what Python's UTF-8 decoder makes of them, for test_utf8_text.

Usage: utf8_cases.py OUTPUT [FILE...]

The byte strings: hand-picked edges (overlong forms, encoded surrogates, code points beyond
U+10FFFF, sequences cut short, stray continuation bytes, the largest four-byte character, byte
order marks), the FILEs given (the fuzz target's corpus), and strings drawn from a fixed seed, so
that every run writes the same file. Python itself gives every expected value:

    case NAME
    HEX                     the bytes, in hex ("-" when empty)
    strict OFFSET           UnicodeDecodeError.start of the strict decode, -1 when there is none
    refused UNITS           the decode with errors="replace"
    kept UNITS              the same, but with a surrogate's three bytes taken as that surrogate
                            (Python's "surrogatepass", where it applies)
    written JSON            json.dumps() of the text decoded as for `kept`

UNITS are CODE:LENGTH in hex, one for each character of the decoded text: its code point and the
bytes it was decoded from; CODE is "?" for the U+FFFD that stands in for ill-formed bytes. "-"
when there is none.
"""

import codecs
import json
import random
import sys

rng = random.Random(20270104)

NAMED = [
    ("empty", b""),
    ("ASCII", b"a~\x7f\x00"),
    ("two bytes, smallest and largest", b"\xc2\x80\xdf\xbf"),
    ("three bytes, smallest and largest", b"\xe0\xa0\x80\xef\xbf\xbf"),
    ("four bytes, smallest", b"\xf0\x90\x80\x80"),
    ("four bytes, largest: U+10FFFF", b"\xf4\x8f\xbf\xbf"),
    ("U+D7FF and U+E000 around the surrogates", b"\xed\x9f\xbf\xee\x80\x80"),
    ("a U+FFFD of the text's own", b"\xef\xbf\xbd"),
    ("byte order mark", b"\xef\xbb\xbf{}"),
    ("two byte order marks", b"\xef\xbb\xbf\xef\xbb\xbf"),
    ("byte order mark cut short", b"\xef\xbb{}"),
    ("UTF-16 byte order marks", b"\xff\xfe{\x00\xfe\xff"),
    ("overlong NUL", b"\xc0\x80"),
    ("overlong slash, two bytes", b"\xc0\xaf"),
    ("overlong C1", b"\xc1\xbf"),
    ("overlong slash, three bytes", b"\xe0\x80\xaf"),
    ("overlong, three bytes, largest", b"\xe0\x9f\xbf"),
    ("overlong slash, four bytes", b"\xf0\x80\x80\xaf"),
    ("overlong, four bytes, largest", b"\xf0\x8f\xbf\xbf"),
    ("overlong space, two and three bytes", b"\xc0\xa0\xe0\x80\xa0"),
    ("high surrogate", b"\xed\xa0\x80"),
    ("low surrogate", b"\xed\xbf\xbf"),
    ("surrogate pair, each encoded", b"\xed\xa0\xbd\xed\xb8\x80"),
    ("surrogate cut short", b"\xed\xa0"),
    ("surrogate, then ASCII", b"\xed\xb0\x80x"),
    ("beyond U+10FFFF", b"\xf4\x90\x80\x80"),
    ("largest four-byte form", b"\xf7\xbf\xbf\xbf"),
    ("leads F5 to FF", b"\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff"),
    ("five-byte form", b"\xf8\x88\x80\x80\x80"),
    ("six-byte form", b"\xfc\x84\x80\x80\x80\x80"),
    ("two bytes cut short at the end", b"a\xc3"),
    ("three bytes cut short at the end", b"a\xe2\x82"),
    ("four bytes cut short at the end", b"a\xf0\x9f\x9a"),
    ("four bytes cut to their lead", b"\xf0"),
    ("cut short by ASCII", b"\xe2\x82a\xf0\x9f\x9ab"),
    ("cut short by a lead byte", b"\xe2\x82\xc3\xa9\xf0\x9f\xe2\x82\xac"),
    ("stray continuation byte", b"a\x80b"),
    ("stray continuation bytes, many", b"\x80\xbf\x80\xbf\x80"),
    ("continuation byte after a whole character", b"\xc3\xa9\xa9"),
    ("continuation bytes after four bytes", b"\xf0\x9f\x9a\x80\x80\x80\x80"),
    ("Latin-1", b"caf\xe9"),
    ("NEL and NBSP as Latin-1", b"\x85\xa0"),
    ("white space in UTF-8", b"\xc2\x85\xc2\xa0\xe3\x80\x80\xe2\x80\xa8"),
]

# What the random strings are made of: bytes of every kind (lead bytes of each length and range,
# continuation bytes of each range), and whole characters around the edges, which make up half
# of each string, so that some are well-formed and the others go wrong at any place.
BYTES = [bytes([b]) for b in
         (0x00, 0x20, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2,
          0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xf8, 0xff)]
CHARACTERS = [c.encode() for c in ("a", "\x7f", "\x80", "é", "\u07ff", "\u0800", "€", "\ud7ff",
                                   "\ue000", "\ufeff", "\uffff", "\U00010000", "🚀",
                                   "\U0010ffff")]
SURROGATES = [b"\xed\xa0\x80", b"\xed\xbf\xbf"]


def random_case():
    pieces = (CHARACTERS, BYTES, CHARACTERS, SURROGATES)
    data = b"".join(rng.choice(rng.choice(pieces)) for _ in range(rng.randint(1, 8)))
    # ASCII before and after, so that the check's steps of eight bytes meet every alignment.
    return b"x" * rng.randint(0, 9) + data + b"y" * rng.choice((0, 1, 9))


def recording_handler(spans, surrogates):
    pass_surrogate = codecs.lookup_error("surrogatepass")
    replace = codecs.lookup_error("replace")

    def handle(error):
        if surrogates:
            try:
                text, end = pass_surrogate(error)
                spans[error.start] = end - error.start
                return text, end
            except UnicodeDecodeError:
                pass
        text, end = replace(error)
        spans[error.start] = end - error.start
        return text, end
    return handle


def decode(data, surrogates):
    """The decoded text and its units."""
    spans = {}
    name = "utf8_cases_kept" if surrogates else "utf8_cases_refused"
    codecs.register_error(name, recording_handler(spans, surrogates))
    text = data.decode("utf-8", name)
    out = []
    at = 0
    for character in text:
        if at in spans and character == "\ufffd":
            out.append("?:%x" % spans[at])
        else:
            out.append("%x:%x" % (ord(character), spans.get(at) or len(character.encode())))
        at += spans.get(at) or len(character.encode())
    assert at == len(data)
    return text, " ".join(out) or "-"


def strict(data):
    try:
        data.decode("utf-8")
        return -1
    except UnicodeDecodeError as error:
        return error.start


def main():
    cases = list(NAMED)
    for path in sys.argv[2:]:
        with open(path, "rb") as file:
            cases.append(("file " + path.rsplit("/", 2)[-2] + "/" + path.rsplit("/", 1)[-1],
                          file.read()))
    cases += [("random %d" % i, random_case()) for i in range(3000)]
    with open(sys.argv[1], "w", encoding="ascii") as out:
        for name, data in cases:
            out.write("case %s\n%s\n" % (name, data.hex() or "-"))
            out.write("strict %d\n" % strict(data))
            out.write("refused %s\n" % decode(data, False)[1])
            text, units = decode(data, True)
            out.write("kept %s\n" % units)
            out.write("written %s\n" % json.dumps(text))


main()
