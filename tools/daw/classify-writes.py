#!/usr/bin/env python3
"""Tells apart why each failing case of the write table failed in Ardour, from a trace of its calls.

    classify-writes.py TRACE

TRACE is the file tools/daw/vst3-trace.cpp and tools/daw/write-table.lua write together (daw-check.sh
makes it with T46_DAW_TRACE=1): the script's marks ("lua case", "lua write", "lua read", "lua result")
between the calls Ardour and the plug-in make to each other, in the order they happened.

Each failing case is replayed against an ideal plug-in, fed exactly what reached the real one from
the user's writes (the process calls' input values as Ardour batched and ordered them, and the
values Ardour handed to the edit controller), minus the values that were the real plug-in's own
announcements (performEdit) queued back by Ardour. The ideal plug-in mirrors each value at once and
reports the partner only as an output parameter change of the same process call, which Ardour
applies to its own copy and never queues back (a report of a switch the host sets later in the same
call is dropped). Then:

  host-bound  the ideal plug-in ends wrong too: Ardour merged or reordered the writes before any
              plug-in saw them (two switches written within one period arrive in parameter order)
  plug-in     the ideal plug-in ends right: the real one received what it needed and still ended
              wrong, or an announcement of its own undid a later write

Prints one line per failing case and a summary; exits 1 when any case failed through the plug-in.
"""

import re
import sys

# Ardour's numbers for the plug-in's controls in the write table (write-table.lua).
IN_OUT, BYPASS = 6, 7
TITLES = {"In/Out": IN_OUT, "Bypass": BYPASS}
NAMES = {IN_OUT: "In/Out", BYPASS: "Bypass"}
EVENT = re.compile(r"^(\d+) (\d+) (\w+)(.*)$")


def fields(text):
    return dict(pair.split("=", 1) for pair in text.split() if "=" in pair)


def points(text):
    """'ID:VALUE@OFFSET,...' as [(id, value)] in queue order ('-' or 'none': no points)."""
    if text in ("-", "none"):
        return []
    found = []
    for item in text.split(","):
        ident, rest = item.split(":", 1)
        found.append((int(ident), float(rest.split("@", 1)[0])))
    return found


class Case:
    def __init__(self, label):
        self.label = label
        self.events = []  # after "lua writes": (kind, data)
        self.writes = []  # (index, value)
        self.result = None
        self.started = False


def read_cases(path):
    ids = {}  # VST3 parameter id -> Ardour index
    flushing = {}  # thread -> the Ardour index of the set_parameter just logged there
    cases = []
    case = None
    with open(path, errors="replace") as trace:
        for raw in trace:
            line = raw.rstrip("\n")
            if line.startswith("lua "):
                mark = line[4:]
                if mark.startswith("case "):
                    case = Case(mark[5:])
                    cases.append(case)
                elif case is None:
                    continue
                elif mark == "writes":
                    case.started = True
                elif mark.startswith("write "):
                    f = fields(mark)
                    case.writes.append((int(f["index"]), float(f["value"])))
                    case.events.append(("user", (int(f["index"]), float(f["value"]))))
                elif mark == "read":
                    case.events.append(("read", None))
                elif mark.startswith("result "):
                    f = fields(mark)
                    case.result = (f["in_out"], f["bypass"], mark.endswith(" ok"))
                continue

            m = EVENT.match(line)
            if not m:
                continue
            thread, kind, f = m.group(2), m.group(3), fields(m.group(4))
            if kind == "param" and f.get("title") in TITLES:
                ids[int(f["id"])] = TITLES[f["title"]]
            # Ardour queues a value by its id right after set_parameter names its index.
            if kind == "set_parameter" and f.get("to_list") == "1":
                flushing[thread] = int(f["index"])
            elif kind == "queue" and thread in flushing:
                index = flushing.pop(thread)
                if index in NAMES:
                    ids[int(f["id"])] = index
            if case is None or not case.started:
                continue
            if kind == "set_parameter" and f.get("to_list") == "1":
                case.events.append(("flush", (int(f["index"]), float(f["value"]))))
            elif kind == "process":
                inputs = [(ids[i], v) for i, v in points(f.get("in", "-")) if i in ids]
                outputs = [(ids[i], v) for i, v in points(f.get("out", "-")) if i in ids]
                if inputs or outputs:
                    case.events.append(("process", (inputs, outputs)))
            elif kind == "setParamNormalized" and int(f["id"]) in ids:
                case.events.append(("controller", (ids[int(f["id"])], float(f["value"]))))
            elif kind == "performEdit" and int(f["id"]) in ids:
                case.events.append(("announce", (ids[int(f["id"])], float(f["value"]))))
    return cases


def partner(index):
    return BYPASS if index == IN_OUT else IN_OUT


def mirrored(index, value):
    """In/Out's value after `index` was set to `value`."""
    on = value > 0.5
    return (1.0 if on else 0.0) if index == IN_OUT else (0.0 if on else 1.0)


def replay(case):
    """Ardour's view of (In/Out, Bypass) at the read-back with the ideal plug-in, and its deliveries."""
    shadow = {IN_OUT: 1.0, BYPASS: 0.0}  # every case starts from In/Out on, settled
    pending = {IN_OUT: [], BYPASS: []}  # sources of values not yet queued: ("user"|"announce", value)
    # What Ardour would hand the ideal plug-in with the next process call: the user's values alone,
    # one queue per switch in the order the switches were first queued, each with its last value.
    batch = {}
    deliveries = []
    announced = None  # Ardour hands an announcement to the controller as well, right after it
    for kind, data in case.events:
        if kind == "controller" and data == announced:
            announced = None
            continue
        announced = data if kind == "announce" else None
        if kind == "user":
            index, value = data
            shadow[index] = value
            pending[index].append(("user", value))
        elif kind == "announce":
            index, value = data
            pending[index].append(("announce", value))
        elif kind == "flush":
            index, value = data
            source = pending[index].pop(0)[0] if pending[index] else "earlier"
            if source == "user":  # not the real plug-in's own announcement, nor the case's start
                batch[index] = value
        elif kind == "process":
            reports = {}
            for index, value in batch.items():
                deliveries.append(f"{NAMES[index]} {value:g} with the audio")
                reports.pop(index, None)  # the host's own value is newer than a report of it
                inout = mirrored(index, value)
                reports[partner(index)] = inout if partner(index) == IN_OUT else 1.0 - inout
            for index, value in reports.items():
                shadow[index] = value
            batch = {}
        elif kind == "controller":
            # Ardour hands its own copy to the controller (when it reads a value back): with the
            # ideal plug-in, the copy the replay holds. The ideal mirrors it at once and announces
            # the partner within that call.
            index, _ = data
            value = shadow[index]
            deliveries.append(f"{NAMES[index]} {value:g} to the controller")
            inout = mirrored(index, value)
            shadow[partner(index)] = inout if partner(index) == IN_OUT else 1.0 - inout
        elif kind == "read":
            pass
    return shadow, deliveries


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    cases = read_cases(sys.argv[1])
    failing = [c for c in cases if c.result is not None and not c.result[2]]
    through_plugin = 0
    for case in failing:
        last_index, last_value = case.writes[-1]
        want_inout = mirrored(last_index, last_value)
        shadow, deliveries = replay(case)
        ideal_right = shadow[IN_OUT] == want_inout and shadow[BYPASS] == 1.0 - want_inout
        verdict = "plug-in" if ideal_right else "host-bound"
        through_plugin += ideal_right
        print(f"{verdict:10} case {case.label}: Ardour read In/Out {case.result[0]} Bypass {case.result[1]}, "
              f"want {want_inout:g}/{1 - want_inout:g}; the plug-in got: {'; '.join(deliveries) or 'nothing'}")
    unread = sum(1 for c in cases if c.result is None)
    print(f"classified: {len(cases) - unread} cases, {len(failing)} failed: "
          f"{len(failing) - through_plugin} host-bound, {through_plugin} through the plug-in"
          + (f" ({unread} without a result)" if unread else ""))
    return 1 if through_plugin else 0


if __name__ == "__main__":
    sys.exit(main())
