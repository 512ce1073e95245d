#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz harnesses (corpus/state and corpus/audio).

The seeds are small, readable scripts of what hosts do; the fuzzer mutates from them. Run it
again after changing the script format of AudioFuzz.cpp or the parameter set.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
IDS = ["threshold", "lookahead", "auto", "width", "lowFreq", "highFreq", "range",
       "mode", "listen", "live", "inGain", "outGain", "gainMatch", "bypass"]


def envelope(xml: str) -> bytes:
    text = xml.encode()
    return struct.pack("<II", 0x21324356, len(text) + 1) + text + b"\0"


def state_xml(values: dict, root="STATE", extra="", attrs="") -> str:
    params = "".join(f'<PARAM id="{k}" value="{v}"/>' for k, v in values.items())
    return f'<?xml version="1.0" encoding="UTF-8"?> <{root}{attrs}>{params}{extra}</{root}>'


DEFAULTS = {"auto": 1, "bypass": 0, "gainMatch": 0, "highFreq": 10000, "inGain": 0, "listen": 0,
            "live": 0, "lookahead": 8, "lowFreq": 5000, "mode": 1, "outGain": 0, "range": 12,
            "threshold": -4, "width": 0.8}

STATE_SEEDS = {
    # kind byte 0: the block as it stands
    "fresh": b"\0" + envelope(state_xml(DEFAULTS)),
    "moved": b"\0" + envelope(state_xml({**DEFAULTS, "threshold": -9.5, "lookahead": 3.2, "mode": 0,
                                         "lowFreq": 4321, "gainMatch": 1, "live": 1})),
    "dark": b"\0" + envelope(state_xml(DEFAULTS, attrs=' darkMode="1"')),
    "clamp": b"\0" + envelope(state_xml({"threshold": 5, "mode": 0.05, "lowFreq": 5000.6, "range": "abc",
                                         "width": -1e30, "inGain": "nan", "outGain": "inf"})),
    "unknown": b"\0" + envelope(state_xml({"mystery": 42}, root="state",
                                          extra='<EXTRA a="b"><PARAM id="range" value="3"/></EXTRA>')),
    "duplicates": b"\0" + envelope(state_xml({"range": 3}) .replace("</STATE>", '<PARAM id="range" value="7"/></STATE>')),
    "empty_root": b"\0" + envelope("<STATE/>"),
    "huge_length": b"\0" + struct.pack("<II", 0x21324356, 0x7FFFFFFF) + state_xml({"range": 3}).encode() + b"\0",
    "wrong_root": b"\0" + envelope(state_xml({"range": 3}, root="PRESET")),
    "not_xml": b"\0" + struct.pack("<II", 0x21324356, 20) + b"<STATE><PARAM id=\"th",
    # kind byte 1: XML text only
    "text_moved": b"\1" + state_xml({**DEFAULTS, "highFreq": 15999, "lowFreq": 2000, "auto": 0}).encode(),
    "text_entities": b"\1" + b'<STATE note="&lt;&amp;&#x41;"><PARAM id="width" value="1.37e0"/><!-- c --></STATE>',
    # kind byte 2: restored twice
    "twice_lookahead": b"\2" + envelope(state_xml({**DEFAULTS, "lookahead": 15, "live": 0})),
}

# ---------------------------------------------------------------------------------------------
# Audio scripts: one operation byte (mod 8) and its arguments, as AudioFuzz.cpp reads them.
RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000]


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def prepare(rate, stereo=True, block=512, how=0):
    return bytes([0, RATES.index(rate), 1 if stereo else 0]) + u16(block) + bytes([how])


def prepare_odd_rate(rate, stereo=True, block=512):
    return bytes([0, 200]) + u32(rate - 8000) + bytes([1 if stereo else 0]) + u16(block) + bytes([1])


def channel(pattern, level_db=6, seed=12345, extra=b""):
    return bytes([pattern, level_db]) + u32(seed) + extra


def noise(level_db=6, seed=1):
    return channel(2, level_db, seed)


def tone(hz_fraction, level_db=6):
    return channel(1, level_db, 0, u16(int(hz_fraction * 65535)))


def special(index):
    return channel(3, 0, 0, bytes([index]))


def sprinkled(specials):  # [(position, index)]
    extra = bytes([len(specials)]) + b"".join(u16(p) + bytes([i]) for p, i in specials)
    return channel(4, 6, 99, extra)


def bursts(seed=7):
    return channel(6, 0, seed)


def block_pow2(power, channels):
    return bytes([1, power]) + b"".join(channels)


def block_any(n, channels):
    return bytes([1, 200]) + u16(n) + b"".join(channels)


def param(name, pick, unit=0.0):
    # pick 0: 0, 1: 1, otherwise the unit value from the script
    out = bytes([3, IDS.index(name), pick])
    return out + (u16(int(unit * 65535)) if pick >= 2 else b"")


def messages():
    return bytes([6])


def bypass():
    return bytes([5])


def save():
    return bytes([7, 0])


def reset():
    return bytes([7, 1])


def restore_saved():
    return bytes([4, 0])


def restore_values(pairs):
    out = bytes([4, 2, len(pairs)])
    for name, value in pairs:
        out += bytes([IDS.index(name)]) + struct.pack("<h", int(value * 2))
    return out


NAN, INF, NEG_INF, BIG, NEG_BIG, DENORMAL = 0, 2, 3, 4, 5, 6
st = lambda *chs: list(chs)

AUDIO_SEEDS = {
    "stereo_48k_noise": prepare(48000) + block_pow2(9, st(noise(), noise(seed=2))) * 8 + messages(),
    "mono_44k_tone_lookahead": prepare(44100, stereo=False, how=1) + block_pow2(8, st(tone(0.3)))
        + param("lookahead", 2, 1.0) + messages() + block_pow2(8, st(tone(0.3))) + param("live", 1) + messages(),
    "nan_then_noise": prepare(48000) + block_pow2(9, st(special(NAN), noise())) + block_pow2(9, st(noise(), noise()))
        + block_pow2(9, st(sprinkled([(3, INF), (100, NAN)]), noise())) + block_pow2(9, st(noise(), noise())) * 4,
    "huge_values": prepare(96000) + block_pow2(10, st(special(BIG), special(NEG_BIG))) + param("inGain", 1)
        + param("outGain", 1) + param("gainMatch", 1) + block_pow2(10, st(special(BIG), noise())) * 3,
    "denormals": prepare(44100) + block_pow2(11, st(special(DENORMAL), special(DENORMAL))) * 3,
    "bypass_mid_stream": prepare(48000) + block_pow2(9, st(bursts(), bursts(3))) * 2 + bypass()
        + block_pow2(6, st(noise(), noise())) * 10 + bypass() + block_pow2(9, st(noise(), noise())) * 2,
    "extreme_rates": prepare(8000, block=8192) + block_any(8192, st(noise(), noise())) + prepare(384000, stereo=False)
        + block_any(8192, st(bursts())) + block_pow2(0, st(noise())) + block_any(0, st()) + prepare_odd_rate(123457),
    "restores": prepare(48000) + save() + param("lookahead", 2, 0.2) + restore_saved() + messages()
        + restore_values([("lookahead", 15), ("live", 0), ("mode", 0)]) + messages() + block_pow2(9, st(noise(), noise()))
        + bytes([4, 1, 5, 1, 2, 3, 4, 5]) + messages(),
    "unprepared": block_pow2(9, st(noise(), noise())) + param("range", 1) + block_pow2(9, st(noise(), noise())) + reset(),
    "band_manual_listen": prepare(44100) + param("auto", 0) + param("lowFreq", 1) + param("highFreq", 0)
        + param("listen", 1) + param("mode", 0) + block_pow2(10, st(bursts(), bursts(9))) * 4,
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


write("state", STATE_SEEDS)
write("audio", AUDIO_SEEDS)
