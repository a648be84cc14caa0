#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ from the test fixtures.

Run from anywhere: python3 fuzz/make_corpus.py. The files are committed; run
again after the fixtures change. Each seed is named after where it comes from.
"""
import json
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data"
OUT = ROOT / "fuzz" / "corpus"


def rxn_files():
    return sorted(DATA.glob("cgr_rdkit/*.rxn")) + sorted(DATA.glob("grading/*.rxn")) + sorted(
        DATA.glob("stereo/*.rxn"))


def molfiles_of(rxn_text):
    """The component molfiles of an RXN text, each through its "M  END" line."""
    lines = rxn_text.splitlines()
    out, current = [], None
    for line in lines:
        if line.startswith("$MOL"):
            current = []
            continue
        if current is not None:
            current.append(line)
            if line == "M  END":
                out.append("\n".join(current) + "\n")
                current = None
    return out


def write(target, name, data):
    folder = OUT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


def json_seeds():
    write("json_document", "substitution-request.json", (ROOT / "examples" / "substitution-request.json").read_text())
    docs = {
        "empty-object": "{}",
        "empty-array": "[]",
        "nested": '{"a": {"b": [1, 2.50, -0, 1e5, true, false, null]}, "c": "x"}',
        "escapes": r'{"s": "\u00e9\/\"\\\b\f\n\r\t", "surrogates": "\ud83d\ude00", "name\u0041": 1}',
        "duplicates": '{"student": {"mol": "a", "mol": "b"}, "student": 3}',
        "grade-present": '{"student": {"grade": 0.25, "mol": ""}}',
        "request-shape": json.dumps({"student": {"mol": "$RXN\\n"}, "corectopt": {"nbmol": "1"},
                                     "correction": {"mol_1": "$RXN\\n"}, "scaffold": {"scaffold": ""},
                                     "stereoopt": {"opt": "0"}, "attemptid": {"id": "a-1"}}),
        "deep": "[" * 40 + "]" * 40,
        # The deepest nesting read, one level more, and a student object 64
        # levels down.
        "depth-64": "[" * 64 + "]" * 64,
        "depth-65": "[" * 65 + "]" * 65,
        "depth-64-objects": '{"student": ' * 63 + "{}" + "}" * 63,
        # Renderings within twice the text plus 1 MiB and past it.
        "render-within-bound": "[" * 64 + ",".join(["0"] * 10000) + "]" * 64,
        "render-past-bound": "[" * 64 + ",".join(["0"] * 20000) + "]" * 64,
        "planted-grades": r'{"student": {"grade": 7, "mol": "", "gr\u0061de": 1, "\u0067rade": {}, "grade": "x"}}',
        "numbers": "[0, -1, 1.5E+3, 2e-7, 123456789012345678901234567890]",
        "bytes-beyond-ascii": '{"t": "caf\u00e9"}'.replace("\\u00e9", "\u00e9"),
    }
    for name, text in docs.items():
        write("json_document", name + ".json", text)
    # Grading requests around the reaction fixtures, one correction each.
    for rxn in sorted(DATA.glob("grading/*.rxn")) + sorted(DATA.glob("stereo/*.rxn")):
        text = rxn.read_text()
        doc = {"student": {"mol": text}, "corectopt": {"nbmol": 1}, "correction": {"mol_1": text},
               "scaffold": {"scaffold": ""}, "stereoopt": {"opt": "1"}, "attemptid": {"id": rxn.stem}}
        write("json_document", f"request-{rxn.parent.name}-{rxn.stem}.json", json.dumps(doc, indent=1))


def molfile_seeds():
    for rxn in rxn_files():
        # The first reactant and the last product of each reaction.
        mols = molfiles_of(rxn.read_text())
        for i in sorted({0, len(mols) - 1}):
            write("molfile", f"{rxn.parent.name}-{rxn.stem}-{i}.mol", mols[i])
    for mol in sorted(DATA.glob("stereo/*.mol")):
        if "shuffled" not in mol.name:
            write("molfile", f"stereo-{mol.name}", mol.read_text())
    # A CGR molfile with data S-groups, charges, radicals, isotopes and colour fields.
    write("molfile", "cgr-with-fields.sdf", """cgr
  brisendal

  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.5000    0.0000    0.0000 O   0  5  0  0  0  0  0  0  0  2  0  0
    3.0000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  3  0  0
    4.5000    0.0000    0.0000 Cl  0  0  0  0  0  0  0  0  0  4  0  0
  1  2  8  0  0  0  0
  2  3  2  0  0  0  0
  3  4  1  0  0  0  0
M  CHG  2   2  -1   3   1
M  RAD  1   4   2
M  ISO  1   1  13
M  STY  2   1 DAT   2 DAT
M  SAL   1  2   1   2
M  SDT   1 dynbond
M  SED   1 0>1
M  SAL   2  1   2
M  SDT   2 dynatom
M  SED   2 c+1
M  END
>  <ACOL>
C1/C2
O
N
Cl

>  <BCOL>
bonds,1:b1,2:b2

$$$$
""")


def chain_seeds():
    for rxn in rxn_files():
        text = rxn.read_text()
        write("reaction_chain", f"{rxn.parent.name}-{rxn.stem}.rxn", text)
    # As the request document carries it: line breaks written as \n.
    for rxn in rxn_files()[:6]:
        write("reaction_chain", f"escaped-{rxn.stem}.txt", rxn.read_text().replace("\n", "\\n"))


def scheme_seeds():
    write("scheme", "service-scheme.xml", (ROOT / "run" / "t0t3l2u4FCUR.xml").read_text())
    head = '<?xml version="1.0"?>\n<Fragmentations UseHDR="h">\n  <Header StrictFrg="False">scheme</Header>\n'
    tail = "</Fragmentations>\n"
    families = [
        ("E", "A", "NoCB", ""),
        ("I", "A", "NoCB", ""),
        ("I", "NoCA", "B", ""),
        ("I", "A", "B", ""),
        ("II", "A", "NoCB", 'Extended="NoFX"'),
        ("II", "NoCA", "B", 'Extended="NoFX"'),
        ("II", "A", "B", 'Extended="NoFX"'),
        ("II", "A", "NoCB", 'Extended="FX"'),
        ("II", "NoCA", "B", 'Extended="FX"'),
        ("II", "A", "B", 'Extended="FX"'),
        ("III", "A", "NoCB", ""),
    ]
    for i, (top, atm, bnd, ext) in enumerate(families):
        for variant, extra in enumerate(['', 'DoAllWays="True" AtomPairs="True" Cycle="True"',
                                         'ColorAField="ACOL" ColorBField="BCOL" MarkAtom="3" DynBnd="1" '
                                         'FormalCharge="True" Radical="True" Isotope="True"']):
            entry = (f'  <Fragmentation Min="1" Max="4" Topology="{top}" Atom="{atm}" Bond="{bnd}" '
                     f'{ext} {extra}/>\n')
            write("scheme", f"family-{i}-{top}-{atm}-{bnd}-{variant}.xml", head + entry + tail)
    write("scheme", "strict-two-entries.xml",
          '<Fragmentations><Header StrictFrg="True">s</Header>'
          '<Fragmentation Min="2" Max="6" Topology="I" Atom="A" Bond="B" DynBnd="2">text</Fragmentation>'
          '<!-- c --><Fragmentation Min="0" Max="0" Topology="E" Atom="Ph" Bond="NoCB"/></Fragmentations>')


def token_seeds():
    for line in (DATA / "jwt" / "pyjwt_tokens.txt").read_text().splitlines():
        fields = line.split("\t")
        if len(fields) >= 4:
            write("bearer_token", f"pyjwt-{fields[0]}.txt", "Bearer " + fields[3])
    pairs = {
        "claims-valid": ('{"alg":"HS256","typ":"JWT"}', '{"exp":4102444800,"sub":"student"}'),
        "claims-expired": ('{"alg":"HS256"}', '{"exp":1000000000}'),
        "claims-no-exp": ('{"alg":"HS256"}', '{"sub":"x"}'),
        "claims-hs512": ('{"alg":"HS512"}', '{"exp":4102444800}'),
        "claims-string-exp": ('{"alg":"HS256"}', '{"exp":"4102444800"}'),
        "claims-big-exp": ('{"alg":"HS256"}', '{"exp":99999999999999999999}'),
    }
    for name, (header, payload) in pairs.items():
        write("bearer_token", name + ".bin", header.encode() + b"\0" + payload.encode())
    write("bearer_token", "base64-text.txt", "aGVsbG8gd29ybGQ=\r\nYQ==")


def inchi_seeds():
    lines = [
        "InChI=1/2C4H10O/c2*1-3-4(2)5/h2*4-5H,3H2,1-2H3/t2*4-/m10/s1",
        "InChI=1/C2H6O/c1-2-3/h3H,2H2,1H3/i2D/t2-/m0/s1",
        "InChI=1/C4H10/t2-,3+/m1/s1",
        "InChI=1/C4H10O.C4H8/c1-3-4(2)5;1-3-4-2/h4-5H,3H2,1-2H3;3-4H,1-2H3/b;4-3+/t4-;/m1./s1",
        "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+\tAuxInfo=1/1/N:1",
        "InChI=1/C8H14O2/c1-6-2-4-7(5-3-6)8(9)10/h6-7H/t6-,7+",
        "InChI=1/CHBrClF/c2-1(3)4/h1H/t1-/m1/s1",
        "InChI=1/X/t2-;;4+/m0",
        "InChI=1/X/t;4-;",
        "InChI=1/C4H8/b4-3+/i1+1",
        "InChI=1/X/b2*4-3+;5-6-/t333*1-/m1",
        "InChI=1/",
        "InChI=1/C2H6O.ClH.Na/",
        "InChI=1/C4H10O/c1-3-4(2)5/h4-5H,3H2,1-2H3/t4?",
        "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+/i1+1",
        "InChI=1/2C4H10O/c2*1-3-4(2)5/t2*4-/m11/s1",
        "InChI=1/X/t2-;;4+/m1",
        "InChI=1/C4H10/t2-,3+/f/r/m1/s1",
        "attempt id: a-1 b/2 \xe9",
    ]
    for i, line in enumerate(lines):
        write("inchi_layers", f"line-{i}.txt", line)


def indigo_frames_seeds():
    """Payloads of the messages to and from the Indigo workers, as the service
    sends them: texts with CR LF line ends; a job's kind byte has bit 0 for a
    reaction and bit 1 for a Kekule form (dearomatize)."""
    def entries(items):
        out = struct.pack("<I", len(items))
        for flag, text in items:
            data = text.encode()
            out += bytes([flag]) + struct.pack("<I", len(data)) + data
        return out

    def crlf(text):
        return text.replace("\n", "\r\n")

    substitution = crlf((DATA / "grading" / "substitution.rxn").read_text())
    aromatic = [crlf(m) for m in molfiles_of((DATA / "grading" / "indole_alkylation_aromatic.rxn").read_text())]
    written = [crlf(m) for m in molfiles_of((DATA / "grading" / "indole_alkylation.rxn").read_text())]
    seeds = {
        "jobs-none": entries([]),
        "jobs-molecule-aromatize": entries([(0, aromatic[1])]),
        "jobs-molecule-dearomatize": entries([(2, aromatic[0])]),
        "jobs-reaction-aromatize": entries([(1, substitution)]),
        "jobs-reaction-dearomatize": entries([(3, substitution)]),
        "jobs-blocks-dearomatize": entries([(2, m) for m in aromatic]),
        "jobs-empty-texts": entries([(0, ""), (1, ""), (2, ""), (3, "")]),
        "answer-none": entries([]),
        "answer-written-and-failed": entries([(1, written[0]), (0, ""), (1, written[3])]),
        "answer-blocks": entries([(1, m) for m in written]),
    }
    for name, data in seeds.items():
        write("indigo_frames", name + ".bin", data)


def http_seeds():
    grading = (ROOT / "examples" / "substitution-request.json").read_bytes()
    body = b'{"student": {"mol": ""}}'
    chunked = b"Transfer-Encoding: chunked\r\n\r\n"
    requests = {
        "get-time": b"GET /time HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "get-time-http10": b"GET /time HTTP/1.0\r\n\r\n",
        "get-query": b"GET /time?x=%41&y HTTP/1.1\r\nHost: h\r\n\r\n",
        "get-nothing": b"GET /nothing HTTP/1.1\r\n\r\n",
        "get-greeting": b"GET /greeting/Ada HTTP/1.1\r\nHost: h\r\n\r\n",
        "get-greeting-escaped": b"GET /greeting/A%2Fd%zz HTTP/1.1\r\n\r\n",
        "get-greeting-empty": b"GET /greeting/ HTTP/1.1\r\n\r\n",
        "get-greeting-two-segments": b"GET /greeting/a/b HTTP/1.1\r\n\r\n",
        "head-time": b"HEAD /time HTTP/1.1\r\nHost: h\r\n\r\n",
        "trace": b"TRACE /veskacgr HTTP/1.1\r\nMax-Forwards: 0\r\n\r\n",
        "options-star": b"OPTIONS * HTTP/1.1\r\n\r\n",
        "unknown-method": b"BREW /greeting/pot HTTP/1.1\r\nContent-Length: 3\r\n\r\ntea",
        "lowercase-method": b"get /time HTTP/1.1\r\n\r\n",
        "post-length": b"POST /veskacgr HTTP/1.1\r\nContent-Type: application/json\r\n"
                       b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body,
        "post-grading-request": b"POST /veskacgr HTTP/1.1\r\nAuthorization: Bearer e30.e30.x\r\n"
                                b"Content-Length: " + str(len(grading)).encode() + b"\r\n\r\n" + grading,
        "post-length-zero": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "post-length-short": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
        "post-length-twice": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok",
        "post-length-differ": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
        "post-length-list": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 2, 2\r\n\r\nok",
        "post-length-signed": b"POST /veskacgr HTTP/1.1\r\nContent-Length: +2\r\n\r\nok",
        "post-length-huge": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "post-length-over-limit": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
        "post-chunked": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"5\r\n{\"a\":\r\n2\r\n1}\r\n0\r\n\r\n",
        "post-chunked-extension": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"3;name=v\r\nabc\r\n0\r\n\r\n",
        "post-chunked-trailer": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n",
        "post-chunked-bad-size": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"zz\r\nabc\r\n0\r\n\r\n",
        "post-chunked-huge-size": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"ffffffffffffffffff\r\n",
        "post-chunked-over-limit": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"1000001\r\n",
        "post-chunked-no-end": b"POST /veskacgr HTTP/1.1\r\n" + chunked + b"3\r\nabc\r\n",
        "post-chunked-and-length": b"POST /veskacgr HTTP/1.1\r\nContent-Length: 3\r\n" + chunked + b"3\r\nabc\r\n0\r\n\r\n",
        "post-gzip-then-chunked": b"POST /veskacgr HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                                  b"2\r\n\x1f\x8b\r\n0\r\n\r\n",
        "post-transfer-gzip": b"POST /veskacgr HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n\x1f\x8b",
        "post-content-gzip": b"POST /veskacgr HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x00",
        "expect-continue": b"POST /veskacgr HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok",
        "expect-continue-upper": b"POST /veskacgr HTTP/1.1\r\nEXPECT: 100-CONTINUE\r\nContent-Length: 0\r\n\r\n",
        "folded-header": b"GET /time HTTP/1.1\r\nX-Folded: one\r\n two\r\n\ttab\r\n\r\n",
        "folded-first-line": b"GET /time HTTP/1.1\r\n folded\r\n\r\n",
        "header-no-colon": b"GET /time HTTP/1.1\r\nNoColon\r\n\r\n",
        "header-space-before-colon": b"GET /time HTTP/1.1\r\nHost : x\r\n\r\n",
        "header-empty-value": b"GET /time HTTP/1.1\r\nX-Empty:\r\n\r\n",
        "header-high-bytes": b"GET /time HTTP/1.1\r\nX-Name: caf\xc3\xa9\xff\r\n\r\n",
        "bare-line-feeds": b"GET /time HTTP/1.1\nHost: x\n\n",
        "request-line-short-version": b"GET /time HTTP\r\n\r\n",
        "version-http2": b"GET /time HTTP/2.0\r\n\r\n",
        "version-http09": b"GET /time\r\n\r\n",
        "leading-empty-line": b"\r\nGET /time HTTP/1.1\r\n\r\n",
        "two-requests": b"GET /time HTTP/1.1\r\n\r\nGET /greeting/x HTTP/1.1\r\n\r\n",
        "long-target": b"GET /" + b"a" * 200 + b" HTTP/1.1\r\n\r\n",
        "many-headers": b"GET /time HTTP/1.1\r\n" + b"".join(b"X-%d: %d\r\n" % (i, i) for i in range(20)) + b"\r\n",
        "head-unended": b"GET /time HTTP/1.1\r\nHost: x\r\n",
        # Framing: chunked is the one transfer coding, and only as the last;
        # the target's path routes; HTTP/1.1 needs Host.
        "post-chunked-then-gzip": b"POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
                                  b"2\r\n{}\r\n0\r\n\r\n",
        "post-xchunked": b"POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
        "post-transfer-two-lines": b"POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n"
                                   b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
        "post-chunked-parameter": b"POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: , chunked;p=1\r\n\r\n"
                                  b"2\r\n{}\r\n0\r\n\r\n",
        "absolute-form": b"POST http://127.0.0.1:9090/veskacgr?x=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}",
        "absolute-form-no-path": b"GET https://host HTTP/1.1\r\nHost: host\r\n\r\n",
        "http11-without-host": b"GET /time HTTP/1.1\r\nAccept: */*\r\n\r\n",
        "http10-without-host": b"POST /veskacgr HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}",
    }
    # Chunked bodies: many chunks with extensions, trailers, and lines past
    # every limit: the chunk line of 4 KiB, the trailer section of 16 KiB
    # and the parser library's own 64 KiB per field.
    head = b"POST /veskacgr HTTP/1.1\r\nHost: x\r\n" + chunked
    requests.update({
        "chunked-many-chunks": head + b"".join(b"%x;n%d=v\r\n%s\r\n" % (len(body[:i]), i, body[:i])
                                               for i in range(1, 12)) + b"0\r\n\r\n",
        "chunked-quoted-extension": head + b"2;a=\"q\\\"s\";b\r\n{}\r\n0;end\r\n\r\n",
        "chunked-trailers": head + b"2\r\n{}\r\n0\r\nX-T: 1\r\nX-U:\r\nHost: y\r\n\r\n",
        "chunked-trailer-folded": head + b"2\r\n{}\r\n0\r\nX-T: 1\r\n 2\r\n\r\n",
        "chunked-trailer-unended": head + b"2\r\n{}\r\n0\r\nX-T: 1\r\n",
        "chunked-extension-4k": head + b"1;" + b"e" * 4092 + b"\r\n{\r\n0\r\n\r\n",
        "chunked-extension-long": head + b"1;" + b"e" * 70000 + b"\r\n{\r\n0\r\n\r\n",
        "chunked-trailer-16k": head + b"1\r\n{\r\n0\r\nX-T: " + b"v" * (16384 - 9) + b"\r\n\r\n",
        "chunked-trailer-lines": head + b"1\r\n{\r\n0\r\n" + b"X-T: a\r\n" * 3000 + b"\r\n",
        "chunked-trailer-value-64k": head + b"1\r\n{\r\n0\r\nX-T: " + b"v" * 65536 + b"\r\n\r\n",
        "chunked-trailer-name-70k": head + b"1\r\n{\r\n0\r\n" + b"n" * 70000 + b": v\r\n\r\n",
    })
    # Fields: at most 100 in a head; a head of some 4,000 short ones. Host
    # once, a host with an optional port; no transfer coding and no 100
    # Continue in HTTP/1.0.
    def fields(n, value=b"v"):
        return b"".join(b"X-%d: %s\r\n" % (i, value) for i in range(n))
    short_fields = b"POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
    short_fields += b"a:\r\n" * ((16383 - 2 - len(short_fields)) // 4) + b"\r\n"
    requests.update({
        "fields-100": b"GET /time HTTP/1.1\r\nHost: x\r\n" + fields(99) + b"\r\n",
        "fields-101": b"GET /time HTTP/1.1\r\nHost: x\r\n" + fields(100) + b"\r\n",
        "fields-100-long": b"POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                           + fields(98, b"v" * 140) + b"\r\n{}",
        "fields-4000-short": short_fields,
        "host-twice": b"GET /time HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n",
        "host-blank-inside": b"GET /time HTTP/1.1\r\nHost: a b\r\n\r\n",
        "host-user-path": b"GET /time HTTP/1.1\r\nHost: u@h/p\r\n\r\n",
        "host-ipv6-port": b"GET /time HTTP/1.1\r\nHost: [::ffff:127.0.0.1]:9090\r\n\r\n",
        "http10-chunked": b"POST /veskacgr HTTP/1.0\r\n" + chunked + b"2\r\n{}\r\n0\r\n\r\n",
        "http10-expect-continue": b"POST /veskacgr HTTP/1.0\r\nExpect: 100-continue\r\n"
                                  b"Content-Length: 2\r\n\r\n{}",
    })
    for name, data in requests.items():
        write("http_request", name + ".http", data)


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    json_seeds()
    molfile_seeds()
    chain_seeds()
    scheme_seeds()
    token_seeds()
    inchi_seeds()
    indigo_frames_seeds()
    http_seeds()
    for folder in sorted(OUT.iterdir()):
        print(folder.name, len(list(folder.iterdir())))


if __name__ == "__main__":
    main()
