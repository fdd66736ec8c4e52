#!/usr/bin/python3
"""Checks that the quotation marks of the built user guides open and close as each language writes
them.

    check_quotes.py GUIDE_DIR

Each guide quotes in its reader's convention: English “…”, German „…“, Japanese 「…」 (and 『…』
inside them). The typesetter turns a straight quote into an opening or a closing one from its
neighbours, and guesses wrong where the quoted text starts with a blank or a dash (" (deleted)",
" — MID"): both marks then come out as closing ones. So the text of every PDF (pdftotext) is read
mark by mark: each opening mark must be closed before the next one of its kind opens, no closing
mark may come without its opening one, and no double mark of another convention may appear. Prints
one line per fault, with the text around it, and exits non-zero when there is one.
"""

import os
import subprocess
import sys

PRODUCT = "T46 Vuzuzazed"

# Per language: the pairs of (opening, closing) double marks it uses.
PAIRS = {
    "EN": [("“", "”")],
    "DE": [("„", "“")],
    "JA": [("「", "」"), ("『", "』")],
}
DOUBLE_MARKS = set("“”„‟«»「」『』")


def faults_in(text, pairs):
    """Yields (position, what) for every mark that does not pair up."""
    openers = {o: c for o, c in pairs}
    closers = {c: o for o, c in pairs}
    ours = set(openers) | set(closers)
    open_at = {}  # opening mark -> position of the one still open
    for at, ch in enumerate(text):
        if ch in openers:
            if ch in open_at:
                yield at, f"{ch} opens again before the one at {open_at[ch]} closed"
            open_at[ch] = at
        elif ch in closers:
            if closers[ch] in open_at:
                del open_at[closers[ch]]
            else:
                yield at, f"{ch} closes without an opening {closers[ch]}"
        elif ch in DOUBLE_MARKS and ch not in ours:
            yield at, f"{ch} is not a mark of this language"
    for ch, at in open_at.items():
        yield at, f"{ch} is never closed"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    guide_dir = sys.argv[1]
    faults = 0
    for code, pairs in PAIRS.items():
        for variant in ("", "_D"):
            name = f"{PRODUCT} User Guide-{code}{variant}.pdf"
            path = os.path.join(guide_dir, name)
            result = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, text=True)
            if result.returncode != 0:
                print(f"{name}: pdftotext failed: {result.stderr.strip()}")
                faults += 1
                continue
            text = result.stdout
            for at, what in faults_in(text, pairs):
                context = text[max(0, at - 40) : at + 40].replace("\n", " ")
                print(f"{name}: {what}: ...{context}...")
                faults += 1
    print(f"{faults} quotation mark faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
