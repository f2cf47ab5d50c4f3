#!/usr/bin/python3
"""Writes config.json texts and the bytes Python's json module makes of them, for
test_python_reference: each text as read and saved, and after each of the window's edits.

Usage: python_reference_cases.py OUTPUT

The texts are generated from a fixed seed, so every run writes the same file. Python itself
gives every expected text: json.loads, the edit on the object, json.dumps(obj, indent=2). The one
exception to Python's form is kept here too: a number beyond a double's range is written as the
file has it, where Python would write Infinity.

The file is a list of cases:

    case NAME
    input LENGTH            the bytes of config.json follow, then a line break
    edit OPS                OPS lines of edits follow, each applied to the text as read
    expect LENGTH           the saved bytes (LF line breaks) follow, then a line break
    ...                     more edits, each with its expected bytes
    end

An edit is one of
    update INDEX            Update with nothing edited, on the record at INDEX of `modes`
    typed INDEX NAME HOTKEY PROMPT
                            Update with each of the three boxes edited: `=` keeps the text the
                            box shows (the record's own, empty when it has no text there), any
                            other word is the typed text as UTF-16 code units in hex (`-` when
                            empty)
    add NAME HOTKEY PROMPT  Add New with the typed texts, as above
    remove INDEX            Delete of the record at INDEX
    move FROM BEFORE        the record at FROM moved before the element at BEFORE
"""

import json
import random
import struct
import sys

# Python reads and writes 1,000 levels of nesting (the reader's limit) only with room for them.
sys.setrecursionlimit(20000)

MAX_DEPTH = 1000
rng = random.Random(20261216)


# --- Numbers ---------------------------------------------------------------------------------

def big_digits(count):
    return str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(count - 1))


def number_token():
    fixed = [
        "0", "-0", "0.0", "-0.0", "-0e0", "0e0", "-0E-0", "1", "-1", "1E5", "1e+5", "1e-5",
        "1.0e+0", "0.1", "-0.1", "12.50", "100.0", "1e15", "1e16", "1e17", "0.0001", "0.00001",
        "1e-7", "1.5E-7", "5e-324", "-5e-324", "4.9e-324", "2.4703282292062328e-324",
        "2.4703282292062327e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "1.8e308", "-1.8E+308",
        "1e-400", "-1e-400", "1e400", "-1e400", "1E400", "0e400", "0e-400",
        "1e9223372036854775807", "-1e9223372036854775807", "1e9223372036854775808",
        "1e-9223372036854775808", "-1e-9223372036854775808", "1e-9223372036854775809",
        "0e9223372036854775807", "1e18446744073709551616", "1e-18446744073709551616",
        "0.5e-9223372036854775807", "1e000000000000000000000000000000005",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616",
        "-18446744073709551616", "123456789012345678901234567890.5", "NaN", "Infinity",
        "-Infinity",
    ]
    kind = rng.randrange(10)
    if kind < 5:
        return rng.choice(fixed)
    if kind == 5:
        # Integers of up to 400 digits, and the decimals they start.
        digits = big_digits(rng.choice([19, 20, 21, 40, 309, 310, 400]))
        sign = rng.choice(["", "-"])
        return sign + digits + rng.choice(["", "", ".0", ".5", "e0", "e-400", "E+1"])
    if kind == 6:
        # 400 digits after the point, or leading zeros before a digit far away.
        return rng.choice(["0.", "-0.", "1."]) + "0" * rng.choice([320, 400]) + big_digits(3)
    if kind == 7:
        return str(rng.randint(-2**70, 2**70))
    # Any finite double, in Python's own spelling or with every digit.
    while True:
        value = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if value == value and value not in (float("inf"), float("-inf")):
            break
    return rng.choice([repr(value), "%.17e" % value, "%.17E" % value, "%.20g" % value])


# --- Strings ---------------------------------------------------------------------------------

def hex_unit(unit):
    text = "\\u%04x" % unit
    return text.upper().replace("\\U", "\\u") if rng.random() < 0.3 else text


SPACES = [" ", "\\t", "\\n", "\\r", "\\u000b", "\\f", "\\u001c", "\\u001f", "\\u0085",
          "\u0085", "\u00a0", "\\u00A0", "\u1680", "\u2000", "\u200a", "\u2028", "\\u2029",
          "\u202f", "\u205f", "\u3000"]
NOT_SPACES = ["\u180e", "\u200b", "\ufeff", "\\u0000", "\\u0008", "\\u007f"]


def string_piece(lone_surrogates=True):
    kind = rng.randrange(14)
    if kind < 4:
        return "".join(rng.choice("abcxyz ABC019+-_.,:") for _ in range(rng.randint(1, 6)))
    if kind == 4:
        return rng.choice(['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "/"])
    if kind == 5:
        return hex_unit(rng.randrange(0x20))
    if kind == 6:
        return rng.choice(["\u00e9", "\u20ac", "\u65e5", "\U0001F680", "\uffff", "\ufffd",
                           "\U0010FFFF", "\u007f", "\u0080", "\u07ff", "\u0800", "\ufdd0"])
    if kind == 7:
        return rng.choice(["\\u00e9", "\\u20AC", "\\u0041", "\\ufdd0", "\\uFFFF"])
    if kind == 8:
        return rng.choice(["\\ud83d\\ude80", "\\uD834\\uDD1E", "\\udbff\\udfff", "\\ud800\\udc00"])
    if kind in (9, 10):
        return rng.choice(SPACES)
    if kind == 11:
        return rng.choice(NOT_SPACES)
    if lone_surrogates and kind == 12:
        return rng.choice(["\\ud800", "\\udbff", "\\udc00", "\\udfff", "\\uD83D", "\\ude80",
                           "\\ud83d\\u0041", "\\ude80\\ud83d", "\\ud83d\\ud83d",
                           "\\ud83d\\\\ude80", "\\udfff\\\""])
    return "\\u0000"


def string_literal(lone_surrogates=True):
    count = rng.choice([0, 1, 1, 2, 3, 5, 8])
    return '"' + "".join(string_piece(lone_surrogates) for _ in range(count)) + '"'


def key_literal():
    # Few names, some spelled with escapes, so that members are repeated.
    return rng.choice(['"a"', '"b"', '"\\u0061"', '"name"', '"n\\u0061me"', '"prompt"',
                       '"hotkey"', '""', '"\\ud800"', '"\\ud83d\\ude80"', '"\U0001F680"',
                       '"\\u0000"', string_literal()])


# --- Values and documents --------------------------------------------------------------------

class Writer:
    """Writes values with random white space; CR LF as its line break when asked."""

    def __init__(self, crlf):
        self.crlf = crlf

    def space(self):
        out = ""
        while rng.random() < 0.3:
            if self.crlf:
                out += rng.choice([" ", "\t", "\r\n", "  "])
            else:
                out += rng.choice([" ", "\t", "\n", "\r", "\n  "])
        return out

    def value(self, depth):
        kind = rng.randrange(10 if depth < 4 else 6)
        if kind == 0:
            return rng.choice(["null", "true", "false"])
        if kind in (1, 2):
            return number_token()
        if kind in (3, 4, 5):
            return string_literal()
        if kind in (6, 7):
            return self.array([self.value(depth + 1) for _ in range(rng.randrange(4))])
        return self.object([(key_literal(), self.value(depth + 1))
                            for _ in range(rng.randrange(5))])

    def array(self, items):
        if not items:
            return "[" + self.space() + "]"
        return "[" + ",".join(self.space() + item + self.space() for item in items) + "]"

    def object(self, members):
        # Now and then a member twice: another value first, or the same name written otherwise.
        written = []
        for key, value in members:
            if rng.random() < 0.15:
                written.append((key, self.value(3)))
            written.append((key, value))
            if rng.random() < 0.1:
                written.append((key, self.value(3)))
        if not written:
            return "{" + self.space() + "}"
        return "{" + ",".join(self.space() + k + self.space() + ":" + self.space() + v +
                              self.space() for k, v in written) + "}"

    def field(self):
        # A name, hotkey or prompt: mostly text, sometimes anything else.
        if rng.random() < 0.8:
            text = string_literal()
            if rng.random() < 0.3:
                # White space around a prompt, which Update trims.
                text = ('"' + "".join(rng.choice(SPACES) for _ in range(rng.randint(1, 3))) +
                        text[1:-1] + "".join(rng.choice(SPACES) for _ in range(rng.randint(0, 3)))
                        + '"')
            return text
        return self.value(3)

    def record(self):
        members = []
        for key in rng.sample(['"name"', '"hotkey"', '"prompt"'], 3):
            if rng.random() < 0.85:
                members.append((key, self.field()))
        if rng.random() < 0.4:
            members.insert(rng.randint(0, len(members)),
                           (rng.choice(['"model"', '"enabled"', '"a"', key_literal()]),
                            self.value(2)))
        if rng.random() < 0.1:
            members.append((rng.choice(['"n\\u0061me"', '"prompt"', '"hotke\\u0079"']),
                            self.field()))
        return self.object(members)

    def modes(self):
        elements = []
        for _ in range(rng.choice([0, 1, 2, 3, 4, 6])):
            elements.append(self.record() if rng.random() < 0.85 else self.value(2))
        return self.array(elements)

    def document(self):
        members = []
        if rng.random() < 0.8:
            members.append(('"api_key"', string_literal() if rng.random() < 0.8
                            else self.value(2)))
        if rng.random() < 0.9:
            members.append(('"modes"', self.modes()))
        for _ in range(rng.randrange(3)):
            members.insert(rng.randint(0, len(members)), (key_literal(), self.value(1)))
        if rng.random() < 0.05:
            # `modes` twice: the last one counts.
            members.append(('"modes"', self.modes()))
        if rng.random() < 0.03:
            members.insert(0, ('"mod\\u0065s"', rng.choice(["1", '"x"', "null", "{}"])))
            members.append(('"modes"', self.modes()))
        text = "{" + ",".join(self.space() + k + self.space() + ":" + self.space() + v +
                              self.space() for k, v in members) + "}"
        return self.space() + text + self.space()


def nested(levels):
    """`levels` of arrays and objects, one inside the other."""
    opening = []
    closing = []
    for _ in range(levels):
        if rng.random() < 0.5:
            opening.append("[")
            closing.append("]")
        else:
            opening.append('{"' + rng.choice("ab") + '":')
            closing.append("}")
    return "".join(opening) + rng.choice(["", "1"] if opening[-1] == "[" else ["1"]) + \
        "".join(reversed(closing))


def deep_documents():
    # The top level is one level; `modes`, a record and its member three.
    yield '{"api_key": "k", "deep": ' + nested(MAX_DEPTH - 1) + ', "modes": []}'
    yield ('{"modes": [{"name": "deep", "hotkey": "h", "prompt": " p ", "extra": ' +
           nested(MAX_DEPTH - 3) + '}]}')
    yield ('{"modes": [{"name": "a", "hotkey": "h"}, ' + nested(MAX_DEPTH - 2) +
           ', {"name": "b", "prompt": ' + nested(MAX_DEPTH - 3) + "}]}")


# --- What Python makes of them ---------------------------------------------------------------

def load(data):
    tokens = []

    def parse_float(token):
        value = float(token)
        if value in (float("inf"), float("-inf")):
            tokens.append(token)
            return "@@verbatim %d@@" % (len(tokens) - 1)
        return value

    return json.loads(data, parse_float=parse_float), tokens


def dump(obj, tokens):
    text = json.dumps(obj, indent=2)
    for at, token in enumerate(tokens):
        text = text.replace('"@@verbatim %d@@"' % at, token)
    return text


def is_text(value):
    return isinstance(value, str) and not value.startswith("@@verbatim ")


def utf16_word(text):
    if text == "":
        return "-"
    units = text.encode("utf-16-le", "surrogatepass")
    return "".join("%02x%02x" % (units[i + 1], units[i]) for i in range(0, len(units), 2))


def typed_text():
    """Text as typed into a box: no lone surrogates, and no line break but a line feed."""
    value = json.loads(string_literal(lone_surrogates=False))
    for gone in ("\r", "\u2029", "\u2028", "\ufdd0", "\ufdd1"):
        value = value.replace(gone, "\n")
    return value


def record_indexes(obj):
    modes = obj.get("modes", [])
    return [i for i, element in enumerate(modes) if isinstance(element, dict)]


def names_in_use(obj):
    return {element["name"] for element in obj.get("modes", [])
            if isinstance(element, dict) and is_text(element.get("name"))}


def apply(obj, op):
    """Applies `op` (its words) to `obj` as the window does."""
    kind = op[0]
    modes = obj.get("modes")
    if kind == "update":
        record = modes[int(op[1])]
        if is_text(record.get("prompt")):
            record["prompt"] = record["prompt"].strip()
    elif kind == "typed":
        record = modes[int(op[1])]
        for field, word in zip(("name", "hotkey", "prompt"), op[2:]):
            if word == "=":
                value = record.get(field)
                value = value if is_text(value) else ""
            else:
                value = from_word(word)
            record[field] = value.strip() if field == "prompt" else value
    elif kind == "add":
        if modes is None:
            modes = obj["modes"] = []
        name, hotkey, prompt = (from_word(word) for word in op[1:])
        modes.append({"name": name, "hotkey": hotkey, "prompt": prompt.strip()})
    elif kind == "remove":
        del modes[int(op[1])]
    elif kind == "move":
        source, before = int(op[1]), int(op[2])
        element = modes.pop(source)
        modes.insert(before if before < source else before - 1, element)
    else:
        raise ValueError(kind)


def from_word(word):
    if word == "-":
        return ""
    return bytes.fromhex(word).decode("utf-16-be", "surrogatepass")


def random_op(obj):
    """One of the window's edits that the document allows now, or None."""
    records = record_indexes(obj)
    choices = ["add"] + (["update", "update", "typed", "remove", "move"] if records else [])
    kind = rng.choice(choices)
    if kind == "add":
        name = typed_text()
        while name == "" or name in names_in_use(obj):
            name += rng.choice("abc\u00e9\U0001F680")
        return ["add", utf16_word(name), utf16_word(typed_text()),
                utf16_word(" " + typed_text() + rng.choice(["", "\n", "\u3000"]))]
    index = rng.choice(records)
    if kind == "update":
        return ["update", str(index)]
    if kind == "typed":
        # The name box keeps its text: a name typed anew must pass the window's checks, which
        # are not what this test is about. The record's own name passes them when it is text.
        if not is_text(obj["modes"][index].get("name")) or obj["modes"][index]["name"] == "":
            return ["update", str(index)]
        words = ["="]
        for _ in range(2):
            words.append("=" if rng.random() < 0.5 else utf16_word(typed_text()))
        return ["typed", str(index)] + words
    if kind == "remove":
        return ["remove", str(index)]
    # A row moves among the rows; elements that are no record keep their places around them.
    if len(records) < 2:
        return ["update", str(index)]
    targets = [r for r in records if r != index and
               not (records.index(r) == records.index(index) + 1)]
    if index != records[-1]:
        targets.append(records[-1] + 1)
    if not targets:
        return ["update", str(index)]
    return ["move", str(index), str(rng.choice(targets))]


# Texts made to show one thing each, first: what Python keeps that a form or a number could lose.
CHOSEN = [
    ('{"modes": [{"name": "a", "hotkey": "h", "prompt": "\\ud800 "}]}', [["update", "0"]]),
    ('{"modes": [{"name": "a", "hotkey": "h", "prompt": "\\ud800"}]}',
     [["typed", "0", "=", "0078", "="]]),
    ('{"modes": [{"name": "a", "hotkey": "h", "prompt": "\\ufeffx "}]}', [["update", "0"]]),
    ('{"modes": [{"name": "a", "hotkey": "\\ufeffh", "prompt": "p"}]}',
     [["typed", "0", "=", "=", "0070"]]),
    ('{"a": 1e9223372036854775807, "b": 1e-9223372036854775808, "modes": []}', []),
    ('{"a": [1e400, -1E400, 1.8e308, 1e-400, -0, -0.0, 1E5, 0.1, 5e-324], "modes": []}', []),
    ('{"big": [%s, -%s, %s.5], "modes": []}' % ("7" * 400, "3" * 400, "1" * 400), []),
    # Every control character, escaped both ways, around a prompt that Update trims.
    ('{"api_key": "%s", "modes": [{"name": "c", "hotkey": "h", "prompt": "%s"}]}'
     % ("".join("\\u%04X" % unit for unit in range(32)) + '\\b\\f\\n\\r\\t\\/\\"\\\\\x7f',
        "".join("\\u%04x" % unit for unit in range(32)) + "x\\/" +
        "".join("\\u%04x" % unit for unit in reversed(range(32)))),
     [["update", "0"]]),
    # A byte order mark, CR LF line breaks, and `modes` named twice: the last one counts.
    ('\ufeff{\r\n"modes": [{"name": "first"}],\r\n"api_key": "k",\r\n'
     '"modes": [{"name": "a", "name": "b", "prompt": " p ", "prompt": " q "}, 2]\r\n}\r\n',
     [["update", "0"], ["move", "0", "2"], ["remove", "0"]]),
]


def cases():
    for number, (text, ops) in enumerate(CHOSEN):
        yield "chosen %d" % number, text, [ops] if ops else []
    writers = [Writer(False)] * 9 + [Writer(True)]
    for number in range(2600):
        text = rng.choice(writers).document()
        if rng.random() < 0.05:
            text = "\ufeff" + text
        yield "generated %d" % number, text, None
    for number, text in enumerate(deep_documents()):
        yield "deep %d" % number, text, None
    # Each number and each string piece at least once, in a record's fields and elsewhere.
    for number in range(300):
        token = number_token()
        piece = string_literal()
        yield "values %d" % number, (
            '{"api_key": %s, "modes": [{"name": %s, "hotkey": %s, "prompt": %s}, %s], "n": [%s]}'
            % (piece, string_literal(), token, piece, token, token)), None


def main():
    out = []
    for name, text, chosen in cases():
        data = text.encode("utf-8")
        obj, tokens = load(data)
        assert isinstance(obj, dict)
        out.append(b"case %s\ninput %d\n" % (name.encode(), len(data)) + data + b"\n")
        edits = [[]]
        if chosen is not None:
            edits += chosen
        elif name.startswith("deep"):
            # Their written form is megabytes long: one edit of the deepest record is enough.
            if name == "deep 1":
                edits.append([["update", "0"]])
        else:
            edits += [[["update", str(i)]] for i in record_indexes(obj)[:3]]
            for _ in range(3):
                edits.append([])
                state = load(data)[0]
                for _ in range(rng.choice([1, 1, 1, 2, 4])):
                    op = random_op(state)
                    edits[-1].append(op)
                    apply(state, op)
        for ops in edits:
            state, _ = load(data)
            for op in ops:
                apply(state, op)
            expected = dump(state, tokens).encode("ascii")
            out.append(b"edit %d\n" % len(ops))
            for op in ops:
                out.append(" ".join(op).encode() + b"\n")
            out.append(b"expect %d\n" % len(expected) + expected + b"\n")
        out.append(b"end\n")
    with open(sys.argv[1], "wb") as file:
        file.write(b"".join(out))


if __name__ == "__main__":
    main()
