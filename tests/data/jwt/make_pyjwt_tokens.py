#!/usr/bin/python3
"""Writes pyjwt_tokens.txt: tokens made by PyJWT (Debian python3-jwt), one per
line, tab-separated: name, key text, expected reason, token.

The service signs with the Base64 text of the key as the HMAC key, so each
token is made with base64(key) as PyJWT's secret, except the one that shows a
token signed with the raw key text being refused. Run once:
    /usr/bin/python3 make_pyjwt_tokens.py > pyjwt_tokens.txt
"""
import base64

import jwt

OK = "JWT signature verified"
YEAR_2100 = 4102444800
YEAR_3000 = 32503680000


def b64(text):
    return base64.b64encode(text.encode()).decode()


LONG_KEY = "a-shared-key-that-is-longer-than-forty-eight-characters-0123456789"

cases = [
    ("secret", "secret", b64("secret"), "HS256", {"sub": "student", "exp": YEAR_2100}, OK),
    ("far_future", "secret", b64("secret"), "HS256",
     {"exp": YEAR_3000, "iat": 1700000000, "name": "\u00e9l\u00e8ve"}, OK),
    ("long_key", LONG_KEY, b64(LONG_KEY), "HS256", {"exp": YEAR_2100}, OK),
    ("punctuated_key", "k3y+/=with spaces?", b64("k3y+/=with spaces?"), "HS256",
     {"exp": YEAR_2100, "role": "grader"}, OK),
    ("expired", "secret", b64("secret"), "HS256", {"exp": 1000000000},
     "JWT invalid. Token expired"),
    ("raw_key", "secret", "secret", "HS256", {"exp": YEAR_2100},
     "JWT invalid. Signature verification failed"),
    ("hs512", "secret", b64("secret"), "HS512", {"exp": YEAR_2100},
     "JWT invalid. Signature verification failed"),
]

for name, key, secret, alg, payload, expected in cases:
    token = jwt.encode(payload, secret, algorithm=alg)
    if isinstance(token, bytes):
        token = token.decode()
    print("\t".join([name, key, expected, token]))
