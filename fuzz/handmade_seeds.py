#!/usr/bin/env python3
"""Writes the fuzz targets' hand-made inputs into fuzz/regression/TARGET:
for the driver target command lines with scripts of answers
(platform/sim/inprocess.h) that hold the harness's checks of what the
drivers answered to the faults they must catch: a dump byte that failed, a
VF count that failed, a VF get refused or answered without a write, reads
at each family's window edge, answers that leave stale bytes for the next
request to go out with; for the command-line target the window edges of
the built-in host (platform/sim/default_host.json).

   python3 fuzz/handmade_seeds.py     (then commit what changed)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "regression")

FAILS, STATUS = 0x01, 0x40
URVO, PEMRAX, ZORMI = 1, 2, 4  # bits of the families that do not open


def words(*ws):
    return bytes([len(ws)]) + b"".join(w.encode() + b"\0" for w in ws)


def patch(offset, data):
    assert len(data) <= 255
    return struct.pack("<HB", offset, len(data)) + bytes(data)


def answer(*patches, status=None):
    """A call that returns 0 with `patches` written (none: nothing written)
    and, with `status`, the envelope's status word."""
    control = len(patches) << 1 | (STATUS if status is not None else 0)
    tail = struct.pack("<i", status) if status is not None else b""
    return bytes([control]) + b"".join(patches) + tail


def failed(rc=-1):
    return bytes([FAILS, rc & 0xFF])


# The answers' fields, at their offsets in the envelopes.
def devices(*handles):
    entries = b"".join(b"\0\0" + struct.pack("<Q", h) for h in handles)
    return answer(patch(4, bytes([len(handles)]) + entries))


def named(name, num_vfs=0, eeprom_len=0):
    """A name request's answer: vmnicName to eepromLen."""
    info = name.encode().ljust(32, b"\0") + struct.pack("<BIII", num_vfs, 0, 0, eeprom_len)
    return answer(patch(132, info))


def info(num_vfs=None, regdump_len=None, eeprom_len=None, status=None):
    patches = []
    if num_vfs is not None:
        patches.append(patch(164, [num_vfs]))
    if regdump_len is not None:
        patches.append(patch(165, struct.pack("<I", regdump_len)))
    if eeprom_len is not None:
        patches.append(patch(173, struct.pack("<I", eeprom_len)))
    return answer(*patches, status=status)


def register(value):
    return answer(patch(12, struct.pack("<I", value)))


def eeprom(data):
    return answer(*[patch(20 + at, data[at:at + 255]) for at in range(0, len(data), 255)])


def vf(trusted, spoof, status=None):
    return answer(patch(4, [trusted, spoof]), status=status)


# One port per family open: vmnic0 urvo (window 0x20), vmnic1 pemrax
# (0x40), vmnic2 zormi (0x100, 2 VFs); `closed` keeps families shut.
WINDOWS = {URVO: 0x20, PEMRAX: 0x40, ZORMI: 0x100}
NAMES = {URVO: "vmnic0", PEMRAX: "vmnic1", ZORMI: "vmnic2"}


def host(closed=0, windows=WINDOWS, eeprom_len=0x1800):
    open_ = [f for f in (URVO, PEMRAX, ZORMI) if not closed & f]
    records = [bytes([closed])]
    records += [devices(0x1000 * f) for f in open_]
    for f in open_:
        records += [devices(0x1000 * f), named(NAMES[f], 2 if f == ZORMI else 0, eeprom_len)]
    records += [info(regdump_len=windows[f]) for f in open_]
    return b"".join(records)


SEEDS = {
    # The last byte of a dump fails after a byte answered: "--", the error line.
    "dump-last-byte-fails": words("tarvex.register.dump", "-n", "vmnic0")
    + host(closed=PEMRAX | ZORMI, windows={URVO: 16})
    + b"".join(register(0xA0 + i) for i in range(15)) + failed(),
    # Only the first byte of a 40G dump fails, after its preliminary read.
    "dump-first-byte-fails": words("tarvex.register.dump", "-n", "vmnic2")
    + host(closed=URVO | PEMRAX, windows={ZORMI: 16})
    + register(0x5A) + answer(patch(12, b"\x77\0\0\0"), status=3) + register(0x11),
    # The VF count query fails: the get's table without rows, the set sends nothing more.
    "vf-get-count-fails": words("tarvex.sriovnic.vf.get", "-n", "vmnic2")
    + host(closed=URVO | PEMRAX) + failed(),
    "vf-set-count-fails": words("tarvex.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t", "true")
    + host(closed=URVO | PEMRAX) + info(num_vfs=2, status=9),
    # VF 0's get refused (its status word set), VF 1 answered alike twice:
    # VF 1's gets go out with the status word cleared again.
    "vf-get-refused-then-next": words("tarvex.sriovnic.vf.get", "-n", "vmnic2")
    + host(closed=URVO | PEMRAX) + info(num_vfs=2)
    + vf(1, 1, status=5) + vf(1, 0) + vf(1, 0),
    # Gets answered without a write: the answers are the presets, which
    # disagree twice; the set is not sent.
    "vf-set-read-unwritten": words("tarvex.sriovnic.vf.set", "-n", "vmnic2", "-v", "0", "-s", "false")
    + host(closed=URVO | PEMRAX) + info(num_vfs=2) + answer() * 4 + answer(),
    # One VF read disagreeing once, then agreeing: its second answers count.
    "vf-get-one-disagrees-once": words("tarvex.sriovnic.vf.get", "-n", "vmnic2", "-v", "1")
    + host(closed=URVO | PEMRAX) + info(num_vfs=2) + vf(1, 0) + vf(0, 0) + vf(3, 1) + vf(1, 1),
}

# Each family's last register inside the window, and the one past it.
for f, family in ((URVO, "urvo"), (PEMRAX, "pemrax"), (ZORMI, "zormi")):
    last = WINDOWS[f] - 4
    SEEDS[f"read-{family}-last-register"] = (
        words("tarvex.register.read", "-n", NAMES[f], "-a", f"{last:x}") + host() + register(0xC0FFEE00 | f))
    SEEDS[f"read-{family}-past-window"] = (
        words("tarvex.register.read", "-n", NAMES[f], "-a", f"{WINDOWS[f]:x}") + host())

# The EEPROM dump's chunks after answers with data: each goes out zeroed.
SEEDS["eeprom-dump-chunks-after-data"] = (
    words("tarvex.eeprom.dump", "-n", "vmnic1") + host(closed=URVO | ZORMI, eeprom_len=0x1010)
    + info(eeprom_len=0x1010) + eeprom(bytes(range(1, 256)) * 2) + eeprom(bytes([0xEE]) * 300)
    + eeprom(bytes([0x42]) * 20))

# The support report with failures on every kind of request.
SEEDS["support-report-failures"] = (
    words("tarvex.support.report") + host(windows={URVO: 4, PEMRAX: 0x10, ZORMI: 0x10}, eeprom_len=0x10)
    + info(eeprom_len=0x10, status=1)                     # vmnic0's record refused
    + register(0x12) + failed() + register(0x34) + register(0x56)  # its dump, one byte failed
    + info(eeprom_len=0x10) + failed() + eeprom(b"\x01\x02")       # EEPROM, first read failed
    + info(eeprom_len=4) + b"".join(register(i) for i in range(16))  # vmnic1
    + failed()                                            # its EEPROM length query
    + failed() + info(num_vfs=2) + register(0) + register(9) * 16   # vmnic2, its dump
    + info(eeprom_len=0x20) + eeprom(b"\xff") + eeprom(b"\xab" * 0x20)
    + info(num_vfs=2) + vf(1, 1) + vf(1, 1) + vf(0, 1, status=2))

# The built-in host's last register of each family, and the one past it.
COMMAND_LINES = {}
for port, window, family in (("vmnic0", 0x2E0, "urvo"), ("vmnic2", 0x1000, "pemrax"), ("vmnic4", 0x800, "zormi")):
    for name, address in (("last-register", window - 4), ("past-window", window)):
        COMMAND_LINES[f"read-{family}-{name}"] = b"\0".join(
            w.encode() for w in ("tarvex.register.read", "-n", port, "-a", f"{address:x}"))

if __name__ == "__main__":
    for target, inputs in (("driver", SEEDS), ("cmdline", COMMAND_LINES)):
        os.makedirs(os.path.join(OUT, target), exist_ok=True)
        for name, data in inputs.items():
            with open(os.path.join(OUT, target, name), "wb") as f:
                f.write(data)
        print(f"{len(inputs)} inputs in {os.path.join(OUT, target)}")
